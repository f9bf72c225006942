/*
 * Checks whether the stored passwords and remembered drives will work at the next logon, and
 * reports the results as findings with a severity, a message and a fix. run_checks joins the
 * groups of findings in a fixed order. Within it, check_registry_and_drives reads the registry's
 * entries once, plans the remembered drives from them as reconnect would, and reuses the
 * credential states the plan found when it judges the records. The plans and judged records point
 * into that one entries vector, which therefore has to outlive them unchanged. A check that cannot
 * get its information reports that as a finding, and the later checks still run.
 */
#include "doctor/findings.h"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <utility>

#include "identity/credential_key.h"
#include "mapping/credential_conflict.h"
#include "mapping/drive_plan.h"
#include "mapping/elevated_session.h"
#include "mapping/network_drives.h"
#include "mapping/refused_passwords.h"
#include "registry/record_credential.h"
#include "registry/registry.h"
#include "text/control_characters.h"
#include "vault/credential_state.h"

namespace norvex::doctor {

// Sets only the four fields that every finding has. A check about a certain drive, path or user
// fills in those fields on the returned finding, as the `concerning` lambda does for drives.
Finding finding(std::string check, Severity severity, std::string message, std::string fix) {
    Finding f;
    f.check = std::move(check);
    f.severity = severity;
    f.message = std::move(message);
    f.fix = std::move(fix);
    return f;
}

namespace {

using text::show_control_characters;

// Takes no fix, because there is nothing to do: the fix text stays empty.
Finding ok(std::string check, std::string message) {
    return finding(std::move(check), Severity::Ok, std::move(message), {});
}
Finding warning(std::string check, std::string message, std::string fix) {
    return finding(std::move(check), Severity::Warning, std::move(message), std::move(fix));
}
Finding problem(std::string check, std::string message, std::string fix) {
    return finding(std::move(check), Severity::Problem, std::move(message), std::move(fix));
}

// A path or name in a message: quoted when it holds a blank, so that a command
// built from it can be pasted.
std::string arg(std::string_view text) {
    std::string shown = show_control_characters(text);
    if (shown.find(' ') == std::string::npos) return shown;
    return "\"" + shown + "\"";
}

// Anything but 1 takes the "s", zero included: "0 records", "1 record", "2 records". The word has
// to be one that forms its plural that way.
std::string plural(std::size_t n, std::string_view word) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// --- the stored credentials ---

struct JudgedRecord {
    // Points into the caller's entries and does not own them: the vector must not grow or be moved
    // while a JudgedRecord is in use.
    const registry::CredentialEntry* entry;
    vault::CredentialState state;
};

// Gives one problem for each record whose password cannot be used, or a single ok finding when
// there is none. With three records of which one is missing, the result is that one problem and no
// word about the other two.
std::vector<Finding> check_records(const std::vector<JudgedRecord>& records) {
    std::vector<Finding> findings;
    for (const auto& [entry, state] : records) {
        const std::string user = show_control_characters(entry->key.username());
        const std::string path = show_control_characters(entry->key.remote_path());
        Finding f;
        // The registry still lists the credential but the vault has none, so the user can either
        // fill the gap or drop the record.
        if (state == vault::CredentialState::Missing) {
            f = problem("stored_credentials",
                        "The password of " + user + " for " + path + " is missing from Credential Manager.",
                        "Store it again with: norvex store -u " + arg(entry->key.username()) + " -r " +
                            arg(entry->key.remote_path()) + "; or drop the record with: norvex cleanup");
        } else if (state == vault::CredentialState::Unreadable) {
            // Here the vault does hold something under this name, so the second way out is norvex
            // delete for this one credential, where a missing one is left to cleanup.
            f = problem("stored_credentials",
                        "The credential of " + user + " for " + path +
                            " in Credential Manager holds something that is not a password.",
                        "Store the password again with: norvex store -u " + arg(entry->key.username()) + " -r " +
                            arg(entry->key.remote_path()) + "; or remove it with: norvex delete -u " +
                            arg(entry->key.username()) + " -r " + arg(entry->key.remote_path()));
        } else if (state == vault::CredentialState::VaultUnavailable) {
            // Nothing is known about the password itself in this state, so the fix concerns the
            // logon and does not suggest storing it again.
            f = problem("stored_credentials",
                        "Credential Manager cannot be asked for the password of " + user + " for " + path + ".",
                        "Run norvex in the user's own interactive logon, where Credential Manager is available.");
        } else if (state == vault::CredentialState::Unnamed) {
            // Storing again is not offered: the same user name would be over the limit again.
            f = problem("stored_credentials",
                        "The credential of " + user + " for " + path +
                            " cannot be named in Credential Manager (the user name is over its limit).",
                        "Drop the record with: norvex cleanup");
        } else {
            // What is left is a password that can be read. It adds nothing, which is why an empty
            // list after the loop means that every record passed.
            continue;
        }
        // The fields carry the names as stored, while the message above shows control characters
        // in visible form.
        f.user = entry->key.username();
        f.path = entry->key.remote_path();
        findings.push_back(std::move(f));
    }
    if (findings.empty())
        findings.push_back(ok("stored_credentials",
                              records.empty() ? "No stored credentials are recorded."
                                              : "The password of each of the " + plural(records.size(), "record") +
                                                    " can be read from Credential Manager."));
    return findings;
}

// --- the registry file ---

// Judges the file and, when it can be read, hands back its records.
std::vector<Finding> check_registry_file(platform::System& sys, std::vector<registry::CredentialEntry>& entries) {
    // `entries` is filled only in the branch where the file was read and is a valid registry. In
    // all other cases it stays as the caller passed it, and the checks that follow work on an
    // empty list.
    std::vector<Finding> findings;
    auto location = registry::registry_location(sys);
    if (!location) {
        findings.push_back(problem("registry_file", "The registry file cannot be located: " + location.error().text,
                                   "Log on with a user profile that has a roaming application-data folder "
                                   "(%APPDATA%)."));
        return findings;
    }
    const std::string& file = location->file;
    const std::string shown = show_control_characters(file);
    // Puts the file's path on a finding. The location failure above cannot use it, since no path
    // is known there.
    auto with_path = [&](Finding f) {
        f.path = file;
        findings.push_back(std::move(f));
    };

    auto present = sys.files.exists(file);
    // The file is read only when it is known to exist. Otherwise an empty registry stands in,
    // which the branches below never look at, because they settle a failed or negative `present`
    // first.
    auto contents = present && *present ? registry::read_registry(sys.files, file)
                                        : Result<registry::RegistryContents>(registry::RegistryContents{});
    // The order of these tests matters: *present may be used only once `present` holds a value,
    // and `contents` says something about the file only once the file exists.
    if (!present) {
        with_path(problem("registry_file", "The registry file " + shown + " cannot be looked at: " +
                                               present.error().text,
                          "Give the user access to the folder " + arg(location->folder) + "."));
    } else if (!*present) {
        with_path(ok("registry_file", "There is no registry file yet (" + shown + "): nothing has been stored."));
    } else if (!contents) {
        with_path(problem("registry_file", "The registry file " + shown + " cannot be read: " + contents.error().text,
                          "Give the user read and write access to the file, or move it aside and store the "
                          "passwords again (norvex store starts a new registry)."));
    } else if (contents->invalid_document) {
        // The file could be opened and read, but its text is no registry. It is a problem and not
        // a warning because norvex then behaves as if no password had been stored.
        with_path(problem("registry_file",
                          "The registry file " + shown + " is not a valid registry: norvex reads it as empty.",
                          "Correct it by hand; otherwise the next norvex store keeps it as " + shown +
                              ".invalid-<time> and starts a new one."));
    } else {
        auto file_writable = sys.diagnostics.check_writable(file, false);
        // The folder counts as well, because a save writes a temporary file beside the registry
        // and renames it. When the file already failed, its error is passed on, so the one test
        // below covers both and reports the first failure.
        auto folder_writable = file_writable ? sys.diagnostics.check_writable(location->folder, true) : file_writable;
        if (!folder_writable) {
            with_path(problem("registry_file",
                              "The registry file " + shown + " can be read but not written: " +
                                  folder_writable.error().text,
                              "Give the user write access to the file and its folder (a read-only file: attrib -r " +
                                  arg(file) + ")."));
        } else {
            with_path(ok("registry_file", "The registry file " + shown + " is valid, readable and writable (" +
                                              plural(contents->entries.size(), "record") + ")."));
        }
        // Moved out last, since the message above still counts the entries. A registry that can be
        // read but not written hands its records over too, so they are still judged.
        entries = std::move(contents->entries);
    }

    // A save interrupted between writing its temporary file and renaming it
    // leaves that file behind; the next update removes it.
    auto leftovers = sys.files.find_files(file + std::string(platform::kReplaceTemporaryInfix));
    // This comes on top of the finding about the file's own state, so the check can return two
    // findings. A search that fails is passed over without a word.
    if (leftovers && !leftovers->empty()) {
        with_path(warning("registry_file",
                          "Interrupted saves left " + plural(leftovers->size(), "temporary file") + " beside " + shown + ".",
                          "The next change of the registry (norvex store, delete or cleanup) removes them; or delete "
                          "them with: del " + arg(file + std::string(platform::kReplaceTemporaryInfix) + "*")));
    }
    return findings;
}

// --- the refused passwords ---

// Each refusal on record holds back its credential (and the same user's others
// with the same password) at every logon, until a new password is stored.
std::vector<Finding> check_refused_passwords(platform::System& sys,
                                             const std::vector<registry::RefusedCredential>& refusals) {
    // Returns nothing at all when no password is refused and no temporary file is left; unlike the
    // other checks here, it has no ok finding.
    std::vector<Finding> findings;
    for (const auto& r : refusals) {
        // One finding for each refusal, and not for each credential it holds back. The command
        // names the user and share of the refusal itself.
        Finding f = problem("refused_passwords",
                            "The stored password of " + show_control_characters(r.key.username()) + " was refused on " +
                                show_control_characters(r.key.remote_path()) + " (" + mapping::refusal_summary(r) +
                                "): norvex reconnect and apply leave it alone, and the user's other credentials "
                                "that hold the same password, until a new one is stored.",
                            "Store the new password: norvex store -u " + arg(r.key.username()) + " -r " + arg(r.key.remote_path()));
        f.user = r.key.username();
        f.path = r.key.remote_path();
        findings.push_back(std::move(f));
    }
    // A run killed while it wrote the list leaves its temporary file; the
    // next change of the list removes it.
    if (auto location = registry::registry_location(sys)) {
        // The list's path is derived from the registry's. If that cannot be located, this part is
        // skipped, and check_registry_file has already reported the reason.
        const std::string file = registry::refused_credentials_path(sys.files, location->file);
        auto leftovers = sys.files.find_files(file + std::string(platform::kReplaceTemporaryInfix));
        if (leftovers && !leftovers->empty()) {
            Finding f = warning("refused_passwords",
                                "Interrupted runs left " + plural(leftovers->size(), "temporary file") + " beside " +
                                    show_control_characters(file) + ".",
                                "The next refused or cleared password removes them; or delete them with: del " +
                                    arg(file + std::string(platform::kReplaceTemporaryInfix) + "*"));
            // The path is that of the list file here, where the refusals above carry the share.
            f.path = file;
            findings.push_back(std::move(f));
        }
    }
    return findings;
}

// --- the remembered drives ---

// The network drives, and reconnect's plan of the remembered ones as at the
// next logon, when none is connected yet: the plan reads their records.
struct DrivesAtLogon {
    // Either the listing error or the remembered drives with their real connection state, which
    // the plans do not reflect.
    Result<std::vector<mapping::NetworkDrive>> drives;
    // Matched to `drives` by index: plans[i] is the plan of (*drives)[i], so neither list may be
    // filtered or sorted alone. Empty when the drives could not be listed.
    std::vector<mapping::RememberedDrivePlan> plans;
};

DrivesAtLogon plan_at_logon(platform::System& sys, std::span<const registry::CredentialEntry> entries,
                            const std::vector<registry::RefusedCredential>& refusals) {
    DrivesAtLogon at_logon{mapping::network_drives(sys.network), {}};
    // The error stays in `drives`, where check_remembered_drives turns it into a warning, and the
    // missing plans simply add no credential states.
    if (!at_logon.drives) return at_logon;
    // Done before the copy below, so that the drives and their plans keep the same indexes.
    std::erase_if(*at_logon.drives, [](const mapping::NetworkDrive& d) { return !d.remembered; });
    // A copy, because the real `connected` flags are still needed: they decide the decision
    // reported for each drive and whether a server conflict is looked for.
    std::vector<mapping::NetworkDrive> disconnected = *at_logon.drives;
    for (auto& d : disconnected) d.connected = false;
    // Lets the plan hold back passwords that are on record as refused, which is how a plan comes
    // to have the reason Refused.
    mapping::RefusalJudge judge(sys.credentials, refusals);
    at_logon.plans = mapping::plan_remembered_drives(sys.credentials, disconnected, entries, &judge);
    return at_logon;
}

// A remembered drive comes back at logon through norvex reconnect when exactly
// one stored credential that can be read fits it (reconnect's own rule); the
// decision each finding carries is reconnect's now.
std::vector<Finding> check_remembered_drives(platform::System& sys, const DrivesAtLogon& at_logon) {
    // Gives one finding per remembered drive. The tests run from what rules a drive out
    // altogether, through what is wrong with its credentials, to what stands in the way right now,
    // and the first that applies ends the drive's turn. Later tests rely on the earlier ones, for
    // example on there being at least one candidate.
    std::vector<Finding> findings;
    if (!at_logon.drives) {
        // A warning and not a problem: the drives themselves may be in order, they just could not
        // be looked at.
        findings.push_back(warning("remembered_drives",
                                   "The network drives cannot be listed: " + at_logon.drives.error().text,
                                   "Run norvex doctor again once the network is up."));
        return findings;
    }
    const auto& drives = at_logon.drives;
    const auto& plans = at_logon.plans;
    if (drives->empty()) {
        findings.push_back(ok("remembered_drives", "No network drives are remembered for the next logon."));
        return findings;
    }

    for (std::size_t i = 0; i < drives->size(); ++i) {
        const auto& drive = (*drives)[i];
        // Valid only because plan_at_logon made the plans from this same list in this same order.
        const auto& plan = plans[i];
        const std::string letter = show_control_characters(drive.letter);
        const std::string share = show_control_characters(drive.remote_path);
        const std::string named = letter + " (" + share + ")";
        // Puts the drive's details on a finding and adds it to the list. The user is passed in
        // because it varies: the chosen credential's user where there is one, else the user
        // Windows remembers, which may be none.
        auto concerning = [&](Finding f, std::optional<std::string> user) {
            f.drive = drive.letter;
            f.path = drive.remote_path;
            // The plan was made as if nothing were connected, so a drive letter connected now is
            // corrected to UpToDate. For example, Z: connected with two fitting credentials is
            // reported as a problem for the next logon, yet its decision is UpToDate and its
            // reason None.
            f.decision = drive.connected && drive.drive_letter ? mapping::Decision::UpToDate : plan.decision;
            f.reason = drive.connected ? mapping::SkipReason::None : plan.reason;
            f.user = std::move(user);
            findings.push_back(std::move(f));
        };

        const auto& candidates = plan.records;
        // Comes first because no credential could change the outcome: reconnect does not connect
        // such a name, whatever is stored for it.
        if (plan.reason == mapping::SkipReason::NotDriveLetter) {
            concerning(warning("remembered_drives",
                               named + " is not a drive letter (A: to Z:): norvex never connects it.",
                               "To forget it, run: norvex unmap -d " + letter),
                       drive.remembered_user);
            continue;
        }
        // Has to come before the test for no candidates, so that a vault that cannot be asked is
        // not taken for a password that was never stored. `plan.error` is read only under this
        // reason.
        if (plan.reason == mapping::SkipReason::VaultUnavailable) {
            concerning(problem("remembered_drives",
                               named + " cannot be judged: " + plan.error->text +
                                   "; norvex reconnect fails on it while Credential Manager cannot be asked.",
                               "Run norvex in the user's own interactive logon, where Credential Manager is available."),
                       drive.remembered_user);
            continue;
        }
        // Only a warning, since the drive may still come back with the user's own logon. From here
        // on candidates.front() is valid.
        if (candidates.empty()) {
            // The remembered user makes the command ready to paste; without one the user has to
            // fill in the placeholder.
            const std::string user = drive.remembered_user ? arg(*drive.remembered_user) : "<username>";
            concerning(warning("remembered_drives",
                               named + " is remembered, but norvex holds no password for it: norvex reconnect skips "
                                       "it, and Windows brings it back at logon only if the user's own logon is "
                                       "accepted there.",
                               "If the share needs another account, store its password: norvex store -u " + user +
                                   " -r " + arg(drive.remote_path)),
                       drive.remembered_user);
            continue;
        }
        // The command uses the record's own path, which need not be spelled like the drive's, so
        // that the new password replaces the unreadable one.
        if (plan.reason == mapping::SkipReason::UnreadablePassword) {
            const std::string user = candidates.front()->key.username();
            concerning(problem("remembered_drives",
                               named + " will not come back at logon: what is stored for " +
                                   show_control_characters(user) +
                                   " is not a password, and norvex reconnect fails on it.",
                               "Store the password again: norvex store -u " + arg(user) + " -r " +
                                   arg(candidates.front()->key.remote_path())),
                       user);
            continue;
        }
        // The refusal may concern another share than this drive's. If the drive is on \\nas\media
        // and the same password was refused on \\nas\docs, the message names both, and the fix
        // stores the new password for \\nas\docs. `plan.refusal` is read only under this reason.
        if (plan.reason == mapping::SkipReason::Refused) {
            const auto& refusal = *plan.refusal;
            concerning(problem("remembered_drives",
                               named + " will not come back at logon: the stored password of " +
                                   show_control_characters(candidates.front()->key.username()) +
                                   " is one that was refused on " + show_control_characters(refusal.key.remote_path()) +
                                   " (" + mapping::refusal_summary(refusal) +
                                   "), and norvex reconnect leaves it alone until a new password is stored.",
                               "Store the new password: norvex store -u " + arg(refusal.key.username()) + " -r " +
                                   arg(refusal.key.remote_path())),
                       candidates.front()->key.username());
            continue;
        }
        // No candidate is preferred here, so the finding carries the remembered user and the
        // message lists them all, such as "nas\media, nas\backup".
        if (candidates.size() > 1) {
            std::string users;
            for (const auto* c : candidates)
                users += (users.empty() ? "" : ", ") + show_control_characters(c->key.username());
            concerning(problem("remembered_drives",
                               named + " will not come back at logon: several stored credentials fit it (" + users +
                                   "), and norvex reconnect cannot choose.",
                               "Map it again as the right user, so that Windows remembers the user: norvex map -d " +
                                   letter + " -u <username> -r " + arg(drive.remote_path) +
                                   " --persistent; or delete the credentials that are not needed: norvex delete -u "
                                   "<username> -r " + arg(drive.remote_path)),
                       drive.remembered_user);
            continue;
        }
        // Exactly one candidate is left at this point: none and several have both been dealt with
        // above.
        const registry::CredentialEntry& chosen = *candidates.front();

        // A drive that is connected already is in no conflict, so only a disconnected one is
        // tested.
        if (!drive.connected) {
            // The 1219 situation before it happens: another connection to the
            // same server under another user name.
            auto holders = mapping::connections_to_server(sys, drive.remote_path);
            // Stays empty when the connections cannot be listed: no conflict is claimed without
            // evidence, and the drive is judged by its credential alone.
            std::vector<mapping::ServerConnection> conflicting;
            if (holders) {
                // A connection whose user is unknown is left out, as it may well be the same user.
                // Only a known, different user name is a conflict.
                for (auto& h : *holders)
                    if (h.user && !identity::same_user(*h.user, chosen.key.username()))
                        conflicting.push_back(std::move(h));
            }
            // Reported under its own check name, because it blocks a reconnection now and says
            // nothing against the stored password.
            if (!conflicting.empty()) {
                std::string held, commands;
                for (const auto& h : conflicting) {
                    // A connection without a local name is shown by its remote name only. Two
                    // holders could read "Y: \\nas\docs as guest, \\nas\IPC$ as guest".
                    held += (held.empty() ? "" : ", ") +
                            (h.local_name.empty() ? std::string() : show_control_characters(h.local_name) + " ") +
                            show_control_characters(h.remote_name) + " as " + show_control_characters(*h.user);
                    // One command for each conflicting connection, as a single one left open would
                    // keep the server tied to the other user name.
                    commands += (commands.empty() ? "" : "; ") + mapping::disconnect_command(h);
                }
                concerning(
                    problem("server_conflict",
                            named + " cannot be reconnected as " + show_control_characters(chosen.key.username()) +
                                " now (error 1219): the server is connected under another user name (" + held +
                                "), and Windows allows one user name per server.",
                            "Disconnect " + std::string(conflicting.size() == 1 ? "it" : "them") +
                                " first: " + commands +
                                "; or remember the drive under another name of the server (its IP address "
                                "or a DNS alias)."),
                    chosen.key.username());
                continue;
            }
        }
        // Reached only when one readable credential that is not refused fits the drive and no
        // known connection stands in its way.
        concerning(ok("remembered_drives", named + " comes back at logon with the password stored for " +
                                               show_control_characters(chosen.key.username()) + " (norvex reconnect)."),
                   chosen.key.username());
    }
    return findings;
}

// --- the SMB client ---

constexpr std::string_view kWorkstationParameters = "SYSTEM\\CurrentControlSet\\Services\\LanmanWorkstation\\Parameters";
constexpr std::string_view kWorkstationPolicy = "SOFTWARE\\Policies\\Microsoft\\Windows\\LanmanWorkstation";

// A setting of the SMB client: the policy's value when a policy sets it, else
// the service's own. `where` names the key it came from.
struct SmbSetting {
    // Empty when neither key gives a value, and `where` is then empty too. Callers test this
    // before they use either.
    std::optional<std::uint32_t> value;
    std::string where;
};

SmbSetting smb_setting(platform::Diagnostics& diagnostics, std::string_view name) {
    // The order gives the policy its precedence: the first key with a value ends the search. With
    // no policy and a service value of 1, the result is 1 with the service's key.
    for (auto key : {kWorkstationPolicy, kWorkstationParameters}) {
        // A key that cannot be read is treated like one without the value, and the search goes on.
        // If both fail, the setting counts as not set.
        auto value = diagnostics.machine_dword(key, name);
        if (value && *value) return {*value, "HKLM\\" + std::string(key)};
    }
    return {};
}

}  // namespace

std::string_view severity_name(Severity severity) {
    // Has no default case, so that a compiler can warn when a severity is added without a name.
    // The empty result below is only for a value outside the enumeration.
    switch (severity) {
        case Severity::Ok: return "ok";
        case Severity::Warning: return "warning";
        case Severity::Problem: return "problem";
    }
    return {};
}

Finding check_elevated_session(platform::System& sys) {
    constexpr const char* kCheck = "elevated_session";
    // Elevation alone is no fault: what counts is whether drives mapped here reach the user's
    // other programs. Only Trapped and Unknown give a warning.
    switch (mapping::elevated_session(sys.diagnostics)) {
        case mapping::ElevatedSession::Trapped:
            return warning(kCheck, std::string(mapping::kElevatedSessionProblem),
                           std::string(mapping::kElevatedSessionFix));
        case mapping::ElevatedSession::Linked:
            return ok(kCheck,
                      "This console is elevated, and EnableLinkedConnections shares its drives with the user's "
                      "other programs.");
        case mapping::ElevatedSession::Unknown:
            // Not knowing is reported as a warning, since drives mapped here might then be missing
            // in Explorer.
            return warning(kCheck, "Whether this console is elevated cannot be told.",
                           "Map drives from a console that is not elevated (not run as administrator).");
        case mapping::ElevatedSession::NotElevated:
            break;
    }
    return ok(kCheck, "This console is not elevated: drives mapped here are the ones Explorer shows.");
}

// Judges the logon by how long Credential Manager would keep a password stored in it, from not at
// all to roaming with the profile. It asks for the limit only and stores nothing as a test.
Finding check_credential_storage(platform::System& sys) {
    constexpr const char* kCheck = "credential_storage";
    // Shared by the three cases that are problems: the question failed, nothing may be stored, or
    // passwords last only until logoff. The LocalMachine case has a fix of its own.
    const std::string policy_fix =
        "Log on to Windows interactively (a network logon, such as over SSH, may not store passwords), or ask the "
        "administrator to disable the policy \"Network access: Do not allow storage of passwords and credentials "
        "for network authentication\".";
    auto persistence = sys.diagnostics.generic_credential_persistence();
    if (!persistence)
        return problem(kCheck, "Credential Manager cannot be asked about this logon: " + persistence.error().text,
                       policy_fix);
    switch (*persistence) {
        case platform::CredentialPersistence::None:
            return problem(kCheck, "Credential Manager may not store passwords in this logon: norvex store fails.",
                           policy_fix);
        case platform::CredentialPersistence::Session:
            // Storing appears to work in such a logon, but it is still a problem, because
            // reconnect needs the password at the next logon.
            return problem(kCheck,
                           "Credential Manager keeps passwords of this logon only until logoff: norvex reconnect "
                           "finds none at the next logon.",
                           policy_fix);
        case platform::CredentialPersistence::LocalMachine:
            // Passwords do outlast the logoff here, so this is only a warning that storing may be
            // refused.
            return warning(kCheck,
                           "Credential Manager keeps passwords of this logon on this computer only, while norvex "
                           "stores them to travel with a roaming profile: storing may be refused.",
                           "If norvex store fails, ask the administrator which policy limits stored credentials.");
        case platform::CredentialPersistence::Enterprise:
            break;
    }
    return ok(kCheck, "Credential Manager keeps the stored passwords beyond logoff.");
}

std::vector<Finding> check_registry_and_drives(platform::System& sys) {
    // Filled once by check_registry_file and not changed after that. The plans, the map and the
    // judged records below all hold addresses of its elements, so adding to it or moving it later
    // would leave them dangling.
    std::vector<registry::CredentialEntry> entries;
    std::vector<Finding> findings = check_registry_file(sys, entries);
    // Reading the refused passwords creates nothing: a user without a registry has none.
    const auto refusals = mapping::load_refusals(sys);
    // Made before the records are judged, although its findings come last, so that the states it
    // has read can be used for them.
    const DrivesAtLogon at_logon = plan_at_logon(sys, entries, refusals);
    // Each credential is read once: those of the remembered drives by the plan.
    std::unordered_map<const registry::CredentialEntry*, vault::CredentialState> planned;
    // A credential that fits two drives turns up in two plans; emplace keeps the first state and
    // ignores the second.
    for (const auto& plan : at_logon.plans)
        for (const auto& record : plan.fitting) planned.emplace(record.entry, record.state);
    std::vector<JudgedRecord> records;
    records.reserve(entries.size());
    for (const auto& entry : entries) {
        // Looked up by address and not by user and path, which works because the plans point into
        // this very vector. A copy of the entries would match nothing, and each credential would
        // be read a second time.
        const auto found = planned.find(&entry);
        // Credentials that fit no remembered drive have no state yet and are read from the vault
        // here.
        records.push_back({&entry, found != planned.end() ? found->second : registry::record_state(sys.credentials, entry)});
    }
    // The findings come in the order registry file, stored credentials, refused passwords,
    // remembered drives, so that a cause stands before the drives it affects.
    for (auto& f : check_records(records)) findings.push_back(std::move(f));
    for (auto& f : check_refused_passwords(sys, refusals)) findings.push_back(std::move(f));
    for (auto& f : check_remembered_drives(sys, at_logon)) findings.push_back(std::move(f));
    return findings;
}

// Gives two findings, one for guest logons and one for signing, both with severity ok whatever the
// values are. Neither setting is wrong in itself; the text tells which error number to expect from
// a NAS that does not fit it.
std::vector<Finding> check_smb_client(platform::System& sys) {
    constexpr const char* kCheck = "smb_client";
    std::vector<Finding> findings;
    const SmbSetting guest = smb_setting(sys.diagnostics, "AllowInsecureGuestAuth");
    // Not set is kept apart from 0, because Windows' own default then decides and there is no key
    // to name.
    if (!guest.value) {
        findings.push_back(ok(kCheck,
                              "AllowInsecureGuestAuth is not set: current Windows refuses guest logons to SMB "
                              "servers, so a NAS share that allows only guest access fails with error 1272; give "
                              "it a user account on the NAS and store that."));
    } else if (*guest.value == 0) {
        findings.push_back(ok(kCheck, "Guest logons to SMB servers are refused (AllowInsecureGuestAuth 0 in " +
                                          guest.where +
                                          "): a NAS share that allows only guest access fails with error 1272; "
                                          "give it a user account on the NAS and store that."));
    } else {
        // Any value but 0 counts as allowed, and the message shows the actual number.
        findings.push_back(ok(kCheck, "Guest logons to SMB servers are allowed (AllowInsecureGuestAuth " +
                                          std::to_string(*guest.value) + " in " + guest.where + ")."));
    }
    const SmbSetting signing = smb_setting(sys.diagnostics, "RequireSecuritySignature");
    if (!signing.value) {
        // What the default means depends on the Windows version, so the message gives the rule and
        // does not claim that signing is on or off.
        findings.push_back(ok(kCheck,
                              "RequireSecuritySignature is not set: Windows' default applies (Windows 11 24H2 and "
                              "later require signing, and a NAS that cannot sign then fails, often with error 53)."));
    } else if (*signing.value == 0) {
        findings.push_back(ok(kCheck, "The SMB client does not require signing (RequireSecuritySignature 0 in " +
                                          signing.where + ")."));
    } else {
        // As with guest logons, any value but 0 counts as switched on.
        findings.push_back(ok(kCheck, "The SMB client requires signing (RequireSecuritySignature " +
                                          std::to_string(*signing.value) + " in " + signing.where +
                                          "): a NAS that cannot sign fails, often with error 53; update its SMB "
                                          "settings or firmware."));
    }
    return findings;
}

// The order of the calls is the order of the result. Checks with one result return a Finding and
// are added directly; the others return a list, whose findings are moved over one by one.
std::vector<Finding> run_checks(platform::System& sys) {
    std::vector<Finding> findings;
    findings.push_back(check_elevated_session(sys));
    findings.push_back(check_credential_storage(sys));
    for (auto& f : check_registry_and_drives(sys)) findings.push_back(std::move(f));
    for (auto& f : check_server_ports(sys)) findings.push_back(std::move(f));
    for (auto& f : check_smb_client(sys)) findings.push_back(std::move(f));
    findings.push_back(check_event_source(sys));
    for (auto& f : check_group_policy(sys)) findings.push_back(std::move(f));
    return findings;
}

}  // namespace norvex::doctor
