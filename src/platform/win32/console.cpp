#include "platform/win32/win32_system.h"

namespace norvex::platform::win32 {

Result<std::unique_ptr<ConsoleInput>> Win32Console::open_input() { return std::unexpected(os_error(ERROR_CALL_NOT_IMPLEMENTED)); }
Result<std::string> Win32Console::read_stdin_line() { return std::unexpected(os_error(ERROR_CALL_NOT_IMPLEMENTED)); }

}  // namespace norvex::platform::win32
