#include "platform/win32/win32_system.h"

namespace norvex::platform::win32 {

std::chrono::system_clock::time_point Win32Clock::now() { return std::chrono::system_clock::now(); }

void Win32Clock::sleep_ms(std::uint64_t milliseconds) {
    // Sleep takes 32 bits; longer pauses are slept in pieces.
    while (milliseconds > 0) {
        DWORD piece = static_cast<DWORD>(std::min<std::uint64_t>(milliseconds, 0xFFFFFFFEu));
        Sleep(piece);
        milliseconds -= piece;
    }
}

}  // namespace norvex::platform::win32
