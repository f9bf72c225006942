// apply: brings this user's network drives in line with a drive profile, the
// way Group Policy Preferences' drive maps do, with the passwords norvex keeps.
// Meant to run at every logon: the whole profile is checked before anything is
// done, then every entry is planned in file order (one decision each), and the
// connections are made by the drive executor under reconnect's rules: in
// parallel across servers, a refused password tried once and then held back
// until a new one is stored. One entry's failure does not stop the others, a
// drive that is already as the profile says is left alone (a second run
// changes nothing), and the lines come in file order. --what-if prints the
// same plan and carries none of it out.
#include <algorithm>
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "cli/norvex_grammar.h"
#include "commands/commands.h"
#include "commands/map_options.h"
#include "console/prompts.h"
#include "identity/credential_key.h"
#include "identity/drive_letter.h"
#include "mapping/connect_answers.h"
#include "mapping/drive_executor.h"
#include "mapping/disconnect_drive.h"
#include "mapping/drive_plan.h"
#include "mapping/elevated_session.h"
#include "mapping/map_network_drive.h"
#include "mapping/refused_passwords.h"
#include "mapping/run_claim.h"
#include "mapping/run_event.h"
#include "output/output.h"
#include "policy/group_policy.h"
#include "profile/drive_profile.h"
#include "registry/applied_drives.h"
#include "registry/registry.h"
#include "text/control_characters.h"
#include "text/unicode.h"
#include "vault/credential_state.h"
#include "vault/vault.h"

namespace norvex::commands {
namespace {

using identity::DriveLetter;
using profile::Action;
using profile::DriveEntry;
using text::show_control_characters;

enum class Outcome { Connected, Replaced, Relabelled, Deleted, Unchanged, Skipped, NotApplicable, Failed };

// The names of the JSON document, and the words of the closing count.
constexpr std::string_view kOutcomeNames[] = {"connected", "replaced",      "relabelled", "deleted",
                                              "unchanged", "skipped",       "not_applicable", "failed"};
constexpr std::string_view kOutcomeWords[] = {"connected", "replaced",       "relabelled", "deleted",
                                              "up to date", "skipped",       "not applicable", "failed"};
constexpr std::size_t kOutcomeCount = std::size(kOutcomeNames);

struct EntryResult {
    std::optional<DriveLetter> drive;  // the letter acted on; none when a "*" entry got none
    Outcome outcome;
    std::string reason;  // what the line says after "P: "
    bool held_back = false;  // skipped for a refused password: the run does not succeed
    // Deleted as no longer applying: why, as the JSON document names it
    // ("no_longer_applies", "not_in_profile"); empty for other results.
    std::string_view removal{};
    std::uint32_t code = 0;  // the Windows error of a connection that failed or was held back

    // "P:", or "*" as the profile writes an entry that got no letter.
    std::string shown_drive() const { return drive ? drive->text() : std::string(profile::kFirstFreeDrive); }
};

constexpr std::string_view kNoLongerApplies = "no_longer_applies";
constexpr std::string_view kNotInProfile = "not_in_profile";

// One entry's decision. Act::None is final as planned; the others are carried
// out (or, with --what-if, only shown: `result` then says what would be done).
struct EntryPlan {
    enum class Act { None, Delete, Relabel, Connect };
    EntryResult result;
    Act act = Act::None;
    std::string label;  // Relabel
    // Connect: the connection, its password (none: the logged-on user's own
    // credentials), whether it came from the vault, and the drive it replaces.
    mapping::MapConfig config;
    std::optional<SecretString> password;
    bool stored_password = false;
    std::optional<std::string> replaces;  // the share held now, as the system names it
    std::optional<std::string> label_after;
    std::string done;  // the line on success
};

// What a letter holds, as the enumerations say, kept up to date as entries are
// applied (or, with --what-if, as they would be).
struct Held {
    std::string connected;   // the share connected now; empty when none
    std::string remembered;  // the share restored at logon; empty when none
    bool network() const { return !connected.empty() || !remembered.empty(); }
    // The share it stands for: the connected one, else the remembered one.
    const std::string& share() const { return connected.empty() ? remembered : connected; }
};

bool local_kind(platform::DriveKind kind) {
    return kind != platform::DriveKind::NoRootDir && kind != platform::DriveKind::Remote;
}

std::string_view local_kind_text(platform::DriveKind kind) {
    switch (kind) {
        case platform::DriveKind::Removable: return "a removable drive";
        case platform::DriveKind::CdRom: return "a CD or DVD drive";
        case platform::DriveKind::Fixed:
        case platform::DriveKind::RamDisk: return "a local disk";
        default: return "a local drive";
    }
}

std::string shown(std::string_view share) { return show_control_characters(share); }

class Applier {
public:
    Applier(platform::System& sys, const cli::Matches& args, std::string retry_command)
        : sys_(sys),
          what_if_(args.flag(cli::arg::what_if)),
          prompt_(args.flag(cli::arg::prompt) && !args.flag(cli::arg::json)),  // a prompt would land in the JSON
          max_retries_(commands::max_retries_from_args(sys, args)),
          retry_command_(std::move(retry_command)) {}

