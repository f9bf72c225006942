// Group membership of the logon token and Explorer's drive labels.
#include "platform/win32/win32_system.h"

#include <sddl.h>

#include <vector>

namespace norvex::platform::win32 {
namespace {

// Explorer keeps what it knows of a share under
// HKCU\...\Explorer\MountPoints2\##server#share: the path with each backslash
// turned into "#". A trailing backslash names the same share, so it is dropped.
std::wstring label_key(std::string_view remote_path) {
    std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MountPoints2\\";
    std::wstring path = widen(remote_path);
    if (path.size() > 2 && path.back() == L'\\') path.pop_back();
    for (wchar_t& c : path)
        if (c == L'\\') c = L'#';
    return key + path;
}

// Read by drive_label and written by set_drive_label, so both must keep to the same value name.
constexpr wchar_t kLabelValue[] = L"_LabelFromReg";

}  // namespace

// The null token passed to CheckTokenMembership means the calling thread's impersonation token, or
// the process's own when it has none. A group counts only if it is enabled there: one marked
// deny-only gives false.
Result<bool> Win32UserSession::is_member(std::string_view group) {
    auto check = advapi32_.function<decltype(CheckTokenMembership)>("CheckTokenMembership");
    RETURN_IF_ERROR(check);
    const std::wstring name = widen(group);
    BOOL member = FALSE;
    // A SID needs no lookup at all, so it works where a name cannot be resolved.
    if (group.starts_with("S-1-")) {
        auto convert = advapi32_.function<decltype(ConvertStringSidToSidW)>("ConvertStringSidToSidW");
        RETURN_IF_ERROR(convert);
        // ConvertStringSidToSidW allocates the SID with LocalAlloc; this owner frees it on every
        // return below.
        unique_local_memory<void> sid;
        if (!(*convert)(name.c_str(), sid.put())) return last_os_error();
        if (!(*check)(nullptr, sid.get(), &member)) return last_os_error();
        return member != FALSE;
    }
    auto lookup = advapi32_.function<decltype(LookupAccountNameW)>("LookupAccountNameW");
    RETURN_IF_ERROR(lookup);
    // With no buffers the first lookup is bound to fail, so its result is ignored: it only fills
    // in the two sizes. A SID size still at 0 means the name was not resolved, and the last error
    // says why.
    DWORD sid_size = 0, domain_size = 0;
    SID_NAME_USE use;
    (*lookup)(nullptr, name.c_str(), nullptr, &sid_size, nullptr, &domain_size, &use);
    if (sid_size == 0) return last_os_error();
    std::vector<BYTE> sid(sid_size);
    std::wstring domain(domain_size + 1, L'\0');
    if (!(*lookup)(nullptr, name.c_str(), sid.data(), &sid_size, domain.data(), &domain_size, &use))
        return last_os_error();
    if (!(*check)(nullptr, sid.data(), &member)) return last_os_error();
    return member != FALSE;
}

// RegGetValueW opens and closes the subkey itself, so no key is held here. A missing key or value
// is an empty optional, not an error.
Result<std::optional<std::string>> Win32UserSession::drive_label(std::string_view remote_path) {
    auto get_value = advapi32_.function<decltype(RegGetValueW)>("RegGetValueW");
    RETURN_IF_ERROR(get_value);
    const std::wstring key = label_key(remote_path);
    for (int attempt = 0; attempt < 4; ++attempt) {  // the value may grow between the calls
        DWORD size = 0;
        LSTATUS code = (*get_value)(HKEY_CURRENT_USER, key.c_str(), kLabelValue, RRF_RT_REG_SZ, nullptr, nullptr, &size);
        if (code == ERROR_FILE_NOT_FOUND) return std::optional<std::string>();
        if (code != ERROR_SUCCESS) return std::unexpected(os_error(static_cast<std::uint32_t>(code)));
        // The size is in bytes and counts the terminator. For "Media" it is 12, giving 12 / 2 + 1
        // = 7 characters, and 14 bytes are offered to the second call.
        std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        code = (*get_value)(HKEY_CURRENT_USER, key.c_str(), kLabelValue, RRF_RT_REG_SZ, nullptr, value.data(), &size);
        if (code == ERROR_MORE_DATA) continue;
        if (code == ERROR_FILE_NOT_FOUND) return std::optional<std::string>();
        if (code != ERROR_SUCCESS) return std::unexpected(os_error(static_cast<std::uint32_t>(code)));
        // Cuts the spare characters and the terminator: 7 back to 5 for "Media".
        value.resize(wcsnlen(value.c_str(), value.size()));
        return std::optional<std::string>(narrow(value));
    }
    // The value outgrew its buffer on all four attempts.
    return std::unexpected(os_error(ERROR_MORE_DATA));
}

Result<void> Win32UserSession::set_drive_label(std::string_view remote_path, std::string_view label) {
    auto create_key = advapi32_.function<decltype(RegCreateKeyExW)>("RegCreateKeyExW");
    RETURN_IF_ERROR(create_key);
    auto set_value = advapi32_.function<decltype(RegSetValueExW)>("RegSetValueExW");
    RETURN_IF_ERROR(set_value);
    // Looked up before a key is opened, because unique_hkey has no way to close one without it.
    RETURN_IF_ERROR(advapi32_.function<decltype(RegCloseKey)>("RegCloseKey"));
    unique_hkey key;
    LSTATUS code = (*create_key)(HKEY_CURRENT_USER, label_key(remote_path).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                 nullptr, key.put(), nullptr);
    if (code != ERROR_SUCCESS) return std::unexpected(os_error(static_cast<std::uint32_t>(code)));
    const std::wstring value = widen(label);
    // The byte count includes the terminator, (5 + 1) * 2 = 12 for "Media". An empty label is
    // stored as a lone terminator; the value is not deleted.
    code = (*set_value)(key.get(), kLabelValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    if (code != ERROR_SUCCESS) return std::unexpected(os_error(static_cast<std::uint32_t>(code)));
    return {};
}

}  // namespace norvex::platform::win32
