// reconnect: for logon scripts. Brings back every remembered drive that is not
// connected, with the one password norvex holds for it: the system's own
// reconnection at logon does not know passwords kept under norvex's targets.
// The drives are planned (mapping/drive_plan.h) and connected by the drive
// executor, in parallel, each with map's attempts and pauses, so a logon waits
// for the slowest share rather than for the sum; each drive's lines are printed
// together, in letter order. A password that Windows refused is not tried
// again (in this run or later ones) until a new one is stored, and every run
// leaves one event in the Application log for the administrator.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/norvex_grammar.h"
#include "commands/commands.h"
#include "commands/map_options.h"
#include "mapping/connect_answers.h"
#include "mapping/drive_executor.h"
#include "mapping/drive_plan.h"
#include "mapping/elevated_session.h"
#include "mapping/map_network_drive.h"
#include "mapping/network_drives.h"
#include "mapping/refused_passwords.h"
#include "mapping/run_claim.h"
#include "mapping/run_event.h"
#include "output/status_line.h"
#include "registry/registry.h"
#include "text/control_characters.h"

namespace norvex::commands {
namespace {

using text::show_control_characters;

constexpr std::string_view kRetryRefused = "norvex reconnect --retry-refused";

// One drive's lines, and how they are shown.
struct Block {
    mapping::DriveOutput output;
    bool failed = false;  // a quiet run shows the warnings of failed and held-back drives only
    std::optional<mapping::DriveProblem> problem;  // for the events when the drive failed or was skipped
};

struct Tally {
    std::size_t reconnected = 0, failed = 0, skipped = 0, connected = 0;
    std::size_t held_back = 0;  // skipped for a refused password: the run does not succeed

    std::string counts() const {
        return std::to_string(reconnected) + " reconnected, " + std::to_string(skipped) + " skipped, " +
               std::to_string(connected) + " connected already";
    }
};

// What the run did, for its closing line and its event.
struct RunReport {
    Tally tally;
    std::vector<mapping::DriveProblem> problems;  // one per drive that failed or was skipped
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
        for (const auto& chunk : block.output.chunks) {
            if (!chunk.error_stream) {
                if (!quiet_) sys_.out.write(chunk.text);
            } else if (!quiet_ || block.failed) {
                sys_.err.write(chunk.text);
            }
        }
    }
    // The plan's lines for a drive that is not connected now.
    void judged(const mapping::RememberedDrivePlan& plan, Block& block, Tally& tally);

