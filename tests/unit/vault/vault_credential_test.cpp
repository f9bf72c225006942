/*
 * Tests VaultCredential on an in-memory fake of the credential store. The fixture holds the fake,
 * and tests open a credential on it, then look at the stored record directly, plant a record of
 * their own or make the fake's operations fail. The fake also counts its calls, which shows that
 * input over a limit or badly encoded is refused before the store is reached.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_system.h"
#include "vault/vault.h"

namespace norvex::vault {
namespace {

using Kind = VaultError::Kind;

const std::string kService = "Norvex___fileserver_projects_CORP_jdoe";
// Records are filed under the user name, a dot and the service name. Tests use this key to reach a
// record without going through VaultCredential.
const std::string kTarget = "CORP\\jdoe." + kService;

class VaultTest : public ::testing::Test {
protected:
    // A failed open is reported with EXPECT because ASSERT can only be used in a function that
    // returns void.
    VaultCredential open_jdoe() {
        auto c = VaultCredential::open(store, kService, "CORP\\jdoe");
        EXPECT_TRUE(c.has_value());
        return std::move(*c);
    }
    // Adds up all three counters, so zero means that no write, read or remove reached the fake.
    int calls() const { return store.writes + store.reads + store.removes; }

    // GoogleTest builds a new fixture object for each test, so records, counters and planned
    // failures do not carry over.
    fakes::FakeCredentials store;
};

TEST_F(VaultTest, WritesTheRecordAndReadsThePasswordBack) {
    auto c = open_jdoe();
    EXPECT_EQ(c.target_name(), kTarget);
    // "é" is one UTF-16 unit, the clef two (a surrogate pair).
    ASSERT_TRUE(c.write_password("pé\U0001D11E"));

    // This is a reference into the fake's map, so it may be used only until remove() below erases
    // the record.
    const auto& stored = store.store.at(kTarget);
    EXPECT_EQ(stored.user_name, "CORP\\jdoe");
    EXPECT_EQ(stored.comment, "norvex 1.1.0.0");
    // Units are stored low byte first and without a terminator. For U+1D11E, subtracting 0x10000
    // leaves 0xD11E; its upper ten bits, 0x34, give 0xD834 and its lower ten, 0x11E, give 0xDD1E,
    // hence the bytes 34 D8 1E DD.
    EXPECT_EQ(stored.blob, (std::vector<unsigned char>{'p', 0, 0xE9, 0, 0x34, 0xD8, 0x1E, 0xDD}));

    auto password = c.fetch_password();
    ASSERT_TRUE(password);
    EXPECT_EQ(password->view(), "pé\U0001D11E");
    EXPECT_TRUE(c.exists());

    ASSERT_TRUE(c.remove());
    EXPECT_FALSE(store.store.contains(kTarget));
    auto gone = c.fetch_password();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), Kind::NotFound);
    EXPECT_FALSE(c.exists());
}

TEST_F(VaultTest, EmptyPasswordIsAnEmptyBlob) {
    auto c = open_jdoe();
    ASSERT_TRUE(c.write_password(""));
    // The record must exist even though it holds no bytes: an empty password is a successful
    // fetch, unlike a missing credential, which is NotFound.
    EXPECT_TRUE(store.store.at(kTarget).blob.empty());
    auto password = c.fetch_password();
    ASSERT_TRUE(password);
    EXPECT_TRUE(password->empty());
}

TEST_F(VaultTest, EveryFailureCodeReachesTheCallerWithItsText) {
    struct Case {
        Error system;
        Kind kind;
        std::string text;
    };
    using fakes::os_error;
    // Access denied counts as StoreFailure here, whereas a missing logon session or system
    // function counts as StoreUnavailable. The code 0x80070005 has to be printed unsigned, as
    // 2147942405, since it would be negative as a signed 32-bit number.
    const std::vector<Case> cases = {
        {os_error(ErrorKind::NotFound, 1168), Kind::NotFound, "No matching entry found in secure storage"},
        // The system's message and code, once, after what could not be done.
        {os_error(ErrorKind::NoLogonSession, 1312), Kind::StoreUnavailable,
         "Windows Credential Manager could not be asked: System failure 1312. (os error 1312)"},
        {os_error(ErrorKind::InvalidParameter, 87), Kind::StoreFailure,
         "Windows Credential Manager failed: System failure 87. (os error 87)"},
        {os_error(ErrorKind::AccessDenied, 5), Kind::StoreFailure,
         "Windows Credential Manager failed: System failure 5. (os error 5)"},
        {os_error(ErrorKind::Other, 0x80070005), Kind::StoreFailure,
         "Windows Credential Manager failed: System failure 2147942405. (os error 2147942405)"},
        {Error{"advapi32.dll has no function CredReadW: Not found. (os error 127)", ErrorKind::SystemComponentMissing,
               127},
         Kind::StoreUnavailable,
         "Windows Credential Manager could not be asked: advapi32.dll has no function CredReadW: Not found. (os "
         "error 127)"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.system.code);
        // The same error is planted in all three operations, so write, fetch and remove must
        // translate it alike. Opening still succeeds because it does not call the store.
        store.fail_write = store.fail_read = store.fail_remove = tc.system;
        auto c = open_jdoe();
        for (auto error : {c.write_password("pw").error(), c.fetch_password().error(), c.remove().error()}) {
            EXPECT_EQ(error.kind(), tc.kind);
            EXPECT_EQ(error.text(), tc.text);
            EXPECT_EQ(Error(error).text, tc.text);
        }
        // A store that fails also makes exists() false, so false alone does not prove that the
        // credential is absent.
        EXPECT_FALSE(c.exists());
    }
}

TEST_F(VaultTest, BlobsThatAreNotAPasswordAreBadData) {
    const std::vector<std::vector<unsigned char>> blobs = {
        {'a', 0, 'b'},             // odd byte count
        {0x00, 0xD8},              // high surrogate at the end
        {0x00, 0xDC, 'a', 0},      // low surrogate first
        {0x00, 0xD8, 'a', 0},      // high surrogate, then no low one
        {'p', 0, 0, 0, 'w', 0},    // a NUL inside: sent, it would be cut short
        {'p', 0, 0, 0},            // a NUL at the end
    };
    auto c = open_jdoe();
    for (const auto& blob : blobs) {
        // The bytes are put straight into the fake, bypassing write_password, so that
        // fetch_password meets them exactly as listed.
        store.store[kTarget] = {"someone", "", blob};
        auto r = c.fetch_password();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), Kind::BadData);
        // The text names UTF-8 although blobs hold UTF-16, and it is the same for each kind of bad
        // blob.
        EXPECT_EQ(r.error().text(), "Data is not UTF-8 encoded");
        // The record is present, yet exists() is false: it takes a readable password, not just an
        // entry under the target name.
        EXPECT_FALSE(c.exists());
    }
}

TEST_F(VaultTest, UserNameLimitCountsUtf8BytesAndIsCheckedBeforeAnySystemCall) {
    struct Case {
        std::string user;
        bool opens;
    };
    const std::vector<Case> cases = {
        {std::string(513, 'u'), true},
        {std::string(514, 'u'), false},
        {std::string(511, 'u') + "é", true},   // 513 bytes
        {std::string(512, 'u') + "é", false},  // 514 bytes, only 513 characters
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.user.size());
        auto r = VaultCredential::open(store, kService, tc.user);
        ASSERT_EQ(r.has_value(), tc.opens);
        if (!tc.opens) {
            EXPECT_EQ(r.error().kind(), Kind::AttributeTooLong);
            EXPECT_EQ(r.error().text(), "Attribute 'user' is longer than platform limit of 513 chars");
        }
    }
    // The counters are not reset between rows, so this covers accepted and refused names alike.
    EXPECT_EQ(calls(), 0);
}

TEST_F(VaultTest, PasswordLimitCountsUtf16UnitsAndWritesNothingBeyondIt) {
    struct Case {
        std::string password;
        bool fits;
    };
    const std::string clef = "\U0001D11E";  // two UTF-16 units, four UTF-8 bytes
    // The limit of 2560 in the error text is in bytes, which is 1280 units of two bytes. With the
    // clef's two units, 1278 letters make exactly 1280 and fit, while 1279 make 1281 and do not.
    const std::vector<Case> cases = {
        {std::string(1280, 'a'), true},
        {std::string(1281, 'a'), false},
        {std::string(1278, 'a') + clef, true},
        {std::string(1279, 'a') + clef, false},
        {std::string(1280, '\x7F').replace(0, 1, "é"), true},  // 1281 bytes, 1280 units
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.password.size());
        // Rows that fit leave a record and a counted write behind, so both are cleared or the
        // checks on a refused row would see the previous one.
        store.store.clear();
        store.writes = 0;
        auto c = open_jdoe();
        auto r = c.write_password(tc.password);
        if (tc.fits) {
            ASSERT_TRUE(r);
            EXPECT_EQ(c.fetch_password()->view(), tc.password);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind(), Kind::AttributeTooLong);
            EXPECT_EQ(r.error().text(),
                      "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
            EXPECT_EQ(store.writes, 0);
            EXPECT_TRUE(store.store.empty());
        }
    }
}

// The byte 0xFF cannot occur in UTF-8, so the password cannot be converted to UTF-16. The error is
// the same kind as for an unreadable blob, but here nothing has been stored.
TEST_F(VaultTest, InvalidUtf8PasswordIsRefusedBeforeWriting) {
    auto c = open_jdoe();
    auto r = c.write_password("pass\xFF");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Kind::BadData);
    EXPECT_EQ(store.writes, 0);
}

}  // namespace
}  // namespace norvex::vault
