#include "mapping/drive_executor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "identity/credential_key.h"

namespace norvex::mapping {
namespace {

class OutputStream : public platform::OutStream {
public:
    OutputStream(DriveOutput& output, bool error_stream) : output_(output), error_stream_(error_stream) {}
    void write(std::string_view utf8) override { output_.chunks.push_back({error_stream_, std::string(utf8)}); }
    Result<void> flush() override { return {}; }
    bool is_terminal() override { return false; }
    void enable_styling() override {}

private:
    DriveOutput& output_;
    bool error_stream_;
};

}  // namespace

StartThread start_system_thread() {
    return [](std::function<void()> work, std::function<void()>& joiner) {
        try {
            auto thread = std::make_shared<std::jthread>(std::move(work));
            joiner = [thread] { thread->join(); };
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    };
}

void run_drive_jobs(platform::System& sys, std::vector<DriveJob> jobs,
                    const std::vector<std::pair<std::string, PasswordRefusal>>& known_refusals,
                    std::string retry_command, const std::function<void(std::size_t, DriveDone)>& finish,
                    const StartThread& start) {
    const std::size_t n = jobs.size();
    if (n == 0) return;
    // Servers are compared as the identity module compares them; the first
    // share named stands for its server.
    for (std::size_t j = 0; j < n; ++j) {
        jobs[j].drive.server = jobs[j].drive.remote_path;
        for (std::size_t k = 0; k < j; ++k)
            if (identity::same_server(jobs[k].drive.remote_path, jobs[j].drive.remote_path)) {
                jobs[j].drive.server = jobs[k].drive.server;
                break;
            }
    }
    // Each server's first drive starts first: it is the one that retries a
    // server that does not answer.
    std::vector<std::size_t> start_order;
    for (bool leads : {true, false})
        for (std::size_t j = 0; j < n; ++j) {
            const bool lead = std::none_of(jobs.begin(), jobs.begin() + static_cast<std::ptrdiff_t>(j),
                                           [&](const DriveJob& e) { return e.drive.server == jobs[j].drive.server; });
            if (lead == leads) start_order.push_back(j);
        }
    std::vector<CoordinatedDrive> coordinated;
    for (std::size_t j : start_order) coordinated.push_back(jobs[j].drive);
    ConnectCoordinator coordinator(std::move(coordinated), std::move(retry_command));
    for (const auto& [key, refusal] : known_refusals) coordinator.refuse_password(key, refusal);

    std::vector<DriveOutput> outputs(n);
    std::vector<std::optional<Result<void>>> outcomes(n);
    std::vector<std::optional<PasswordRefusal>> stopped(n);
    std::mutex mutex;
    std::condition_variable done;
    std::atomic<std::size_t> next_slot{0};

    // Every wait in the coordinator is for a drive that started earlier, so
    // any number of workers, one included, gets through every slot.
    auto work = [&] {
        for (std::size_t slot; (slot = next_slot++) < n;) {
            const std::size_t j = start_order[slot];
            DriveOutput& output = outputs[j];
            OutputStream out(output, false), err(output, true);
            platform::System drive_sys{sys.credentials, sys.network, sys.console, sys.clock, sys.folders,
                                       sys.files,       out,         err,         sys.env,   sys.events,
                                       sys.diagnostics, sys.session, sys.policies, sys.user_records};
            Result<void> outcome;
            try {
                auto gate = coordinator.gate(slot);
                outcome = jobs[j].connect(drive_sys, *gate);
            } catch (const std::exception& e) {
                outcome = fail(std::string("the connection ended with an internal error: ") + e.what());
            } catch (...) {
                outcome = fail("the connection ended with an internal error");
            }
            coordinator.finished(slot, outcome);
            auto stopped_by = coordinator.stopped_by_refusal(slot);
            std::lock_guard lock(mutex);
            stopped[j] = std::move(stopped_by);
            outcomes[j] = std::move(outcome);
            done.notify_all();
        }
    };

    std::vector<std::function<void()>> joiners;
    for (std::size_t t = 0; t < std::min(n, kMaxThreads); ++t) {
        std::function<void()> joiner;
        if (!start(work, joiner)) break;
        joiners.push_back(std::move(joiner));
    }
    // Not one thread: the drives are connected here, one after another.
    if (joiners.empty()) work();

    for (std::size_t j = 0; j < n; ++j) {
        {
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return outcomes[j].has_value(); });
        }
        finish(j, DriveDone{std::move(*outcomes[j]), std::move(stopped[j]), outputs[j]});
    }
    for (auto& join : joiners) join();
}

}  // namespace norvex::mapping
