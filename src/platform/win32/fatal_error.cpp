// The fatal-error hook: on a broken invariant, an uncaught exception, an abort
// or a processor fault, echo goes back on, one notice is written to standard
// error, and the process ends through the fail-fast service. Nothing else runs.
#include <csignal>
#include <exception>

#include "platform/win32/win32_system.h"

namespace norvex::platform::win32 {
namespace {

// The system's fail-fast service (__fastfail(FAST_FAIL_FATAL_APP_EXIT)), which
// MinGW does not declare: interrupt 0x29 with the code in ECX ends the process
// at once, past every handler. The termination after it is only a backstop.
[[noreturn]] void fail_fast() {
    constexpr unsigned kFastFailFatalAppExit = 7;
    asm volatile("int $0x29" : : "c"(kFastFailFatalAppExit) : "memory");
    TerminateProcess(GetCurrentProcess(), 0xC0000409);  // STATUS_STACK_BUFFER_OVERRUN, as fail-fast reports
    __builtin_unreachable();
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS*) { fatal_error(); }

void on_abort(int) { fatal_error(); }

}  // namespace

[[noreturn]] void fatal_error() {
    restore_console_echo();
    // Written straight to the handle: buffered output is deliberately not flushed.
    static const char notice[] = "\n\nTerminal settings restored after panic.\n";
    static const wchar_t wide_notice[] = L"\n\nTerminal settings restored after panic.\n";
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0, written = 0;
    if (err != INVALID_HANDLE_VALUE && err != nullptr) {
        if (GetConsoleMode(err, &mode))
            WriteConsoleW(err, wide_notice, sizeof(wide_notice) / sizeof(wchar_t) - 1, &written, nullptr);
        else
            WriteFile(err, notice, sizeof(notice) - 1, &written, nullptr);
    }
    fail_fast();
}

void install_fatal_error_hook() {
    std::set_terminate(fatal_error);
    SetUnhandledExceptionFilter(on_unhandled_exception);
    // No system error boxes: a fault must not wait for a click.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    std::signal(SIGABRT, on_abort);
}

}  // namespace norvex::platform::win32