    Result<void> read_drives() {
        for (auto scope : {platform::NetScope::Connected, platform::NetScope::Remembered}) {
            auto resources = sys_.network.enumerate(scope);
            if (!resources) return fail("Cannot list the network drives: " + resources.error().text);
            for (const auto& r : *resources) {
                // A connection without a letter, or with another name, holds no drive.
                auto letter = DriveLetter::from_device_name(r.local_name);
                if (!letter) continue;
                auto& held = held_[letter->index()];
                (scope == platform::NetScope::Connected ? held.connected : held.remembered) = r.remote_name;
            }
        }
        return {};
    }

    void name_letters(const profile::DriveProfile& profile) {
        for (const auto& e : profile.drives)
            if (e.drive) named_[e.drive->index()] = true;
    }

    // The refused passwords to hold back; none with --retry-refused.
    void hold_back(mapping::RefusalJudge* judge) { judge_ = judge; }

    // What an earlier run connected for this profile's entries marked
    // remove_when_not_applied, and what this run does with each drive.
    enum class Verdict { Keep, Drop, Remove };
    struct Recorded {
        registry::AppliedDrive drive;
        Verdict verdict = Verdict::Keep;
        std::size_t plan = 0;  // Remove: the plan that deletes it
    };
    const std::vector<Recorded>& recorded() const { return recorded_; }

    // Decides every recorded drive whose entry is gone from the profile, and
    // forgets those apply has no say over any more: a letter that no longer
    // holds the share it connected (the user changed it), and an entry no
    // longer marked for removal. Gone entries' deletions are planned, and
    // carried out and shown, before any entry, so that what the letters hold
    // is known to every later decision; the entries' plans follow them.
    std::vector<EntryPlan> plan_removals(std::vector<registry::AppliedDrive> drives,
                                         const std::vector<DriveEntry>& entries) {
        std::vector<EntryPlan> plans;
        for (auto& d : drives) {
            Recorded& r = recorded_.emplace_back(Recorded{std::move(d)});
            const Held& held = held_[r.drive.drive.index()];
            if (!held.network() || !identity::same_connected_share(r.drive.path, held.share())) {
                r.verdict = Verdict::Drop;
                continue;
            }
            auto entry = std::find_if(entries.begin(), entries.end(),
                                      [&](const DriveEntry& e) { return same_entry(r, e); });
            if (entry != entries.end()) {
                if (!entry->remove_when_not_applied) r.verdict = Verdict::Drop;  // left alone from now on
                continue;                                                    // else decided with its entry
            }
            // Another entry for this letter that applies replaces or deletes
            // the drive itself (create alone maps only a free letter).
            auto owner = std::find_if(entries.begin(), entries.end(),
                                      [&](const DriveEntry& e) { return e.drive == r.drive.drive; });
            if (owner != entries.end() && owner->action != Action::Create && !not_applicable(*owner)) {
                r.verdict = Verdict::Drop;
                continue;
            }
            r.plan = plans.size();
            plans.push_back(plan_removal(r, kNotInProfile, "its entry is no longer in the profile"));
            claimed_[r.drive.drive.index()] = true;  // not for a "*" entry: the drive may stay
        }
        first_entry_plan_ = plans.size();
        return plans;
    }

    EntryPlan plan(const DriveEntry& e) {
        if (auto reason = not_applicable(e)) {
            auto r = std::find_if(recorded_.begin(), recorded_.end(),
                                  [&](const Recorded& k) { return k.verdict == Verdict::Keep && same_entry(k, e); });
            if (r != recorded_.end() && e.remove_when_not_applied) {
                r->plan = first_entry_plan_ + e.number - 1;
                return plan_removal(*r, kNoLongerApplies, "the entry no longer applies (" + *reason + ")");
            }
            return done({e.drive, Outcome::NotApplicable, "not applicable: " + *reason});
        }
        std::optional<DriveLetter> drive = e.drive;
        if (!drive) drive = choose_letter(e);
        if (!drive) return done({std::nullopt, Outcome::Failed, "no free drive letter for " + e.path});
        return plan_at(e, *drive);
    }

