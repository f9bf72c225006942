// Carries out the connections of a run (map's one drive, reconnect's
// remembered drives, apply's profile entries) under the connect machine's
// rules (mapping/connect_machine.h). The calling thread drives the machine;
// the actions it hands out (an attempt, a pause, a disconnection, a server's
// check) are carried out by a bounded pool of threads that nothing outlives.
// Each action is a ticket that answers for itself: an exception or an early
// return becomes the drive's error and frees what the action held. A thread
// that cannot be started means fewer actions at once, down to none (the
// calling thread then carries them out). Each drive writes into an output of
// its own, handed back with its result.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "identity/credential_key.h"
#include "mapping/map_config.h"
#include "platform/system.h"
#include "util/error.h"

namespace norvex::mapping {

// One drive's lines, kept until the drive is shown.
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
// Never a thread: everything is carried out on the calling thread.
StartThread no_threads();

// No more threads than the drive letters one run can connect.
inline constexpr std::size_t kMaxThreads = 26;

// A refused logon that held drives back: the credential refused and the system's code.
struct PasswordRefusal {
    identity::CredentialKey key;
    std::uint32_t code = 0;
};

// The line of a drive held back by a refusal of its password.
std::string refusal_skip_text(const PasswordRefusal& refusal, std::string_view retry_command);

// How a successful connection came about: made now, or the drive already held the share.
enum class Connected { Now, Already };

struct DriveJob {
    MapConfig config;  // the letter, share, user, mode, attempts and pause
    // nullopt: the logged-on user's own credentials. It must outlive the run.
    std::optional<std::string_view> password;
    // The password came from the vault: a refusal of it is recorded, and a
    // success forgets one.
    bool stored_password = false;
    // Which stored passwords are one account's and which one password
    // (PasswordKeys); empty for the logged-on user's own credentials.
    std::string account, password_key;
    // The share the letter holds now, to be replaced: the new share is
    // checked first (a connection without a letter, unless it is the same
    // share), then the old drive is disconnected and the new one connected.
    std::optional<std::string> replaces;
    // Written to the drive's output when its first attempt starts.
    std::string announcement;
    // Carried out after a successful connection; its error is the drive's.
    std::function<Result<void>(platform::System& sys)> after;
};

struct DriveDone {
    Result<Connected> outcome;
    std::optional<PasswordRefusal> held_back_by;  // a refusal stopped it before an attempt of its own
    DriveOutput& output;
    // Its password was refused and the refusal could be recorded nowhere: the
    // run fails and says so, since the next run would try the password again.
    std::optional<Error> unrecorded_refusal;
};

struct RunOptions {
    explicit RunOptions(std::string retry = {}) : retry_command(std::move(retry)) {}
    std::string retry_command;  // offered by a held-back drive's line for trying the password again
    StartThread start = start_system_thread();
    // The drives write to the caller's streams as they go, instead of outputs
    // of their own (one drive, on the calling thread: map).
    bool direct_output = false;
    // Each server is asked first whether it answers on the SMB port (no
    // credential is sent): a password's first attempt goes where one answered
    // first, and a drive whose attempts end in 53 or 67 on a server that did
    // not answer says what usually causes it.
    bool check_servers = false;
    // `finish` is called for each drive as soon as it is done rather than in
    // job order (an interactive console shows a result when it is known).
    bool in_order = true;
    // Told what the run is waiting for while drives pause between attempts
    // ("Waiting for fs (G:): attempt 2 of 30 in 1 s"), and an empty text when
    // nothing is awaited any more; called on the calling thread.
    std::function<void(const std::string&)> status;
};

// Runs every job; calls `finish(i, done)` on the calling thread for job i, in
// job order, each as soon as job i and every job before it are done (or, when
// not in order, as soon as job i is done). Refusals
// of stored passwords are recorded (and forgotten on success) as each drive ends.
void run_drive_jobs(platform::System& sys, std::vector<DriveJob> jobs, const RunOptions& options,
                    const std::function<void(std::size_t, DriveDone)>& finish);

}  // namespace norvex::mapping
