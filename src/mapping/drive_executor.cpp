/*
 * Runs a batch of drive connections by passing tickets between one calling thread and a pool of
 * workers. Run asks the machine for ready actions, queues each as a ticket and feeds the answered
 * tickets back to the machine, which may release more actions or end drives. Of the run's state,
 * workers change only the queues and the record of the drive they act for; the machine, the status
 * and the results belong to the calling thread. When no worker exists, submit performs the action
 * on the spot and the same loop works unchanged. ended turns a drive's record into its result
 * before finish receives it.
 */
#include "mapping/drive_executor.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "mapping/connect_answers.h"
#include "mapping/connect_machine.h"
#include "mapping/disconnect_drive.h"
#include "mapping/map_network_drive.h"
#include "mapping/refused_passwords.h"
#include "mapping/server_reachability.h"
#include "text/control_characters.h"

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

// What happened to one drive so far. Its actions come one at a time, so only
// the thread carrying out its current action touches it; the answer queue's
// lock orders that before the calling thread reads it.
struct DriveRecord {
    DriveOutput output;
    // Both streams refer to the output in this same record, so a record must stay where it was
    // built: records_ gets its full size in the constructor and is never grown.
    OutputStream out{output, false}, err{output, true};
    std::unique_ptr<platform::System> sys;
    std::optional<Result<Connected>> outcome;  // set when the drive ended
    std::optional<AttemptAnswer> last;         // the last attempt's answer
    std::optional<Error> disconnect_error;
    bool checked = false;      // replacing: the new share answered the check
    bool disconnected = false;  // replacing: the old drive is gone
    bool announced = false;
    std::optional<Error> unrecorded_refusal;
};

// An action handed out by the machine, and how it was answered.
struct Ticket {
    Action action;
    Answer answer = Answer::Dropped;
    bool ok = false;  // Disconnect, Probe: the answer
    // Probe: the check's result, kept by the calling thread when the ticket
    // is answered (a drive may end while its server's check is in flight).
    std::optional<Result<platform::PortCheck>> check;
};

class Run {
public:
    Run(platform::System& sys, std::vector<DriveJob> jobs, const RunOptions& options)
        : sys_(sys), jobs_(std::move(jobs)), options_(options), records_(jobs_.size()) {
        std::vector<MachineDrive> drives;
        for (std::size_t i = 0; i < jobs_.size(); ++i) {
            const DriveJob& job = jobs_[i];
            MachineDrive d;
            // Servers are compared as the identity module compares them; the
            // first share named stands for its server.
            d.server = job.config.remote_path;
            for (std::size_t k = 0; k < i; ++k)
                if (identity::same_server(jobs_[k].config.remote_path, job.config.remote_path)) {
                    // Gives equal servers one identical string: if jobs 0 and 2 name the same
                    // server, job 2 takes job 0's path here, whatever share it asks for itself.
                    d.server = drives[k].server;
                    break;
                }
            if (job.password) {
                d.account = job.account;
                d.password = job.password_key;
            }
            d.replace = job.replaces.has_value();
            d.check = job.replaces && !identity::same_connected_share(job.config.remote_path, *job.replaces);
            // At least one attempt is made, so a max_retries of 0 counts as 1.
            d.max_attempts = std::max<std::uint32_t>(job.config.max_retries, 1);
            drives.push_back(std::move(d));
            DriveRecord& r = records_[i];
            if (options_.direct_output) {
                r.sys = std::make_unique<platform::System>(sys_);
            } else {
                // Everything but the two output streams comes from the caller's system, so drives
                // on different threads write apart but share the same network, credentials and
                // clock.
                r.sys = std::make_unique<platform::System>(platform::System{
                    sys.credentials, sys.network, sys.console, sys.clock, sys.folders, sys.files, r.out, r.err,
                    sys.env, sys.events, sys.diagnostics, sys.session, sys.policies, sys.user_records});
            }
        }
        machine_.emplace(drives, options_.check_servers);
        // The server of each of the machine's servers, by its first drive.
        checks_.resize(machine_->servers());
        server_names_.resize(machine_->servers());
        // Runs backwards so that the lowest-numbered drive writes last and gives the server its
        // name: with drives 0 and 2 on one server, 2 writes first and 0 overwrites it. A server
        // without an SMB name keeps an empty entry, which a probe takes as nothing to ask.
        for (std::size_t i = jobs_.size(); i-- > 0;)
            if (auto name = smb_server(jobs_[i].config.remote_path))
                server_names_[machine_->server_of(i)] = std::string(*name);
    }