    // Carries out a plan's delete or relabel; a connection is the executor's.
    EntryResult carry_out(EntryPlan& p) {
        switch (p.act) {
            case EntryPlan::Act::Delete: {
                if (auto gone = disconnect(*p.result.drive); !gone)
                    return {p.result.drive, Outcome::Failed, gone.error().text, false, {}, gone.error().code};
                return p.result;
            }
            case EntryPlan::Act::Relabel:
                if (auto set = sys_.session.set_drive_label(p.config.remote_path, p.label); !set)
                    return {p.result.drive, Outcome::Failed, "the label could not be set: " + set.error().text, false,
                            {}, set.error().code};
                return p.result;
            default:
                return p.result;
        }
    }

private:
    // An entry is known by its drive as the profile writes it and its share.
    static bool same_entry(const Recorded& r, const DriveEntry& e) {
        return r.drive.entry_drive == e.drive && identity::same_connected_share(e.path, r.drive.path);
    }

    // Deletes a recorded drive that still holds the share apply connected.
    EntryPlan plan_removal(Recorded& r, std::string_view removal, const std::string& why) {
        Held& held = held_[r.drive.drive.index()];
        EntryPlan p = done({r.drive.drive, Outcome::Deleted,
                            (what_if_ ? "would delete (" : "deleted (was ") + shown(held.share()) + "): " + why});
        p.result.removal = removal;
        p.act = EntryPlan::Act::Delete;
        p.config.remote_path = r.drive.path;
        held = Held{};
        r.verdict = Verdict::Remove;
        return p;
    }

    static EntryPlan done(EntryResult result) {
        EntryPlan p;
        p.result = std::move(result);
        return p;
    }

    // Why the entry is not for this user, or nullopt when it is.
    std::optional<std::string> not_applicable(const DriveEntry& e) {
        if (!e.member_of.empty() &&
            std::none_of(e.member_of.begin(), e.member_of.end(), [&](const auto& g) { return member(g); })) {
            std::string groups;
            for (std::size_t i = 0; i < e.member_of.size(); ++i)
                groups += (i == 0 ? "" : i + 1 == e.member_of.size() ? " or " : ", ") + e.member_of[i];
            return "not a member of " + groups;
        }
        for (const auto& g : e.not_member_of)
            if (member(g)) return "a member of " + g;
        return std::nullopt;
    }

    // A group the system cannot resolve counts as one the user is not in, and
    // is reported once.
    bool member(const std::string& group) {
        const std::string key = text::to_upper(group);
        if (auto known = membership_.find(key); known != membership_.end()) return known->second;
        auto is_member = sys_.session.is_member(group);
        if (!is_member)
            sys_.err.write("[WARNING] The group " + group + " cannot be resolved, so this user counts as not a member: " +
                           is_member.error().text + "\n");
        const bool result = is_member && *is_member;
        membership_[key] = result;
        return result;
    }

    // The letter that already holds the share, else the first free one from Z:
    // down: not held by a network drive, not a local drive, not named by another
    // entry and not given to an earlier "*" entry.
    std::optional<DriveLetter> choose_letter(const DriveEntry& e) {
        for (std::size_t i = DriveLetter::kCount; i-- > 0;)
            if (held_[i].network() && identity::same_connected_share(e.path, held_[i].share()))
                return DriveLetter::from_index(i);
        for (std::size_t i = DriveLetter::kCount; i-- > 0;) {
            if (held_[i].network() || named_[i] || claimed_[i]) continue;
            const DriveLetter letter = DriveLetter::from_index(i);
            if (sys_.network.drive_kind(letter.text()) != platform::DriveKind::NoRootDir) continue;
            claimed_[i] = true;
            return letter;
        }
        return std::nullopt;
    }

