// apply: brings this user's network drives in line with a drive profile, the
// way Group Policy Preferences' drive maps do, with the passwords norvex keeps.
// Meant to run at every logon: the whole profile is checked before anything is
// done, entries are applied in file order, one entry's failure does not stop
// the others, and a drive that is already as the profile says is left alone,
// so a second run changes nothing. --what-if goes through the same decisions
// and changes nothing.
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "cli/norvex_grammar.h"
#include "console/prompts.h"
#include "identity/credential_key.h"
#include "mapping/elevated_session.h"
#include "mapping/map_network_drive.h"
#include "policy/group_policy.h"
#include "output/output.h"
#include "profile/drive_profile.h"
#include "text/control_characters.h"
#include "text/unicode.h"
#include "vault/vault.h"

namespace norvex::commands {
namespace {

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
    std::string drive;  // the letter acted on; "*" when none could be chosen
    Outcome outcome;
    std::string reason;  // what the line says after "P: "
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

std::size_t letter_index(std::string_view drive) { return static_cast<std::size_t>(drive[0] - 'A'); }
std::string drive_of(std::size_t index) { return std::string{static_cast<char>('A' + index), ':'}; }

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
    Applier(platform::System& sys, bool what_if, bool prompt, std::uint32_t max_retries)
        : sys_(sys), what_if_(what_if), prompt_(prompt), max_retries_(max_retries) {}

    Result<void> read_drives() {
        for (auto scope : {platform::NetScope::Connected, platform::NetScope::Remembered}) {
            auto resources = sys_.network.enumerate(scope);
            if (!resources) return fail("Cannot list the network drives: " + resources.error().text);
            for (const auto& r : *resources) {
                // Letters arrive as the provider wrote them; a connection without one is no drive.
                if (r.local_name.size() != 2 || r.local_name[1] != ':') continue;
                const char c = static_cast<char>(text::to_upper(r.local_name.substr(0, 1))[0]);
                if (c < 'A' || c > 'Z') continue;
                auto& held = held_[static_cast<std::size_t>(c - 'A')];
                (scope == platform::NetScope::Connected ? held.connected : held.remembered) = r.remote_name;
            }
        }
        return {};
    }

    void name_letters(const profile::DriveProfile& profile) {
        for (const auto& e : profile.drives)
            if (!e.any_free_letter()) named_[letter_index(e.drive)] = true;
    }

    EntryResult apply(const DriveEntry& e) {
        if (auto reason = not_applicable(e)) return {e.drive, Outcome::NotApplicable, "not applicable: " + *reason};
        std::string drive = e.drive;
        if (e.any_free_letter()) {
            auto chosen = choose_letter(e);
            if (!chosen) return {e.drive, Outcome::Failed, "no free drive letter for " + e.path};
            drive = drive_of(*chosen);
        }
        return apply_at(e, drive);
    }

private:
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
    std::optional<std::size_t> choose_letter(const DriveEntry& e) {
        for (std::size_t i = 26; i-- > 0;)
            if (held_[i].network() && identity::same_connected_share(e.path, held_[i].share())) return i;
        for (std::size_t i = 26; i-- > 0;) {
            if (held_[i].network() || named_[i] || claimed_[i]) continue;
            if (sys_.network.drive_kind(drive_of(i)) != platform::DriveKind::NoRootDir) continue;
            claimed_[i] = true;
            return i;
        }
        return std::nullopt;
    }

    EntryResult apply_at(const DriveEntry& e, const std::string& drive) {
        Held& held = held_[letter_index(drive)];
        auto result = [&](Outcome o, std::string reason) { return EntryResult{drive, o, std::move(reason)}; };

        if (!held.network()) {
            const auto kind = sys_.network.drive_kind(drive);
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
                const std::string was = shown(held.share());
                if (auto gone = disconnect(drive, held); !gone) return result(Outcome::Failed, gone.error().text);
                return result(Outcome::Deleted, (what_if_ ? "would delete (" : "deleted (was ") + was + ")");
            }
            case Action::Create:
                if (same && !held.connected.empty()) return result(Outcome::Unchanged, "up to date");
                if (held.network() && !same)
                    return result(Outcome::Skipped, "skipped: it holds " + shown(held.share()) +
                                                        " (create maps only a free letter)");
                return connect(e, drive, held, false);
            case Action::Update:
                if (same && !held.connected.empty()) return relabel(e, drive);
                return connect(e, drive, held, held.network() && !same);
            case Action::Replace: {
                const bool remembered_as_asked =
                    e.persistent ? identity::same_connected_share(e.path, held.remembered) : held.remembered.empty();
                if (same && !held.connected.empty() && remembered_as_asked) return relabel(e, drive);
                return connect(e, drive, held, held.network());
            }
        }
        return result(Outcome::Failed, "unknown action");
    }

