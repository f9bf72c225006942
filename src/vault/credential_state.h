// What the commands that show stored credentials (list, check, status) say of
// each one, for people and for scripts: its state in the vault, and the JSON
// documents that --json writes instead of text.
#pragma once

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/system.h"
#include "registry/registry_text.h"

namespace norvex::commands {

enum class CredentialState {
    Ok,       // the password can be read now
    Missing,  // the vault cannot deliver it, whatever the reason
    Error,    // the credential cannot even be named (a user name over the vault's limit)
};

// One vault read, just before the record is shown.
CredentialState judge_credential(platform::Credentials& store, const registry::CredentialEntry& entry);

// "[OK]", "[MISSING]", "[ERROR]": the tag in text output.
std::string_view state_tag(CredentialState state);
// "ok", "missing", "error": the value in JSON documents.
std::string_view state_name(CredentialState state);

// A registry record with its state, as every JSON document shows one:
// username, remote_path, service_name, stored_date, state.
nlohmann::ordered_json credential_json(const registry::CredentialEntry& entry, CredentialState state);

// The records judged one by one, in the order given: a document's "credentials" array.
nlohmann::ordered_json credentials_json(platform::Credentials& store,
                                        std::span<const registry::CredentialEntry> entries);

// A document's first members: "version" (of the document shapes; 1) and "command".
nlohmann::ordered_json json_document(std::string_view command);

// The whole document, compact UTF-8 without a byte order mark, and one line break.
void write_json_document(platform::OutStream& out, const nlohmann::ordered_json& document);

}  // namespace norvex::commands
