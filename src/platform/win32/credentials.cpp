#include "platform/win32/win32_system.h"

#include <wincred.h>

namespace norvex::platform::win32 {

Result<void> Win32Credentials::write(const CredentialWrite& record) {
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
    auto cred_write = advapi32_.function<decltype(CredWriteW)>("CredWriteW");
    RETURN_IF_ERROR(cred_write);
    if (!(*cred_write)(&c, 0)) return last_os_error();
    return {};
}

Result<SecretBytes> Win32Credentials::read(std::string_view target_name) {
    std::wstring target = widen(target_name);
    auto cred_read = advapi32_.function<decltype(CredReadW)>("CredReadW");
    RETURN_IF_ERROR(cred_read);
    // The record's owner frees it with this; resolved first so that it cannot be missing then.
    RETURN_IF_ERROR(advapi32_.function<decltype(CredFree)>("CredFree"));
    unique_credential c;
    if (!(*cred_read)(target.c_str(), CRED_TYPE_GENERIC, 0, c.put())) return last_os_error();
    const unsigned char* bytes = c.get()->CredentialBlob;
    if (!bytes) return SecretBytes();
    return SecretBytes(bytes, bytes + c.get()->CredentialBlobSize);
}

Result<void> Win32Credentials::remove(std::string_view target_name) {
    std::wstring target = widen(target_name);
    auto cred_delete = advapi32_.function<decltype(CredDeleteW)>("CredDeleteW");
    RETURN_IF_ERROR(cred_delete);
    if (!(*cred_delete)(target.c_str(), CRED_TYPE_GENERIC, 0)) return last_os_error();
    return {};
}

}  // namespace norvex::platform::win32
