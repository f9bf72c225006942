#include "platform/win32/win32_system.h"

namespace norvex::platform::win32 {

std::optional<std::string> Win32Folders::roaming_app_data() { return std::nullopt; }

std::string Win32Files::join(std::string_view folder, std::string_view name) { return std::string(folder) + "\\" + std::string(name); }
bool Win32Files::exists(std::string_view) { return false; }
Result<void> Win32Files::create_directories(std::string_view) { return std::unexpected(os_error(ERROR_CALL_NOT_IMPLEMENTED)); }
Result<std::string> Win32Files::read_all(std::string_view) { return std::unexpected(os_error(ERROR_CALL_NOT_IMPLEMENTED)); }
Result<void> Win32Files::replace(std::string_view, std::string_view) { return std::unexpected(os_error(ERROR_CALL_NOT_IMPLEMENTED)); }
Result<void> Win32Files::rename_no_replace(std::string_view, std::string_view) { return std::unexpected(os_error(ERROR_CALL_NOT_IMPLEMENTED)); }
Result<std::unique_ptr<FileLock>> Win32Files::lock(std::string_view) { return std::unexpected(os_error(ERROR_CALL_NOT_IMPLEMENTED)); }

}  // namespace norvex::platform::win32
