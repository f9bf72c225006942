// The registry file's text: the strict reader and the exact writer. Pure and
// free of the error conventions of the rest of the program, so that the reader
// can be fuzzed on its own.
#pragma once

#include <cstddef>
#include <functional>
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

// The reader without the records kept, for a change to a few of them in a
// large registry: `each` sees every record as it is read (answering false
// stops the read), with where its text lies in `text` while the text is in
// the layout write_registry_text writes.
struct RecordSpan {
    std::size_t begin = 0;  // the indent of the record's "{"
    std::size_t end = 0;    // just after its "}"
};
struct ScannedRegistry {
    TextStatus status = TextStatus::InvalidDocument;
    bool stopped = false;     // `each` stopped the read (status InvalidDocument then)
    std::size_t records = 0;  // when Ok
    // When Ok: `text` is byte for byte what write_registry_text writes for
    // its records, so every span `each` was given is where that record stands.
    bool in_layout = false;
};
ScannedRegistry scan_registry_text(std::string_view text,
                                   const std::function<bool(const CredentialEntry&, RecordSpan)>& each);

// LF line ends, no final line break, "[]" for no records, 2/4-space indents,
// only the escapes JSON requires, non-ASCII as raw UTF-8.
std::string write_registry_text(std::span<const CredentialEntry> entries);
// One record as write_registry_text writes it, from the indent of its "{" to its "}".
std::string write_record_text(const CredentialEntry& entry);

}  // namespace norvex::registry
