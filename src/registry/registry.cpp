#include "registry/registry.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "identity/credential_key.h"
#include "text/utf.h"

namespace norvex::registry {
namespace {

constexpr std::string_view kFolderName = "Norvex";
constexpr std::string_view kFileName = "credentials_registry.json";

// The six fields of a UTC time, zero-padded (the year to four digits).
struct CivilFields {
    std::string year, month, day, hour, minute, second;
};

// system_clock spans the years 1677 to 2262, so no field is negative.
std::string padded(long long value, std::size_t width) {
    std::string digits = std::to_string(value);
    return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

CivilFields civil_fields(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    // floor, not truncation toward zero: before 1970 a fraction must not carry
    // into the next second.
    const auto second = floor<seconds>(t);
    const auto day = floor<days>(second);
    const year_month_day date(day);
    const hh_mm_ss time(second - day);
    return {padded(static_cast<int>(date.year()), 4),   padded(static_cast<unsigned>(date.month()), 2),
            padded(static_cast<unsigned>(date.day()), 2), padded(time.hours().count(), 2),
            padded(time.minutes().count(), 2),            padded(time.seconds().count(), 2)};
}

// 20250314T092653Z, for the name of a kept copy.
std::string compact_stamp(std::chrono::system_clock::time_point now) {
    const CivilFields c = civil_fields(now);
    return c.year + c.month + c.day + "T" + c.hour + c.minute + c.second + "Z";
}


// Every read-modify-write holds this lock from its load to its save, so that
// simultaneous runs do not lose each other's records.
Result<std::unique_ptr<platform::FileLock>> lock_registry(platform::Files& files, std::string_view path) {
    return files.lock(std::string(path) + ".lock");
}

// Moves an unreadable registry aside before it is overwritten, never over an
// earlier copy.
Result<std::string> keep_invalid_copy(platform::Files& files, std::string_view path,
                                      std::chrono::system_clock::time_point now) {
    std::string base = std::string(path) + ".invalid-" + compact_stamp(now);
    for (unsigned n = 0;; ++n) {
        std::string candidate = n ? base + "-" + std::to_string(n) : base;
        auto taken = files.exists(candidate);
        RETURN_IF_ERROR(taken);
        if (*taken) continue;
        auto moved = files.rename_no_replace(path, candidate);
        RETURN_IF_ERROR(moved);
        return candidate;
    }
}

std::size_t remove_share(std::vector<CredentialEntry>& entries, std::string_view username,
                         std::string_view remote_path) {
    return std::erase_if(entries, [&](const CredentialEntry& e) {
        return identity::CredentialKey(e.username, e.remote_path).same_pair(username, remote_path);
    });
}

// A save killed between writing its temporary file and the rename leaves that
// file behind, the whole registry each time. Only the holder of the update
// lock writes such files, so under the lock every one found is a leftover.
// Removal is best effort: a file that cannot be removed now goes next time.
void remove_leftover_temporaries(platform::Files& files, std::string_view path) {
    auto leftovers = files.find_files(std::string(path) + std::string(platform::kReplaceTemporaryInfix));
    if (!leftovers) return;
    for (const auto& leftover : *leftovers) (void)files.remove_file(leftover);
}

// The save of an update that holds the lock.
Result<void> save_locked(platform::Files& files, std::string_view path, std::span<const CredentialEntry> entries) {
    remove_leftover_temporaries(files, path);
    return save_registry(files, path, entries);
}

}  // namespace

std::string format_stored_date(std::chrono::system_clock::time_point t) {
    const CivilFields c = civil_fields(t);
    return c.year + "-" + c.month + "-" + c.day + " " + c.hour + ":" + c.minute + ":" + c.second + " UTC";
}

Result<std::string> registry_path_creating_folder(platform::System& sys) {
    auto roaming = sys.folders.roaming_app_data();
    if (!roaming) {
        Error error = std::move(roaming).error();
        error.text = "Could not find config directory: " + error.text;
        return std::unexpected(std::move(error));
    }
    if (!*roaming) return fail("Could not find config directory");
    std::string folder = sys.files.join(**roaming, kFolderName);
    RETURN_IF_ERROR(sys.files.create_directories(folder));
    return sys.files.join(folder, kFileName);
}

Result<RegistryContents> read_registry(platform::Files& files, std::string_view path) {
    // A file that cannot be looked at is not a missing one: it must not be
    // replaced by a new registry.
    auto present = files.exists(path);
    RETURN_IF_ERROR(present);
    if (!*present) return RegistryContents{};
    auto bytes = files.read_all(path);
    RETURN_IF_ERROR(bytes);
    ParsedRegistry parsed = parse_registry_text(*bytes);
    switch (parsed.status) {
        case TextStatus::InvalidUtf8: return fail(std::string(text::invalid_utf8_text));
        case TextStatus::InvalidDocument: return RegistryContents{{}, true};
        case TextStatus::Ok: break;
    }
    return RegistryContents{std::move(parsed.entries), false};
}

Result<std::vector<CredentialEntry>> load_registry(platform::Files& files, std::string_view path) {
    auto loaded = read_registry(files, path);
    RETURN_IF_ERROR(loaded);
    return std::move(loaded->entries);
}

std::string invalid_registry_warning(std::string_view path) {
    return "[WARNING] The credential registry " + std::string(path) + " is not valid JSON; it was left unchanged.\n";
}

Result<CommandRegistry> read_registry_for_command(platform::System& sys, std::string_view heading) {
    auto path = registry_path_creating_folder(sys);
    RETURN_IF_ERROR(path);
    if (!heading.empty()) sys.out.write(heading);
    auto contents = read_registry(sys.files, *path);
    RETURN_IF_ERROR(contents);
    if (contents->invalid_document) sys.err.write(invalid_registry_warning(*path));
    return CommandRegistry{std::move(*path), std::move(contents->entries)};
}

Result<void> save_registry(platform::Files& files, std::string_view path, std::span<const CredentialEntry> entries) {
    return files.replace(path, write_registry_text(entries));
}

std::vector<CredentialEntry> user_entries(std::span<const CredentialEntry> entries, std::string_view username) {
    std::vector<CredentialEntry> found;
    for (const auto& e : entries)
        if (identity::same_user(e.username, username)) found.push_back(e);
    return found;
}

Result<std::vector<CredentialEntry>> get_user_entries(platform::Files& files, std::string_view path,
                                                      std::string_view username) {
    auto entries = load_registry(files, path);
    RETURN_IF_ERROR(entries);
    return user_entries(*entries, username);
}

Result<UpdateReport> add_registry_entry(platform::System& sys, std::string_view username,
                                        std::string_view remote_path, std::string_view service_name) {
    auto path = registry_path_creating_folder(sys);
    RETURN_IF_ERROR(path);
    auto lock = lock_registry(sys.files, *path);
    RETURN_IF_ERROR(lock);
    auto loaded = read_registry(sys.files, *path);
    RETURN_IF_ERROR(loaded);

    remove_share(loaded->entries, username, remote_path);
    auto now = sys.clock.now();
    loaded->entries.push_back(CredentialEntry{std::string(username), std::string(remote_path),
                                              std::string(service_name), format_stored_date(now)});

    UpdateReport report;
    if (loaded->invalid_document) {
        auto kept = keep_invalid_copy(sys.files, *path, now);
        RETURN_IF_ERROR(kept);
        report.kept_invalid_copy = std::move(*kept);
    }
    RETURN_IF_ERROR(save_locked(sys.files, *path, loaded->entries));
    return report;
}

Result<UpdateReport> remove_registry_entry(platform::System& sys, std::string_view username,
                                           std::string_view remote_path) {
    auto path = registry_path_creating_folder(sys);
    RETURN_IF_ERROR(path);
    auto lock = lock_registry(sys.files, *path);
    RETURN_IF_ERROR(lock);
    auto loaded = read_registry(sys.files, *path);
    RETURN_IF_ERROR(loaded);
    // An invalid document loads as no records, so nothing matches and the file
    // is left as it is.
    if (remove_share(loaded->entries, username, remote_path) == 0)
        return UpdateReport{std::nullopt, loaded->invalid_document};
    RETURN_IF_ERROR(save_locked(sys.files, *path, loaded->entries));
    return UpdateReport{};
}

Result<PruneReport> prune_registry(platform::System& sys, std::string_view path, const PruneTest& keep) {
    auto lock = lock_registry(sys.files, path);
    RETURN_IF_ERROR(lock);
    auto loaded = read_registry(sys.files, path);
    RETURN_IF_ERROR(loaded);
    std::vector<CredentialEntry> kept;
    kept.reserve(loaded->entries.size());
    std::size_t dropped = 0;
    for (auto& entry : loaded->entries) {
        auto verdict = keep(entry);
        RETURN_IF_ERROR(verdict);
        if (*verdict)
            kept.push_back(std::move(entry));
        else
            ++dropped;
    }
    if (dropped == 0) return PruneReport{0, loaded->invalid_document};
    RETURN_IF_ERROR(save_locked(sys.files, path, kept));
    return PruneReport{dropped, false};
}

UserGroups group_entries_by_user(std::span<const CredentialEntry> entries) {
    UserGroups groups;
    for (const auto& entry : entries) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return identity::same_user(g.first, entry.username); });
        if (group == groups.end()) group = groups.insert(groups.end(), {entry.username, {}});
        group->second.push_back(&entry);
    }
    return groups;
}

}  // namespace norvex::registry
