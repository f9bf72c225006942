#include "vault/credential_state.h"

#include "vault/vault.h"

namespace norvex::commands {

CredentialState judge_credential(platform::Credentials& store, const registry::CredentialEntry& entry) {
    auto credential = vault::VaultCredential::open(store, entry.service_name, entry.username);
    if (!credential) return CredentialState::Error;
    return credential->exists() ? CredentialState::Ok : CredentialState::Missing;
}

std::string_view state_tag(CredentialState state) {
    switch (state) {
        case CredentialState::Ok: return "[OK]";
        case CredentialState::Missing: return "[MISSING]";
        case CredentialState::Error: return "[ERROR]";
    }
    return {};
}

std::string_view state_name(CredentialState state) {
    switch (state) {
        case CredentialState::Ok: return "ok";
        case CredentialState::Missing: return "missing";
        case CredentialState::Error: return "error";
    }
    return {};
}

nlohmann::ordered_json credential_json(const registry::CredentialEntry& entry, CredentialState state) {
    return {{"username", entry.username},
            {"remote_path", entry.remote_path},
            {"service_name", entry.service_name},
            {"stored_date", entry.stored_date},
            {"state", state_name(state)}};
}

nlohmann::ordered_json credentials_json(platform::Credentials& store,
                                        std::span<const registry::CredentialEntry> entries) {
    auto records = nlohmann::ordered_json::array();
    for (const auto& entry : entries) records.push_back(credential_json(entry, judge_credential(store, entry)));
    return records;
}

nlohmann::ordered_json json_document(std::string_view command) {
    return {{"version", 1}, {"command", command}};
}

void write_json_document(platform::OutStream& out, const nlohmann::ordered_json& document) {
    // Texts inside the program are valid UTF-8, so dump cannot throw here.
    out.write(document.dump() + "\n");
}

}  // namespace norvex::commands
