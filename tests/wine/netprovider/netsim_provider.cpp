// A network provider that stands in for a file server. Wine's mpr.dll hands it
// every WNetAddConnection2W call once it is registered in the prefix (see
// register_netsim). It answers each call with the next code of a script and
// logs what reached it, so tests see exactly what the program asked of the
// network layer.
//
// The folder named by NORVEX_NETSIM_DIR (a Windows path, or a Unix path that
// Wine translates) holds:
//   script  one result code per line, decimal or 0x-hex; blank lines and lines
//           starting with # are skipped; call N of a process gets line N and the
//           last line repeats. No script, or an empty one: every call succeeds.
//   log     one line appended per call, tab-separated key=value fields:
//           time (local, ms), local, remote, user, password_length (UTF-16 units,
//           "null" for a null pointer; the password itself is never written),
//           flags, the resource's scope, type, display_type and usage, result.
// Without NORVEX_NETSIM_DIR every call fails with ERROR_NO_NETWORK.
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <winnetwk.h>

extern "C" {
#include <npapi.h>
}

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr DWORD kNetType = 0x00FA0000;  // an unassigned provider type
unsigned call_count = 0;                // calls in this process

std::wstring env(const wchar_t* name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), n));
    return value;
}

std::wstring folder() {
    std::wstring dir = env(L"NORVEX_NETSIM_DIR");
    if (dir.empty() || dir[0] != L'/') return dir;
    // A Unix path: Wine names it in its own terms.
    using ToDos = WCHAR*(CDECL*)(const char*);
    auto to_dos = reinterpret_cast<ToDos>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (!to_dos) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string unix_path(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), -1, unix_path.data(), n, nullptr, nullptr);
    WCHAR* dos = to_dos(unix_path.c_str());
    if (!dos) return {};
    std::wstring result(dos);
    HeapFree(GetProcessHeap(), 0, dos);
    return result;
}

std::string read_file(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string data;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) data.append(buf, got);
    CloseHandle(h);
    return data;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        std::size_t first = line.find_first_not_of(" \t");
        line = first == std::string::npos ? std::string() : line.substr(first);
        if (!line.empty() && line[0] != '#') result.push_back(line);
        start = end + 1;
    }
    return result;
}

DWORD scripted_code(const std::wstring& dir, unsigned call) {
    auto codes = lines(read_file(dir + L"\\script"));
    if (codes.empty()) return WN_SUCCESS;
    const std::string& line = codes[std::min<std::size_t>(call, codes.size()) - 1];
    char* end = nullptr;
    unsigned long code = std::strtoul(line.c_str(), &end, 0);
    return *end ? ERROR_GEN_FAILURE : static_cast<DWORD>(code);  // a typo in the script must not crash the caller
}

std::string utf8(const wchar_t* w) {
    if (!w) return "null";
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string s(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

void append_log(const std::wstring& dir, const std::string& line) {
    HANDLE h = CreateFileW((dir + L"\\log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(h);
}

std::string now() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
              t.wMilliseconds);
    return buf;
}

}  // namespace

extern "C" {

DWORD WINAPI NPGetCaps(DWORD index) {
    switch (index) {
        case WNNC_SPEC_VERSION: return WNNC_SPEC_VERSION51;
        case WNNC_NET_TYPE: return kNetType;
        case WNNC_DRIVER_VERSION: return 1;
        case WNNC_CONNECTION: return WNNC_CON_ADDCONNECTION3;
        case WNNC_START: return 1;  // started
        default: return 0;
    }
}

DWORD WINAPI NPAddConnection3(HWND, LPNETRESOURCEW resource, LPWSTR password, LPWSTR user, DWORD flags) {
    std::wstring dir = folder();
    if (dir.empty()) return WN_NO_NETWORK;
    DWORD code = scripted_code(dir, ++call_count);
    std::string line = "time=" + now();
    line += "\tlocal=" + utf8(resource ? resource->lpLocalName : nullptr);
    line += "\tremote=" + utf8(resource ? resource->lpRemoteName : nullptr);
    line += "\tuser=" + utf8(user);
    line += "\tpassword_length=" + (password ? std::to_string(std::wcslen(password)) : std::string("null"));
    line += "\tflags=" + std::to_string(flags);
    if (resource) {
        line += "\tscope=" + std::to_string(resource->dwScope);
        line += "\ttype=" + std::to_string(resource->dwType);
        line += "\tdisplay_type=" + std::to_string(resource->dwDisplayType);
        line += "\tusage=" + std::to_string(resource->dwUsage);
    }
    line += "\tresult=" + std::to_string(code) + "\n";
    append_log(dir, line);
    return code;
}

}  // extern "C"
