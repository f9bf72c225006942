// The registry file's text: the strict reader and the exact writer. Pure and
// free of the error conventions of the rest of the program, so that the reader
// can be fuzzed on its own.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "identity/credential_key.h"

namespace norvex::registry {

// One record: whose password it is (user name and UNC path, as written), the
// service name it was stored under, and when.
struct CredentialEntry {
    identity::CredentialKey key;
    std::string service_name;
    std::string stored_date;
    // The same text in every field (not identity's comparison of names).
    bool operator==(const CredentialEntry& other) const {
        return key.username() == other.key.username() && key.remote_path() == other.key.remote_path() &&
               service_name == other.service_name && stored_date == other.stored_date;
    }
};

enum class TextStatus { Ok, InvalidUtf8, InvalidDocument };

struct ParsedRegistry {
    TextStatus status = TextStatus::InvalidDocument;
    std::vector<CredentialEntry> entries;  // empty unless status is Ok
};

// A registry document is a top-level array of records, each an object holding
// the four keys exactly once as strings (other members ignored) or an array of
// exactly four strings. Invalid UTF-8 anywhere wins over every other fault.
ParsedRegistry parse_registry_text(std::string_view text);

// LF line ends, no final line break, "[]" for no records, 2/4-space indents,
// only the escapes JSON requires, non-ASCII as raw UTF-8.
std::string write_registry_text(std::span<const CredentialEntry> entries);

}  // namespace norvex::registry
