// System DLLs loaded when a command first needs them rather than at start-up.
// The shell, COM and network libraries each bring user32 and a dozen more
// modules with them: a cost every run would pay, help and list included.
#pragma once

#include <windows.h>

#include "util/error.h"

namespace norvex::platform::win32 {

// One DLL of the system folder, loaded on first use and released with its owner.
// Safe to use from several threads at once.
class SystemLibrary {
public:
    // `load_flags` are added to the load's: LOAD_LIBRARY_AS_DATAFILE for a
    // library whose resources alone are read (a message table).
    explicit SystemLibrary(const wchar_t* file, DWORD load_flags = 0) : file_(file), load_flags_(load_flags) {}
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;
    ~SystemLibrary() {
        if (module_) FreeLibrary(module_);
    }

    // The exported function `name` as type Fn. A library or function that is
    // missing is an error (kind SystemComponentMissing) naming both and giving
    // the system's text; a failed load is not tried again.
    template <class Fn>
    Result<Fn*> function(const char* name) {
        auto address = address_of(name);
        if (!address) return std::unexpected(std::move(address).error());
        return reinterpret_cast<Fn*>(reinterpret_cast<void (*)()>(*address));
    }

    // The loaded module, for the functions that read its resources; the same
    // error as function()'s when it cannot be loaded.
    Result<HMODULE> module();

private:
    Result<FARPROC> address_of(const char* name);

    const wchar_t* file_;
    DWORD load_flags_;
    SRWLOCK load_lock_ = SRWLOCK_INIT;  // guards the first load
    HMODULE module_ = nullptr;
    DWORD load_error_ = 0;
};

// The process's own SystemLibrary of advapi32, ole32, mpr or ws2_32, for the
// owners of what those libraries hand out (unique_resource.h): they release it
// through the same loader, whichever object of the Windows layer asked for it.
// Never unloaded, so a call still running on another thread at exit keeps its code.
// Also netmsg.dll, loaded as a data file: the texts of the network's error codes.
SystemLibrary& process_library(const wchar_t* file);

}  // namespace norvex::platform::win32
