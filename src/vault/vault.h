// Credentials in Windows Credential Manager: the handle on one credential and the errors of vault operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "norvex/version.h"
#include "platform/system.h"
#include "util/error.h"
#include "util/secret.h"

namespace norvex::vault {

inline constexpr std::string_view kComment = "norvex " NORVEX_VERSION;

class VaultError {
public:
    // NulCharacter: a name holds U+0000, which the system would take as its
    // end, naming another credential. BadData: what is stored is no password
    // (not UTF-16 text, or holding a U+0000 that would cut it short).
    enum class Kind { NotFound, StoreUnavailable, StoreFailure, BadData, AttributeTooLong, NulCharacter };

    static VaultError not_found();
    // A failed system call: not found, no logon session, or any other failure.
    static VaultError from_system(const Error& error);
    static VaultError bad_data();
    static VaultError attribute_too_long(std::string attribute, std::uint32_t limit);
    static VaultError nul_character(std::string attribute);

    Kind kind() const { return kind_; }
    std::string text() const;            // the display text
    operator Error() const { return Error{text(), system_kind_, code_}; }

private:
    Kind kind_ = Kind::NotFound;
    ErrorKind system_kind_ = ErrorKind::Message;
    std::uint32_t code_ = 0;
    std::string system_text_;  // the system's message and code, of a failed system call
    std::string attribute_;
    std::uint32_t limit_ = 0;
};

template <class T>
using VaultResult = Result<T, VaultError>;

class VaultCredential {
public:
    // Builds the handle and checks the attribute limits; no system call.
    static VaultResult<VaultCredential> open(platform::Credentials& credentials, std::string_view service_name,
                                             std::string_view username);

    VaultResult<void> write_password(std::string_view password);
    VaultResult<SecretString> fetch_password();
    VaultResult<void> remove();
    bool exists();  // true when fetch_password succeeds

    // What the vault holds under this name now (nullopt: nothing), for
    // restore() to put back should a later step fail.
    VaultResult<std::optional<platform::CredentialRecord>> snapshot();
    // Puts back what snapshot() saw: that record, or no credential at all.
    VaultResult<void> restore(const std::optional<platform::CredentialRecord>& before);

    const std::string& username() const { return username_; }
    const std::string& target_name() const { return target_; }

private:
    VaultCredential(platform::Credentials& credentials, std::string username, std::string target)
        : credentials_(&credentials), username_(std::move(username)), target_(std::move(target)) {}

    platform::Credentials* credentials_;
    std::string username_;
    std::string target_;
};

}  // namespace norvex::vault
