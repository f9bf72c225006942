// In-memory stand-ins for every interface of the operating-system seam, so the
// commands' exact output and every failure path run natively in milliseconds.
// Each stand-in records what reached it and can be told to fail.
#pragma once

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <algorithm>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <set>
#include <condition_variable>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/system.h"

namespace norvex::fakes {

// A system failure as the Windows layer reports it: its kind, its code and a
// text in the system's format.
inline Error os_error(ErrorKind kind, std::uint32_t code) {
    return Error{"System failure " + std::to_string(code) + ". (os error " + std::to_string(code) + ")", kind, code};
}
inline Error not_found_error() { return os_error(ErrorKind::NotFound, 1168); }
inline Error access_denied() { return os_error(ErrorKind::AccessDenied, 5); }
inline Error no_logon_session() { return os_error(ErrorKind::NoLogonSession, 1312); }

// A mutex for stand-ins that tests reset by assignment: a copy gets a mutex of its own.
struct ResettableMutex {
    std::mutex mutex;
    ResettableMutex() = default;
    ResettableMutex(const ResettableMutex&) {}
    ResettableMutex& operator=(const ResettableMutex&) { return *this; }
    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }
};

// A condition variable for stand-ins that tests reset by assignment, as ResettableMutex.
struct ResettableCondition {
    std::condition_variable_any condition;
    ResettableCondition() = default;
    ResettableCondition(const ResettableCondition&) {}
    ResettableCondition& operator=(const ResettableCondition&) { return *this; }
};

// Pops the next scripted outcome of a call; success once the script runs out.
inline Result<void> next_outcome(std::deque<std::optional<Error>>& script) {
    if (script.empty()) return {};
    auto outcome = std::move(script.front());
    script.pop_front();
    if (outcome) return std::unexpected(std::move(*outcome));
    return {};
}

struct StoredCredential {
    std::string user_name;
    std::string comment;
    std::vector<unsigned char> blob;
};

class FakeCredentials : public platform::Credentials {
public:
    std::map<std::string, StoredCredential> store;  // by target name
    // Errors returned instead of doing the operation, for every target or one target.
    std::optional<Error> fail_write, fail_read, fail_remove, fail_enumerate;
    std::map<std::string, Error> fail_read_for;
    int writes = 0, reads = 0, removes = 0, enumerations = 0;
    // Every target name that reached the store, for tests that a name was never used.
    std::vector<std::string> targets_seen;
    // Runs after each successful write: lets a test act at that moment (end the run, say).
    std::function<void()> after_write;

    Result<void> write(const platform::CredentialWrite& r) override {
        ++writes;
        targets_seen.emplace_back(r.target_name);
        if (fail_write) return std::unexpected(*fail_write);
        store[std::string(r.target_name)] =
            StoredCredential{std::string(r.user_name), std::string(r.comment), {r.blob.begin(), r.blob.end()}};
        if (after_write) after_write();
        return {};
    }
    Result<SecretBytes> read(std::string_view target) override {
        auto record = read_record(target);
        if (!record) return std::unexpected(record.error());
        return std::move(record->blob);
    }
    Result<platform::CredentialRecord> read_record(std::string_view target) override {
        ++reads;
        targets_seen.emplace_back(target);
        if (fail_read) return std::unexpected(*fail_read);
        if (auto f = fail_read_for.find(std::string(target)); f != fail_read_for.end())
            return std::unexpected(f->second);
        auto it = store.find(std::string(target));
        if (it == store.end()) return std::unexpected(not_found_error());
        return platform::CredentialRecord{it->second.user_name, it->second.comment,
                                          SecretBytes(it->second.blob.begin(), it->second.blob.end())};
    }
    Result<void> remove(std::string_view target) override {
        ++removes;
        targets_seen.emplace_back(target);
        if (fail_remove) return std::unexpected(*fail_remove);
        if (!store.erase(std::string(target))) return std::unexpected(not_found_error());
        return {};
    }
    Result<std::vector<platform::CredentialInfo>> enumerate() override {
        ++enumerations;
        if (fail_enumerate) return std::unexpected(*fail_enumerate);
        std::vector<platform::CredentialInfo> all;
        for (const auto& [target, c] : store) all.push_back({target, c.user_name, c.comment});
        return all;
    }

