/*
 * Gives the floor programs their file access: it locates the registry file in the roaming folder,
 * reads a file into memory in one call, and replaces a file by way of a flushed temporary.
 * Failures come back as an empty path or false, without a message, so the caller decides what to
 * report. The functions share no state.
 */
#include "floor_common.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace floors {

std::wstring registry_path() {
    PWSTR folder = nullptr;
    std::wstring path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder)) && folder)
        path = std::wstring(folder) + L"\\Norvex\\credentials_registry.json";
    // The folder string belongs to the caller even when the lookup fails; CoTaskMemFree accepts
    // null.
    CoTaskMemFree(folder);
    return path;
}

bool read_whole(const std::wstring& path, std::string& bytes) {
    // Sharing read, write and delete lets other processes keep using the file, or rename a new one
    // over it, during the read.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size);
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        // An empty file succeeds without a read; otherwise a short read counts as failure.
        ok = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                               got == bytes.size());
    }
    CloseHandle(file);
    return ok;
}

bool replace_flushed(const std::wstring& path, const std::string& bytes) {
    const std::wstring temp = path + L".floor-tmp";
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    // The data is flushed before the rename, so the final name is not given to contents still
    // waiting in the cache.
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size() &&
              FlushFileBuffers(file);
    // The handle was opened without sharing, so it must be closed before the move can succeed.
    CloseHandle(file);
    return ok && MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

std::wstring widen(const std::string& s) {
    // MultiByteToWideChar fails on a length of 0, so empty text is answered here.
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

}  // namespace floors
