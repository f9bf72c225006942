// The operating-system seam. Everything the program asks of Windows goes
// through these small interfaces; win32/ implements them with the real API and
// the unit tests pass in-memory stand-ins. Nothing above this folder includes
// <windows.h>, and no Windows number, flag or mode crosses it: failures arrive
// as Error values with their kind decoded and their display text ready (the
// system's message followed by " (os error N)"), options as enums.
//
// Texts are UTF-8 here; implementations convert at the Win32 boundary.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/user_session.h"
#include "util/error.h"
#include "util/secret.h"

namespace norvex::platform {

// One generic credential as this program writes it. The implementation adds
// the fixed parts of the record (type generic, enterprise persistence, empty
// target alias).
struct CredentialWrite {
    std::string_view target_name;
    std::string_view user_name;
    std::string_view comment;
    std::span<const unsigned char> blob;  // the password as UTF-16LE bytes
};

// A generic credential as it is stored, with what it takes to write it back.
struct CredentialRecord {
    std::string user_name;
    std::string comment;
    SecretBytes blob;
};

// A generic credential found by enumeration; its password is not kept.
struct CredentialInfo {
    std::string target_name;
    std::string user_name;
    std::string comment;
};

class Credentials {
public:
    virtual ~Credentials() = default;
    // Target and user names with a NUL character are refused (they would name
    // another credential).
    virtual Result<void> write(const CredentialWrite& record) = 0;
    // A copy of the generic credential's blob (the system's copy is zeroed
    // before it is freed). A missing credential is ErrorKind::NotFound.
    virtual Result<SecretBytes> read(std::string_view target_name) = 0;
    // The same, with the record's user name and comment.
    virtual Result<CredentialRecord> read_record(std::string_view target_name) = 0;
    virtual Result<void> remove(std::string_view target_name) = 0;
    // Every generic credential of the user; those whose texts are not valid
    // UTF-16 are left out.
    virtual Result<std::vector<CredentialInfo>> enumerate() = 0;
};

// Temporary connections end with the logon session; persistent ones are
// remembered in the user's profile and restored at the next logon.
enum class ConnectMode { Temporary, Persistent };

struct NetConnection {
    std::string_view local_name;
    std::string_view remote_name;
    std::string_view user_name;
    std::string_view password;
    ConnectMode mode = ConnectMode::Temporary;
    // No user name and no password at all (both above unused): the logged-on
    // user's own credentials, as `net use` without /user.
    bool as_logged_on_user = false;
};

// Which disk resources to list: those connected now, or those remembered in
// the user's profile for reconnection.
enum class NetScope { Connected, Remembered };

struct NetResource {
    std::string local_name;   // "Z:", empty for a connection without a drive
    std::string remote_name;  // \\server\share
    std::string provider;     // the network provider's name
};

// What a drive root is, as the system reports it.
enum class DriveKind { NoRootDir, Removable, Fixed, Remote, CdRom, RamDisk, Unknown };

// How a server answered a TCP connection to the SMB port (445): Answered, the
// connection was accepted; Refused, the server's host turned it away; NoAnswer,
// nothing came back within the bound or the host cannot be reached; NameNotFound,
// the server's name does not resolve.
enum class PortAnswer { Answered, Refused, NoAnswer, NameNotFound };

struct PortCheck {
    PortAnswer answer = PortAnswer::NoAnswer;
    std::uint32_t code = 0;  // the system's code behind any answer but Answered
};

// How long a check of the SMB port may take, name resolution included: a live
// server answers within a round trip, and a run waits no longer than this for
// servers that do not.
inline constexpr std::chrono::milliseconds kPortCheckBound{1500};

class Network {
public:
    virtual ~Network() = default;
    // Connects a disk share, with the given user name and password.
    virtual Result<void> add_connection(const NetConnection& connection) = 0;
    // Disconnects `local_name` ("Z:") and forgets it in the profile; `force`
    // disconnects even with files open.
    virtual Result<void> cancel_connection(std::string_view local_name, bool force) = 0;
    // Removes the profile's remembered connection of `local_name` ("Z:") without
    // touching a live connection: the system keeps a remembered entry when the
    // drive is not connected and a cancel fails. A letter not remembered is
    // ErrorKind::NotFound.
    virtual Result<void> forget_remembered(std::string_view local_name) = 0;
    // The disk resources in `scope`; empty when there is no network at all.
    virtual Result<std::vector<NetResource>> enumerate(NetScope scope) = 0;
    // The user name remembered for the persistent connection of `local_name`;
    // nullopt when none is recorded (or it is empty).
    virtual std::optional<std::string> remembered_user(std::string_view local_name) = 0;
    virtual DriveKind drive_kind(std::string_view local_name) = 0;
    // Whether `server` (a name or an address, as a UNC path gives it) answers on
    // the SMB port within `bound`: a TCP connection is opened and closed at
    // once, so no credential and no SMB message is sent. An error only when the
    // check cannot be made at all (the sockets library is missing). Safe to call
    // from several threads at once.
    virtual Result<PortCheck> check_smb_port(std::string_view server, std::chrono::milliseconds bound) = 0;
};

// The console's input mode before a hidden read, to be handed back unchanged.
struct SavedConsoleMode {
    std::uint32_t opaque = 0;
};

// How the console input treats a line being typed: Hidden reads a processed
// line without echoing it; Echoed is the same with echo.
enum class EchoMode { Hidden, Echoed };

// The console input device opened for a hidden read; closed on destruction.
// While echo is hidden, Ctrl+C and Ctrl+Break give the console its saved mode
// back and end the process as an interrupted console program
// (STATUS_CONTROL_C_EXIT), so an interrupted prompt never leaves the console
// without echo and nothing after the prompt runs.
class ConsoleInput {
public:
    virtual ~ConsoleInput() = default;
    virtual Result<SavedConsoleMode> get_mode() = 0;
    virtual Result<void> set_echo(EchoMode mode) = 0;
    virtual Result<void> restore_mode(SavedConsoleMode saved) = 0;
    // Reads UTF-16 units into `buffer`; returns how many, 0 at end of input.
    virtual Result<std::size_t> read(std::span<char16_t> buffer) = 0;
};

class Console {
public:
    virtual ~Console() = default;
    // The console input device itself, whatever standard input is.
    virtual Result<std::unique_ptr<ConsoleInput>> open_input() = 0;
    // One line of standard input as UTF-8, line end included; empty at end of
    // input. From a console it is read as UTF-16; redirected, as UTF-8 bytes.
    // A line longer than `max_bytes` is not read to its end: nullopt (reading
    // stops once more than that has arrived, so a huge input costs nothing).
    virtual Result<std::optional<std::string>> read_stdin_line(std::size_t max_bytes) = 0;
    // Whether standard input is a console, that is, a person types what is read from it.
    virtual bool stdin_is_console() = 0;
    // Redirected standard input up to and including its first line feed (all of
    // it when none comes) as raw bytes, in a zeroing buffer since it may be a
    // password; empty at end of input. Reading stops once more than `max_bytes`
    // have arrived. Meant as the run's only read of standard input.
    virtual Result<SecretBytes> read_stdin_secret(std::size_t max_bytes) = 0;
    // Turns echo back on for the console behind standard input; does nothing
    // when standard input is not a console.
    virtual void restore_echo() = 0;
    // Writes to the console output device itself, whatever standard output is;
    // an error when the process has no console.
    virtual Result<void> write_to_console(std::string_view utf8) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() = 0;
    virtual void sleep_ms(std::uint64_t milliseconds) = 0;
};

class Folders {
public:
    virtual ~Folders() = default;
    // SHGetKnownFolderPath(FOLDERID_RoamingAppData); nullopt when the lookup
    // fails, an error when it cannot be made at all (the library is missing).
    virtual Result<std::optional<std::string>> roaming_app_data() = 0;
};

// Holds an exclusive lock until destroyed.
class FileLock {
public:
    virtual ~FileLock() = default;
};

// What follows the target's path in the name of replace()'s temporary file,
// before a part that makes the name unique.
inline constexpr std::string_view kReplaceTemporaryInfix = ".tmp-";

class Files {
public:
    virtual ~Files() = default;
    virtual std::string join(std::string_view folder, std::string_view name) = 0;
    // False when the path or a folder on it does not exist; any other failure
    // to look (access denied, sharing violation) is an error, not "no file".
    virtual Result<bool> exists(std::string_view path) = 0;
    virtual Result<void> create_directories(std::string_view path) = 0;
    virtual Result<std::string> read_all(std::string_view path) = 0;
    // The path made full against the current folder, as the system would open
    // it (no file is looked at).
    virtual Result<std::string> full_path(std::string_view path) = 0;
    // The file's first `max_bytes` + 1 bytes at most: a file longer than
    // `max_bytes` shows as such without being read whole.
    virtual Result<std::string> read_at_most(std::string_view path, std::size_t max_bytes) = 0;
    // Writes `content` to a temporary file in the same folder (named `path`,
    // kReplaceTemporaryInfix, a unique part), flushes it and renames it over
    // `path`, so that `path` always holds a whole file.
    Result<void> replace(std::string_view path, std::string_view content) {
        return replace_pieces(path, std::span<const std::string_view>(&content, 1));
    }
    // The same with the content given in pieces, written one after another (a
    // large text changed at its end need not be copied whole first).
    virtual Result<void> replace_pieces(std::string_view path, std::span<const std::string_view> pieces) = 0;
    // Renames `from` to `to`; fails when `to` exists.
    virtual Result<void> rename_no_replace(std::string_view from, std::string_view to) = 0;
    // The files (not folders) whose full path begins with `path_prefix`, all
    // in the prefix's folder, as full paths; empty when there are none.
    virtual Result<std::vector<std::string>> find_files(std::string_view path_prefix) = 0;
    virtual Result<void> remove_file(std::string_view path) = 0;
    // Creates `path` holding `content` (not flushed: it outlives the process,
    // not a crash of the system); false when it exists already.
    virtual Result<bool> create_new(std::string_view path, std::string_view content) = 0;
    // An exclusive lock on the lock file `path` (created when missing), or
    // null at once when another holder has it.
    virtual Result<std::unique_ptr<FileLock>> try_lock(std::string_view path) = 0;
};

// A text output stream: UTF-8 in, written to a console as Unicode, redirected as
// raw bytes. Flushed at every line end.
//
// The first failure to write (a full disk, a closed pipe) is kept: nothing is
// written after it, so what did arrive is a beginning of the output and never
// one with a hole in it, and every later flush() returns that failure. The
// entry checks it once at the end; write() itself reports nothing.
class OutStream {
public:
    virtual ~OutStream() = default;
    virtual void write(std::string_view utf8) = 0;
    // Writes what is pending; the first failure of this stream, now or earlier.
    virtual Result<void> flush() = 0;
    virtual bool is_terminal() = 0;
    // Lets a console interpret ANSI escape sequences (for styled parser texts).
    virtual void enable_styling() = 0;
};

class Environment {
public:
    virtual ~Environment() = default;
    virtual std::optional<std::string> get(std::string_view name) = 0;
    // The full path of the running executable, for a document that starts it
    // again later (a scheduled task).
    virtual Result<std::string> executable_path() = 0;
};

// The system's event log, where an administrator reads afterwards what a run
// without a console (a logon task) did. Every event is written under this
// source in the Application log.
inline constexpr std::string_view kEventSource = "Norvex";

enum class EventType { Information, Warning };

// The events this program writes. The numbers are what administrators filter
// and alert on: each keeps its meaning and level for good, and its text is in
// the executable's message table (win32/event_messages.mc), where the event's
// inserts fill %1, %2...
enum class EventId : std::uint16_t {
    ReconnectSucceeded = 1,  // %1: the run's summary
    ReconnectFailed = 2,     // %1: the run's summary with the drives that failed
    ApplySucceeded = 3,      // %1: the run's summary
    ApplyFailed = 4,         // %1: the run's summary with the entries that failed
    PasswordRefused = 5,     // %1 user, %2 share, %3 the Windows code, %4 its text
    // One drive of a reconnect or apply run, beside the run's event: %1 drive,
    // %2 share, %3 user, %4 the Windows code (0 for none), %5 the reason, %6 the
    // run ("reconnect", "apply PROFILE").
    DriveFailed = 6,   // failed, or held back for a refused password: the run fails for it
    DriveSkipped = 7,  // skipped for a reason that does not fail the run (no password stored)
};

constexpr EventType event_type(EventId id) {
    switch (id) {
        case EventId::ReconnectSucceeded:
        case EventId::ApplySucceeded:
        case EventId::DriveSkipped: return EventType::Information;
        default: return EventType::Warning;
    }
}

class EventLog {
public:
    virtual ~EventLog() = default;
    // Writes event `id`, at its level, to the Application log under `source`,
    // with `inserts` as the strings of its message (each as event_string()
    // makes it, event_text.h).
    virtual Result<void> report(std::string_view source, EventId id, const std::vector<std::string>& inserts) = 0;
};

// Where Group Policy keeps this program's settings: under this key of
// HKEY_LOCAL_MACHINE (computer policies) and of HKEY_CURRENT_USER (user policies).
inline constexpr std::string_view kPolicyKey = "SOFTWARE\\Policies\\Norvex";

enum class PolicyScope { Machine, User };

// A policy value as stored: a number (REG_DWORD) or a text (REG_SZ or
// REG_EXPAND_SZ, with environment variables expanded).
using PolicyValue = std::variant<std::uint32_t, std::string>;

class Policies {
public:
    virtual ~Policies() = default;
    // The value `name` under kPolicyKey in the scope's hive; nullopt when the key
    // or the value does not exist. A value of another type is an error.
    virtual Result<std::optional<PolicyValue>> value(PolicyScope scope, std::string_view name) = 0;
};

// Small records of this program in the user's own part of the registry, under
// HKEY_CURRENT_USER\Software\Norvex\<subkey>, one value per record: the
// user's hive is loaded with the profile, so they stay where a roaming folder
// that is out of reach would lose them, and each value is written whole or
// not at all.
inline constexpr std::string_view kUserRecordsKey = "Software\\Norvex";

struct UserRecord {
    std::string name;                 // the value's name
    std::vector<std::string> fields;  // its texts (REG_MULTI_SZ)
};

class UserRecords {
public:
    virtual ~UserRecords() = default;
    // Every record of the subkey; none when the key does not exist. Values
    // that are not lists of texts are left out.
    virtual Result<std::vector<UserRecord>> read_all(std::string_view subkey) = 0;
    // Creates the key when it is missing and replaces a value of the same
    // name. A name or field with a NUL, and an empty field, are refused (the
    // list of texts would be cut there).
    virtual Result<void> write(std::string_view subkey, const UserRecord& record) = 0;
    // Removes the value; one that does not exist is no error.
    virtual Result<void> remove(std::string_view subkey, std::string_view name) = 0;
};

struct System {
    Credentials& credentials;
    Network& network;
    Console& console;
    Clock& clock;
    Folders& folders;
    Files& files;
    OutStream& out;
    OutStream& err;
    Environment& env;
    EventLog& events;
    // Explaining failures and checking the setup (diagnostics.h).
    Diagnostics& diagnostics;
    UserSession& session;  // group membership and drive labels, for drive profiles
    Policies& policies;    // what Group Policy sets
    UserRecords& user_records;  // records kept in the user's registry hive
};

}  // namespace norvex::platform
