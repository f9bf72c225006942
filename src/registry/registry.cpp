#include "registry/registry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "identity/credential_key.h"
#include "registry/lock_wait.h"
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


// Every read-modify-write holds this lock from its read to its save, so that
// simultaneous runs do not lose each other's records. The lock is tried, not
// waited for in the system, so that a long wait can be told and ended.
Result<std::unique_ptr<platform::FileLock>> lock_registry(platform::System& sys, std::string_view path) {
    const LockWait wait{kLockGiveUpAfterMs, kLockNoticeAfterMs, [&] {
                            sys.err.write("[INFO] Waiting for another norvex to finish with the registry file " +
                                          std::string(path) + "\n");
                        }};
    ASSIGN_OR_RETURN(auto lock, wait_for_lock(sys.files, sys.clock, std::string(path) + ".lock", wait));
    if (!lock)
        return fail("Gave up after waiting " + std::to_string(kLockGiveUpAfterMs / 1000) +
                    " seconds for another norvex to finish with the registry file " + std::string(path) +
                    "; nothing was changed");
    return lock;
}

// Beside the registry file while the vault may hold a credential it does not record.
std::string unrecorded_mark_path(std::string_view path) { return std::string(path) + ".pending"; }

std::size_t remove_share(std::vector<CredentialEntry>& entries, const identity::CredentialKey& key) {
    return std::erase_if(entries, [&](const CredentialEntry& e) { return key.same_pair(e.key); });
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

}  // namespace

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

std::string file_beside(platform::Files& files, std::string_view registry_path, std::string_view name) {
    const auto folder_end = registry_path.rfind('\\');
    const std::string_view folder = registry_path.substr(0, folder_end == std::string_view::npos ? 0 : folder_end);
    return files.join(folder, name);
}

std::string format_stored_date(std::chrono::system_clock::time_point t) {
    const CivilFields c = civil_fields(t);
    return c.year + "-" + c.month + "-" + c.day + " " + c.hour + ":" + c.minute + ":" + c.second + " UTC";
}

Result<RegistryLocation> registry_location(platform::System& sys) {
    auto roaming = sys.folders.roaming_app_data();
    if (!roaming) {
        Error error = std::move(roaming).error();
        error.text = "Could not find config directory: " + error.text;
        return std::unexpected(std::move(error));
    }
    if (!*roaming) return fail("Could not find config directory");
    std::string folder = sys.files.join(**roaming, kFolderName);
    std::string file = sys.files.join(folder, kFileName);
    return RegistryLocation{std::move(folder), std::move(file)};
}

Result<std::string> registry_path_creating_folder(platform::System& sys) {
    auto location = registry_location(sys);
    RETURN_IF_ERROR(location);
    RETURN_IF_ERROR(sys.files.create_directories(location->folder));
    return std::move(location->file);
}

Result<std::optional<std::string>> read_if_present(platform::Files& files, std::string_view path) {
    auto present = files.exists(path);
    RETURN_IF_ERROR(present);
    if (!*present) return std::optional<std::string>{};
    auto bytes = files.read_all(path);
    RETURN_IF_ERROR(bytes);
    return std::optional<std::string>(std::move(*bytes));
}

