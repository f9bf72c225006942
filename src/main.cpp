// norvex.exe: the process entry. Installs the fatal-error hook before anything
// else, builds the Win32 side of the seam and hands over to app::run.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <vector>

#include "app/run.h"
#include "platform/win32/win32_system.h"
#include "text/utf.h"

namespace {

using namespace norvex;

std::vector<cli::Word> command_line_words() {
    std::vector<cli::Word> words;
    int argc = 0;
    norvex::platform::win32::unique_local_memory<LPWSTR> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
    if (!argv) return {{"norvex", true}};
    for (int i = 0; i < argc; ++i) {
        std::u16string_view w(reinterpret_cast<const char16_t*>(argv.get()[i]), wcslen(argv.get()[i]));
        if (auto utf8 = text::utf16_to_utf8(w))
            words.push_back({std::move(*utf8), true});
        else
            words.push_back({text::utf16_to_utf8_lossy(w), false});
    }
    return words;
}

}  // namespace

int wmain() {
    norvex::platform::win32::install_fatal_error_hook();
    // Lines end with a single LF also when the streams are redirected.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    norvex::platform::win32::Win32System win32;
    auto words = command_line_words();
    int status = norvex::app::run(win32.sys, words);
    for (auto& word : words) norvex::secure_zero(word.text);  // a word may have been a password
    return status;
}
