// Carries out the connections of a run (reconnect's remembered drives, apply's
// profile entries) under the connect coordinator's rules, in a bounded pool of
// threads. A thread that cannot be started means fewer connections in flight,
// never the end of the process, and an exception in a connection becomes that
// drive's error. Each drive writes into an output of its own, handed back in
// the drives' order as soon as a drive and every one before it are done, so
// that the lines of drives connected at the same time never mix.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mapping/connect_coordinator.h"
#include "platform/system.h"
#include "util/error.h"

namespace norvex::mapping {

// One drive's lines, kept until the drives before it are printed.
struct DriveOutput {
    struct Chunk {
        bool error_stream;
        std::string text;
    };
    std::vector<Chunk> chunks;
    void line(bool error_stream, std::string text) { chunks.push_back({error_stream, std::move(text) + "\n"}); }
};

// Starts `work` on a thread of its own, or answers false when the system has
// no thread to give; the thread is joined when `joiner` is called.
using StartThread = std::function<bool(std::function<void()> work, std::function<void()>& joiner)>;
// std::jthread, and false on its std::system_error.
StartThread start_system_thread();

// No more threads than the drive letters one run can connect.
inline constexpr std::size_t kMaxThreads = 26;

struct DriveJob {
    CoordinatedDrive drive;  // its server key is set here, from its remote path
    // Connects the drive: `sys` writes into the drive's own output, `gate` is
    // connect_share's.
    std::function<Result<void>(platform::System& sys, AttemptGate& gate)> connect;
};

struct DriveDone {
    Result<void> outcome;
    std::optional<PasswordRefusal> stopped_by;  // a refusal stopped it before an attempt of its own
    DriveOutput& output;
};

// Runs every job, the first drive of each server first; calls `finish(i, done)`
// on the calling thread for job i, in job order, each as soon as job i and
// every job before it are done. `known_refusals` (password key, refusal) stop
// those passwords' drives before any attempt.
void run_drive_jobs(platform::System& sys, std::vector<DriveJob> jobs,
                    const std::vector<std::pair<std::string, PasswordRefusal>>& known_refusals,
                    std::string retry_command, const std::function<void(std::size_t, DriveDone)>& finish,
                    const StartThread& start = start_system_thread());

}  // namespace norvex::mapping
