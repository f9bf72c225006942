// The wait for a lock file another run holds.
#include <gtest/gtest.h>

#include "fakes/fake_system.h"
#include "registry/lock_wait.h"

namespace norvex::registry {
namespace {

using fakes::FakeClock;
using fakes::FakeFiles;

// Each try of a held lock takes time of its own, as on a busy machine.
class SlowFiles : public FakeFiles {
public:
    explicit SlowFiles(FakeClock& clock) : clock_(clock) {}
    Result<std::unique_ptr<platform::FileLock>> try_lock(std::string_view path) override {
        clock_.current += std::chrono::milliseconds(700);
        return FakeFiles::try_lock(path);
    }

private:
    FakeClock& clock_;
};

TEST(LockWait, GivesUpByTheClockNotByTheSumOfItsPauses) {
    FakeClock clock;
    SlowFiles files(clock);
    files.lock_busy_tries = 1 << 30;
    const auto start = clock.now();
    int notices = 0;
    auto lock = wait_for_lock(files, clock, "book.lock", LockWait{5000, 2000, [&] { ++notices; }});
    ASSERT_TRUE(lock);
    EXPECT_FALSE(*lock);
    EXPECT_EQ(notices, 1);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
    EXPECT_GE(waited, 5000);
    EXPECT_LT(waited, 5000 + 700 + 50);  // one more try and pause at most
}

TEST(LockWait, WithoutANoticeWaitsSilentlyAndTakesTheFreedLock) {
    FakeClock clock;
    FakeFiles files;
    files.lock_busy_tries = 40;
    auto lock = wait_for_lock(files, clock, "book.lock", LockWait{60000, 0, {}});
    ASSERT_TRUE(lock);
    EXPECT_TRUE(*lock);
    EXPECT_EQ(files.locks_taken, 1);
}

TEST(LockWait, AnErrorToTakeTheLockEndsTheWait) {
    FakeClock clock;
    FakeFiles files;
    files.lock_error = Error{"Access is denied. (os error 5)"};
    auto lock = wait_for_lock(files, clock, "book.lock", LockWait{60000, 0, {}});
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().text, "Access is denied. (os error 5)");
    EXPECT_TRUE(clock.sleeps.empty());
}

}  // namespace
}  // namespace norvex::registry
