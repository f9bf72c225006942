// Disk connections through the network providers (mpr), what the profile
// remembers of them, and what a drive letter holds.
#include "platform/win32/win32_system.h"

#include <winnetwk.h>

#include <algorithm>
#include <exception>
#include <iterator>

#include "text/utf.h"

namespace norvex::platform::win32 {
namespace {

std::string narrow_or_empty(const wchar_t* text) { return text ? narrow(text) : std::string(); }

// The profile keeps each remembered drive under HKCU\Network\<letter>, without
// the colon; the system lists a key of any other name the same way, as the
// name and one colon.
std::string_view remembered_key_name(std::string_view local_name) {
    if (local_name.ends_with(':')) local_name.remove_suffix(1);
    return local_name;
}

bool profile_remembers_drives(SystemLibrary& advapi32) {
    auto open_key = advapi32.function<decltype(RegOpenKeyExW)>("RegOpenKeyExW");
    if (!open_key || !advapi32.function<decltype(RegCloseKey)>("RegCloseKey")) return true;  // cannot tell: not known to be empty
    unique_hkey network;
    return (*open_key)(HKEY_CURRENT_USER, L"Network", 0, KEY_QUERY_VALUE, network.put()) != ERROR_FILE_NOT_FOUND;
}

// Doublings of the enumeration buffer before giving up: 16 KiB grows to 64 MiB,
// far beyond 26 drives' worth, so only a provider that never settles hits it.
constexpr int kMaxBufferGrowths = 12;

}  // namespace

Error network_provider_error(std::uint32_t provider_code, std::wstring_view text, std::wstring_view provider) {
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.remove_suffix(1);
    if (provider_code == 0 && text.empty()) return os_error(ERROR_EXTENDED_ERROR);
    std::string shown = provider.empty() ? "A network provider" : "The network provider " + narrow(provider);
    shown += " reported error " + std::to_string(provider_code);
    if (!text.empty()) shown += ": " + narrow(text);
    // The provider's code is its own, not necessarily a system code: shown, not decoded.
    return Error{shown + " (os error " + std::to_string(ERROR_EXTENDED_ERROR) + ")", ErrorKind::Other,
                 ERROR_EXTENDED_ERROR};
}

Error Win32Network::wnet_error(std::uint32_t code) {
    if (code != ERROR_EXTENDED_ERROR) return os_error(code);
    // The provider's own error is kept per thread until the next WNet call:
    // asked for at once, on the thread whose call failed.
    auto last_error = mpr_.function<decltype(WNetGetLastErrorW)>("WNetGetLastErrorW");
    if (!last_error) return os_error(code);
    DWORD provider_code = 0;
    wchar_t text[1024] = {};
    wchar_t provider[256] = {};
    if ((*last_error)(&provider_code, text, static_cast<DWORD>(std::size(text)), provider,
                      static_cast<DWORD>(std::size(provider))) != NO_ERROR)
        return os_error(code);
    return network_provider_error(provider_code, std::wstring_view(text, wcsnlen(text, std::size(text))),
                                  std::wstring_view(provider, wcsnlen(provider, std::size(provider))));
}

Result<void> Win32Network::add_connection(const NetConnection& connection) {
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

    // Temporary is no flag at all (not CONNECT_TEMPORARY, which would only
    // remember the credentials).
    const DWORD flags = connection.mode == ConnectMode::Persistent ? CONNECT_UPDATE_PROFILE : 0;
    auto add = mpr_.function<decltype(WNetAddConnection2W)>("WNetAddConnection2W");
    RETURN_IF_ERROR(add);
    DWORD code = connection.as_logged_on_user
                     ? (*add)(&resource, nullptr, nullptr, flags)
                     : (*add)(&resource, reinterpret_cast<LPCWSTR>(password.str().c_str()), user.c_str(), flags);
    if (code != NO_ERROR) return std::unexpected(wnet_error(code));
    return {};
}

Result<void> Win32Network::cancel_connection(std::string_view local_name, bool force) {
    auto cancel = mpr_.function<decltype(WNetCancelConnection2W)>("WNetCancelConnection2W");
    RETURN_IF_ERROR(cancel);
    DWORD code = (*cancel)(widen(local_name).c_str(), CONNECT_UPDATE_PROFILE, force ? TRUE : FALSE);
    if (code != NO_ERROR) return std::unexpected(wnet_error(code));
    return {};
}

Result<std::vector<NetResource>> Win32Network::enumerate(NetScope scope) {
    const DWORD which = scope == NetScope::Connected ? RESOURCE_CONNECTED : RESOURCE_REMEMBERED;
    auto open_enum = mpr_.function<decltype(WNetOpenEnumW)>("WNetOpenEnumW");
    RETURN_IF_ERROR(open_enum);
    // Resolved before the enumeration opens, so that a handle is never left
    // without the function that closes it.
    RETURN_IF_ERROR(mpr_.function<decltype(WNetCloseEnum)>("WNetCloseEnum"));
    auto enum_resource = mpr_.function<decltype(WNetEnumResourceW)>("WNetEnumResourceW");
    RETURN_IF_ERROR(enum_resource);
    unique_wnet_enum handle;
    DWORD code = (*open_enum)(which, RESOURCETYPE_DISK, 0, nullptr, handle.put());
    // No network at all: no provider, so no network drives either.
    if (code == ERROR_NO_NETWORK) return std::vector<NetResource>{};
    // A profile that never remembered a drive has no HKCU\Network key; Wine's
    // mpr then answers WN_OUT_OF_MEMORY instead of an empty list.
    if (code != NO_ERROR && scope == NetScope::Remembered && !profile_remembers_drives(advapi32_))
        return std::vector<NetResource>{};
    if (code != NO_ERROR) return std::unexpected(wnet_error(code));

    std::vector<NetResource> resources;
    // NETRESOURCEW records followed by their strings; 8-byte units keep the records aligned.
    std::vector<std::uint64_t> buffer(16 * 1024 / sizeof(std::uint64_t));
    int growths = 0;
    for (;;) {
        DWORD count = 0xFFFFFFFF;  // as many as fit
        DWORD size = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
        code = (*enum_resource)(handle.get(), &count, buffer.data(), &size);
        if (code == ERROR_NO_MORE_ITEMS) break;
        if (code == ERROR_MORE_DATA) {
            // Not even one record fits. `size` may say how much it needs, but Wine
            // leaves it unchanged, so the buffer doubles at least.
            if (++growths > kMaxBufferGrowths) return std::unexpected(os_error(code));
            buffer.resize(std::max<std::size_t>(buffer.size() * 2, size / sizeof(std::uint64_t) + 1));
            continue;
        }
        if (code != NO_ERROR) return std::unexpected(wnet_error(code));
        const auto* records = reinterpret_cast<const NETRESOURCEW*>(buffer.data());
        for (DWORD i = 0; i < count; ++i)
            resources.push_back({narrow_or_empty(records[i].lpLocalName), narrow_or_empty(records[i].lpRemoteName),
                                 narrow_or_empty(records[i].lpProvider)});
    }
    return resources;
}

std::optional<std::string> Win32Network::remembered_user(std::string_view local_name) {
    std::wstring key_name = L"Network\\" + widen(remembered_key_name(local_name));
    // Without the registry functions (or the one that closes the key) nothing
    // can be known of the profile: the same as nothing remembered.
    auto open_key = advapi32_.function<decltype(RegOpenKeyExW)>("RegOpenKeyExW");
    auto get_value = advapi32_.function<decltype(RegGetValueW)>("RegGetValueW");
    if (!open_key || !get_value || !advapi32_.function<decltype(RegCloseKey)>("RegCloseKey")) return std::nullopt;
    unique_hkey key;
    if ((*open_key)(HKEY_CURRENT_USER, key_name.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD size = 0;
    if ((*get_value)(key.get(), nullptr, L"UserName", RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if ((*get_value)(key.get(), nullptr, L"UserName", RRF_RT_REG_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.resize(wcsnlen(value.c_str(), value.size()));
    if (value.empty()) return std::nullopt;
    return narrow(value);
}

Result<void> Win32Network::forget_remembered(std::string_view local_name) {
    auto open_key = advapi32_.function<decltype(RegOpenKeyExW)>("RegOpenKeyExW");
    RETURN_IF_ERROR(open_key);
    auto delete_key = advapi32_.function<decltype(RegDeleteKeyW)>("RegDeleteKeyW");
    RETURN_IF_ERROR(delete_key);
    RETURN_IF_ERROR(advapi32_.function<decltype(RegCloseKey)>("RegCloseKey"));
    unique_hkey network;
    LSTATUS code = (*open_key)(HKEY_CURRENT_USER, L"Network", 0, KEY_ENUMERATE_SUB_KEYS | DELETE, network.put());
    if (code == ERROR_SUCCESS) code = (*delete_key)(network.get(), widen(remembered_key_name(local_name)).c_str());
    if (code != ERROR_SUCCESS) return std::unexpected(os_error(static_cast<std::uint32_t>(code)));
    return {};
}

DriveKind Win32Network::drive_kind(std::string_view local_name) {
    std::wstring root = widen(local_name);
    if (!root.ends_with(L'\\')) root += L'\\';
    switch (GetDriveTypeW(root.c_str())) {
        case DRIVE_NO_ROOT_DIR: return DriveKind::NoRootDir;
        case DRIVE_REMOVABLE: return DriveKind::Removable;
        case DRIVE_FIXED: return DriveKind::Fixed;
        case DRIVE_REMOTE: return DriveKind::Remote;
        case DRIVE_CDROM: return DriveKind::CdRom;
        case DRIVE_RAMDISK: return DriveKind::RamDisk;
        default: return DriveKind::Unknown;
    }
}

}  // namespace norvex::platform::win32
