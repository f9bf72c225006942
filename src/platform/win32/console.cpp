#include <algorithm>
#include <atomic>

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

constexpr DWORD kStatusControlCExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT

// The console output device itself, whatever standard output is.
Result<void> write_console_output(std::string_view utf8) {
    unique_handle out(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    if (!out) return last_os_error();
    const std::wstring text = widen(utf8);
    const wchar_t* p = text.data();
    std::size_t left = text.size();
    while (left) {
        DWORD done = 0;
        if (!WriteConsoleW(out.get(), p, static_cast<DWORD>(std::min<std::size_t>(left, 8192)), &done, nullptr))
            return last_os_error();
        if (done == 0) return std::unexpected(os_error(ERROR_WRITE_FAULT));
        p += done;
        left -= done;
    }
    return {};
}

// The console input whose echo is hidden and the mode to give it back, for the
// control handler, which the system runs on a thread of its own.
std::atomic<HANDLE> hidden_input{nullptr};
std::atomic<DWORD> mode_before_hidden{0};

BOOL WINAPI end_hidden_read_on_interrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // Ends the unechoed prompt's line, so that what follows starts on a line of its own.
    (void)write_console_output("\n");
    if (HANDLE input = hidden_input.load()) SetConsoleMode(input, mode_before_hidden.load() | ENABLE_ECHO_INPUT);
    // Ends here, inside the read: nothing typed so far is stored.
    ExitProcess(kStatusControlCExit);
}

// The console input device, opened for a hidden read.
class Win32ConsoleInput : public ConsoleInput {
public:
    explicit Win32ConsoleInput(unique_handle handle) : handle_(std::move(handle)) {}
    ~Win32ConsoleInput() override { stop_guarding(); }

    Result<SavedConsoleMode> get_mode() override {
        DWORD mode = 0;
        if (!GetConsoleMode(handle_.get(), &mode)) return last_os_error();
        saved_ = mode;
        return SavedConsoleMode{mode};
    }

    Result<void> set_echo(EchoMode echo) override {
        DWORD mode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT;
        if (echo == EchoMode::Echoed) mode |= ENABLE_ECHO_INPUT;
        if (echo == EchoMode::Hidden) guard();
        if (!SetConsoleMode(handle_.get(), mode)) {
            auto error = last_os_error();
            stop_guarding();
            return error;
        }
        if (echo == EchoMode::Echoed) stop_guarding();
        return {};
    }

    Result<void> restore_mode(SavedConsoleMode saved) override {
        stop_guarding();
        if (!SetConsoleMode(handle_.get(), saved.opaque)) return last_os_error();
        return {};
    }

    Result<std::size_t> read(std::span<char16_t> buffer) override {
        auto n = read_console_units(handle_.get(), buffer);
        // A line read from the console ends with nothing read only when Ctrl+C
        // or Ctrl+Break interrupted it; the control handler may run on its own
        // thread or (under Wine) not at all, so the read ends the process too.
        if (guarded_ && n && *n == 0) end_hidden_read_on_interrupt(CTRL_C_EVENT);
        return n;
    }

private:
    // Installed before echo goes off, so that no interrupt finds it off unguarded.
    void guard() {
        if (guarded_) return;
        mode_before_hidden.store(saved_ ? *saved_ : ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
        hidden_input.store(handle_.get());
        // A process may have been started with Ctrl+C ignored; it must reach the handler here.
        SetConsoleCtrlHandler(nullptr, FALSE);
        guarded_ = SetConsoleCtrlHandler(end_hidden_read_on_interrupt, TRUE) != 0;
    }
    void stop_guarding() {
        if (!guarded_) return;
        SetConsoleCtrlHandler(end_hidden_read_on_interrupt, FALSE);
        hidden_input.store(nullptr);
        guarded_ = false;
    }

    unique_handle handle_;
    std::optional<DWORD> saved_;
    bool guarded_ = false;
};

Result<std::optional<std::string>> console_stdin_line(HANDLE in, SecretU16& pending, std::size_t max_bytes) {
    SecretU16 line;
    // A UTF-16 unit is at least one byte of UTF-8: more units than bytes allowed is too long.
    RETURN_IF_ERROR(read_console_line([in](std::span<char16_t> buffer) { return read_console_units(in, buffer); },
                                      pending, line, max_bytes));
    if (line.size() > max_bytes) return std::nullopt;
    auto utf8 = text::utf16_to_utf8(line.view());
    if (!utf8)
        return fail("Windows stdin in console mode does not support non-UTF-16 input; encountered unpaired surrogate");
    if (utf8->size() > max_bytes) return std::nullopt;
    return *utf8;
}

// ReadFile from redirected standard input: the number of bytes read, 0 at its end.
Result<std::size_t> read_redirected_bytes(HANDLE in, std::span<char> buffer) {
    DWORD got = 0;
    if (ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return std::size_t{got};
    DWORD code = GetLastError();
    // A closed pipe or an invalid handle is the end of input, as for a file.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF || code == ERROR_INVALID_HANDLE) return 0;
    return std::unexpected(os_error(code));
}

// Each byte is looked at once, and reading stops once the line is too long.
Result<std::optional<std::string>> read_redirected_line(HANDLE in, std::string& pending, std::size_t max_bytes) {
    auto lf = pending.find('\n');
    while (lf == std::string::npos && pending.size() <= max_bytes) {
        char buffer[kStdinChunk];
        auto got = read_redirected_bytes(in, buffer);
        RETURN_IF_ERROR(got);
        if (*got == 0) break;
        const std::size_t searched = pending.size();
        pending.append(buffer, *got);
        lf = pending.find('\n', searched);
    }
    std::size_t n = lf != std::string::npos ? lf + 1 : pending.size();
    if (n > max_bytes) return std::nullopt;
    std::string line = pending.substr(0, n);
    pending.erase(0, n);
    if (!text::is_valid_utf8(line)) return fail(std::string(text::invalid_utf8_text));
    return line;
}

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

Result<std::unique_ptr<ConsoleInput>> Win32Console::open_input() {
    unique_handle handle(CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, INVALID_HANDLE_VALUE));
    if (!handle) return last_os_error();
    return std::make_unique<Win32ConsoleInput>(std::move(handle));
}

Result<void> Win32Console::write_to_console(std::string_view utf8) { return write_console_output(utf8); }

Result<std::optional<std::string>> Win32Console::read_stdin_line(std::size_t max_bytes) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    // No standard input at all reads as its end.
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return std::string();
    if (is_console(in)) return console_stdin_line(in, console_pending_, max_bytes);
    return read_redirected_line(in, redirected_pending_, max_bytes);
}

bool Win32Console::stdin_is_console() { return is_console(GetStdHandle(STD_INPUT_HANDLE)); }

Result<SecretBytes> Win32Console::read_stdin_secret(std::size_t max_bytes) {
    SecretBytes line;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return line;
    // Whatever was read beyond the line end is zeroed with `chunk`.
    SecretBytes chunk(kStdinChunk);
    while (line.size() <= max_bytes) {
        auto got = read_redirected_bytes(in, {reinterpret_cast<char*>(chunk.data()), chunk.size()});
        RETURN_IF_ERROR(got);
        if (*got == 0) break;
        auto end = chunk.begin() + static_cast<std::ptrdiff_t>(*got);
        auto lf = std::find(chunk.begin(), end, '\n');
        line.insert(line.end(), chunk.begin(), lf == end ? end : lf + 1);
        if (lf != end) break;
    }
    return line;
}

}  // namespace norvex::platform::win32
