// Whether a server answers on the SMB port: a TCP connection opened and closed
// at once, to every address of the name in parallel, within a bound that covers
// the name's resolution too. Winsock is loaded on the first check only, so that
// runs that check nothing never pay for it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/win32/win32_system.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

namespace norvex::platform::win32 {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const wchar_t* kSmbPort = L"445";
// Addresses tried at once, at most: select() takes 64 sockets, and no server
// has more addresses worth a try.
constexpr std::size_t kMaxAddresses = 16;

// The functions of ws2_32 a check calls, resolved and started up (WSAStartup)
// once for the process; Winsock is never cleaned up, since a check may still be
// running on another thread at exit.
struct Winsock {
    decltype(GetAddrInfoW)* get_addr_info;
    decltype(socket)* open_socket;
    decltype(ioctlsocket)* ioctl_socket;
    decltype(connect)* connect_socket;
    decltype(select)* select_sockets;
    decltype(getsockopt)* get_socket_option;
    decltype(WSAGetLastError)* last_error;
};

Result<Winsock> load_winsock() {
    SystemLibrary& ws2_32 = process_library(L"ws2_32.dll");
    Winsock w{};
    ASSIGN_OR_RETURN(w.get_addr_info, ws2_32.function<decltype(GetAddrInfoW)>("GetAddrInfoW"));
    ASSIGN_OR_RETURN(w.open_socket, ws2_32.function<decltype(socket)>("socket"));
    ASSIGN_OR_RETURN(w.ioctl_socket, ws2_32.function<decltype(ioctlsocket)>("ioctlsocket"));
    ASSIGN_OR_RETURN(w.connect_socket, ws2_32.function<decltype(connect)>("connect"));
    ASSIGN_OR_RETURN(w.select_sockets, ws2_32.function<decltype(select)>("select"));
    ASSIGN_OR_RETURN(w.get_socket_option, ws2_32.function<decltype(getsockopt)>("getsockopt"));
    ASSIGN_OR_RETURN(w.last_error, ws2_32.function<decltype(WSAGetLastError)>("WSAGetLastError"));
    // The owners' release functions, resolved now so that no socket or address
    // list is ever held without the means to give it back.
    RETURN_IF_ERROR(ws2_32.function<decltype(closesocket)>("closesocket"));
    RETURN_IF_ERROR(ws2_32.function<decltype(FreeAddrInfoW)>("FreeAddrInfoW"));
    ASSIGN_OR_RETURN(auto startup, ws2_32.function<decltype(WSAStartup)>("WSAStartup"));
    WSADATA data;
    if (int code = startup(MAKEWORD(2, 2), &data); code != 0)
        return std::unexpected(os_error(static_cast<std::uint32_t>(code)));
    return w;
}

Result<const Winsock*> winsock() {
    static const Result<Winsock> loaded = load_winsock();
    if (!loaded) return std::unexpected(loaded.error());
    return &*loaded;
}

// A server named as an IPv6 address in a UNC path ("fe80--1s4.ipv6-literal.net"):
// Windows resolves these names itself, other resolvers may not, so the address is
// read back out of it ("fe80::1%4").
std::wstring resolvable_name(std::string_view server) {
    constexpr std::string_view kLiteralSuffix = ".ipv6-literal.net";
    std::string name(server);
    if (name.size() > kLiteralSuffix.size()) {
        std::string tail = name.substr(name.size() - kLiteralSuffix.size());
        for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (tail == kLiteralSuffix) {
            name.resize(name.size() - kLiteralSuffix.size());
            for (char& c : name) c = c == '-' ? ':' : c == 's' || c == 'S' ? '%' : c;
        }
    }
    return widen(name);
}

// A resolution that may outlive the check waiting for it: the resolver cannot be
// interrupted, so a check whose bound runs out leaves it to finish on its own.
struct Resolution {
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    int code = 0;
    unique_address_list addresses;
};

void resolve(const Winsock& ws, const std::wstring& name, int flags, Resolution& into) {
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    ADDRINFOW* list = nullptr;
    int code = ws.get_addr_info(name.c_str(), kSmbPort, &hints, &list);
    std::lock_guard lock(into.mutex);
    into.code = code;
    into.addresses.reset(list);
    into.done = true;
    into.done_signal.notify_all();
}

PortCheck answer(PortAnswer kind, std::uint32_t code) { return PortCheck{kind, code}; }

// The name's addresses, or the check's answer when there are none by the deadline.
std::variant<unique_address_list, PortCheck> addresses_of(const Winsock& ws, std::string_view server,
                                                          SteadyClock::time_point deadline) {
    const std::wstring name = resolvable_name(server);
    auto resolution = std::make_shared<Resolution>();
    // An address needs no resolver: answered here at once.
    resolve(ws, name, AI_NUMERICHOST, *resolution);
    if (resolution->code != 0) {
        resolution = std::make_shared<Resolution>();
        try {
            std::thread([&ws, name, resolution] { resolve(ws, name, 0, *resolution); }).detach();
        } catch (const std::system_error&) {
            resolve(ws, name, 0, *resolution);  // no thread to be had: unbounded, but answered
        }
    }
    std::unique_lock lock(resolution->mutex);
    if (!resolution->done_signal.wait_until(lock, deadline, [&] { return resolution->done; }))
        return answer(PortAnswer::NoAnswer, WSAETIMEDOUT);
    switch (resolution->code) {
        case 0: break;
        case WSAHOST_NOT_FOUND:
        case WSANO_DATA: return answer(PortAnswer::NameNotFound, static_cast<std::uint32_t>(resolution->code));
        default: return answer(PortAnswer::NoAnswer, static_cast<std::uint32_t>(resolution->code));
    }
    if (!resolution->addresses) return answer(PortAnswer::NameNotFound, WSANO_DATA);
    return std::move(resolution->addresses);
}

// FD_ISSET calls into ws2_32, which is not linked: the set is searched here.
bool in_set(const fd_set& set, SOCKET s) {
    for (u_int i = 0; i < set.fd_count; ++i)
        if (set.fd_array[i] == s) return true;
    return false;
}

int pending_error(const Winsock& ws, SOCKET s) {
    int error = 0;
    int size = sizeof(error);
    if (ws.get_socket_option(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        return ws.last_error();
    return error;
}

}  // namespace

Result<PortCheck> Win32Network::check_smb_port(std::string_view server, std::chrono::milliseconds bound) {
    const auto deadline = SteadyClock::now() + bound;
    ASSIGN_OR_RETURN(const Winsock* ws, winsock());
    auto resolved = addresses_of(*ws, server, deadline);
    if (auto* early = std::get_if<PortCheck>(&resolved)) return *early;
    const auto& addresses = std::get<unique_address_list>(resolved);

    // The best answer of any address: one accepted connection is enough; a
    // refusal says more than silence.
    std::optional<PortCheck> refused, silent;
    auto failed = [&](int code) {
        auto& slot = code == WSAECONNREFUSED ? refused : silent;
        if (!slot) slot = answer(code == WSAECONNREFUSED ? PortAnswer::Refused : PortAnswer::NoAnswer,
                                 static_cast<std::uint32_t>(code));
    };
    std::vector<unique_socket> pending;
    int socket_failure = 0;
    for (const ADDRINFOW* a = addresses.get(); a && pending.size() < kMaxAddresses; a = a->ai_next) {
        unique_socket s(ws->open_socket(a->ai_family, a->ai_socktype, a->ai_protocol));
        if (!s) {
            socket_failure = ws->last_error();  // say, IPv6 turned off: the other addresses may do
            continue;
        }
        u_long non_blocking = 1;
        if (ws->ioctl_socket(s.get(), FIONBIO, &non_blocking) != 0) {
            socket_failure = ws->last_error();
            continue;
        }
        if (ws->connect_socket(s.get(), a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0)
            return answer(PortAnswer::Answered, 0);
        if (int code = ws->last_error(); code != WSAEWOULDBLOCK) {
            failed(code);
            continue;
        }
        pending.push_back(std::move(s));
    }
    if (pending.empty() && !refused && !silent && socket_failure)
        return std::unexpected(os_error(static_cast<std::uint32_t>(socket_failure)));

    while (!pending.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) break;
        fd_set writable, failing;
        FD_ZERO(&writable);
        FD_ZERO(&failing);
        for (const auto& s : pending) {
            FD_SET(s.get(), &writable);
            FD_SET(s.get(), &failing);
        }
        timeval wait{static_cast<long>(left.count() / 1000000), static_cast<long>(left.count() % 1000000)};
        const int ready = ws->select_sockets(0, nullptr, &writable, &failing, &wait);
        if (ready == SOCKET_ERROR) {
            failed(ws->last_error());
            break;
        }
        if (ready == 0) break;
        // Windows reports a failed connection in the exception set; other
        // systems mark it writable with an error pending: both are read back.
        for (auto it = pending.begin(); it != pending.end();) {
            const SOCKET s = it->get();
            if (!in_set(writable, s) && !in_set(failing, s)) {
                ++it;
                continue;
            }
            const int code = pending_error(*ws, s);
            if (code == 0 && in_set(writable, s)) return answer(PortAnswer::Answered, 0);
            failed(code ? code : WSAECONNABORTED);
            it = pending.erase(it);
        }
    }
    if (refused) return *refused;
    if (!pending.empty() || !silent) return answer(PortAnswer::NoAnswer, WSAETIMEDOUT);
    return *silent;
}

}  // namespace norvex::platform::win32