    // Stores a password as this program would (UTF-16LE, ASCII only for brevity).
    void put(const std::string& target, const std::string& user, std::string_view ascii_password) {
        StoredCredential c{user, "norvex 1.1.0.0", {}};
        for (char ch : ascii_password) {
            c.blob.push_back(static_cast<unsigned char>(ch));
            c.blob.push_back(0);
        }
        store[target] = std::move(c);
    }
};

struct NetCall {
    std::string local_name, remote_name, user_name, password;
    platform::ConnectMode mode;
    bool as_logged_on_user = false;
};

struct CancelCall {
    std::string local_name;
    bool force;
};

// A network that keeps its connections: a successful add connects the drive
// (and remembers it when persistent), a successful cancel forgets it in both
// lists, so command tests can run sequences. Connections may be added from
// several threads at once, as reconnect does.
class FakeNetwork : public platform::Network {
public:
    // One scripted outcome per call (nullopt = success); success once exhausted.
    std::deque<std::optional<Error>> add_outcomes, cancel_outcomes;
    // Outcomes of the adds of one remote name, used before add_outcomes: calls
    // made in parallel get theirs whatever order they come in.
    std::map<std::string, std::deque<std::optional<Error>>> add_outcomes_for;
    std::vector<NetCall> calls;
    std::vector<CancelCall> cancels;
    std::vector<std::string> forgets;      // local names handed to forget_remembered
    std::optional<Error> forget_error;
    // Cancels of these names succeed but keep the remembered entry, as Windows
    // may for a remembered name that is no drive letter.
    std::set<std::string> cancel_keeps_remembered;
    std::vector<platform::NetResource> connected, remembered;
    std::optional<Error> enumerate_error;  // for both scopes
    std::map<std::string, std::string> remembered_users;  // by local name ("Z:")
    std::map<std::string, platform::DriveKind> drive_kinds;  // by local name; NoRootDir when absent
    std::string provider = "Test Network";

    // Scripts the next add_connection calls to fail with `errors`, in order.
    void fail_adds(std::initializer_list<Error> errors) {
        for (const auto& e : errors) add_outcomes.push_back(e);
    }

    // The outcome for `remote` on every call from now on.
    void fail_all_adds_for(const std::string& remote, const Error& error, int calls_at_most = 100) {
        for (int i = 0; i < calls_at_most; ++i) add_outcomes_for[remote].push_back(error);
    }

    // A latch: each add waits until this many adds have arrived, so a test
    // sees that they were in flight together. A wait that runs out (the adds
    // came one after another) is recorded instead of hanging the test.
    int adds_meet = 0;
    bool adds_did_not_meet = false;
    int most_adds_at_once = 0;

    // Adds of this remote name throw, as a fault in the program would.
    std::string throw_for;