    // The plan assumes every earlier entry succeeds: what the letters hold is
    // updated as each decision is taken.
    EntryPlan plan_at(const DriveEntry& e, DriveLetter drive) {
        Held& held = held_[drive.index()];
        auto result = [&](Outcome o, std::string reason) { return done({drive, o, std::move(reason)}); };

        if (!held.network()) {
            const auto kind = sys_.network.drive_kind(drive.text());
            if (local_kind(kind)) {
                const std::string what = "it is " + std::string(local_kind_text(kind));
                switch (e.action) {
                    case Action::Delete: return result(Outcome::Unchanged, "left alone: " + what + ", not a network drive");
                    case Action::Create: return result(Outcome::Skipped, "skipped: " + what);
                    default: return result(Outcome::Failed, what + "; no connection was attempted");
                }
            }
        }

        const bool same = held.network() && !e.path.empty() && identity::same_connected_share(e.path, held.share());
        switch (e.action) {
            case Action::Delete: {
                if (!held.network()) return result(Outcome::Unchanged, "up to date (not mapped)");
                if (!e.path.empty() && !same)
                    return result(Outcome::Unchanged,
                                  "left alone: it holds " + shown(held.share()) + ", not " + e.path);
                EntryPlan p = result(Outcome::Deleted, (what_if_ ? "would delete (" : "deleted (was ") +
                                                           shown(held.share()) + ")");
                p.act = EntryPlan::Act::Delete;
                held = Held{};
                return p;
            }
            case Action::Create:
                if (same && !held.connected.empty()) return result(Outcome::Unchanged, "up to date");
                if (held.network() && !same)
                    return result(Outcome::Skipped, "skipped: it holds " + shown(held.share()) +
                                                        " (create maps only a free letter)");
                return plan_connect(e, drive, held, false);
            case Action::Update:
                if (same && !held.connected.empty()) return plan_relabel(e, drive);
                return plan_connect(e, drive, held, held.network() && !same);
            case Action::Replace: {
                const bool remembered_as_asked =
                    e.persistent ? identity::same_connected_share(e.path, held.remembered) : held.remembered.empty();
                if (same && !held.connected.empty() && remembered_as_asked) return plan_relabel(e, drive);
                return plan_connect(e, drive, held, held.network());
            }
        }
        return result(Outcome::Failed, "unknown action");
    }

    // A correct drive whose label may differ.
    EntryPlan plan_relabel(const DriveEntry& e, DriveLetter drive) {
        if (!e.label) return done({drive, Outcome::Unchanged, "up to date"});
        auto current = sys_.session.drive_label(e.path);
        if (current && *current == e.label) return done({drive, Outcome::Unchanged, "up to date"});
        EntryPlan p = done({drive, Outcome::Relabelled,
                            (what_if_ ? "would relabel \"" : "relabelled \"") + *e.label + "\""});
        p.act = EntryPlan::Act::Relabel;
        p.label = *e.label;
        p.config.remote_path = e.path;
        return p;
    }

    Result<void> disconnect(DriveLetter drive) { return mapping::disconnect_drive(sys_, drive.text()); }

    // The password for the entry's user, nullopt for the logged-on user's own
    // credentials, or the result that ends the entry. One vault read, judged
    // as every command judges a stored credential.
    struct Password {
        std::optional<SecretString> secret;
        bool stored = false;
        std::optional<EntryPlan> stop;
    };
    Password password_for(const DriveEntry& e, DriveLetter drive) {
        if (!e.user) return {};
        const std::string& user = *e.user;
        const std::string service = identity::CredentialKey(user, e.path).service_name();
        auto read = vault::read_credential(sys_.credentials, service, user);
        switch (read.state) {
            case vault::CredentialState::Ok:
                if (judge_) {
                    if (const auto* refusal = judge_->holding_back(identity::CredentialKey(user, e.path), read.password.view())) {
                        EntryPlan p = done({drive, Outcome::Skipped,
                                            mapping::refusal_skip_text({refusal->key, refusal->code}, retry_command_)});
                        p.result.held_back = true;
                        return {std::nullopt, false, std::move(p)};
                    }
                }
                return {std::move(read.password), true, std::nullopt};
            case vault::CredentialState::VaultUnavailable:
                return {std::nullopt, false,
                        done({drive, Outcome::Failed, read.error->text()})};
            case vault::CredentialState::Unnamed:
                return {std::nullopt, false, done({drive, Outcome::Failed, read.error->text()})};
            case vault::CredentialState::Unreadable:  // no password to use, said as it is
            case vault::CredentialState::Missing:
                break;
        }
        const std::string store = "norvex store -u " + user + " -r " + e.path;
        const bool unreadable = read.state == vault::CredentialState::Unreadable;
        const std::string whose = " for " + user + " on " + e.path;
        if (!what_if_ && prompt_ && sys_.console.stdin_is_console()) {
            sys_.out.write(unreadable ? "[INFO] What is stored" + whose + " is not a password.\n"
                                      : "[INFO] No password is stored" + whose + ".\n");
            auto typed = console::ask_password(sys_);
            if (typed) {
                sys_.out.write("[INFO] The password is used for this connection only; to keep it, run: " + store +
                               "\n");
                return {std::move(*typed), false, std::nullopt};
            }
            return {std::nullopt, false, done({drive, Outcome::Failed, typed.error().text})};
        }
        return {std::nullopt, false,
                done({drive, Outcome::Skipped,
                      unreadable ? "skipped: what is stored" + whose + " is not a password; store it again with: " + store
                                 : "skipped: no password is stored" + whose + "; store it with: " + store})};
    }

