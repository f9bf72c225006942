/*
 * Turns one attempt to read a stored password into a CredentialState. Opening the handle checks
 * the names without asking the vault; fetch_password then does the one read, and the kind of its
 * error selects the state. classify runs the same full read and keeps only the state.
 */
#include "vault/credential_state.h"

namespace norvex::vault {

ReadCredential read_credential(platform::Credentials& credentials, std::string_view service_name,
                               std::string_view username) {
    auto credential = VaultCredential::open(credentials, service_name, username);
    if (!credential) return {CredentialState::Unnamed, {}, credential.error()};
    auto password = credential->fetch_password();
    if (password) return {CredentialState::Ok, std::move(*password), std::nullopt};
    switch (password.error().kind()) {
        case VaultError::Kind::StoreUnavailable:
        case VaultError::Kind::StoreFailure:
            return {CredentialState::VaultUnavailable, {}, password.error()};
        case VaultError::Kind::AttributeTooLong:
        case VaultError::Kind::NulCharacter:
            return {CredentialState::Unnamed, {}, password.error()};
        case VaultError::Kind::BadData: return {CredentialState::Unreadable, {}, password.error()};
        // Leaves the switch for the Missing return below. Without a default label, a compiler can
        // warn when a new kind is not handled.
        case VaultError::Kind::NotFound: break;
    }
    return {CredentialState::Missing, {}, password.error()};
}

CredentialState classify(platform::Credentials& credentials, std::string_view service_name,
                         std::string_view username) {
    return read_credential(credentials, service_name, username).state;
}

}  // namespace norvex::vault
