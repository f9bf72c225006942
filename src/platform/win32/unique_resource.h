// Owners for every handle and system allocation the Windows layer holds: each
// is released exactly once, by its owner, on every path. None is copyable.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <objbase.h>
#include <wincred.h>
#include <winnetwk.h>

#include <utility>

#include "platform/win32/system_library.h"

namespace norvex::platform::win32 {

// The function `name` of advapi32, ole32, mpr or ws2_32, through the process's one
// loader of that library (system_library.h); null when it cannot be had.
template <class Fn>
Fn* loaded_function(const wchar_t* file, const char* name) {
    auto function = process_library(file).function<Fn>(name);
    return function ? *function : nullptr;
}

// Traits name the raw type, its empty value, what counts as held, and how it
// is released (release() reports whether the system accepted it).
template <class Traits>
class UniqueResource {
public:
    using pointer = typename Traits::pointer;

    UniqueResource() = default;
    explicit UniqueResource(pointer p) : p_(p) {}
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& other) noexcept : p_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = other.release();
        }
        return *this;
    }
    ~UniqueResource() { reset(); }

    pointer get() const { return p_; }
    explicit operator bool() const { return Traits::held(p_); }
    // For out-parameters: releases what is held and hands over the slot.
    pointer* put() {
        reset();
        return &p_;
    }
    pointer release() { return std::exchange(p_, Traits::empty()); }
    // Releases now; false when the system reported a failure (closing a file
    // can report a failed deferred write).
    bool reset(pointer p = Traits::empty()) {
        bool ok = true;
        if (Traits::held(p_)) ok = Traits::close(p_);
        p_ = p;
        return ok;
    }

private:
    pointer p_ = Traits::empty();
};

struct HandleTraits {
    using pointer = HANDLE;
    static pointer empty() { return INVALID_HANDLE_VALUE; }
    static bool held(pointer p) { return p != INVALID_HANDLE_VALUE && p != nullptr; }
    static bool close(pointer p) { return CloseHandle(p) != 0; }
};

template <class T>
struct LocalMemoryTraits {
    using pointer = T*;
    static pointer empty() { return nullptr; }
    static bool held(pointer p) { return p != nullptr; }
    static bool close(pointer p) { return LocalFree(p) == nullptr; }
};

struct CoTaskMemStringTraits {
    using pointer = PWSTR;
    static pointer empty() { return nullptr; }
    static bool held(pointer p) { return p != nullptr; }
    static bool close(pointer p) {
        auto free = loaded_function<decltype(CoTaskMemFree)>(L"ole32.dll", "CoTaskMemFree");
        if (!free) return false;
        free(p);
        return true;
    }
};

// A record from CredReadW: its blob may be a password, so it is zeroed before
// the memory goes back to the system.
struct CredentialTraits {
    using pointer = CREDENTIALW*;
    static pointer empty() { return nullptr; }
    static bool held(pointer p) { return p != nullptr; }
    static bool close(pointer p) {
        if (p->CredentialBlob && p->CredentialBlobSize) SecureZeroMemory(p->CredentialBlob, p->CredentialBlobSize);
        auto free = loaded_function<decltype(CredFree)>(L"advapi32.dll", "CredFree");
        if (!free) return false;
        free(p);
        return true;
    }
};

// The array from CredEnumerateW; whoever fills it zeroes the blobs first.
struct CredentialListTraits {
    using pointer = CREDENTIALW**;
    static pointer empty() { return nullptr; }
    static bool held(pointer p) { return p != nullptr; }
    static bool close(pointer p) {
        auto free = loaded_function<decltype(CredFree)>(L"advapi32.dll", "CredFree");
        if (!free) return false;
        free(p);
        return true;
    }
};

struct WNetEnumTraits {
    using pointer = HANDLE;
    static pointer empty() { return nullptr; }
    static bool held(pointer p) { return p != nullptr; }
    static bool close(pointer p) {
        auto close_enum = loaded_function<decltype(WNetCloseEnum)>(L"mpr.dll", "WNetCloseEnum");
        return close_enum && close_enum(p) == NO_ERROR;
    }
};

struct FindTraits {
    using pointer = HANDLE;
    static pointer empty() { return INVALID_HANDLE_VALUE; }
    static bool held(pointer p) { return p != INVALID_HANDLE_VALUE && p != nullptr; }
    static bool close(pointer p) { return FindClose(p) != 0; }
};

struct HKeyTraits {
    using pointer = HKEY;
    static pointer empty() { return nullptr; }
    static bool held(pointer p) { return p != nullptr; }
    static bool close(pointer p) {
        auto close_key = loaded_function<decltype(RegCloseKey)>(L"advapi32.dll", "RegCloseKey");
        return close_key && close_key(p) == ERROR_SUCCESS;
    }
};

struct EventSourceTraits {
    using pointer = HANDLE;
    static pointer empty() { return nullptr; }
    static bool held(pointer p) { return p != nullptr; }
    static bool close(pointer p) {
        auto deregister = loaded_function<decltype(DeregisterEventSource)>(L"advapi32.dll", "DeregisterEventSource");
        return deregister && deregister(p) != 0;
    }
};

struct SocketTraits {
    using pointer = SOCKET;
    static pointer empty() { return INVALID_SOCKET; }
    static bool held(pointer p) { return p != INVALID_SOCKET; }
    static bool close(pointer p) {
        auto close_socket = loaded_function<decltype(closesocket)>(L"ws2_32.dll", "closesocket");
        return close_socket && close_socket(p) == 0;
    }
};

struct AddressListTraits {
    using pointer = ADDRINFOW*;
    static pointer empty() { return nullptr; }
    static bool held(pointer p) { return p != nullptr; }
    static bool close(pointer p) {
        auto free = loaded_function<decltype(FreeAddrInfoW)>(L"ws2_32.dll", "FreeAddrInfoW");
        if (!free) return false;
        free(p);
        return true;
    }
};

using unique_handle = UniqueResource<HandleTraits>;
template <class T>
using unique_local_memory = UniqueResource<LocalMemoryTraits<T>>;
using unique_cotaskmem_string = UniqueResource<CoTaskMemStringTraits>;
using unique_credential = UniqueResource<CredentialTraits>;
using unique_credential_list = UniqueResource<CredentialListTraits>;
using unique_wnet_enum = UniqueResource<WNetEnumTraits>;
using unique_find = UniqueResource<FindTraits>;
using unique_hkey = UniqueResource<HKeyTraits>;
using unique_event_source = UniqueResource<EventSourceTraits>;
using unique_socket = UniqueResource<SocketTraits>;
using unique_address_list = UniqueResource<AddressListTraits>;

}  // namespace norvex::platform::win32
