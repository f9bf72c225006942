// What the vault says of one stored credential, judged by reading its password:
// the one judgement that every command showing or acting on registry records
// makes. A vault that cannot be asked says nothing about the record: a command
// reports that it could not ask, with the system's message, and fails; it
// neither shows the record as missing nor acts on an absence (cleanup dropping
// a record, reconnect choosing one). A credential whose data is no password is
// still there: delete removes it, cleanup keeps its record.
#pragma once

#include <optional>
#include <string_view>

#include "platform/system.h"
#include "util/secret.h"
#include "vault/vault.h"

namespace norvex::vault {

enum class CredentialState {
    Ok,                // the password can be read now
    Missing,           // nothing is stored under the name
    Unreadable,        // something is stored, but its data is no password (odd length, not UTF-16 text, a NUL)
    Unnamed,           // the credential cannot even be named (a user name over the vault's limit)
    VaultUnavailable,  // the vault could not be asked: no logon session, or any other system failure
};

struct ReadCredential {
    CredentialState state = CredentialState::Missing;
    SecretString password;            // the password, when Ok
    std::optional<VaultError> error;  // why, when not Ok
};

// One vault read of the credential (service name, user name).
ReadCredential read_credential(platform::Credentials& credentials, std::string_view service_name,
                               std::string_view username);
// read_credential's state alone; the password read is dropped (and zeroed).
CredentialState classify(platform::Credentials& credentials, std::string_view service_name,
                         std::string_view username);

}  // namespace norvex::vault
