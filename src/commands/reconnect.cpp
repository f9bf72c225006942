// reconnect: for logon scripts. Brings back every remembered drive that is not
// connected, with the one password norvex holds for it: the system's own
// reconnection at logon does not know passwords kept under norvex's targets.
// Drives are connected in parallel, each with map's attempts and pauses, so a
// logon waits for the slowest share rather than for the sum; each drive's lines
// are printed together, in letter order. A password that Windows refused is not
// tried again (in this run or later ones) until a new one is stored, and every
// run leaves one event in the Application log for the administrator.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/norvex_grammar.h"
#include "commands/commands.h"
#include "identity/credential_key.h"
#include "mapping/connect_answers.h"
#include "mapping/connect_coordinator.h"
#include "mapping/elevated_session.h"
#include "mapping/map_network_drive.h"
#include "mapping/map_options.h"
#include "mapping/network_drives.h"
#include "mapping/refused_passwords.h"
#include "registry/registry.h"
#include "text/control_characters.h"
#include "vault/credential_state.h"

namespace norvex::commands {
namespace {

using text::show_control_characters;

using platform::kEventSource;

struct Candidate {
    const registry::CredentialEntry* entry;
    SecretString password;
};

// The records whose password can be read now. A vault that cannot be asked at
// all is an error: it says nothing about which password is stored. A record
// whose credential cannot even be named holds nothing.
Result<std::vector<Candidate>> readable_candidates(platform::Credentials& credentials,
                                                   const std::vector<const registry::CredentialEntry*>& records) {
    std::vector<Candidate> readable;
    for (const auto* entry : records) {
        auto read = vault::read_credential(credentials, entry->service_name, entry->username);
        if (read.state == vault::CredentialState::VaultUnavailable)
            return std::unexpected(Error(*read.error).with_context("Failed to access Windows Credential Manager: "));
        if (read.state == vault::CredentialState::Ok) readable.push_back({entry, std::move(read.password)});
    }
    return readable;
}

// One drive's lines, kept until the drives before it are printed, so that the
// lines of drives connected at the same time never mix.
struct Block {
    struct Chunk {
        bool error_stream;
        std::string text;
    };
    std::vector<Chunk> chunks;
    bool failed = false;  // a quiet run shows the warnings of failed drives only
    std::optional<std::string> problem;  // the event's line when the drive failed or was skipped
};

class BlockStream : public platform::OutStream {
public:
    BlockStream(Block& block, bool error_stream) : block_(block), error_stream_(error_stream) {}
    void write(std::string_view utf8) override { block_.chunks.push_back({error_stream_, std::string(utf8)}); }
    Result<void> flush() override { return {}; }
    bool is_terminal() override { return false; }
    void enable_styling() override {}

private:
    Block& block_;
    bool error_stream_;
};

// A drive's first line appears when its first attempt starts; a drive stopped
// before it (its user's password refused, its server given up) has none.
class AnnouncingGate : public mapping::AttemptGate {
public:
    AnnouncingGate(mapping::AttemptGate& inner, platform::OutStream& out, std::string announcement)
        : inner_(inner), out_(out), announcement_(std::move(announcement)) {}
    Result<void> before_attempt(std::uint32_t attempt) override {
        auto go = inner_.before_attempt(attempt);
        if (go && attempt == 1) out_.write(announcement_);
        return go;
    }
    void after_attempt(std::uint32_t attempt, const Result<void>& answer) override {
        inner_.after_attempt(attempt, answer);
    }

private:
    mapping::AttemptGate& inner_;
    platform::OutStream& out_;
    std::string announcement_;
};

// Groups values by a comparison: the first value of each group stands for it.
class Groups {
public:
    explicit Groups(bool (*same)(std::string_view, std::string_view)) : same_(same) {}
    // The group's stand-in for `value`; with `add` false, nullopt for a value of no group.
    std::optional<std::string> of(const std::string& value, bool add = true) {
        for (const auto& first : firsts_)
            if (same_(first, value)) return first;
        if (!add) return std::nullopt;
        firsts_.push_back(value);
        return value;
    }

private:
    bool (*same_)(std::string_view, std::string_view);
    std::vector<std::string> firsts_;
};

struct Tally {
    std::size_t reconnected = 0, failed = 0, skipped = 0, connected = 0;

    std::string counts() const {
        return std::to_string(reconnected) + " reconnected, " + std::to_string(skipped) + " skipped, " +
               std::to_string(connected) + " connected already";
    }
};

// One drive to connect, with everything its thread needs.
struct Job {
    std::size_t block;  // the drive's place in the output
    std::string letter, share;
    mapping::MapConfig config;
    SecretString password;
    std::optional<Result<void>> outcome;
};

// What the run did, for its closing line and its event.
struct RunReport {
    Tally tally;
    std::vector<std::string> problems;  // one line per drive that failed or was skipped
};

class Reconnect {
public:
    Reconnect(platform::System& sys, const cli::Matches& args)
        : sys_(sys), args_(args), quiet_(args.flag(cli::arg::quiet)), retry_refused_(args.flag(cli::arg::retry_refused)) {}

