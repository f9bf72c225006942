// The nlohmann versions of output.h's document functions, for the commands
// that still build their documents with that library (apply, status, doctor);
// removed once they use the Boost.JSON ones.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/system.h"
#include "registry/registry_text.h"
#include "vault/credential_state.h"

namespace norvex::output {

nlohmann::ordered_json credential_json(const registry::CredentialEntry& entry, vault::CredentialState state);
nlohmann::ordered_json credentials_json(platform::Credentials& credentials,
                                        std::span<const registry::CredentialEntry> entries,
                                        std::optional<Error>& unavailable);
nlohmann::ordered_json json_document(std::string_view command);
void write_json_document(platform::OutStream& out, const nlohmann::ordered_json& document);

}  // namespace norvex::output
