// The account of the process token (UserSession) and the path of the running
// executable (Environment): what a scheduled task that runs this program names.
#include "platform/win32/win32_system.h"

#include <vector>

namespace norvex::platform::win32 {

Result<std::string> Win32UserSession::user_account() {
    auto open_token = advapi32_.function<decltype(OpenProcessToken)>("OpenProcessToken");
    RETURN_IF_ERROR(open_token);
    auto get_information = advapi32_.function<decltype(GetTokenInformation)>("GetTokenInformation");
    RETURN_IF_ERROR(get_information);
    auto lookup = advapi32_.function<decltype(LookupAccountSidW)>("LookupAccountSidW");
    RETURN_IF_ERROR(lookup);

    unique_handle token;
    if (!(*open_token)(GetCurrentProcess(), TOKEN_QUERY, token.put())) return last_os_error();
    DWORD size = 0;
    (*get_information)(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return last_os_error();
    std::vector<unsigned char> user(size);
    if (!(*get_information)(token.get(), TokenUser, user.data(), size, &size)) return last_os_error();
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;

    DWORD name_size = 0, domain_size = 0;
    SID_NAME_USE use;
    (*lookup)(nullptr, sid, nullptr, &name_size, nullptr, &domain_size, &use);
    if (name_size == 0) return last_os_error();
    std::wstring name(name_size, L'\0'), domain(domain_size + 1, L'\0');
    if (!(*lookup)(nullptr, sid, name.data(), &name_size, domain.data(), &domain_size, &use)) return last_os_error();
    name.resize(name_size);
    domain.resize(domain_size);
    return domain.empty() ? narrow(name) : narrow(domain + L"\\" + name);
}

Result<std::string> Win32Environment::executable_path() {
    // A path may be longer than MAX_PATH where long paths are enabled: grow
    // until it fits (the call truncates silently and says so only by filling
    // the buffer).
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return last_os_error();
        if (length < path.size()) {
            path.resize(length);
            return narrow(path);
        }
        if (path.size() >= 32768) return std::unexpected(os_error(ERROR_INSUFFICIENT_BUFFER));
        path.resize(path.size() * 2);
    }
}

}  // namespace norvex::platform::win32
