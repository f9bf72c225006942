#include "platform/win32/win32_system.h"

#include <wincred.h>

#include <memory>

namespace norvex::platform::win32 {
namespace {

// A record returned by CredReadW: its blob is zeroed before CredFree returns
// the memory to the system.
struct CredentialDeleter {
    void operator()(CREDENTIALW* c) const noexcept {
        if (c->CredentialBlob && c->CredentialBlobSize) SecureZeroMemory(c->CredentialBlob, c->CredentialBlobSize);
        CredFree(c);
    }
};
using CredentialPtr = std::unique_ptr<CREDENTIALW, CredentialDeleter>;

}  // namespace

std::uint32_t Win32Credentials::write(const CredentialWrite& record) {
    std::wstring target = widen(record.target_name);
    std::wstring comment = widen(record.comment);
    std::wstring user = widen(record.user_name);
    wchar_t empty_alias[] = L"";  // an empty alias, not a missing one

    CREDENTIALW c{};
    c.Flags = 0;
    c.Type = CRED_TYPE_GENERIC;
    c.TargetName = target.data();
    c.Comment = comment.data();
    c.LastWritten = FILETIME{};
    c.CredentialBlobSize = static_cast<DWORD>(record.blob.size());
    c.CredentialBlob = record.blob.empty() ? nullptr : const_cast<LPBYTE>(record.blob.data());
    c.Persist = CRED_PERSIST_ENTERPRISE;
    c.AttributeCount = 0;
    c.Attributes = nullptr;
    c.TargetAlias = empty_alias;
    c.UserName = user.data();
    if (!CredWriteW(&c, 0)) return GetLastError();
    return 0;
}

std::uint32_t Win32Credentials::read(std::string_view target_name, SecretBytes& blob) {
    std::wstring target = widen(target_name);
    CREDENTIALW* raw = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) return GetLastError();
    CredentialPtr c(raw);
    const unsigned char* bytes = c->CredentialBlob;
    if (bytes) blob.assign(bytes, bytes + c->CredentialBlobSize);
    else blob.clear();
    return 0;
}

std::uint32_t Win32Credentials::remove(std::string_view target_name) {
    std::wstring target = widen(target_name);
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return GetLastError();
    return 0;
}

}  // namespace norvex::platform::win32
