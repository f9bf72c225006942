/*
 * Runs the delete command against a fake system, with the answers to its questions queued as lines
 * of standard input. Given a share, the command looks up that one credential, asks for
 * confirmation, removes it from the vault and only then updates the registry. Given only a user,
 * it first finds which of the user's records have a stored credential and, if there are several,
 * asks for a number. The tests compare the output as well as the vault and the registry file, and
 * use the counters of removals and file replacements to show that nothing was touched.
 */
#include <gtest/gtest.h>

#include "command_test_support.h"
#include "vault/vault.h"
#include "registry/refused_credentials.h"

namespace norvex::testing {
namespace {

const auto kProjects =
    record(R"(CORP\jdoe)", R"(\\fileserver\projects)", "Norvex___fileserver_projects_CORP_jdoe", "2025-03-14 09:26:53 UTC");
const auto kBackup = record(R"(CORP\jdoe)", R"(\\nas01\backup)", "Norvex___nas01_backup_CORP_jdoe", "2025-03-15 17:02:08 UTC");
const auto kOther = record("svc_build", R"(\\fileserver\builds)", "Norvex___fileserver_builds_svc_build");

// Ends without a line break because the question waits for its answer on the same line. The
// replies come from the fake console and are not echoed, so the next output follows directly.
const std::string kAboutToDeleteProjects = lines({"About to delete credentials:",
                                                  "  Service: Norvex___fileserver_projects_CORP_jdoe",
                                                  R"(  Username: CORP\jdoe)",
                                                  R"(  Remote Path: \\fileserver\projects)"}) +
                                           "Are you sure? (y/N): ";
const std::string kDeleted = lines({"[SUCCESS] Credentials deleted from Windows Credential Manager", "  Registry: Updated"});
// The closing empty string adds the blank line between the list and whatever follows it: the
// question for a number or the suggested commands.
const std::string kTwoListed = lines({R"(Found 2 credentials for user 'CORP\jdoe':)",
                                      "",
                                      R"(  1. Remote Path: \\fileserver\projects)",
                                      "     Service: Norvex___fileserver_projects_CORP_jdoe",
                                      "     Stored: 2025-03-14 09:26:53 UTC",
                                      "",
                                      R"(  2. Remote Path: \\nas01\backup)",
                                      "     Service: Norvex___nas01_backup_CORP_jdoe",
                                      "     Stored: 2025-03-15 17:02:08 UTC",
                                      ""});

// Kept apart from the test fixture so that a test can also create worlds of its own, as Failures
// does for each of its cases.
struct DeleteWorld : CommandWorld {
    Result<void> delete_share(const std::string& user, const std::string& path, bool yes = false) {
        auto args = command_args("delete", {{"username", user}, {"remote-path", path}});
        if (yes) args.set_flag("yes");
        return commands::run_delete(fake.sys, args);
    }
    Result<void> delete_user(const std::string& user, bool yes = false) {
        auto args = command_args("delete", {{"username", user}});
        if (yes) args.set_flag("yes");
        return commands::run_delete(fake.sys, args);
    }
    // Replaces the whole queue, so replies left over from an earlier run cannot answer a later
    // question. Each question takes one line from the front.
    void answer(std::initializer_list<std::string> stdin_lines) {
        fake.console.stdin_lines.assign(stdin_lines.begin(), stdin_lines.end());
    }
};

// Joins the two bases so that tests use the helpers and the fake directly as members. GoogleTest
// creates a new object for each test, so no state passes from one test to another.
class DeleteCommand : public ::testing::Test, public DeleteWorld {};

TEST_F(DeleteCommand, OneShareAfterConfirmationRemovesVaultCredentialThenItsRecords) {
    // One deletion drops both records of the share, since they name the same credential and
    // neither has anything left to refer to. The record of the other user stays.
    write_registry({kProjects, kOther, kProjects});  // the same share twice, edited by hand
    store(kProjects);
    store(kOther);
    // Accepted although it has blanks in front and a capital letter: the reply is trimmed and
    // compared without regard to case.
    answer({"  Yes\n"});

    ASSERT_TRUE(delete_share(R"(CORP\jdoe)", R"(\\fileserver\projects)"));
    EXPECT_EQ(out(), kAboutToDeleteProjects + kDeleted);
    EXPECT_FALSE(stored(kProjects));
    EXPECT_TRUE(stored(kOther));
    EXPECT_EQ(registry_file(), registry_json({kOther}));
}

// The deleted password's refusal goes with it; another credential's stays.
TEST_F(DeleteCommand, DeletingACredentialForgetsItsRefusal) {
    write_registry({kProjects, kBackup});
    store(kProjects);
    store(kBackup);
    const std::string path = std::string(kRegistryFolder) + "\\refused_credentials.json";
    // Both refusals belong to the same user and differ in share and service name. Only the one of
    // the deleted credential may go, so a match on the user alone would fail this test.
    for (const auto& r : {kProjects, kBackup})
        ASSERT_TRUE(registry::record_refusal(fake.files, fake.clock, path,
                                             {r.key, r.service_name, 1326, "2026-12-17 08:00:00 UTC"}));

    ASSERT_TRUE(delete_share(R"(CORP\jdoe)", R"(\\fileserver\projects)", true));
    auto left = registry::read_refused_credentials(fake.files, path);
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ((*left)[0].key.remote_path(), kBackup.key.remote_path());
}

TEST_F(DeleteCommand, OneShareWithYesDeletesWithoutAsking) {
    write_registry({kProjects});
    store(kProjects);
    answer({"n\n"});  // must not be consulted

    ASSERT_TRUE(delete_share(R"(CORP\jdoe)", R"(\\fileserver\projects)", true));
    EXPECT_EQ(out(), kDeleted);
    EXPECT_FALSE(stored(kProjects));
    // Removing the last record leaves an empty list in the file; the file itself is not deleted.
    EXPECT_EQ(registry_file(), "[]");
    // The queued reply is still there, which proves that the question was skipped and not merely
    // answered or hidden.
    EXPECT_EQ(fake.console.stdin_lines.size(), 1u);
}

TEST_F(DeleteCommand, DecliningChangesNothing) {
    // Only a clear yes deletes. An empty line takes the default shown in capitals, N, and " no y"
    // shows that the reply is judged as a whole: a y somewhere in it is not enough.
    for (const char* reply : {"n\n", "\n", "ok\n", " no y\n"}) {
        SCOPED_TRACE(reply);
        fake.out.text.clear();
        write_registry({kProjects});
        store(kProjects);
        answer({reply});

        ASSERT_TRUE(delete_share(R"(CORP\jdoe)", R"(\\fileserver\projects)"));
        EXPECT_EQ(out(), kAboutToDeleteProjects + "Operation cancelled.\n");
        EXPECT_TRUE(stored(kProjects));
        EXPECT_EQ(fake.credentials.removes, 0);
        // The counters see only what the command does. write_registry and store prepare the fakes
        // without raising them, so zero holds through all rounds of the loop.
        EXPECT_EQ(fake.files.replaces, 0);
    }
}

TEST_F(DeleteCommand, NoCredentialLeavesTheRegistryAlone) {
    // Stored under the path without the trailing backslash: the command line's
    // path derives another service name, so nothing is found.
    write_registry({kProjects});
    store(kProjects);

    // The path is used as typed and not normalised: the trailing backslash makes it another
    // credential, even though the share is the same. Finding nothing counts as success and is
    // reported as information.
    ASSERT_TRUE(delete_share(R"(CORP\jdoe)", R"(\\fileserver\projects\)", true));
    EXPECT_EQ(out(), "[INFO] No credentials found to delete\n");
    EXPECT_TRUE(stored(kProjects));
    EXPECT_EQ(fake.credentials.removes, 0);
    EXPECT_EQ(fake.files.replaces, 0);
}

// A vault that cannot be asked is an error, never "nothing found": the
// credential and its records stay.
TEST_F(DeleteCommand, AVaultThatCannotBeAskedIsAnErrorAndNothingChanges) {
    // Tries both kinds of failure with both forms of the command. They must report the same text,
    // and the form by user must ask the vault before it prints its list, since the output stays
    // empty.
    for (const auto& failure : {fakes::no_logon_session(), fakes::access_denied()}) {
        SCOPED_TRACE(failure.text);
        fake.out.text.clear();
        write_registry({kProjects});
        store(kProjects);
        fail_read(kProjects, failure);

        auto by_share = delete_share(R"(CORP\jdoe)", R"(\\fileserver\projects)", true);
        ASSERT_FALSE(by_share);
        EXPECT_EQ(by_share.error().text, Error(vault::VaultError::from_system(failure)).text);
        auto by_user = delete_user(R"(CORP\jdoe)", true);
        ASSERT_FALSE(by_user);
        EXPECT_EQ(by_user.error().text, by_share.error().text);
        EXPECT_EQ(out(), "");
        EXPECT_TRUE(stored(kProjects));
        EXPECT_EQ(fake.credentials.removes, 0);
        EXPECT_EQ(fake.files.replaces, 0);
    }
}

// Deleting needs no password: a credential whose data is no password is
// confirmed by its pair and removed with its records.
TEST_F(DeleteCommand, ACredentialWhoseDataIsNoPasswordIsDeleted) {
    write_registry({kProjects, kOther});
    store_bad_data(kProjects);
    store(kOther);
    answer({"y\n"});
    ASSERT_TRUE(delete_share(R"(CORP\jdoe)", R"(\\fileserver\projects)"));
    EXPECT_EQ(out(), kAboutToDeleteProjects + kDeleted);
    EXPECT_FALSE(stored(kProjects));
    EXPECT_EQ(registry_file(), registry_json({kOther}));

    fake.out.text.clear();
    write_registry({kProjects});
    store_bad_data(kProjects);
    // The search by user counts a credential with bad data as stored. Otherwise it would be
    // reported as missing, and this form could never remove it.
    ASSERT_TRUE(delete_user(R"(CORP\jdoe)", true));
    // Compares only the end of the output, because the list of what was found comes first in this
    // form.
    EXPECT_TRUE(out().ends_with(kDeleted)) << out();
    EXPECT_FALSE(stored(kProjects));
    EXPECT_EQ(registry_file(), "[]");
}

TEST_F(DeleteCommand, CredentialWithoutRecordIsDeletedAndTheFileNotWritten) {
    write_registry({kOther});
    const std::string before = registry_file();
    store(kProjects);

    ASSERT_TRUE(delete_share(R"(CORP\jdoe)", R"(\\fileserver\projects)", true));
    EXPECT_EQ(out(), kDeleted);
    EXPECT_FALSE(stored(kProjects));
    // No record matches the deleted credential, so the file is not written back at all, not even
    // with the same content.
    EXPECT_EQ(fake.files.replaces, 0);
    EXPECT_EQ(registry_file(), before);
}

TEST_F(DeleteCommand, Failures) {
    const Error denied{"Access is denied. (os error 5)"};
    // Each case injects one fault through arrange, then states the error, whether the credential
    // is still in the vault and what was printed before the failure.
    struct Case {
        const char* name;
        std::function<void(DeleteWorld&)> arrange;
        std::string error;
        bool credential_left;
        std::string printed;
    };
    // The cases follow the order of the command's steps. If the vault refuses, the registry is not
    // touched. If the registry fails, the credential is already gone and its record remains;
    // cleanup drops such a record later. If the question cannot be answered, nothing has been
    // removed yet.
    const Case cases[] = {
        {"vault refuses the removal", [](DeleteWorld& t) { t.fake.credentials.fail_remove = fakes::access_denied(); },
         "Windows Credential Manager failed: System failure 5. (os error 5)", true, ""},
        {"registry cannot be written after the removal",
         [&](DeleteWorld& t) { t.fake.files.write_errors.emplace(kRegistryPath, denied); }, denied.text, false, ""},
        {"registry cannot be read after the removal",
         [&](DeleteWorld& t) { t.fake.files.read_errors.emplace(kRegistryPath, denied); }, denied.text, false, ""},
        {"standard input fails at the question",
         [&](DeleteWorld& t) { t.fake.console.stdin_error = Error{"stream did not contain valid UTF-8"}; },
         "stream did not contain valid UTF-8", true, kAboutToDeleteProjects},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so that an injected fault cannot reach the next one.
        DeleteWorld t;
        t.write_registry({kProjects});
        t.store(kProjects);
        c.arrange(t);
        // Derived from the expected output: a case that expects nothing printed runs with --yes,
        // and the one that expects the question runs without it. A new case that fails later and
        // expects other output would not fit this rule.
        const bool yes = c.printed.empty();

        auto r = t.delete_share(R"(CORP\jdoe)", R"(\\fileserver\projects)", yes);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, c.error);
        EXPECT_EQ(t.stored(kProjects), c.credential_left);
        EXPECT_EQ(t.out(), c.printed);
        // Holds for all the cases, also for those in which the credential is gone: a failed update
        // leaves the old file complete.
        EXPECT_EQ(t.registry_file(), registry_json({kProjects}));
    }

