// A network provider that stands in for a file server. Wine's mpr.dll hands it
// the connection calls of every process of the prefix once it is registered
// there (see register_netsim): WNetAddConnection2W, WNetCancelConnection2W and
// WNetOpenEnumW/WNetEnumResourceW of the connected resources. It answers each
// call with a code from a script, logs what reached it, and keeps the
// connections it made in a file, since the DLL is loaded afresh by every process.
//
// The folder named by NORVEX_NETSIM_DIR (a Windows path, or a Unix path that
// Wine translates) holds:
//   script       one result code per line, decimal or 0x-hex, optionally after
//                the operation it is for: "add 85", "cancel 2401", "enum 1222";
//                a line without an operation is for add. Blank lines and lines
//                starting with # are skipped. Call N of an operation in a process
//                gets that operation's line N, and its last line repeats; an
//                operation without lines (or no script at all) goes through.
//                A line that does not parse answers ERROR_GEN_FAILURE (31).
//                "delay MS" makes every add call wait MS milliseconds before it
//                answers (a server's round trips), so that parallel calls can
//                be told from sequential ones.
//                A line may start with "@SERVER " (a host name, compared without
//                regard to case): it then applies only to calls whose remote
//                name is on that server, and those calls are counted per server;
//                a server without lines of its own for an operation uses the
//                lines without "@". Calls may come from several threads at once.
//                The line "conflicts" makes add behave as Windows does with
//                one user name per server: see below.
//   log          one line appended per call, tab-separated key=value fields, time
//                (local, ms) and op first:
//                  op=add     started (when the call came; time is when it
//                             answered), local, remote, user, password_length (UTF-16 units,
//                             "null" for a null pointer; the password itself is
//                             never written), flags, the resource's scope, type,
//                             display_type and usage, result
//                  op=cancel  name, force (0 or 1), result
//                  op=enum    scope, type, usage, result: one line per opened
//                             enumeration; result is what opening answered or,
//                             once open, what every read of it answers
//                A null string is written as "null".
//   connections  the connections made: one per line, tab-separated key=value
//                fields local, remote and user (as in the log; no password).
//                Tests may write it to start with connections in place. It is
//                replaced whole by a rename, so a reader sees the old or the new
//                list, never half of one.
//   connections.lock, connections.new
//                held and written while the list changes.
//
// What each operation does when its scripted code is 0:
//   add     records the connection, replacing one of the same local name (or,
//           without a local name, of the same remote name); with "conflicts" in
//           the script, answers ERROR_SESSION_CREDENTIAL_CONFLICT (1219) instead
//           while another connection to the same server has another user
//           (compared as text, "null" included);
//   cancel  removes the connection whose local name is the one given, or the
//           connections without a local name whose remote name is (both
//           case-insensitively), as Windows does; else answers WN_NOT_CONNECTED (2250);
//   enum    RESOURCE_CONNECTED lists the recorded connections as disk resources
//           of this provider (local name "" for one without a device: Wine's
//           mpr.dll reads it unchecked); RESOURCE_GLOBALNET lists nothing; other
//           scopes answer WN_NOT_SUPPORTED (mpr.dll answers RESOURCE_REMEMBERED
//           itself from HKCU\Network).
// Any other code is returned as is, and nothing changes; for enum it is the
// answer of every NPEnumResource of that enumeration. Wine 8's mpr.dll passes
// only WN_MORE_DATA (234) from there on to WNetEnumResourceW (without a size),
// and reports any other failure as the end of an empty list (259).
// Without NORVEX_NETSIM_DIR every call fails with WN_NO_NETWORK.
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <winnetwk.h>

