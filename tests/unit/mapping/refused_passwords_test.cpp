#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "mapping/refused_passwords.h"

namespace norvex::testing {
namespace {

const std::string kFile = std::string(kRegistryFolder) + "\\refused_credentials.json";
const Error kRefused = fakes::os_error(ErrorKind::LogonFailure, 1326);

const auto kA = record(R"(CORP\jdoe)", R"(\\fs\a)", "Norvex___fs_a_CORP_jdoe");
const auto kB = record(R"(CORP\jdoe)", R"(\\fs\b)", "Norvex___fs_b_CORP_jdoe");
const auto kC = record(R"(corp\JDOE)", R"(\\fs\c)", "Norvex___fs_c_corp_JDOE");   // the same user, written otherwise
const auto kOwn = record(R"(CORP\jdoe)", R"(\\fs\own)", "Norvex___fs_own_CORP_jdoe");  // a password of its own
const auto kOps = record(R"(CORP\ops)", R"(\\fs\a)", "Norvex___fs_a_CORP_ops");       // another user, the same password

class RefusedPasswords : public CommandTest {
protected:
    void put(const registry::CredentialEntry& e, std::string_view password) {
        fake.credentials.put(e.key.username() + "." + e.service_name, e.key.username(), password);
    }
    Result<void> refuse(const registry::CredentialEntry& e, std::string_view password = "pw") {
        return mapping::remember_refusal(fake.sys, kRefused, e.key, e.service_name, password);
    }
    std::vector<std::string> held_back() {
        std::vector<std::string> paths;
        for (const auto& r : mapping::load_refusals(fake.sys)) paths.push_back(r.key.remote_path());
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

// A refusal is of the password: every credential of the user that holds it at
// that moment is held back, each on its own, so that a new password for one
// (or its deletion) frees that one only.
TEST_F(RefusedPasswords, EveryCredentialOfTheUserHoldingTheRefusedPasswordIsHeldBackOnItsOwn) {
    write_registry({kA, kB, kC, kOwn, kOps});
    for (const auto& e : {kA, kB, kC, kOps}) put(e, "pw");
    put(kOwn, "other");

    ASSERT_TRUE(refuse(kA));
    EXPECT_EQ(held_back(), (std::vector<std::string>{R"(\\fs\a)", R"(\\fs\b)", R"(\\fs\c)"}));
    ASSERT_EQ(fake.events.events.size(), 1u);  // the one refused try
    EXPECT_EQ(fake.events.events[0].inserts[1], R"(\\fs\a)");
    // Nothing of the password is kept: only names, the code and the date.
    for (const auto& [name, fields] : fake.user_records.keys["RefusedCredentials"])
        EXPECT_EQ(std::count(fields.begin(), fields.end(), "pw"), 0) << name;

    ASSERT_TRUE(mapping::clear_refusal(fake.sys, kA.key));  // a new password stored for \\fs\a
    EXPECT_EQ(held_back(), (std::vector<std::string>{R"(\\fs\b)", R"(\\fs\c)"}));
    EXPECT_EQ(fake.err.text, "");
}

// The user's registry is where refusals live; the file of earlier versions is
// still read (and cleared), and written when the registry cannot be. Only when
// neither takes the refusal is it an error.
TEST_F(RefusedPasswords, TheFileIsReadBesideTheUsersRegistryAndTakesOverWhenItCannotBeWritten) {
    ASSERT_TRUE(registry::record_refusal(fake.files, fake.clock, kFile,
                                         {kB.key, kB.service_name, 2242, "2024-01-01 00:00:00 UTC"}));
    ASSERT_TRUE(refuse(kA));
    EXPECT_EQ(held_back(), (std::vector<std::string>{R"(\\fs\a)", R"(\\fs\b)"}));
    EXPECT_EQ(registry::read_refused_credentials(fake.files, kFile)->size(), 1u);

    ASSERT_TRUE(mapping::clear_refusal(fake.sys, kB.key));
    EXPECT_FALSE(fake.files.files.contains(kFile));

    fake.user_records.fail_write = fakes::access_denied();
    ASSERT_TRUE(refuse(kC));
    EXPECT_EQ(registry::read_refused_credentials(fake.files, kFile)->size(), 1u);
    EXPECT_EQ(held_back(), (std::vector<std::string>{R"(\\fs\a)", R"(\\fs\c)"}));

    fake.files.files.erase(kFile);
    fake.files.write_errors[kFile] = fakes::access_denied();
    auto unrecorded = refuse(kC);
    ASSERT_FALSE(unrecorded);
    EXPECT_EQ(unrecorded.error().text,
              R"(The refusal of the password of corp\JDOE on \\fs\c could be recorded nowhere, so the next run )"
              "would try it again: the user's registry: System failure 5. (os error 5); System failure 5. (os error "
              "5)");
    EXPECT_EQ(fake.events.events.size(), 3u);  // every refused try is reported
}

// What cannot be read holds back what the other record knows, after a warning.
TEST_F(RefusedPasswords, AnUnreadableRecordLeavesTheOtherOneHeldBack) {
    ASSERT_TRUE(registry::record_refusal(fake.files, fake.clock, kFile,
                                         {kB.key, kB.service_name, 1326, "2024-01-01 00:00:00 UTC"}));
    ASSERT_TRUE(refuse(kA, "no credential holds this"));

    fake.files.read_errors[kFile] = fakes::access_denied();
    EXPECT_EQ(held_back(), (std::vector<std::string>{R"(\\fs\a)"}));
    EXPECT_EQ(fake.err.text, "[WARNING] Only the refused passwords recorded in the user's registry are held back: "
                             "System failure 5. (os error 5)\n");

    fake.err.text.clear();
    fake.files.read_errors.clear();
    fake.user_records.fail_read = fakes::access_denied();
    EXPECT_EQ(held_back(), (std::vector<std::string>{R"(\\fs\b)"}));
    EXPECT_TRUE(fake.err.text.starts_with("[WARNING] The refused passwords recorded in the user's registry cannot "
                                          "be read"))
        << fake.err.text;
}

}  // namespace
}  // namespace norvex::testing
