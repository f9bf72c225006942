/*
 * Runs the check command against a fake system and compares its complete output with the expected
 * text or JSON document. A test fills the fake vault and, where records matter, the fake registry
 * file, then calls run_check through its fixture's helper. With a remote path the command asks the
 * vault about one credential; without one it picks the user's records from the registry and asks
 * the vault about each of them. Output accumulates in fake.out.text, so a test that runs the
 * command again and checks the output clears it in between.
 */
#include <gtest/gtest.h>

#include "command_test_support.h"
#include "vault/vault.h"

namespace norvex::testing {
namespace {

class CheckCommand : public CommandTest {
protected:
    // Leaves the remote-path option out altogether, which selects the search through the registry.
    // That differs from passing an empty path, which still takes the route of a single credential.
    Result<void> check(const std::string& user) { return commands::run_check(fake.sys, command_args("check", {{"username", user}})); }
    Result<void> check(const std::string& user, const std::string& path) {
        return commands::run_check(fake.sys, command_args("check", {{"username", user}, {"remote-path", path}}));
    }
};

// The service name follows from the pair, with each backslash turned into an underscore:
// \\fileserver\projects gives __fileserver_projects and CORP\jdoe gives CORP_jdoe, joined behind
// "Norvex_". The tests that pass a path rely on this, because there the command derives the name
// itself.
const auto kProjects = record(R"(CORP\jdoe)", R"(\\fileserver\projects)", "Norvex___fileserver_projects_CORP_jdoe");

TEST_F(CheckCommand, WithPathAsksTheVaultDirectlyAndNeverReadsTheRegistry) {
    // The registry lists nothing readable and cannot even be read: neither matters here.
    fake.files.read_errors.emplace(kRegistryPath, Error{"Access is denied. (os error 5)"});
    // Puts the credential in the vault only; no registry record is written. Together with the read
    // error above, a success can come from nothing but the vault.
    store(kProjects);

    ASSERT_TRUE(check(R"(CORP\jdoe)", R"(\\fileserver\projects)"));
    EXPECT_EQ(out(), lines({R"([SUCCESS] Credentials found for user 'CORP\jdoe')",
                            "  Service: Norvex___fileserver_projects_CORP_jdoe",
                            R"(  Username: CORP\jdoe)",
                            R"(  Remote Path: \\fileserver\projects)"}));
    // The command creates the registry folder even on the route that never reads the registry
    // file.
    EXPECT_TRUE(fake.files.dirs.contains(kRegistryFolder));

    fake.out.text.clear();
    // With the vault emptied the same call still succeeds: a missing credential is an answer, not
    // a failure. The service name is printed all the same, since it is derived from the user and
    // the path.
    fake.credentials.store.clear();
    ASSERT_TRUE(check(R"(CORP\jdoe)", R"(\\fileserver\projects)"));
    EXPECT_EQ(out(), lines({R"([INFO] No credentials found for user 'CORP\jdoe' and path '\\fileserver\projects')",
                            "  Service: Norvex___fileserver_projects_CORP_jdoe",
                            "",
                            "To store credentials, run:",
                            R"(  norvex store -u CORP\jdoe -r \\fileserver\projects)"}));
}

// A vault that cannot be asked is an error, never "no credentials found"; data
// that is no password is shown as stored, with the way out.
TEST_F(CheckCommand, WithPathTheVaultsAnswerDecidesAndItsFailureIsAnError) {
    // Fails any read of the vault until it is reset below, whichever credential is asked for.
    fake.credentials.fail_read = fakes::no_logon_session();
    auto unavailable = check("u", "");  // an empty path is still a path
    ASSERT_FALSE(unavailable);
    // The expected text is built by the same conversion from system error to vault error to Error,
    // so this test checks that the failure is passed on and does not pin its wording.
    EXPECT_EQ(unavailable.error().text, Error(vault::VaultError::from_system(fakes::no_logon_session())).text);
    EXPECT_EQ(out(), "");

    fake.credentials.fail_read.reset();
    store_bad_data(record("u", R"(\\srv\share)", "Norvex___srv_share_u"));
    ASSERT_TRUE(check("u", R"(\\srv\share)"));
    EXPECT_EQ(out(), lines({R"([WARNING] A credential is stored for user 'u' and path '\\srv\share', but what it holds is not a password)",
                            "  Service: Norvex___srv_share_u",
                            "",
                            "To store the password again, run:",
                            R"(  norvex store -u u -r \\srv\share)",
                            "Or to remove it, run:",
                            R"(  norvex delete -u u -r \\srv\share)"}));

    fake.out.text.clear();
    // A user name that is too long is refused before anything is printed, so the output stays
    // empty instead of claiming that no credentials were found.
    auto r = check(kTooLongUser, R"(\\srv\share)");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, testing::kTooLongUserError);
    EXPECT_EQ(out(), "");
}

TEST_F(CheckCommand, ListsOnlyReadableRecordsOfTheUserInAnyCaseNumberedInRegistryOrder) {
    // The second record's service name is not what the path would derive: the
    // stored value is the one to use.
    const auto first = record(R"(CORP\jdoe)", R"(\\a\one)", "Norvex___a_one_CORP_jdoe");
    const auto second = record(R"(CORP\jdoe)", R"(\\b\two)", "Norvex_custom", "2025-03-15 17:02:08 UTC");
    const auto third = record(R"(CORP\jdoe)", R"(\\c\three)", "Norvex___c_three_CORP_jdoe");
    const auto other_case = record(R"(corp\jdoe)", R"(\\d\four)", "Norvex___d_four_corp_jdoe");
    const auto other_user = record(R"(CORP\jdoe2)", R"(\\a\one)", "Norvex___a_one_CORP_jdoe2");
    // The numbers in the output count readable records only, not positions in the file. The first
    // record has no credential and is left out, so other_case, second in the file, becomes 1 and
    // second, fourth in the file, becomes 2. The third record is stored with bad data and gets a
    // warning after the list instead of a number.
    write_registry({first, other_case, other_user, second, third});
    // This credential is readable, so only the comparison of user names keeps it out of the list:
    // CORP\jdoe2 merely begins with the name asked for.
    store(other_user);
    store(other_case);
    store(second);
    store_bad_data(third);

    ASSERT_TRUE(check(R"(CORP\jdoe)"));
    EXPECT_EQ(out(), lines({R"(Searching registry for credentials for user 'CORP\jdoe'...)",
                            "",
                            R"([SUCCESS] Found 2 valid credential(s) for user 'CORP\jdoe':)",
                            "",
                            R"(  1. Remote Path: \\d\four)",
                            "     Service: Norvex___d_four_corp_jdoe",
                            R"(     Username: corp\jdoe)",
                            "     Stored: 2025-03-14 09:26:53 UTC",
                            "",
                            R"(  2. Remote Path: \\b\two)",
                            "     Service: Norvex_custom",
                            R"(     Username: CORP\jdoe)",
                            "     Stored: 2025-03-15 17:02:08 UTC",
                            "",
                            R"([WARNING] The credential of \\c\three is stored, but what it holds is not a password.)",
                            R"(   Store the password again: norvex store -u CORP\jdoe -r \\c\three)",
                            R"(   Or remove it: norvex delete -u CORP\jdoe -r \\c\three)",
                            "",
                            "To map any of these shares, run:",
                            R"(  norvex map -d <drive>: -u CORP\jdoe -r <remote_path>)"}));
    EXPECT_EQ(fake.credentials.reads, 4);  // one fetch per record of the user, nothing cached
}

// The count in the warning covers both kinds of unusable record: one without a credential and one
// with bad data make 2. The one with bad data is also named on its own, because storing or
// deleting it is the remedy there, while cleanup would keep its record.
TEST_F(CheckCommand, WarnsWithTheCountOfAllRecordsWhenNoneIsReadable) {
    const auto missing = record("u", R"(\\a\one)", "Norvex___a_one_u");
    const auto bad_data = record("u", R"(\\b\two)", "Norvex___b_two_u");
    const auto no_session = record("u", R"(\\c\three)", "Norvex___c_three_u");
    write_registry({missing, bad_data});
    store_bad_data(bad_data);

    ASSERT_TRUE(check("u"));
    EXPECT_EQ(out(), lines({"Searching registry for credentials for user 'u'...", "",
                            "[WARNING] Found 2 entries in registry, but none have valid credentials.",
                            R"([WARNING] The credential of \\b\two is stored, but what it holds is not a password.)",
                            R"(   Store the password again: norvex store -u u -r \\b\two)",
                            R"(   Or remove it: norvex delete -u u -r \\b\two)",
                            "   The registry may be out of sync. Try running: norvex cleanup"}));

    // A vault that cannot be asked about one record fails the check before any verdict is shown.
    fake.out.text.clear();
    // The record that fails comes last, after two that the vault can answer for. Only the heading
    // is printed, which shows that the verdict on the earlier records is held back until the vault
    // has answered for all of them.
    write_registry({missing, bad_data, no_session});
    store(no_session);
    fail_read(no_session, fakes::no_logon_session());
    auto unavailable = check("u");
    ASSERT_FALSE(unavailable);
    EXPECT_EQ(unavailable.error().text, Error(vault::VaultError::from_system(fakes::no_logon_session())).text);
    EXPECT_EQ(out(), lines({"Searching registry for credentials for user 'u'...", ""}));
}

TEST_F(CheckCommand, NoRecordsForTheUser) {
    // A template: "{}" stands for the user name and is filled in for each case below.
    const std::string no_records = lines({"[INFO] No credentials found in registry for user '{}'.",
                                          "",
                                          "To store new credentials, run:",
                                          R"(  norvex store -u {} -r <\\server\share>)",
                                          "",
                                          "Note: If you have existing credentials that aren't showing up,",
                                          "      they may have been created outside of Norvex or the registry",
                                          "      may be out of sync. Try running: norvex cleanup"});
    // An empty file means that no registry file exists, which is a different case from a file
    // whose content is not a registry. Both must end in the same message as a registry without a
    // matching record.
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::string user;
    };
    const Case cases[] = {
        {"no registry file", std::nullopt, R"(CORP\jdoe)"},
        {"another user", registry_json({kProjects}), R"(CORP\jdoe2)"},
        {"empty user name", registry_json({kProjects}), ""},
        {"file that is not a registry", "{\"username\": 1}", R"(CORP\jdoe)"},
    };
    // The cases share one fixture, so output, files and folders are reset each time. Clearing the
    // folders also makes the last check of the loop meaningful: the registry folder can only be
    // there because this run created it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.out.text.clear();
        fake.files.files.clear();
        fake.files.dirs.clear();
        if (c.file) fake.files.files[kRegistryPath] = *c.file;
        // The credential is in the vault in each case and is still not found: without a path, a
        // credential is reached only through its registry record.
        store(kProjects);

