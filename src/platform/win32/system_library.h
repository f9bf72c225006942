// System DLLs loaded when a command first needs them rather than at start-up.
// The shell, COM and network libraries each bring user32 and a dozen more
// modules with them: a cost every run would pay, help and list included.
#pragma once

#include <windows.h>

#include "platform/win32/unique_resource.h"
#include "util/error.h"

namespace norvex::platform::win32 {

// One DLL of the system folder, loaded on first use and released with its owner.
// Safe to use from several threads at once.
class SystemLibrary {
public:
    explicit SystemLibrary(const wchar_t* file) : file_(file) {}

    // The exported function `name` as type Fn. A library or function that is
    // missing is an error (kind SystemComponentMissing) naming both and giving
    // the system's text; a failed load is not tried again.
    template <class Fn>
    Result<Fn*> function(const char* name) {
        auto address = address_of(name);
        if (!address) return std::unexpected(std::move(address).error());
        return reinterpret_cast<Fn*>(reinterpret_cast<void (*)()>(*address));
    }

private:
    Result<FARPROC> address_of(const char* name);

    const wchar_t* file_;
    SRWLOCK load_lock_ = SRWLOCK_INIT;  // guards the first load
    unique_module module_;
    DWORD load_error_ = 0;
};

}  // namespace norvex::platform::win32
