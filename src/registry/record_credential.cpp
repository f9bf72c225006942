#include "registry/record_credential.h"

#include <string>

namespace norvex::registry {

vault::ReadCredential read_record_credential(platform::Credentials& credentials, const CredentialEntry& entry) {
    // A NUL anywhere in the record's names makes it a record of no credential
    // (the vault refuses one in the user or service name itself).
    if (entry.key.remote_path().find('\0') != std::string::npos)
        return {vault::CredentialState::Unnamed, {}, std::nullopt};
    return vault::read_credential(credentials, entry.service_name, entry.key.username());
}

vault::CredentialState record_state(platform::Credentials& credentials, const CredentialEntry& entry) {
    return read_record_credential(credentials, entry).state;
}

}  // namespace norvex::registry
