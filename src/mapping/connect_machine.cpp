/*
 * Turns a list of drives into numbered actions, and the answers to them into each drive's next
 * state. The caller alternates between take_ready, which hands out whatever may start, and the
 * answer methods and pause_over, which only change state, so nothing new starts until take_ready
 * is called again. Drives affect each other through shared server, account and password records,
 * which may_attempt reads and answer_attempt updates. No method takes a lock, so calls from
 * several threads must be serialised outside.
 */
#include "mapping/connect_machine.h"

#include <algorithm>
#include <map>
#include <numeric>

#include <exception>
#include <utility>

namespace norvex::mapping {
namespace {

// A broken rule of the machine's use is a fault of the program: the fatal-error hook reports it.
[[noreturn]] void fatal(const char*) { std::terminate(); }

}  // namespace

ConnectMachine::ConnectMachine(const std::vector<MachineDrive>& drives, bool probing) : probing_(probing) {
    std::map<std::string, std::size_t> servers, accounts, passwords;
    auto index_of = [](std::map<std::string, std::size_t>& keys, const std::string& key) {
        // size() is read before the insertion, so a new key gets the next free index and a known
        // key keeps its own: servers a, b, a become 0, 1, 0.
        return keys.try_emplace(key, keys.size()).first->second;
    };
    for (const auto& d : drives) {
        Drive& drive = drives_.emplace_back();
        drive.server = index_of(servers, d.server);
        if (!d.password.empty()) {
            drive.account = index_of(accounts, d.account);
            drive.password = index_of(passwords, d.password);
        }
        drive.replace = d.replace;
        drive.step = !d.replace ? Step::Connect : d.check ? Step::Check : Step::Disconnect;
        drive.max_attempts = d.max_attempts;
        if (drive.max_attempts == 0) fatal("a drive must be allowed one attempt");
    }
    servers_.resize(servers.size());
    passwords_.resize(passwords.size());
    account_busy_.resize(accounts.size());
    // One row per password and one column per server, the layout on_server computes: with 3
    // servers, password 1 on server 2 is entry 1 * 3 + 2 = 5.
    on_server_.resize(passwords.size() * servers.size());
}

bool ConnectMachine::probes_pending() const { return probes_done_ < probes_asked_; }

std::optional<bool> ConnectMachine::probe_answered(std::size_t server) const {
    switch (servers_[server].probe) {
        case Server::Probe::Answered: return true;
        case Server::Probe::NotAnswered: return false;
        default: return std::nullopt;
    }
}

// Only drives in Waiting or InFlight get here, and Done is never left, so each drive enters
// finished_ once.
void ConnectMachine::finish(std::size_t index, DriveEnd end, std::size_t cause) {
    Drive& d = drives_[index];
    d.phase = Phase::Done;
    d.end = end;
    d.cause = cause;
    finished_.push_back(index);
}

// Not a plain query: a drive whose password was refused or whose server gave up is finished here.
// Refusals are looked at before the waiting rules, so a held-back drive ends even while every slot
// is taken.
bool ConnectMachine::may_attempt(std::size_t index) {
    Drive& d = drives_[index];
    if (d.password != kNone) {
        if (const std::size_t refused = passwords_[d.password].refused; refused != kNone) {
            finish(index, DriveEnd::HeldBack, refused);
            return false;
        }
        if (const std::size_t refused = on_server(d).refused; refused != kNone) {
            finish(index, DriveEnd::HeldBack, refused);
            return false;
        }
    }
    Server& server = servers_[d.server];
    // attempt restarts at 0 in each step, so a first attempt skips this block. With drives 0 and 1
    // on a silent server, both try once; then drive 1 waits until drive 0 is Done, and either
    // stops on gave_up or, if drive 0 ended otherwise, becomes the one that retries.
    if (d.attempt > 0 && !server.alive) {  // another attempt on a server that has not answered
        if (server.gave_up != kNone) {
            finish(index, DriveEnd::ServerGaveUp, server.gave_up);
            return false;
        }
        // Its first drive that is not done retries it; the others wait.
        for (std::size_t k = 0; k < index; ++k)
            if (drives_[k].server == d.server && drives_[k].phase != Phase::Done) return false;
    }
    if (in_flight_ >= kMaxInFlight) return false;
    if (d.password == kNone) return true;
    // An unaccepted password is limited per account, not per password, so two different passwords
    // of one account also take turns.
    if (!passwords_[d.password].accepted) {
        if (account_busy_[d.account]) return false;
        // The first check that answers says where the password goes first.
        return !(probes_answered_ == 0 && probes_pending());
    }
    return on_server(d).accepted || !on_server(d).busy;
}

std::vector<Action> ConnectMachine::take_ready() {
    std::vector<Action> ready;
    if (!started_) {
        started_ = true;
        if (probing_)
            for (std::size_t s = 0; s < servers_.size(); ++s) {
                servers_[s].probe = Server::Probe::Asked;
                ++probes_asked_;
                ready.push_back({Action::Kind::Probe, s, Step::Connect, 0, next_action_++});
            }
    }
    // Drives on the servers that answered their checks first go first; the
    // rest in drive order.
    std::vector<std::size_t> order(drives_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Servers without an answered check keep rank kNone, the largest size_t, and so sort last. The
    // drives of one server share its rank and the sort is stable, so its earliest drive is still
    // looked at first, as the retry rule expects.
    if (probing_)
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return servers_[drives_[a].server].rank < servers_[drives_[b].server].rank;
        });
    for (std::size_t i : order) {
        Drive& d = drives_[i];
        if (d.phase == Phase::PauseDue) {
            d.phase = Phase::Pausing;
            d.action = next_action_++;
            ready.push_back({Action::Kind::Pause, i, d.step, d.attempt, d.action});
            continue;
        }
        if (d.phase != Phase::Waiting) continue;
        if (d.step == Step::Disconnect) {
            d.phase = Phase::InFlight;
            d.action = next_action_++;
            ready.push_back({Action::Kind::Disconnect, i, Step::Disconnect, 0, d.action});
            continue;
        }
        if (!may_attempt(i)) continue;
        if (d.password != kNone) {
            // The hold is taken inside the loop, so a later drive in the same pass already sees
            // it: two drives with one new password yield one attempt here, not two.
            if (!passwords_[d.password].accepted) {
                account_busy_[d.account] = d.holds_account = true;
            } else if (!on_server(d).accepted) {
                on_server(d).busy = d.holds_server = true;
            }
        }
        ++in_flight_;
        ++d.attempt;
        d.phase = Phase::InFlight;
        d.action = next_action_++;
        ready.push_back({Action::Kind::Attempt, i, d.step, d.attempt, d.action});
    }
    return ready;
}

