#include "platform/win32/win32_system.h"

namespace norvex::platform::win32 {

std::uint32_t Win32Credentials::write(const CredentialWrite&) { return ERROR_CALL_NOT_IMPLEMENTED; }
std::uint32_t Win32Credentials::read(std::string_view, SecretBytes&) { return ERROR_CALL_NOT_IMPLEMENTED; }
std::uint32_t Win32Credentials::remove(std::string_view) { return ERROR_CALL_NOT_IMPLEMENTED; }

}  // namespace norvex::platform::win32
