// How the commands show what they found, for people and for scripts: the tag
// and JSON name of a credential's state, a registry record as a JSON object,
// and the one-line JSON document that --json writes instead of text.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "platform/system.h"
#include "registry/registry_text.h"
#include "vault/credential_state.h"

namespace norvex::output {

// "[OK]", "[MISSING]", "[UNREADABLE]", "[UNKNOWN]" (the vault could not be
// asked), "[ERROR]" (no credential can have the record's names): the tag in
// text output.
std::string_view state_tag(vault::CredentialState state);
// "ok", "missing", "unreadable", "unknown", "error": the value in JSON documents.
std::string_view state_name(vault::CredentialState state);

// A registry record with its state, as every JSON document shows one:
// username, remote_path, service_name, stored_date, state.
boost::json::object credential_record(const registry::CredentialEntry& entry, vault::CredentialState state);

// The records classified one by one, in the order given: a document's
// "credentials" array. The vault's error, when it could not be asked for one,
// goes to `unavailable` (the first such error).
boost::json::array credential_records(platform::Credentials& credentials,
                                      std::span<const registry::CredentialEntry> entries,
                                      std::optional<Error>& unavailable);

// A document's first members: "version" (of the document shapes; 1) and
// "command". Members added later follow in the order they are added.
boost::json::object document(std::string_view command);

// The whole document on one line, UTF-8 without a byte order mark, and a line
// break. Characters that could disguise text are written as \u escapes.
void write_document(platform::OutStream& out, const boost::json::object& document);

// One line of text output, with its line break.
void print_line(platform::OutStream& out, std::string_view line);

}  // namespace norvex::output
