#include "platform/win32/win32_system.h"

namespace norvex::platform::win32 {

std::uint32_t Win32Network::add_connection(const NetConnection&) { return ERROR_CALL_NOT_IMPLEMENTED; }

}  // namespace norvex::platform::win32
