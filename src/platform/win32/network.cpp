#include "platform/win32/win32_system.h"

#include <winnetwk.h>

#include <exception>

#include "text/utf.h"

namespace norvex::platform::win32 {

std::uint32_t Win32Network::add_connection(const NetConnection& connection) {
    std::wstring local = widen(connection.local_name);
    std::wstring remote = widen(connection.remote_name);
    std::wstring user = widen(connection.user_name);
    // Always a string, empty when the password is empty: a null pointer would
    // make the system fall back to the logged-on user's own password.
    SecretU16 password;
    if (!text::utf8_to_utf16(connection.password, password)) std::terminate();  // read back strictly from the vault

    NETRESOURCEW resource{};
    resource.dwScope = RESOURCE_CONNECTED;
    resource.dwType = RESOURCETYPE_DISK;
    resource.dwDisplayType = RESOURCEDISPLAYTYPE_SHARE;
    resource.dwUsage = RESOURCEUSAGE_CONNECTABLE;
    resource.lpLocalName = local.data();
    resource.lpRemoteName = remote.data();
    resource.lpComment = nullptr;
    resource.lpProvider = nullptr;

    return WNetAddConnection2W(&resource, reinterpret_cast<LPCWSTR>(password.str().c_str()), user.c_str(),
                               connection.flags);
}

}  // namespace norvex::platform::win32