ConnectMachine::Drive& ConnectMachine::in_flight(const Action& action, Phase phase) {
    if (action.target >= drives_.size()) fatal("an answer for a drive the run does not have");
    Drive& d = drives_[action.target];
    // The id catches what the phase alone would miss: a late answer to attempt 1 while attempt 2
    // is in flight finds the right phase but an old number.
    if (d.phase != phase || d.action != action.id) fatal("an answer for an action that is not in flight");
    return d;
}

void ConnectMachine::answer_attempt(const Action& action, Answer answer) {
    if (action.kind != Action::Kind::Attempt) fatal("an attempt's answer for another action");
    const std::size_t i = action.target;
    Drive& d = in_flight(action, Phase::InFlight);
    --in_flight_;
    // Read before the flags are cleared, because a refusal below needs to know whether this
    // attempt was made under the account's turn.
    const bool account_attempt = d.holds_account;
    if (d.holds_account) account_busy_[d.account] = d.holds_account = false;
    if (d.holds_server) on_server(d).busy = d.holds_server = false;
    Server& server = servers_[d.server];
    auto next_step = [&] {
        d.step = Step::Disconnect;
        d.attempt = 0;
        d.phase = Phase::Waiting;
    };
    switch (answer) {
        case Answer::Accepted:
            server.alive = true;
            if (d.password != kNone) passwords_[d.password].accepted = on_server(d).accepted = true;
            if (d.step == Step::Check) return next_step();
            return finish(i, DriveEnd::Connected);
        case Answer::Refused:
            server.alive = true;
            if (d.password != kNone) {
                // Refused before it was ever accepted: the password itself is
                // wrong. Refused after: this server does not take it.
                std::size_t& refused = account_attempt ? passwords_[d.password].refused : on_server(d).refused;
                if (refused == kNone) refused = i;
            }
            return finish(i, DriveEnd::Failed);
        case Answer::Conflict:
            // The old drive holds the server under another user: it has to go first.
            server.alive = true;
            if (d.step == Step::Check) return next_step();
            return finish(i, DriveEnd::Failed);
        case Answer::Transient:
            // With max_attempts 3, transient answers to attempts 1 and 2 lead to a pause, and one
            // to attempt 3 ends the drive.
            if (d.attempt < d.max_attempts) {
                d.phase = Phase::PauseDue;
                return;
            }
            // Only a server that has never answered is given up. If it answered another drive,
            // this failure is the drive's own and the others keep their remaining attempts.
            if (!server.alive && server.gave_up == kNone) server.gave_up = i;
            return finish(i, DriveEnd::Failed);
        case Answer::Final:
        case Answer::Dropped:
            return finish(i, DriveEnd::Failed);
    }
}