    Result<void> add_connection(const platform::NetConnection& c) override {
        if (!throw_for.empty() && c.remote_name == throw_for) throw std::runtime_error("boom");
        if (adds_meet) {
            std::unique_lock lock(mutex_.mutex);
            ++adds_arrived_;
            most_adds_at_once = std::max(most_adds_at_once, ++adds_in_flight_);
            met_.condition.notify_all();
            if (!met_.condition.wait_for(lock, std::chrono::seconds(20), [&] { return adds_arrived_ >= adds_meet; }))
                adds_did_not_meet = true;
            --adds_in_flight_;
        }
        std::lock_guard lock(mutex_);
        calls.push_back({std::string(c.local_name), std::string(c.remote_name), std::string(c.user_name),
                         std::string(c.password), c.mode, c.as_logged_on_user});
        auto own = add_outcomes_for.find(std::string(c.remote_name));
        RETURN_IF_ERROR(next_outcome(own != add_outcomes_for.end() ? own->second : add_outcomes));
        platform::NetResource resource{std::string(c.local_name), std::string(c.remote_name), provider};
        forget(connected, c.local_name);
        connected.push_back(resource);
        if (c.mode == platform::ConnectMode::Persistent) {
            forget(remembered, c.local_name);
            remembered.push_back(resource);
        }
        if (!c.local_name.empty()) drive_kinds[std::string(c.local_name)] = platform::DriveKind::Remote;
        return {};
    }
    Result<void> cancel_connection(std::string_view local_name, bool force) override {
        std::lock_guard lock(mutex_);
        cancels.push_back({std::string(local_name), force});
        RETURN_IF_ERROR(next_outcome(cancel_outcomes));
        if (cancel_keeps_remembered.contains(std::string(local_name))) return {};
        // A share's name cancels its connections without a drive, as Windows does.
        const bool was_connected =
            forget(connected, local_name) || std::erase_if(connected, [&](const auto& r) {
                return r.local_name.empty() && r.remote_name == local_name;
            }) > 0;
        const bool was_remembered = forget(remembered, local_name);
        if (!was_connected && !was_remembered) return std::unexpected(os_error(ErrorKind::NotConnected, 2250));
        drive_kinds.erase(std::string(local_name));
        remembered_users.erase(std::string(local_name));
        return {};
    }
    Result<void> forget_remembered(std::string_view local_name) override {
        std::lock_guard lock(mutex_);
        forgets.emplace_back(local_name);
        if (forget_error) return std::unexpected(*forget_error);
        if (!forget(remembered, local_name)) return std::unexpected(os_error(ErrorKind::NotFound, 2));
        remembered_users.erase(std::string(local_name));
        return {};
    }
    Result<std::vector<platform::NetResource>> enumerate(platform::NetScope scope) override {
        std::lock_guard lock(mutex_);
        if (enumerate_error) return std::unexpected(*enumerate_error);
        return scope == platform::NetScope::Connected ? connected : remembered;
    }
    std::optional<std::string> remembered_user(std::string_view local_name) override {
        auto it = remembered_users.find(std::string(local_name));
        if (it == remembered_users.end() || it->second.empty()) return std::nullopt;
        return it->second;
    }
    platform::DriveKind drive_kind(std::string_view local_name) override {
        std::lock_guard lock(mutex_);
        auto it = drive_kinds.find(std::string(local_name));
        return it == drive_kinds.end() ? platform::DriveKind::NoRootDir : it->second;
    }

    // --- the SMB port ---
    // Each server's answer, by the name a check is given; a server not listed answers.
    std::map<std::string, Result<platform::PortCheck>> port_answers;
    // The servers checked, in the order the checks arrived, and the bound each was given.
    std::vector<std::string> port_checks;
    std::vector<std::chrono::milliseconds> port_check_bounds;
    int most_port_checks_at_once = 0;

    void answer_port(const std::string& server, platform::PortAnswer answer, std::uint32_t code = 0) {
        port_answers.insert_or_assign(server, platform::PortCheck{answer, code});
    }
    // Checks of `server` wait, once arrived, until release_port(server): a test
    // sees what happens while a check is in flight, and decides when it ends.
    void hold_port(const std::string& server) {
        std::lock_guard lock(mutex_);
        held_ports_.insert(server);
    }
    void release_port(const std::string& server) {
        std::lock_guard lock(mutex_);
        held_ports_.erase(server);
        port_changed_.condition.notify_all();
    }
    void release_all_ports() {
        std::lock_guard lock(mutex_);
        held_ports_.clear();
        port_changed_.condition.notify_all();
    }
    void hold_ports(std::initializer_list<std::string> servers) {
        for (const auto& server : servers) hold_port(server);
    }
    // Waits until a check of `server` has arrived (held or answered).
    void wait_for_port_check(const std::string& server) {
        std::unique_lock lock(mutex_);
        port_changed_.condition.wait(lock, [&] { return std::ranges::find(port_checks, server) != port_checks.end(); });
    }
    // Waits until `count` checks of any servers have arrived.
    void wait_for_port_checks(std::size_t count) {
        std::unique_lock lock(mutex_);
        port_changed_.condition.wait(lock, [&] { return port_checks.size() >= count; });
    }