    auto r = delete_share(kTooLongUser, R"(\\srv\share)", true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, testing::kTooLongUserError);
}

TEST_F(DeleteCommand, ByUserWithoutStoredCredentials) {
    ASSERT_TRUE(delete_user(R"(CORP\jdoe)"));  // no registry file at all
    EXPECT_EQ(out(), "[INFO] No credentials found for user 'CORP\\jdoe'\n");

    // Two records, neither in the vault; the other user's stored one does not count.
    fake.out.text.clear();
    // Counts the two records of this user and not the one of svc_build, whose credential is
    // stored. Having records without credentials is a warning that points to cleanup, while having
    // no record at all is plain information.
    write_registry({kProjects, kOther, kBackup});
    store(kOther);

    ASSERT_TRUE(delete_user(R"(CORP\jdoe)"));
    EXPECT_EQ(out(), lines({"[WARNING] Found 2 entries in registry, but none have valid credentials.",
                            "   The registry may be out of sync. Try running: norvex cleanup"}));
    EXPECT_EQ(fake.credentials.removes, 0);
    EXPECT_EQ(fake.files.replaces, 0);

    fake.out.text.clear();
    ASSERT_TRUE(delete_user("STRASSE"));
    EXPECT_EQ(out(), "[INFO] No credentials found for user 'STRASSE'\n");
}

TEST_F(DeleteCommand, ByUserWithOneStoredCredentialDeletesOnlyThatOne) {
    // The user has two records but only one stored credential, so there is nothing to choose: the
    // command goes straight to the confirmation, and a single reply is enough.
    write_registry({kProjects, kBackup, kOther});
    store(kBackup);
    store(kOther);
    const std::string listed = lines({R"(Found 1 credential for user 'CORP\jdoe':)",
                                      R"(  Remote Path: \\nas01\backup)",
                                      "  Service: Norvex___nas01_backup_CORP_jdoe",
                                      "  Stored: 2025-03-15 17:02:08 UTC",
                                      ""});

    answer({"y\n"});
    ASSERT_TRUE(delete_user(R"(CORP\jdoe)"));
    EXPECT_EQ(out(), listed +
                         lines({"About to delete credentials:",
                                "  Service: Norvex___nas01_backup_CORP_jdoe",
                                R"(  Username: CORP\jdoe)",
                                R"(  Remote Path: \\nas01\backup)"}) +
                         "Are you sure? (y/N): " + kDeleted);
    EXPECT_FALSE(stored(kBackup));
    EXPECT_EQ(registry_file(), registry_json({kProjects, kOther}));  // the unreadable record stays

    // With --yes: at once, no question; the user name in another case names the same user.
    fake.out.text.clear();
    write_registry({kProjects, kBackup});
    // The first half removed the credential of kBackup, so storing kProjects again leaves one
    // stored credential for two records. The heading repeats the user name as typed, while the
    // service name comes from the record.
    store(kProjects);
    ASSERT_TRUE(delete_user(R"(corp\JDOE)", true));
    EXPECT_EQ(out(), lines({R"(Found 1 credential for user 'corp\JDOE':)",
                            R"(  Remote Path: \\fileserver\projects)",
                            "  Service: Norvex___fileserver_projects_CORP_jdoe",
                            "  Stored: 2025-03-14 09:26:53 UTC",
                            ""}) + kDeleted);
    EXPECT_EQ(registry_file(), registry_json({kBackup}));
}

TEST_F(DeleteCommand, ByUserWithSeveralStoredCredentialsAsksForANumberThenConfirms) {
    // The number refers to the printed list, not to the file. The record of svc_build lies between
    // the two, so 2 picks kBackup, the third record in the file.
    write_registry({kProjects, kOther, kBackup});
    store(kProjects);
    store(kBackup);
    // Two questions take two replies in this order: the number, with blanks around it ignored,
    // then the confirmation.
    answer({" 2 \n", "y\n"});

    ASSERT_TRUE(delete_user(R"(CORP\jdoe)"));
    EXPECT_EQ(out(), kTwoListed + "Enter the number of the credential to delete (1-2), or 'q' to quit: " +
                         lines({"About to delete credentials:",
                                "  Service: Norvex___nas01_backup_CORP_jdoe",
                                R"(  Username: CORP\jdoe)",
                                R"(  Remote Path: \\nas01\backup)"}) +
                         "Are you sure? (y/N): " + kDeleted);
    EXPECT_TRUE(stored(kProjects));
    EXPECT_FALSE(stored(kBackup));
    EXPECT_EQ(registry_file(), registry_json({kProjects, kOther}));
}

TEST_F(DeleteCommand, ByUserChoiceThatPicksNothingOrIsDeclined) {
    const std::string prompt = "Enter the number of the credential to delete (1-2), or 'q' to quit: ";
    struct Case {
        std::vector<std::string> replies;
        std::string after_prompt;
    };
    // Quitting, a number beyond the list, the end of input and a declined confirmation all end in
    // success with nothing deleted. The end of input, an empty list of replies, counts as an
    // invalid choice; unlike a failing standard input it is no error.
    const Case cases[] = {
        {{"q\n"}, "Operation cancelled.\n"},
        {{"3\n"}, "Invalid choice. Operation cancelled.\n"},
        {{}, "Invalid choice. Operation cancelled.\n"},
        {{"1\n", "n\n"}, kAboutToDeleteProjects + "Operation cancelled.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after_prompt);
        fake.out.text.clear();
        write_registry({kProjects, kBackup});
        store(kProjects);
        store(kBackup);
        // Assigned directly because the replies are a vector here, while answer takes only a
        // braced list.
        fake.console.stdin_lines.assign(c.replies.begin(), c.replies.end());

        ASSERT_TRUE(delete_user(R"(CORP\jdoe)"));
        EXPECT_EQ(out(), kTwoListed + prompt + c.after_prompt);
        EXPECT_EQ(fake.credentials.removes, 0);
        EXPECT_EQ(fake.files.replaces, 0);
    }
}

TEST_F(DeleteCommand, ByUserWithYesAndSeveralCredentialsOnlySuggestsCommands) {
    write_registry({kProjects, kBackup});
    store(kProjects);
    store(kBackup);

    // With --yes the command may skip the confirmation, but it does not choose between
    // credentials. It prints one complete command for each of them, deletes nothing and still
    // succeeds.
    ASSERT_TRUE(delete_user(R"(CORP\jdoe)", true));
    EXPECT_EQ(out(), kTwoListed + lines({"Multiple credentials found. Please specify the remote path:",
                                         R"(  norvex delete -u CORP\jdoe -r \\fileserver\projects --yes)",
                                         R"(  norvex delete -u CORP\jdoe -r \\nas01\backup --yes)"}));
    EXPECT_EQ(fake.credentials.removes, 0);
    EXPECT_EQ(fake.files.replaces, 0);
}

TEST_F(DeleteCommand, ByUserRegistryFailuresPrintNothing) {
    fake.folders.roaming.reset();
    auto r = delete_user("u");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Could not find config directory");

    fake.folders.roaming = "C:\\Users\\jdoe\\AppData\\Roaming";
    // A byte that cannot occur in UTF-8, so reading the file as text fails. A file that is valid
    // text but no registry is a different case. Nothing is printed here, since this form reads the
    // registry before its first line of output.
    fake.files.files[kRegistryPath] = "\xff";
    r = delete_user("u");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "stream did not contain valid UTF-8");
    EXPECT_EQ(out(), "");
}

}  // namespace
}  // namespace norvex::testing
