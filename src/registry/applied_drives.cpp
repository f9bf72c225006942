#include "registry/applied_drives.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "registry/lock_wait.h"
#include "registry/registry.h"
#include "text/unicode.h"

namespace norvex::registry {
namespace {

constexpr std::string_view kFileName = "applied_drives.json";

// Another run holds the file only for a read and a write: a short wait.
constexpr std::uint64_t kLockWaitMs = 10000;

using identity::kFirstFreeDrive;

// A letter exactly as apply writes it: "P:".
std::optional<identity::DriveLetter> written_letter(std::string_view s) {
    auto letter = identity::DriveLetter::parse(s);
    if (!letter || letter->text() != s) return std::nullopt;
    return letter;
}

// Nothing that is not a list of drives is used: a letter from this file is
// disconnected, so every value must be what apply writes.
std::optional<std::vector<AppliedDrive>> parse(const std::string& bytes) {
    // A NUL would end nlohmann's input early and hide what follows it.
    if (bytes.find('\0') != std::string::npos) return std::nullopt;
    auto document = nlohmann::json::parse(bytes, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    auto version = document.find("version");
    if (version == document.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1)
        return std::nullopt;
    auto list = document.find("applied");
    if (list == document.end() || !list->is_array()) return std::nullopt;
    std::vector<AppliedDrive> drives;
    for (const auto& item : *list) {
        if (!item.is_object()) return std::nullopt;
        std::string profile, entry_drive, drive, path;
        for (auto [key, field] : {std::pair{"profile", &profile}, std::pair{"entry_drive", &entry_drive},
                                  std::pair{"drive", &drive}, std::pair{"path", &path}}) {
            auto value = item.find(key);
            if (value == item.end() || !value->is_string()) return std::nullopt;
            *field = value->get<std::string>();
        }
        const auto letter = written_letter(drive);
        if (profile.empty() || !letter || !(entry_drive == kFirstFreeDrive || entry_drive == drive) ||
            !path.starts_with("\\\\"))
            return std::nullopt;
        const auto entry_letter = entry_drive == kFirstFreeDrive ? std::nullopt : letter;
        drives.push_back(AppliedDrive{std::move(profile), entry_letter, *letter, std::move(path)});
    }
    return drives;
}

std::string serialise(std::span<const AppliedDrive> drives) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& d : drives)
        list.push_back({{"profile", d.profile},
                        {"entry_drive", d.entry_drive ? d.entry_drive->text() : std::string(kFirstFreeDrive)},
                        {"drive", d.drive.text()},
                        {"path", d.path}});
    nlohmann::ordered_json document = {{"version", 1}, {"applied", std::move(list)}};
    return document.dump(2) + "\n";
}

}  // namespace

bool same_profile(std::string_view a, std::string_view b) { return text::equal_ignore_case(a, b); }

std::string applied_drives_path(platform::Files& files, std::string_view registry_path) {
    return file_beside(files, registry_path, kFileName);
}

Result<AppliedDrives> read_applied_drives(platform::Files& files, std::string_view path) {
    ASSIGN_OR_RETURN(const bool present, files.exists(path));
    if (!present) return AppliedDrives{};
    ASSIGN_OR_RETURN(auto bytes, files.read_at_most(path, kMaxAppliedDrivesBytes));
    if (bytes.size() > kMaxAppliedDrivesBytes) return AppliedDrives{{}, true, true};
    auto drives = parse(bytes);
    if (!drives) return AppliedDrives{{}, true};
    return AppliedDrives{std::move(*drives), false};
}

std::string_view invalid_reason(const AppliedDrives& read) {
    return read.too_large ? "is larger than 1 MiB" : "is not valid JSON";
}

Result<std::optional<std::string>> replace_applied_drives(platform::Files& files, platform::Clock& clock,
                                                          std::string_view path, std::string_view profile,
                                                          std::span<const AppliedDrive> drives) {
    ASSIGN_OR_RETURN(auto lock, wait_for_lock(files, clock, std::string(path) + ".lock", LockWait{kLockWaitMs, 0, {}}));
    if (!lock) return fail("Gave up waiting for another norvex to finish with " + std::string(path));
    ASSIGN_OR_RETURN(auto current, read_applied_drives(files, path));
    std::optional<std::string> kept;
    if (current.invalid_document) {
        ASSIGN_OR_RETURN(auto copy, keep_invalid_copy(files, path, clock.now()));
        kept = std::move(copy);
    }
    std::vector<AppliedDrive> after;
    for (auto& d : current.drives)
        if (!same_profile(d.profile, profile)) after.push_back(std::move(d));
    after.insert(after.end(), drives.begin(), drives.end());
    // A run killed between writing the temporary file and the rename leaves it
    // behind; only the lock's holder writes one, so every one found is a leftover.
    if (auto leftovers = files.find_files(std::string(path) + std::string(platform::kReplaceTemporaryInfix)))
        for (const auto& leftover : *leftovers) (void)files.remove_file(leftover);
    if (after.empty()) {
        if (kept) return kept;
        auto present = files.exists(path);
        RETURN_IF_ERROR(present);
        if (*present) RETURN_IF_ERROR(files.remove_file(path));
        return kept;
    }
    RETURN_IF_ERROR(files.replace(path, serialise(after)));
    return kept;
}

}  // namespace norvex::registry
