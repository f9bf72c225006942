// The diagnostics seam: the process token, Credential Manager's persistence
// limit, HKEY_LOCAL_MACHINE values, connections' user names and a write test.
#include "platform/win32/win32_system.h"

#include <wincred.h>
#include <winnetwk.h>

namespace norvex::platform::win32 {

Result<Elevation> Win32Diagnostics::elevation() {
    auto open_token = advapi32_.function<decltype(OpenProcessToken)>("OpenProcessToken");
    RETURN_IF_ERROR(open_token);
    auto get_information = advapi32_.function<decltype(GetTokenInformation)>("GetTokenInformation");
    RETURN_IF_ERROR(get_information);
    unique_handle token;
    // GetCurrentProcess returns a pseudo handle that needs no closing; the token is a real handle,
    // and unique_handle owns it.
    if (!(*open_token)(GetCurrentProcess(), TOKEN_QUERY, token.put())) return last_os_error();
    TOKEN_ELEVATION_TYPE type{};
    DWORD size = 0;
    if (!(*get_information)(token.get(), TokenElevationType, &type, sizeof type, &size)) return last_os_error();
    switch (type) {
        case TokenElevationTypeFull: return Elevation::Full;
        case TokenElevationTypeLimited: return Elevation::Limited;
        // Default means that the token has no linked counterpart, as for a standard user or with
        // UAC turned off. It does not say that the process lacks administrator rights.
        default: return Elevation::Default;
    }
}

Result<CredentialPersistence> Win32Diagnostics::generic_credential_persistence() {
    auto get_types = advapi32_.function<decltype(CredGetSessionTypes)>("CredGetSessionTypes");
    RETURN_IF_ERROR(get_types);
    // The system fills one entry for each credential type, indexed by the type's number, so the
    // array needs CRED_TYPE_MAXIMUM entries although only the generic one is read.
    DWORD persist[CRED_TYPE_MAXIMUM] = {};
    if (!(*get_types)(CRED_TYPE_MAXIMUM, persist)) return last_os_error();
    switch (persist[CRED_TYPE_GENERIC]) {
        case CRED_PERSIST_NONE: return CredentialPersistence::None;
        case CRED_PERSIST_SESSION: return CredentialPersistence::Session;
        case CRED_PERSIST_LOCAL_MACHINE: return CredentialPersistence::LocalMachine;
        default: return CredentialPersistence::Enterprise;
    }
}

Result<std::optional<std::uint32_t>> Win32Diagnostics::machine_dword(std::string_view key, std::string_view value) {
    auto get_value = advapi32_.function<decltype(RegGetValueW)>("RegGetValueW");
    RETURN_IF_ERROR(get_value);
    DWORD data = 0;
    DWORD size = sizeof data;
    // RRF_RT_REG_DWORD makes the call refuse other types, so data is never filled from a text. The
    // widened strings are temporaries that live until the call returns.
    LSTATUS code = (*get_value)(HKEY_LOCAL_MACHINE, widen(key).c_str(), widen(value).c_str(), RRF_RT_REG_DWORD,
                                nullptr, &data, &size);
    // A value of another type is not the setting Windows reads either.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_UNSUPPORTED_TYPE)
        return std::optional<std::uint32_t>();
    // Registry functions return their error code, so it is taken from the result and not from
    // GetLastError.
    if (code != ERROR_SUCCESS) return std::unexpected(os_error(static_cast<std::uint32_t>(code)));
    return std::optional<std::uint32_t>(data);
}

Result<std::optional<std::string>> Win32Diagnostics::machine_string(std::string_view key, std::string_view value) {
    auto read = read_registry_value(advapi32_, HKEY_LOCAL_MACHINE, key, value);
    RETURN_IF_ERROR(read);
    // A missing value and one that is not text both read as nullopt; only a failed read is an
    // error.
    if (!*read || ((*read)->type != REG_SZ && (*read)->type != REG_EXPAND_SZ)) return std::optional<std::string>();
    return std::optional<std::string>(narrow(registry_text(**read)));
}

// Every failure becomes nullopt, including a missing WNetGetUserW, so a caller cannot tell an
// unknown user from a failed query.
std::optional<std::string> Win32Diagnostics::connection_user(std::string_view name) {
    auto get_user = mpr_.function<decltype(WNetGetUserW)>("WNetGetUserW");
    if (!get_user) return std::nullopt;
    std::wstring wide_name = widen(name);
    std::wstring user(256, L'\0');
    // The second attempt uses the size the first one asked for: if a name needs 300 units, the
    // call reports ERROR_MORE_DATA with 300, the buffer grows from 256 and the call is repeated. A
    // name that has grown again by then gives nullopt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD size = static_cast<DWORD>(user.size());
        DWORD code = (*get_user)(wide_name.c_str(), user.data(), &size);
        if (code == ERROR_MORE_DATA && size > user.size()) {
            user.assign(size, L'\0');
            continue;
        }
        if (code != NO_ERROR) return std::nullopt;
        // Cuts the buffer at the terminating NUL, since the rest is only padding.
        user.resize(wcsnlen(user.c_str(), user.size()));
        if (user.empty()) return std::nullopt;
        return narrow(user);
    }
    return std::nullopt;
}

Result<void> Win32Diagnostics::check_writable(std::string_view path, bool folder) {
    // A registry update writes a new file in the folder and renames it over the
    // old one: the folder must take a new file, the file must allow the
    // replacement. Opening asks for exactly that access and writes nothing.
    const DWORD access = folder ? FILE_ADD_FILE : GENERIC_WRITE | DELETE;
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    const DWORD flags = folder ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL;
    // Sharing everything keeps this test from failing merely because another program has the file
    // open with ordinary sharing. OPEN_EXISTING creates nothing, so a missing path is reported as
    // an error.
    unique_handle file(CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, flags, nullptr));
    if (!file) return last_os_error();
    return {};
}

}  // namespace norvex::platform::win32
