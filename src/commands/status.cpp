// status: the network drives of this user (connected now, remembered for logon,
// or both) and what norvex holds for each, as text or as one JSON document.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/norvex_grammar.h"
#include "commands/commands.h"
#include "mapping/drive_plan.h"
#include "mapping/network_drives.h"
#include "mapping/refused_passwords.h"
#include "output/output.h"
#include "registry/record_credential.h"
#include "registry/registry.h"
#include "text/control_characters.h"

namespace norvex::commands {
namespace {

using text::show_control_characters;

// The records of the drives' passwords (from the vault itself when the
// registry cannot be read), or nullopt (after a warning) when neither can be
// read: the drives are still worth showing.
std::optional<std::vector<registry::CredentialEntry>> load_records(platform::System& sys,
                                                                   std::span<const mapping::NetworkDrive> drives) {
    auto records = mapping::load_plan_records(sys, drives);
    if (records) return std::move(records->entries);
    sys.err.write("[WARNING] Stored passwords are not shown: " + records.error().text + "\n");
    return std::nullopt;
}

// A record found in the vault when the registry could not be read has no date.
std::string stored_date_text(const registry::CredentialEntry& entry) {
    if (entry.stored_date.empty()) return "unknown (the credential registry cannot be read)";
    return show_control_characters(entry.stored_date);
}

std::string_view state_text(const mapping::NetworkDrive& drive) {
    if (drive.connected && drive.remembered) return "connected, remembered (restored at logon)";
    if (drive.connected) return "connected (until logoff)";
    return "not connected, remembered (restored at logon)";
}

struct ClassifiedRecord {
    const registry::CredentialEntry* entry;
    vault::CredentialState state;
    // A refusal on record of a password that can be read: reconnect holds it back.
    const registry::RefusedCredential* refusal = nullptr;
    bool own_refusal = true;  // the refusal is this credential's, not one of the same password elsewhere
};

void print_drive(platform::System& sys, const mapping::NetworkDrive& drive, const std::vector<ClassifiedRecord>* records,
                 const mapping::RememberedDrivePlan* plan) {
    auto print = [&](const std::string& line) { sys.out.write(line + "\n"); };
    print(show_control_characters(drive.letter) + " " + show_control_characters(drive.remote_path));
    print("   State: " + std::string(state_text(drive)));
    if (!drive.drive_letter) {
        print("   Not a drive letter (A: to Z:): norvex never connects it. To forget it, run: norvex unmap -d " +
              show_control_characters(drive.letter));
        return;
    }
    if (drive.remembered_user) print("   Remembered user: " + show_control_characters(*drive.remembered_user));
    if (!records) {
        print("   Stored passwords unknown: the credential registry cannot be read");
        return;
    }
    if (records->empty()) {
        print(drive.remembered_user
                  ? "   No password stored by norvex for this user and share"
                  : "   No password stored by norvex for this share");
        return;
    }
    for (const auto& [entry, state, refusal, own_refusal] : *records) {
        const std::string tag = refusal ? "[REFUSED]" : std::string(output::state_tag(state));
        print("   " + tag + " User: " + show_control_characters(entry->key.username()));
        print("     Service: " + show_control_characters(entry->service_name));
        print("     Stored: " + stored_date_text(*entry));
        if (refusal)
            print("     Refused: " + mapping::refusal_summary(*refusal) +
                  (own_refusal ? std::string() : " on " + show_control_characters(refusal->key.remote_path())) +
                  "; reconnect leaves it alone until a new password is stored: norvex store -u " +
                  show_control_characters(own_refusal ? entry->key.username() : refusal->key.username()) + " -r " +
                  show_control_characters(own_refusal ? entry->key.remote_path() : refusal->key.remote_path()));
    }
    // What reconnect does with the drive: the plan's decision.
    if (drive.connected || !plan) return;
    if (plan->decision == mapping::Decision::Connect) {
        print("   To connect it now, run: norvex reconnect");
    } else if (plan->reason == mapping::SkipReason::SeveralPasswords) {
        print("   Several stored passwords: to connect it, choose one and run:");
        print("     norvex map -d " + show_control_characters(drive.letter) + " -u <username> -r " +
              show_control_characters(drive.remote_path) + " --persistent");
    }
}

}  // namespace

Result<void> run_status(platform::System& sys, const cli::Matches& args) {
    const bool json = args.flag(cli::arg::json);
    auto drives = mapping::network_drives(sys.network);
    if (!drives) return std::unexpected(std::move(drives).error().with_context("Cannot list the network drives: "));

    if (drives->empty()) {
        if (json) {
            auto document = output::json_document("status");
            document["drives"] = nlohmann::ordered_json::array();
            output::write_json_document(sys.out, document);
        } else {
            sys.out.write("[INFO] No network drives are connected or remembered for this user\n");
        }
        return {};
    }

    const auto entries = load_records(sys, *drives);
    const auto refusals = entries ? mapping::load_refusals(sys) : std::vector<registry::RefusedCredential>{};
    // What reconnect would do with each remembered drive, judged as it judges.
    mapping::RefusalJudge judge(sys.credentials, refusals);
    const auto plans = entries ? mapping::plan_remembered_drives(sys.credentials, *drives, *entries, &judge)
                               : std::vector<mapping::RememberedDrivePlan>{};
    auto plan_of = [&](const mapping::NetworkDrive& drive) -> const mapping::RememberedDrivePlan* {
        for (const auto& plan : plans)
            if (plan.drive.letter == drive.letter) return &plan;
        return nullptr;
    };
    // What the vault could not be asked about is shown as unknown, and status
    // then fails with the vault's error.
    std::optional<Error> unavailable;
    for (const auto& plan : plans)
        if (plan.reason == mapping::SkipReason::VaultUnavailable && plan.error && !unavailable) unavailable = *plan.error;
    if (!json) sys.out.write("Network drives of this user:\n");
    auto document = output::json_document("status");
    auto& json_drives = document["drives"] = nlohmann::ordered_json::array();
    for (const auto& drive : *drives) {
        // Each record is classified (one vault read) just before it is shown.
        const auto* plan = plan_of(drive);
        std::vector<ClassifiedRecord> classified;
        if (entries && drive.drive_letter)
            for (const auto* entry : mapping::records_for_drive(*entries, drive)) {
                const auto read = registry::read_record_credential(sys.credentials, *entry);
                const auto state = read.state;
                if (state == vault::CredentialState::VaultUnavailable && read.error && !unavailable)
                    unavailable = Error(*read.error);
                const auto* refusal =
                    state == vault::CredentialState::Ok ? registry::find_refusal(refusals, entry->key) : nullptr;
                // Held back for a refusal of the same password elsewhere.
                const bool own = refusal != nullptr;
                if (!refusal && plan && plan->refusal && plan->records.front() == entry) refusal = &*plan->refusal;
                classified.push_back({entry, state, refusal, own});
            }
        if (!json) {
            sys.out.write("\n");
            print_drive(sys, drive, entries ? &classified : nullptr, plan);
            continue;
        }
        auto credentials = nlohmann::ordered_json::array();
        for (const auto& [entry, state, refusal, own_refusal] : classified) {
            auto credential = output::credential_json(*entry, state);
            if (entry->stored_date.empty()) credential["stored_date"] = nullptr;
            if (refusal) {
                credential["state"] = "refused";
                credential["refused_error"] = refusal->code;
                credential["refused_date"] = refusal->date;
            }
            credentials.push_back(std::move(credential));
        }
        nlohmann::ordered_json user = nullptr;
        if (drive.remembered_user) user = *drive.remembered_user;
        json_drives.push_back(
            {{"drive", drive.letter},
             {"remote_path", drive.remote_path},
             {"connected", drive.connected},
             {"remembered", drive.remembered},
             {"remembered_user", std::move(user)},
             {"credentials", std::move(credentials)},
             {"drive_letter", drive.drive_letter.has_value()},
             {"plan", plan ? mapping::plan_json(plan->decision, plan->reason) : nlohmann::ordered_json(nullptr)}});
    }
    if (json) output::write_json_document(sys.out, document);
    if (unavailable) return std::unexpected(std::move(*unavailable));
    return {};
}

}  // namespace norvex::commands
