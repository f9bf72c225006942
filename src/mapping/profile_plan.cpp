#include "mapping/profile_plan.h"

#include <algorithm>
#include <map>
#include <utility>

#include "identity/credential_key.h"
#include "mapping/network_drives.h"
#include "text/unicode.h"
#include "vault/credential_state.h"

namespace norvex::mapping {
namespace {

using identity::DriveLetter;
using profile::Action;
using profile::DriveEntry;

constexpr std::string_view kOutcomeNames[] = {"connected", "replaced",  "relabelled",     "deleted",
                                              "unchanged", "skipped",   "not_applicable", "failed"};
constexpr std::string_view kOutcomeWords[] = {"connected",  "replaced", "relabelled",     "deleted",
                                              "up to date", "skipped",  "not applicable", "failed"};
static_assert(std::size(kOutcomeNames) == kEntryOutcomeCount && std::size(kOutcomeWords) == kEntryOutcomeCount);

// Whether an entry applies to the user: yes, no (and why), or cannot be known.
struct Applicability {
    enum class Kind { Applies, NotApplicable, Undecided } kind = Kind::Applies;
    Condition condition;                       // NotApplicable
    std::optional<UnresolvedGroup> undecided;  // Undecided: the first group that could not be looked up
    // Undecided: what the entry comes to when an unresolved group counts as one
    // the user is not in, as it does for an entry that has no drive at stake.
    bool applies_by_default = false;
    Condition default_condition;
    std::vector<std::string> unresolved;  // the groups asked about that could not be looked up
};

class Planner {
public:
    Planner(platform::System& sys, ProfilePlanInput input) : sys_(sys), in_(std::move(input)) {
        for (const auto& e : in_.entries)
            if (e.drive) named_[e.drive->index()] = true;
    }

    ProfilePlan run() {
        plan_removals();
        plan_.first_entry = plan_.decisions.size();
        for (const auto& e : in_.entries) plan_.decisions.push_back(plan_entry(e));
        return std::move(plan_);
    }

private:
    // An entry is known by its drive as the profile writes it and its share.
    static bool same_entry(const RecordedDrive& r, const DriveEntry& e) {
        return r.drive.entry_drive == e.drive && identity::same_connected_share(e.path, r.drive.path);
    }

    // Decides every recorded drive whose entry is gone from the profile, and
    // forgets those apply has no say over any more: a letter that no longer
    // holds the share it connected (the user changed it), and an entry no
    // longer marked for removal. Gone entries' deletions come before any
    // entry, so that what the letters hold is known to every later decision.
    void plan_removals() {
        for (auto& d : in_.recorded) {
            RecordedDrive& r = plan_.recorded.emplace_back(RecordedDrive{std::move(d)});
            const HeldDrive& held = in_.held[r.drive.drive.index()];
            if (!held.network() || !identity::same_connected_share(r.drive.path, held.share())) {
                r.verdict = RecordVerdict::Drop;
                continue;
            }
            auto entry = std::ranges::find_if(in_.entries, [&](const DriveEntry& e) { return same_entry(r, e); });
            if (entry != in_.entries.end()) {
                if (!entry->remove_when_not_applied) r.verdict = RecordVerdict::Drop;  // left alone from now on
                continue;                                                          // else decided with its entry
            }
            // Another entry for this letter that applies replaces or deletes
            // the drive itself (create alone maps only a free letter); one that
            // may or may not apply leaves it, and its record, as they are.
            auto owner = std::ranges::find_if(in_.entries, [&](const DriveEntry& e) { return e.drive == r.drive.drive; });
            if (owner != in_.entries.end() && owner->action != Action::Create) {
                const auto applies = applicability(*owner);
                if (applies.kind == Applicability::Kind::Undecided) continue;
                count_as_not_member(applies);
                if (applies.kind == Applicability::Kind::Applies) {
                    r.verdict = RecordVerdict::Drop;
                    continue;
                }
            }
            r.decision = plan_.decisions.size();
            plan_.decisions.push_back(removal(r, Removal::NotInProfile, nullptr));
            claimed_[r.drive.drive.index()] = true;  // not for a "*" entry: the drive may stay
        }
    }

