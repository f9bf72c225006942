/*
 * Turns Windows error codes into Error values, converts text between UTF-8 and UTF-16, reads
 * environment variables and writes the standard streams. os_error joins the text from
 * os_error_text with the kind from error_kind, and last_os_error feeds it the thread's last error
 * code. Win32OutStream collects text in pending_ and hands complete lines to write_raw, which
 * sends them through write_all. The first failing code stays in failure_, which stops later writes
 * and is what flush reports. Text after the last newline leaves only through flush.
 */
#include "platform/win32/win32_system.h"

#include "text/utf.h"

namespace norvex::platform::win32 {
namespace {

// Not defined by every SDK's headers: NERR_WkstaNotStarted and
// NERR_PasswordExpired (lmerr.h), and ERROR_SMB_GUEST_LOGON_BLOCKED.
constexpr std::uint32_t kWorkstationNotStarted = 2138;
constexpr std::uint32_t kNetPasswordExpired = 2242;
constexpr std::uint32_t kSmbGuestLogonBlocked = 1272;

}  // namespace

// Groups codes by what a caller can do about them; the exact code stays in the Error beside the
// kind. For example, 53 and 1203 both become NetworkUnreachable.
ErrorKind error_kind(std::uint32_t code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_NOT_FOUND: return ErrorKind::NotFound;
        case ERROR_ACCESS_DENIED: return ErrorKind::AccessDenied;
        case ERROR_INVALID_PARAMETER: return ErrorKind::InvalidParameter;
        case ERROR_INVALID_FLAGS: return ErrorKind::InvalidFlags;
        case ERROR_NO_SUCH_LOGON_SESSION: return ErrorKind::NoLogonSession;
        case ERROR_ALREADY_ASSIGNED: return ErrorKind::AlreadyAssigned;
        case ERROR_BAD_NET_NAME: return ErrorKind::BadNetName;
        case ERROR_INVALID_PASSWORD: return ErrorKind::InvalidPassword;
        case ERROR_BAD_USERNAME: return ErrorKind::BadUserName;
        case ERROR_SESSION_CREDENTIAL_CONFLICT: return ErrorKind::SessionCredentialConflict;
        case ERROR_LOGON_FAILURE: return ErrorKind::LogonFailure;
        // The account's state or policy refuses the logon, which is kept apart from a wrong name
        // or password (LogonFailure). An expired password has both a system code and a LAN Manager
        // code, 2242, and both end here.
        case ERROR_ACCOUNT_RESTRICTION:
        case ERROR_INVALID_LOGON_HOURS:
        case ERROR_INVALID_WORKSTATION:
        case ERROR_PASSWORD_EXPIRED:
        case ERROR_ACCOUNT_DISABLED:
        case ERROR_ACCOUNT_EXPIRED:
        case ERROR_PASSWORD_MUST_CHANGE:
        case kNetPasswordExpired:
        case ERROR_ACCOUNT_LOCKED_OUT: return ErrorKind::AccountRestriction;
        case ERROR_NOT_CONNECTED: return ErrorKind::NotConnected;
        case ERROR_OPEN_FILES: return ErrorKind::OpenFiles;
        case ERROR_DEVICE_IN_USE: return ErrorKind::DeviceInUse;
        case ERROR_DEVICE_ALREADY_REMEMBERED: return ErrorKind::DeviceAlreadyRemembered;
        case ERROR_LOGON_TYPE_NOT_GRANTED: return ErrorKind::LogonTypeNotGranted;
        // The answers of a network, server or domain controller that is not
        // reachable yet (at logon, before the network is up; a server that is
        // restarting or busy): a later attempt may succeed. Every other
        // connection failure is final.
        case ERROR_REM_NOT_LIST:                 // 51
        case ERROR_BAD_NETPATH:                  // 53
        case ERROR_NETWORK_BUSY:                 // 54
        case ERROR_ADAP_HDW_ERR:                 // 57
        case ERROR_UNEXP_NET_ERR:                // 59
        case ERROR_NETNAME_DELETED:              // 64
        case ERROR_REQ_NOT_ACCEP:                // 71
        case ERROR_SEM_TIMEOUT:                  // 121
        case ERROR_VC_DISCONNECTED:              // 240
        case ERROR_NO_NET_OR_BAD_PATH:           // 1203
        case ERROR_NO_NETWORK:                   // 1222
        case ERROR_CONNECTION_REFUSED:           // 1225
        case ERROR_NETWORK_UNREACHABLE:          // 1231
        case ERROR_HOST_UNREACHABLE:             // 1232
        case ERROR_PROTOCOL_UNREACHABLE:         // 1233
        case ERROR_PORT_UNREACHABLE:             // 1234
        case ERROR_CONNECTION_ABORTED:           // 1236
        case ERROR_NO_LOGON_SERVERS:             // 1311
        case ERROR_DOMAIN_CONTROLLER_NOT_FOUND:  // 1908
        case kWorkstationNotStarted:             // 2138
            return ErrorKind::NetworkUnreachable;
        case kSmbGuestLogonBlocked: return ErrorKind::GuestLogonBlocked;
        // Zero lands here too, so an Error built without a real failure has the kind Other.
        default: return ErrorKind::Other;
    }
}

