#include "mapping/drive_plan.h"

#include <algorithm>

#include "identity/credential_key.h"
#include "registry/record_credential.h"
#include "registry/registry.h"
#include "vault/credential_state.h"

namespace norvex::mapping {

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

RefusalJudge::RefusalJudge(platform::Credentials& credentials, std::vector<registry::RefusedCredential> refusals)
    : credentials_(credentials),
      refusals_(std::move(refusals)),
      passwords_(refusals_.size()),
      read_(refusals_.size(), false) {}

const registry::RefusedCredential* RefusalJudge::holding_back(const identity::CredentialKey& key,
                                                              std::string_view password) {
    if (const auto* own = registry::find_refusal(refusals_, key)) return own;
    for (std::size_t i = 0; i < refusals_.size(); ++i) {
        const auto& refusal = refusals_[i];
        if (!identity::same_user(refusal.key.username(), key.username())) continue;
        if (!read_[i]) {
            read_[i] = true;
            auto read = vault::read_credential(credentials_, refusal.service_name, refusal.key.username());
            if (read.state == vault::CredentialState::Ok) passwords_[i] = std::move(read.password);
        }
        if (passwords_[i] && passwords_[i]->view() == password) return &refusal;
    }
    return nullptr;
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

nlohmann::ordered_json plan_json(Decision decision, SkipReason reason) {
    return {{"decision", decision_name(decision)},
            {"reason", reason == SkipReason::None ? nlohmann::ordered_json(nullptr)
                                                  : nlohmann::ordered_json(skip_reason_name(reason))}};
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
            if (!identity::is_target_of(info.target_name, service, info.user_name)) continue;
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

std::vector<RememberedDrivePlan> plan_remembered_drives(platform::Credentials& credentials,
                                                        std::span<const NetworkDrive> drives,
                                                        std::span<const registry::CredentialEntry> entries,
                                                        RefusalJudge* judge) {
    std::vector<RememberedDrivePlan> plans;
    for (const auto& drive : drives) {
        if (!drive.remembered) continue;
        RememberedDrivePlan& plan = plans.emplace_back();
        plan.drive = drive;
        if (!drive.drive_letter) {
            plan.reason = SkipReason::NotDriveLetter;
            continue;
        }
        if (drive.connected) {
            plan.decision = Decision::UpToDate;
            continue;
        }
        // The records whose password can be read now. A vault that cannot be
        // asked at all says nothing about which password is stored; a record
        // whose credential cannot even be named holds nothing.
        std::vector<std::pair<const registry::CredentialEntry*, SecretString>> readable;
        std::vector<const registry::CredentialEntry*> unreadable;
        for (const auto* entry : records_for_drive(entries, drive)) {
            auto read = registry::read_record_credential(credentials, *entry);
            if (read.state == vault::CredentialState::VaultUnavailable) {
                plan.decision = Decision::Fail;
                plan.reason = SkipReason::VaultUnavailable;
                plan.error = Error(*read.error);
                break;
            }
            if (read.state == vault::CredentialState::Ok) readable.emplace_back(entry, std::move(read.password));
            if (read.state == vault::CredentialState::Unreadable) unreadable.push_back(entry);
        }
        if (plan.error) continue;
        for (const auto& [entry, password] : readable) plan.records.push_back(entry);
        if (readable.empty()) {
            plan.reason = unreadable.empty() ? SkipReason::NoPassword : SkipReason::UnreadablePassword;
            plan.records = std::move(unreadable);
            continue;
        }
        if (readable.size() > 1) {
            plan.reason = SkipReason::SeveralPasswords;
            continue;
        }
        auto& [entry, password] = readable.front();
        if (judge) {
            if (const auto* refusal = judge->holding_back(entry->key, password.view())) {
                plan.reason = SkipReason::Refused;
                plan.refusal = *refusal;
                continue;
            }
        }
        plan.decision = Decision::Connect;
        plan.password = std::move(password);
    }
    return plans;
}

}  // namespace norvex::mapping