    platform::System& sys_;
    const cli::Matches& args_;
    const bool quiet_;
    const bool retry_refused_;
};

void Reconnect::judged(const mapping::RememberedDrivePlan& plan, Block& block, Tally& tally) {
    const auto& drive = plan.drive;
    const std::string letter = show_control_characters(drive.letter);
    const std::string share = show_control_characters(drive.remote_path);
    const std::string remembered_user = drive.remembered_user ? show_control_characters(*drive.remembered_user) : "";
    switch (plan.reason) {
        case mapping::SkipReason::NotDriveLetter:
            block.output.line(false, "[INFO] " + letter +
                                         " skipped: not a drive letter (A: to Z:), so norvex does not connect it");
            ++tally.skipped;
            return;
        case mapping::SkipReason::VaultUnavailable:
            block.output.line(true, "[WARNING] " + letter + " was not reconnected: " + plan.error->text);
            block.failed = true;
            block.problem = {letter, share, remembered_user, plan.error->code, plan.error->text};
            ++tally.failed;
            return;
        case mapping::SkipReason::NoPassword: {
            const std::string whose =
                drive.remembered_user ? " for " + show_control_characters(*drive.remembered_user) + " on " : " for ";
            block.output.line(false, "[INFO] " + letter + " skipped: no password stored" + whose + share);
            block.problem = {letter, share, remembered_user, 0, "skipped, no password stored", false};
            ++tally.skipped;
            return;
        }
        case mapping::SkipReason::UnreadablePassword: {
            // Stored, but no password: the drive stays away until it is mended,
            // which is a failure to report, not a drive to pass over.
            const auto& key = plan.records.front()->key;
            const std::string user = key.shown_username(), path = key.shown_remote_path();
            const std::string text = "what is stored for " + user + " on " + path +
                                     " is not a password; store it again with: norvex store -u " + user + " -r " +
                                     path + " (or remove it: norvex delete -u " + user + " -r " + path + ")";
            block.output.line(true, "[WARNING] " + letter + " was not reconnected: " + text);
            block.failed = true;
            block.problem = {letter, share, user, 0, text};
            ++tally.failed;
            return;
        }
        case mapping::SkipReason::SeveralPasswords:
            block.output.line(false, "[INFO] " + letter + " skipped: several stored credentials for " + share +
                                         "; map it by hand with one of:");
            for (const auto* record : plan.records)
                block.output.line(false, "  norvex map -d " + letter + " -u " +
                                             show_control_characters(record->key.username()) + " -r " + share +
                                             " --persistent");
            block.problem = {letter, share, remembered_user, 0, "skipped, several stored credentials", false};
            ++tally.skipped;
            return;
        case mapping::SkipReason::Refused: {
            const std::string text = mapping::refusal_skip_text({plan.refusal->key, plan.refusal->code}, kRetryRefused);
            block.output.line(true, "[WARNING] " + letter + " " + text);
            block.failed = true;
            block.problem = {letter, share, show_control_characters(plan.refusal->key.username()), plan.refusal->code,
                             text};
            ++tally.skipped;
            ++tally.held_back;
            return;
        }
        case mapping::SkipReason::None:
            return;
    }
}

Result<void> Reconnect::run(RunReport& report) {
    // One connecting run at a time: a run that waited reads what the one before
    // it connected and recorded, since everything below is read after the wait.
    std::unique_ptr<platform::FileLock> claim;
    if (auto claimed = mapping::claim_connecting_run(sys_))
        claim = std::move(*claimed);
    else
        sys_.err.write("[WARNING] Connecting without waiting for other norvex runs: " + claimed.error().text + "\n");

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
    Tally& tally = report.tally;

    // The registry, the stored passwords and the refused ones are read only
    // when a drive needs them.
    const bool to_connect = std::any_of(drives->begin(), drives->end(),
                                        [](const mapping::NetworkDrive& d) { return d.drive_letter && !d.connected; });
    std::vector<registry::CredentialEntry> entries;
    std::vector<registry::RefusedCredential> refusals;
    if (to_connect) {
        ASSIGN_OR_RETURN(auto records, mapping::load_plan_records(sys_, *drives));
        entries = std::move(records.entries);
        refusals = mapping::load_refusals(sys_);
    }
    mapping::RefusalJudge judge(sys_.credentials, refusals);
    auto plans = mapping::plan_remembered_drives(sys_.credentials, *drives, entries, retry_refused_ ? nullptr : &judge);

    std::vector<Block> blocks(plans.size());
    std::vector<mapping::DriveJob> jobs;
    std::vector<std::size_t> block_of_job;
    std::vector<mapping::MapConfig> configs;
    mapping::PasswordKeys keys;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        auto& plan = plans[i];
        if (plan.decision == mapping::Decision::UpToDate) {
            blocks[i].output.line(false, "[INFO] " + show_control_characters(plan.drive.letter) +
                                             " is connected already (" +
                                             show_control_characters(plan.drive.remote_path) + ")");
            ++tally.connected;
            continue;
        }
        if (plan.decision != mapping::Decision::Connect) {
            judged(plan, blocks[i], tally);
            continue;
        }
        const auto& record = *plan.records.front();
        // The share as Windows remembers it, the user and password of its one record.
        mapping::MapConfig config = commands::map_config_from_args(sys_, args_);
        config.drive = *plan.drive.drive_letter;  // connected only at a drive letter
        config.remote_path = plan.drive.remote_path;
        config.username = record.key.username();
        config.service_name = record.service_name;
        config.mode = platform::ConnectMode::Persistent;
        auto [account, password_key] = keys.of(record.key.username(), plan.password.view());
        mapping::DriveJob job;
        job.config = config;
        job.password = plan.password.view();
        job.stored_password = true;
        job.account = std::move(account);
        job.password_key = std::move(password_key);
        // A drive's first line appears when its first attempt starts; a drive
        // stopped before it (its password refused, its server given up) has none.
        job.announcement = "Reconnecting " + config.drive.text() + " to " +
                           show_control_characters(config.remote_path) + " as " +
                           show_control_characters(config.username) + "...\n";
        jobs.push_back(std::move(job));
        block_of_job.push_back(i);
        configs.push_back(std::move(config));
    }

