/*
 * Decides for each drive of a list whether it can be connected and with which stored password.
 * load_plan_records supplies the credential records, from the registry or, when that cannot be
 * read, from the vault. plan_drives then works in two passes: the first matches records to drives
 * and reads them through a cache, telling the RefusalJudge what was read; the second lets decide
 * pick one password or name the reason for none. PasswordKeys numbers accounts and passwords so
 * that equal ones can be recognised by a plain string.
 */
#include "mapping/drive_plan.h"

#include <algorithm>
#include <unordered_map>

#include "identity/credential_key.h"
#include "registry/record_credential.h"
#include "registry/registry.h"
#include "vault/credential_state.h"

namespace norvex::mapping {

// Builds the keys from positions in the lists, so they hold no password and mean something only
// within one PasswordKeys object. The first password of a second account gives "account 1" and
// "account 1 password 0"; the same password under another account gets another key.
PasswordKeys::Keys PasswordKeys::of(std::string_view username, std::string_view password) {
    std::size_t a = 0;
    while (a < accounts_.size() && !identity::same_user(accounts_[a].username, username)) ++a;
    if (a == accounts_.size()) accounts_.push_back({std::string(username), {}});
    auto& passwords = accounts_[a].passwords;
    std::size_t p = 0;
    while (p < passwords.size() && passwords[p].view() != password) ++p;
    if (p == passwords.size()) passwords.emplace_back(password);
    return {"account " + std::to_string(a), "account " + std::to_string(a) + " password " + std::to_string(p)};
}

// passwords_ and read_ run parallel to refusals_: entry i holds what the vault gave for refusal i
// and whether that is already known.
RefusalJudge::RefusalJudge(platform::Credentials& credentials, std::vector<registry::RefusedCredential> refusals)
    : credentials_(credentials),
      refusals_(std::move(refusals)),
      passwords_(refusals_.size()),
      read_(refusals_.size(), false) {}

const registry::RefusedCredential* RefusalJudge::holding_back(const identity::CredentialKey& key,
                                                              std::string_view password) {
    // A refusal of this very key holds the drive back whatever the password is now; the others
    // count only for the same user with the same password.
    if (const auto* own = registry::find_refusal(refusals_, key)) return own;
    for (std::size_t i = 0; i < refusals_.size(); ++i) {
        const auto& refusal = refusals_[i];
        if (!identity::same_user(refusal.key.username(), key.username())) continue;
        if (!read_[i]) {
            // Marked before the read, so a credential that cannot be read is asked for once and
            // then never matches.
            read_[i] = true;
            auto read = vault::read_credential(credentials_, refusal.service_name, refusal.key.username());
            if (read.state == vault::CredentialState::Ok) passwords_[i] = std::move(read.password);
        }
        if (passwords_[i] && passwords_[i]->view() == password) return &refusal;
    }
    return nullptr;
}

void RefusalJudge::note_read(const registry::CredentialEntry& entry, const vault::ReadCredential& read) {
    const std::string target = identity::make_target_name(entry.service_name, entry.key.username());
    for (std::size_t i = 0; i < refusals_.size(); ++i) {
        const auto& refusal = refusals_[i];
        // The same user and share can be recorded under different service names, so the target
        // must match too: only then did this read fetch the refusal's own credential.
        if (read_[i] || !refusal.key.same_pair(entry.key) ||
            !identity::same_target(identity::make_target_name(refusal.service_name, refusal.key.username()), target))
            continue;
        // Marked even when the read failed, so holding_back does not ask the vault again. The
        // password is cloned because the caller keeps its own.
        read_[i] = true;
        if (read.state == vault::CredentialState::Ok) passwords_[i] = read.password.clone();
    }
}

std::string_view decision_name(Decision decision) {
    switch (decision) {
        case Decision::UpToDate: return "up_to_date";
        case Decision::Connect: return "connect";
        case Decision::Skip: return "skip";
        case Decision::Fail: return "fail";
    }
    return {};
}

std::string_view skip_reason_name(SkipReason reason) {
    switch (reason) {
        case SkipReason::None: return "";
        case SkipReason::NotDriveLetter: return "not_drive_letter";
        case SkipReason::NoPassword: return "no_password";
        case SkipReason::UnreadablePassword: return "unreadable_password";
        case SkipReason::SeveralPasswords: return "several_passwords";
        case SkipReason::Refused: return "refused";
        case SkipReason::VaultUnavailable: return "vault_unavailable";
    }
    return {};
}

boost::json::object plan_json(Decision decision, SkipReason reason) {
    // A missing reason is written as null and not as the empty name: a drive to connect gives
    // {"decision":"connect","reason":null}.
    return {{"decision", decision_name(decision)},
            {"reason", reason == SkipReason::None ? boost::json::value(nullptr)
                                                  : boost::json::value(skip_reason_name(reason))}};
}

namespace {

// The credentials in the vault that a user and the drive's share name: those of
// the user Windows remembers for the drive when it does, else of any user.
// Both forms of the share (with and without a trailing backslash) are looked
// for, since Windows reports the share as it was connected.
void add_vault_records(std::span<const platform::CredentialInfo> stored, const NetworkDrive& drive,
                       std::vector<registry::CredentialEntry>& entries) {
    std::vector<std::string> shares = {drive.remote_path};
    shares.push_back(drive.remote_path.ends_with('\\') ? drive.remote_path.substr(0, drive.remote_path.size() - 1)
                                                       : drive.remote_path + "\\");
    for (const auto& info : stored) {
        if (drive.remembered_user && !identity::same_user(info.user_name, *drive.remembered_user)) continue;
        for (const auto& share : shares) {
            identity::CredentialKey key(info.user_name, share);
            const std::string service = key.service_name();
            // A credential counts only if its target is the one this user and share lead to;
            // others of the same user are passed over.
            if (!identity::is_target_of(info.target_name, service, info.user_name)) continue;
            // Several drives can lead to the same credential; a second entry for it would make
            // decide see several passwords where there is one.
            const bool known = std::any_of(entries.begin(), entries.end(), [&](const registry::CredentialEntry& e) {
                return identity::same_target(identity::make_target_name(e.service_name, e.key.username()),
                                             info.target_name);
            });
            if (!known) entries.push_back({std::move(key), service, ""});
            break;
        }
    }
}

}  // namespace

Result<PlanRecords> load_plan_records(platform::System& sys, std::span<const NetworkDrive> drives) {
    // Gathers the reason the registry could not be used, for the warning or the error below; a
    // readable registry returns before the vault is listed.
    std::string why;
    if (auto path = registry::registry_path_creating_folder(sys); !path) {
        why = path.error().text;
    } else if (auto contents = registry::read_registry(sys.files, *path); !contents) {
        why = contents.error().text;
    } else if (contents->invalid_document) {
        why = *path + " is not valid JSON";
    } else {
        return PlanRecords{std::move(contents->entries), false};
    }
    auto stored = sys.credentials.enumerate();
    if (!stored)
        return fail("The credential registry cannot be read (" + why +
                    "), nor can Windows Credential Manager list the stored passwords: " + stored.error().text);
    sys.err.write("[WARNING] The credential registry cannot be read (" + why +
                  "), so stored passwords are looked up in Windows Credential Manager by user and "
                  "share\n");
    PlanRecords records{{}, true};
    for (const auto& drive : drives)
        if (drive.drive_letter) add_vault_records(*stored, drive, records.entries);
    return records;
}

namespace {

// The vault reads of one planning: each record read once, however many drives
// it fits.
class RecordReads {
public:
    explicit RecordReads(platform::Credentials& credentials) : credentials_(credentials) {}
    // Keyed by the record's address, so the entries must stay in place while this object lives,
    // and two equal records are read separately. The reference returned stays valid as more reads
    // are added, since an unordered_map does not move its elements.
    const vault::ReadCredential& of(const registry::CredentialEntry& entry) {
        auto found = reads_.find(&entry);
        if (found == reads_.end())
            found = reads_.emplace(&entry, registry::read_record_credential(credentials_, entry)).first;
        return found->second;
    }

private:
    platform::Credentials& credentials_;
    std::unordered_map<const registry::CredentialEntry*, vault::ReadCredential> reads_;
};

// Reconnect's decision for a remembered drive that is not connected, from its
// records as read.
void decide(RememberedDrivePlan& plan, RecordReads& reads, RefusalJudge* judge) {
    // A vault that cannot be asked at all says nothing about which password is
    // stored; a record whose credential cannot even be named holds nothing.
    std::vector<PlannedRecord*> readable;
    std::vector<const registry::CredentialEntry*> unreadable;
    for (auto& record : plan.fitting) {
        // One record with an unavailable vault fails the drive even if another was readable; the
        // first error is the one kept.
        if (record.state == vault::CredentialState::VaultUnavailable && !plan.error) {
            plan.decision = Decision::Fail;
            plan.reason = SkipReason::VaultUnavailable;
            plan.error = record.error;
        }
        if (record.state == vault::CredentialState::Ok) readable.push_back(&record);
        if (record.state == vault::CredentialState::Unreadable) unreadable.push_back(record.entry);
    }
    if (plan.error) return;
    for (const auto* record : readable) plan.records.push_back(record->entry);
    if (readable.empty()) {
        // Only the reason is set here and in the cases below; the decision stays as the plan was
        // created. An unreadable password outranks none at all, and its records are then the ones
        // listed in the plan.
        plan.reason = unreadable.empty() ? SkipReason::NoPassword : SkipReason::UnreadablePassword;
        plan.records = std::move(unreadable);
        return;
    }
    // Two readable records stop the choice even if their passwords are equal, as they are not
    // compared.
    if (readable.size() > 1) {
        plan.reason = SkipReason::SeveralPasswords;
        return;
    }
    PlannedRecord& chosen = *readable.front();
    const auto& password = reads.of(*chosen.entry).password;
    if (judge) {
        if (const auto* refusal = judge->holding_back(chosen.entry->key, password.view())) {
            plan.reason = SkipReason::Refused;
            plan.refusal = *refusal;
            chosen.refusal = *refusal;
            // False when the refusal was recorded for another share on which the same user's same
            // password was refused.
            chosen.own_refusal = refusal->key.same_pair(chosen.entry->key);
            return;
        }
    }
    plan.decision = Decision::Connect;
    // Cloned because the cache keeps its copy for other drives that fit the same record.
    plan.password = password.clone();
}

std::vector<RememberedDrivePlan> plan_drives(platform::Credentials& credentials, std::span<const NetworkDrive> drives,
                                             std::span<const registry::CredentialEntry> entries, RefusalJudge* judge,
                                             bool every_drive) {
    RecordReads reads(credentials);
    std::vector<RememberedDrivePlan> plans;
    // Every record is read before any drive is decided, so that a refusal of
    // one of them is judged with the password just read.
    for (const auto& drive : drives) {
        if (!every_drive && !drive.remembered) continue;
        RememberedDrivePlan& plan = plans.emplace_back();
        plan.drive = drive;
        if (!drive.drive_letter || (drive.connected && !every_drive)) continue;
        for (const auto* entry : records_for_drive(entries, drive)) {
            const auto& read = reads.of(*entry);
            if (judge) judge->note_read(*entry, read);
            PlannedRecord& record = plan.fitting.emplace_back();
            // Points into the caller's entries, which must outlive the plans.
            record.entry = entry;
            record.state = read.state;
            if (read.error && read.state == vault::CredentialState::VaultUnavailable) record.error = Error(*read.error);
        }
    }
    for (auto& plan : plans) {
        if (!plan.drive.drive_letter) {
            plan.reason = SkipReason::NotDriveLetter;
            continue;
        }
        // Marks refusals on every readable record, so they also show for connected drives and for
        // those with several passwords, where the judge is not asked.
        if (judge)
            for (auto& record : plan.fitting)
                if (record.state == vault::CredentialState::Ok)
                    if (const auto* own = registry::find_refusal(judge->refusals(), record.entry->key)) {
                        record.refusal = *own;
                        record.own_refusal = true;
                    }
        if (plan.drive.connected) {
            plan.decision = Decision::UpToDate;
            continue;
        }
        decide(plan, reads, judge);
    }
    return plans;
}

}  // namespace

// Remembered drives that are connected get a plan without their records being read. judge may be
// null, and then no refusal is looked at.
std::vector<RememberedDrivePlan> plan_remembered_drives(platform::Credentials& credentials,
                                                        std::span<const NetworkDrive> drives,
                                                        std::span<const registry::CredentialEntry> entries,
                                                        RefusalJudge* judge) {
    return plan_drives(credentials, drives, entries, judge, false);
}

std::vector<RememberedDrivePlan> plan_every_drive(platform::Credentials& credentials,
                                                  std::span<const NetworkDrive> drives,
                                                  std::span<const registry::CredentialEntry> entries,
                                                  RefusalJudge& judge) {
    // Here the records of connected drives are read too, and drives that are not remembered get a
    // plan.
    return plan_drives(credentials, drives, entries, &judge, true);
}

}  // namespace norvex::mapping