extern "C" {
#include <npapi.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr DWORD kNetType = 0x00FA0000;  // an unassigned provider type
constexpr wchar_t kProviderName[] = L"Norvex Test Network";  // as registered by register_netsim

enum Op { kAdd, kCancel, kEnum, kOpCount };
constexpr const char* kOpNames[kOpCount] = {"add", "cancel", "enum"};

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

// The non-blank lines of a text without surrounding blanks, skipping # comments.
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

constexpr char kConflictsLine[] = "conflicts";

bool script_has_conflicts(const std::wstring& dir) {
    for (const std::string& line : lines(read_file(dir + L"\\script")))
        if (line == kConflictsLine) return true;
    return false;
}

// The server of a UNC path ("\\\\srv\\share" gives "srv"); empty for anything else.
std::wstring server_of(const wchar_t* remote) {
    if (!remote || remote[0] != L'\\' || remote[1] != L'\\') return {};
    std::wstring rest(remote + 2);
    return rest.substr(0, rest.find(L'\\'));
}

bool same_host(const std::string& a, const std::wstring& b);

// One script line: for whom, for what, and the rest of the line.
struct ScriptLine {
    std::string server;  // empty: any server without lines of its own
    std::string op;      // "add", "cancel", "enum" or "delay"
    std::string value;
};

std::vector<ScriptLine> script_lines(const std::wstring& dir) {
    std::vector<ScriptLine> result;
    for (std::string line : lines(read_file(dir + L"\\script"))) {
        if (line == kConflictsLine) continue;  // a switch, not a code
        ScriptLine parsed;
        auto next_word = [&line]() {
            std::size_t blank = line.find_first_of(" \t");
            std::string word = line.substr(0, blank);
            std::size_t rest = blank == std::string::npos ? line.size() : line.find_first_not_of(" \t", blank);
            line = rest == std::string::npos ? std::string() : line.substr(rest);
            return word;
        };
        if (line[0] == '@') parsed.server = next_word().substr(1);
        std::size_t blank = line.find_first_of(" \t");
        std::string first = line.substr(0, blank);
        if (blank != std::string::npos &&
            (first == "delay" || std::find(std::begin(kOpNames), std::end(kOpNames), first) != std::end(kOpNames))) {
            parsed.op = next_word();
            parsed.value = line;
        } else {
            parsed.op = kOpNames[kAdd];  // a line without an operation is for add
            parsed.value = line;
        }
        result.push_back(std::move(parsed));
    }
    return result;
}

unsigned long parse_number(const std::string& text, bool& ok) {
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 0);
    ok = !text.empty() && !*end;
    return value;
}

// Calls so far in this process, per operation and server (lower case; empty
// for calls answered by the lines without "@"). Calls may come concurrently.
SRWLOCK counts_lock = SRWLOCK_INIT;
std::vector<std::pair<std::string, unsigned>> call_counts[kOpCount];

unsigned count_call(Op op, const std::string& server) {
    AcquireSRWLockExclusive(&counts_lock);
    auto& counts = call_counts[op];
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == server; });
    if (it == counts.end()) it = counts.insert(counts.end(), {server, 0});
    unsigned call = ++it->second;
    ReleaseSRWLockExclusive(&counts_lock);
    return call;
}

struct Scripted {
    DWORD code = WN_SUCCESS;
    DWORD delay_ms = 0;
};

// The code for the next call of `op` to `remote`'s server: the script's lines
// for that operation (and server, if it has any) in order, the last repeating.
Scripted scripted(const std::wstring& dir, Op op, const wchar_t* remote) {
    const std::wstring server = server_of(remote);
    const auto all = script_lines(dir);
    bool own_lines = false;
    for (const auto& l : all)
        if (!l.server.empty() && l.op == kOpNames[op] && same_host(l.server, server)) own_lines = true;
    auto applies = [&](const ScriptLine& l) { return own_lines ? same_host(l.server, server) : l.server.empty(); };

    Scripted result;
    std::vector<std::string> codes;
    long general_delay = -1, server_delay = -1;  // a server's own delay wins over the general one
    for (const auto& l : all) {
        if (l.op == kOpNames[op] && applies(l)) codes.push_back(l.value);
        bool ok = false;
        if (l.op != "delay") continue;
        long delay = static_cast<long>(parse_number(l.value, ok));
        if (!ok) continue;
        if (l.server.empty()) general_delay = delay;
        else if (same_host(l.server, server)) server_delay = delay;
    }
    if (op == kAdd) result.delay_ms = static_cast<DWORD>(std::max(0L, server_delay >= 0 ? server_delay : general_delay));
    std::string key;
    if (own_lines)
        for (wchar_t c : server) key += static_cast<char>(c < 0x80 ? std::towlower(c) : c);
    unsigned call = count_call(op, key);
    if (codes.empty()) return result;
    bool ok = false;
    result.code = static_cast<DWORD>(parse_number(codes[std::min<std::size_t>(call, codes.size()) - 1], ok));
    if (!ok) result.code = ERROR_GEN_FAILURE;  // a typo in the script must not crash the caller
    return result;
}

