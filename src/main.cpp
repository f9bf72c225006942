// norvex.exe: the process entry. Installs the fatal-error hook before anything
// else, builds the Win32 side of the seam and hands over to app::run.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cwchar>
#include <string_view>

#include "app/run.h"
#include "cli/command_line.h"
#include "platform/win32/win32_system.h"

int wmain() {
    norvex::platform::win32::install_fatal_error_hook();
    // Every DLL loaded from now on, by this program or by a system library on
    // its behalf, comes from the system folder: never one placed beside the
    // exe (a zip unpacked in Downloads) or in the current folder.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Lines end with a single LF also when the streams are redirected.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    norvex::platform::win32::Win32System win32;
    // Split here rather than with the shell library, which would load a dozen
    // more modules into every run. The words zero themselves when they go.
    const wchar_t* line = GetCommandLineW();
    const auto words = norvex::cli::split_command_line(
        std::u16string_view(reinterpret_cast<const char16_t*>(line), std::wcslen(line)));
    return norvex::app::run(win32.sys, words);
}
