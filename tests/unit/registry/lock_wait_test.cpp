// The wait for a lock file another run holds.
#include <gtest/gtest.h>

#include "fakes/fake_system.h"
#include "registry/lock_wait.h"
#include "registry/refused_credentials.h"

namespace norvex::registry {
namespace {

using fakes::FakeClock;
using fakes::FakeFiles;

// Each try of a held lock takes time of its own, as on a busy machine.
class SlowFiles : public FakeFiles {
public:
    explicit SlowFiles(FakeClock& clock) : clock_(clock) {}
    Result<std::unique_ptr<platform::FileLock>> try_lock(std::string_view path) override {
        // The time passes before the fake answers, so it counts against the wait although it is
        // not one of the pauses.
        clock_.current += std::chrono::milliseconds(700);
        return FakeFiles::try_lock(path);
    }

private:
    // This must be the same clock the wait is given, otherwise the slow tries would not show in
    // the time it measures.
    FakeClock& clock_;
};

TEST(LockWait, GivesUpByTheClockNotByTheSumOfItsPauses) {
    FakeClock clock;
    SlowFiles files(clock);
    // Far more busy tries than the wait can make: at 700 ms or more each, 5000 ms allows about
    // eight.
    files.lock_busy_tries = 1 << 30;
    const auto start = clock.now();
    int notices = 0;
    auto lock = wait_for_lock(files, clock, "book.lock", LockWait{5000, 2000, [&] { ++notices; }});
    // Running out of time is not an error here: the result is a success that holds no lock.
    ASSERT_TRUE(lock);
    EXPECT_FALSE(*lock);
    EXPECT_EQ(notices, 1);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
    EXPECT_GE(waited, 5000);
    // With pauses of 50 ms, a wait that added up only its pauses would need 100 of them to reach
    // 5000, which is 75 seconds on this clock.
    EXPECT_LT(waited, 5000 + 700 + 50);  // one more try and pause at most
}

TEST(LockWait, WithoutANoticeWaitsSilentlyAndTakesTheFreedLock) {
    FakeClock clock;
    FakeFiles files;
    files.lock_busy_tries = 40;
    // The callback is empty, so the wait has nothing to call and must carry on without it.
    auto lock = wait_for_lock(files, clock, "book.lock", LockWait{60000, 0, {}});
    ASSERT_TRUE(lock);
    EXPECT_TRUE(*lock);
    // The 40 busy tries do not count as taken; only the last one does.
    EXPECT_EQ(files.locks_taken, 1);
}

TEST(LockWait, AnErrorToTakeTheLockEndsTheWait) {
    FakeClock clock;
    FakeFiles files;
    files.lock_error = Error{"Access is denied. (os error 5)"};
    auto lock = wait_for_lock(files, clock, "book.lock", LockWait{60000, 0, {}});
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().text, "Access is denied. (os error 5)");
    // An error differs from a busy lock: it is returned at once, with no pause and no second try
    // in the 60 seconds allowed.
    EXPECT_TRUE(clock.sleeps.empty());
}

// The refused passwords wait for their lock in the same way: by the clock.
TEST(LockWait, TheRefusedPasswordsGiveUpByTheClockAndTakeAFreedLock) {
    {
        FakeClock clock;
        SlowFiles files(clock);
        files.lock_busy_tries = 1 << 30;
        const auto start = clock.now();
        auto recorded = record_refusal(files, clock, "refused.json", {{"u", "\\\\s\\p"}, "norvex.s.p", 1326, "d"});
        ASSERT_FALSE(recorded);
        // Here giving up is an error with its own text, where wait_for_lock returns an empty lock.
        EXPECT_EQ(recorded.error().text, "Gave up waiting for another norvex to finish with refused.json");
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
        EXPECT_GE(waited, 10000);
        EXPECT_LT(waited, 10000 + 700 + 50);
        // The record is written under the lock, so without the lock no file may appear.
        EXPECT_FALSE(files.exists("refused.json").value());
    }
    {
        FakeClock clock;
        FakeFiles files;
        files.lock_busy_tries = 40;
        ASSERT_TRUE(record_refusal(files, clock, "refused.json", {{"u", "\\\\s\\p"}, "norvex.s.p", 1326, "d"}));
        auto refusals = read_refused_credentials(files, "refused.json");
        ASSERT_TRUE(refusals);
        ASSERT_EQ(refusals->size(), 1u);
        EXPECT_EQ(refusals->front().code, 1326u);
    }
}

}  // namespace
}  // namespace norvex::registry