    Result<platform::PortCheck> check_smb_port(std::string_view server, std::chrono::milliseconds bound) override {
        std::unique_lock lock(mutex_);
        const std::string name(server);
        port_checks.push_back(name);
        port_check_bounds.push_back(bound);
        most_port_checks_at_once = std::max(most_port_checks_at_once, ++port_checks_in_flight_);
        port_changed_.condition.notify_all();
        port_changed_.condition.wait(lock, [&] { return !held_ports_.contains(name); });
        --port_checks_in_flight_;
        auto it = port_answers.find(name);
        if (it == port_answers.end()) return platform::PortCheck{platform::PortAnswer::Answered, 0};
        return it->second;
    }

private:
    ResettableMutex mutex_;
    ResettableCondition met_;
    int adds_in_flight_ = 0, adds_arrived_ = 0;
    std::set<std::string> held_ports_;
    int port_checks_in_flight_ = 0;
    ResettableCondition port_changed_;
    static bool forget(std::vector<platform::NetResource>& list, std::string_view local_name) {
        return std::erase_if(list, [&](const auto& r) { return r.local_name == local_name; }) > 0;
    }
};

// The console input device: scripted reads of UTF-16 chunks; records mode changes.
class FakeConsoleInput : public platform::ConsoleInput {
public:
    struct State {
        std::uint32_t mode = 0x1F7;           // the opaque mode handed out and expected back
        std::vector<std::string> mode_changes;  // "hidden", "echoed", "restored", "restored <other mode>"
        std::deque<std::u16string> chunks;  // each read returns one chunk (or less, if the buffer is smaller)
        std::optional<Error> read_error;    // returned once the chunks run out
        std::optional<Error> get_mode_error, set_mode_error;
        bool open = false;
    };
    explicit FakeConsoleInput(State& s) : s_(s) { s_.open = true; }
    ~FakeConsoleInput() override { s_.open = false; }
    Result<platform::SavedConsoleMode> get_mode() override {
        if (s_.get_mode_error) return std::unexpected(*s_.get_mode_error);
        return platform::SavedConsoleMode{s_.mode};
    }
    Result<void> set_echo(platform::EchoMode mode) override {
        if (s_.set_mode_error) return std::unexpected(*s_.set_mode_error);
        s_.mode_changes.push_back(mode == platform::EchoMode::Hidden ? "hidden" : "echoed");
        return {};
    }
    Result<void> restore_mode(platform::SavedConsoleMode saved) override {
        if (s_.set_mode_error) return std::unexpected(*s_.set_mode_error);
        s_.mode_changes.push_back(saved.opaque == s_.mode ? "restored" : "restored " + std::to_string(saved.opaque));
        return {};
    }
    Result<std::size_t> read(std::span<char16_t> buffer) override {
        if (s_.chunks.empty()) {
            if (s_.read_error) return std::unexpected(*s_.read_error);
            return 0;
        }
        auto& chunk = s_.chunks.front();
        std::size_t n = std::min(buffer.size(), chunk.size());
        std::copy_n(chunk.begin(), n, buffer.begin());
        chunk.erase(0, n);
        if (chunk.empty()) s_.chunks.pop_front();
        return n;
    }

private:
    State& s_;
};

class FakeConsole : public platform::Console {
public:
    FakeConsoleInput::State input;
    std::optional<Error> open_error;        // no console
    std::deque<std::string> stdin_lines;    // each read returns one; "" once exhausted
    std::optional<Error> stdin_error;
    bool stdin_console = false;
    std::string stdin_bytes;                 // redirected standard input, for the secret read
    std::optional<std::size_t> secret_read_limit;  // the limit of the last secret read
    int echo_restores = 0;
    // What was written to the console device; nullopt: the process has no console to write to.
    std::optional<std::string> console_output;