    Result<void> run(RunReport& report);

private:
    void print(const std::string& line) {
        if (!quiet_) sys_.out.write(line + "\n");
    }
    void show(const Block& block) {
        for (const auto& chunk : block.chunks) {
            if (!chunk.error_stream) {
                if (!quiet_) sys_.out.write(chunk.text);
            } else if (!quiet_ || block.failed) {
                sys_.err.write(chunk.text);
            }
        }
    }
    void connect_all(std::vector<Job>& jobs, std::vector<Block>& blocks, RunReport& report,
                     const std::vector<registry::RefusedCredential>& refusals);

    platform::System& sys_;
    const cli::Matches& args_;
    const bool quiet_;
    const bool retry_refused_;
};

Result<void> Reconnect::run(RunReport& report) {
    auto drives = mapping::network_drives(sys_.network);
    if (!drives) return std::unexpected(std::move(drives).error().with_context("Cannot list the network drives: "));
    std::erase_if(*drives, [](const mapping::NetworkDrive& d) { return !d.remembered; });
    if (drives->empty()) {
        print("[INFO] No remembered network drives to reconnect");
        return {};
    }

    mapping::warn_if_elevated_session(sys_);
    print("Reconnecting remembered network drives...");
    print("");
    std::vector<registry::CredentialEntry> entries;
    std::vector<registry::RefusedCredential> refusals;
    bool registry_read = false;
    Tally& tally = report.tally;
    std::vector<Block> blocks(drives->size());
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < drives->size(); ++i) {
        const auto& drive = (*drives)[i];
        Block& block = blocks[i];
        auto line = [&](bool error_stream, const std::string& text) {
            block.chunks.push_back({error_stream, text + "\n"});
        };
        const std::string letter = show_control_characters(drive.letter);
        const std::string share = show_control_characters(drive.remote_path);
        if (!drive.is_drive_letter) {
            print("[INFO] " + letter + " skipped: not a drive letter (A: to Z:), so norvex does not connect it");
            ++tally.skipped;
            continue;
        }
        if (drive.connected) {
            line(false, "[INFO] " + letter + " is connected already (" + share + ")");
            ++tally.connected;
            continue;
        }
        if (!registry_read) {
            ASSIGN_OR_RETURN(auto registry, registry::read_registry_for_command(sys_));
            entries = std::move(registry.entries);
            refusals = mapping::load_refusals(sys_);
            registry_read = true;
        }

        auto candidates = readable_candidates(sys_.credentials, mapping::records_for_drive(entries, drive));
        if (!candidates) {
            line(true, "[WARNING] " + letter + " was not reconnected: " + candidates.error().text);
            block.failed = true;
            block.problem = letter + " " + share + ": " + candidates.error().text;
            ++tally.failed;
            continue;
        }
        if (candidates->empty()) {
            const std::string whose =
                drive.remembered_user ? " for " + show_control_characters(*drive.remembered_user) + " on " : " for ";
            line(false, "[INFO] " + letter + " skipped: no password stored" + whose + share);
            block.problem = letter + " " + share + ": skipped, no password stored";
            ++tally.skipped;
            continue;
        }
        if (candidates->size() > 1) {
            line(false, "[INFO] " + letter + " skipped: several stored credentials for " + share +
                            "; map it by hand with one of:");
            for (const auto& c : *candidates)
                line(false, "  norvex map -d " + letter + " -u " + show_control_characters(c.entry->username) +
                                " -r " + share + " --persistent");
            block.problem = letter + " " + share + ": skipped, several stored credentials";
            ++tally.skipped;
            continue;
        }

        auto& chosen = candidates->front();
        // The share as Windows remembers it, the user and password of its one record.
        mapping::MapConfig config = mapping::map_config_from_args(sys_, args_);
        config.local_drive = drive.letter;
        config.remote_path = drive.remote_path;
        config.username = chosen.entry->username;
        config.service_name = chosen.entry->service_name;
        config.mode = platform::ConnectMode::Persistent;
        jobs.push_back({i, letter, share, std::move(config), std::move(chosen.password), std::nullopt});
    }

    connect_all(jobs, blocks, report, refusals);
    for (const auto& block : blocks)
        if (block.problem) report.problems.push_back(*block.problem);

