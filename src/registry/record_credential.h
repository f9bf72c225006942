// The credential a registry record names, as the vault judges it.
#pragma once

#include "platform/system.h"
#include "registry/registry_text.h"
#include "vault/credential_state.h"

namespace norvex::registry {

// One vault read of the record's credential, just before the record is shown
// or acted on: the state, and the password or the vault's error.
vault::ReadCredential read_record_credential(platform::Credentials& credentials, const CredentialEntry& entry);
// The state alone; the password read is dropped (and zeroed).
vault::CredentialState record_state(platform::Credentials& credentials, const CredentialEntry& entry);

}  // namespace norvex::registry
