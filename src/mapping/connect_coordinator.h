// Connecting several drives at once without costing more than connecting them
// one by one did, in failed logons or in attempts on a dead server:
// - a server that does not answer is retried by one drive only, its first
//   (the lead); the others on it make their first attempt alongside, and
//   after a failed one wait for the lead, and stop when it gives up;
// - until one connection with a user's stored password has succeeded, that
//   user's attempts go one at a time, first attempts in drive order, so that a
//   refused password is tried once; a refusal stops the user's other drives;
// - at most kMaxInFlight attempts are made at the same time.
// Every member is safe to call from the drives' threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mapping/map_network_drive.h"
#include "util/error.h"

namespace norvex::mapping {

// Twice the usual 8: a profile with ten or so drives still connects them in
// one round, and 26 letters cannot flood a server.
inline constexpr std::size_t kMaxInFlight = 16;

struct CoordinatedDrive {
    std::string letter;    // "Z:", for messages
    std::string server;    // the server's key: drives with equal keys share a server
    std::string user;      // the user name's key: drives with equal keys share a password's account
    std::string username;     // as shown in messages
    std::string remote_path;  // as shown in messages
};

// A refused logon that stops a user's drives: the share and the system's code.
struct UserRefusal {
    std::string username;
    std::string remote_path;
    std::uint32_t code = 0;
};

class ConnectCoordinator {
public:
    // `drives` in the order their threads start (the first of a server is its lead).
    explicit ConnectCoordinator(std::vector<CoordinatedDrive> drives);

    // A refusal known before the run: the user's drives are stopped without an attempt.
    void refuse_user(const std::string& user_key, UserRefusal refusal);

    // The gate for drive `index`'s attempts; the coordinator must outlive it.
    std::unique_ptr<AttemptGate> gate(std::size_t index);
    // Drive `index` is done, with map_network_drive's result.
    void finished(std::size_t index, const Result<void>& outcome);

    // The refusal that stopped drive `index` before an attempt of its own, if one did.
    std::optional<UserRefusal> stopped_by_refusal(std::size_t index) const;

private:
    class Gate;
    struct ServerState {
        std::size_t lead = 0;
        bool lead_done = false;
        std::optional<std::string> gave_up;  // the lead's final error when it gave up on an unreachable server
    };
    struct UserState {
        bool accepted = false;  // a connection with the password succeeded
        std::optional<UserRefusal> refused;
        bool attempt_in_flight = false;
        std::vector<std::size_t> order;  // the user's drives, in start order
        std::size_t turn = 0;            // who may make a first attempt next
    };
    struct DriveState {
        bool first_answered = false;
        bool done = false;
        bool stopped_by_refusal = false;
    };

    Result<void> before_attempt(std::size_t index, std::uint32_t attempt);
    void after_attempt(std::size_t index, std::uint32_t attempt, const Result<void>& answer);
    void advance_turn(UserState& user);  // under the lock

    std::vector<CoordinatedDrive> drives_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, ServerState> servers_;
    std::map<std::string, UserState> users_;
    std::vector<DriveState> states_;
    std::size_t in_flight_ = 0;
};

}  // namespace norvex::mapping
