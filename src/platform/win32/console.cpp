#include <algorithm>

#include "platform/console_line.h"
#include "platform/win32/win32_system.h"
#include "text/utf.h"

namespace norvex::platform::win32 {
namespace {

constexpr std::size_t kStdinChunk = 4096;

// ReadConsoleW into `buffer`: the number of units read, 0 at end of input.
Result<std::size_t> read_console_units(HANDLE console, std::span<char16_t> buffer) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 0x7FFFFFFF));
    for (;;) {
        DWORD got = 0;
        if (ReadConsoleW(console, buffer.data(), want, &got, nullptr)) return static_cast<std::size_t>(got);
        DWORD code = GetLastError();
        // Ctrl+C interrupts the read; the read is simply repeated.
        if (code == ERROR_OPERATION_ABORTED) continue;
        return std::unexpected(os_error(code));
    }
}

// The console input device, opened for a hidden read.
class Win32ConsoleInput : public ConsoleInput {
public:
    explicit Win32ConsoleInput(unique_handle handle) : handle_(std::move(handle)) {}

    Result<SavedConsoleMode> get_mode() override {
        DWORD mode = 0;
        if (!GetConsoleMode(handle_.get(), &mode)) return last_os_error();
        return SavedConsoleMode{mode};
    }

    Result<void> set_echo(EchoMode echo) override {
        DWORD mode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT;
        if (echo == EchoMode::Echoed) mode |= ENABLE_ECHO_INPUT;
        if (!SetConsoleMode(handle_.get(), mode)) return last_os_error();
        return {};
    }

    Result<void> restore_mode(SavedConsoleMode saved) override {
        if (!SetConsoleMode(handle_.get(), saved.opaque)) return last_os_error();
        return {};
    }

    Result<std::size_t> read(std::span<char16_t> buffer) override { return read_console_units(handle_.get(), buffer); }

private:
    unique_handle handle_;
};

Result<std::string> console_stdin_line(HANDLE in, SecretU16& pending) {
    SecretU16 line;
    RETURN_IF_ERROR(read_console_line([in](std::span<char16_t> buffer) { return read_console_units(in, buffer); },
                                      pending, line));
    auto utf8 = text::utf16_to_utf8(line.view());
    if (!utf8)
        return fail("Windows stdin in console mode does not support non-UTF-16 input; encountered unpaired surrogate");
    return *utf8;
}

Result<std::string> read_redirected_line(HANDLE in, std::string& pending) {
    while (pending.find('\n') == std::string::npos) {
        char buffer[kStdinChunk];
        DWORD got = 0;
        if (!ReadFile(in, buffer, sizeof buffer, &got, nullptr)) {
            DWORD code = GetLastError();
            // A closed pipe or an invalid handle is the end of input, as for a file.
            if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF || code == ERROR_INVALID_HANDLE) break;
            return std::unexpected(os_error(code));
        }
        if (got == 0) break;
        pending.append(buffer, got);
    }
    auto lf = pending.find('\n');
    std::size_t n = lf != std::string::npos ? lf + 1 : pending.size();
    std::string line = pending.substr(0, n);
    pending.erase(0, n);
    if (!text::is_valid_utf8(line)) return fail(std::string(text::invalid_utf8_text));
    return line;
}

}  // namespace

Result<std::unique_ptr<ConsoleInput>> Win32Console::open_input() {
    unique_handle handle(CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, INVALID_HANDLE_VALUE));
    if (!handle) return last_os_error();
    return std::make_unique<Win32ConsoleInput>(std::move(handle));
}

Result<std::string> Win32Console::read_stdin_line() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    // No standard input at all reads as its end.
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return std::string();
    DWORD mode = 0;
    if (GetConsoleMode(in, &mode)) return console_stdin_line(in, console_pending_);
    return read_redirected_line(in, redirected_pending_);
}

}  // namespace norvex::platform::win32