std::string utf8(const wchar_t* w) {
    if (!w) return "null";
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string s(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring wide(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

bool same_host(const std::string& a, const std::wstring& b) {
    std::wstring wa = wide(a);
    return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), b.data(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

bool same_name(const std::string& a, const std::string& b) {
    std::wstring wa = wide(a), wb = wide(b);
    return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()),
                                TRUE) == CSTR_EQUAL;
}

std::string now() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond, t.wMilliseconds);
    return buf;
}

// Appends one call's line: time, op, then `fields` (each starting with a tab).
void log_call(const std::wstring& dir, Op op, const std::string& fields, DWORD result) {
    std::string line = "time=" + now() + "\top=" + kOpNames[op] + fields + "\tresult=" + std::to_string(result) + "\n";
    HANDLE h = CreateFileW((dir + L"\\log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(h);
}

// The connection list.

struct Connection {
    std::string local, remote, user;  // UTF-8; local is empty for a connection without a device
};

std::vector<Connection> read_connections(const std::wstring& dir) {
    std::vector<Connection> result;
    for (const std::string& line : lines(read_file(dir + L"\\connections"))) {
        Connection c;
        std::size_t start = 0;
        while (start <= line.size()) {
            std::size_t end = std::min(line.find('\t', start), line.size());
            std::string_view field(line.data() + start, end - start);
            std::size_t eq = field.find('=');
            if (eq != std::string_view::npos) {
                std::string_view key = field.substr(0, eq);
                std::string value(field.substr(eq + 1));
                if (key == "local") c.local = value;
                else if (key == "remote") c.remote = value;
                else if (key == "user") c.user = value;
            }
            start = end + 1;
        }
        result.push_back(c);
    }
    return result;
}

// Writes the list beside the old one and renames it into place; answers the
// Win32 error, or 0.
DWORD write_connections(const std::wstring& dir, const std::vector<Connection>& connections) {
    std::string text;
    for (const Connection& c : connections)
        text += "local=" + c.local + "\tremote=" + c.remote + "\tuser=" + c.user + "\n";
    std::wstring target = dir + L"\\connections", staged = dir + L"\\connections.new";
    HANDLE h = CreateFileW(staged.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD written = 0;
    BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && FlushFileBuffers(h);
    DWORD error = ok ? 0 : GetLastError();
    CloseHandle(h);
    if (error) return error;
    // Another process may hold the old file open for a moment.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
        error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 50) return error;
        Sleep(20);
    }
}

// Threads of this process take turns at the list here, so that parallel calls
// queue on a lock rather than poll the lock file: a real server's answers do
// not wait for one another.
SRWLOCK connections_in_process = SRWLOCK_INIT;

// Holds the list for one read-modify-write against the other threads of this
// process and the other processes of the prefix.
class ConnectionsLock {
public:
    explicit ConnectionsLock(const std::wstring& dir) {
        AcquireSRWLockExclusive(&connections_in_process);
        std::wstring path = dir + L"\\connections.lock";
        for (int attempt = 0; attempt < 500; ++attempt) {
            handle_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
            if (handle_ != INVALID_HANDLE_VALUE) return;
            error_ = GetLastError();
            if (error_ != ERROR_SHARING_VIOLATION && error_ != ERROR_ACCESS_DENIED) return;
            Sleep(20);
        }
    }
    ~ConnectionsLock() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        ReleaseSRWLockExclusive(&connections_in_process);
    }
    ConnectionsLock(const ConnectionsLock&) = delete;
    ConnectionsLock& operator=(const ConnectionsLock&) = delete;

    DWORD error() const { return handle_ == INVALID_HANDLE_VALUE ? error_ : 0; }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    DWORD error_ = ERROR_GEN_FAILURE;
};

// "srv" of \\srv\share.
std::string server_of(const std::string& remote) {
    if (remote.rfind("\\\\", 0) != 0) return {};
    return remote.substr(2, remote.find('\\', 2) - 2);
}

DWORD record_connection(const std::wstring& dir, Connection made, bool one_user_per_server) {
    ConnectionsLock lock(dir);
    if (DWORD error = lock.error()) return error;
    auto connections = read_connections(dir);
    if (one_user_per_server) {
        for (const Connection& c : connections)
            if (same_name(server_of(c.remote), server_of(made.remote)) && !same_name(c.user, made.user))
                return ERROR_SESSION_CREDENTIAL_CONFLICT;
    }
    std::erase_if(connections, [&](const Connection& c) {
        return made.local.empty() ? c.local.empty() && same_name(c.remote, made.remote) : same_name(c.local, made.local);
    });
    connections.push_back(std::move(made));
    return write_connections(dir, connections);
}

