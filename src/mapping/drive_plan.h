// The plan of a connecting run: from what the system holds (connected and
// remembered drives, the registry's records, the stored passwords, the refused
// ones) one decision per drive. reconnect carries out the plan of the
// remembered drives; status and doctor print the same decisions, so what they
// say of a drive is what reconnect does with it. apply plans its profile's
// entries with the same password keys and refusal checks.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>

#include "mapping/network_drives.h"
#include "platform/system.h"
#include "registry/refused_credentials.h"
#include "registry/registry_text.h"
#include "util/error.h"
#include "util/secret.h"
#include "vault/credential_state.h"

namespace norvex::mapping {

// Keys that tell which stored passwords are one account's and which are one
// password: the connect coordinator's account and password keys. Passwords are
// compared in memory only.
class PasswordKeys {
public:
    struct Keys {
        std::string account, password;
    };
    Keys of(std::string_view username, std::string_view password);

private:
    struct Account {
        std::string username;
        std::vector<SecretString> passwords;
    };
    std::vector<Account> accounts_;
};

// The refusal book as a run judges it: a refusal holds back the credential it
// was recorded for and the same user's other credentials that hold the same
// password (the refused credential's stored password, read once, in memory),
// not those with a password of their own.
class RefusalJudge {
public:
    RefusalJudge(platform::Credentials& credentials, std::vector<registry::RefusedCredential> refusals);
    // The refusal that holds back this credential holding `password`, or null.
    const registry::RefusedCredential* holding_back(const identity::CredentialKey& key, std::string_view password);
    // What a record's credential held when the caller read it: a refused
    // credential among the records is then not read a second time.
    void note_read(const registry::CredentialEntry& entry, const vault::ReadCredential& read);
    const std::vector<registry::RefusedCredential>& refusals() const { return refusals_; }

private:
    platform::Credentials& credentials_;
    std::vector<registry::RefusedCredential> refusals_;
    std::vector<std::optional<SecretString>> passwords_;  // by refusal, read when first needed
    std::vector<bool> read_;
};

enum class Decision { UpToDate, Connect, Skip, Fail };

// Why a drive is skipped (or, for VaultUnavailable, fails).
enum class SkipReason {
    None,
    NotDriveLetter,
    NoPassword,
    UnreadablePassword,  // what is stored for the drive is no password
    SeveralPasswords,
    Refused,
    VaultUnavailable,
};

// "up_to_date", "connect", "skip", "fail"; "no_password", "several_passwords", ...
std::string_view decision_name(Decision decision);
std::string_view skip_reason_name(SkipReason reason);

// {"decision": ..., "reason": ... or null}, as status and doctor write a drive's plan.
boost::json::object plan_json(Decision decision, SkipReason reason);

// A record that fits a drive, as the plan read it: its credential's state and,
// when its password can be read, the refusal that holds that password back:
// the record's own, or, for the password reconnect would use, a refusal of the
// same password on another share.
struct PlannedRecord {
    const registry::CredentialEntry* entry = nullptr;
    vault::CredentialState state = vault::CredentialState::Missing;
    std::optional<Error> error;  // VaultUnavailable: the vault's own message
    std::optional<registry::RefusedCredential> refusal;
    bool own_refusal = false;
};

struct RememberedDrivePlan {
    NetworkDrive drive;
    Decision decision = Decision::Skip;
    SkipReason reason = SkipReason::None;
    // Connect: the record whose password is used, and the password. Refused:
    // the record held back. SeveralPasswords: the fitting records.
    // UnreadablePassword: the records whose credential holds no password.
    std::vector<const registry::CredentialEntry*> records;
    SecretString password;
    std::optional<registry::RefusedCredential> refusal;  // Refused
    std::optional<Error> error;                           // VaultUnavailable
    // Every record that fits the drive, in the registry's order; empty when
    // they were not read (a connected drive, which reconnect leaves alone).
    std::vector<PlannedRecord> fitting;
};

// The records that the remembered drives are planned with: the registry's,
// or, when it cannot be read (or is not a registry document), those found in
// Credential Manager itself under the name that a user and a drive's share
// give a credential. The registry is an index of what was stored; the vault
// holds the passwords, and a broken index must not make one look missing.
struct PlanRecords {
    std::vector<registry::CredentialEntry> entries;
    bool from_vault = false;  // the registry could not be read: no stored dates are known
};
// Says once on standard error when the registry could not be read. An error
// only when neither the registry nor the vault's list can be read.
Result<PlanRecords> load_plan_records(platform::System& sys, std::span<const NetworkDrive> drives);

// The decision for each of `drives` that is remembered, in their order.
// `judge` null: refused passwords are tried again (--retry-refused).
std::vector<RememberedDrivePlan> plan_remembered_drives(platform::Credentials& credentials,
                                                        std::span<const NetworkDrive> drives,
                                                        std::span<const registry::CredentialEntry> entries,
                                                        RefusalJudge* judge);

// What status shows: a plan for each of `drives`, in their order,
// with the records of every drive read (connected or not), each credential
// once. A remembered drive's decision is reconnect's; a drive that is only
// connected is UpToDate.
std::vector<RememberedDrivePlan> plan_every_drive(platform::Credentials& credentials,
                                                  std::span<const NetworkDrive> drives,
                                                  std::span<const registry::CredentialEntry> entries,
                                                  RefusalJudge& judge);

}  // namespace norvex::mapping