    // A correct drive whose label may differ.
    EntryResult relabel(const DriveEntry& e, const std::string& drive) {
        if (!e.label) return {drive, Outcome::Unchanged, "up to date"};
        auto current = sys_.session.drive_label(e.path);
        if (current && *current == e.label) return {drive, Outcome::Unchanged, "up to date"};
        if (what_if_) return {drive, Outcome::Relabelled, "would relabel \"" + *e.label + "\""};
        if (auto set = sys_.session.set_drive_label(e.path, *e.label); !set)
            return {drive, Outcome::Failed, "the label could not be set: " + set.error().text};
        return {drive, Outcome::Relabelled, "relabelled \"" + *e.label + "\""};
    }

    // Cancels what the letter holds and forgets it for the next logon; a drive
    // that is only remembered cannot be cancelled and is forgotten directly.
    Result<void> disconnect(const std::string& drive, Held& held) {
        if (!what_if_) {
            auto cancelled = sys_.network.cancel_connection(drive, false);
            if (!cancelled) {
                const Error& error = cancelled.error();
                if (error.is(ErrorKind::NotConnected)) {
                    auto forgotten = sys_.network.forget_remembered(drive);
                    if (!forgotten && !forgotten.error().is(ErrorKind::NotFound))
                        return fail("its remembered mapping could not be removed: " + forgotten.error().text);
                } else if (error.is(ErrorKind::OpenFiles) || error.is(ErrorKind::DeviceInUse)) {
                    return fail("it is in use (open files, or a program's current folder); it was left as it is");
                } else {
                    return fail("it could not be disconnected: " + error.text);
                }
            }
        }
        held = Held{};
        return {};
    }

    // The password for the entry's user, nullopt for the logged-on user's own
    // credentials, or the result that ends the entry.
    struct Password {
        std::optional<SecretString> secret;
        std::optional<EntryResult> stop;
    };
    Password password_for(const DriveEntry& e, const std::string& drive) {
        if (!e.user) return {};
        const std::string& user = *e.user;
        auto credential = vault::VaultCredential::open(sys_.credentials, vault::make_service_name(e.path, user), user);
        if (!credential) return {std::nullopt, EntryResult{drive, Outcome::Failed, credential.error().text()}};
        auto password = credential->fetch_password();
        if (password) return {std::move(*password), std::nullopt};
        if (password.error().kind() != vault::VaultError::Kind::NotFound)
            return {std::nullopt, EntryResult{drive, Outcome::Failed,
                                              "Failed to access Windows Credential Manager: " + password.error().text()}};
        const std::string store = "norvex store -u " + user + " -r " + e.path;
        if (!what_if_ && prompt_ && sys_.console.stdin_is_console()) {
            sys_.out.write("[INFO] No password is stored for " + user + " on " + e.path + ".\n");
            auto typed = console::ask_password(sys_);
            if (typed) {
                sys_.out.write("[INFO] The password is used for this connection only; to keep it, run: " + store +
                               "\n");
                return {std::move(*typed), std::nullopt};
            }
            return {std::nullopt, EntryResult{drive, Outcome::Failed, typed.error().text}};
        }
        return {std::nullopt, EntryResult{drive, Outcome::Skipped, "skipped: no password is stored for " + user +
                                                                      " on " + e.path + "; store it with: " + store}};
    }

    // Connects the entry's share at `drive`, first disconnecting what holds it
    // when `replacing`; the password is read before anything is disconnected.
    EntryResult connect(const DriveEntry& e, const std::string& drive, Held& held, bool replacing) {
        auto password = password_for(e, drive);
        if (password.stop) return std::move(*password.stop);
        const std::string was = shown(held.share());
        const std::string as = e.user ? " as " + *e.user : "";
        const std::string labelled = e.label ? ", labelled \"" + *e.label + "\"" : "";
        const Outcome outcome = replacing ? Outcome::Replaced : Outcome::Connected;
        if (replacing) {
            if (auto gone = disconnect(drive, held); !gone) return {drive, Outcome::Failed, gone.error().text};
        }
        std::string done = replacing ? "replaced " + was + " with " + e.path : "connected to " + e.path;
        if (what_if_) {
            done = replacing ? "would replace " + was + " with " + e.path : "would connect " + e.path;
        } else {
            mapping::MapConfig config;
            config.local_drive = drive;
            config.remote_path = e.path;
            config.username = e.user.value_or("");
            config.mode = e.persistent ? platform::ConnectMode::Persistent : platform::ConnectMode::Temporary;
            config.max_retries = max_retries_;
            std::optional<std::string_view> secret;
            if (password.secret) secret = password.secret->view();
            auto connected = mapping::connect_share(sys_, config, secret);
            if (!connected) return {drive, Outcome::Failed, connected.error().text};
            if (e.label) {
                if (auto set = sys_.session.set_drive_label(e.path, *e.label); !set)
                    return {drive, Outcome::Failed, done + as + ", but the label could not be set: " + set.error().text};
            }
        }
        held.connected = e.path;
        held.remembered = e.persistent ? e.path : std::string();
        return {drive, outcome, done + as + labelled};
    }

