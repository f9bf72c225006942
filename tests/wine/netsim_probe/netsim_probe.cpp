// netsim_probe: drives the Windows networking API as any program would, so the
// tests can see what the test network provider gives the rest of the system
// (and what norvex.exe will get from it). Every line it prints is tab-separated
// key=value fields, UTF-8; a null string prints as "null".
//
//   netsim_probe add LOCAL REMOTE [USER [PASSWORD]] [--persistent]
//       WNetAddConnection2W: "result=N"
//   netsim_probe cancel NAME [--persistent] [--force]
//       WNetCancelConnection2W: "result=N"
//   netsim_probe enum connected|remembered|globalnet [BYTES]
//       WNetOpenEnumW (disk resources) and WNetEnumResourceW with a buffer of
//       BYTES (default 16384): "open=N", then per call "enum=N count=N size=N"
//       followed by one line per resource (scope, type, display_type, usage,
//       local, remote, provider, comment); after WN_MORE_DATA the buffer grows
//       to the size asked for. Then "close=N".
//   netsim_probe direct SCOPE BYTES
//       the same through the provider's own NPOpenEnum/NPEnumResource/NPCloseEnum
//       (scope as a number), adding "outside=N" (strings that are not inside the
//       buffer) and "overrun=0|1" (a write past its end) to every call line.
//   netsim_probe remembered LETTER
//       the values of HKCU\Network\LETTER, one line; exit status 1 with
//       "error N" on standard error when the key cannot be opened.
//   netsim_probe remember LETTER REMOTE
//       writes HKCU\Network\LETTER as Wine's mpr.dll does for a persistent
//       connection through the test provider, without connecting: a mapping
//       remembered from an earlier logon. Exit status 1 with "error N" on failure.
//
//   netsim_probe keys
//       every key under HKCU\Network and under Explorer's MountPoints2 (the
//       drive labels), one line each, sorted: "key=PATH" and the key's values.
//   netsim_probe set-label REMOTE LABEL
//       sets the label Explorer shows for drives of \\server\share REMOTE
//       (MountPoints2\##server#share, value _LabelFromReg).
//
// Exit status 0 when the calls were made (their results are in the output),
// 2 for a bad command line.
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <winnetwk.h>
#include <fcntl.h>
#include <io.h>

