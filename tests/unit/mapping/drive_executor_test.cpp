#include "mapping/drive_executor.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/fake_system.h"
#include "mapping/drive_plan.h"
#include "mapping/map_network_drive.h"

namespace norvex::mapping {
namespace {

using fakes::os_error;

const Error kRefused = os_error(ErrorKind::LogonFailure, 1326);
const Error kDown = os_error(ErrorKind::NetworkUnreachable, 53);

struct Drive {
    std::string letter, share, user, password;
};

struct Done {
    std::size_t index;
    bool ok;
    bool stopped;
    std::string text;
};

class DriveExecutor : public ::testing::Test {
protected:
    std::unique_ptr<fakes::FakeSystem> f = std::make_unique<fakes::FakeSystem>();

    // Runs the drives, each with `retries` attempts, and returns what finish saw, in call order.
    std::vector<Done> run(const std::vector<Drive>& drives, std::uint32_t retries = 1,
                          const StartThread& start = start_system_thread()) {
        PasswordKeys keys;
        std::vector<DriveJob> jobs;
        for (const auto& d : drives) {
            DriveJob job;
            job.config.drive = *identity::DriveLetter::parse(d.letter);
            job.config.remote_path = d.share;
            job.config.username = d.user;
            job.config.max_retries = retries;
            job.password = d.password;
            auto key = keys.of(d.user, d.password);
            job.account = key.account;
            job.password_key = key.password;
            jobs.push_back(std::move(job));
        }
        std::vector<Done> seen;
        RunOptions options("norvex reconnect --retry-refused");
        options.start = start;
        run_drive_jobs(f->sys, std::move(jobs), options,
                       [&](std::size_t i, DriveDone done) {
                           seen.push_back({i, done.outcome.has_value(), done.held_back_by.has_value(),
                                           done.outcome ? "" : done.outcome.error().text});
                       });
        return seen;
    }
    std::map<std::string, int> calls_by_share() const {
        std::map<std::string, int> calls;
        for (const auto& c : f->network.calls) ++calls[c.remote_name];
        return calls;
    }
};

// A password is tried alone until it has been accepted; a refusal then stops
// every drive with it. Once accepted somewhere, each other server gets one
// attempt alone, and a refusal there stops that server's drives only.
TEST_F(DriveExecutor, NoServerSeesTwoRefusedAttemptsWithOnePassword) {
    struct Case {
        const char* name;
        std::vector<Drive> drives;
        std::vector<std::string> refusing;  // shares that refuse
        std::map<std::string, int> calls;
        std::vector<bool> stopped;
    };
    const std::string a1 = R"(\\a\1)", b1 = R"(\\b\1)", b2 = R"(\\b\2)", c1 = R"(\\c\1)", c2 = R"(\\c\2)";
    const Case cases[] = {
        {"refused before it was accepted",
         {{"X:", b1, "jdoe", "pw"}, {"Y:", b2, "JDOE", "pw"}, {"Z:", c1, "jdoe", "pw"}},
         {b1, b2, c1},
         {{b1, 1}},
         {false, true, true}},
        {"two servers refuse after a third accepted",
         {{"V:", a1, "jdoe", "pw"}, {"W:", b1, "jdoe", "pw"}, {"X:", b2, "jdoe", "pw"}, {"Y:", c1, "jdoe", "pw"},
          {"Z:", c2, "jdoe", "pw"}},
         {b1, b2, c1, c2},
         {{a1, 1}, {b1, 1}, {c1, 1}},
         {false, false, true, false, true}},
        {"a password of its own is tried",
         {{"X:", b1, "jdoe", "old"}, {"Y:", b2, "jdoe", "old"}, {"Z:", c1, "jdoe", "new"}},
         {b1, b2},
         {{b1, 1}, {c1, 1}},
         {false, true, false}},
        {"another account is not stopped",
         {{"X:", b1, "jdoe", "pw"}, {"Y:", b2, "ops", "pw"}},
         {b1},
         {{b1, 1}, {b2, 1}},
         {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f = std::make_unique<fakes::FakeSystem>();
        for (const auto& share : c.refusing) f->network.fail_all_adds_for(share, kRefused);
        const auto seen = run(c.drives);
        EXPECT_EQ(calls_by_share(), c.calls);
        ASSERT_EQ(seen.size(), c.drives.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].index, i);  // finished in job order
            EXPECT_EQ(seen[i].stopped, c.stopped[i]) << c.drives[i].letter << " " << seen[i].text;
        }
    }
}

// Only the first drive of a server that does not answer retries it, with the
// pauses on the clock; the others stop when it gives up.
TEST_F(DriveExecutor, ADeadServerIsRetriedByOneDriveOnly) {
    f->network.fail_all_adds_for(R"(\\down\1)", kDown);
    f->network.fail_all_adds_for(R"(\\DOWN\2)", kDown);
    const auto seen = run({{"X:", R"(\\down\1)", "a", "pw"}, {"Y:", R"(\\DOWN\2)", "b", "pw"}}, 4);
    EXPECT_EQ(calls_by_share(), (std::map<std::string, int>{{R"(\\DOWN\2)", 1}, {R"(\\down\1)", 4}}));
    EXPECT_EQ(f->clock.sleeps, (std::vector<std::uint64_t>{1000, 1000, 1000, 1000}));  // 3 for X:, 1 for Y:
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].text.rfind("its server did not answer the attempts made for X: ", 0), 0u) << seen[1].text;
}

// Threads that cannot be started mean fewer at once, down to none at all (the
// calling thread connects them); an exception is its drive's error only.
TEST_F(DriveExecutor, NoThreadOrAThrowingConnectionEndsOnlyWhatItMust) {
    for (int threads : {0, 1, 2, 26}) {
        SCOPED_TRACE(threads);
        f = std::make_unique<fakes::FakeSystem>();
        int started = 0;
        StartThread limited = [&, system = start_system_thread()](std::function<void()> work,
                                                                   std::function<void()>& joiner) {
            return started++ < threads && system(std::move(work), joiner);
        };
        std::vector<Drive> drives;
        for (const char* letter : {"Q:", "R:", "S:", "T:", "U:"})
            drives.push_back({letter, std::string(R"(\\srv\)") + letter[0], "jdoe", "pw"});
        f->network.throw_for = R"(\\srv\T)";
        const auto seen = run(drives, 1, limited);
        ASSERT_EQ(seen.size(), 5u);
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].index, i);
            EXPECT_EQ(seen[i].ok, drives[i].letter != "T:") << drives[i].letter << " " << seen[i].text;
        }
        EXPECT_EQ(seen[3].text, "the connection ended with an internal error: boom");
        EXPECT_EQ(f->network.calls.size(), 4u);
    }
}

}  // namespace
}  // namespace norvex::mapping