    void run(const std::function<void(std::size_t, DriveDone)>& finish) {
        start_workers();
        std::size_t shown = 0;
        std::size_t outstanding = 0;
        // Moves the outcome out of the record, so it may run just once for a drive. The output
        // goes out by reference and lives only as long as the run, so finish must not keep it for
        // later.
        auto hand_over = [&](std::size_t i) {
            DriveRecord& r = records_[i];
            finish(i, DriveDone{std::move(*r.outcome), held_back_by(i), r.output, std::move(r.unrecorded_refusal)});
            ++shown;
        };
        for (;;) {
            for (const Action& a : machine_->take_ready()) {
                ++outstanding;
                // The status comes before submit, because without workers submit sleeps through
                // the whole pause before it returns.
                if (a.kind == Action::Kind::Pause) waiting(a);
                submit(a);
            }
            for (std::size_t i : machine_->take_finished()) {
                ended(i);
                // Out of order, shown merely counts; in order it is also the next job to hand
                // over. If job 2 ends first, it waits in its record until jobs 0 and 1 have been
                // shown.
                if (!options_.in_order) {
                    show_status({});
                    hand_over(i);
                }
            }
            while (options_.in_order && shown < jobs_.size() && records_[shown].outcome) hand_over(shown);
            // Nothing is in flight and the ready actions have just been taken, so no answer can
            // come any more; waiting for one here would block for good.
            if (outstanding == 0) break;
            Ticket t = next_answer();
            --outstanding;
            if (t.action.kind == Action::Kind::Pause) pausing_.erase(t.action.target);
            answer(t);
            if (pausing_.empty()) show_status({});
        }
        show_status({});
        stop_workers();
        // Every action was answered, so every drive ended.
        if (shown != jobs_.size()) std::terminate();
    }

private:
    // A drive pauses before its next attempt: the status says what is awaited.
    void waiting(const Action& a) {
        pausing_.insert(a.target);
        const MapConfig& config = jobs_[a.target].config;
        // Rounded up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2, and 1000 ms gives 1.
        const std::uint64_t seconds = (config.retry_delay_ms + 999) / 1000;
        show_status("Waiting for " + text::show_control_characters(identity::server_of(config.remote_path)) + " (" +
                    config.drive.text() + "): attempt " +
                    std::to_string(a.attempt + 1) + " of " + std::to_string(config.max_retries) + " in " +
                    std::to_string(seconds) + " s");
    }
    void show_status(const std::string& text) {
        if (!options_.status || text == status_) return;
        status_ = text;
        options_.status(text);
    }

    // Carries out one action; the ticket is answered whatever happens.
    void perform(Ticket t) {
        // Posts the ticket from a destructor that runs after the catch blocks, so the answer sent
        // already carries what fault wrote. A ticket never posted would leave the calling loop
        // waiting for ever.
        struct Answering {
            Run& run;
            Ticket& ticket;
            ~Answering() { run.post(ticket); }
        } answering{*this, t};
        try {
            carry_out(t);
        } catch (const std::exception& e) {
            fault(t, std::string("the connection ended with an internal error: ") + e.what());
        } catch (...) {
            fault(t, "the connection ended with an internal error");
        }
    }

