// apply: brings this user's network drives in line with a drive profile, the
// way Group Policy Preferences' drive maps do, with the passwords norvex keeps.
// Meant to run at every logon: the whole profile is checked before anything is
// done, then every entry is planned in file order (mapping/profile_plan.h: one
// decision each), and the connections are made by the drive executor under
// reconnect's rules: in parallel across servers, a refused password tried once
// and then held back until a new one is stored. One entry's failure does not
// stop the others, a drive that is already as the profile says is left alone
// (a second run changes nothing), and the lines come in file order, or on an
// interactive console each as soon as it is known. --what-if prints the same
// plan and carries none of it out.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "cli/norvex_grammar.h"
#include "commands/commands.h"
#include "commands/map_options.h"
#include "console/prompts.h"
#include "identity/drive_letter.h"
#include "mapping/disconnect_drive.h"
#include "mapping/drive_executor.h"
#include "mapping/drive_plan.h"
#include "mapping/elevated_session.h"
#include "mapping/network_drives.h"
#include "mapping/profile_plan.h"
#include "mapping/refused_passwords.h"
#include "mapping/run_claim.h"
#include "mapping/run_event.h"
#include "output/output.h"
#include "output/status_line.h"
#include "policy/group_policy.h"
#include "profile/drive_profile.h"
#include "registry/applied_drives.h"
#include "registry/registry.h"
#include "text/control_characters.h"