Result<RegistryContents> read_registry(platform::Files& files, std::string_view path) {
    ASSIGN_OR_RETURN(auto bytes, read_if_present(files, path));
    if (!bytes) return RegistryContents{};
    ParsedRegistry parsed = parse_registry_text(*bytes);
    switch (parsed.status) {
        case TextStatus::InvalidUtf8: return fail(std::string(text::invalid_utf8_text));
        case TextStatus::InvalidDocument: return RegistryContents{{}, true};
        case TextStatus::Ok: break;
    }
    return RegistryContents{std::move(parsed.entries), false};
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

std::vector<CredentialEntry> user_entries(std::span<const CredentialEntry> entries, std::string_view username) {
    std::vector<CredentialEntry> found;
    for (const auto& e : entries)
        if (identity::same_user(e.key.username(), username)) found.push_back(e);
    return found;
}

struct RegistryUpdate::PairText {
    identity::CredentialKey key;
    std::string text;                      // the file's bytes as read
    std::vector<RecordSpan> spans;         // where the pair's records stand in `text`, in order
    bool in_layout = false;                // `text` is in the writer's layout (spans valid)
    bool removed = false;                  // the pair's records read from the file are gone
    std::optional<CredentialEntry> added;  // the pair's new record, at the end
    // After a save: what was written after text's bytes. Joined to them only
    // when the text is read again, since appending to a text read whole would
    // copy all of it.
    std::string written_tail;
};

RegistryUpdate::RegistryUpdate(platform::System& sys, std::string path, std::unique_ptr<platform::FileLock> lock,
                               RegistryContents contents, std::unique_ptr<PairText> pair)
    : sys_(&sys), path_(std::move(path)), lock_(std::move(lock)), contents_(std::move(contents)),
      pair_(std::move(pair)) {}
RegistryUpdate::RegistryUpdate(RegistryUpdate&&) noexcept = default;
RegistryUpdate& RegistryUpdate::operator=(RegistryUpdate&&) noexcept = default;
RegistryUpdate::~RegistryUpdate() = default;

Result<RegistryUpdate> RegistryUpdate::begin_for_pair(
    platform::System& sys, std::string path, const identity::CredentialKey& pair,
    const std::function<Result<void>(const CredentialEntry&)>& visit) {
    auto lock = lock_registry(sys, path);
    RETURN_IF_ERROR(lock);
    auto text = std::make_unique<PairText>(PairText{pair, {}, {}, false, false, std::nullopt, {}});
    RegistryContents contents;
    ASSIGN_OR_RETURN(auto bytes, read_if_present(sys.files, path));
    if (bytes) {
        text->text = std::move(*bytes);
        // The first error of `visit` counts only once the whole text has read
        // as a registry: the records of an invalid document are no records.
        std::optional<Error> refused;
        const ScannedRegistry scanned =
            scan_registry_text(text->text, [&](const CredentialEntry& entry, RecordSpan span) {
                if (pair.same_pair(entry.key)) text->spans.push_back(span);
                if (visit && !refused)
                    if (auto seen = visit(entry); !seen) refused = std::move(seen).error();
                return true;
            });
        switch (scanned.status) {
            case TextStatus::InvalidUtf8: return fail(std::string(text::invalid_utf8_text));
            case TextStatus::InvalidDocument:
                contents.invalid_document = true;
                text->spans.clear();
                break;
            case TextStatus::Ok:
                if (refused) return std::unexpected(std::move(*refused));
                text->in_layout = scanned.in_layout;
                break;
        }
    } else {
        text->text = "[]";  // no file reads as no records
        text->in_layout = true;
    }
    return RegistryUpdate(sys, std::move(path), std::move(*lock), std::move(contents), std::move(text));
}

void RegistryUpdate::keep_records() const {
    if (!pair_) return;
    pair_->text += pair_->written_tail;
    if (!contents_.invalid_document) contents_.entries = parse_registry_text(pair_->text).entries;
    if (pair_->removed) remove_share(contents_.entries, pair_->key);
    if (pair_->added) contents_.entries.push_back(std::move(*pair_->added));
    pair_.reset();
}

// The pair's records cut out of the text where they stand, the records
// between them moved up in place, and the new record written after them:
// nothing of the rest is parsed into records or written anew.
Result<UpdateReport> RegistryUpdate::save_pair_text() {
    std::string& text = pair_->text;
    const std::size_t body_end = text.size() - 2;  // before "\n]" (or the "[]" of no records)
    std::size_t kept = 2;                            // after "[\n": the kept records end here
    std::size_t from = 2;
    auto keep = [&](std::size_t begin, std::size_t end) {
        if (begin >= end) return;
        if (kept > 2) {
            std::memcpy(text.data() + kept, ",\n", 2);  // the records between cuts lost theirs at both ends
            kept += 2;
        }
        std::memmove(text.data() + kept, text.data() + begin, end - begin);
        kept += end - begin;
    };
    if (pair_->removed) {
        for (const RecordSpan& span : pair_->spans) {
            keep(from, span.begin - 2);
            from = span.end + 2;
        }
    }
    keep(from, body_end);
    std::string tail;
    if (pair_->added) {
        // No record kept: the text may be "[]", so its opening is written anew.
        tail = std::string(kept > 2 ? ",\n" : "[\n") + write_record_text(*pair_->added) + "\n]";
        if (kept == 2) kept = 0;
    } else if (kept > 2) {
        tail = "\n]";
    } else {
        kept = 0;
        tail = "[]";
    }
    const std::string_view pieces[2] = {std::string_view(text).substr(0, kept), tail};
    remove_leftover_temporaries(sys_->files, path_);
    auto written = sys_->files.replace_pieces(path_, pieces);
    // The text and its tail now hold what was written (or what the failed write
    // would have put in place): a later change starts from there.
    text.resize(kept);
    pair_->written_tail = std::move(tail);
    pair_->spans.clear();
    pair_->removed = false;
    pair_->added.reset();
    pair_->in_layout = false;  // no spans: a later save writes the records anew
    RETURN_IF_ERROR(written);
    return UpdateReport{};
}

Result<RegistryUpdate> RegistryUpdate::begin(platform::System& sys, std::string path) {
    auto lock = lock_registry(sys, path);
    RETURN_IF_ERROR(lock);
    auto contents = read_registry(sys.files, path);
    RETURN_IF_ERROR(contents);
    return RegistryUpdate(sys, std::move(path), std::move(*lock), std::move(*contents), nullptr);
}

void RegistryUpdate::add(const identity::CredentialKey& key, std::string_view service_name) {
    if (pair_ && pair_->key.same_pair(key)) {
        pair_->removed = true;
        pair_->added = CredentialEntry{key, std::string(service_name), format_stored_date(sys_->clock.now())};
        return;
    }
    remove(key);
    contents_.entries.push_back(CredentialEntry{key, std::string(service_name), format_stored_date(sys_->clock.now())});
}

std::size_t RegistryUpdate::remove(const identity::CredentialKey& key) {
    if (pair_ && pair_->key.same_pair(key)) {
        const std::size_t count = (pair_->removed ? 0 : pair_->spans.size()) + (pair_->added ? 1 : 0);
        pair_->removed = true;
        pair_->added.reset();
        return count;
    }
    keep_records();
    return remove_share(contents_.entries, key);
}

Result<std::size_t> RegistryUpdate::retain(const std::function<Result<bool>(const CredentialEntry&)>& keep) {
    keep_records();
    // The verdicts first, so that an error leaves the records as they were.
    std::vector<bool> verdicts;
    verdicts.reserve(contents_.entries.size());
    for (const auto& entry : contents_.entries) {
        auto verdict = keep(entry);
        RETURN_IF_ERROR(verdict);
        verdicts.push_back(*verdict);
    }
    std::size_t index = 0;
    return std::erase_if(contents_.entries, [&](const CredentialEntry&) { return !verdicts[index++]; });
}

Result<UpdateReport> RegistryUpdate::save() {
    UpdateReport report;
    if (contents_.invalid_document) {
        auto kept = keep_invalid_copy(sys_->files, path_, sys_->clock.now());
        RETURN_IF_ERROR(kept);
        report.kept_invalid_copy = std::move(*kept);
        contents_.invalid_document = false;
    }
    if (pair_ && pair_->in_layout) return save_pair_text();
    keep_records();
    remove_leftover_temporaries(sys_->files, path_);
    RETURN_IF_ERROR(sys_->files.replace(path_, write_registry_text(contents_.entries)));
    return report;
}

Result<void> RegistryUpdate::set_unrecorded_mark(std::string_view target_name) {
    auto created = sys_->files.create_new(unrecorded_mark_path(path_), std::string(target_name) + "\n");
    RETURN_IF_ERROR(created);
    own_mark_ = *created;
    return {};
}

void RegistryUpdate::clear_own_mark() {
    if (own_mark_) (void)sys_->files.remove_file(unrecorded_mark_path(path_));
    own_mark_ = false;
}

Result<void> RegistryUpdate::clear_mark() {
    own_mark_ = false;
    auto removed = sys_->files.remove_file(unrecorded_mark_path(path_));
    if (!removed && !removed.error().is(ErrorKind::NotFound)) return removed;
    return {};
}

Result<bool> unrecorded_mark_present(platform::Files& files, std::string_view path) {
    return files.exists(unrecorded_mark_path(path));
}

Result<UpdateReport> remove_registry_entry(platform::System& sys, const identity::CredentialKey& key) {
    auto path = registry_path_creating_folder(sys);
    RETURN_IF_ERROR(path);
    auto update = RegistryUpdate::begin_for_pair(sys, std::move(*path), key);
    RETURN_IF_ERROR(update);
    // An invalid document reads as no records, so nothing matches and the
    // file is left as it is.
    if (update->remove(key) == 0) return UpdateReport{std::nullopt, update->invalid_document()};
    return update->save();
}

UserGroups group_entries_by_user(std::span<const CredentialEntry> entries) {
    UserGroups groups;
    for (const auto& entry : entries) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return identity::same_user(g.first, entry.key.username()); });
        if (group == groups.end()) group = groups.insert(groups.end(), {entry.key.username(), {}});
        group->second.push_back(&entry);
    }
    return groups;
}

}  // namespace norvex::registry
