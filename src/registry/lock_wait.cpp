#include "registry/lock_wait.h"

#include <algorithm>
#include <chrono>

namespace norvex::registry {

Result<std::unique_ptr<platform::FileLock>> wait_for_lock(platform::Files& files, platform::Clock& clock,
                                                           std::string_view lock_path, const LockWait& wait) {
    const auto start = clock.now();
    auto waited_ms = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
        return static_cast<std::uint64_t>(ms < 0 ? 0 : ms);
    };
    bool told = wait.notice_after_ms == 0 || !wait.notice;
    std::uint64_t pause = 5;
    for (;;) {
        auto lock = files.try_lock(lock_path);
        RETURN_IF_ERROR(lock);
        if (*lock) return std::move(*lock);
        const std::uint64_t waited = waited_ms();
        if (waited >= wait.give_up_after_ms) return std::unique_ptr<platform::FileLock>();
        if (!told && waited >= wait.notice_after_ms) {
            wait.notice();
            told = true;
        }
        // Not past the next deadline, so that the notice and the end come on time.
        const std::uint64_t next = told ? wait.give_up_after_ms : wait.notice_after_ms;
        clock.sleep_ms(std::min(pause, next - waited));
        pause = std::min<std::uint64_t>(pause * 2, 50);
    }
}

}  // namespace norvex::registry