namespace norvex::commands {
namespace {

using mapping::EntryDecision;
using mapping::EntryReason;
using Outcome = mapping::EntryOutcome;
using profile::Action;
using profile::DriveEntry;
using text::show_control_characters;

using Counts = std::array<std::size_t, mapping::kEntryOutcomeCount>;

std::string shown(std::string_view share) { return show_control_characters(share); }

// Why an entry does not apply: "not a member of A, B or C", "a member of D".
std::string condition_text(const mapping::Condition& c) {
    if (c.member) return "a member of " + c.groups.front();
    std::string groups;
    for (std::size_t i = 0; i < c.groups.size(); ++i)
        groups += (i == 0 ? "" : i + 1 == c.groups.size() ? " or " : ", ") + c.groups[i];
    return "not a member of " + groups;
}

// "connected to \\fs\p as CORP\jdoe", with the label when `labelled`.
std::string connect_text(const EntryDecision& d, bool what_if, bool labelled) {
    const DriveEntry& e = *d.entry;
    std::string line;
    if (d.reason == EntryReason::Replace)
        line = (what_if ? "would replace " : "replaced ") + shown(d.held) + " with " + e.path;
    else
        line = (what_if ? "would connect " : "connected to ") + e.path;
    if (e.user) line += " as " + *e.user;
    if (labelled && e.label) line += ", labelled \"" + *e.label + "\"";
    return line;
}

// What an entry's line says after its drive, as planned.
std::string decision_text(const EntryDecision& d, bool what_if, std::string_view retry_command) {
    const DriveEntry* e = d.entry;
    const std::string deleted = (what_if ? "would delete (" : "deleted (was ") + shown(d.held) + ")";
    switch (d.reason) {
        case EntryReason::Connect:
        case EntryReason::Replace: return connect_text(d, what_if, true);
        case EntryReason::Relabel: return (what_if ? "would relabel \"" : "relabelled \"") + *d.label + "\"";
        case EntryReason::Delete: return deleted;
        case EntryReason::Removal:
            return deleted + ": " +
                   (d.removal == mapping::Removal::NotInProfile
                        ? std::string("its entry is no longer in the profile")
                        : "the entry no longer applies (" + condition_text(*d.condition) + ")");
        case EntryReason::UpToDate: return "up to date";
        case EntryReason::NotMapped: return "up to date (not mapped)";
        case EntryReason::HoldsOther:
            if (e->action == Action::Delete) return "left alone: it holds " + shown(d.held) + ", not " + e->path;
            return "skipped: it holds " + shown(d.held) + " (create maps only a free letter)";
        case EntryReason::LocalDrive: {
            const std::string what = "it is " + std::string(mapping::local_kind_text(d.local_kind));
            if (e->action == Action::Delete) return "left alone: " + what + ", not a network drive";
            if (e->action == Action::Create) return "skipped: " + what;
            return what + "; no connection was attempted";
        }
        case EntryReason::NotApplicable: return "not applicable: " + condition_text(*d.condition);
        case EntryReason::Undecided:
            return "skipped: the group " + d.undecided->group +
                   " cannot be resolved, so whether the entry still applies is not known and the drive is left as "
                   "it is: " + d.undecided->error.text;
        case EntryReason::UndecidedNotConnected:
            return "skipped: the group " + d.undecided->group +
                   " cannot be resolved, so whether the entry applies is not known and it is not connected: " +
                   d.undecided->error.text;
        case EntryReason::NoFreeLetter: return "no free drive letter for " + e->path;
        case EntryReason::NoPassword:
        case EntryReason::NotAPassword: {
            const std::string store = "norvex store -u " + *e->user + " -r " + e->path;
            const std::string whose = " for " + *e->user + " on " + e->path;
            if (d.reason == EntryReason::NotAPassword)
                return "skipped: what is stored" + whose + " is not a password; store it again with: " + store;
            return "skipped: no password is stored" + whose + "; store it with: " + store;
        }
        case EntryReason::Refused: return mapping::refusal_skip_text(*d.refusal, retry_command);
        case EntryReason::VaultError:
        case EntryReason::PromptFailed: return d.error->text;
    }
    return {};
}

// What an entry came to, as its line, the JSON document and the event say it.
struct EntryResult {
    Outcome outcome = Outcome::Unchanged;
    std::string reason;  // what the line says after "P: "
    bool held_back = false;  // skipped for a refused password: the run does not succeed
    bool warning = false;    // shown as a warning, though the run may succeed
    std::uint32_t code = 0;  // the Windows error of a connection that failed or was held back
};

EntryResult planned_result(const EntryDecision& d, bool what_if, std::string_view retry_command) {
    return {d.outcome, decision_text(d, what_if, retry_command), d.held_back(),
            d.reason == EntryReason::Undecided || d.reason == EntryReason::UndecidedNotConnected,
            d.refusal ? d.refusal->code : 0};
}

// "P:", or "*" as the profile writes an entry that got no letter.
std::string shown_drive(const EntryDecision& d) {
    return d.drive ? d.drive->text() : std::string(profile::kFirstFreeDrive);
}

// Carries out a decision's delete or relabel; a connection is the executor's.
EntryResult carry_out(platform::System& sys, const EntryDecision& d, EntryResult planned) {
    if (d.act == mapping::EntryAct::Delete) {
        if (auto gone = mapping::disconnect_drive(sys, d.drive->text()); !gone)
            return {Outcome::Failed, gone.error().text, false, false, gone.error().code};
    } else if (d.act == mapping::EntryAct::Relabel) {
        if (auto set = sys.session.set_drive_label(d.config.remote_path, *d.label); !set)
            return {Outcome::Failed, "the label could not be set: " + set.error().text, false, false,
                    set.error().code};
    }
    return planned;
}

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

std::string counts_text(const Counts& counts) {
    std::string text;
    for (std::size_t i = 0; i < mapping::kEntryOutcomeCount; ++i) {
        if (!counts[i]) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(counts[i]) + " " + std::string(mapping::outcome_words(static_cast<Outcome>(i)));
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
    Counts counts{};
    std::size_t entries = 0;
    std::vector<mapping::DriveProblem> problems;  // one per entry that failed or was skipped
};

// Asks for a password that is not stored, saying for whom, and how to keep it.
mapping::AskPassword password_prompt(platform::System& sys) {
    return [&sys](const DriveEntry& e, bool unreadable) -> Result<SecretString> {
        const std::string whose = " for " + *e.user + " on " + e.path;
        sys.out.write(unreadable ? "[INFO] What is stored" + whose + " is not a password.\n"
                                 : "[INFO] No password is stored" + whose + ".\n");
        auto typed = console::ask_password(sys);
        if (typed)
            sys.out.write("[INFO] The password is used for this connection only; to keep it, run: norvex store -u " +
                          *e.user + " -r " + e.path + "\n");
        return typed;
    };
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
    mapping::ProfilePlanInput input;
    input.entries = entries;
    input.max_retries = commands::max_retries_from_args(sys, args);
    auto held = mapping::read_held_drives(sys.network);
    if (!held) return fail("Cannot list the network drives: " + held.error().text);
    input.held = *held;

    const bool any_user = std::any_of(entries.begin(), entries.end(), [](const DriveEntry& e) { return e.user; });
    mapping::RefusalJudge judge(sys.credentials, any_user ? mapping::load_refusals(sys)
                                                          : std::vector<registry::RefusedCredential>{});
    if (!args.flag(cli::arg::retry_refused)) input.judge = &judge;
    // A prompt would land in the JSON, and a plan asks for nothing.
    if (args.flag(cli::arg::prompt) && !json && !what_if && sys.console.stdin_is_console())
        input.ask = password_prompt(sys);

    auto print = [&](const std::string& line) { sys.out.write(line + "\n"); };
    if (!json && !quiet) {
        print(what_if ? "What applying the drive profile " + shown_path + " would do (nothing is changed):"
                      : "Applying the drive profile " + shown_path + "...");
        print("");
    }

    const bool marked =
        std::any_of(entries.begin(), entries.end(), [](const DriveEntry& e) { return e.remove_when_not_applied; });
    AppliedRecord applied = read_applied(sys, path, marked);
    input.recorded = applied.drives;
    const mapping::ProfilePlan plan = mapping::plan_profile(sys, std::move(input));
    for (const auto& group : plan.unresolved)
        if (group.counted_as_not_member)
            sys.err.write("[WARNING] The group " + group.group +
                          " cannot be resolved, so this user counts as not a member: " + group.error.text + "\n");
    const auto& decisions = plan.decisions;

    std::vector<EntryResult> results(decisions.size());
    std::vector<mapping::DriveOutput> outputs(decisions.size());
    std::vector<bool> known(decisions.size());
    std::vector<mapping::DriveJob> jobs;
    std::vector<std::size_t> entry_of_job;
    mapping::PasswordKeys keys;
    for (std::size_t i = 0; i < decisions.size(); ++i) {
        const EntryDecision& d = decisions[i];
        const EntryResult planned = planned_result(d, what_if, retry_command);
        if (what_if || d.act == mapping::EntryAct::None) {
            results[i] = planned;
        } else if (d.act != mapping::EntryAct::Connect) {
            results[i] = carry_out(sys, d, planned);
        } else {
            mapping::DriveJob job;
            job.config = d.config;
            if (d.password) {
                job.password = d.password->view();
                auto key = keys.of(d.config.username, d.password->view());
                job.account = std::move(key.account);
                job.password_key = std::move(key.password);
            }
            job.stored_password = d.password_source == mapping::PasswordSource::Stored;
            job.replaces = d.replaces;
            if (d.label)
                job.after = [&d, done = connect_text(d, false, false)](platform::System& drive_sys) -> Result<void> {
                    if (auto set = drive_sys.session.set_drive_label(d.config.remote_path, *d.label); !set)
                        return fail(done + ", but the label could not be set: " + set.error().text);
                    return {};
                };
            jobs.push_back(std::move(job));
            entry_of_job.push_back(i);
            continue;
        }
        known[i] = true;
    }

    auto document = output::document("apply");
    document["profile"] = path;
    document["what_if"] = what_if;
    boost::json::array records;
    auto& counts = report.counts;
    std::size_t held_back = 0;
    auto show = [&](std::size_t i) {
        const EntryDecision& d = decisions[i];
        const DriveEntry* entry = d.entry;  // null: a drive whose entry is gone from the profile
        const EntryResult& r = results[i];
        const std::string drive = shown_drive(d);
        for (const auto& chunk : outputs[i].chunks) (chunk.error_stream ? sys.err : sys.out).write(chunk.text);
        ++counts[static_cast<std::size_t>(r.outcome)];
        if (r.held_back) ++held_back;
        if (r.outcome == Outcome::Failed) {
            sys.err.write("[WARNING] " + drive + " failed: " + r.reason + "\n");
        } else if (r.held_back || r.warning) {
            sys.err.write("[WARNING] " + drive + " " + r.reason + "\n");
        } else if (!json && (!quiet || r.outcome == Outcome::Skipped)) {
            print(drive + " " + r.reason);
        }
        if (r.outcome == Outcome::Failed || r.outcome == Outcome::Skipped)
            report.problems.push_back({drive, show_control_characters(d.path),
                                       entry && entry->user ? show_control_characters(*entry->user) : "", r.code,
                                       r.reason, r.outcome == Outcome::Failed || r.held_back});
        boost::json::object record;
        record["entry"] = entry ? boost::json::value(entry->number) : boost::json::value(nullptr);
        record["drive"] = drive;
        record["path"] = d.path.empty() ? boost::json::value(nullptr) : boost::json::value(d.path);
        record["action"] =
            entry ? boost::json::value(profile::action_name(entry->action)) : boost::json::value(nullptr);
        record["result"] = mapping::outcome_name(r.outcome);
        record["reason"] = r.reason;
        // A removal's reason, for a drive that went (or would go).
        if (d.removal != mapping::Removal::None && r.outcome == Outcome::Deleted)
            record["removal"] = mapping::removal_name(d.removal);
        records.push_back(std::move(record));
    };
    // Entries in file order, each as soon as it and those before it are known;
    // on an interactive console each as soon as it is known, with one status
    // line while drives wait between attempts.
    const bool live = !json && !quiet && sys.out.is_terminal();
    std::size_t shown_up_to = 0;
    auto show_known = [&] {
        while (shown_up_to < decisions.size() && known[shown_up_to]) show(shown_up_to++);
    };
    output::StatusLine status(sys.out);
    mapping::RunOptions options(retry_command);
    options.check_servers = true;
    if (live) {
        for (std::size_t i = 0; i < decisions.size(); ++i)
            if (known[i]) show(i);
        options.in_order = false;
        options.status = [&](const std::string& line) { status.show(line); };
    } else {
        show_known();
    }
    // Refusals that could be recorded nowhere: the run fails and says so.
    std::vector<std::string> unrecorded_refusals;
    mapping::run_drive_jobs(sys, std::move(jobs), options, [&](std::size_t j, mapping::DriveDone done) {
        const std::size_t i = entry_of_job[j];
        outputs[i] = std::move(done.output);
        if (done.unrecorded_refusal) unrecorded_refusals.push_back(done.unrecorded_refusal->text);
        if (done.outcome) {
            results[i] = planned_result(decisions[i], what_if, retry_command);
        } else if (done.held_back_by) {
            results[i] = {Outcome::Skipped, done.outcome.error().text, true, false, done.held_back_by->code};
        } else {
            results[i] = {Outcome::Failed, done.outcome.error().text, false, false, done.outcome.error().code};
        }
        known[i] = true;
        if (live)
            show(i);
        else
            show_known();
    });
    status.show({});
    std::vector<Outcome> outcomes(results.size());
    std::ranges::transform(results, outcomes.begin(), [](const EntryResult& r) { return r.outcome; });
    write_applied(sys, applied, mapping::applied_after(plan, applied.profile, outcomes), what_if);
    claim.reset();

    document["drives"] = std::move(records);
    if (json) output::write_document(sys.out, document);
    const std::size_t failed = counts[static_cast<std::size_t>(Outcome::Failed)];
    const std::string total = std::to_string(decisions.size());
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
