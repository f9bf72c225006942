#include "platform/win32/win32_system.h"

#include <wincred.h>

#include <optional>

#include "text/utf.h"

namespace norvex::platform::win32 {
namespace {

// A NUL would end the name early in the system's copy, naming another credential.
Result<void> refuse_nul(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::unexpected(os_error(ERROR_INVALID_PARAMETER));
    return {};
}

// A text of a credential record in UTF-8; nullopt when it is not valid UTF-16.
std::optional<std::string> record_text(const wchar_t* text) {
    if (!text) return std::string();
    return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), wcslen(text)));
}

}  // namespace

Result<void> Win32Credentials::write(const CredentialWrite& record) {
    RETURN_IF_ERROR(refuse_nul(record.target_name));
    RETURN_IF_ERROR(refuse_nul(record.user_name));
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
    auto record = read_record(target_name);
    RETURN_IF_ERROR(record);
    return std::move(record->blob);
}

Result<CredentialRecord> Win32Credentials::read_record(std::string_view target_name) {
    RETURN_IF_ERROR(refuse_nul(target_name));
    std::wstring target = widen(target_name);
    auto cred_read = advapi32_.function<decltype(CredReadW)>("CredReadW");
    RETURN_IF_ERROR(cred_read);
    // The record's owner frees it with this; resolved first so that it cannot be missing then.
    RETURN_IF_ERROR(advapi32_.function<decltype(CredFree)>("CredFree"));
    unique_credential c;
    if (!(*cred_read)(target.c_str(), CRED_TYPE_GENERIC, 0, c.put())) return last_os_error();
    CredentialRecord record;
    // Texts that are not valid UTF-16 cannot be written back as they were; a
    // record of this program never has such texts.
    record.user_name = record_text(c.get()->UserName).value_or(std::string());
    record.comment = record_text(c.get()->Comment).value_or(std::string());
    if (const unsigned char* bytes = c.get()->CredentialBlob)
        record.blob.assign(bytes, bytes + c.get()->CredentialBlobSize);
    return record;
}

Result<void> Win32Credentials::remove(std::string_view target_name) {
    RETURN_IF_ERROR(refuse_nul(target_name));
    std::wstring target = widen(target_name);
    auto cred_delete = advapi32_.function<decltype(CredDeleteW)>("CredDeleteW");
    RETURN_IF_ERROR(cred_delete);
    if (!(*cred_delete)(target.c_str(), CRED_TYPE_GENERIC, 0)) return last_os_error();
    return {};
}

Result<std::vector<CredentialInfo>> Win32Credentials::enumerate() {
    auto cred_enumerate = advapi32_.function<decltype(CredEnumerateW)>("CredEnumerateW");
    RETURN_IF_ERROR(cred_enumerate);
    RETURN_IF_ERROR(advapi32_.function<decltype(CredFree)>("CredFree"));
    // Only a prefix and "*" can filter, and this program's target names begin
    // with the user name: every credential is listed and the caller picks.
    DWORD count = 0;
    unique_credential_list all;
    std::vector<CredentialInfo> found;
    if (!(*cred_enumerate)(nullptr, 0, &count, all.put())) {
        Error error = os_error(GetLastError());
        if (error.is(ErrorKind::NotFound)) return found;
        return std::unexpected(std::move(error));
    }
    // The blobs are passwords and nothing here needs them.
    for (DWORD i = 0; i < count; ++i)
        if (all.get()[i]->CredentialBlob && all.get()[i]->CredentialBlobSize)
            SecureZeroMemory(all.get()[i]->CredentialBlob, all.get()[i]->CredentialBlobSize);
    for (DWORD i = 0; i < count; ++i) {
        const CREDENTIALW& c = *all.get()[i];
        if (c.Type != CRED_TYPE_GENERIC || !c.TargetName) continue;
        auto target = record_text(c.TargetName);
        auto user = record_text(c.UserName);
        auto comment = record_text(c.Comment);
        if (!target || !user || !comment) continue;
        found.push_back({std::move(*target), std::move(*user), std::move(*comment)});
    }
    return found;
}

}  // namespace norvex::platform::win32
