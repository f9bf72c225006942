// Credentials this program stored that no registry record names: left by a
// store that ended between its vault write and its registry update.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/system.h"
#include "registry/registry_text.h"
#include "util/error.h"

namespace norvex::registry {

struct UnrecordedCredential {
    std::string target_name;
    std::string username;
    bool operator==(const UnrecordedCredential&) const = default;
};

// Every credential in the vault with this program's comment ("norvex " and a
// version) and a target name of its form (user name, ".Norvex_", the rest)
// whose name no record of `entries` gives, compared as Credential Manager
// compares names. In the order the vault lists them.
Result<std::vector<UnrecordedCredential>> find_unrecorded(platform::Credentials& store,
                                                          std::span<const CredentialEntry> entries);

}  // namespace norvex::registry
