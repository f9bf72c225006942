// The network calls and the decoding of system error codes, under Wine with no
// network provider installed.
#include <gtest/gtest.h>

#include "platform/win32/win32_system.h"

namespace norvex::platform::win32 {
namespace {

TEST(ErrorDecoding, EachCodeCallersTellApartHasItsKindAndTheRestAreOther) {
    const std::pair<std::uint32_t, ErrorKind> cases[] = {
        {2, ErrorKind::NotFound},
        {3, ErrorKind::NotFound},
        {1168, ErrorKind::NotFound},
        {5, ErrorKind::AccessDenied},
        {32, ErrorKind::Other},
        {33, ErrorKind::Other},
        {80, ErrorKind::Other},
        {183, ErrorKind::Other},
        {6, ErrorKind::Other},
        {87, ErrorKind::InvalidParameter},
        {1004, ErrorKind::InvalidFlags},
        {995, ErrorKind::Other},
        {1222, ErrorKind::NetworkUnreachable},
        {1312, ErrorKind::NoLogonSession},
        {85, ErrorKind::AlreadyAssigned},
        {67, ErrorKind::BadNetName},
        {53, ErrorKind::NetworkUnreachable},
        {86, ErrorKind::InvalidPassword},
        {2202, ErrorKind::BadUserName},
        {1219, ErrorKind::SessionCredentialConflict},
        {1326, ErrorKind::LogonFailure},
        {1327, ErrorKind::AccountRestriction},
        {1328, ErrorKind::AccountRestriction},
        {1329, ErrorKind::AccountRestriction},
        {1330, ErrorKind::AccountRestriction},
        {1331, ErrorKind::AccountRestriction},
        {1793, ErrorKind::AccountRestriction},
        {1907, ErrorKind::AccountRestriction},
        {1909, ErrorKind::AccountRestriction},
        {2242, ErrorKind::AccountRestriction},
        {2250, ErrorKind::NotConnected},
        {2401, ErrorKind::OpenFiles},
        {2404, ErrorKind::DeviceInUse},
        {1202, ErrorKind::DeviceAlreadyRemembered},
        {1385, ErrorKind::LogonTypeNotGranted},
        {1208, ErrorKind::Other},
        // An unreachable network, server or domain controller: retried.
        {51, ErrorKind::NetworkUnreachable},
        {54, ErrorKind::NetworkUnreachable},
        {57, ErrorKind::NetworkUnreachable},
        {59, ErrorKind::NetworkUnreachable},
        {64, ErrorKind::NetworkUnreachable},
        {71, ErrorKind::NetworkUnreachable},
        {121, ErrorKind::NetworkUnreachable},
        {240, ErrorKind::NetworkUnreachable},
        {1203, ErrorKind::NetworkUnreachable},
        {1225, ErrorKind::NetworkUnreachable},
        {1231, ErrorKind::NetworkUnreachable},
        {1232, ErrorKind::NetworkUnreachable},
        {1233, ErrorKind::NetworkUnreachable},
        {1234, ErrorKind::NetworkUnreachable},
        {1236, ErrorKind::NetworkUnreachable},
        {1311, ErrorKind::NetworkUnreachable},
        {1908, ErrorKind::NetworkUnreachable},
        {2138, ErrorKind::NetworkUnreachable},
        {1272, ErrorKind::GuestLogonBlocked},

        {0, ErrorKind::Other},
        {1, ErrorKind::Other},
        {50, ErrorKind::Other},
        {1200, ErrorKind::Other},
        {0xFFFFFFFF, ErrorKind::Other},
    };
    // The trace names the code in a failure, which would otherwise point at the same line for
    // every row.
    for (const auto& [code, kind] : cases) {
        SCOPED_TRACE(code);
        const Error e = os_error(code);
        EXPECT_EQ(e.kind, kind);
        EXPECT_EQ(e.code, code);
        // The code is printed as an unsigned decimal: 5 ends in " (os error 5)" and 0xFFFFFFFF in
        // " (os error 4294967295)".
        EXPECT_TRUE(e.text.ends_with(" (os error " + std::to_string(code) + ")")) << e.text;
        // Both functions must give the same text, because other tests compare an error's text with
        // os_error_text.
        EXPECT_EQ(e.text, os_error_text(code));
    }
}

TEST(Network, WithoutAProviderThereIsNoNetworkAndNothingToList) {
    Win32Network network;
    auto added = network.add_connection({"Q:", R"(\\server\share)", R"(CORP\jdoe)", "pw", ConnectMode::Persistent});
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().kind, ErrorKind::NetworkUnreachable);
    // 1222 is ERROR_NO_NETWORK, which the table above puts under NetworkUnreachable.
    EXPECT_EQ(added.error().code, 1222u);

