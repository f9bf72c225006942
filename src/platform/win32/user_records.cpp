// Records in the user's registry hive, under HKEY_CURRENT_USER\Software\Norvex:
// one REG_MULTI_SZ value per record. RegSetValueExW replaces a value whole, so
// a record is never seen half written.
#include "platform/win32/win32_system.h"
#include "text/utf.h"

namespace norvex::platform::win32 {
namespace {

std::wstring subkey_path(std::string_view subkey) {
    return widen(std::string(kUserRecordsKey) + "\\" + std::string(subkey));
}

Error registry_error(LSTATUS code) { return os_error(static_cast<std::uint32_t>(code)); }

// Strictly: a record whose text is not valid UTF-16 was not written by this program.
std::optional<std::string> strict_utf8(std::wstring_view utf16) {
    return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

// The texts of a REG_MULTI_SZ value; nullopt when they are not valid UTF-16.
std::optional<std::vector<std::string>> multi_string_fields(const std::vector<wchar_t>& data) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < data.size() && data[start] != L'\0') {
        std::size_t end = start;
        while (end < data.size() && data[end] != L'\0') ++end;
        auto field = strict_utf8(std::wstring_view(data.data() + start, end - start));
        if (!field) return std::nullopt;
        fields.push_back(std::move(*field));
        start = end + 1;
    }
    return fields;
}

}  // namespace

Result<std::vector<UserRecord>> Win32UserRecords::read_all(std::string_view subkey) {
    auto open_key = advapi32_.function<decltype(RegOpenKeyExW)>("RegOpenKeyExW");
    RETURN_IF_ERROR(open_key);
    auto enum_value = advapi32_.function<decltype(RegEnumValueW)>("RegEnumValueW");
    RETURN_IF_ERROR(enum_value);
    auto query_value = advapi32_.function<decltype(RegQueryValueExW)>("RegQueryValueExW");
    RETURN_IF_ERROR(query_value);
    RETURN_IF_ERROR(advapi32_.function<decltype(RegCloseKey)>("RegCloseKey"));

    std::vector<UserRecord> records;
    unique_hkey key;
    LSTATUS code = (*open_key)(HKEY_CURRENT_USER, subkey_path(subkey).c_str(), 0, KEY_QUERY_VALUE, key.put());
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return records;
    if (code != ERROR_SUCCESS) return std::unexpected(registry_error(code));

    // Names first, then each value by name: a value written meanwhile by
    // another run is read whole or not at all.
    std::vector<std::wstring> names;
    for (DWORD index = 0;; ++index) {
        std::wstring name(16384, L'\0');  // the longest value name, and its terminator
        DWORD length = static_cast<DWORD>(name.size());
        code = (*enum_value)(key.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (code == ERROR_NO_MORE_ITEMS) break;
        if (code != ERROR_SUCCESS) return std::unexpected(registry_error(code));
        name.resize(length);
        names.push_back(std::move(name));
    }
    for (const auto& name : names) {
        std::vector<wchar_t> data;
        DWORD type = REG_NONE;
        for (int attempt = 0; attempt < 4; ++attempt) {  // the value may grow between the calls
            DWORD size = 0;
            code = (*query_value)(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
            if (code != ERROR_SUCCESS) break;
            data.assign(size / sizeof(wchar_t) + 2, L'\0');  // room for terminators the value may lack
            size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
            code = (*query_value)(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
            if (code == ERROR_MORE_DATA) continue;
            if (code == ERROR_SUCCESS) data.resize(size / sizeof(wchar_t));
            break;
        }
        if (code == ERROR_FILE_NOT_FOUND) continue;  // removed since it was listed
        if (code != ERROR_SUCCESS) return std::unexpected(registry_error(code));
        if (type != REG_MULTI_SZ) continue;
        auto utf8_name = strict_utf8(name);
        if (!utf8_name) continue;
        auto fields = multi_string_fields(data);
        if (!fields) continue;
        records.push_back({std::move(*utf8_name), std::move(*fields)});
    }
    return records;
}

Result<void> Win32UserRecords::write(std::string_view subkey, const UserRecord& record) {
    if (record.name.find('\0') != std::string::npos) return fail("A record's name holds a NUL character");
    std::wstring data;
    for (const auto& field : record.fields) {
        // An empty text would end the list early, a NUL would split it.
        if (field.empty() || field.find('\0') != std::string::npos)
            return fail("A record's text is empty or holds a NUL character");
        data += widen(field);
        data += L'\0';
    }
    data += L'\0';
    auto create_key = advapi32_.function<decltype(RegCreateKeyExW)>("RegCreateKeyExW");
    RETURN_IF_ERROR(create_key);
    auto set_value = advapi32_.function<decltype(RegSetValueExW)>("RegSetValueExW");
    RETURN_IF_ERROR(set_value);
    RETURN_IF_ERROR(advapi32_.function<decltype(RegCloseKey)>("RegCloseKey"));
    unique_hkey key;
    LSTATUS code = (*create_key)(HKEY_CURRENT_USER, subkey_path(subkey).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                 nullptr, key.put(), nullptr);
    if (code != ERROR_SUCCESS) return std::unexpected(registry_error(code));
    code = (*set_value)(key.get(), widen(record.name).c_str(), 0, REG_MULTI_SZ,
                        reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    if (code != ERROR_SUCCESS) return std::unexpected(registry_error(code));
    return {};
}

Result<void> Win32UserRecords::remove(std::string_view subkey, std::string_view name) {
    auto open_key = advapi32_.function<decltype(RegOpenKeyExW)>("RegOpenKeyExW");
    RETURN_IF_ERROR(open_key);
    auto delete_value = advapi32_.function<decltype(RegDeleteValueW)>("RegDeleteValueW");
    RETURN_IF_ERROR(delete_value);
    RETURN_IF_ERROR(advapi32_.function<decltype(RegCloseKey)>("RegCloseKey"));
    unique_hkey key;
    LSTATUS code = (*open_key)(HKEY_CURRENT_USER, subkey_path(subkey).c_str(), 0, KEY_SET_VALUE, key.put());
    if (code == ERROR_SUCCESS) code = (*delete_value)(key.get(), widen(name).c_str());
    if (code == ERROR_SUCCESS || code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    return std::unexpected(registry_error(code));
}

}  // namespace norvex::platform::win32