    EntryDecision plan_entry(const DriveEntry& e) {
        auto applies = applicability(e);
        auto recorded = std::ranges::find_if(plan_.recorded, [&](const RecordedDrive& r) {
            return r.verdict == RecordVerdict::Keep && same_entry(r, e);
        });
        const bool at_stake = recorded != plan_.recorded.end() && e.remove_when_not_applied;
        if (applies.kind == Applicability::Kind::Undecided) {
            // A drive connected for the entry stays as it is until a run can
            // tell; only a definite "no longer applies" removes it.
            if (at_stake) {
                EntryDecision d = decided(e, recorded->drive.drive, EntryOutcome::Skipped, EntryReason::Undecided);
                d.undecided = applies.undecided;
                return d;
            }
            // Not knowing whether a member_of group holds the user connects
            // nothing, as not being in it would; not knowing whether a
            // not_member_of group excludes the user connects nothing either.
            if (applies.applies_by_default) {
                EntryDecision d = decided(e, e.drive, EntryOutcome::Skipped, EntryReason::UndecidedNotConnected);
                d.undecided = applies.undecided;
                return d;
            }
            applies.kind = Applicability::Kind::NotApplicable;
            applies.condition = std::move(applies.default_condition);
        }
        count_as_not_member(applies);
        if (applies.kind == Applicability::Kind::NotApplicable) {
            if (at_stake) {
                recorded->decision = plan_.decisions.size();
                return removal(*recorded, Removal::NoLongerApplies, &e, std::move(applies.condition));
            }
            EntryDecision d = decided(e, e.drive, EntryOutcome::NotApplicable, EntryReason::NotApplicable);
            d.condition = std::move(applies.condition);
            return d;
        }
        std::optional<DriveLetter> drive = e.drive;
        if (!drive) drive = choose_letter(e);
        if (!drive) return decided(e, std::nullopt, EntryOutcome::Failed, EntryReason::NoFreeLetter);
        return plan_at(e, *drive);
    }

    static EntryDecision decided(const DriveEntry& e, std::optional<DriveLetter> drive, EntryOutcome outcome,
                                 EntryReason reason) {
        EntryDecision d;
        d.entry = &e;
        d.path = e.path;
        d.drive = drive;
        d.outcome = outcome;
        d.reason = reason;
        return d;
    }

    // Deletes a recorded drive that still holds the share apply connected.
    EntryDecision removal(RecordedDrive& r, Removal why, const DriveEntry* entry,
                          std::optional<Condition> condition = std::nullopt) {
        HeldDrive& held = in_.held[r.drive.drive.index()];
        EntryDecision d;
        d.entry = entry;
        d.path = entry ? entry->path : r.drive.path;
        d.drive = r.drive.drive;
        d.act = EntryAct::Delete;
        d.outcome = EntryOutcome::Deleted;
        d.reason = EntryReason::Removal;
        d.removal = why;
        d.held = held.share();
        d.condition = std::move(condition);
        d.config.remote_path = r.drive.path;
        held = HeldDrive{};
        r.verdict = RecordVerdict::Remove;
        return d;
    }

    // Whether the user is in `group`, nullopt when the system cannot say; each
    // group is looked up once (names compared without regard to case).
    std::optional<bool> member(const std::string& group) {
        const std::string key = text::to_upper(group);
        if (auto known = membership_.find(key); known != membership_.end()) return known->second;
        auto is_member = sys_.session.is_member(group);
        std::optional<bool> answer;
        if (is_member)
            answer = *is_member;
        else
            plan_.unresolved.push_back({group, is_member.error()});
        membership_[key] = answer;
        return answer;
    }

    UnresolvedGroup* unresolved(const std::string& group) {
        auto found = std::ranges::find_if(plan_.unresolved, [&](const UnresolvedGroup& u) {
            return text::to_upper(u.group) == text::to_upper(group);
        });
        return found == plan_.unresolved.end() ? nullptr : &*found;
    }

    // The groups are looked up in order and no further than needed: a member
    // of one member_of group is not asked about the others.
    Applicability applicability(const DriveEntry& e) {
        Applicability a;
        const std::string* unknown = nullptr;
        auto undecided = [&](const std::string& group) {
            if (!unknown) unknown = &group;
        };
        auto member = [&](const std::string& group) {
            auto m = this->member(group);
            if (!m) a.unresolved.push_back(group);
            return m;
        };
        bool member_of_failed = false;
        if (!e.member_of.empty()) {
            bool in_one = false;
            const std::string* first_unknown = nullptr;
            for (const auto& g : e.member_of) {
                const auto m = member(g);
                if (!m && !first_unknown) first_unknown = &g;
                if (m && *m) {
                    in_one = true;
                    break;
                }
            }
            if (!in_one) {
                if (!first_unknown) {
                    a.kind = Applicability::Kind::NotApplicable;
                    a.condition = {false, e.member_of};
                    return a;
                }
                undecided(*first_unknown);
                member_of_failed = true;
            }
        }
        for (const auto& g : e.not_member_of) {
            const auto m = member(g);
            if (m && *m) {
                a.kind = Applicability::Kind::NotApplicable;
                a.condition = {true, {g}};
                return a;
            }
            if (!m) undecided(g);
        }
        if (!unknown) return a;
        a.kind = Applicability::Kind::Undecided;
        a.undecided = *unresolved(*unknown);
        // Unresolved groups counted as ones the user is not in.
        a.applies_by_default = !member_of_failed;
        if (member_of_failed) a.default_condition = {false, e.member_of};
        return a;
    }

