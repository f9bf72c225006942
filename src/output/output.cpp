#include "output/output.h"

#include <string>

#include "text/control_characters.h"

namespace norvex::output {

using vault::CredentialState;

std::string_view state_tag(CredentialState state) {
    switch (state) {
        case CredentialState::Ok: return "[OK]";
        case CredentialState::Missing: return "[MISSING]";
        case CredentialState::Unreadable: return "[UNREADABLE]";
        case CredentialState::VaultUnavailable: return "[UNKNOWN]";
        case CredentialState::Unnamed: return "[ERROR]";
    }
    return {};
}

std::string_view state_name(CredentialState state) {
    switch (state) {
        case CredentialState::Ok: return "ok";
        case CredentialState::Missing: return "missing";
        case CredentialState::Unreadable: return "unreadable";
        case CredentialState::VaultUnavailable: return "unknown";
        case CredentialState::Unnamed: return "error";
    }
    return {};
}

vault::ReadCredential read_entry(platform::Credentials& credentials, const registry::CredentialEntry& entry) {
    // A NUL anywhere in the record's names makes it a record of no credential
    // (the vault refuses one in the user or service name itself).
    if (entry.key.remote_path().find('\0') != std::string::npos) return {CredentialState::Unnamed, {}, std::nullopt};
    return vault::read_credential(credentials, entry.service_name, entry.key.username());
}

CredentialState classify(platform::Credentials& credentials, const registry::CredentialEntry& entry) {
    return read_entry(credentials, entry).state;
}

nlohmann::ordered_json credential_json(const registry::CredentialEntry& entry, CredentialState state) {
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
        const auto read = read_entry(credentials, entry);
        if (read.state == CredentialState::VaultUnavailable && !unavailable) unavailable = Error(*read.error);
        records.push_back(credential_json(entry, read.state));
    }
    return records;
}

nlohmann::ordered_json json_document(std::string_view command) {
    return {{"version", 1}, {"command", command}};
}

void write_json_document(platform::OutStream& out, const nlohmann::ordered_json& document) {
    // Texts inside the program are valid UTF-8, so dump cannot throw here.
    // Characters that could disguise text are written as \u escapes: the same value.
    out.write(text::escape_hidden_in_json(document.dump()) + "\n");
}

void print_line(platform::OutStream& out, std::string_view line) { out.write(std::string(line) + "\n"); }

}  // namespace norvex::output
