#include <algorithm>

#include "platform/win32/win32_system.h"
#include "text/utf.h"

namespace norvex::platform::win32 {
namespace {

constexpr std::size_t kStdinChunk = 4096;

// The console input device, opened for a hidden read.
class Win32ConsoleInput : public ConsoleInput {
public:
    explicit Win32ConsoleInput(HANDLE handle) : handle_(handle) {}
    ~Win32ConsoleInput() override { CloseHandle(handle_); }
    Win32ConsoleInput(const Win32ConsoleInput&) = delete;
    Win32ConsoleInput& operator=(const Win32ConsoleInput&) = delete;

    Result<std::uint32_t> get_mode() override {
        DWORD mode = 0;
        if (!GetConsoleMode(handle_, &mode)) return std::unexpected(os_error(GetLastError()));
        return static_cast<std::uint32_t>(mode);
    }

    Result<void> set_mode(std::uint32_t mode) override {
        if (!SetConsoleMode(handle_, mode)) return std::unexpected(os_error(GetLastError()));
        return {};
    }

    Result<std::size_t> read(std::span<char16_t> buffer) override {
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 0x7FFFFFFF));
        for (;;) {
            DWORD got = 0;
            if (ReadConsoleW(handle_, buffer.data(), want, &got, nullptr)) return static_cast<std::size_t>(got);
            DWORD code = GetLastError();
            // Ctrl+C interrupts the read; the read is simply repeated.
            if (code == ERROR_OPERATION_ABORTED) continue;
            return std::unexpected(os_error(code));
        }
    }

private:
    HANDLE handle_;
};

// Moves the first line, line feed included, out of `pending`; all of it when
// input ended before a line feed.
template <class String>
String take_line(String& pending) {
    auto lf = pending.find(typename String::value_type('\n'));
    std::size_t n = lf != String::npos ? lf + 1 : pending.size();
    String line = pending.substr(0, n);
    pending.erase(0, n);
    return line;
}

Result<std::string> read_console_line(HANDLE in, std::u16string& pending) {
    while (pending.find(u'\n') == std::u16string::npos) {
        char16_t buffer[kStdinChunk];
        DWORD got = 0;
        if (!ReadConsoleW(in, buffer, kStdinChunk, &got, nullptr)) {
            DWORD code = GetLastError();
            if (code == ERROR_OPERATION_ABORTED) continue;  // Ctrl+C: read again
            return std::unexpected(os_error(code));
        }
        if (got == 0) break;
        pending.append(buffer, got);
    }
    auto utf8 = text::utf16_to_utf8(take_line(pending));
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
    std::string line = take_line(pending);
    if (!text::is_valid_utf8(line)) return fail(std::string(text::invalid_utf8_text));
    return line;
}

}  // namespace

Result<std::unique_ptr<ConsoleInput>> Win32Console::open_input() {
    HANDLE handle = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, INVALID_HANDLE_VALUE);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(os_error(GetLastError()));
    return std::make_unique<Win32ConsoleInput>(handle);
}

Result<std::string> Win32Console::read_stdin_line() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    // No standard input at all reads as its end.
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return std::string();
    DWORD mode = 0;
    if (GetConsoleMode(in, &mode)) return read_console_line(in, console_pending_);
    return read_redirected_line(in, redirected_pending_);
}

}  // namespace norvex::platform::win32