        ASSERT_TRUE(check(c.user));
        std::string expected = no_records;
        // Replaces one placeholder after another until none is left. It starts from the beginning
        // each time, so a user name that itself contained "{}" would keep the loop going forever.
        for (auto at = expected.find("{}"); at != std::string::npos; at = expected.find("{}"))
            expected.replace(at, 2, c.user);
        EXPECT_EQ(out(), "Searching registry for credentials for user '" + c.user + "'...\n\n" + expected);
        EXPECT_EQ(registry_exists(), c.file.has_value());  // nothing is written
        EXPECT_TRUE(fake.files.dirs.contains(kRegistryFolder));
    }
}

TEST_F(CheckCommand, RegistryFailures) {
    // Without a roaming folder both forms fail before they print anything, even the one with a
    // path, which has no need of the registry's content.
    fake.folders.roaming.reset();
    auto r = check("u");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Could not find config directory");
    r = check("u", R"(\\srv\share)");
    ASSERT_FALSE(r);
    EXPECT_EQ(out(), "");

    fake.folders.roaming = "C:\\Users\\jdoe\\AppData\\Roaming";
    fake.files.files[kRegistryPath] = "[]";
    // Here the folder is known and only reading the file fails. By then the heading is already
    // printed, so it remains in the output in front of the error.
    fake.files.read_errors.emplace(kRegistryPath, Error{"Access is denied. (os error 5)"});
    r = check("u");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Access is denied. (os error 5)");
    EXPECT_EQ(out(), "Searching registry for credentials for user 'u'...\n\n");
}