    Result<std::unique_ptr<platform::ConsoleInput>> open_input() override {
        if (open_error) return std::unexpected(*open_error);
        return std::make_unique<FakeConsoleInput>(input);
    }
    Result<std::optional<std::string>> read_stdin_line(std::size_t max_bytes) override {
        if (stdin_error) return std::unexpected(*stdin_error);
        if (stdin_lines.empty()) return std::string();
        auto line = stdin_lines.front();
        stdin_lines.pop_front();
        if (line.size() > max_bytes) return std::nullopt;
        return line;
    }
    bool stdin_is_console() override { return stdin_console; }
    Result<SecretBytes> read_stdin_secret(std::size_t max_bytes) override {
        secret_read_limit = max_bytes;
        if (stdin_error) return std::unexpected(*stdin_error);
        const std::size_t lf = stdin_bytes.find('\n');
        const std::size_t n = std::min(lf == std::string::npos ? stdin_bytes.size() : lf + 1, max_bytes + 1);
        SecretBytes line(stdin_bytes.begin(), stdin_bytes.begin() + static_cast<std::ptrdiff_t>(n));
        stdin_bytes.erase(0, n);
        return line;
    }
    void restore_echo() override { ++echo_restores; }
    Result<void> write_to_console(std::string_view text) override {
        if (!console_output) return std::unexpected(os_error(ErrorKind::Other, 6));
        *console_output += text;
        return {};
    }
};

// Time passes only by sleeping, and a sleep returns at once, so that pauses cost
// tests nothing. Sleeps may come from several threads.
class FakeClock : public platform::Clock {
public:
    std::chrono::system_clock::time_point current{std::chrono::seconds(1741944413)};  // 2025-03-14 09:26:53 UTC
    std::vector<std::uint64_t> sleeps;
    std::chrono::system_clock::time_point now() override {
        std::lock_guard lock(mutex_);
        return current;
    }
    void sleep_ms(std::uint64_t ms) override {
        std::lock_guard lock(mutex_);
        sleeps.push_back(ms);
        current += std::chrono::milliseconds(ms);
    }

private:
    ResettableMutex mutex_;
};

class FakeFolders : public platform::Folders {
public:
    std::optional<std::string> roaming = "C:\\Users\\jdoe\\AppData\\Roaming";
    std::optional<Error> lookup_error;  // the lookup cannot be made at all
    Result<std::optional<std::string>> roaming_app_data() override {
        if (lookup_error) return std::unexpected(*lookup_error);
        return roaming;
    }
};

// A file system in memory, Windows-style paths. Errors can be injected per path.
class FakeFiles : public platform::Files {
public:
    std::map<std::string, std::string> files;
    std::set<std::string> dirs;
    std::map<std::string, Error> read_errors, write_errors, mkdir_errors, exists_errors, remove_errors;
    int replaces = 0, locks_taken = 0;

