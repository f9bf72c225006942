/*
 * Decides when each of several drives connecting at once may make an attempt. before_attempt
 * blocks until the drive may go, or fails to stop it; after_attempt records the answer, finished
 * records the end of a drive, and both wake the waiting ones. Until a password is accepted, its
 * attempts run one at a time for the account; after that, one at a time on each server that has
 * not yet accepted it. An attempt let through must be followed by after_attempt, which frees its
 * place, and drives waiting behind another rely on its finished call.
 */
#include "mapping/connect_coordinator.h"

#include <utility>

#include "mapping/connect_answers.h"

namespace norvex::mapping {

std::string refusal_skip_text(const PasswordRefusal& refusal, std::string_view retry_command) {
    const std::string user = refusal.key.shown_username();
    const std::string share = refusal.key.shown_remote_path();
    return "skipped: the stored password of " + user + " was refused on " + share + " (error " +
           std::to_string(refusal.code) + "); store the new one with: norvex store -u " + user + " -r " + share +
           " (or try it again with: " + std::string(retry_command) + ")";
}

// Binds one drive's index to the coordinator. It keeps a reference, so the coordinator must
// outlive its gates.
class ConnectCoordinator::Gate : public AttemptGate {
public:
    Gate(ConnectCoordinator& owner, std::size_t index) : owner_(owner), index_(index) {}
    Result<void> before_attempt(std::uint32_t attempt) override { return owner_.before_attempt(index_, attempt); }
    void after_attempt(std::uint32_t attempt, const Result<void>& answer) override {
        owner_.after_attempt(index_, attempt, answer);
    }

private:
    ConnectCoordinator& owner_;
    std::size_t index_;
};

ConnectCoordinator::ConnectCoordinator(std::vector<CoordinatedDrive> drives, std::string retry_command)
    : drives_(std::move(drives)), retry_command_(std::move(retry_command)), states_(drives_.size()) {
    for (std::size_t i = 0; i < drives_.size(); ++i) {
        // try_emplace adds a server only once, so the first drive listed for it becomes its lead.
        if (auto [server, added] = servers_.try_emplace(drives_[i].server); added) server->second.lead = i;
        // A drive without a password joins no queue; only its server's lead and the overall limit
        // can hold it back.
        if (drives_[i].password.empty()) continue;
        passwords_[drives_[i].password].turns.order.push_back(i);
        on_server(i).turns.order.push_back(i);
    }
}

void ConnectCoordinator::refuse_password(const std::string& password_key, PasswordRefusal refusal) {
    std::lock_guard lock(mutex_);
    auto& password = passwords_[password_key];
    // The first refusal recorded is the one kept and shown. Drives with this password then fail in
    // before_attempt without trying.
    if (!password.refused) password.refused = std::move(refusal);
}

std::unique_ptr<AttemptGate> ConnectCoordinator::gate(std::size_t index) { return std::make_unique<Gate>(*this, index); }

Result<void> ConnectCoordinator::before_attempt(std::size_t index, std::uint32_t attempt) {
    const CoordinatedDrive& drive = drives_[index];
    const bool with_password = !drive.password.empty();
    std::unique_lock lock(mutex_);
    auto& server = servers_[drive.server];
    DriveState& state = states_[index];
    // Waiting gives up the mutex, so everything is tested again after each wake-up.
    for (;;) {
        bool password_ready = true;
        if (with_password) {
            auto& password = passwords_[drive.password];
            auto& here = on_server(index);
            // A refusal of the password as such comes before one on this server alone. It is also
            // noted in the drive's state, where stopped_by_refusal finds it.
            if (const auto& refused = password.refused ? password.refused : here.refused) {
                state.stopped_by = refused;
                return fail(refusal_skip_text(*refused, retry_command_));
            }
            // Only a first attempt needs the turn. By the time of a retry the turn may have moved
            // on, and it never moves back, so asking for it again could block the drive forever.
            if (!password.accepted)
                password_ready = !account_busy_[drive.account] && (attempt > 1 || has_turn(password.turns, index));
            else if (!here.accepted)
                password_ready = !here.attempt_in_flight && (attempt > 1 || has_turn(here.turns, index));
        }
        // Every drive makes its first attempt; after that, one that is not its
        // server's lead leaves the retrying to the lead.
        const bool follower_retry = server.lead != index && attempt > 1;
        // With drives 0 and 1 on one server, drive 1's second attempt waits until drive 0 has
        // finished. It fails here if drive 0 found the server unreachable to the end, and goes on
        // otherwise.
        if (follower_retry && server.gave_up)
            return fail("its server did not answer the attempts made for " + drives_[server.lead].letter + " " +
                        *server.gave_up);
        const bool server_ready = !follower_retry || server.lead_done;
        if (server_ready && password_ready && in_flight_ < kMaxInFlight) break;
        changed_.wait(lock);
    }
    // Counted under the same lock as the tests above, so two drives cannot both take the last
    // place.
    ++in_flight_;
    if (with_password) {
        // Marks the same thing the loop tested: the account while the password is unproven,
        // otherwise the password on this server.
        if (!passwords_[drive.password].accepted)
            account_busy_[drive.account] = true;
        else if (!on_server(index).accepted)
            on_server(index).attempt_in_flight = true;
    }
    return {};
}

void ConnectCoordinator::after_attempt(std::size_t index, std::uint32_t attempt, const Result<void>& answer) {
    const CoordinatedDrive& drive = drives_[index];
    {
        std::lock_guard lock(mutex_);
        --in_flight_;
        if (!drive.password.empty()) {
            auto& password = passwords_[drive.password];
            auto& here = on_server(index);
            // Which of the two "alone" attempts this was, if either.
            const bool account_attempt = !password.accepted;
            if (account_attempt) account_busy_[drive.account] = false;
            here.attempt_in_flight = false;
            if (answer) {
                // One success proves the password everywhere, but only this server as one that
                // takes it. If it is accepted on server a and then refused on b, only the drives
                // on b are stopped.
                password.accepted = here.accepted = true;
            } else if (is_logon_refusal(answer.error())) {
                PasswordRefusal refusal{identity::CredentialKey(drive.username, drive.remote_path),
                                        answer.error().code};
                // Refused before it was ever accepted: the password itself is
                // wrong. Refused after: this server does not take it.
                auto& refused = account_attempt ? password.refused : here.refused;
                if (!refused) refused = std::move(refusal);
            }
            // Later attempts leave the turns alone, since the first answer has already let the
            // next drive go.
            if (attempt == 1) {
                states_[index].first_answered = true;
                advance(password.turns);
                advance(here.turns);
            }
        }
    }
    changed_.notify_all();
}

void ConnectCoordinator::finished(std::size_t index, const Result<void>& outcome) {
    const CoordinatedDrive& drive = drives_[index];
    {
        std::lock_guard lock(mutex_);
        states_[index].done = true;
        // A drive that was stopped before its first attempt has no answer, so its done mark is
        // what lets the queues move past it.
        if (!drive.password.empty()) {
            advance(passwords_[drive.password].turns);
            advance(on_server(index).turns);
        }
        auto& server = servers_[drive.server];
        if (server.lead == index) {
            // Set whatever the outcome, so that waiting followers are released after a success or
            // a final failure too.
            server.lead_done = true;
            // The attempts ran out on an unreachable server.
            if (!outcome && is_transient(outcome.error())) server.gave_up = outcome.error().text;
        }
    }
    changed_.notify_all();
}

void ConnectCoordinator::advance(Turns& turns) {
    // Skips drives that have answered or finished, and stops at the last entry so that the turn
    // stays a valid index. With the order 0, 2, 5 and drives 0 and 2 done, the turn goes to drive
    // 5. An empty queue is left as it is.
    while (turns.turn + 1 < turns.order.size()) {
        const DriveState& current = states_[turns.order[turns.turn]];
        if (!current.first_answered && !current.done) return;
        ++turns.turn;
    }
}

std::optional<PasswordRefusal> ConnectCoordinator::stopped_by_refusal(std::size_t index) const {
    std::lock_guard lock(mutex_);
    // Copied out under the lock; empty when no refusal stopped the drive.
    return states_[index].stopped_by;
}

}  // namespace norvex::mapping