extern "C" {
#include <npapi.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* w) {
    if (!w) return "null";
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string s(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

void out(const std::string& line) {
    std::string s = line + "\n";
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
}

std::string num(unsigned long n) { return std::to_string(n); }

int usage() {
    std::fputs(
        "usage: netsim_probe add LOCAL REMOTE [USER [PASSWORD]] [--persistent]\n"
        "       netsim_probe cancel NAME [--persistent] [--force]\n"
        "       netsim_probe enum connected|remembered|globalnet [BYTES]\n"
        "       netsim_probe direct SCOPE BYTES\n"
        "       netsim_probe remembered LETTER\n"
        "       netsim_probe remember LETTER REMOTE\n"
        "       netsim_probe keys\n"
        "       netsim_probe set-label REMOTE LABEL\n",
        stderr);
    return 2;
}

bool parse_number(const std::wstring& text, DWORD& value) {
    if (text.empty()) return false;
    wchar_t* end = nullptr;
    unsigned long n = std::wcstoul(text.c_str(), &end, 0);
    if (*end) return false;
    value = static_cast<DWORD>(n);
    return true;
}

std::string resource_line(const NETRESOURCEW& r) {
    return "scope=" + num(r.dwScope) + "\ttype=" + num(r.dwType) + "\tdisplay_type=" + num(r.dwDisplayType) +
           "\tusage=" + num(r.dwUsage) + "\tlocal=" + utf8(r.lpLocalName) + "\tremote=" + utf8(r.lpRemoteName) +
           "\tprovider=" + utf8(r.lpProvider) + "\tcomment=" + utf8(r.lpComment);
}

// A buffer of exactly the size asked for, followed by guard bytes that show a
// write past its end.
class GuardedBuffer {
public:
    explicit GuardedBuffer(DWORD size) : size_(size), bytes_(size + kGuard, kFill) {}
    void* data() { return bytes_.data(); }
    DWORD size() const { return size_; }
    bool overrun() const {
        for (std::size_t i = size_; i < bytes_.size(); ++i)
            if (bytes_[i] != kFill) return true;
        return false;
    }
    bool inside(const wchar_t* s) const {
        if (!s) return true;
        auto p = reinterpret_cast<const unsigned char*>(s);
        if (p < bytes_.data() || p >= bytes_.data() + size_) return false;
        std::size_t room = (bytes_.data() + size_ - p) / sizeof(wchar_t);
        return wcsnlen(s, room) < room;
    }

private:
    static constexpr std::size_t kGuard = 64;
    static constexpr unsigned char kFill = 0xCD;
    DWORD size_;
    std::vector<unsigned char> bytes_;
};

// Reads an enumeration to its end with `next` (WNetEnumResourceW or the
// provider's NPEnumResource), printing every call and resource.
template <class Next>
void read_enumeration(DWORD bytes, bool check, Next next) {
    for (int calls = 0; calls < 1000; ++calls) {
        GuardedBuffer buffer(bytes);
        DWORD count = static_cast<DWORD>(-1), size = bytes;
        DWORD result = next(&count, buffer.data(), &size);
        std::string line = "enum=" + num(result) + "\tcount=" + num(count) + "\tsize=" + num(size);
        auto* resources = static_cast<NETRESOURCEW*>(buffer.data());
        DWORD listed = result == WN_SUCCESS ? count : 0;
        if (check) {
            unsigned outside = 0;
            for (DWORD i = 0; i < listed; ++i)
                for (const wchar_t* s : {resources[i].lpLocalName, resources[i].lpRemoteName, resources[i].lpProvider,
                                         resources[i].lpComment})
                    outside += !buffer.inside(s);
            line += "\toutside=" + num(outside) + "\toverrun=" + (buffer.overrun() ? "1" : "0");
        }
        out(line);
        for (DWORD i = 0; i < listed; ++i) out(resource_line(resources[i]));
        if (result == WN_MORE_DATA && size > bytes) {
            bytes = size;
            continue;
        }
        if (result != WN_SUCCESS) return;
    }
}

int enumerate(DWORD scope, DWORD bytes) {
    HANDLE handle = nullptr;
    DWORD result = WNetOpenEnumW(scope, RESOURCETYPE_DISK, 0, nullptr, &handle);
    out("open=" + num(result));
    if (result != WN_SUCCESS) return 0;
    read_enumeration(bytes, false, [&](DWORD* count, void* buffer, DWORD* size) {
        return WNetEnumResourceW(handle, count, buffer, size);
    });
    out("close=" + num(WNetCloseEnum(handle)));
    return 0;
}

int direct(DWORD scope, DWORD bytes) {
    HMODULE dll = LoadLibraryW(L"norvex_netsim.dll");
    if (!dll) {
        std::fprintf(stderr, "error %lu\n", GetLastError());
        return 1;
    }
    auto open = reinterpret_cast<PF_NPOpenEnum>(reinterpret_cast<void*>(GetProcAddress(dll, "NPOpenEnum")));
    auto next = reinterpret_cast<PF_NPEnumResource>(reinterpret_cast<void*>(GetProcAddress(dll, "NPEnumResource")));
    auto close = reinterpret_cast<PF_NPCloseEnum>(reinterpret_cast<void*>(GetProcAddress(dll, "NPCloseEnum")));
    HANDLE handle = nullptr;
    DWORD result = open(scope, RESOURCETYPE_DISK, 0, nullptr, &handle);
    out("open=" + num(result));
    if (result == WN_SUCCESS) {
        read_enumeration(bytes, true, [&](DWORD* count, void* buffer, DWORD* size) {
            return next(handle, count, buffer, size);
        });
        out("close=" + num(close(handle)));
    }
    FreeLibrary(dll);
    return 0;
}

int remembered(const std::wstring& letter) {
    HKEY key;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, (L"Network\\" + letter).c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) {
        std::fprintf(stderr, "error %ld\n", static_cast<long>(status));
        return 1;
    }
    std::string line;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD name_length = 256, type = 0, data_size = 0;
        if (RegEnumValueW(key, i, name, &name_length, nullptr, &type, nullptr, &data_size) != ERROR_SUCCESS) break;
        std::vector<unsigned char> data(data_size + sizeof(wchar_t), 0);
        name_length = 256;
        RegEnumValueW(key, i, name, &name_length, nullptr, &type, data.data(), &data_size);
        std::string value;
        if (type == REG_DWORD) value = num(*reinterpret_cast<DWORD*>(data.data()));
        else value = utf8(reinterpret_cast<wchar_t*>(data.data()));
        if (!line.empty()) line += '\t';
        line += utf8(name);
        line += '=';
        line += value;
    }
    RegCloseKey(key);
    out(line);
    return 0;
}

// The values Wine's mpr.dll writes for a persistent connection of the test
// provider (Windows would also fill UserName).
int remember(const std::wstring& letter, const std::wstring& remote) {
    constexpr wchar_t provider[] = L"Norvex Test Network";
    constexpr DWORD provider_type = 0x00FA0000, connection_type = RESOURCETYPE_DISK;
    HKEY key;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, (L"Network\\" + letter).c_str(), 0, nullptr, 0, KEY_WRITE,
                                     nullptr, &key, nullptr);
    auto text = [](const wchar_t* s) { return static_cast<DWORD>((std::wcslen(s) + 1) * sizeof(wchar_t)); };
    auto bytes = [](const auto* p) { return reinterpret_cast<const BYTE*>(p); };
    if (status == ERROR_SUCCESS) {
        for (LSTATUS s : {RegSetValueExW(key, L"ConnectionType", 0, REG_DWORD, bytes(&connection_type), sizeof(DWORD)),
                          RegSetValueExW(key, L"ProviderName", 0, REG_SZ, bytes(provider), text(provider)),
                          RegSetValueExW(key, L"ProviderType", 0, REG_DWORD, bytes(&provider_type), sizeof(DWORD)),
                          RegSetValueExW(key, L"RemotePath", 0, REG_SZ, bytes(remote.c_str()), text(remote.c_str())),
                          RegSetValueExW(key, L"UserName", 0, REG_SZ, bytes(L""), text(L""))})
            if (status == ERROR_SUCCESS) status = s;
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        std::fprintf(stderr, "error %ld\n", static_cast<long>(status));
        return 1;
    }
    return 0;
}