    std::string join(std::string_view folder, std::string_view name) override {
        return std::string(folder) + "\\" + std::string(name);
    }
    Result<bool> exists(std::string_view path) override {
        if (auto e = exists_errors.find(std::string(path)); e != exists_errors.end()) return std::unexpected(e->second);
        return files.contains(std::string(path)) || dirs.contains(std::string(path));
    }
    Result<void> create_directories(std::string_view path) override {
        if (auto e = mkdir_errors.find(std::string(path)); e != mkdir_errors.end()) return std::unexpected(e->second);
        dirs.insert(std::string(path));
        return {};
    }
    Result<std::string> read_all(std::string_view path) override {
        if (auto e = read_errors.find(std::string(path)); e != read_errors.end()) return std::unexpected(e->second);
        auto it = files.find(std::string(path));
        if (it == files.end()) return std::unexpected(os_error(ErrorKind::NotFound, 2));
        return it->second;
    }
    std::string current_folder = "C:\\work";
    Result<std::string> full_path(std::string_view path) override {
        if (path.starts_with("\\\\") || (path.size() > 2 && path[1] == ':' && path[2] == '\\'))
            return std::string(path);
        return join(current_folder, path);
    }
    Result<std::string> read_at_most(std::string_view path, std::size_t max_bytes) override {
        auto content = read_all(path);
        if (content && content->size() > max_bytes + 1) content->resize(max_bytes + 1);
        return content;
    }
    Result<void> replace_pieces(std::string_view path, std::span<const std::string_view> pieces) override {
        if (auto e = write_errors.find(std::string(path)); e != write_errors.end()) return std::unexpected(e->second);
        ++replaces;
        std::string content;
        for (const auto piece : pieces) content += piece;
        files[std::string(path)] = std::move(content);
        return {};
    }
    Result<void> rename_no_replace(std::string_view from, std::string_view to) override {
        if (files.contains(std::string(to)) || dirs.contains(std::string(to)))
            return std::unexpected(os_error(ErrorKind::Other, 183));
        auto it = files.find(std::string(from));
        if (it == files.end()) return std::unexpected(os_error(ErrorKind::NotFound, 2));
        files[std::string(to)] = it->second;
        files.erase(it);
        return {};
    }
    Result<std::vector<std::string>> find_files(std::string_view path_prefix) override {
        std::vector<std::string> found;
        const auto folder_end = path_prefix.rfind('\\');
        for (const auto& [path, content] : files)
            if (path.starts_with(path_prefix) && path.rfind('\\') == folder_end) found.push_back(path);
        return found;
    }
    Result<void> remove_file(std::string_view path) override {
        if (auto e = remove_errors.find(std::string(path)); e != remove_errors.end()) return std::unexpected(e->second);
        if (!files.erase(std::string(path))) return std::unexpected(os_error(ErrorKind::NotFound, 2));
        return {};
    }
    Result<bool> create_new(std::string_view path, std::string_view content) override {
        if (auto e = write_errors.find(std::string(path)); e != write_errors.end()) return std::unexpected(e->second);
        return files.try_emplace(std::string(path), content).second;
    }

    // Tries of a lock that another run holds: each one answers "held"
    // until they are used up. A lock this run holds answers "held" as well,
    // for its own path.
    int lock_busy_tries = 0;
    int locks_held = 0;
    std::optional<Error> lock_error;
    std::vector<std::string> lock_paths;  // every path a lock was taken on, in order
    Result<std::unique_ptr<platform::FileLock>> try_lock(std::string_view path) override {
        if (lock_error) return std::unexpected(*lock_error);
        files.try_emplace(std::string(path));
        if (lock_busy_tries > 0 || held_paths_.contains(std::string(path))) {
            if (lock_busy_tries > 0) --lock_busy_tries;
            return std::unique_ptr<platform::FileLock>();
        }
        ++locks_taken;
        lock_paths.emplace_back(path);
        return std::make_unique<HeldLock>(locks_held, held_paths_, std::string(path));
    }

private:
    std::set<std::string> held_paths_;
    class HeldLock : public platform::FileLock {
    public:
        HeldLock(int& held, std::set<std::string>& paths, std::string path)
            : held_(held), paths_(paths), path_(std::move(path)) {
            ++held_;
            paths_.insert(path_);
        }
        ~HeldLock() override {
            --held_;
            paths_.erase(path_);
        }

    private:
        int& held_;
        std::set<std::string>& paths_;
        std::string path_;
    };
};

class FakeStream : public platform::OutStream {
public:
    std::string text;
    bool terminal = false;
    bool styling_enabled = false;
    std::optional<Error> flush_error;
    // Once `text` would exceed this many bytes, writing fails with `full_error`
    // (a full disk): what fit is kept, nothing is written after it.
    std::optional<std::size_t> capacity;
    Error full_error = os_error(ErrorKind::Other, 112);
    std::optional<Error> failure;  // the first failed write
    void write(std::string_view s) override {
        if (failure) return;
        if (capacity && text.size() + s.size() > *capacity) {
            text += s.substr(0, *capacity - text.size());
            failure = full_error;
            return;
        }
        text += s;
    }
    Result<void> flush() override {
        if (failure) return std::unexpected(*failure);
        if (flush_error) return std::unexpected(*flush_error);
        return {};
    }
    bool is_terminal() override { return terminal; }
    void enable_styling() override { styling_enabled = true; }
};