class CheckJson : public CommandTest {
protected:
    // Takes the options as a list so that one helper serves both forms, with and without a remote
    // path, and adds the json flag to each call.
    Result<void> check(std::initializer_list<std::pair<const char*, std::string>> values) {
        return commands::run_check(fake.sys, command_args("check", values, {"json"}));
    }
};

// Every record of the user is judged and shown, not only the readable ones.
TEST_F(CheckJson, EveryRecordOfTheUserWithItsState) {
    const auto missing = record(R"(CORP\jdoe)", R"(\\a\one)", "Norvex___a_one_CORP_jdoe");
    const auto other_user = record(R"(CORP\ops)", R"(\\a\one)", "Norvex___a_one_CORP_ops");
    const auto other_case = record(R"(corp\JDOE)", R"(\\b\two)", "Norvex___b_two_corp_JDOE");
    const auto denied = record(R"(CORP\jdoe)", R"(\\c\three)", "Norvex___c_three_CORP_jdoe");
    write_registry({missing, other_user, other_case, kProjects, denied});
    store(other_user);
    store(other_case);
    store(kProjects);
    store(denied);
    // Fails the read of this one credential while the others stay readable. It is the last record
    // in the file, so the command has judged the ones before it and must still print none of them.
    fail_read(denied, fakes::access_denied());

    auto unavailable = check({{"username", R"(CORP\jdoe)"}});
    ASSERT_FALSE(unavailable);  // no document: the vault could not be asked about every record
    EXPECT_EQ(unavailable.error().text, Error(vault::VaultError::from_system(fakes::access_denied())).text);
    EXPECT_EQ(out(), "");

    fake.credentials.fail_read_for.clear();
    // The same record now answers with data that is no password, which is a state to report,
    // "unreadable", and no longer a failure of the command.
    store_bad_data(denied);
    ASSERT_TRUE(check({{"username", R"(CORP\jdoe)"}}));
    EXPECT_EQ(out(), document_line({{"version", 1},
                                    {"command", "check"},
                                    {"username", R"(CORP\jdoe)"},
                                    {"credentials",
                                     {record_object(missing, "missing"), record_object(other_case, "ok"),
                                      record_object(kProjects, "ok"), record_object(denied, "unreadable")}}}));

    fake.out.text.clear();
    ASSERT_TRUE(check({{"username", "nobody"}}));
    // Written out in full to pin the exact form: the order of the members, no spaces, one line
    // end. A user without records gets an empty list and success, not an error or a message.
    EXPECT_EQ(out(), "{\"version\":1,\"command\":\"check\",\"username\":\"nobody\",\"credentials\":[]}\n");
    EXPECT_EQ(fake.err.text, "");
}

