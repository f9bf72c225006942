// The credential registry: the JSON index, under the roaming application-data
// folder, of the credentials this program stored. Locating, reading, writing,
// and the queries and updates the commands use.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "identity/credential_key.h"
#include "platform/system.h"
#include "registry/registry_text.h"
#include "util/error.h"

namespace norvex::registry {

// "%Y-%m-%d %H:%M:%S UTC" in the proleptic Gregorian calendar, seconds truncated.
std::string format_stored_date(std::chrono::system_clock::time_point t);

// ...\Norvex\credentials_registry.json under the roaming application-data
// folder; creates the folder Norvex, so that a later save has its place.
Result<std::string> registry_path_creating_folder(platform::System& sys);
// The same path and its folder, without creating anything.
struct RegistryLocation {
    std::string folder;
    std::string file;
};
Result<RegistryLocation> registry_location(platform::System& sys);
// The bytes of the file at `path`, or nothing when there is none. A file that
// cannot be looked at is an error, not a missing one: it must not be replaced.
Result<std::optional<std::string>> read_if_present(platform::Files& files, std::string_view path);
// Moves a file that is not a valid document aside before it is overwritten
// (PATH.invalid-20250314T092653Z, never over an earlier copy); the new name.
Result<std::string> keep_invalid_copy(platform::Files& files, std::string_view path,
                                      std::chrono::system_clock::time_point now);

// The file `name` in the folder of the registry file at `registry_path`.
std::string file_beside(platform::Files& files, std::string_view registry_path, std::string_view name);

// What a registry file holds. A file that exists but is not a registry document
// reads as no records; the commands warn about it and leave it as it is.
struct RegistryContents {
    std::vector<CredentialEntry> entries;
    bool invalid_document = false;
};

// No records for a missing file or an invalid document; an error for a file
// that cannot be read, is not valid UTF-8, or whose existence cannot be checked.
// The read of a look without a lock (and without the command's heading).
Result<RegistryContents> read_registry(platform::Files& files, std::string_view path);

// The line a command writes to standard error when it met an invalid registry
// file and left it unchanged.
std::string invalid_registry_warning(std::string_view path);

// The registry as a command reads it: its path found (the folder created), the
// heading written to standard output, the file read, and the warning above on
// standard error when the file is not a registry document. The heading comes
// between the path and the read, so that a command fails before its first line
// when there is no place for a registry, and after it when the file cannot be read.
struct CommandRegistry {
    std::string path;
    std::vector<CredentialEntry> entries;
};
Result<CommandRegistry> read_registry_for_command(platform::System& sys, std::string_view heading = {});

// Result of an update: where an invalid registry file met by the update was
// kept before it was replaced, or that one was met and left unchanged (for
// the command's warning).
struct UpdateReport {
    std::optional<std::string> kept_invalid_copy;
    bool left_invalid_document = false;
};

// The records of one user (user names compared as identity::same_user does), in
// registry order.
std::vector<CredentialEntry> user_entries(std::span<const CredentialEntry> entries, std::string_view username);

// How long an update waits for another run to finish with the registry: it
// says so on standard error after the first, and gives up after the second.
inline constexpr std::uint64_t kLockNoticeAfterMs = 2000;
inline constexpr std::uint64_t kLockGiveUpAfterMs = 60000;

// The registry read under its lock, for a command that changes it. The lock
// is held from the read until the update is dropped, so that whatever the
// command does in between (a check, a change in the vault) and the save are
// one step for every other run: none reads or writes the registry meanwhile.
// Records are named by their pair of user name and UNC path
// (identity::CredentialKey::same_pair): one pair, one record.
class RegistryUpdate {
public:
    // Waits for the lock (saying so after kLockNoticeAfterMs on standard
    // error, failing after kLockGiveUpAfterMs), then reads the file once.
    static Result<RegistryUpdate> begin(platform::System& sys, std::string path);
    RegistryUpdate(RegistryUpdate&&) noexcept;
    RegistryUpdate& operator=(RegistryUpdate&&) noexcept;
    ~RegistryUpdate();
    // The same for a command that changes the records of one pair only (store,
    // delete): the records are not kept in memory. `visit` (when given) sees
    // each as it is read, and an error from it ends the read with that error.
    // add() and remove() of that pair then change the file's text in place
    // when it is in this program's layout, so that a large registry costs a
    // read and a write of its text and no more. Anything else (another pair,
    // entries(), retain()) reads the records from the kept text first.
    static Result<RegistryUpdate> begin_for_pair(
        platform::System& sys, std::string path, const identity::CredentialKey& pair,
        const std::function<Result<void>(const CredentialEntry&)>& visit = {});

    const std::string& path() const { return path_; }
    const std::vector<CredentialEntry>& entries() const {
        keep_records();
        return contents_.entries;
    }
    // The file was not a registry document: it read as no records.
    bool invalid_document() const { return contents_.invalid_document; }

    // Replaces the records of the pair by one new record at the end, stamped now.
    void add(const identity::CredentialKey& key, std::string_view service_name);
    // Removes every record of the pair; how many there were.
    std::size_t remove(const identity::CredentialKey& key);
    // Keeps the records for which `keep` answers true, in order, asking once
    // per record; how many were dropped. An error from `keep` ends it with
    // the records unchanged.
    Result<std::size_t> retain(const std::function<Result<bool>(const CredentialEntry&)>& keep);

    // Writes the records. An invalid document met by the read is first kept
    // beside the file under a new name.
    Result<UpdateReport> save();

    // The mark that the vault may hold a credential the registry does not
    // record: set before a vault write whose record is saved after it, so
    // that a run ended in between leaves it for list and cleanup to find. A
    // mark an earlier run left stays (and this update then sets none).
    Result<void> set_unrecorded_mark(std::string_view target_name);
    // Removes the mark this update set, if it set one; best effort.
    void clear_own_mark();
    // Removes the mark whoever set it: the vault and the registry agree again.
    Result<void> clear_mark();

private:
    // The file's text and the changes to its pair, of an update begun for one pair.
    struct PairText;

    RegistryUpdate(platform::System& sys, std::string path, std::unique_ptr<platform::FileLock> lock,
                   RegistryContents contents, std::unique_ptr<PairText> pair);
    // Turns an update begun for one pair into one that keeps its records.
    void keep_records() const;
    Result<UpdateReport> save_pair_text();

    platform::System* sys_;
    std::string path_;
    std::unique_ptr<platform::FileLock> lock_;
    // The records; of an update begun for one pair, read when first needed.
    mutable RegistryContents contents_;
    mutable std::unique_ptr<PairText> pair_;
    bool own_mark_ = false;

};

// Whether a run left the mark of RegistryUpdate::set_unrecorded_mark: only
// then can the vault hold credentials of this program without a record.
Result<bool> unrecorded_mark_present(platform::Files& files, std::string_view path);

// One update: begin, remove the pair's records, and save only if there were any.
Result<UpdateReport> remove_registry_entry(platform::System& sys, const identity::CredentialKey& key);

// Each user with that user's records, users in order of their first record
// (named as that record writes it), records in registry order.
using UserGroups = std::vector<std::pair<std::string, std::vector<const CredentialEntry*>>>;
UserGroups group_entries_by_user(std::span<const CredentialEntry> entries);

}  // namespace norvex::registry