class FakeEnvironment : public platform::Environment {
public:
    std::map<std::string, std::string> vars;
    std::optional<std::string> get(std::string_view name) override {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    }
    std::string executable = "C:\\Tools\\norvex.exe";
    std::optional<Error> executable_error;
    Result<std::string> executable_path() override {
        if (executable_error) return std::unexpected(*executable_error);
        return executable;
    }
};

struct ReportedEvent {
    std::string source;
    platform::EventId id;
    platform::EventType type;  // the level of `id`
    std::string text;          // the first insert
    std::vector<std::string> inserts;
};

class FakeEventLog : public platform::EventLog {
public:
    std::vector<ReportedEvent> events;
    std::optional<Error> fail;
    Result<void> report(std::string_view source, platform::EventId id,
                        const std::vector<std::string>& inserts) override {
        if (fail) return std::unexpected(*fail);
        events.push_back({std::string(source), id, platform::event_type(id),
                          inserts.empty() ? std::string() : inserts.front(), inserts});
        return {};
    }
};

// Group Policy values by scope and name, as the registry would hold them (text
// values already expanded); each can be made to fail instead.
class FakePolicies : public platform::Policies {
public:
    std::map<std::pair<platform::PolicyScope, std::string>, Result<platform::PolicyValue>> values;
    void set(platform::PolicyScope scope, std::string_view name, platform::PolicyValue value) {
        values.insert_or_assign({scope, std::string(name)}, Result<platform::PolicyValue>(std::move(value)));
    }
    Result<std::optional<platform::PolicyValue>> value(platform::PolicyScope scope, std::string_view name) override {
        auto it = values.find({scope, std::string(name)});
        if (it == values.end()) return std::optional<platform::PolicyValue>();
        if (!it->second) return std::unexpected(it->second.error());
        return std::optional<platform::PolicyValue>(*it->second);
    }
};

// The answers of the diagnostics seam: a healthy, non-elevated session by
// default; every answer can be set or made to fail.
class FakeDiagnostics : public platform::Diagnostics {
public:
    Result<platform::Elevation> elevation_answer = platform::Elevation::Default;
    Result<platform::CredentialPersistence> persistence_answer = platform::CredentialPersistence::Enterprise;
    // HKEY_LOCAL_MACHINE values by "key\\value"; absent ones answer nullopt.
    std::map<std::string, std::uint32_t> machine_dwords;
    std::optional<Error> machine_dword_error;
    std::map<std::string, std::string> machine_strings;  // by "key\\value", like machine_dwords
    std::map<std::string, std::string> connection_users;  // by connection name, as asked
    std::map<std::string, Error> not_writable;            // by path

    static std::string value_path(std::string_view key, std::string_view value) {
        return std::string(key) + "\\" + std::string(value);
    }
    void set_machine_dword(std::string_view key, std::string_view value, std::uint32_t data) {
        machine_dwords[value_path(key, value)] = data;
    }

