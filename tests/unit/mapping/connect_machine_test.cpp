#include "mapping/connect_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace norvex::mapping {
namespace {

// A drive of an explored run. Credentials: an account with one of its
// passwords, or the logged-on user's own (account empty).
struct Spec {
    std::size_t server;
    std::string account, password;
    bool replace = false;  // with a check of the new share
    enum class Special { None, NoSuchShare, Throws, ConflictOnCheck, DisconnectFails } special = Special::None;
};

// How the servers answer, the same way every time they are asked.
struct World {
    std::vector<bool> alive;                             // by server: false answers "not reachable" (53) always
    std::set<std::pair<std::string, std::size_t>> refuses;  // (password, server) pairs refused
    std::vector<bool> probe_answers;                     // by server: its check answers (empty: not checked)
};

MachineDrive machine_drive(const Spec& s, std::uint32_t attempts) {
    const std::string password = s.account.empty() ? "" : s.account + "/" + s.password;
    return {"s" + std::to_string(s.server), s.account, password, s.replace, s.replace, attempts};
}

Answer answer_for(const Spec& s, const World& w, Step step) {
    if (s.special == Spec::Special::Throws) return Answer::Dropped;
    if (!w.alive[s.server]) return Answer::Transient;
    if (s.special == Spec::Special::NoSuchShare) return Answer::Final;
    if (step == Step::Check && s.special == Spec::Special::ConflictOnCheck) return Answer::Conflict;
    if (s.account.empty()) return Answer::Accepted;
    return w.refuses.count({s.account + "/" + s.password, s.server}) ? Answer::Refused : Answer::Accepted;
}

struct Totals {
    std::size_t states = 0, runs = 0;
};

// Walks every order in which the answers of a run can come, checking in each
// state what the machine promises.
class Explorer {
public:
    Explorer(std::vector<Spec> specs, World world, std::uint32_t attempts)
        : specs_(std::move(specs)), world_(std::move(world)), attempts_(attempts) {}

    std::size_t run() {
        std::vector<MachineDrive> drives;
        for (const auto& s : specs_) drives.push_back(machine_drive(s, attempts_));
        Node start(ConnectMachine(drives, !world_.probe_answers.empty()));
        start.ends.assign(specs_.size(), 0);
        settle(start);
        std::deque<Node> todo{start};
        std::unordered_set<std::string> seen{key(start)};
        while (!todo.empty()) {
            Node node = std::move(todo.front());
            todo.pop_front();
            check(node);
            if (::testing::Test::HasFailure()) return seen.size();
            for (std::size_t k = 0; k < node.outstanding.size(); ++k) {
                Node next = node;
                complete(next, k);
                if (seen.insert(key(next)).second) todo.push_back(std::move(next));
            }
        }
        return seen.size();
    }

private:
    struct Node {
        explicit Node(ConnectMachine m) : machine(std::move(m)) {}
        ConnectMachine machine;
        std::vector<Action> outstanding;
        std::map<std::pair<std::string, std::size_t>, int> refused;  // refused attempts by (password, server)
        std::set<std::string> accepted;                              // passwords accepted so far
        std::vector<int> ends;                                       // times each drive was reported finished
        std::set<std::size_t> gave_up;                               // servers a drive ran out of attempts on
        bool attempt_after_refusal = false;
        bool retry_after_give_up = false;
    };

    std::string password_of(std::size_t drive) const {
        const Spec& s = specs_[drive];
        return s.account.empty() ? "" : s.account + "/" + s.password;
    }

    static std::string key(const Node& n) {
        std::vector<std::string> actions;
        for (const auto& a : n.outstanding)
            actions.push_back(std::to_string(int(a.kind)) + ":" + std::to_string(a.target) + ":" +
                              std::to_string(int(a.step)) + ":" + std::to_string(a.attempt));
        std::sort(actions.begin(), actions.end());
        std::string k = n.machine.fingerprint() + "|";
        for (const auto& a : actions) k += a + " ";
        for (const auto& [ps, c] : n.refused) k += ps.first + std::to_string(ps.second) + "=" + std::to_string(c);
        for (const auto& p : n.accepted) k += "+" + p;
        for (int e : n.ends) k += std::to_string(e);
        for (auto s : n.gave_up) k += "g" + std::to_string(s);
        return k;
    }

    // Takes what the machine hands out after an event.
    void settle(Node& n) {
        for (const auto& a : n.machine.take_ready()) {
            if (a.kind == Action::Kind::Attempt) {
                const Spec& s = specs_[a.target];
                // No attempt with a password once a refusal of it is known.
                for (const auto& [ps, count] : n.refused)
                    if (ps.first == password_of(a.target) && (ps.second == s.server || !n.accepted.count(ps.first)))
                        n.attempt_after_refusal = true;
                if (a.attempt > 1 && n.gave_up.count(s.server)) n.retry_after_give_up = true;
            }
            n.outstanding.push_back(a);
        }
        for (std::size_t d : n.machine.take_finished()) ++n.ends[d];
    }

