// The roaming application-data folder and the file operations the registry
// needs: whole-file reads, replacement through a flushed temporary file and a
// rename, and an exclusive lock file for read-modify-write.
#include <shlobj.h>
#include <knownfolders.h>

#include <algorithm>
#include <utility>

#include "platform/win32/win32_system.h"
#include "text/utf.h"

namespace norvex::platform::win32 {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Win32FileLock : public FileLock {
public:
    explicit Win32FileLock(unique_handle handle) : handle_(std::move(handle)) {}
    ~Win32FileLock() override {
        OVERLAPPED at{};
        UnlockFileEx(handle_.get(), 0, MAXDWORD, MAXDWORD, &at);
    }

private:
    unique_handle handle_;
};

bool is_directory(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates `path` and every missing folder above it; 0 or the error code.
DWORD make_directories(const std::wstring& path) {
    if (CreateDirectoryW(path.c_str(), nullptr)) return 0;
    DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS) return is_directory(path) ? 0 : code;
    if (code != ERROR_PATH_NOT_FOUND) return code;
    auto cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut == 0 || path[cut - 1] == L':') return code;
    if (DWORD parent = make_directories(path.substr(0, cut))) return parent;
    if (CreateDirectoryW(path.c_str(), nullptr)) return 0;
    code = GetLastError();
    return code == ERROR_ALREADY_EXISTS && is_directory(path) ? 0 : code;
}

// Files are opened for reading and writing together even where only written:
// the folder is often on a file server (a redirected AppData), where a handle
// for writing alone can be refused now and then.
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

// A new file beside `path` that nobody else opens; its name is returned in `name`.
DWORD create_temporary(const std::wstring& path, std::wstring& name, unique_handle& handle) {
    const std::wstring stem = path + widen(kReplaceTemporaryInfix) + std::to_wstring(GetCurrentProcessId()) + L"-";
    for (unsigned n = 0;; ++n) {
        name = stem + std::to_wstring(n);
        handle.reset(CreateFileW(name.c_str(), kReadWrite, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (handle) return 0;
        DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS || n >= 1000) return code;
    }
}

}  // namespace

Result<std::optional<std::string>> Win32Folders::roaming_app_data() {
    auto lookup = shell32_.function<decltype(SHGetKnownFolderPath)>("SHGetKnownFolderPath");
    RETURN_IF_ERROR(lookup);
    // The path's owner frees it with this; resolved first so that it cannot be missing then.
    RETURN_IF_ERROR(ole32_.function<decltype(CoTaskMemFree)>("CoTaskMemFree"));
    unique_cotaskmem_string path;
    if (FAILED((*lookup)(FOLDERID_RoamingAppData, 0, nullptr, path.put())) || !path) return std::nullopt;
    // A path that is not valid UTF-16 cannot be named in UTF-8 without loss.
    auto utf8 =
        text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(path.get()), wcslen(path.get())));
    if (!utf8) return std::nullopt;
    return std::move(*utf8);
}

std::string Win32Files::join(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    path += name;
    return path;
}

Result<bool> Win32Files::exists(std::string_view path) {
    if (GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Error error = os_error(GetLastError());
    if (error.is(ErrorKind::NotFound)) return false;
    return std::unexpected(std::move(error));
}

Result<void> Win32Files::create_directories(std::string_view path) {
    if (DWORD code = make_directories(widen(path))) return std::unexpected(os_error(code));
    return {};
}

Result<std::string> Win32Files::read_all(std::string_view path) {
    unique_handle file(CreateFileW(widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return last_os_error();
    // Straight into the string, sized from the file with one byte to spare, so
    // that a file as large as it said is read whole in one call and its end
    // seen in the next. Read to the end rather than trust the size: the file
    // may change meanwhile.
    LARGE_INTEGER size{};
    std::size_t expected = GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 ? size.QuadPart : 0;
    std::string content(expected + 1, '\0');
    std::size_t have = 0;
    for (;;) {
        if (have == content.size()) content.resize(content.size() * 2);
        DWORD got = 0;
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(content.size() - have, 1u << 30));
        if (!ReadFile(file.get(), content.data() + have, want, &got, nullptr)) return last_os_error();
        if (got == 0) break;
        have += got;
    }
    content.resize(have);
    return content;
}

Result<std::string> Win32Files::full_path(std::string_view path) {
    const std::wstring wide = widen(path);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return last_os_error();
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);  // the size needed, terminator included
    }
    return narrow(full);
}