    // On an interactive console each drive is shown as soon as it is done,
    // with a status line while drives wait; otherwise in letter order.
    const bool live = !quiet_ && sys_.out.is_terminal();
    std::vector<bool> shown_block(blocks.size());
    // Refusals that could be recorded nowhere: the run fails and says so.
    std::vector<std::string> unrecorded_refusals;
    std::size_t shown = 0;
    auto show_up_to = [&](std::size_t end) {
        for (; shown < end; ++shown)
            if (!shown_block[shown]) show(blocks[shown]);
    };
    output::StatusLine status(sys_.out);
    mapping::RunOptions options{std::string(kRetryRefused)};
    options.check_servers = true;
    if (live) {
        for (std::size_t i = 0; i < blocks.size(); ++i)
            if (std::find(block_of_job.begin(), block_of_job.end(), i) == block_of_job.end()) {
                show(blocks[i]);
                shown_block[i] = true;
            }
        options.in_order = false;
        options.status = [&](const std::string& text) { status.show(text); };
    }
    mapping::run_drive_jobs(sys_, std::move(jobs), options, [&](std::size_t j, mapping::DriveDone done) {
        Block& block = blocks[block_of_job[j]];
        const auto& config = configs[j];
        if (done.unrecorded_refusal) unrecorded_refusals.push_back(done.unrecorded_refusal->text);
        const std::string letter = config.drive.text();
        const std::string share = show_control_characters(config.remote_path);
        block.output.chunks.insert(block.output.chunks.end(), done.output.chunks.begin(), done.output.chunks.end());
        if (done.outcome) {
            block.output.line(false, mapping::mapped_line(config, *done.outcome));
            ++tally.reconnected;
        } else if (done.held_back_by) {
            block.output.line(true, "[WARNING] " + letter + " " + done.outcome.error().text);
            block.failed = true;
            block.problem = {letter, share, show_control_characters(config.username), done.held_back_by->code,
                             done.outcome.error().text};
            ++tally.skipped;
            ++tally.held_back;
        } else {
            block.output.line(true, "[WARNING] " + letter + " was not reconnected: " + done.outcome.error().text);
            block.failed = true;
            block.problem = {letter, share, show_control_characters(config.username), done.outcome.error().code,
                             done.outcome.error().text};
            ++tally.failed;
        }
        if (live) {
            show(block);
            shown_block[block_of_job[j]] = true;
        } else {
            show_up_to(block_of_job[j] + 1);
        }
    });
    show_up_to(blocks.size());
    for (const Block& block : blocks)
        if (block.problem) report.problems.push_back(*block.problem);

    print("");
    if (const std::size_t unsuccessful = tally.failed + tally.held_back) {
        std::string text = std::to_string(unsuccessful) + " remembered drive(s) could not be reconnected (" +
                           tally.counts() + ")";
        for (const auto& unrecorded : unrecorded_refusals) text += "\n" + unrecorded;
        return fail(text);
    }
    print("[SUCCESS] Remembered drives: " + tally.counts());
    return {};
}

}  // namespace

Result<void> run_reconnect(platform::System& sys, const cli::Matches& args) {
    RunReport report;
    auto outcome = Reconnect(sys, args).run(report);
    const Tally& t = report.tally;
    std::string summary;
    if (!outcome && t.reconnected + t.failed + t.skipped + t.connected == 0)
        summary = "failed: " + outcome.error().text;
    else if (!outcome)
        summary = outcome.error().text;
    else
        summary = "remembered drives: " + t.counts();
    mapping::write_run_event(sys, outcome && t.failed == 0 ? platform::EventId::ReconnectSucceeded
                                                            : platform::EventId::ReconnectFailed,
                             "reconnect", summary, report.problems);
    return outcome;
}

}  // namespace norvex::commands