    void complete(Node& n, std::size_t k) {
        const Action a = n.outstanding[k];
        n.outstanding.erase(n.outstanding.begin() + static_cast<std::ptrdiff_t>(k));
        switch (a.kind) {
            case Action::Kind::Probe:
                n.machine.answer_probe(a, world_.probe_answers[a.target]);
                break;
            case Action::Kind::Pause:
                n.machine.pause_over(a);
                break;
            case Action::Kind::Disconnect:
                n.machine.answer_disconnect(a, specs_[a.target].special != Spec::Special::DisconnectFails);
                break;
            case Action::Kind::Attempt: {
                const Spec& s = specs_[a.target];
                const Answer answer = answer_for(s, world_, a.step);
                if (answer == Answer::Refused) ++n.refused[{password_of(a.target), s.server}];
                if (answer == Answer::Accepted && !s.account.empty()) n.accepted.insert(password_of(a.target));
                if (answer == Answer::Transient && a.attempt == attempts_) n.gave_up.insert(s.server);
                n.machine.answer_attempt(a, answer);
                break;
            }
        }
        settle(n);
    }

    void check(const Node& n) {
        const ConnectMachine& m = n.machine;
        // The run goes on or is done: no state waits forever.
        if (!m.done()) {
            ASSERT_FALSE(n.outstanding.empty()) << "stuck: " << m.fingerprint();
        }
        ASSERT_LE(m.in_flight(), kMaxInFlight);
        // At most one refused attempt per password and server, and none with a
        // password after a refusal of it (anywhere, while it was never accepted).
        for (const auto& [ps, count] : n.refused) ASSERT_LE(count, 1) << ps.first << " on server " << ps.second;
        ASSERT_FALSE(n.attempt_after_refusal);
        // A password not yet accepted is tried once at a time per account, and
        // a dead server is retried by one drive at a time, never after one gave up.
        std::map<std::string, int> unaccepted_in_flight;
        std::map<std::size_t, int> retrying;
        for (const auto& a : n.outstanding) {
            const Spec& s = specs_[a.target];
            if (a.kind == Action::Kind::Attempt && !s.account.empty() && !n.accepted.count(password_of(a.target))) {
                ASSERT_LE(++unaccepted_in_flight[s.account], 1) << "two attempts of " << s.account << " at once";
            }
            const bool retry = (a.kind == Action::Kind::Attempt && a.attempt > 1) || a.kind == Action::Kind::Pause;
            if (retry && a.kind == Action::Kind::Attempt && !world_.alive[s.server]) {
                ASSERT_LE(++retrying[s.server], 1) << "two drives retry dead server " << s.server;
            }
        }
        ASSERT_FALSE(n.retry_after_give_up);
        for (int e : n.ends) ASSERT_LE(e, 1) << "a drive finished twice";
        if (!m.done()) return;
        // Every drive ends with exactly one result, and only what the world allows.
        ASSERT_TRUE(n.outstanding.empty()) << "an action outlives the run";
        for (std::size_t d = 0; d < specs_.size(); ++d) {
            ASSERT_EQ(n.ends[d], 1) << "drive " << d;
            const Spec& s = specs_[d];
            if (m.end(d) == DriveEnd::Connected) {
                ASSERT_TRUE(world_.alive[s.server]);
                ASSERT_TRUE(s.account.empty() || !world_.refuses.count({password_of(d), s.server}));
            }
            if (m.end(d) == DriveEnd::HeldBack) {
                ASSERT_FALSE(s.account.empty());
            }
        }
    }