Result<std::string> Win32Files::read_at_most(std::string_view path, std::size_t max_bytes) {
    unique_handle file(CreateFileW(widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return last_os_error();
    std::string content(max_bytes + 1, '\0');
    std::size_t have = 0;
    while (have < content.size()) {
        DWORD got = 0;
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(content.size() - have, 1u << 30));
        if (!ReadFile(file.get(), content.data() + have, want, &got, nullptr)) return last_os_error();
        if (got == 0) break;
        have += got;
    }
    content.resize(have);
    return content;
}

Result<void> Win32Files::replace_pieces(std::string_view path, std::span<const std::string_view> pieces) {
    const std::wstring target = widen(path);
    std::wstring temp;
    unique_handle file;
    if (DWORD code = create_temporary(target, temp, file)) return std::unexpected(os_error(code));

    // Whatever fails below, the registry keeps its old content and the
    // temporary file goes away.
    auto abandon = [&](Error error) {
        file.reset();
        DeleteFileW(temp.c_str());
        return std::unexpected(std::move(error));
    };
    for (const std::string_view content : pieces) {
        const char* p = content.data();
        std::size_t left = content.size();
        while (left) {
            DWORD done = 0;
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
            if (!WriteFile(file.get(), p, chunk, &done, nullptr)) return abandon(os_error(GetLastError()));
            if (done == 0) return abandon(Error{"failed to write whole buffer"});
            p += done;
            left -= done;
        }
    }
    if (!FlushFileBuffers(file.get())) return abandon(os_error(GetLastError()));
    if (!file.reset()) return abandon(os_error(GetLastError()));

    // Scanners and indexers hold a just-written file for a moment: retry
    // briefly on access denied and sharing violation.
    DWORD code = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (attempt) Sleep(100);
        if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
        code = GetLastError();
        if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) break;
    }
    return abandon(os_error(code));
}

Result<void> Win32Files::rename_no_replace(std::string_view from, std::string_view to) {
    if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_WRITE_THROUGH)) return last_os_error();
    return {};
}

Result<std::vector<std::string>> Win32Files::find_files(std::string_view path_prefix) {
    const std::wstring prefix = widen(path_prefix);
    const auto cut = prefix.find_last_of(L"\\/");
    const std::wstring folder = cut == std::wstring::npos ? std::wstring() : prefix.substr(0, cut + 1);
    const std::wstring name_prefix = prefix.substr(folder.size());

    std::vector<std::string> found;
    WIN32_FIND_DATAW data;
    unique_find search(FindFirstFileExW((prefix + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                        nullptr, 0));
    if (!search) {
        Error error = os_error(GetLastError());
        if (error.is(ErrorKind::NotFound)) return found;
        return std::unexpected(std::move(error));
    }
    do {
        // The pattern also matches short (8.3) names: only the long name counts.
        std::wstring_view name(data.cFileName);
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name.starts_with(name_prefix))
            found.push_back(narrow(folder + std::wstring(name)));
    } while (FindNextFileW(search.get(), &data));
    if (DWORD code = GetLastError(); code != ERROR_NO_MORE_FILES) return std::unexpected(os_error(code));
    return found;
}

Result<void> Win32Files::remove_file(std::string_view path) {
    if (!DeleteFileW(widen(path).c_str())) return last_os_error();
    return {};
}

Result<bool> Win32Files::create_new(std::string_view path, std::string_view content) {
    const std::wstring name = widen(path);
    unique_handle file(CreateFileW(name.c_str(), kReadWrite, kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
    if (!file) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return false;
        return std::unexpected(os_error(code));
    }
    DWORD done = 0;
    const bool written = WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &done, nullptr);
    if (!written || done != content.size()) {
        Error error = written ? Error{"failed to write whole buffer"} : os_error(GetLastError());
        file.reset();
        DeleteFileW(name.c_str());
        return std::unexpected(std::move(error));
    }
    return true;
}

Result<std::unique_ptr<FileLock>> Win32Files::try_lock(std::string_view path) {
    unique_handle handle(CreateFileW(widen(path).c_str(), kReadWrite, kShareAll, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return last_os_error();
    OVERLAPPED at{};
    if (!LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at)) {
        DWORD code = GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return std::unique_ptr<FileLock>();
        return std::unexpected(os_error(code));
    }
    return std::make_unique<Win32FileLock>(std::move(handle));
}

}  // namespace norvex::platform::win32