    // Connects the entry's share at `drive`, replacing what holds it when
    // `replacing`; the password is read before anything is decided.
    EntryPlan plan_connect(const DriveEntry& e, DriveLetter drive, Held& held, bool replacing) {
        auto password = password_for(e, drive);
        if (password.stop) return std::move(*password.stop);
        const std::string was = shown(held.share());
        const std::string as = e.user ? " as " + *e.user : "";
        const std::string labelled = e.label ? ", labelled \"" + *e.label + "\"" : "";
        const Outcome outcome = replacing ? Outcome::Replaced : Outcome::Connected;
        std::string line = replacing ? "replaced " + was + " with " + e.path : "connected to " + e.path;
        if (what_if_) line = replacing ? "would replace " + was + " with " + e.path : "would connect " + e.path;
        EntryPlan p = done({drive, outcome, line + as + labelled});
        p.act = EntryPlan::Act::Connect;
        p.config.local_drive = drive.text();
        p.config.remote_path = e.path;
        p.config.username = e.user.value_or("");
        if (e.user) p.config.service_name = identity::CredentialKey(*e.user, e.path).service_name();
        p.config.max_retries = max_retries_;
        p.config.mode = e.persistent ? platform::ConnectMode::Persistent : platform::ConnectMode::Temporary;
        p.password = std::move(password.secret);
        p.stored_password = password.stored;
        if (replacing) p.replaces = held.share();
        p.label_after = e.label;
        p.done = line + as;
        held.connected = e.path;
        held.remembered = e.persistent ? e.path : std::string();
        return p;
    }

