#include "mapping/connect_coordinator.h"

#include <utility>

#include "mapping/connect_answers.h"
#include "text/control_characters.h"

namespace norvex::mapping {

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

ConnectCoordinator::ConnectCoordinator(std::vector<CoordinatedDrive> drives)
    : drives_(std::move(drives)), states_(drives_.size()) {
    for (std::size_t i = 0; i < drives_.size(); ++i) {
        if (auto [server, added] = servers_.try_emplace(drives_[i].server); added) server->second.lead = i;
        users_[drives_[i].user].order.push_back(i);
    }
}

void ConnectCoordinator::refuse_user(const std::string& user_key, UserRefusal refusal) {
    std::lock_guard lock(mutex_);
    auto& user = users_[user_key];
    if (!user.refused) user.refused = std::move(refusal);
}

std::unique_ptr<AttemptGate> ConnectCoordinator::gate(std::size_t index) { return std::make_unique<Gate>(*this, index); }

Result<void> ConnectCoordinator::before_attempt(std::size_t index, std::uint32_t attempt) {
    const CoordinatedDrive& drive = drives_[index];
    std::unique_lock lock(mutex_);
    auto& server = servers_[drive.server];
    auto& user = users_[drive.user];
    for (;;) {
        if (user.refused) {
            states_[index].stopped_by_refusal = true;
            const auto& r = *user.refused;
            return fail("skipped: the stored password of " + text::show_control_characters(r.username) +
                        " was refused on " + text::show_control_characters(r.remote_path) + " (error " +
                        std::to_string(r.code) + "); store the new one with: norvex store -u " +
                        text::show_control_characters(r.username) + " -r " +
                        text::show_control_characters(r.remote_path) +
                        " (or try it again with: norvex reconnect --retry-refused)");
        }
        // Every drive makes its first attempt; after that, one that is not its
        // server's lead leaves the retrying to the lead.
        const bool follower_retry = server.lead != index && attempt > 1;
        if (follower_retry && server.gave_up)
            return fail("its server did not answer the attempts made for " + drives_[server.lead].letter + " " +
                        *server.gave_up);
        const bool server_ready = !follower_retry || server.lead_done;
        const bool user_ready =
            user.accepted || (!user.attempt_in_flight && (attempt > 1 || user.order[user.turn] == index));
        if (server_ready && user_ready && in_flight_ < kMaxInFlight) break;
        changed_.wait(lock);
    }
    ++in_flight_;
    if (!user.accepted) user.attempt_in_flight = true;
    return {};
}

void ConnectCoordinator::after_attempt(std::size_t index, std::uint32_t attempt, const Result<void>& answer) {
    const CoordinatedDrive& drive = drives_[index];
    {
        std::lock_guard lock(mutex_);
        --in_flight_;
        auto& user = users_[drive.user];
        user.attempt_in_flight = false;
        if (answer) {
            user.accepted = true;
        } else if (is_logon_refusal(answer.error()) && !user.refused) {
            user.refused = UserRefusal{drive.username, drive.remote_path, answer.error().code};
        }
        if (attempt == 1) {
            states_[index].first_answered = true;
            advance_turn(user);
        }
    }
    changed_.notify_all();
}

void ConnectCoordinator::finished(std::size_t index, const Result<void>& outcome) {
    const CoordinatedDrive& drive = drives_[index];
    {
        std::lock_guard lock(mutex_);
        states_[index].done = true;
        advance_turn(users_[drive.user]);
        auto& server = servers_[drive.server];
        if (server.lead == index) {
            server.lead_done = true;
            // The attempts ran out on an unreachable server.
            if (!outcome && is_transient(outcome.error())) server.gave_up = outcome.error().text;
        }
    }
    changed_.notify_all();
}

void ConnectCoordinator::advance_turn(UserState& user) {
    while (user.turn + 1 < user.order.size()) {
        const DriveState& current = states_[user.order[user.turn]];
        if (!current.first_answered && !current.done) return;
        ++user.turn;
    }
}

std::optional<UserRefusal> ConnectCoordinator::stopped_by_refusal(std::size_t index) const {
    std::lock_guard lock(mutex_);
    if (!states_[index].stopped_by_refusal) return std::nullopt;
    return users_.at(drives_[index].user).refused;
}

}  // namespace norvex::mapping
