// Errors as values: every fallible operation below the entry returns Result<T>.
// An Error carries what callers need to tell failures apart (its kind and, for
// system failures, the system's code) and the text the user will see after
// "[ERROR] ".
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace norvex {

// What went wrong, as far as callers ever need to tell. System failures are
// decoded into these kinds in one place, in the Windows layer; a failure no
// caller distinguishes is Other, with its code kept for messages.
enum class ErrorKind {
    Message,  // a program message, no system failure behind it
    // The command's own output says what is wrong (doctor's findings): the entry
    // ends with status 1 and adds no error line.
    Reported,
    NotFound,
    AccessDenied,
    InvalidParameter,
    InvalidFlags,
    NoLogonSession,
    // Network connections.
    AlreadyAssigned,
    BadNetName,
    InvalidPassword,
    BadUserName,
    SessionCredentialConflict,
    LogonFailure,
    AccountRestriction,  // the account may not log on now (disabled, expired, locked, ...); the code tells which
    // The password was accepted, but the account may not log on to that computer
    // this way (it lacks the right to access it from the network).
    LogonTypeNotGranted,
    NotConnected,
    OpenFiles,
    DeviceInUse,
    // The drive letter is remembered in the profile for another share.
    DeviceAlreadyRemembered,
    // The network, the server or something on the way to it does not answer
    // yet: worth another attempt (the codes are listed in the Windows layer).
    NetworkUnreachable,
    // The server offered only a guest logon, which the client's policy blocks.
    GuestLogonBlocked,
    // A system library or one of its functions is missing: no retry can help.
    SystemComponentMissing,
    Other,
};

struct Error {
    std::string text;
    ErrorKind kind = ErrorKind::Message;
    std::uint32_t code = 0;  // the system's code; 0 for a program message

    bool is(ErrorKind k) const { return kind == k; }

    // The same failure with what was being done put before its text:
    // with_context("Cannot list the network drives: "). Kind and code stay, so
    // callers further up can still tell what happened.
    Error with_context(std::string_view context) const& {
        Error error = *this;
        error.text.insert(0, context);
        return error;
    }
    Error with_context(std::string_view context) && {
        text.insert(0, context);
        return std::move(*this);
    }
};

// A value or the error that prevented it. Dropping one unread is a compile
// error, so no failure passes unnoticed.
template <class T, class E = Error>
class [[nodiscard]] Result : public std::expected<T, E> {
public:
    using std::expected<T, E>::expected;
};

inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected<Error>(Error{std::move(text)});
}

}  // namespace norvex

#define NORVEX_CONCAT_INNER_(a, b) a##b
#define NORVEX_CONCAT_(a, b) NORVEX_CONCAT_INNER_(a, b)

// Declares `lhs` from the value of `expr`, or returns the error of `expr` from
// the enclosing function: ASSIGN_OR_RETURN(auto path, find_path(sys));
#define ASSIGN_OR_RETURN(lhs, expr) ASSIGN_OR_RETURN_IMPL_(NORVEX_CONCAT_(norvex_assigned_, __LINE__), lhs, expr)
#define ASSIGN_OR_RETURN_IMPL_(result, lhs, expr)                \
    auto&& result = (expr);                                       \
    if (!result) return std::unexpected(std::move(result).error()); \
    lhs = std::move(*result)

// Returns the error of `result` from the enclosing function when it holds one.
// The error converts to the enclosing function's error type.
#define RETURN_IF_ERROR(result)                                      \
    do {                                                             \
        if (auto&& norvex_result_ = (result); !norvex_result_)       \
            return std::unexpected(std::move(norvex_result_).error()); \
    } while (0)