void ConnectMachine::answer_disconnect(const Action& action, bool disconnected) {
    if (action.kind != Action::Kind::Disconnect) fatal("a disconnection's answer for another action");
    Drive& d = in_flight(action, Phase::InFlight);
    if (!disconnected) return finish(action.target, DriveEnd::DisconnectFailed);
    d.step = Step::Connect;
    d.attempt = 0;
    d.phase = Phase::Waiting;
}

void ConnectMachine::pause_over(const Action& action) {
    if (action.kind != Action::Kind::Pause) fatal("a pause's end for another action");
    in_flight(action, Phase::Pausing).phase = Phase::Waiting;
}

void ConnectMachine::answer_probe(const Action& action, bool answered) {
    if (action.kind != Action::Kind::Probe || action.target >= servers_.size() ||
        servers_[action.target].probe != Server::Probe::Asked)
        fatal("a check's answer that was not asked for");
    Server& server = servers_[action.target];
    ++probes_done_;
    // An answered check gives the server a rank but leaves alive unset, so it moves that server's
    // drives forward without releasing their retries.
    if (answered) {
        server.probe = Server::Probe::Answered;
        server.rank = probes_answered_++;
    } else {
        server.probe = Server::Probe::NotAnswered;
    }
}

std::vector<std::size_t> ConnectMachine::take_finished() { return std::exchange(finished_, {}); }

bool ConnectMachine::done() const {
    // Waiting drives that can no longer attempt are settled only in take_ready, so this can stay
    // false after the last answer until take_ready is called again.
    return !probes_pending() && std::all_of(drives_.begin(), drives_.end(), [](const Drive& d) { return d.phase == Phase::Done; });
}

// Action ids, the finished_ list and the drives' fixed settings are left out, so two orders of
// events that reach the same state give equal texts although their actions were numbered
// differently. Compare only machines built from the same input.
std::string ConnectMachine::fingerprint() const {
    std::string s;
    auto put = [&](std::size_t v) {
        s += std::to_string(v == kNone ? 999 : v);
        s += ',';
    };
    for (const auto& d : drives_) {
        for (std::size_t v : {std::size_t(d.phase), std::size_t(d.step), std::size_t(d.attempt),
                              std::size_t(d.holds_account), std::size_t(d.holds_server), std::size_t(d.end), d.cause})
            put(v);
        s += ';';
    }
    for (const auto& sv : servers_) {
        for (std::size_t v : {std::size_t(sv.alive), sv.gave_up, std::size_t(sv.probe), sv.rank}) put(v);
        s += ';';
    }
    for (const auto& p : passwords_) {
        put(p.accepted);
        put(p.refused);
    }
    for (const auto& o : on_server_) {
        put(o.accepted);
        put(o.busy);
        put(o.refused);
    }
    for (bool busy : account_busy_) put(busy);
    put(in_flight_);
    put(probes_answered_);
    put(probes_done_);
    put(started_);
    return s;
}

}  // namespace norvex::mapping
