#include "registry/registry.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "text/utf.h"

namespace norvex::registry {
namespace {

constexpr std::string_view kFolderName = "Norvex";
constexpr std::string_view kFileName = "credentials_registry.json";

struct CivilTime {
    std::int64_t year;
    int month, day, hour, minute, second;
};

// Days since 1970-01-01 to a date of the proleptic Gregorian calendar, valid on
// both sides of 1970 (after H. Hinnant's days_from_civil inverse).
CivilTime civil_from_seconds(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;                                    // [0, 146096]
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);             // [0, 365], from March 1
    std::int64_t mp = (5 * doy + 2) / 153;                                  // [0, 11], March = 0
    CivilTime t{};
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = yoe + era * 400 + (t.month <= 2 ? 1 : 0);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

CivilTime civil_time(std::chrono::system_clock::time_point t) {
    // floor, not truncation toward zero: before 1970 a fraction must not carry
    // into the next second.
    return civil_from_seconds(std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
}

void append_padded(std::string& out, std::int64_t value, int width) {
    if (value < 0) {
        out += '-';
        value = -value;
    }
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
    out += digits;
}

// 20250314T092653Z, for the name of a kept copy.
std::string compact_stamp(std::chrono::system_clock::time_point now) {
    CivilTime c = civil_time(now);
    std::string s;
    append_padded(s, c.year, 4);
    append_padded(s, c.month, 2);
    append_padded(s, c.day, 2);
    s += 'T';
    append_padded(s, c.hour, 2);
    append_padded(s, c.minute, 2);
    append_padded(s, c.second, 2);
    s += 'Z';
    return s;
}

struct LoadedRegistry {
    std::vector<CredentialEntry> entries;
    bool invalid_document = false;  // the file exists but is not a registry document
};

Result<LoadedRegistry> load_checked(platform::Files& files, std::string_view path) {
    // A file that cannot be looked at is not a missing one: it must not be
    // replaced by a new registry.
    auto present = files.exists(path);
    RETURN_IF_ERROR(present);
    if (!*present) return LoadedRegistry{};
    auto bytes = files.read_all(path);
    RETURN_IF_ERROR(bytes);
    ParsedRegistry parsed = parse_registry_text(*bytes);
    switch (parsed.status) {
        case TextStatus::InvalidUtf8: return fail(std::string(text::invalid_utf8_text));
        case TextStatus::InvalidDocument: return LoadedRegistry{{}, true};
        case TextStatus::Ok: break;
    }
    return LoadedRegistry{std::move(parsed.entries), false};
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
        return e.username == username && e.remote_path == remote_path;
    });
}

}  // namespace

std::string format_stored_date(std::chrono::system_clock::time_point t) {
    CivilTime c = civil_time(t);
    std::string s;
    s.reserve(23);
    append_padded(s, c.year, 4);
    s += '-';
    append_padded(s, c.month, 2);
    s += '-';
    append_padded(s, c.day, 2);
    s += ' ';
    append_padded(s, c.hour, 2);
    s += ':';
    append_padded(s, c.minute, 2);
    s += ':';
    append_padded(s, c.second, 2);
    s += " UTC";
    return s;
}

Result<std::string> get_registry_path(platform::System& sys) {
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

Result<std::vector<CredentialEntry>> load_registry(platform::Files& files, std::string_view path) {
    auto loaded = load_checked(files, path);
    RETURN_IF_ERROR(loaded);
    return std::move(loaded->entries);
}

Result<void> save_registry(platform::Files& files, std::string_view path, std::span<const CredentialEntry> entries) {
    return files.replace(path, write_registry_text(entries));
}

Result<std::vector<CredentialEntry>> get_user_entries(platform::Files& files, std::string_view path,
                                                      std::string_view username) {
    auto entries = load_registry(files, path);
    if (!entries) return entries;
    std::erase_if(*entries, [&](const CredentialEntry& e) { return e.username != username; });
    return entries;
}

Result<UpdateReport> add_registry_entry(platform::System& sys, std::string_view username,
                                        std::string_view remote_path, std::string_view service_name) {
    auto path = get_registry_path(sys);
    RETURN_IF_ERROR(path);
    auto lock = lock_registry(sys.files, *path);
    RETURN_IF_ERROR(lock);
    auto loaded = load_checked(sys.files, *path);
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
    RETURN_IF_ERROR(save_registry(sys.files, *path, loaded->entries));
    return report;
}

Result<UpdateReport> remove_registry_entry(platform::System& sys, std::string_view username,
                                           std::string_view remote_path) {
    auto path = get_registry_path(sys);
    RETURN_IF_ERROR(path);
    auto lock = lock_registry(sys.files, *path);
    RETURN_IF_ERROR(lock);
    auto loaded = load_checked(sys.files, *path);
    RETURN_IF_ERROR(loaded);
    // An invalid document loads as no records, so nothing matches and the file
    // is left as it is.
    if (remove_share(loaded->entries, username, remote_path) == 0) return UpdateReport{};
    RETURN_IF_ERROR(save_registry(sys.files, *path, loaded->entries));
    return UpdateReport{};
}

Result<std::size_t> prune_registry(platform::System& sys, std::string_view path, const PruneTest& keep) {
    auto lock = lock_registry(sys.files, path);
    RETURN_IF_ERROR(lock);
    auto loaded = load_checked(sys.files, path);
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
    if (dropped == 0) return dropped;
    RETURN_IF_ERROR(save_registry(sys.files, path, kept));
    return dropped;
}

UserGroups group_entries_by_user(std::span<const CredentialEntry> entries) {
    UserGroups groups;
    for (const auto& entry : entries) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == entry.username; });
        if (group == groups.end()) group = groups.insert(groups.end(), {entry.username, {}});
        group->second.push_back(&entry);
    }
    return groups;
}

}  // namespace norvex::registry
