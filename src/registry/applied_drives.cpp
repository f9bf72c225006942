#include "registry/applied_drives.h"

#include <algorithm>
#include <utility>

#include <boost/json/parse.hpp>

#include "json/json_text.h"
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
    boost::json::error_code ec;
    const auto document = boost::json::parse(bytes, ec);
    const auto* object = ec ? nullptr : document.if_object();
    if (!object) return std::nullopt;
    const auto* version = object->if_contains("version");
    if (!version || !version->is_int64() || version->get_int64() != 1) return std::nullopt;
    const auto* applied = object->if_contains("applied");
    const auto* list = applied ? applied->if_array() : nullptr;
    if (!list) return std::nullopt;
    std::vector<AppliedDrive> drives;
    for (const auto& item : *list) {
        const auto* record = item.if_object();
        if (!record) return std::nullopt;
        static constexpr std::string_view kTexts[] = {"profile", "entry_drive", "drive", "path"};
        const auto texts = json::string_members(*record, kTexts);
        if (!texts) return std::nullopt;
        const auto& [profile, entry_drive, drive, path] = *texts;
        const auto letter = written_letter(drive);
        if (profile.empty() || !letter || !(entry_drive == kFirstFreeDrive || entry_drive == drive) ||
            !path.starts_with("\\\\"))
            return std::nullopt;
        const auto entry_letter = entry_drive == kFirstFreeDrive ? std::nullopt : letter;
        drives.push_back(AppliedDrive{std::string(profile), entry_letter, *letter, std::string(path)});
    }
    return drives;
}

std::string serialise(std::span<const AppliedDrive> drives) {
    boost::json::array list;
    for (const auto& d : drives)
        list.push_back(boost::json::object{
            {"profile", d.profile},
            {"entry_drive", d.entry_drive ? d.entry_drive->text() : std::string(kFirstFreeDrive)},
            {"drive", d.drive.text()},
            {"path", d.path}});
    const boost::json::object document = {{"version", 1}, {"applied", std::move(list)}};
    return json::write_json(document, json::Layout::Indented) + "\n";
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