    std::vector<Spec> specs_;
    World world_;
    std::uint32_t attempts_;
};

// Every world for these drives: each server alive or dead, each password
// accepted everywhere, refused everywhere or refused by server 0 only, the
// checks as the servers are (or inverted).
std::vector<World> worlds(const std::vector<Spec>& specs, std::size_t servers, bool probing) {
    std::vector<std::string> passwords;
    for (const auto& s : specs)
        if (!s.account.empty()) {
            const std::string p = s.account + "/" + s.password;
            if (std::find(passwords.begin(), passwords.end(), p) == passwords.end()) passwords.push_back(p);
        }
    std::vector<World> all;
    std::size_t refusal_patterns = 1;
    for (std::size_t i = 0; i < passwords.size(); ++i) refusal_patterns *= 3;
    for (std::size_t alive = 0; alive < (1u << servers); ++alive)
        for (std::size_t r = 0; r < refusal_patterns; ++r)
            for (int probes : probing ? std::vector<int>{0, 1} : std::vector<int>{-1}) {
                World w;
                for (std::size_t s = 0; s < servers; ++s) w.alive.push_back(alive & (1u << s));
                std::size_t code = r;
                for (const auto& p : passwords) {
                    const std::size_t pattern = code % 3;
                    code /= 3;
                    for (std::size_t s = 0; s < servers; ++s)
                        if (pattern == 1 || (pattern == 2 && s == 0)) w.refuses.insert({p, s});
                }
                if (probes >= 0)
                    for (std::size_t s = 0; s < servers; ++s) w.probe_answers.push_back(probes ? w.alive[s] : !w.alive[s]);
                all.push_back(w);
            }
    return all;
}

void explore(const std::vector<Spec>& specs, std::size_t servers, Totals& totals) {
    for (bool probing : {false, true})
        for (const World& w : worlds(specs, servers, probing)) {
            totals.states += Explorer(specs, w, 2).run();
            ++totals.runs;
            if (::testing::Test::HasFailure()) return;
        }
}

using Special = Spec::Special;

// Small runs, every one: up to three drives on two servers with two accounts,
// one of which has two passwords, and the logged-on user's own credentials.
TEST(ConnectMachine, EveryOrderOfAnswersOfEverySmallRun) {
    const std::vector<Spec> kinds = {
        {0, "a", "1"}, {0, "a", "2"}, {0, "b", "1"}, {0, "", ""}, {1, "a", "1"}, {1, "b", "1"}, {1, "", ""},
    };
    Totals totals;
    for (std::size_t n = 1; n <= 3; ++n) {
        std::vector<std::size_t> pick(n, 0);
        for (;;) {
            std::vector<Spec> specs;
            for (std::size_t i : pick) specs.push_back(kinds[i]);
            SCOPED_TRACE(::testing::Message() << n << " drives, first kind " << pick[0]);
            explore(specs, 2, totals);
            if (HasFailure()) return;
            std::size_t i = 0;
            while (i < n && ++pick[i] == kinds.size()) pick[i++] = 0;
            if (i == n) break;
        }
    }
    RecordProperty("states", static_cast<int>(totals.states));
    std::printf("[ explored ] %zu runs, %zu states\n", totals.runs, totals.states);
}

// Larger runs, chosen: four drives, three servers, two users, shared and own
// passwords, replacements (a check that meets 1219, a disconnection that
// fails), a share that does not exist and a connection that throws.
TEST(ConnectMachine, EveryOrderOfAnswersOfLargerRuns) {
    const std::vector<std::vector<Spec>> runs = {
        {{0, "a", "1", true, Special::ConflictOnCheck}, {0, "a", "1"}, {1, "a", "1"}, {2, "b", "1"}},
        {{0, "a", "1", true}, {1, "a", "1", true, Special::NoSuchShare}, {1, "a", "1"}, {2, "a", "2"}},
        {{0, "a", "1"}, {0, "a", "1", false, Special::Throws}, {1, "b", "1"}, {2, "b", "1", true,
                                                                            Special::DisconnectFails}},
        {{0, "a", "1", false, Special::NoSuchShare}, {1, "a", "1"}, {2, "a", "1"}, {0, "", ""}},
        {{2, "a", "1"}, {1, "a", "1", true, Special::ConflictOnCheck}, {0, "a", "1", true}, {0, "b", "1"}},
    };
    Totals totals;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        SCOPED_TRACE(::testing::Message() << "run " << r);
        explore(runs[r], 3, totals);
        if (HasFailure()) return;
    }
    std::printf("[ explored ] %zu runs, %zu states\n", totals.runs, totals.states);
}

// The fault of the earlier engine: a replacement whose check meets 1219 while
// another drive of the same password fails for another reason; the run ends.
TEST(ConnectMachine, AReplacementAfterAConflictEnds) {
    ConnectMachine m({{"s", "a", "p", true, true, 1}, {"s", "a", "p", false, false, 1}});
    auto ready = m.take_ready();
    ASSERT_EQ(ready.size(), 1u);  // one attempt of the account at a time
    EXPECT_EQ(ready[0].step, Step::Check);
    m.answer_attempt(ready[0], Answer::Conflict);
    ready = m.take_ready();
    ASSERT_EQ(ready.size(), 2u);  // the disconnection, and the other drive's first attempt
    for (const auto& a : ready)
        if (a.kind == Action::Kind::Disconnect)
            m.answer_disconnect(a, true);
        else
            m.answer_attempt(a, Answer::Final);
    ready = m.take_ready();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].step, Step::Connect);
    EXPECT_EQ(ready[0].attempt, 1u);
    m.answer_attempt(ready[0], Answer::Accepted);
    EXPECT_TRUE(m.done());
    EXPECT_EQ(m.end(0), DriveEnd::Connected);
    EXPECT_EQ(m.end(1), DriveEnd::Failed);
}

// With checks, the password's first attempt goes to the server that answered
// first, not to the first drive; a server whose check failed still gets its attempt.
TEST(ConnectMachine, TheFirstAttemptGoesWhereACheckAnswered) {
    ConnectMachine m({{"dead", "a", "p", false, false, 1}, {"live", "a", "p", false, false, 1}}, true);
    auto probes = m.take_ready();
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_TRUE(m.take_ready().empty());  // the password waits for a check to answer
    m.answer_probe(probes[1], true);
    auto ready = m.take_ready();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].target, 1u);
    m.answer_attempt(ready[0], Answer::Accepted);
    m.answer_probe(probes[0], false);
    ready = m.take_ready();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].target, 0u);
    EXPECT_EQ(m.probe_answered(m.server_of(0)), false);
}

}  // namespace
}  // namespace norvex::mapping
