// What Win32Network reads and removes of the profile's remembered drives
// (HKCU\Network\<letter>), checked with the registry API directly.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/win32/win32_system.h"

namespace norvex::platform::win32 {
namespace {

// Writes HKCU\Network\<letter> as the system does for a persistent connection.
void remember(const wchar_t* letter, const wchar_t* remote, const wchar_t* user) {
    std::wstring name = std::wstring(L"Network\\") + letter;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    auto set = [&](const wchar_t* value, const wchar_t* text) {
        RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    };
    set(L"RemotePath", remote);
    set(L"UserName", user);
    DWORD type = 1;
    RegSetValueExW(key, L"ConnectionType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type), sizeof type);
    RegCloseKey(key);
}

bool remembered(const wchar_t* letter) {
    std::wstring name = std::wstring(L"Network\\") + letter;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

TEST(Win32Network, ForgetRemovesOnlyThatLettersRememberedEntry) {
    remember(L"Q", L"\\\\fs\\one", L"");
    remember(L"R", L"\\\\fs\\two", L"");
    Win32Network network;

    ASSERT_TRUE(network.forget_remembered("Q:"));
    EXPECT_FALSE(remembered(L"Q"));
    EXPECT_TRUE(remembered(L"R"));

    auto again = network.forget_remembered("Q:");
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().is(ErrorKind::NotFound)) << again.error().text;

    ASSERT_TRUE(network.forget_remembered("R:"));
}

TEST(Win32Network, RememberedUserIsTheUserNameValueWhenNotEmpty) {
    remember(L"S", L"\\\\fs\\one", L"CORP\\jdoe");
    remember(L"T", L"\\\\fs\\two", L"");
    Win32Network network;

    EXPECT_EQ(network.remembered_user("S:"), "CORP\\jdoe");
    EXPECT_EQ(network.remembered_user("T:"), std::nullopt);
    EXPECT_EQ(network.remembered_user("U:"), std::nullopt);

    ASSERT_TRUE(network.forget_remembered("S:"));
    ASSERT_TRUE(network.forget_remembered("T:"));
}

}  // namespace
}  // namespace norvex::platform::win32