// What a drive profile changes in the user's registry besides connections.

constexpr wchar_t kMountPoints[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MountPoints2";

// The values of one open key as tab-separated name=value fields, names sorted.
std::string values_text(HKEY key) {
    std::vector<std::pair<std::string, std::string>> values;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD name_length = 256, type = 0, data_size = 0;
        if (RegEnumValueW(key, i, name, &name_length, nullptr, &type, nullptr, &data_size) != ERROR_SUCCESS) break;
        std::vector<unsigned char> data(data_size + sizeof(wchar_t), 0);
        name_length = 256;
        RegEnumValueW(key, i, name, &name_length, nullptr, &type, data.data(), &data_size);
        values.emplace_back(utf8(name), type == REG_DWORD ? num(*reinterpret_cast<DWORD*>(data.data()))
                                                          : utf8(reinterpret_cast<wchar_t*>(data.data())));
    }
    std::sort(values.begin(), values.end());
    std::string line;
    for (const auto& [name, value] : values) line += "\t" + name + "=" + value;
    return line;
}

// One line per subkey of HKCU\`path`, sorted: "key=NAME" and its values.
void print_subkeys(const wchar_t* path) {
    HKEY parent;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &parent) != ERROR_SUCCESS) return;
    std::vector<std::string> lines;
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        DWORD length = 512;
        if (RegEnumKeyExW(parent, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY key;
        if (RegOpenKeyExW(parent, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        lines.push_back("key=" + utf8(path) + "\\" + utf8(name) + values_text(key));
        RegCloseKey(key);
    }
    RegCloseKey(parent);
    std::sort(lines.begin(), lines.end());
    for (const auto& line : lines) out(line);
}

// Every remembered drive (HKCU\Network) and every share Explorer keeps a
// label for (MountPoints2), for comparing before and after.
int keys() {
    print_subkeys(L"Network");
    print_subkeys(kMountPoints);
    return 0;
}

// Sets the label Explorer shows for drives of the share, as the user would by
// renaming the drive.
int set_label(const std::wstring& remote, const std::wstring& label) {
    std::wstring name = remote;
    for (wchar_t& c : name)
        if (c == L'\\') c = L'#';
    HKEY key;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kMountPoints) + L"\\" + name).c_str(), 0,
                                     nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        status = RegSetValueExW(key, L"_LabelFromReg", 0, REG_SZ, reinterpret_cast<const BYTE*>(label.c_str()),
                                static_cast<DWORD>((label.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        std::fprintf(stderr, "error %ld\n", static_cast<long>(status));
        return 1;
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::wstring> words;
    DWORD flags = 0;
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        std::wstring word = argv[i];
        if (word == L"--persistent") flags |= CONNECT_UPDATE_PROFILE;
        else if (word == L"--force") force = true;
        else words.push_back(word);
    }
    if (words.empty()) return usage();
    const std::wstring& command = words[0];
    if (command == L"add" && words.size() >= 3 && words.size() <= 5) {
        NETRESOURCEW resource = {};
        resource.dwType = RESOURCETYPE_DISK;
        resource.lpLocalName = words[1].data();
        resource.lpRemoteName = words[2].data();
        LPWSTR user = words.size() > 3 ? words[3].data() : nullptr;
        LPWSTR password = words.size() > 4 ? words[4].data() : nullptr;
        out("result=" + num(WNetAddConnection2W(&resource, password, user, flags)));
        return 0;
    }
    if (command == L"cancel" && words.size() == 2) {
        out("result=" + num(WNetCancelConnection2W(words[1].c_str(), flags, force)));
        return 0;
    }
    if (command == L"enum" && (words.size() == 2 || words.size() == 3)) {
        DWORD bytes = 16384;
        if (words.size() == 3 && !parse_number(words[2], bytes)) return usage();
        if (words[1] == L"connected") return enumerate(RESOURCE_CONNECTED, bytes);
        if (words[1] == L"remembered") return enumerate(RESOURCE_REMEMBERED, bytes);
        if (words[1] == L"globalnet") return enumerate(RESOURCE_GLOBALNET, bytes);
        return usage();
    }
    if (command == L"direct" && words.size() == 3) {
        DWORD scope = 0, bytes = 0;
        if (!parse_number(words[1], scope) || !parse_number(words[2], bytes)) return usage();
        return direct(scope, bytes);
    }
    if (command == L"remembered" && words.size() == 2) return remembered(words[1]);
    if (command == L"remember" && words.size() == 3) return remember(words[1], words[2]);
    if (command == L"keys" && words.size() == 1) return keys();
    if (command == L"set-label" && words.size() == 3) return set_label(words[1], words[2]);
    return usage();
}