    // Listing with no network is an empty success in both scopes, unlike adding a connection,
    // which fails.
    for (NetScope scope : {NetScope::Connected, NetScope::Remembered}) {
        auto listed = network.enumerate(scope);
        ASSERT_TRUE(listed) << listed.error().text;
        EXPECT_TRUE(listed->empty());
    }

    auto cancelled = network.cancel_connection("Q:", true);
    ASSERT_FALSE(cancelled);
    // The code itself is left open here; only its agreement with the text is checked.
    EXPECT_EQ(cancelled.error().text, os_error_text(cancelled.error().code));
}

// Wine's event log functions are stubs that succeed; the call itself is what
// this checks (the library loads, the source opens and closes, both levels and
// several inserts pass).
TEST(EventLog, ReportsInformationAndWarningEvents) {
    Win32EventLog events;
    // One string with a line break inside it, where the warning below passes four separate ones.
    auto information = events.report("Norvex", EventId::ReconnectSucceeded,
                                      {"norvex reconnect: a test event\r\nZ: \\\\srv\\share: a line"});
    EXPECT_TRUE(information) << information.error().text;
    auto warning = events.report("Norvex", EventId::PasswordRefused,
                                 {"CORP\\jdoe", "\\\\srv\\share", "1326", "The password is wrong."});
    EXPECT_TRUE(warning) << warning.error().text;
}

// What WNetGetLastErrorW gives after ERROR_EXTENDED_ERROR: the provider's own
// code and text, named by the provider; not decoded, since the code is its own.
TEST(Network, AProvidersExtendedErrorIsShownWithItsNameCodeAndText) {
    struct Case {
        std::uint32_t code;
        std::wstring text, provider;
        std::string shown;
    } const cases[] = {
        {77, L"The export is read-only.\r\n", L"NFS Network",
         "The network provider NFS Network reported error 77: The export is read-only. (os error 1208)"},
        {5, L"", L"WebDAV", "The network provider WebDAV reported error 5 (os error 1208)"},
        {9, L"Quota exceeded", L"", "A network provider reported error 9: Quota exceeded (os error 1208)"},
        {0, L"", L"WebDAV", os_error_text(1208)},
    };
    for (const auto& c : cases) {
        // Row one traced: the closing line break of the text is trimmed, then " (os error 1208)"
        // is added. An empty text drops the colon as well, an empty provider becomes "A network
        // provider", and code 0 falls back to the plain text of 1208 even though a provider is
        // named.
        const Error e = network_provider_error(c.code, c.text, c.provider);
        EXPECT_EQ(e.text, c.shown);
        // The provider's code must not reach the decoding: the second row's 5 would be
        // AccessDenied as a system code. The error carries 1208, and the provider's number appears
        // only in the text.
        EXPECT_EQ(e.kind, ErrorKind::Other);
        EXPECT_EQ(e.code, 1208u);
    }
}

TEST(Network, DriveKindOfAFixedDiskAndOfAnUnusedLetter) {
    Win32Network network;
    EXPECT_EQ(network.drive_kind("C:"), DriveKind::Fixed);
    // Q: has to be unassigned on the machine that runs this.
    EXPECT_EQ(network.drive_kind("Q:"), DriveKind::NoRootDir);
}

// The profile's record of a persistent connection, written here as Windows writes it.
class RememberedUser : public testing::Test {
protected:
    // Removes the whole key, so no record outlives its test. When nothing was recorded the call
    // fails, and that is ignored.
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Network\\Q"); }
    // RegSetKeyValueW creates the key if it is missing. The size is in bytes and counts the
    // closing null: an empty name is stored as 2 bytes, a value that exists but holds no text.
    static void record(const wchar_t* user) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Network\\Q", L"UserName", REG_SZ, user,
                                  static_cast<DWORD>((wcslen(user) + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    Win32Network network;
};

TEST_F(RememberedUser, IsTheRecordedNameOrNothingWhenMissingOrEmpty) {
    // Nothing is recorded yet, so this is the case of the missing key; the next step covers a
    // value that is there but empty. Callers see no difference between the two.
    EXPECT_EQ(network.remembered_user("Q:"), std::nullopt);
    record(L"");
    EXPECT_EQ(network.remembered_user("Q:"), std::nullopt);
    record(L"CORP\\j\u00f6rg");
    // The one wide character U+00F6 comes back as the two UTF-8 bytes C3 B6.
    EXPECT_EQ(network.remembered_user("Q:"), std::optional<std::string>("CORP\\j\xC3\xB6rg"));
}

// Forgetting removes only that letter's remembered entry, read back with the registry API.
TEST(Network, ForgetRemovesOnlyThatLettersRememberedEntry) {
    auto remember = [](const wchar_t* key, const wchar_t* remote) {
        return RegSetKeyValueW(HKEY_CURRENT_USER, key, L"RemotePath", REG_SZ, remote,
                               static_cast<DWORD>((wcslen(remote) + 1) * sizeof(wchar_t)));
    };
    // Looks only for the key, not for its RemotePath value, so an entry that lost its value but
    // kept its key would still count as remembered.
    auto remembered = [](const wchar_t* key) {
        HKEY h = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS) return false;
        RegCloseKey(h);
        return true;
    };
    ASSERT_EQ(remember(L"Network\\O", L"\\\\fs\\one"), ERROR_SUCCESS);
    // The second entry is the control: it shows whether forgetting O: reaches beyond its own key.
    ASSERT_EQ(remember(L"Network\\P", L"\\\\fs\\two"), ERROR_SUCCESS);
    Win32Network network;

    ASSERT_TRUE(network.forget_remembered("O:"));
    EXPECT_FALSE(remembered(L"Network\\O"));
    EXPECT_TRUE(remembered(L"Network\\P"));

    // Forgetting twice is not a silent success: the second call reports NotFound.
    auto again = network.forget_remembered("O:");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, ErrorKind::NotFound) << again.error().text;

    // Also the clean-up, as this test has no fixture to remove the keys afterwards.
    ASSERT_TRUE(network.forget_remembered("P:"));
    EXPECT_FALSE(remembered(L"Network\\P"));
}

TEST(UniqueResource, AMovedHandleIsClosedOnceByItsLastOwner) {
    // An unnamed event serves as a real handle that needs nothing else on the system.
    unique_handle first(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(first);
    const HANDLE raw = first.get();
    // The move must empty `first`. If both kept the handle, it would be closed twice, and the
    // second close could hit a handle the system had since given to something else.
    unique_handle second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);
    // reset passes on whether the close worked, so a handle already closed by `first` would show
    // here as false.
    EXPECT_TRUE(second.reset());   // the system accepted the close
    EXPECT_FALSE(second);
    EXPECT_TRUE(second.reset());   // nothing held: nothing to close
}

}  // namespace
}  // namespace norvex::platform::win32
