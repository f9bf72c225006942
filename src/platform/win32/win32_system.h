// The Win32 implementations of the seam's interfaces.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/system.h"

namespace norvex::platform::win32 {

// The system's message for `code` without its trailing line break, then " (os error N)".
std::string os_error_text(std::uint32_t code);
Error os_error(std::uint32_t code);

// Strict conversions at the API boundary; a text the program holds is valid UTF-8.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The fatal-error hook; installed first thing in the entry.
void install_fatal_error_hook();
[[noreturn]] void fatal_error();

// Adds ENABLE_ECHO_INPUT to the mode of the console behind standard input.
void restore_console_echo();

class Win32Credentials : public Credentials {
public:
    std::uint32_t write(const CredentialWrite& record) override;
    std::uint32_t read(std::string_view target_name, SecretBytes& blob) override;
    std::uint32_t remove(std::string_view target_name) override;
};

class Win32Network : public Network {
public:
    std::uint32_t add_connection(const NetConnection& connection) override;
};

class Win32Console : public Console {
public:
    Result<std::unique_ptr<ConsoleInput>> open_input() override;
    Result<std::string> read_stdin_line() override;
    void restore_echo() override { restore_console_echo(); }

private:
    // Standard input read beyond the line handed out, kept for the next line.
    std::u16string console_pending_;
    std::string redirected_pending_;
};

class Win32Clock : public Clock {
public:
    std::chrono::system_clock::time_point now() override;
    void sleep_ms(std::uint64_t milliseconds) override;
};

class Win32Folders : public Folders {
public:
    std::optional<std::string> roaming_app_data() override;
};

class Win32Files : public Files {
public:
    std::string join(std::string_view folder, std::string_view name) override;
    bool exists(std::string_view path) override;
    Result<void> create_directories(std::string_view path) override;
    Result<std::string> read_all(std::string_view path) override;
    Result<void> replace(std::string_view path, std::string_view content) override;
    Result<void> rename_no_replace(std::string_view from, std::string_view to) override;
    Result<std::unique_ptr<FileLock>> lock(std::string_view path) override;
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
    DWORD write_raw(std::string_view utf8);  // 0 or the error code
    HANDLE handle_;
    bool console_ = false;
    std::string pending_;  // text after the last line end, flushed at the next one
};

class Win32Environment : public Environment {
public:
    std::optional<std::string> get(std::string_view name) override;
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
    System sys{credentials, network, console, clock, folders, files, out, err, env};
};

}  // namespace norvex::platform::win32