    // Resets answers already set, since the exception may come after an attempt was accepted. The
    // error is stored where ended looks for it; a pause has nothing to store, and a probe counts
    // as no answer.
    void fault(Ticket& t, std::string text) {
        t.answer = Answer::Dropped;
        t.ok = false;
        if (t.action.kind == Action::Kind::Attempt)
            records_[t.action.target].last = AttemptAnswer{Answer::Dropped, fail(std::move(text))};
        else if (t.action.kind == Action::Kind::Disconnect)
            records_[t.action.target].disconnect_error = fail(std::move(text)).error();
    }

    void carry_out(Ticket& t) {
        const Action& a = t.action;
        // A probe's target is a server number, not a drive number, so it is handled before jobs_
        // and records_ are indexed with it, and it uses the caller's system rather than a drive's.
        if (a.kind == Action::Kind::Probe) {
            const std::string& server = server_names_[a.target];
            if (server.empty()) return;  // no SMB server to ask (WebDAV): counts as no answer
            auto check = sys_.network.check_smb_port(server, platform::kPortCheckBound);
            t.ok = check && check->answer == platform::PortAnswer::Answered;
            t.check = std::move(check);
            return;
        }
        const DriveJob& job = jobs_[a.target];
        DriveRecord& r = records_[a.target];
        platform::System& sys = *r.sys;
        switch (a.kind) {
            case Action::Kind::Attempt: {
                // The check of a replacement, the real connection after it and their retries are
                // all attempts; the flag keeps the announcement to the first of them.
                if (!r.announced && !job.announcement.empty()) {
                    sys.out.write(job.announcement);
                    r.announced = true;
                }
                MapConfig config = job.config;
                // The check connects the new share without a letter: its answer
                // checks the password while the old drive is still in place.
                const bool check = a.step == Step::Check;
                if (check) config.mode = platform::ConnectMode::Temporary;
                const std::string local_name = check ? std::string() : config.drive.text();
                platform::NetConnection connection{local_name, config.remote_path,
                                                   config.username, job.password.value_or(std::string_view()),
                                                   config.mode};
                // A missing password was passed above as an empty one; this flag keeps it apart
                // from a password that really is empty.
                connection.as_logged_on_user = !job.password;
                r.last = judge_attempt(sys, config, sys.network.add_connection(connection), !check);
                t.answer = r.last->meaning;
                if (a.step == Step::Check && t.answer == Answer::Accepted) {
                    // The trial connection has no letter, so it is cancelled by its share. Whether
                    // that works is ignored: the password was accepted either way.
                    r.checked = true;
                    (void)sys.network.cancel_connection(config.remote_path, false);
                }
                return;
            }
            case Action::Kind::Pause:
                // Quotes the error of the attempt just made, so a pause may only follow a failed
                // attempt. The sleep holds its worker for the whole delay.
                sys.err.write(retry_warning(job.config, a.attempt, r.last->result.error()) + "\n");
                sys.clock.sleep_ms(job.config.retry_delay_ms);
                return;
            case Action::Kind::Disconnect: {
                auto gone = disconnect_drive(sys, job.config.drive.text());
                t.ok = gone.has_value();
                if (!gone) r.disconnect_error = std::move(gone).error();
                r.disconnected = t.ok;
                return;
            }
            case Action::Kind::Probe:
                return;
        }
    }

    void answer(const Ticket& t) {
        switch (t.action.kind) {
            case Action::Kind::Attempt: return machine_->answer_attempt(t.action, t.answer);
            case Action::Kind::Pause: return machine_->pause_over(t.action);
            case Action::Kind::Disconnect: return machine_->answer_disconnect(t.action, t.ok);
            case Action::Kind::Probe:
                // Stored here and not by the worker, so ended can read checks_ without a lock. The
                // entry stays empty when there was no server to ask or the probe threw.
                if (t.check) checks_[t.action.target] = *t.check;
                return machine_->answer_probe(t.action, t.ok);
        }
    }

