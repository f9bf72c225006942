// Hits an internal fault after installing the program's fatal-error hook, so
// the tests can see exactly what a user sees then. The first word picks the fault.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/win32/win32_system.h"

int wmain(int argc, wchar_t** argv) {
    norvex::platform::win32::install_fatal_error_hook();
    std::wstring fault = argc > 1 ? argv[1] : L"throw";
    // An unfinished prompt line, as when a fault strikes during password entry.
    std::fputs("Enter password: ", stdout);
    if (fault == L"throw") throw std::logic_error("broken invariant");
    if (fault == L"abort") std::abort();
    if (fault == L"segv") {
        volatile int* p = nullptr;
        *p = 1;
    }
    return 0;
}
