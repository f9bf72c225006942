// The Win32 implementations of the seam's interfaces.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/system.h"
#include "platform/win32/system_library.h"
#include "platform/win32/unique_resource.h"

namespace norvex::platform::win32 {

// The one place where system error codes are decoded into what callers tell apart.
ErrorKind error_kind(std::uint32_t code);
// The system's message for `code` without its trailing line break, then " (os error N)".
std::string os_error_text(std::uint32_t code);
// The error for a failed call: its kind, its code and os_error_text.
Error os_error(std::uint32_t code);
// The same for GetLastError(), as a result.
std::unexpected<Error> last_os_error();

// The error of a WNet call that answered ERROR_EXTENDED_ERROR, from what
// WNetGetLastErrorW gave: the provider's code, text and name, followed by
// " (os error 1208)"; kind Other and code 1208, since a provider's code is its
// own. Without a code or a text, the system's error 1208.
Error network_provider_error(std::uint32_t provider_code, std::wstring_view text, std::wstring_view provider);

// Strict conversions at the API boundary; a text the program holds is valid UTF-8.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The fatal-error hook; installed first thing in the entry.
void install_fatal_error_hook();
[[noreturn]] void fatal_error();

// A registry value's type and data, read whole (RRF_NOEXPAND: as stored).
struct RegistryValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};
// nullopt when the key or the value does not exist.
Result<std::optional<RegistryValue>> read_registry_value(SystemLibrary& advapi32, HKEY root, std::string_view key,
                                                         std::string_view name);
// The text of a REG_SZ or REG_EXPAND_SZ value, up to its first NUL.
std::wstring registry_text(const RegistryValue& value);

// Adds ENABLE_ECHO_INPUT to the mode of the console behind standard input.
void restore_console_echo();

class Win32Credentials : public Credentials {
public:
    Result<void> write(const CredentialWrite& record) override;
    Result<SecretBytes> read(std::string_view target_name) override;
    Result<CredentialRecord> read_record(std::string_view target_name) override;
    Result<void> remove(std::string_view target_name) override;
    Result<std::vector<CredentialInfo>> enumerate() override;

private:
    SystemLibrary advapi32_{L"advapi32.dll"};
};

class Win32Network : public Network {
public:
    Result<void> add_connection(const NetConnection& connection) override;
    Result<void> cancel_connection(std::string_view local_name, bool force) override;
    Result<void> forget_remembered(std::string_view local_name) override;
    Result<std::vector<NetResource>> enumerate(NetScope scope) override;
    std::optional<std::string> remembered_user(std::string_view local_name) override;
    DriveKind drive_kind(std::string_view local_name) override;
    // smb_port.cpp; Winsock through process_library, started up once.
    Result<PortCheck> check_smb_port(std::string_view server, std::chrono::milliseconds bound) override;

private:
    // The error for a WNet call's answer `code`, asked for on the failing call's thread.
    Error wnet_error(std::uint32_t code);

    SystemLibrary mpr_{L"mpr.dll"};
    SystemLibrary advapi32_{L"advapi32.dll"};  // what the profile remembers
};

class Win32Console : public Console {
public:
    Result<std::unique_ptr<ConsoleInput>> open_input() override;
    Result<std::optional<std::string>> read_stdin_line(std::size_t max_bytes) override;
    bool stdin_is_console() override;
    Result<SecretBytes> read_stdin_secret(std::size_t max_bytes) override;
    void restore_echo() override { restore_console_echo(); }
    Result<void> write_to_console(std::string_view utf8) override;

private:
    // Standard input read beyond the line handed out, kept for the next line.
    SecretU16 console_pending_;
    std::string redirected_pending_;
};

class Win32Clock : public Clock {
public:
    std::chrono::system_clock::time_point now() override;
    void sleep_ms(std::uint64_t milliseconds) override;
};

class Win32Folders : public Folders {
public:
    Result<std::optional<std::string>> roaming_app_data() override;

private:
    SystemLibrary shell32_{L"shell32.dll"};
    SystemLibrary ole32_{L"ole32.dll"};  // CoTaskMemFree, for the folder's path
};

