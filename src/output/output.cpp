/*
 * Turns credential states into the words shown to people and to programs, builds JSON records from
 * registry entries, and writes documents and plain lines. credential_records reads each entry's
 * credential and passes the state on to credential_record. The two state switches describe the
 * same enumeration and must be extended together.
 */
#include "output/output.h"

#include <string>

#include "json/json_text.h"
#include "registry/record_credential.h"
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
    // Reached only by a value outside the enumeration, which gives an empty tag.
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

boost::json::object credential_record(const registry::CredentialEntry& entry, CredentialState state) {
    return {{"username", entry.key.username()},
            {"remote_path", entry.key.remote_path()},
            {"service_name", entry.service_name},
            {"stored_date", entry.stored_date},
            {"state", state_name(state)}};
}

boost::json::array credential_records(platform::Credentials& credentials,
                                      std::span<const registry::CredentialEntry> entries,
                                      std::optional<Error>& unavailable) {
    boost::json::array records;
    records.reserve(entries.size());
    for (const auto& entry : entries) {
        const auto read = registry::read_record_credential(credentials, entry);
        // Keeps the first such error and goes on, so the caller gets a record for every entry,
        // with the state "unknown" where the vault could not be asked. An error the caller passes
        // in already set is not replaced.
        if (read.state == CredentialState::VaultUnavailable && !unavailable) unavailable = Error(*read.error);
        records.push_back(credential_record(entry, read.state));
    }
    return records;
}

boost::json::object document(std::string_view command) { return {{"version", 1}, {"command", command}}; }

void write_document(platform::OutStream& out, const boost::json::object& document) {
    // The line break is added after the escaping, so it stays a real one and ends the document's
    // single line.
    out.write(text::escape_hidden_in_json(json::write_json(document, json::Layout::OneLine)) + "\n");
}

void print_line(platform::OutStream& out, std::string_view line) { out.write(std::string(line) + "\n"); }

}  // namespace norvex::output