DWORD remove_connections(const std::wstring& dir, const std::string& name) {
    ConnectionsLock lock(dir);
    if (DWORD error = lock.error()) return error;
    auto connections = read_connections(dir);
    std::size_t removed = std::erase_if(connections, [&](const Connection& c) {
        // A share's name cancels its connections without a drive only, as on Windows.
        return c.local.empty() ? same_name(c.remote, name) : same_name(c.local, name);
    });
    if (removed == 0) return WN_NOT_CONNECTED;
    return write_connections(dir, connections);
}

// An open enumeration: the resources to hand out and how far it has got.
struct Enumeration {
    DWORD code = WN_SUCCESS;  // the scripted answer of every read
    std::vector<Connection> entries;
    std::size_t next = 0;
};
std::set<Enumeration*> open_enumerations;  // to refuse handles that are not ours
SRWLOCK enumerations_lock = SRWLOCK_INIT;

bool is_open(Enumeration* enumeration) {
    AcquireSRWLockShared(&enumerations_lock);
    bool open = open_enumerations.contains(enumeration);
    ReleaseSRWLockShared(&enumerations_lock);
    return open;
}

// Fills the caller's buffer with as many resources as fit and were asked for:
// the structures first, their strings packed down from the end of the buffer.
DWORD fill_resources(Enumeration& enumeration, DWORD& count, void* buffer, DWORD& size) {
    if (enumeration.next == enumeration.entries.size()) return WN_NO_MORE_ENTRIES;
    auto* resources = static_cast<NETRESOURCEW*>(buffer);
    DWORD capacity = size & ~DWORD{1};  // keeps the strings on even addresses
    char* strings_end = static_cast<char*>(buffer) + capacity;
    std::size_t used = 0;
    DWORD filled = 0;
    while (filled < count && enumeration.next < enumeration.entries.size()) {
        const Connection& c = enumeration.entries[enumeration.next];
        std::wstring local = wide(c.local), remote = wide(c.remote);
        std::size_t needed =
            sizeof(NETRESOURCEW) + (local.size() + 1 + remote.size() + 1 + std::size(kProviderName)) * sizeof(wchar_t);
        if (used + needed > capacity) {
            if (filled) break;
            size = static_cast<DWORD>(needed);
            return WN_MORE_DATA;
        }
        auto place = [&](const std::wstring& s) {
            strings_end -= (s.size() + 1) * sizeof(wchar_t);
            std::memcpy(strings_end, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
            return reinterpret_cast<LPWSTR>(strings_end);
        };
        NETRESOURCEW& r = resources[filled];
        r = {};
        r.dwScope = RESOURCE_CONNECTED;
        r.dwType = RESOURCETYPE_DISK;
        r.dwDisplayType = RESOURCEDISPLAYTYPE_SHARE;
        r.lpLocalName = place(local);  // "" without a device: Wine's mpr.dll reads it unchecked
        r.lpRemoteName = place(remote);
        r.lpProvider = place(kProviderName);
        used += needed;
        ++filled;
        ++enumeration.next;
    }
    count = filled;
    return WN_SUCCESS;
}

}  // namespace

