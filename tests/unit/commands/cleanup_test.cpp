#include <gtest/gtest.h>

#include "command_test_support.h"

namespace norvex::testing {
namespace {

const std::string kHeader = lines({"Cleaning up credential registry...", ""});
const std::string kClean = "[SUCCESS] Registry is clean - all entries have valid credentials\n";

const auto kA = record("u", R"(\\a\one)", "Norvex___a_one_u");
const auto kB = record("u", R"(\\b\two)", "Norvex___b_two_u");
const auto kC = record("v", R"(\\c\three)", "Norvex___c_three_v");
const auto kD = record("v", R"(\\d\four)", "Norvex___d_four_v");

class CleanupCommand : public CommandTest {
protected:
    Result<void> cleanup() { return commands::run_cleanup(fake.sys, command_args("cleanup")); }
};

TEST_F(CleanupCommand, WithoutRegistryFileNothingIsWritten) {
    ASSERT_TRUE(cleanup());
    EXPECT_EQ(out(), kHeader + kClean);
    EXPECT_TRUE(fake.files.dirs.contains(kRegistryFolder));
    EXPECT_FALSE(registry_exists());
}

TEST_F(CleanupCommand, AllReadableLeavesTheFileByteForByte) {
    // Not in the writer's layout: another member and the array form of a record.
    const std::string file = R"([{"note": {"x": [1]}, "username": "u", "remote_path": "\\\\a\\one",)"
                             R"( "service_name": "Norvex___a_one_u", "stored_date": "d"},)"
                             R"( ["v", "\\\\c\\three", "Norvex___c_three_v", "d"]])";
    fake.files.files[kRegistryPath] = file;
    store(kA);
    store(kC);

    ASSERT_TRUE(cleanup());
    EXPECT_EQ(out(), kHeader + kClean);
    EXPECT_EQ(registry_file(), file);
    EXPECT_EQ(fake.files.replaces, 0);
}

// A credential whose data is no password is still in the vault: its record stays.
TEST_F(CleanupCommand, DropsEveryRecordWhoseCredentialIsGoneOrUnusable) {
    const auto too_long = record(kTooLongUser, R"(\\e\five)", "Norvex___e_five_uuu");
    // Two records of one share are judged separately.
    write_registry({kA, kB, too_long, kC, kA, kD});
    store(kA);
    store_bad_data(kB);
    store(kD);

    ASSERT_TRUE(cleanup());
    const std::string kept_b = lines({R"([WARNING] Kept the record of u on \\b\two: its credential is stored, but what )"
                                      "it holds is not a password.",
                                      R"(   Store the password again: norvex store -u u -r \\b\two)",
                                      R"(   Or remove it: norvex delete -u u -r \\b\two)"});
    EXPECT_EQ(out(), kHeader + kept_b +
                         lines({"[SUCCESS] Cleaned up 2 orphaned entries from registry",
                                "  Registry is now synchronized with Windows Credential Manager"}));
    EXPECT_EQ(registry_file(), registry_json({kA, kB, kA, kD}));
    EXPECT_EQ(fake.credentials.reads, 5);

    // Nothing to drop: what was kept, and why, rather than that all is valid.
    fake.out.text.clear();
    ASSERT_TRUE(cleanup());
    EXPECT_EQ(out(), kHeader + kept_b +
                         "[SUCCESS] No orphaned entries; 1 kept whose credential holds no password (see above)\n");
    EXPECT_EQ(fake.credentials.writes + fake.credentials.removes, 0);  // the vault is only read

    fake.out.text.clear();
    fake.credentials.store.clear();
    ASSERT_TRUE(cleanup());
    EXPECT_EQ(out(), kHeader + lines({"[SUCCESS] Cleaned up 4 orphaned entries from registry",
                                      "  Registry is now synchronized with Windows Credential Manager"}));
    EXPECT_EQ(registry_file(), "[]");
}

// A vault that cannot be asked says nothing about the records: the registry
// must survive it instead of being emptied.
TEST_F(CleanupCommand, UnreachableVaultEndsTheCommandWithTheRegistryUnchanged) {
    struct Case {
        const char* name;
        std::optional<Error> all_reads, last_read;
        std::string error;
    };
    const Case cases[] = {
        {"no logon session", fakes::no_logon_session(), std::nullopt,
         "Windows Credential Manager could not be asked: System failure 1312. (os error 1312)"},
        {"failure on one record, after a dropped one", std::nullopt, fakes::access_denied(), "Windows Credential Manager failed: System failure 5. (os error 5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandWorld w;
        w.write_registry({kA, kB, kC});
        const std::string before = w.registry_file();
        w.store(kA);
        w.store(kC);
        w.fake.credentials.fail_read = c.all_reads;
        if (c.last_read) w.fail_read(kC, *c.last_read);

        auto r = commands::run_cleanup(w.fake.sys, command_args("cleanup"));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, c.error);
        EXPECT_EQ(w.out(), kHeader);
        EXPECT_EQ(w.registry_file(), before);
        EXPECT_EQ(w.fake.files.replaces, 0);
    }
}

TEST_F(CleanupCommand, RegistryFailures) {
    const Error denied{"Access is denied. (os error 5)"};
    fake.folders.roaming.reset();
    auto r = cleanup();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Could not find config directory");
    EXPECT_EQ(out(), "");

    fake.folders.roaming = "C:\\Users\\jdoe\\AppData\\Roaming";
    write_registry({kA, kB});
    store(kA);
    for (auto* errors : {&fake.files.read_errors, &fake.files.write_errors}) {
        fake.out.text.clear();
        errors->emplace(kRegistryPath, denied);
        r = cleanup();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, denied.text);
        EXPECT_EQ(out(), kHeader);  // no result line
        EXPECT_EQ(registry_file(), registry_json({kA, kB}));
        errors->clear();
    }
}

// A store that did not finish left its mark and a credential of this program
// that no record names: cleanup names it and removes it, and the mark with it.
// Credentials of other programs, and of this one with a record, stay.
TEST_F(CleanupCommand, RemovesCredentialsWithoutARecordAfterAStoreThatDidNotFinish) {
    const std::string mark = std::string(kRegistryPath) + ".pending";
    write_registry({kA});
    store(kA);
    fake.credentials.put("u.Norvex___b_two_u", "u", "pw");               // no record: goes
    fake.credentials.put("U.NORVEX___A_ONE_U", "U", "pw");               // kA in another case: stays
    fake.credentials.store["x.Norvex___c_x"] = {"x", "other tool", {}};  // another program's: stays
    fake.credentials.put("server.example", "u", "pw");                   // not of this program's form: stays
    fake.files.files[mark] = "u.Norvex___b_two_u\n";

    ASSERT_TRUE(cleanup());
    EXPECT_EQ(out(), kHeader +
                         lines({"Removing 1 credential(s) without a registry record from Windows Credential Manager:",
                                "  u.Norvex___b_two_u"}) +
                         kClean);
    EXPECT_FALSE(fake.credentials.store.contains("u.Norvex___b_two_u"));
    EXPECT_EQ(fake.credentials.store.size(), 4u);
    EXPECT_FALSE(fake.files.files.contains(mark));

    // Without the mark the vault is not listed at all.
    fake.out.text.clear();
    fake.credentials.put("u.Norvex___b_two_u", "u", "pw");
    ASSERT_TRUE(cleanup());
    EXPECT_EQ(out(), kHeader + kClean);
    EXPECT_EQ(fake.credentials.enumerations, 1);
    EXPECT_TRUE(fake.credentials.store.contains("u.Norvex___b_two_u"));
}

// With a file that is not a registry document every credential would look
// unrecorded: nothing is removed and the mark stays.
TEST_F(CleanupCommand, RemovesNothingWithoutAValidRegistry) {
    const std::string mark = std::string(kRegistryPath) + ".pending";
    fake.files.files[kRegistryPath] = "{ not json";
    fake.files.files[mark] = "u.Norvex___a_one_u\n";
    store(kA);
    ASSERT_TRUE(cleanup());
    EXPECT_TRUE(stored(kA));
    EXPECT_TRUE(fake.files.files.contains(mark));
}

}  // namespace
}  // namespace norvex::testing