    platform::System& sys_;
    const bool what_if_, prompt_;
    const std::uint32_t max_retries_;
    const std::string retry_command_;
    mapping::RefusalJudge* judge_ = nullptr;
    std::array<Held, DriveLetter::kCount> held_{};
    std::array<bool, DriveLetter::kCount> named_{}, claimed_{};
    std::map<std::string, bool> membership_;
    std::vector<Recorded> recorded_;
    std::size_t first_entry_plan_ = 0;  // the plans of gone entries come first
};

// The profile named on the command line, else the one the ProfilePath policy sets.
Result<std::string> profile_to_apply(platform::System& sys, const cli::Matches& args) {
    if (auto given = args.value(cli::arg::profile)) return std::string(*given);
    if (auto set = policy::profile_path(sys)) return std::move(set->value);
    return fail("No drive profile was given, and no Group Policy sets one (ProfilePath in " +
                policy::policy_key_name(platform::PolicyScope::Machine) + " or " +
                policy::policy_key_name(platform::PolicyScope::User) + "): run norvex apply PROFILE");
}

// --prompt asks for a password at the console, which an administrator may forbid.
Result<void> check_prompt_allowed(platform::System& sys, const cli::Matches& args) {
    if (!args.flag(cli::arg::prompt)) return {};
    auto disabled = policy::disable_password_prompt(sys);
    if (!disabled || !disabled->value) return {};
    return fail("--prompt is turned off by Group Policy (\"Do not ask for passwords in norvex apply\", "
                "DisablePasswordPrompt in " + policy::policy_key_name(disabled->scope) +
                "): store the passwords with norvex store instead");
}

std::string counts_text(const std::array<std::size_t, kOutcomeCount>& counts) {
    std::string text;
    for (std::size_t i = 0; i < kOutcomeCount; ++i) {
        if (!counts[i]) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(counts[i]) + " " + std::string(kOutcomeWords[i]);
    }
    return text.empty() ? "no drives" : text;
}

// The drives earlier runs connected for this profile's entries marked
// remove_when_not_applied, as read at the start of the run. A file that cannot
// be read leaves nothing to remove and is not written; an invalid one is kept
// aside when the run records what it connected.
struct AppliedRecord {
    std::string file;     // empty when there is no place for it
    std::string folder;
    std::string profile;  // the profile's full path
    bool readable = false, invalid = false;
    std::string_view invalid_reason;  // after the file's name, when invalid
    std::vector<registry::AppliedDrive> drives;  // this profile's
};

// `marked`: an entry of the profile is marked; only then is a folder that
// cannot be found worth a warning (nothing can have been recorded without it).
AppliedRecord read_applied(platform::System& sys, const std::string& profile_path, bool marked) {
    AppliedRecord record;
    auto full = sys.files.full_path(profile_path);
    record.profile = full ? std::move(*full) : profile_path;
    auto location = registry::registry_location(sys);
    if (!location) {
        if (marked)
            sys.err.write("[WARNING] The drives apply connected cannot be known, so none is removed as no longer "
                          "applying: " + location.error().text + "\n");
        return record;
    }
    record.folder = location->folder;
    record.file = registry::applied_drives_path(sys.files, location->file);
    auto read = registry::read_applied_drives(sys.files, record.file);
    if (!read) {
        sys.err.write("[WARNING] The list of drives apply connected, " + record.file + ", cannot be read, so none is "
                      "removed as no longer applying: " + read.error().text + "\n");
        return record;
    }
    record.readable = true;
    record.invalid = read->invalid_document;
    record.invalid_reason = registry::invalid_reason(*read);
    for (auto& d : read->drives)
        if (registry::same_profile(d.profile, record.profile)) record.drives.push_back(std::move(d));
    return record;
}

// Writes what this profile's drives are now, when that changed (and an invalid
// file aside); one warning line for an invalid file or a failed write.
void write_applied(platform::System& sys, const AppliedRecord& record,
                   const std::vector<registry::AppliedDrive>& drives, bool what_if) {
    if (!record.readable) return;
    const std::string invalid = "[WARNING] The list of drives apply connected, " + record.file + ", " +
                                std::string(record.invalid_reason) + ", so no drive " + (what_if ? "would be" : "was") +
                                " removed as no longer applying";
    if (what_if) {
        if (record.invalid) sys.err.write(invalid + "; it was left unchanged\n");
        return;
    }
    if (!record.invalid && drives == record.drives) return;
    std::optional<std::string> kept;
    auto written = [&]() -> Result<void> {
        if (!drives.empty()) RETURN_IF_ERROR(sys.files.create_directories(record.folder));
        ASSIGN_OR_RETURN(kept,
                         registry::replace_applied_drives(sys.files, sys.clock, record.file, record.profile, drives));
        return {};
    }();
    const std::string invalid_too =
        record.invalid ? " (it " + std::string(record.invalid_reason) +
                             ", and no drive was removed as no longer applying)"
                       : "";
    if (!written)
        sys.err.write("[WARNING] The drives apply connected could not be recorded in " + record.file + invalid_too +
                      ", so a drive may be left when its entry no longer applies: " + written.error().text + "\n");
    else if (kept)
        sys.err.write(invalid + "; it was kept as " + *kept + "\n");
}

// What the run did, for its event.
struct ApplyReport {
    std::string profile;
    std::array<std::size_t, kOutcomeCount> counts{};
    std::size_t entries = 0;
    std::vector<mapping::DriveProblem> problems;  // one per entry that failed or was skipped
};

// This profile's drives to record after the run: those connected now for
// entries marked remove_when_not_applied, those recorded before that stay,
// and those whose deletion failed (tried again next time).
std::vector<registry::AppliedDrive> applied_after(const Applier& applier, const std::string& profile,
                                                  const std::vector<DriveEntry>& entries, std::size_t first_entry,
                                                  const std::vector<EntryPlan>& plans,
                                                  const std::vector<EntryResult>& results) {
    std::vector<registry::AppliedDrive> after;
    for (const auto& r : applier.recorded()) {
        if (r.verdict == Applier::Verdict::Keep ||
            (r.verdict == Applier::Verdict::Remove && results[r.plan].outcome != Outcome::Deleted))
            after.push_back(r.drive);
    }
    for (std::size_t i = first_entry; i < plans.size(); ++i) {
        const DriveEntry& e = entries[i - first_entry];
        const Outcome outcome = results[i].outcome;
        if (!e.remove_when_not_applied || plans[i].act != EntryPlan::Act::Connect ||
            (outcome != Outcome::Connected && outcome != Outcome::Replaced))
            continue;
        registry::AppliedDrive connected{profile, e.drive, *results[i].drive, e.path};
        std::erase_if(after, [&](const registry::AppliedDrive& d) {
            return d.drive == connected.drive ||
                   (d.entry_drive == e.drive && identity::same_connected_share(d.path, e.path));
        });
        after.push_back(std::move(connected));
    }
    return after;
}

Result<void> apply_profile(platform::System& sys, const cli::Matches& args, ApplyReport& report) {
    auto path_given = profile_to_apply(sys, args);
    RETURN_IF_ERROR(path_given);
    const std::string path = std::move(*path_given);
    const bool what_if = args.flag(cli::arg::what_if), json = args.flag(cli::arg::json);
    const bool quiet = args.flag(cli::arg::quiet) && !json;
    const std::string shown_path = show_control_characters(path);
    report.profile = shown_path;
    RETURN_IF_ERROR(check_prompt_allowed(sys, args));

    auto text = sys.files.read_at_most(path, profile::kMaxProfileBytes);
    if (!text) return fail("Cannot read the drive profile " + shown_path + ": " + text.error().text);
    if (text->size() > profile::kMaxProfileBytes)
        return fail("The drive profile " + shown_path + " is larger than 1 MiB; nothing was applied");
    auto parsed = profile::parse_drive_profile(*text);
    if (!parsed.profile) {
        std::string message = "The drive profile " + shown_path + " is not valid; nothing was applied:";
        for (const auto& problem : parsed.problems) message += "\n  " + problem;
        return fail(message);
    }
    const auto& entries = parsed.profile->drives;
    report.entries = entries.size();

    if (!what_if) mapping::warn_if_elevated_session(sys);
    const std::string retry_command = "norvex apply " + shown_path + " --retry-refused";
    // One connecting run at a time: a run that waited plans on what the one
    // before it connected and recorded, since the drives, the refused passwords
    // and the list of applied drives are read after the wait.
    std::unique_ptr<platform::FileLock> claim;
    if (!what_if) {
        auto claimed = mapping::claim_connecting_run(sys);
        if (claimed)
            claim = std::move(*claimed);
        else
            sys.err.write("[WARNING] Connecting without waiting for other norvex runs: " + claimed.error().text + "\n");
    }
    Applier applier(sys, args, retry_command);
    RETURN_IF_ERROR(applier.read_drives());
    applier.name_letters(*parsed.profile);

    const bool any_user = std::any_of(entries.begin(), entries.end(), [](const DriveEntry& e) { return e.user; });
    mapping::RefusalJudge judge(sys.credentials, any_user ? mapping::load_refusals(sys)
                                                          : std::vector<registry::RefusedCredential>{});
    if (!args.flag(cli::arg::retry_refused)) applier.hold_back(&judge);

    auto print = [&](const std::string& line) { sys.out.write(line + "\n"); };
    if (!json && !quiet) {
        print(what_if ? "What applying the drive profile " + shown_path + " would do (nothing is changed):"
                      : "Applying the drive profile " + shown_path + "...");
        print("");
    }

    const bool marked =
        std::any_of(entries.begin(), entries.end(), [](const DriveEntry& e) { return e.remove_when_not_applied; });
    AppliedRecord applied = read_applied(sys, path, marked);
    std::vector<EntryPlan> plans = applier.plan_removals(applied.drives, entries);
    const std::size_t first_entry = plans.size();
    plans.reserve(first_entry + entries.size());
    for (const auto& entry : entries) plans.push_back(applier.plan(entry));

    std::vector<EntryResult> results(plans.size());
    std::vector<mapping::DriveOutput> outputs(plans.size());
    std::vector<mapping::DriveJob> jobs;
    std::vector<std::size_t> entry_of_job;
    mapping::PasswordKeys keys;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        auto& p = plans[i];
        if (what_if || p.act == EntryPlan::Act::None) {
            results[i] = p.result;
        } else if (p.act != EntryPlan::Act::Connect) {
            results[i] = applier.carry_out(p);
        } else {
            mapping::DriveJob job;
            job.config = p.config;
            if (p.password) {
                job.password = p.password->view();
                auto key = keys.of(p.config.username, p.password->view());
                job.account = std::move(key.account);
                job.password_key = std::move(key.password);
            }
            job.stored_password = p.stored_password;
            job.replaces = p.replaces;
            if (p.label_after)
                job.after = [&p](platform::System& drive_sys) -> Result<void> {
                    if (auto set = drive_sys.session.set_drive_label(p.config.remote_path, *p.label_after); !set)
                        return fail(p.done + ", but the label could not be set: " + set.error().text);
                    return {};
                };
            jobs.push_back(std::move(job));
            entry_of_job.push_back(i);
        }
    }