class Win32Files : public Files {
public:
    std::string join(std::string_view folder, std::string_view name) override;
    Result<bool> exists(std::string_view path) override;
    Result<void> create_directories(std::string_view path) override;
    Result<std::string> read_all(std::string_view path) override;
    Result<std::string> full_path(std::string_view path) override;
    Result<std::string> read_at_most(std::string_view path, std::size_t max_bytes) override;
    Result<void> replace_pieces(std::string_view path, std::span<const std::string_view> pieces) override;
    Result<void> rename_no_replace(std::string_view from, std::string_view to) override;
    Result<std::vector<std::string>> find_files(std::string_view path_prefix) override;
    Result<void> remove_file(std::string_view path) override;
    Result<bool> create_new(std::string_view path, std::string_view content) override;
    Result<std::unique_ptr<FileLock>> try_lock(std::string_view path) override;
};

// Standard output or standard error: WriteConsoleW on a console, raw UTF-8
// bytes when redirected.
class Win32OutStream : public OutStream {
public:
    explicit Win32OutStream(DWORD std_handle_id);
    void write(std::string_view utf8) override;
    Result<void> flush() override;
    bool is_terminal() override { return console_; }
    void enable_styling() override;

private:
    void write_raw(std::string_view utf8);  // keeps the first failure in failure_
    DWORD write_all(std::string_view utf8);  // 0 or the error code
    HANDLE handle_;
    bool console_ = false;
    std::string pending_;  // text after the last line end, flushed at the next one
    std::optional<Error> failure_;  // the first failed write; nothing is written after it
};

class Win32Environment : public Environment {
public:
    std::optional<std::string> get(std::string_view name) override;
    Result<std::string> executable_path() override;
};

// The message table's ID of an event (its number with its severity bits).
DWORD event_message_id(EventId id);

class Win32EventLog : public EventLog {
public:
    Result<void> report(std::string_view source, EventId id, const std::vector<std::string>& inserts) override;

private:
    SystemLibrary advapi32_{L"advapi32.dll"};
};

// Explaining failures and checking the setup (platform/diagnostics.h).
class Win32Diagnostics : public Diagnostics {
public:
    Result<Elevation> elevation() override;
    Result<CredentialPersistence> generic_credential_persistence() override;
    Result<std::optional<std::uint32_t>> machine_dword(std::string_view key, std::string_view value) override;
    Result<std::optional<std::string>> machine_string(std::string_view key, std::string_view value) override;
    std::optional<std::string> connection_user(std::string_view name) override;
    Result<void> check_writable(std::string_view path, bool folder) override;

private:
    SystemLibrary advapi32_{L"advapi32.dll"};  // the token, Credential Manager, the registry
    SystemLibrary mpr_{L"mpr.dll"};            // connections' user names
};

class Win32UserSession : public UserSession {
public:
    Result<bool> is_member(std::string_view group) override;
    Result<std::optional<std::string>> drive_label(std::string_view remote_path) override;
    Result<void> set_drive_label(std::string_view remote_path, std::string_view label) override;
    Result<std::string> user_account() override;

private:
    SystemLibrary advapi32_{L"advapi32.dll"};  // the token's groups and the user's registry
};

class Win32Policies : public Policies {
public:
    Result<std::optional<PolicyValue>> value(PolicyScope scope, std::string_view name) override;

private:
    SystemLibrary advapi32_{L"advapi32.dll"};  // the registry
};

class Win32UserRecords : public UserRecords {
public:
    Result<std::vector<UserRecord>> read_all(std::string_view subkey) override;
    Result<void> write(std::string_view subkey, const UserRecord& record) override;
    Result<void> remove(std::string_view subkey, std::string_view name) override;

private:
    SystemLibrary advapi32_{L"advapi32.dll"};  // the registry
};

// Every Win32 implementation, bundled as the System the program runs on.
struct Win32System {
    Win32Credentials credentials;
    Win32Network network;
    Win32Console console;
    Win32Clock clock;
    Win32Folders folders;
    Win32Files files;
    Win32OutStream out{STD_OUTPUT_HANDLE};
    Win32OutStream err{STD_ERROR_HANDLE};
    Win32Environment env;
    Win32EventLog events;
    Win32Diagnostics diagnostics;
    Win32UserSession session;
    Win32Policies policies;
    Win32UserRecords user_records;
    System sys{credentials, network, console,     clock,   folders,  files, out,
               err,         env,     events,      diagnostics, session, policies, user_records};
};

}  // namespace norvex::platform::win32