extern "C" {

DWORD WINAPI NPGetCaps(DWORD index) {
    switch (index) {
        case WNNC_SPEC_VERSION: return WNNC_SPEC_VERSION51;
        case WNNC_NET_TYPE: return kNetType;
        case WNNC_DRIVER_VERSION: return 1;
        case WNNC_CONNECTION: return WNNC_CON_ADDCONNECTION3 | WNNC_CON_CANCELCONNECTION;
        case WNNC_ENUMERATION: return WNNC_ENUM_GLOBAL | WNNC_ENUM_LOCAL;
        case WNNC_START: return 1;  // started
        default: return 0;
    }
}

DWORD WINAPI NPAddConnection3(HWND, LPNETRESOURCEW resource, LPWSTR password, LPWSTR user, DWORD flags) {
    std::wstring dir = folder();
    if (dir.empty()) return WN_NO_NETWORK;
    const wchar_t* local = resource ? resource->lpLocalName : nullptr;
    const wchar_t* remote = resource ? resource->lpRemoteName : nullptr;
    const std::string started = now();
    const Scripted answer = scripted(dir, kAdd, remote);
    if (answer.delay_ms) Sleep(answer.delay_ms);
    DWORD code = answer.code;
    if (code == WN_SUCCESS) {
        if (!remote) code = WN_BAD_NETNAME;
        else code = record_connection(dir, {local ? utf8(local) : std::string(), utf8(remote), utf8(user)},
                                      script_has_conflicts(dir));
    }
    std::string fields = "\tstarted=" + started + "\tlocal=" + utf8(local) + "\tremote=" + utf8(remote) +
                         "\tuser=" + utf8(user);
    fields += "\tpassword_length=" + (password ? std::to_string(std::wcslen(password)) : std::string("null"));
    fields += "\tflags=" + std::to_string(flags);
    if (resource) {
        fields += "\tscope=" + std::to_string(resource->dwScope);
        fields += "\ttype=" + std::to_string(resource->dwType);
        fields += "\tdisplay_type=" + std::to_string(resource->dwDisplayType);
        fields += "\tusage=" + std::to_string(resource->dwUsage);
    }
    log_call(dir, kAdd, fields, code);
    return code;
}

DWORD WINAPI NPCancelConnection(LPWSTR name, WINBOOL force) {
    std::wstring dir = folder();
    if (dir.empty()) return WN_NO_NETWORK;
    DWORD code = scripted(dir, kCancel, name).code;
    if (code == WN_SUCCESS) code = name && *name ? remove_connections(dir, utf8(name)) : WN_BAD_NETNAME;
    log_call(dir, kCancel, "\tname=" + utf8(name) + "\tforce=" + (force ? "1" : "0"), code);
    return code;
}

DWORD WINAPI NPOpenEnum(DWORD scope, DWORD type, DWORD usage, LPNETRESOURCEW, LPHANDLE handle) {
    std::wstring dir = folder();
    if (dir.empty()) return WN_NO_NETWORK;
    auto enumeration = std::make_unique<Enumeration>();
    // A scripted failure comes from reading, not opening: that is where Wine's
    // mpr.dll passes WN_MORE_DATA on (it skips a provider whose NPOpenEnum fails).
    enumeration->code = scripted(dir, kEnum, nullptr).code;
    DWORD code = WN_SUCCESS;
    if (!handle) {
        code = WN_BAD_POINTER;
    } else if (scope == RESOURCE_CONNECTED) {
        // Every connection is to a disk share.
        if (type == RESOURCETYPE_ANY || (type & RESOURCETYPE_DISK)) enumeration->entries = read_connections(dir);
    } else if (scope != RESOURCE_GLOBALNET) {  // a network without browsable servers lists nothing
        code = WN_NOT_SUPPORTED;
    }
    std::string fields = "\tscope=" + std::to_string(scope) + "\ttype=" + std::to_string(type) +
                         "\tusage=" + std::to_string(usage);
    log_call(dir, kEnum, fields, code ? code : enumeration->code);
    if (code) return code;
    AcquireSRWLockExclusive(&enumerations_lock);
    open_enumerations.insert(enumeration.get());
    ReleaseSRWLockExclusive(&enumerations_lock);
    *handle = enumeration.release();
    return WN_SUCCESS;
}

DWORD WINAPI NPEnumResource(HANDLE handle, LPDWORD count, LPVOID buffer, LPDWORD size) {
    auto* enumeration = static_cast<Enumeration*>(handle);
    if (!is_open(enumeration)) return WN_BAD_HANDLE;
    if (!count || !size || (!buffer && *size)) return WN_BAD_POINTER;
    DWORD code = enumeration->code;
    if (code == WN_SUCCESS) code = fill_resources(*enumeration, *count, buffer, *size);
    // Wine's mpr.dll adds *count to its total whatever the answer, turns a
    // failure into success, and reports WN_MORE_DATA only while that total is
    // not 0: keep the count asked for then, and give 0 with any other failure.
    if (code != WN_SUCCESS && code != WN_MORE_DATA) *count = 0;
    return code;
}

DWORD WINAPI NPCloseEnum(HANDLE handle) {
    auto* enumeration = static_cast<Enumeration*>(handle);
    AcquireSRWLockExclusive(&enumerations_lock);
    bool known = open_enumerations.erase(enumeration) > 0;
    ReleaseSRWLockExclusive(&enumerations_lock);
    if (!known) return WN_BAD_HANDLE;
    delete enumeration;
    return WN_SUCCESS;
}

}  // extern "C"
