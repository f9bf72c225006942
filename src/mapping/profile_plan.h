// The plan of a drive profile: from what the letters hold, the user's groups,
// the stored passwords, the refused ones and the drives earlier runs connected,
// one decision per entry (and, before them, one per recorded drive whose entry
// is gone from the profile). Each decision is data: what to do, what the entry
// comes to if that succeeds, and why; apply carries the plan out and words it,
// and --what-if only words it. Every entry is planned as if the ones before it
// succeeded: what the letters hold is updated as each decision is taken.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "identity/drive_letter.h"
#include "mapping/drive_executor.h"
#include "mapping/drive_plan.h"
#include "mapping/map_config.h"
#include "platform/system.h"
#include "profile/drive_profile.h"
#include "registry/applied_drives.h"
#include "util/error.h"
#include "util/secret.h"

namespace norvex::mapping {

// What a letter holds, as the system's lists say.
struct HeldDrive {
    std::string connected;   // the share connected now; empty when none
    std::string remembered;  // the share restored at logon; empty when none
    bool network() const { return !connected.empty() || !remembered.empty(); }
    // The share it stands for: the connected one, else the remembered one.
    const std::string& share() const { return connected.empty() ? remembered : connected; }
};
using HeldDrives = std::array<HeldDrive, identity::DriveLetter::kCount>;

// The connected and remembered drives by letter; names that are no drive letter hold none.
Result<HeldDrives> read_held_drives(platform::Network& network);

enum class EntryAct { None, Delete, Relabel, Connect };

// What an entry comes to. The order is the closing count's.
enum class EntryOutcome { Connected, Replaced, Relabelled, Deleted, Unchanged, Skipped, NotApplicable, Failed };
inline constexpr std::size_t kEntryOutcomeCount = 8;
// "connected", ..., "not_applicable", "failed": as JSON documents name them.
std::string_view outcome_name(EntryOutcome outcome);
// "connected", ..., "up to date", "skipped", "not applicable", "failed": as a count says them.
std::string_view outcome_words(EntryOutcome outcome);

// Why a recorded drive is deleted: "no_longer_applies", "not_in_profile".
enum class Removal { None, NoLongerApplies, NotInProfile };
std::string_view removal_name(Removal removal);

enum class EntryReason {
    Connect,
    Replace,       // `held` is the share replaced
    Relabel,
    Delete,        // the entry's own delete of `held`
    Removal,       // a recorded drive deleted for `removal`; `held` is its share
    UpToDate,
    NotMapped,     // a delete of a letter that holds no network drive
    HoldsOther,    // the letter holds `held`, which the entry leaves alone
    LocalDrive,    // the letter is a local drive of `local_kind`
    NotApplicable,  // `condition` says why
    Undecided,     // whether the entry applies cannot be known: `undecided` says why; its drive stays
    UndecidedNotConnected,  // the same, for an entry with no drive at stake: nothing is connected
    NoFreeLetter,
    NoPassword,
    NotAPassword,  // what is stored for the entry's user is no password
    Refused,       // held back by `refusal`
    VaultError,    // `error`: the vault could not be asked, or the names make no credential
    PromptFailed,  // `error`: no password was typed
};

// Why an entry does not apply: the user is a member of none of `groups`
// (member_of), or is a member of `groups.front()` (not_member_of).
struct Condition {
    bool member = false;
    std::vector<std::string> groups;
};

// A group whose membership could not be looked up.
struct UnresolvedGroup {
    std::string group;
    Error error;
    // An entry's decision counted the user as not a member of it.
    bool counted_as_not_member = false;
};

enum class PasswordSource { OwnCredentials, Stored, Typed };

struct EntryDecision {
    const profile::DriveEntry* entry = nullptr;  // null: a recorded drive whose entry is gone
    std::string path;                            // the entry's share, or the recorded drive's
    std::optional<identity::DriveLetter> drive;  // none when a "*" entry got none
    EntryAct act = EntryAct::None;
    EntryOutcome outcome = EntryOutcome::Unchanged;  // when the act succeeds
    EntryReason reason = EntryReason::UpToDate;
    Removal removal = Removal::None;
    std::string held;  // the share the letter holds now, where the reason names it
    platform::DriveKind local_kind = platform::DriveKind::NoRootDir;
    std::optional<Condition> condition;       // NotApplicable, and a removal for no longer applying
    std::optional<UnresolvedGroup> undecided;  // Undecided, UndecidedNotConnected
    std::optional<PasswordRefusal> refusal;   // Refused
    std::optional<Error> error;               // VaultError, PromptFailed
    std::optional<std::string> label;         // Relabel, Connect: the label to set
    // Connect: the connection, its password (none: the logged-on user's own
    // credentials) and the share it replaces, as the system names it.
    MapConfig config;
    std::optional<SecretString> password;
    PasswordSource password_source = PasswordSource::OwnCredentials;
    std::optional<std::string> replaces;

    bool held_back() const { return reason == EntryReason::Refused; }
};

// Asks at the console for the password of `entry`, whose credential holds
// none (`unreadable`: something that is no password).
using AskPassword = std::function<Result<SecretString>(const profile::DriveEntry& entry, bool unreadable)>;

struct ProfilePlanInput {
    std::span<const profile::DriveEntry> entries;
    HeldDrives held;
    // What earlier runs connected for this profile's entries marked remove_when_not_applied.
    std::vector<registry::AppliedDrive> recorded;
    RefusalJudge* judge = nullptr;  // null: refused passwords are tried again
    AskPassword ask;                // null: a missing password skips the entry
    std::uint32_t max_retries = kDefaultMaxRetries;
};

// A recorded drive and what the run does with it.
enum class RecordVerdict { Keep, Drop, Remove };
struct RecordedDrive {
    registry::AppliedDrive drive;
    RecordVerdict verdict = RecordVerdict::Keep;
    std::size_t decision = 0;  // Remove: the decision that deletes it
};

struct ProfilePlan {
    // The deletions of recorded drives whose entries are gone, then one decision per entry, in file order.
    std::vector<EntryDecision> decisions;
    std::size_t first_entry = 0;
    std::vector<RecordedDrive> recorded;
    std::vector<UnresolvedGroup> unresolved;  // in the order they were looked up
};

// Drive kinds, group membership, labels and stored passwords are asked of `sys`.
ProfilePlan plan_profile(platform::System& sys, ProfilePlanInput input);

// This profile's drives to record after the run, from what each decision came
// to: those connected now for entries marked remove_when_not_applied, those
// recorded before that stay, and those whose deletion failed (tried again next time).
std::vector<registry::AppliedDrive> applied_after(const ProfilePlan& plan, std::string_view profile,
                                                  std::span<const EntryOutcome> outcomes);

}  // namespace norvex::mapping
