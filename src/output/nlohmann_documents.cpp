#include "output/nlohmann_documents.h"

#include "output/output.h"
#include "registry/record_credential.h"
#include "text/control_characters.h"

namespace norvex::output {

nlohmann::ordered_json credential_json(const registry::CredentialEntry& entry, vault::CredentialState state) {
    return {{"username", entry.key.username()},
            {"remote_path", entry.key.remote_path()},
            {"service_name", entry.service_name},
            {"stored_date", entry.stored_date},
            {"state", state_name(state)}};
}

nlohmann::ordered_json credentials_json(platform::Credentials& credentials,
                                        std::span<const registry::CredentialEntry> entries,
                                        std::optional<Error>& unavailable) {
    auto records = nlohmann::ordered_json::array();
    for (const auto& entry : entries) {
        const auto read = registry::read_record_credential(credentials, entry);
        if (read.state == vault::CredentialState::VaultUnavailable && !unavailable) unavailable = Error(*read.error);
        records.push_back(credential_json(entry, read.state));
    }
    return records;
}

nlohmann::ordered_json json_document(std::string_view command) { return {{"version", 1}, {"command", command}}; }

void write_json_document(platform::OutStream& out, const nlohmann::ordered_json& document) {
    out.write(text::escape_hidden_in_json(document.dump()) + "\n");
}

}  // namespace norvex::output
