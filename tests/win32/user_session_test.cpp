// Group membership of the process token and Explorer's drive labels, under Wine.
#include <gtest/gtest.h>

#include "platform/win32/win32_system.h"

namespace norvex::platform::win32 {
namespace {

// Membership has three outcomes here: true, false as a successful answer, and an error when the
// group cannot be resolved. That is why each result is asserted before it is dereferenced.
TEST(UserSession, TheTokenIsInTheBuiltInGroupsAndAnUnknownGroupIsAnError) {
    Win32UserSession session;
    // Names and SID strings are both accepted. S-1-5-32-545 is the same Users group as the first
    // entry, and S-1-1-0 is Everyone. The Administrators entry needs the test to run under an
    // account whose token holds that group.
    for (const char* group : {"BUILTIN\\Users", "Administrators", "S-1-5-32-545", "S-1-1-0"}) {
        auto member = session.is_member(group);
        ASSERT_TRUE(member) << group << ": " << member.error().text;
        EXPECT_TRUE(*member) << group;
    }
    // S-1-5-32-546 is the built-in Guests group: it exists, so the answer must be false and not an
    // error.
    auto guests = session.is_member("S-1-5-32-546");
    ASSERT_TRUE(guests) << guests.error().text;
    EXPECT_FALSE(*guests);

    auto unknown = session.is_member("CORP\\Finance");
    ASSERT_FALSE(unknown);
    // 1332 is ERROR_NONE_MAPPED, the Windows code for a name that maps to no account.
    EXPECT_EQ(unknown.error().code, 1332u);
    auto bad_sid = session.is_member("S-1-x");
    ASSERT_FALSE(bad_sid);
    EXPECT_NE(bad_sid.error().code, 0u);
}

// A task names its user as DOMAIN\user: the account of the token, whoever
// the environment says is logged on.
TEST(UserSession, TheAccountIsTheTokensWithItsDomain) {
    Win32UserSession session;
    auto account = session.user_account();
    ASSERT_TRUE(account) << account.error().text;
    Win32Environment env;
    const auto user = env.get("USERNAME");
    ASSERT_TRUE(user);
    // For "HOST\ann" the backslash is at 4 and substr(5) gives "ann". A position of 0 would mean
    // an empty domain.
    const std::size_t backslash = account->find('\\');
    ASSERT_NE(backslash, std::string::npos) << *account;
    EXPECT_GT(backslash, 0u) << *account;
    EXPECT_EQ(account->substr(backslash + 1), *user);
}

TEST(UserSession, ALabelIsKeptForTheShareWhateverTheCaseOrTrailingBackslash) {
    Win32UserSession session;
    const std::string share = "\\\\labelsrv\\Projects";
    // A share without a label is a success holding nullopt. This needs the key to be absent at the
    // start, which the deletion at the end provides for the next run.
    auto none = session.drive_label(share);
    ASSERT_TRUE(none) << none.error().text;
    EXPECT_EQ(*none, std::nullopt);

    // The bytes C3 A4 are UTF-8 for U+00E4, the character expected in the UTF-16 registry value
    // below.
    ASSERT_TRUE(session.set_drive_label(share, "Projekte \xC3\xA4"));
    auto read = session.drive_label("\\\\LABELSRV\\projects\\");
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(*read, "Projekte \xC3\xA4");

    // Explorer's own key: the path with each backslash written as "#".
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER,
                            L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MountPoints2\\##labelsrv#Projects",
                            0, KEY_READ, &key),
              ERROR_SUCCESS);
    wchar_t value[64] = {};
    // The size is in bytes, 128 for 64 wide characters, and the zeroed buffer keeps a shorter
    // value terminated.
    DWORD size = sizeof value;
    EXPECT_EQ(RegQueryValueExW(key, L"_LabelFromReg", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(value, L"Projekte \u00E4");
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_CURRENT_USER,
                  L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MountPoints2\\##labelsrv#Projects");
}

}  // namespace
}  // namespace norvex::platform::win32