    print("");
    if (tally.failed)
        return fail(std::to_string(tally.failed) + " remembered drive(s) could not be reconnected (" + tally.counts() +
                    ")");
    print("[SUCCESS] Remembered drives: " + tally.counts());
    return {};
}

void Reconnect::connect_all(std::vector<Job>& jobs, std::vector<Block>& blocks, RunReport& report,
                            const std::vector<registry::RefusedCredential>& refusals) {
    // Each server's first drive starts first: it is the one that retries a
    // server that does not answer. Servers and users are compared as the
    // identity module compares them.
    Groups servers(identity::same_server), users(identity::same_user);
    std::vector<std::string> server_of_job, user_of_job;
    for (const auto& job : jobs) {
        server_of_job.push_back(*servers.of(job.config.remote_path));
        user_of_job.push_back(*users.of(job.config.username));
    }
    std::vector<bool> lead(jobs.size());
    for (std::size_t j = 0; j < jobs.size(); ++j)
        lead[j] = std::find(server_of_job.begin(), server_of_job.begin() + j, server_of_job[j]) ==
                  server_of_job.begin() + j;
    std::vector<std::size_t> start_order;
    for (bool leads : {true, false})
        for (std::size_t j = 0; j < jobs.size(); ++j)
            if (lead[j] == leads) start_order.push_back(j);
    std::vector<mapping::CoordinatedDrive> coordinated;
    for (std::size_t j : start_order) {
        const auto& c = jobs[j].config;
        coordinated.push_back({jobs[j].letter, server_of_job[j], user_of_job[j], c.username, c.remote_path});
    }
    mapping::ConnectCoordinator coordinator(coordinated);
    if (!retry_refused_)
        for (const auto& refused : refusals)
            if (auto user = users.of(refused.username, false))
                coordinator.refuse_user(*user, {refused.username, refused.remote_path, refused.code});

    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::thread> threads;
    threads.reserve(start_order.size());
    for (std::size_t slot = 0; slot < start_order.size(); ++slot) {
        threads.emplace_back([&, slot] {
            Job& job = jobs[start_order[slot]];
            Block& block = blocks[job.block];
            BlockStream out(block, false), err(block, true);
            platform::System drive_sys{sys_.credentials, sys_.network, sys_.console, sys_.clock, sys_.folders,
                                       sys_.files,       out,          err,          sys_.env,   sys_.events,
                                       sys_.diagnostics, sys_.session, sys_.policies};
            auto coordinated_gate = coordinator.gate(slot);
            AnnouncingGate gate(*coordinated_gate, out,
                                "Reconnecting " + job.letter + " to " + job.share + " as " +
                                    show_control_characters(job.config.username) + "...\n");
            auto mapped = mapping::map_network_drive(drive_sys, job.config, job.password.view(), &gate);
            coordinator.finished(slot, mapped);
            if (!mapped) {
                block.failed = true;
                if (coordinator.stopped_by_refusal(slot))
                    err.write("[WARNING] " + job.letter + " " + mapped.error().text + "\n");
                else
                    err.write("[WARNING] " + job.letter + " was not reconnected: " + mapped.error().text + "\n");
            }
            std::lock_guard lock(mutex);
            job.outcome = std::move(mapped);
            done.notify_all();
        });
    }

    // Blocks in letter order, each as soon as it and those before it are complete.
    std::size_t next_job = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (next_job < jobs.size() && jobs[next_job].block == b) {
            Job& job = jobs[next_job++];
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return job.outcome.has_value(); });
            lock.unlock();
            const Result<void>& outcome = *job.outcome;
            if (outcome) {
                ++report.tally.reconnected;
                if (registry::find_refusal(refusals, job.config.username, job.config.service_name))
                    mapping::forget_refusal(sys_, job.config.username, job.config.service_name);
            } else {
                ++report.tally.failed;
                blocks[b].problem = job.letter + " " + job.share + ": " + outcome.error().text;
                if (mapping::is_logon_refusal(outcome.error()))
                    mapping::remember_refusal(sys_, outcome.error(), job.config.username, job.config.remote_path,
                                     job.config.service_name);
            }
        }
        show(blocks[b]);
    }
    for (auto& thread : threads) thread.join();
}

// The run's event: its counts, or the error that ended it, then one line per
// drive that failed or was skipped.
void write_event(platform::System& sys, const Result<void>& outcome, const RunReport& report) {
    std::string text = "norvex reconnect: ";
    const Tally& t = report.tally;
    if (!outcome && t.reconnected + t.failed + t.skipped + t.connected == 0)
        text += "failed: " + outcome.error().text;
    else if (!outcome)
        text += outcome.error().text;
    else
        text += "remembered drives: " + t.counts();
    for (const auto& problem : report.problems) text += "\r\n" + problem;
    auto written = sys.events.report(kEventSource, outcome && t.failed == 0 ? platform::EventId::ReconnectSucceeded
                                                                            : platform::EventId::ReconnectFailed,
                                     {text});
    if (!written)
        sys.err.write("[WARNING] The run could not be recorded in the Application event log: " + written.error().text +
                      "\n");
}

}  // namespace

Result<void> run_reconnect(platform::System& sys, const cli::Matches& args) {
    RunReport report;
    auto outcome = Reconnect(sys, args).run(report);
    write_event(sys, outcome, report);
    return outcome;
}

}  // namespace norvex::commands
