// The rules under which several drives are connected at once, so that doing it
// in parallel never costs more than one by one did, in failed logons or in
// attempts on a dead server:
// - a server that does not answer is retried by one drive only, its first
//   (the lead); the others on it make their first attempt alongside, and
//   after a failed one wait for the lead, and stop when it gives up;
// - until a password has been accepted once, the attempts with the stored
//   passwords of its account go one at a time (a domain account's refused
//   logons all count at the same domain controller), first attempts in drive
//   order; a refusal then stops every drive with that password;
// - once it has been accepted somewhere, the first attempt with it on each
//   other server is made alone on that server (servers in parallel), and that
//   server's other drives follow only after it succeeded there; a refusal there
//   stops that server's drives with the password, so no server ever sees two
//   refused attempts with one password in a run;
// - connections with the logged-on user's own credentials follow the server
//   rule only: norvex holds no password of theirs;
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
#include <utility>
#include <vector>

#include "identity/credential_key.h"
#include "mapping/map_network_drive.h"
#include "util/error.h"

namespace norvex::mapping {

// Twice the usual 8: a profile with ten or so drives still connects them in
// one round, and 26 letters cannot flood a server.
inline constexpr std::size_t kMaxInFlight = 16;

struct CoordinatedDrive {
    std::string letter;    // "Z:", for messages
    std::string server;    // the server's key: drives with equal keys share a server
    // The account's key (drives with equal keys share an account) and the
    // password's (equal keys: one account, one password). Both empty for the
    // logged-on user's own credentials.
    std::string account;
    std::string password;
    std::string username;     // as shown in messages
    std::string remote_path;  // as shown in messages
};

// A refused logon that stops a password's drives: the share and the system's code.
struct PasswordRefusal {
    identity::CredentialKey key;  // the credential whose password was refused
    std::uint32_t code = 0;
};

// The line of a drive held back by a refusal of its password.
std::string refusal_skip_text(const PasswordRefusal& refusal, std::string_view retry_command);

class ConnectCoordinator {
public:
    // `drives` in the order their threads start (the first of a server is its
    // lead); `retry_command` is what a skipped drive's line offers for trying a
    // refused password again.
    ConnectCoordinator(std::vector<CoordinatedDrive> drives, std::string retry_command);

    // A refusal known before the run: the password's drives are stopped without an attempt.
    void refuse_password(const std::string& password_key, PasswordRefusal refusal);

    // The gate for drive `index`'s attempts; the coordinator must outlive it.
    std::unique_ptr<AttemptGate> gate(std::size_t index);
    // Drive `index` is done, with its connection's result. Every drive must be
    // finished, even one that never reached an attempt, or drives after it wait.
    void finished(std::size_t index, const Result<void>& outcome);

    // The refusal that stopped drive `index` before an attempt of its own, if one did.
    std::optional<PasswordRefusal> stopped_by_refusal(std::size_t index) const;

private:
    class Gate;
    struct ServerState {
        std::size_t lead = 0;
        bool lead_done = false;
        std::optional<std::string> gave_up;  // the lead's final error when it gave up on an unreachable server
    };
    // Drives taking turns for a first attempt made alone.
    struct Turns {
        std::vector<std::size_t> order;  // in start order
        std::size_t turn = 0;            // who may make a first attempt next
    };
    struct PasswordState {
        bool accepted = false;  // a connection with it succeeded
        std::optional<PasswordRefusal> refused;
        Turns turns;
    };
    // One password on one server, once it was accepted elsewhere.
    struct PasswordOnServer {
        bool accepted = false;
        bool attempt_in_flight = false;
        std::optional<PasswordRefusal> refused;
        Turns turns;
    };
    struct DriveState {
        bool first_answered = false;
        bool done = false;
        std::optional<PasswordRefusal> stopped_by;
    };

    Result<void> before_attempt(std::size_t index, std::uint32_t attempt);
    void after_attempt(std::size_t index, std::uint32_t attempt, const Result<void>& answer);
    void advance(Turns& turns);  // under the lock
    bool has_turn(const Turns& turns, std::size_t index) const { return turns.order[turns.turn] == index; }
    PasswordOnServer& on_server(std::size_t index) {
        return on_server_[{drives_[index].password, drives_[index].server}];
    }

    std::vector<CoordinatedDrive> drives_;
    std::string retry_command_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, ServerState> servers_;
    std::map<std::string, PasswordState> passwords_;
    std::map<std::string, bool> account_busy_;  // an attempt with a password not yet accepted is in flight
    std::map<std::pair<std::string, std::string>, PasswordOnServer> on_server_;
    std::vector<DriveState> states_;
    std::size_t in_flight_ = 0;
};

}  // namespace norvex::mapping
