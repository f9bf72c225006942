// Win32Credentials and VaultCredential against the prefix's Credential Manager.
// Every record is read back with CredReadW, independently of the code under test.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincred.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/win32_system.h"
#include "vault/vault.h"

namespace norvex::vault {
namespace {

using Kind = VaultError::Kind;
using Blob = std::vector<unsigned char>;

// Holds copies of the fields, so it stays valid after the system's buffer is freed. Only the alias
// keeps null apart from empty; a null user or comment is read as an empty string.
struct Record {
    DWORD type = 0, persist = 0, attribute_count = 0;
    std::wstring user, comment;
    std::optional<std::wstring> alias;  // nullopt: a null pointer
    Blob blob;
};

// Gives nullopt whenever CredReadW fails, whatever the reason, and not only when the record is
// missing.
std::optional<Record> read_record(const std::string& target) {
    CREDENTIALW* c = nullptr;
    if (!CredReadW(platform::win32::widen(target).c_str(), CRED_TYPE_GENERIC, 0, &c)) return std::nullopt;
    // The strings and the blob lie in the buffer that CredReadW allocated, so everything has to be
    // copied before CredFree.
    Record r{c->Type, c->Persist, c->AttributeCount, c->UserName ? c->UserName : L"",
             c->Comment ? c->Comment : L"", std::nullopt,
             Blob(c->CredentialBlob, c->CredentialBlob + c->CredentialBlobSize)};
    if (c->TargetAlias) r.alias = c->TargetAlias;
    CredFree(c);
    return r;
}

// A generic credential as some other program might write it.
void write_foreign(const std::string& target, const wchar_t* user, Blob blob) {
    // The structure below holds bare pointers into these strings and the blob, so they must live
    // until CredWriteW returns.
    std::wstring wtarget = platform::win32::widen(target);
    std::wstring comment = L"written by another tool";
    CREDENTIALW c{};
    c.Type = CRED_TYPE_GENERIC;
    c.TargetName = wtarget.data();
    c.UserName = const_cast<wchar_t*>(user);
    c.Comment = comment.data();
    // The size counts bytes, not characters, so odd lengths that no UTF-16 text could have can be
    // written too.
    c.CredentialBlobSize = static_cast<DWORD>(blob.size());
    c.CredentialBlob = blob.empty() ? nullptr : blob.data();
    c.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&c, 0)) << GetLastError();
}

// Builds the expected bytes with shifts, so the result does not depend on the machine's byte
// order. The key emoji U+1F511 is the pair D83D DD11 and becomes 3D D8 11 DD.
Blob utf16le(const std::u16string& s) {
    Blob b;
    for (char16_t u : s) {
        b.push_back(static_cast<unsigned char>(u & 0xFF));
        b.push_back(static_cast<unsigned char>(u >> 8));
    }
    return b;
}

// Works on the real credential store, which outlives the process, so tests are kept apart by their
// names and each one cleans up after itself.
class CredentialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Unique per process and test, so runs sharing a prefix never meet.
        service = "Norvex_vaulttest_" + std::to_string(GetCurrentProcessId()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Has to equal the name VaultCredential forms from the same user and service, because the
        // helpers and TearDown address the record by this string.
        target = "CORP\\tester." + service;
    }
    // The result is ignored, since a test that removed its record leaves nothing to delete. This
    // also clears the record when an ASSERT ends a test early.
    void TearDown() override { CredDeleteW(platform::win32::widen(target).c_str(), CRED_TYPE_GENERIC, 0); }

    VaultCredential open() {
        auto c = VaultCredential::open(store, service, "CORP\\tester");
        EXPECT_TRUE(c);
        return std::move(*c);
    }

    platform::win32::Win32Credentials store;
    std::string service, target;
};

TEST_F(CredentialsTest, StoresTheExactRecordAndReadsThePasswordBack) {
    struct Case {
        std::string password;
        std::u16string utf16;
    };
    // Nothing is removed between rows, so each write replaces the record before it. The empty
    // password follows a longer one and must leave none of its bytes, and 1280 units is the
    // longest password allowed.
    const std::vector<Case> cases = {
        {"pässwörd \U0001F511", u"pässwörd \U0001F511"},
        {"", u""},
        {std::string(1280, 'x'), std::u16string(1280, u'x')},
    };
    auto c = open();
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.password.size());
        ASSERT_TRUE(c.write_password(tc.password));

        auto r = read_record(target);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->type, 1u);
        EXPECT_EQ(r->persist, 3u);
        EXPECT_EQ(r->user, L"CORP\\tester");
        EXPECT_EQ(r->comment, L"norvex 1.1.0.0");
        EXPECT_EQ(r->attribute_count, 0u);
        EXPECT_EQ(r->alias, std::optional<std::wstring>(L""));  // empty, not missing
        EXPECT_EQ(r->blob, utf16le(tc.utf16));

        auto password = c.fetch_password();
        ASSERT_TRUE(password) << password.error().text();
        EXPECT_EQ(password->view(), tc.password);
        EXPECT_TRUE(c.exists());
    }
    ASSERT_TRUE(c.remove());
    EXPECT_FALSE(read_record(target));
}

TEST_F(CredentialsTest, MissingCredentialIsNotFound) {
    auto c = open();
    // Removing an absent credential is an error like fetching one, not a silent success.
    for (auto error : {c.fetch_password().error(), c.remove().error()}) {
        EXPECT_EQ(error.kind(), Kind::NotFound);
        EXPECT_EQ(error.text(), "No matching entry found in secure storage");
    }
    EXPECT_FALSE(c.exists());
}

TEST_F(CredentialsTest, BlobsOfOtherProgramsThatAreNotAPasswordAreBadData) {
    const std::vector<Blob> blobs = {
        {'a', 0, 'b'},            // odd length
        {'a', 0, 0x00, 0xDC},     // a lone low surrogate
        {'a', 0, 0, 0, 'b', 0},   // a NUL inside
    };
    auto c = open();
    for (const auto& blob : blobs) {
        // Each pass overwrites the record under the same target, so one opened credential serves
        // all the blobs.
        write_foreign(target, L"someone", blob);
        auto r = c.fetch_password();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), Kind::BadData);
        EXPECT_EQ(r.error().text(), "Data is not UTF-8 encoded");
        EXPECT_FALSE(c.exists());
    }
}

// Records are found by target name alone: the different user name stored inside does not stop the
// fetch, and the write replaces it along with the comment.
TEST_F(CredentialsTest, CredentialOfAnotherProgramIsFetchedOverwrittenAndRemoved) {
    write_foreign(target, L"someone else", utf16le(u"theirs"));
    auto c = open();
    auto theirs = c.fetch_password();
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->view(), "theirs");

    ASSERT_TRUE(c.write_password("mine"));
    auto r = read_record(target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->user, L"CORP\\tester");
    EXPECT_EQ(r->comment, L"norvex 1.1.0.0");
    // The foreign record was written with CRED_PERSIST_LOCAL_MACHINE, which is 2, so 3 shows that
    // the overwrite replaced the persistence as well.
    EXPECT_EQ(r->persist, 3u);
    EXPECT_EQ(r->blob, utf16le(u"mine"));

    ASSERT_TRUE(c.remove());
    EXPECT_FALSE(read_record(target));
}

}  // namespace
}  // namespace norvex::vault
