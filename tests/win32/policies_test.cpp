// Group Policy values and HKEY_LOCAL_MACHINE texts, written to the registry
// here as the Group Policy client and installers write them.
#include <gtest/gtest.h>

#include "platform/win32/win32_system.h"

namespace norvex::platform::win32 {
namespace {

// The same path is used under both hives, which stand for the two policy scopes.
constexpr const wchar_t* kKey = L"SOFTWARE\\Policies\\Norvex";

// The value read, failing the test on an error.
template <class T>
std::optional<T> read(const Result<std::optional<T>>& result) {
    // An error also ends as nullopt below, just like a missing value. The failure recorded here
    // keeps the two apart in tests that expect nothing.
    EXPECT_TRUE(result) << result.error().text;
    return result ? *result : std::nullopt;
}

class PolicyValues : public testing::Test {
protected:
    // Both hives and the variable outlive a test, and a MaxRetries left behind would break the
    // check for a missing value.
    void TearDown() override {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey);
        RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
        SetEnvironmentVariableW(L"NORVEX_TEST_SHARE", nullptr);
    }
    static void set(HKEY root, const wchar_t* name, DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(RegSetKeyValueW(root, kKey, name, type, data, size), ERROR_SUCCESS);
    }
    static void set_text(HKEY root, const wchar_t* name, DWORD type, const wchar_t* text) {
        set(root, name, type, text, static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    }
    Win32Policies policies;
};

TEST_F(PolicyValues, ReadsNumbersAndTextsOfEachHiveWithVariablesExpanded) {
    // Before anything is written, a missing value is an empty answer and not an error.
    EXPECT_EQ(read(policies.value(PolicyScope::Machine, "MaxRetries")), std::optional<PolicyValue>());

    const DWORD five = 5;
    set(HKEY_LOCAL_MACHINE, L"MaxRetries", REG_DWORD, &five, sizeof five);
    SetEnvironmentVariableW(L"NORVEX_TEST_SHARE", L"\\\\corp\\netlogon");
    set_text(HKEY_CURRENT_USER, L"ProfilePath", REG_EXPAND_SZ, L"%NORVEX_TEST_SHARE%\\drives.json");
    // Stored as plain REG_SZ, yet its variables are expanded like those of the REG_EXPAND_SZ value
    // above.
    set_text(HKEY_LOCAL_MACHINE, L"ProfilePath", REG_SZ, L"%NORVEX_TEST_SHARE%\\%NOT_SET_ANYWHERE%.json");

    EXPECT_EQ(read(policies.value(PolicyScope::Machine, "MaxRetries")),
              std::optional<PolicyValue>(std::uint32_t{5}));
    // The machine's 5 does not show through: each scope is read alone, and choosing between them
    // is left to the caller.
    EXPECT_EQ(read(policies.value(PolicyScope::User, "MaxRetries")), std::optional<PolicyValue>());
    EXPECT_EQ(read(policies.value(PolicyScope::User, "ProfilePath")),
              std::optional<PolicyValue>(std::string(R"(\\corp\netlogon\drives.json)")));
    // A variable that is not set stays as written, as Windows leaves it.
    EXPECT_EQ(read(policies.value(PolicyScope::Machine, "ProfilePath")),
              std::optional<PolicyValue>(std::string(R"(\\corp\netlogon\%NOT_SET_ANYWHERE%.json)")));
}

TEST_F(PolicyValues, AValueOfAnotherTypeIsAnErrorThatSaysSo) {
    // Read as a DWORD these four bytes would be 1, so code that ignored the type would return a
    // believable number.
    const unsigned char bytes[] = {1, 0, 0, 0};
    set(HKEY_CURRENT_USER, L"MaxRetries", REG_BINARY, bytes, sizeof bytes);
    auto answer = policies.value(PolicyScope::User, "MaxRetries");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text,
              "the value is REG_BINARY (Windows type 3), not a number (REG_DWORD) or a text (REG_SZ)");
}

TEST(MachineString, IsTheStoredTextUnexpandedOrNothing) {
    const wchar_t* key = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\NorvexTest";
    // An array and not a pointer, so that sizeof gives the bytes of the whole text with its
    // closing null.
    const wchar_t file[] = L"%ProgramFiles%\\Norvex\\norvex.exe";
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, L"EventMessageFile", REG_EXPAND_SZ, file, sizeof file),
              ERROR_SUCCESS);
    const DWORD seven = 7;
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, L"TypesSupported", REG_DWORD, &seven, sizeof seven),
              ERROR_SUCCESS);
    Win32Diagnostics diagnostics;
    const std::string name = narrow(key);
    // %ProgramFiles% comes back as stored, where a policy text would have it expanded.
    EXPECT_EQ(read(diagnostics.machine_string(name, "EventMessageFile")),
              std::optional<std::string>(R"(%ProgramFiles%\Norvex\norvex.exe)"));
    // A number where a text is wanted counts as nothing here, while a policy value of the wrong
    // type is an error.
    EXPECT_EQ(read(diagnostics.machine_string(name, "TypesSupported")), std::optional<std::string>());
    EXPECT_EQ(read(diagnostics.machine_string(name, "Missing")), std::optional<std::string>());
    // A missing key is treated like a missing value.
    EXPECT_EQ(read(diagnostics.machine_string(name + "\\Missing", "EventMessageFile")),
              std::optional<std::string>());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
}

}  // namespace
}  // namespace norvex::platform::win32