    platform::System& sys_;
    const bool what_if_, prompt_;
    const std::uint32_t max_retries_;
    std::array<Held, 26> held_{};
    std::array<bool, 26> named_{}, claimed_{};
    std::map<std::string, bool> membership_;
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

// What the run's event says: the profile, the closing count and the entries
// that need attention.
struct RunReport {
    std::string profile;
    std::string counts;
    std::vector<std::string> problems;
};

Result<void> apply_profile(platform::System& sys, const cli::Matches& args, RunReport& report) {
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

    if (!what_if) mapping::warn_if_elevated_session(sys);
    // A prompt would land in the middle of a JSON document.
    Applier applier(sys, what_if, args.flag(cli::arg::prompt) && !json,
                    policy::max_retries(sys).value_or(mapping::kDefaultMaxRetries));
    RETURN_IF_ERROR(applier.read_drives());
    applier.name_letters(*parsed.profile);

    auto print = [&](const std::string& line) { sys.out.write(line + "\n"); };
    if (!json && !quiet) {
        print(what_if ? "What applying the drive profile " + shown_path + " would do (nothing is changed):"
                      : "Applying the drive profile " + shown_path + "...");
        print("");
    }
    auto document = output::json_document("apply");
    document["profile"] = path;
    document["what_if"] = what_if;
    auto& records = document["drives"] = nlohmann::ordered_json::array();
    std::array<std::size_t, kOutcomeCount> counts{};
    for (const auto& entry : parsed.profile->drives) {
        const EntryResult r = applier.apply(entry);
        ++counts[static_cast<std::size_t>(r.outcome)];
        if (r.outcome == Outcome::Failed || r.outcome == Outcome::Skipped)
            report.problems.push_back(r.drive + " " + (r.outcome == Outcome::Failed ? "failed: " : "") + r.reason);
        if (r.outcome == Outcome::Failed) {
            sys.err.write("[WARNING] " + r.drive + " failed: " + r.reason + "\n");
        } else if (!json && (!quiet || r.outcome == Outcome::Skipped)) {
            print(r.drive + " " + r.reason);
        }
        records.push_back({{"entry", entry.number},
                           {"drive", r.drive},
                           {"path", entry.path.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(entry.path)},
                           {"action", profile::action_name(entry.action)},
                           {"result", kOutcomeNames[static_cast<std::size_t>(r.outcome)]},
                           {"reason", r.reason}});
    }

    if (json) output::write_json_document(sys.out, document);
    report.counts = counts_text(counts);
    const std::size_t failed = counts[static_cast<std::size_t>(Outcome::Failed)];
    if (failed)
        return fail(std::to_string(failed) + " of " + std::to_string(parsed.profile->drives.size()) + " drive(s) " +
                    (what_if ? "would fail" : "failed") + " (" + counts_text(counts) + ")");
    if (!json && !quiet) {
        print("");
        print(what_if ? "[INFO] Nothing was changed. The plan: " + counts_text(counts)
                      : "[SUCCESS] Drive profile applied: " + counts_text(counts));
    }
    return {};
}

// The run's event: its counts, or the error that ended it, then one line per
// entry that failed or was skipped.
void write_apply_event(platform::System& sys, const Result<void>& outcome, const RunReport& report) {
    std::string text = "norvex apply " + (report.profile.empty() ? std::string("(no profile)") : report.profile) + ": ";
    if (!outcome)
        text += outcome.error().text;
    else
        text += report.counts;
    for (const auto& problem : report.problems) text += "\r\n" + problem;
    auto written = sys.events.report(platform::kEventSource,
                                     outcome ? platform::EventId::ApplySucceeded : platform::EventId::ApplyFailed,
                                     {text});
    if (!written)
        sys.err.write("[WARNING] The run could not be recorded in the Application event log: " + written.error().text +
                      "\n");
}

}  // namespace

Result<void> run_apply(platform::System& sys, const cli::Matches& args) {
    RunReport report;
    auto outcome = apply_profile(sys, args, report);
    // A plan changes nothing, so there is nothing for the log.
    if (!args.flag(cli::arg::what_if)) write_apply_event(sys, outcome, report);
    return outcome;
}

}  // namespace norvex::commands