namespace {

// The LAN Manager codes (NERR_BASE to MAX_NERR): their texts are in netmsg.dll,
// not in the system's table.
constexpr std::uint32_t kNetErrorFirst = 2100;
constexpr std::uint32_t kNetErrorLast = 2999;

// The message for `code` from the system's table, or from `module`'s when
// given; empty when it has none.
std::wstring message_text(std::uint32_t code, HMODULE module) {
    unique_local_memory<wchar_t> buffer;
    const DWORD source = module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
    // argument, hence the cast of a pointer to a pointer. IGNORE_INSERTS leaves placeholders such
    // as %1 as they are, because no arguments are passed to fill them.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | source | FORMAT_MESSAGE_IGNORE_INSERTS, module, code, 0,
                             reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
    std::wstring message;
    if (n && buffer) message.assign(buffer.get(), n);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
    return message;
}

}  // namespace

std::string os_error_text(std::uint32_t code) {
    std::wstring message = message_text(code, nullptr);
    // The system's table is asked first because some codes in this range are its own, such as
    // ERROR_BAD_USERNAME (2202). If netmsg.dll or its text cannot be had, the message stays empty
    // and "Unknown error" is used with the number.
    if (message.empty() && code >= kNetErrorFirst && code <= kNetErrorLast)
        if (auto netmsg = process_library(L"netmsg.dll").module()) message = message_text(code, *netmsg);
    std::string text = message.empty() ? "Unknown error" : narrow(message);
    return text + " (os error " + std::to_string(code) + ")";
}

Error os_error(std::uint32_t code) { return Error{os_error_text(code), error_kind(code), code}; }

// Call this directly after the failing function: another system call in between may replace the
// thread's last error.
std::unexpected<Error> last_os_error() { return std::unexpected(os_error(GetLastError())); }

// Invalid UTF-8 ends the process here, so text from outside must be checked before it reaches this
// function.
std::wstring widen(std::string_view utf8) {
    auto u16 = text::utf8_to_utf16(utf8);
    if (!u16) std::terminate();  // every text inside the program is valid UTF-8
    return std::wstring(u16->begin(), u16->end());
}

// Never fails: unpaired surrogates, which Windows names may contain, take the lossy conversion.
// Such a result cannot be turned back into the original text.
std::string narrow(std::wstring_view utf16) {
    std::u16string_view v(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size());
    if (auto s = text::utf16_to_utf8(v)) return *s;
    return text::utf16_to_utf8_lossy(v);
}

void restore_console_echo() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    // Fails when standard input is a file or a pipe, which has no echo to restore.
    if (!GetConsoleMode(in, &mode)) return;
    SetConsoleMode(in, mode | ENABLE_ECHO_INPUT);
}

std::optional<std::string> Win32Environment::get(std::string_view name) {
    std::wstring wname = widen(name);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) {
        // Set but empty reads as 0 too; tell the two apart.
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    // The first call counts the terminating NUL and the second does not: for "abc" they return 4
    // and 3, so the resize drops the NUL.
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(n);
    return narrow(value);
}

Win32OutStream::Win32OutStream(DWORD std_handle_id) : handle_(GetStdHandle(std_handle_id)) {
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console, so this tells one from a file or pipe and
    // decides how write_all writes.
    console_ = handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr && GetConsoleMode(handle_, &mode);
}

void Win32OutStream::enable_styling() {
    DWORD mode = 0;
    // The current mode is read again so that its other bits are kept. A redirected stream is left
    // alone.
    if (console_ && GetConsoleMode(handle_, &mode))
        SetConsoleMode(handle_, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | ENABLE_PROCESSED_OUTPUT);
}

void Win32OutStream::write(std::string_view utf8) {
    if (failure_) return;
    pending_ += utf8;
    // Cuts after the last newline, so several lines go out in one write: with "ab" pending,
    // "c\nde" sends "abc\n" and keeps "de". A character split between two calls is also joined
    // before widen sees it, since a newline byte is never part of a longer UTF-8 character.
    auto last = pending_.rfind('\n');
    if (last == std::string::npos) return;
    write_raw(std::string_view(pending_).substr(0, last + 1));
    pending_.erase(0, last + 1);
}

Result<void> Win32OutStream::flush() {
    if (!pending_.empty() && !failure_) write_raw(pending_);
    // Dropped even after a failure, so nothing is tried twice; failure_ stays set and the next
    // flush reports it again.
    pending_.clear();
    if (failure_) return std::unexpected(*failure_);
    return {};
}

void Win32OutStream::write_raw(std::string_view utf8) {
    if (DWORD code = write_all(utf8)) failure_ = os_error(code);
}

// Returns 0 once everything is written, otherwise the Windows error code. Both loops advance by
// what was really taken, as one call may accept less than it was offered.
DWORD Win32OutStream::write_all(std::string_view utf8) {
    // A process started without the stream at all (detached, no console) has
    // nowhere to write it: that is how it was started, not a failed write.
    if (handle_ == nullptr) return 0;
    if (handle_ == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    if (console_) {
        std::wstring w = widen(utf8);
        const wchar_t* p = w.data();
        std::size_t left = w.size();
        while (left) {
            DWORD done = 0;
            // Long text goes out in pieces: 20000 units are offered as 8192, 8192 and 3616 if each
            // call takes all it is given.
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
            if (!WriteConsoleW(handle_, p, chunk, &done, nullptr)) return GetLastError();
            // A call that succeeds without taking anything would otherwise repeat forever.
            if (done == 0) return ERROR_WRITE_FAULT;
            p += done;
            left -= done;
        }
        return 0;
    }
    const char* p = utf8.data();
    std::size_t left = utf8.size();
    while (left) {
        DWORD done = 0;
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1 << 20));
        // Files and pipes receive the UTF-8 bytes unchanged, whatever the console's code page.
        if (!WriteFile(handle_, p, chunk, &done, nullptr)) return GetLastError();
        if (done == 0) return ERROR_WRITE_FAULT;
        p += done;
        left -= done;
    }
    return 0;
}

}  // namespace norvex::platform::win32