TEST_F(CheckJson, WithPathTheVaultAloneAnswers) {
    fake.files.read_errors.emplace(kRegistryPath, Error{"Access is denied. (os error 5)"});
    // The two documents differ in the state alone; the service name is given even when nothing is
    // stored under it.
    auto expected = [](const char* state) {
        return document_line({{"version", 1},
                              {"command", "check"},
                              {"username", kProjects.key.username()},
                              {"remote_path", kProjects.key.remote_path()},
                              {"service_name", kProjects.service_name},
                              {"state", state}});
    };
    ASSERT_TRUE(check({{"username", kProjects.key.username()}, {"remote-path", kProjects.key.remote_path()}}));
    EXPECT_EQ(out(), expected("missing"));

    fake.out.text.clear();
    store(kProjects);
    ASSERT_TRUE(check({{"username", kProjects.key.username()}, {"remote-path", kProjects.key.remote_path()}}));
    EXPECT_EQ(out(), expected("ok"));

    // A credential that cannot even be named fails the command, as without --json.
    fake.out.text.clear();
    auto r = check({{"username", kTooLongUser}, {"remote-path", R"(\\srv\share)"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, kTooLongUserError);
    EXPECT_EQ(out(), "");
}

TEST_F(CheckJson, FailureWritesNoDocument) {
    fake.files.files[kRegistryPath] = "[]";
    // The text form leaves its heading behind on this failure. The JSON form must leave nothing,
    // so that whoever parses the output never meets half a document.
    fake.files.read_errors.emplace(kRegistryPath, Error{"Access is denied. (os error 5)"});
    ASSERT_FALSE(check({{"username", "u"}}));
    EXPECT_EQ(out(), "");
}

}  // namespace
}  // namespace norvex::testing