    // Drive i's result, from how it ended.
    void ended(std::size_t i) {
        const DriveJob& job = jobs_[i];
        DriveRecord& r = records_[i];
        platform::System& sys = *r.sys;
        const std::string old = job.replaces ? text::show_control_characters(*job.replaces) : std::string();
        Result<Connected> outcome = Connected::Now;
        switch (machine_->end(i)) {
            case DriveEnd::Connected:
                outcome = r.last->result;
                break;
            case DriveEnd::Failed: {
                Error error = final_error(sys, job.config, r.last->result.error(), job.password.has_value(),
                                          machine_->attempts(i));
                const std::size_t server = machine_->server_of(i);
                // The hint is added only if the probe has come back by now. After a text that
                // already ends in a full stop a space is enough; otherwise a full stop and a space
                // separate the two.
                if (checks_[server]) {
                    if (auto hint = unreachable_hint(server_names_[server], error.code, *checks_[server]);
                        !hint.empty())
                        error.text += (error.text.ends_with('.') ? " " : ". ") + hint;
                }
                // Says what became of the old drive: a failure in the check left it alone, a later
                // one comes after its removal. The remark about the new share needs checked, which
                // stays false when no check was made because old and new share are the same.
                if (job.replaces && machine_->step(i) == Step::Check)
                    error.text += "; " + job.config.drive.text() + " still holds " + old;
                else if (r.disconnected)
                    error.text += "; the old drive " + old + " was disconnected" +
                                  std::string(r.checked ? " (the new share had answered a moment before)" : "");
                outcome = std::unexpected(std::move(error));
                break;
            }
            case DriveEnd::HeldBack:
                outcome = fail(refusal_skip_text(*refusal_of(machine_->cause(i)), options_.retry_command));
                break;
            case DriveEnd::ServerGaveUp: {
                // Quotes the text of the drive whose attempts spoke for the server, so that drive
                // has to pass through ended before this one.
                const std::size_t lead = machine_->cause(i);
                outcome = fail("its server did not answer the attempts made for " +
                               jobs_[lead].config.drive.text() + " " +
                               final_text_[lead]);
                break;
            }
            case DriveEnd::DisconnectFailed:
                outcome = std::unexpected(std::move(*r.disconnect_error));
                break;
            case DriveEnd::Pending:
                std::terminate();
        }
        // Copied because hand_over moves the outcome away while later drives may still quote the
        // text. It is taken before the job's own follow-up step runs, so an error of that step is
        // not blamed on the server.
        final_text_[i] = outcome ? std::string() : outcome.error().text;
        // What the answer means for the refused passwords on record.
        if (job.stored_password && job.password && machine_->end(i) != DriveEnd::HeldBack) {
            // A held-back drive does not get here: it made no attempt of its own, so its outcome
            // says nothing new about the password.
            auto settled = settle_refusal(sys, identity::CredentialKey(job.config.username, job.config.remote_path),
                                          job.config.service_name, *job.password,
                                          outcome ? Result<void>() : Result<void>(std::unexpected(outcome.error())));
            if (!settled) r.unrecorded_refusal = std::move(settled).error();
        }
        // Runs on the calling thread, after the refusal was settled, so a failure here fails the
        // drive without counting against its password.
        if (outcome && job.after) {
            try {
                if (auto after = job.after(sys); !after) outcome = std::unexpected(std::move(after).error());
            } catch (const std::exception& e) {
                outcome = fail(std::string("the connection ended with an internal error: ") + e.what());
            }
        }
        r.outcome = std::move(outcome);
    }

    // The refusal that drive i's refused attempt made.
    std::optional<PasswordRefusal> refusal_of(std::size_t i) const {
        const DriveJob& job = jobs_[i];
        const auto& last = records_[i].last;
        return PasswordRefusal{identity::CredentialKey(job.config.username, job.config.remote_path),
                               last && !last->result ? last->result.error().code : 0u};
    }
    std::optional<PasswordRefusal> held_back_by(std::size_t i) const {
        if (machine_->end(i) != DriveEnd::HeldBack) return std::nullopt;
        return refusal_of(machine_->cause(i));
    }

