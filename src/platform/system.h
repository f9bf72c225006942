// The operating-system seam. Everything the program asks of Windows goes
// through these small interfaces; win32/ implements them with the real API and
// the unit tests pass in-memory stand-ins. Nothing above this folder includes
// <windows.h>.
//
// Texts are UTF-8 here; implementations convert at the Win32 boundary. Calls
// that wrap one Win32 function report its error code as a number (0 = success);
// file and console calls report ready-made Error values whose text is the
// system's message for the code followed by " (os error N)".
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/secret.h"

namespace norvex::platform {

inline constexpr std::uint32_t kErrorNotFound = 1168;             // ERROR_NOT_FOUND
inline constexpr std::uint32_t kErrorNoSuchLogonSession = 1312;   // ERROR_NO_SUCH_LOGON_SESSION

// One generic credential as this program writes it. The implementation adds
// the fixed parts of the record (type generic, enterprise persistence, empty
// target alias).
struct CredentialWrite {
    std::string_view target_name;
    std::string_view user_name;
    std::string_view comment;
    std::span<const unsigned char> blob;  // the password as UTF-16LE bytes
};

class Credentials {
public:
    virtual ~Credentials() = default;
    // CredWriteW; 0 or the GetLastError code.
    virtual std::uint32_t write(const CredentialWrite& record) = 0;
    // CredReadW of a generic credential; on success `blob` holds a copy of the
    // credential blob (the system's copy is zeroed before it is freed).
    virtual std::uint32_t read(std::string_view target_name, SecretBytes& blob) = 0;
    // CredDeleteW of a generic credential.
    virtual std::uint32_t remove(std::string_view target_name) = 0;
};

struct NetConnection {
    std::string_view local_name;
    std::string_view remote_name;
    std::string_view user_name;
    std::string_view password;
    std::uint32_t flags;  // 1 = CONNECT_UPDATE_PROFILE, 0 = temporary
};

class Network {
public:
    virtual ~Network() = default;
    // WNetAddConnection2W with a disk resource; returns its code.
    virtual std::uint32_t add_connection(const NetConnection& connection) = 0;
};

// The console input device opened for a hidden read; closed on destruction.
class ConsoleInput {
public:
    virtual ~ConsoleInput() = default;
    virtual Result<std::uint32_t> get_mode() = 0;
    virtual Result<void> set_mode(std::uint32_t mode) = 0;
    // ReadConsoleW into `buffer`; returns the number of UTF-16 units read, 0 at end of input.
    virtual Result<std::size_t> read(std::span<char16_t> buffer) = 0;
};

class Console {
public:
    virtual ~Console() = default;
    // CreateFileA("CONIN$") for reading and writing.
    virtual Result<std::unique_ptr<ConsoleInput>> open_input() = 0;
    // One line of standard input as UTF-8, line end included; empty at end of
    // input. From a console it is read as UTF-16; redirected, as UTF-8 bytes.
    virtual Result<std::string> read_stdin_line() = 0;
    // Adds ENABLE_ECHO_INPUT to the mode of the console behind standard input;
    // does nothing when standard input is not a console.
    virtual void restore_echo() = 0;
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
    // SHGetKnownFolderPath(FOLDERID_RoamingAppData); nullopt when the lookup fails.
    virtual std::optional<std::string> roaming_app_data() = 0;
};

// Holds an exclusive lock until destroyed.
class FileLock {
public:
    virtual ~FileLock() = default;
};

class Files {
public:
    virtual ~Files() = default;
    virtual std::string join(std::string_view folder, std::string_view name) = 0;
    // Whether the path's attributes can be read (false for a missing file).
    virtual bool exists(std::string_view path) = 0;
    virtual Result<void> create_directories(std::string_view path) = 0;
    virtual Result<std::string> read_all(std::string_view path) = 0;
    // Writes `content` to a temporary file in the same folder, flushes it and
    // renames it over `path`, so that `path` always holds a whole file.
    virtual Result<void> replace(std::string_view path, std::string_view content) = 0;
    // Renames `from` to `to`; fails when `to` exists.
    virtual Result<void> rename_no_replace(std::string_view from, std::string_view to) = 0;
    // An exclusive lock on the lock file `path` (created when missing), waiting for other holders.
    virtual Result<std::unique_ptr<FileLock>> lock(std::string_view path) = 0;
};

// A text output stream: UTF-8 in, written to a console as Unicode, redirected as
// raw bytes. Flushed at every line end.
class OutStream {
public:
    virtual ~OutStream() = default;
    virtual void write(std::string_view utf8) = 0;
    virtual Result<void> flush() = 0;
    virtual bool is_terminal() = 0;
    // Lets a console interpret ANSI escape sequences (for styled parser texts).
    virtual void enable_styling() = 0;
};

class Environment {
public:
    virtual ~Environment() = default;
    virtual std::optional<std::string> get(std::string_view name) = 0;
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
};

}  // namespace norvex::platform
