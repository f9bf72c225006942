// The rules under which the drives of one run are connected, as a state
// machine: no threads, no clock and no I/O inside. It is given the drives and
// the answers of the run (an attempt answered, a pause over, a server's check
// answered) and says which actions may start now; the drive executor carries
// them out. The rules, so that connecting in parallel never costs more than one
// by one did, in refused logons or in attempts on a dead server:
// - until a password has been accepted once, the attempts with the stored
//   passwords of its account go one at a time (a domain account's refused
//   logons all count at the same domain controller); a refusal then stops every
//   drive with that password;
// - once it has been accepted somewhere, the first attempt with it on each
//   other server is made alone on that server (servers in parallel), and that
//   server's other drives with it follow only after it succeeded there; a
//   refusal there stops that server's drives with the password;
// - a server that does not answer is retried by one drive at a time, its first
//   drive that is not done; the others on it make their first attempt, pause,
//   and wait for that one, and stop when it gives up;
// - when the servers are checked first (does each answer on the SMB port?), a
//   password's first attempts wait for the first check that answers, or for all
//   of them, and go first to the drives whose servers answered, in the order
//   they answered; the rest follow in drive order. A check never skips a drive;
// - connections with the logged-on user's own credentials follow the server
//   rule only: norvex holds no password of theirs;
// - replacing a drive is three steps (a connection without a letter that checks
//   the new share, the old drive's disconnection, the connection), each attempt
//   of the first and last under the rules above (the check is left out when
//   the letter already holds the same share);
// - at most kMaxInFlight connection attempts are made at the same time.
// Every action handed out must be answered exactly once (the executor's tickets
// answer for a dropped one); the machine counts the attempts itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvex::mapping {

// Twice the usual 8: a profile with ten or so drives still connects them in
// one round, and 26 letters cannot flood a server.
inline constexpr std::size_t kMaxInFlight = 16;

// What an attempt's answer means for the run.
enum class Answer : std::uint8_t {
    Accepted,   // connected (or the letter already held the share)
    Refused,    // Windows refused the logon of the credential
    Transient,  // the network or the server did not answer: worth another attempt
    Conflict,   // the server holds a connection of this computer under another user (1219)
    Final,      // any other failure from the system: another attempt would get the same answer
    Dropped,    // the attempt ended without an answer (an internal error)
};

struct MachineDrive {
    std::string server;    // equal keys: one server
    std::string account;   // equal keys: one account; empty for the logged-on user's own credentials
    std::string password;  // equal keys: one account and one password; empty with `account`
    // Replacing what the letter holds: the old drive is disconnected before the
    // connection, and with `check` the new share is first checked.
    bool replace = false, check = false;
    std::uint32_t max_attempts = 1;  // per connection step
};

enum class Step : std::uint8_t { Check, Disconnect, Connect };

struct Action {
    enum class Kind : std::uint8_t { Probe, Attempt, Disconnect, Pause };
    Kind kind = Kind::Attempt;
    std::size_t target = 0;     // the drive; the server's index (server_of) for a Probe
    Step step = Step::Connect;  // Attempt: Check or Connect
    std::uint32_t attempt = 0;  // Attempt: its number in its step, from 1; Pause: the attempt it follows
    std::uint64_t id = 0;       // the action's own number in the run
};

// How a drive ended.
enum class DriveEnd : std::uint8_t {
    Pending,
    Connected,
    Failed,            // its last attempt's answer ended it
    HeldBack,          // its password was refused before an attempt of its own (see `cause`)
    ServerGaveUp,      // its server did not answer the attempts another drive made (see `cause`)
    DisconnectFailed,  // replacing: the old drive could not be disconnected
};

class ConnectMachine {
public:
    // `drives` in their order; `probing`: each server is checked before the
    // first attempts, and the machine waits for those checks as said above.
    explicit ConnectMachine(const std::vector<MachineDrive>& drives, bool probing = false);

    // The actions that may start now; each is in flight until answered.
    std::vector<Action> take_ready();
    void answer_attempt(const Action& action, Answer answer);
    void answer_disconnect(const Action& action, bool disconnected);
    void pause_over(const Action& action);
    void answer_probe(const Action& action, bool answered);

    // The drives that ended since the last call, in the order they ended.
    std::vector<std::size_t> take_finished();
    // Every drive ended and every check answered.
    bool done() const;

    DriveEnd end(std::size_t drive) const { return drives_[drive].end; }
    // HeldBack: the drive whose refused attempt held it back.
    // ServerGaveUp: the drive that made the attempts on the server.
    std::size_t cause(std::size_t drive) const { return drives_[drive].cause; }
    // The step and attempt the drive's last answer was for.
    Step step(std::size_t drive) const { return drives_[drive].step; }
    std::uint32_t attempts(std::size_t drive) const { return drives_[drive].attempt; }
    std::size_t server_of(std::size_t drive) const { return drives_[drive].server; }
    // Whether the server's check said it answers; nullopt when it was not
    // checked or has not answered yet.
    std::optional<bool> probe_answered(std::size_t server) const;
    std::size_t servers() const { return servers_.size(); }
    std::size_t in_flight() const { return in_flight_; }

    // The whole state as text: equal texts, equal states (for exploring them).
    std::string fingerprint() const;

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // PauseDue: a pause to hand out; Pausing: handed out.
    enum class Phase : std::uint8_t { Waiting, InFlight, PauseDue, Pausing, Done };
    struct Drive {
        std::size_t server = 0, account = kNone, password = kNone;
        bool replace = false;
        std::uint32_t max_attempts = 1;
        Phase phase = Phase::Waiting;
        Step step = Step::Connect;
        std::uint32_t attempt = 0;      // attempts made in the current step
        bool holds_account = false;     // its attempt in flight is its account's one
        bool holds_server = false;      // its attempt in flight is its password's first on the server
        std::uint64_t action = 0;       // the action in flight or pausing
        DriveEnd end = DriveEnd::Pending;
        std::size_t cause = kNone;
    };
    struct Server {
        bool alive = false;  // it answered something other than "not reachable"
        std::size_t gave_up = kNone;  // the drive that ran out of attempts on it
        enum class Probe : std::uint8_t { None, Asked, Answered, NotAnswered } probe = Probe::None;
        std::size_t rank = kNone;  // Answered: its place in the order of answers
    };
    struct Password {
        bool accepted = false;
        std::size_t refused = kNone;  // the drive refused
    };
    struct OnServer {  // one password on one server, once accepted elsewhere
        bool accepted = false, busy = false;
        std::size_t refused = kNone;
    };

    OnServer& on_server(const Drive& d) { return on_server_[d.password * servers_.size() + d.server]; }
    bool may_attempt(std::size_t index);  // settles a drive that can never attempt again
    bool probes_pending() const;
    void finish(std::size_t index, DriveEnd end, std::size_t cause = kNone);
    Drive& in_flight(const Action& action, Phase phase);

    std::vector<Drive> drives_;
    std::vector<Server> servers_;
    std::vector<Password> passwords_;
    std::vector<bool> account_busy_;
    std::vector<OnServer> on_server_;
    std::vector<std::size_t> finished_;
    std::size_t in_flight_ = 0;
    std::size_t probes_asked_ = 0, probes_done_ = 0, probes_answered_ = 0;
    std::uint64_t next_action_ = 1;
    bool probing_ = false;
    bool started_ = false;
};

}  // namespace norvex::mapping
