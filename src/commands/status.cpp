// status: the network drives of this user (connected now, remembered for logon,
// or both) and what norvex holds for each, as text or as one JSON document.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "cli/norvex_grammar.h"
#include "commands/commands.h"
#include "mapping/drive_plan.h"
#include "mapping/network_drives.h"
#include "mapping/refused_passwords.h"
#include "output/output.h"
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

// `records` null: they could not be loaded. `plan` null: the drive is not remembered.
void print_drive(platform::System& sys, const mapping::NetworkDrive& drive,
                 const std::vector<mapping::PlannedRecord>* records, const mapping::RememberedDrivePlan* plan) {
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
    for (const auto& [entry, state, error, refusal, own_refusal] : *records) {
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

// A drive as the status document shows it.
boost::json::object drive_object(const mapping::NetworkDrive& drive, const std::vector<mapping::PlannedRecord>& records,
                                 const mapping::RememberedDrivePlan* plan) {
    boost::json::array credentials;
    credentials.reserve(records.size());
    for (const auto& [entry, state, error, refusal, own_refusal] : records) {
        auto credential = output::credential_record(*entry, state);
        if (entry->stored_date.empty()) credential["stored_date"] = nullptr;
        if (refusal) {
            credential["state"] = "refused";
            credential["refused_error"] = refusal->code;
            credential["refused_date"] = refusal->date;
        }
        credentials.push_back(std::move(credential));
    }
    return {{"drive", drive.letter},
            {"remote_path", drive.remote_path},
            {"connected", drive.connected},
            {"remembered", drive.remembered},
            {"remembered_user", drive.remembered_user ? boost::json::value(*drive.remembered_user)
                                                      : boost::json::value(nullptr)},
            {"credentials", std::move(credentials)},
            {"drive_letter", drive.drive_letter.has_value()},
            {"plan", plan ? boost::json::value(mapping::plan_json(plan->decision, plan->reason))
                          : boost::json::value(nullptr)}};
}

}  // namespace

Result<void> run_status(platform::System& sys, const cli::Matches& args) {
    const bool json = args.flag(cli::arg::json);
    auto drives = mapping::network_drives(sys.network);
    if (!drives) return std::unexpected(std::move(drives).error().with_context("Cannot list the network drives: "));

    if (drives->empty()) {
        if (json) {
            auto document = output::document("status");
            document["drives"] = boost::json::array();
            output::write_document(sys.out, document);
        } else {
            sys.out.write("[INFO] No network drives are connected or remembered for this user\n");
        }
        return {};
    }

    // Each drive's records, read once, and what reconnect would do with each
    // remembered drive, judged as it judges.
    const auto entries = load_records(sys, *drives);
    mapping::RefusalJudge judge(sys.credentials,
                                entries ? mapping::load_refusals(sys) : std::vector<registry::RefusedCredential>{});
    const auto plans = entries ? mapping::plan_every_drive(sys.credentials, *drives, *entries, judge)
                               : std::vector<mapping::RememberedDrivePlan>{};
    // What the vault could not be asked about is shown as unknown, and status
    // then fails with the vault's error.
    std::optional<Error> unavailable;
    for (const auto& plan : plans)
        for (const auto& record : plan.fitting)
            if (record.error && !unavailable) unavailable = *record.error;

    if (!json) sys.out.write("Network drives of this user:\n");
    auto document = output::document("status");
    boost::json::array json_drives;
    const std::vector<mapping::PlannedRecord> none;
    for (std::size_t i = 0; i < drives->size(); ++i) {
        const auto& drive = (*drives)[i];
        const mapping::RememberedDrivePlan* plan = plans.empty() ? nullptr : &plans[i];
        const auto& records = plan ? plan->fitting : none;
        if (!drive.remembered) plan = nullptr;  // reconnect has no decision for it
        if (json) {
            json_drives.push_back(drive_object(drive, records, plan));
        } else {
            sys.out.write("\n");
            print_drive(sys, drive, entries ? &records : nullptr, plan);
        }
    }
    if (json) {
        document["drives"] = std::move(json_drives);
        output::write_document(sys.out, document);
    }
    if (unavailable) return std::unexpected(std::move(*unavailable));
    return {};
}

}  // namespace norvex::commands