    auto document = output::json_document("apply");
    document["profile"] = path;
    document["what_if"] = what_if;
    auto& records = document["drives"] = nlohmann::ordered_json::array();
    auto& counts = report.counts;
    std::size_t held_back = 0, shown = 0;
    // Entries in file order, each as soon as it and those before it are done.
    auto show_up_to = [&](std::size_t end) {
        for (; shown < end; ++shown) {
            // Before the entries: a drive whose entry is gone from the profile.
            const DriveEntry* entry = shown >= first_entry ? &entries[shown - first_entry] : nullptr;
            const std::string& entry_path = entry ? entry->path : plans[shown].config.remote_path;
            const EntryResult& r = results[shown];
            const std::string drive = r.shown_drive();
            for (const auto& chunk : outputs[shown].chunks) (chunk.error_stream ? sys.err : sys.out).write(chunk.text);
            ++counts[static_cast<std::size_t>(r.outcome)];
            if (r.held_back) ++held_back;
            if (r.outcome == Outcome::Failed) {
                sys.err.write("[WARNING] " + drive + " failed: " + r.reason + "\n");
            } else if (r.held_back) {
                sys.err.write("[WARNING] " + drive + " " + r.reason + "\n");
            } else if (!json && (!quiet || r.outcome == Outcome::Skipped)) {
                print(drive + " " + r.reason);
            }
            if (r.outcome == Outcome::Failed || r.outcome == Outcome::Skipped)
                report.problems.push_back({drive, show_control_characters(entry_path),
                                           entry && entry->user ? show_control_characters(*entry->user) : "", r.code,
                                           r.reason, r.outcome == Outcome::Failed || r.held_back});
            auto& record = records.emplace_back(nlohmann::ordered_json{
                {"entry", entry ? nlohmann::ordered_json(entry->number) : nlohmann::ordered_json()},
                {"drive", drive},
                {"path", entry_path.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(entry_path)},
                {"action",
                 entry ? nlohmann::ordered_json(profile::action_name(entry->action)) : nlohmann::ordered_json()},
                {"result", kOutcomeNames[static_cast<std::size_t>(r.outcome)]},
                {"reason", r.reason}});
            if (!r.removal.empty()) record["removal"] = r.removal;
        }
    };
    // Refusals that could be recorded nowhere: the run fails and says so.
    std::vector<std::string> unrecorded_refusals;
    mapping::RunOptions options(retry_command);
    options.check_servers = true;
    mapping::run_drive_jobs(sys, std::move(jobs), options, [&](std::size_t j, mapping::DriveDone done) {
        const std::size_t i = entry_of_job[j];
        const EntryPlan& p = plans[i];
        outputs[i] = std::move(done.output);
        if (done.unrecorded_refusal) unrecorded_refusals.push_back(done.unrecorded_refusal->text);
        if (done.outcome) {
            results[i] = p.result;
        } else if (done.held_back_by) {
            results[i] = {p.result.drive, Outcome::Skipped, done.outcome.error().text, true, {}, done.held_back_by->code};
        } else {
            results[i] = {p.result.drive, Outcome::Failed, done.outcome.error().text, false, {},
                          done.outcome.error().code};
        }
        show_up_to(i + 1);
    });
    show_up_to(plans.size());
    write_applied(sys, applied, applied_after(applier, applied.profile, entries, first_entry, plans, results), what_if);
    claim.reset();

