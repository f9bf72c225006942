// The credential registry: the JSON index, under the roaming application-data
// folder, of the credentials this program stored. Locating, reading, writing,
// and the queries and updates the commands use.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system.h"
#include "registry/registry_text.h"
#include "util/error.h"

namespace norvex::registry {

// "%Y-%m-%d %H:%M:%S UTC" in the proleptic Gregorian calendar, seconds truncated.
std::string format_stored_date(std::chrono::system_clock::time_point t);

// ...\Norvex\credentials_registry.json; creates the folder Norvex.
Result<std::string> get_registry_path(platform::System& sys);
// An empty list for a missing file or an invalid document; an error for a file
// that cannot be read or is not valid UTF-8.
Result<std::vector<CredentialEntry>> load_registry(platform::Files& files, std::string_view path);
Result<void> save_registry(platform::Files& files, std::string_view path,
                           std::span<const CredentialEntry> entries);

// Result of an update: where an invalid registry file met by the update was
// kept before it was replaced (for the command's warning).
struct UpdateReport {
    std::optional<std::string> kept_invalid_copy;
};

Result<std::vector<CredentialEntry>> get_user_entries(platform::Files& files, std::string_view path,
                                                      std::string_view username);
Result<UpdateReport> add_registry_entry(platform::System& sys, std::string_view username,
                                        std::string_view remote_path, std::string_view service_name);
Result<UpdateReport> remove_registry_entry(platform::System& sys, std::string_view username,
                                           std::string_view remote_path);

// Answers keep (true) or drop (false) for one record, or an error that ends the
// prune before anything is written.
using PruneTest = std::function<Result<bool>(const CredentialEntry&)>;
Result<std::size_t> prune_registry(platform::System& sys, std::string_view path, const PruneTest& keep);

// Each user with that user's records, users in order of their first record,
// records in registry order.
using UserGroups = std::vector<std::pair<std::string, std::vector<const CredentialEntry*>>>;
UserGroups group_entries_by_user(std::span<const CredentialEntry> entries);

}  // namespace norvex::registry
