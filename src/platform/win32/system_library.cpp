#include "platform/win32/system_library.h"

#include "platform/win32/win32_system.h"

namespace norvex::platform::win32 {
namespace {

Error missing(std::string what, DWORD code) {
    Error error = os_error(code);
    error.text = what + ": " + error.text;
    error.kind = ErrorKind::SystemComponentMissing;
    return error;
}

}  // namespace

Result<HMODULE> SystemLibrary::module() {
    AcquireSRWLockExclusive(&load_lock_);
    if (!module_ && !load_error_) {
        // From the system folder only: never a same-named DLL beside the exe
        // or in the current folder. A data file is named by its full path, as
        // not every loader applies the search flags to one.
        std::wstring name = file_;
        if (load_flags_ & LOAD_LIBRARY_AS_DATAFILE) {
            wchar_t folder[MAX_PATH];
            const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
            name = length > 0 && length < MAX_PATH ? std::wstring(folder, length) + L"\\" + name : std::wstring();
        }
        if (!name.empty()) module_ = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32 | load_flags_);
        if (!module_) load_error_ = name.empty() ? ERROR_PATH_NOT_FOUND : GetLastError();
    }
    ReleaseSRWLockExclusive(&load_lock_);
    if (!module_) return std::unexpected(missing("Could not load " + narrow(file_), load_error_));
    return module_;
}

Result<FARPROC> SystemLibrary::address_of(const char* name) {
    ASSIGN_OR_RETURN(HMODULE loaded, module());
    FARPROC address = GetProcAddress(loaded, name);
    if (!address) return std::unexpected(missing(narrow(file_) + " has no function " + name, GetLastError()));
    return address;
}

SystemLibrary& process_library(const wchar_t* file) {
    // Built on first use (thread-safe) and never destroyed, so that an owner
    // released during the process's exit still finds its library.
    static SystemLibrary& advapi32 = *new SystemLibrary(L"advapi32.dll");
    static SystemLibrary& ole32 = *new SystemLibrary(L"ole32.dll");
    static SystemLibrary& mpr = *new SystemLibrary(L"mpr.dll");
    static SystemLibrary& ws2_32 = *new SystemLibrary(L"ws2_32.dll");
    static SystemLibrary& netmsg =
        *new SystemLibrary(L"netmsg.dll", LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (wcscmp(file, L"ole32.dll") == 0) return ole32;
    if (wcscmp(file, L"mpr.dll") == 0) return mpr;
    if (wcscmp(file, L"ws2_32.dll") == 0) return ws2_32;
    if (wcscmp(file, L"netmsg.dll") == 0) return netmsg;
    return advapi32;
}

}  // namespace norvex::platform::win32