    Result<platform::Elevation> elevation() override { return elevation_answer; }
    Result<platform::CredentialPersistence> generic_credential_persistence() override { return persistence_answer; }
    Result<std::optional<std::uint32_t>> machine_dword(std::string_view key, std::string_view value) override {
        if (machine_dword_error) return std::unexpected(*machine_dword_error);
        auto it = machine_dwords.find(value_path(key, value));
        if (it == machine_dwords.end()) return std::optional<std::uint32_t>();
        return std::optional<std::uint32_t>(it->second);
    }
    Result<std::optional<std::string>> machine_string(std::string_view key, std::string_view value) override {
        auto it = machine_strings.find(value_path(key, value));
        if (it == machine_strings.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    std::optional<std::string> connection_user(std::string_view name) override {
        auto it = connection_users.find(std::string(name));
        if (it == connection_users.end()) return std::nullopt;
        return it->second;
    }
    Result<void> check_writable(std::string_view path, bool) override {
        if (auto it = not_writable.find(std::string(path)); it != not_writable.end())
            return std::unexpected(it->second);
        return {};
    }
};

// The logon token's groups and Explorer's drive labels, by name.
class FakeUserSession : public platform::UserSession {
public:
    std::set<std::string> member_of;                 // the token's groups
    std::map<std::string, Error> unresolved;          // group names the lookup refuses
    std::map<std::string, std::string> labels;        // by remote path, as given
    std::optional<Error> label_read_error, label_write_error;
    std::vector<std::string> membership_checks;       // group names, in order
    std::vector<std::pair<std::string, std::string>> label_writes;

    Result<bool> is_member(std::string_view group) override {
        membership_checks.emplace_back(group);
        if (auto e = unresolved.find(std::string(group)); e != unresolved.end()) return std::unexpected(e->second);
        return member_of.contains(std::string(group));
    }
    Result<std::optional<std::string>> drive_label(std::string_view remote_path) override {
        if (label_read_error) return std::unexpected(*label_read_error);
        auto it = labels.find(std::string(remote_path));
        if (it == labels.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    Result<void> set_drive_label(std::string_view remote_path, std::string_view label) override {
        label_writes.emplace_back(remote_path, label);
        if (label_write_error) return std::unexpected(*label_write_error);
        labels[std::string(remote_path)] = std::string(label);
        return {};
    }
    std::string account = "CORP\\jdoe";
    std::optional<Error> account_error;
    Result<std::string> user_account() override {
        if (account_error) return std::unexpected(*account_error);
        return account;
    }
};

// The user's registry records: subkey -> value name -> fields. Value names
// are compared without regard to case, as the registry does.
class FakeUserRecords : public platform::UserRecords {
public:
    struct NoCase {
        bool operator()(const std::string& a, const std::string& b) const {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
            });
        }
    };
    std::map<std::string, std::map<std::string, std::vector<std::string>, NoCase>> keys;
    std::optional<Error> fail_read, fail_write, fail_remove;
    int writes = 0;

    Result<std::vector<platform::UserRecord>> read_all(std::string_view subkey) override {
        if (fail_read) return std::unexpected(*fail_read);
        std::vector<platform::UserRecord> all;
        if (auto key = keys.find(std::string(subkey)); key != keys.end())
            for (const auto& [name, fields] : key->second) all.push_back({name, fields});
        return all;
    }
    Result<void> write(std::string_view subkey, const platform::UserRecord& record) override {
        ++writes;
        if (fail_write) return std::unexpected(*fail_write);
        for (const auto& field : record.fields)
            if (field.empty() || field.find('\0') != std::string::npos)
                return std::unexpected(Error{"A record's text is empty or holds a NUL character"});
        keys[std::string(subkey)][record.name] = record.fields;
        return {};
    }
    Result<void> remove(std::string_view subkey, std::string_view name) override {
        if (fail_remove) return std::unexpected(*fail_remove);
        if (auto key = keys.find(std::string(subkey)); key != keys.end()) key->second.erase(std::string(name));
        return {};
    }
    // The records of one subkey, for tests.
    std::size_t count(std::string_view subkey) const {
        auto key = keys.find(std::string(subkey));
        return key == keys.end() ? 0 : key->second.size();
    }
};

struct FakeSystem {
    FakeCredentials credentials;
    FakeNetwork network;
    FakeConsole console;
    FakeClock clock;
    FakeFolders folders;
    FakeFiles files;
    FakeStream out, err;
    FakeEnvironment env;
    FakeEventLog events;
    FakeDiagnostics diagnostics;
    FakeUserSession session;
    FakePolicies policies;
    FakeUserRecords user_records;
    platform::System sys{credentials, network, console, clock,       folders, files,    out,
                         err,         env,     events,  diagnostics, session, policies, user_records};

    static constexpr const char* registry_path = "C:\\Users\\jdoe\\AppData\\Roaming\\Norvex\\credentials_registry.json";
};

}  // namespace norvex::fakes
