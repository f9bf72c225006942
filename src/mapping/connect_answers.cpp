/*
 * Judges an error by its kind alone; a kind listed in neither switch gives false in both, so a new
 * one is not retried until it is added here.
 */
#include "mapping/connect_answers.h"

namespace norvex::mapping {

bool is_transient(const Error& error) {
    switch (error.kind) {
        case ErrorKind::NetworkUnreachable:
            return true;
        default:
            return false;
    }
}

bool is_logon_refusal(const Error& error) {
    switch (error.kind) {
        case ErrorKind::InvalidPassword:
        case ErrorKind::BadUserName:
        case ErrorKind::LogonFailure:
        case ErrorKind::AccountRestriction:
            return true;
        default:
            return false;
    }
}

}  // namespace norvex::mapping