    if (json) output::write_json_document(sys.out, document);
    const std::size_t failed = counts[static_cast<std::size_t>(Outcome::Failed)];
    const std::string total = std::to_string(plans.size());
    auto fail = [&](std::string text) {
        for (const auto& unrecorded : unrecorded_refusals) text += "\n" + unrecorded;
        return norvex::fail(text);
    };
    if (failed && held_back)
        return fail(std::to_string(failed) + " of " + total + " drive(s) " + (what_if ? "would fail" : "failed") +
                    " and " + std::to_string(held_back) + " " + (what_if ? "would be" : "were") +
                    " skipped for a refused password (" + counts_text(counts) + ")");
    if (failed)
        return fail(std::to_string(failed) + " of " + total + " drive(s) " + (what_if ? "would fail" : "failed") +
                    " (" + counts_text(counts) + ")");
    if (held_back)
        return fail(std::to_string(held_back) + " of " + total + " drive(s) " + (what_if ? "would be" : "were") +
                    " skipped for a refused password (" + counts_text(counts) + ")");
    if (!json && !quiet) {
        print("");
        print(what_if ? "[INFO] Nothing was changed. The plan: " + counts_text(counts)
                      : "[SUCCESS] Drive profile applied: " + counts_text(counts));
    }
    return {};
}

}  // namespace

Result<void> run_apply(platform::System& sys, const cli::Matches& args) {
    ApplyReport report;
    auto outcome = apply_profile(sys, args, report);
    // A plan changes nothing and leaves no trace.
    if (args.flag(cli::arg::what_if)) return outcome;
    const std::size_t failed = report.counts[static_cast<std::size_t>(Outcome::Failed)];
    const std::string summary = outcome ? counts_text(report.counts) : outcome.error().text;
    mapping::write_run_event(sys, outcome && failed == 0 ? platform::EventId::ApplySucceeded : platform::EventId::ApplyFailed,
                             "apply " + (report.profile.empty() ? std::string("(no profile)") : report.profile),
                             summary, report.problems);
    return outcome;
}

}  // namespace norvex::commands