    // The pool.
    void submit(const Action& a) {
        if (workers_.empty()) return perform(Ticket{a});
        {
            std::lock_guard lock(mutex_);
            work_.push_back(Ticket{a});
        }
        work_ready_.notify_one();
    }
    void post(const Ticket& t) {
        {
            std::lock_guard lock(mutex_);
            answers_.push_back(t);
        }
        answer_ready_.notify_one();
    }
    Ticket next_answer() {
        std::unique_lock lock(mutex_);
        answer_ready_.wait(lock, [&] { return !answers_.empty(); });
        Ticket t = answers_.front();
        answers_.pop_front();
        return t;
    }
    void start_workers() {
        // Direct output goes to the caller's own streams, so everything stays on the calling
        // thread. Otherwise there is one worker per job up to kMaxThreads: 3 jobs ask for 3, 40
        // jobs for 26. The first thread that cannot be started ends the loop, and the run goes on
        // with those it has.
        if (options_.direct_output) return;
        const std::size_t wanted = std::min(jobs_.size(), kMaxThreads);
        for (std::size_t n = 0; n < wanted; ++n) {
            std::function<void()> joiner;
            if (!options_.start([this] { work(); }, joiner)) break;
            workers_.push_back(std::move(joiner));
        }
    }
    void work() {
        for (;;) {
            std::unique_lock lock(mutex_);
            work_ready_.wait(lock, [&] { return stopping_ || !work_.empty(); });
            // An empty queue here means stopping_ ended the wait: queued tickets are finished
            // before a worker leaves.
            if (work_.empty()) return;
            Ticket t = work_.front();
            work_.pop_front();
            // Released before the action, which may sleep for long and whose post takes the same
            // mutex.
            lock.unlock();
            perform(t);
        }
    }
    void stop_workers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_ready_.notify_all();
        // Joined without the lock, which the workers need to wake and see stopping_.
        for (auto& join : workers_) join();
    }

    platform::System& sys_;
    std::vector<DriveJob> jobs_;
    const RunOptions& options_;
    std::vector<DriveRecord> records_;
    std::map<std::size_t, std::string> final_text_;
    std::set<std::size_t> pausing_;  // drives whose pause is under way
    std::vector<std::string> server_names_;                         // by the machine's server
    // By the machine's server, once answered; only the calling thread touches it.
    std::vector<std::optional<Result<platform::PortCheck>>> checks_;
    std::string status_;
    std::optional<ConnectMachine> machine_;
    std::vector<std::function<void()>> workers_;
    // Guards work_, answers_ and stopping_.
    std::mutex mutex_;
    std::condition_variable work_ready_, answer_ready_;
    std::deque<Ticket> work_, answers_;
    bool stopping_ = false;
};

}  // namespace

std::string refusal_skip_text(const PasswordRefusal& refusal, std::string_view retry_command) {
    const std::string user = refusal.key.shown_username();
    const std::string share = refusal.key.shown_remote_path();
    return "skipped: the stored password of " + user + " was refused on " + share + " (error " +
           std::to_string(refusal.code) + "); store the new one with: norvex store -u " + user + " -r " + share +
           " (or try it again with: " + std::string(retry_command) + ")";
}

StartThread start_system_thread() {
    return [](std::function<void()> work, std::function<void()>& joiner) {
        try {
            // Shared because std::function needs a copyable callable and a jthread can only be
            // moved.
            auto thread = std::make_shared<std::jthread>(std::move(work));
            joiner = [thread] { thread->join(); };
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    };
}

StartThread no_threads() {
    return [](std::function<void()>, std::function<void()>&) { return false; };
}

void run_drive_jobs(platform::System& sys, std::vector<DriveJob> jobs, const RunOptions& options,
                    const std::function<void(std::size_t, DriveDone)>& finish) {
    if (jobs.empty()) return;
    Run(sys, std::move(jobs), options).run(finish);
}

}  // namespace norvex::mapping