    // The decision taken counted the user as not a member of the groups that could not be looked up.
    void count_as_not_member(const Applicability& a) {
        for (const auto& g : a.unresolved) unresolved(g)->counted_as_not_member = true;
    }

    // The letter that already holds the share, else the first free one from Z:
    // down that no other entry names and no earlier "*" entry got.
    std::optional<DriveLetter> choose_letter(const DriveEntry& e) {
        for (std::size_t i = DriveLetter::kCount; i-- > 0;)
            if (in_.held[i].network() && identity::same_connected_share(e.path, in_.held[i].share()))
                return DriveLetter::from_index(i);
        auto letter = first_free_letter(sys_.network, [&](DriveLetter l) {
            const std::size_t i = l.index();
            return in_.held[i].network() || named_[i] || claimed_[i];
        });
        if (letter) claimed_[letter->index()] = true;
        return letter;
    }

    EntryDecision plan_at(const DriveEntry& e, DriveLetter drive) {
        HeldDrive& held = in_.held[drive.index()];
        auto result = [&](EntryOutcome o, EntryReason r) {
            EntryDecision d = decided(e, drive, o, r);
            d.held = held.share();
            return d;
        };

        if (!held.network()) {
            const auto kind = sys_.network.drive_kind(drive.text());
            if (is_local_kind(kind)) {
                EntryDecision d = result(e.action == Action::Delete   ? EntryOutcome::Unchanged
                                         : e.action == Action::Create ? EntryOutcome::Skipped
                                                                      : EntryOutcome::Failed,
                                         EntryReason::LocalDrive);
                d.local_kind = kind;
                return d;
            }
        }

        const bool same = held.network() && !e.path.empty() && identity::same_connected_share(e.path, held.share());
        switch (e.action) {
            case Action::Delete: {
                if (!held.network()) return result(EntryOutcome::Unchanged, EntryReason::NotMapped);
                if (!e.path.empty() && !same) return result(EntryOutcome::Unchanged, EntryReason::HoldsOther);
                EntryDecision d = result(EntryOutcome::Deleted, EntryReason::Delete);
                d.act = EntryAct::Delete;
                held = HeldDrive{};
                return d;
            }
            case Action::Create:
                if (same && !held.connected.empty()) return result(EntryOutcome::Unchanged, EntryReason::UpToDate);
                if (held.network() && !same) return result(EntryOutcome::Skipped, EntryReason::HoldsOther);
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
        std::unreachable();
    }

    // A correct drive whose label may differ.
    EntryDecision plan_relabel(const DriveEntry& e, DriveLetter drive) {
        EntryDecision d = decided(e, drive, EntryOutcome::Unchanged, EntryReason::UpToDate);
        if (!e.label) return d;
        if (auto current = sys_.session.drive_label(e.path); current && *current == e.label) return d;
        d.act = EntryAct::Relabel;
        d.outcome = EntryOutcome::Relabelled;
        d.reason = EntryReason::Relabel;
        d.label = e.label;
        d.config.remote_path = e.path;
        return d;
    }

    // The password for the entry's user (none for the logged-on user's own
    // credentials), read from the vault once and judged as every command
    // judges a stored credential; a decision that ends the entry otherwise.
    std::optional<EntryDecision> password_for(const DriveEntry& e, DriveLetter drive, EntryDecision& d) {
        if (!e.user) return std::nullopt;
        const std::string& user = *e.user;
        const identity::CredentialKey key(user, e.path);
        auto read = vault::read_credential(sys_.credentials, key.service_name(), user);
        auto stop = [&](EntryOutcome o, EntryReason r) { return decided(e, drive, o, r); };
        switch (read.state) {
            case vault::CredentialState::Ok:
                if (in_.judge)
                    if (const auto* refusal = in_.judge->holding_back(key, read.password.view())) {
                        EntryDecision s = stop(EntryOutcome::Skipped, EntryReason::Refused);
                        s.refusal = PasswordRefusal{refusal->key, refusal->code};
                        return s;
                    }
                d.password = std::move(read.password);
                d.password_source = PasswordSource::Stored;
                return std::nullopt;
            case vault::CredentialState::VaultUnavailable:
            case vault::CredentialState::Unnamed: {
                EntryDecision s = stop(EntryOutcome::Failed, EntryReason::VaultError);
                s.error = Error(*read.error);
                return s;
            }
            case vault::CredentialState::Unreadable:
            case vault::CredentialState::Missing:
                break;
        }
        const bool unreadable = read.state == vault::CredentialState::Unreadable;
        if (in_.ask) {
            auto typed = in_.ask(e, unreadable);
            if (!typed) {
                EntryDecision s = stop(EntryOutcome::Failed, EntryReason::PromptFailed);
                s.error = std::move(typed).error();
                return s;
            }
            d.password = std::move(*typed);
            d.password_source = PasswordSource::Typed;
            return std::nullopt;
        }
        return stop(EntryOutcome::Skipped, unreadable ? EntryReason::NotAPassword : EntryReason::NoPassword);
    }

    // Connects the entry's share at `drive`, replacing what holds it when
    // `replacing`; the password is read before anything is decided.
    EntryDecision plan_connect(const DriveEntry& e, DriveLetter drive, HeldDrive& held, bool replacing) {
        EntryDecision d = decided(e, drive, replacing ? EntryOutcome::Replaced : EntryOutcome::Connected,
                                  replacing ? EntryReason::Replace : EntryReason::Connect);
        if (auto stop = password_for(e, drive, d)) return std::move(*stop);
        d.act = EntryAct::Connect;
        d.held = held.share();
        d.config.drive = drive;
        d.config.remote_path = e.path;
        d.config.username = e.user.value_or("");
        if (e.user) d.config.service_name = identity::CredentialKey(*e.user, e.path).service_name();
        d.config.max_retries = in_.max_retries;
        d.config.mode = e.persistent ? platform::ConnectMode::Persistent : platform::ConnectMode::Temporary;
        if (replacing) d.replaces = held.share();
        d.label = e.label;
        held.connected = e.path;
        held.remembered = e.persistent ? e.path : std::string();
        return d;
    }

    platform::System& sys_;
    ProfilePlanInput in_;
    ProfilePlan plan_;
    std::array<bool, DriveLetter::kCount> named_{}, claimed_{};
    std::map<std::string, std::optional<bool>> membership_;
};

}  // namespace

Result<HeldDrives> read_held_drives(platform::Network& network) {
    HeldDrives held{};
    for (auto scope : {platform::NetScope::Connected, platform::NetScope::Remembered}) {
        ASSIGN_OR_RETURN(auto resources, network.enumerate(scope));
        for (const auto& r : resources) {
            // A connection without a letter, or with another name, holds no drive.
            auto letter = DriveLetter::from_device_name(r.local_name);
            if (!letter) continue;
            auto& h = held[letter->index()];
            (scope == platform::NetScope::Connected ? h.connected : h.remembered) = r.remote_name;
        }
    }
    return held;
}

std::string_view outcome_name(EntryOutcome outcome) { return kOutcomeNames[static_cast<std::size_t>(outcome)]; }
std::string_view outcome_words(EntryOutcome outcome) { return kOutcomeWords[static_cast<std::size_t>(outcome)]; }

std::string_view removal_name(Removal removal) {
    switch (removal) {
        case Removal::None: return "";
        case Removal::NoLongerApplies: return "no_longer_applies";
        case Removal::NotInProfile: return "not_in_profile";
    }
    return "";
}

ProfilePlan plan_profile(platform::System& sys, ProfilePlanInput input) {
    return Planner(sys, std::move(input)).run();
}

std::vector<registry::AppliedDrive> applied_after(const ProfilePlan& plan, std::string_view profile,
                                                  std::span<const EntryOutcome> outcomes) {
    std::vector<registry::AppliedDrive> after;
    for (const auto& r : plan.recorded)
        if (r.verdict == RecordVerdict::Keep ||
            (r.verdict == RecordVerdict::Remove && outcomes[r.decision] != EntryOutcome::Deleted))
            after.push_back(r.drive);
    for (std::size_t i = plan.first_entry; i < plan.decisions.size(); ++i) {
        const EntryDecision& d = plan.decisions[i];
        const DriveEntry& e = *d.entry;
        if (!e.remove_when_not_applied || d.act != EntryAct::Connect ||
            (outcomes[i] != EntryOutcome::Connected && outcomes[i] != EntryOutcome::Replaced))
            continue;
        registry::AppliedDrive connected{std::string(profile), e.drive, *d.drive, e.path};
        std::erase_if(after, [&](const registry::AppliedDrive& a) {
            return a.drive == connected.drive ||
                   (a.entry_drive == e.drive && identity::same_connected_share(a.path, e.path));
        });
        after.push_back(std::move(connected));
    }
    return after;
}

}  // namespace norvex::mapping
