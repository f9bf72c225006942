// Group Policy settings and other registry values read whole: the values under
// SOFTWARE\Policies\Norvex of either hive, and HKEY_LOCAL_MACHINE texts for
// the diagnostics.
#include "platform/win32/win32_system.h"

namespace norvex::platform::win32 {

// Keeps three outcomes apart: a missing key or value is an empty optional, any other failure is an
// error, and a value found comes back with its type and raw bytes. Each attempt makes two calls,
// one for the size and one for the data.
Result<std::optional<RegistryValue>> read_registry_value(SystemLibrary& advapi32, HKEY root, std::string_view key,
                                                         std::string_view name) {
    auto get_value = advapi32.function<decltype(RegGetValueW)>("RegGetValueW");
    RETURN_IF_ERROR(get_value);
    const std::wstring wide_key = widen(key), wide_name = widen(name);
    // Any type is accepted, so the caller can name an unsuitable one in its message. RRF_NOEXPAND
    // leaves %VARIABLES% as stored; Win32Policies::value expands them itself.
    constexpr DWORD flags = RRF_RT_ANY | RRF_NOEXPAND;
    for (int attempt = 0; attempt < 4; ++attempt) {  // the value may grow between the calls
        RegistryValue value;
        DWORD size = 0;
        LSTATUS code = (*get_value)(root, wide_key.c_str(), wide_name.c_str(), flags, &value.type, nullptr, &size);
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::optional<RegistryValue>();
        if (code != ERROR_SUCCESS) return std::unexpected(os_error(static_cast<std::uint32_t>(code)));
        value.data.resize(size + sizeof(wchar_t));  // room for a terminator the value may lack
        size = static_cast<DWORD>(value.data.size());
        code = (*get_value)(root, wide_key.c_str(), wide_name.c_str(), flags, &value.type, value.data.data(), &size);
        // The value outgrew the buffer after its size was asked for: start over with a fresh size.
        if (code == ERROR_MORE_DATA) continue;
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::optional<RegistryValue>();
        if (code != ERROR_SUCCESS) return std::unexpected(os_error(static_cast<std::uint32_t>(code)));
        // Cuts off the spare room, so that the length is the value's own: a REG_DWORD goes from 4
        // to 6 bytes and back to 4, which the size test in Win32Policies::value relies on.
        value.data.resize(size);
        return std::optional<RegistryValue>(std::move(value));
    }
    return std::unexpected(os_error(ERROR_MORE_DATA));
}

// Ends at the first null character, or at the end of the data when there is none. An odd last byte
// is dropped: 7 bytes give at most 3 characters.
std::wstring registry_text(const RegistryValue& value) {
    std::wstring text(value.data.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), value.data.data(), text.size() * sizeof(wchar_t));
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

namespace {

Result<std::wstring> expand_environment(const std::wstring& text) {
    std::wstring expanded(text.size() + 1, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {  // a variable may change between the calls
        DWORD needed = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
        if (needed == 0) return last_os_error();
        // The count includes the terminator. For "%X%" the buffer starts at 4; if X holds
        // "C:\data", the first call asks for 8, the second fits, and 7 characters remain.
        if (needed <= expanded.size()) {
            expanded.resize(needed - 1);
            return expanded;
        }
        expanded.assign(needed, L'\0');
    }
    return std::unexpected(os_error(ERROR_MORE_DATA));
}

// Names just some of the types that Win32Policies::value refuses; for the others, the type number
// in its message tells them apart.
std::string_view type_name(DWORD type) {
    switch (type) {
        case REG_BINARY: return "REG_BINARY";
        case REG_MULTI_SZ: return "REG_MULTI_SZ";
        case REG_QWORD: return "REG_QWORD";
        case REG_DWORD_BIG_ENDIAN: return "REG_DWORD_BIG_ENDIAN";
        case REG_NONE: return "REG_NONE";
        default: return "a type";
    }
}

}  // namespace

Result<std::optional<PolicyValue>> Win32Policies::value(PolicyScope scope, std::string_view name) {
    const HKEY root = scope == PolicyScope::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    auto read = read_registry_value(advapi32_, root, kPolicyKey, name);
    RETURN_IF_ERROR(read);
    if (!*read) return std::optional<PolicyValue>();
    const RegistryValue& value = **read;
    // The size is checked as well as the type, so that the copy below never reads past the data.
    if (value.type == REG_DWORD && value.data.size() == sizeof(DWORD)) {
        DWORD number = 0;
        std::memcpy(&number, value.data.data(), sizeof number);
        return std::optional<PolicyValue>(std::uint32_t{number});
    }
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
        // Expanded whichever the type: a path written by hand as REG_SZ means
        // its %VARIABLES% just the same.
        auto expanded = expand_environment(registry_text(value));
        RETURN_IF_ERROR(expanded);
        return std::optional<PolicyValue>(narrow(*expanded));
    }
    return fail("the value is " + std::string(type_name(value.type)) +
                " (Windows type " + std::to_string(value.type) + "), not a number (REG_DWORD) or a text (REG_SZ)");
}

}  // namespace norvex::platform::win32
