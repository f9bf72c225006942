/*
 * Runs the store command against a fake system and checks what it prints, what ends up in the
 * vault and what the registry says afterwards. The tests follow a store in its order: checks on
 * user and path, a look at the registry, the password from an option, standard input or a prompt,
 * then the vault write and the registry update, and last the clearing of an earlier refusal. The
 * rule behind most of them is that vault and registry must agree: a refusal before the vault write
 * leaves both as they were, and a later failure puts the vault back or says plainly that it could
 * not. A mark file next to the registry covers the time between the two writes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "command_test_support.h"
#include "commands/commands.h"
#include "fakes/fake_system.h"
#include "registry/refused_credentials.h"
#include "registry/registry.h"
#include "vault/vault.h"

namespace norvex::commands {
namespace {

using fakes::FakeSystem;

// The name in the vault is the user name, a dot and the service name. Since the user is part of
// it, two users never share a credential even if their service names are the same.
constexpr const char* kTarget = "CORP\\jdoe.Norvex___fileserver_projects_CORP_jdoe";
// Expected whenever the password comes from the password option and the first checks have passed.
constexpr const char* kWarning = "WARNING: Password provided on command line may be visible to other processes.\n";
constexpr const char* kSuccess =
    "[SUCCESS] Credentials stored successfully in Windows Credential Manager\n"
    "  Service: Norvex___fileserver_projects_CORP_jdoe\n"
    "  Username: CORP\\jdoe\n"
    "  Remote Path: \\\\fileserver\\projects\n"
    "  Registry: Updated\n";

// A missing option and an empty one are different cases: nullopt leaves the option unset, so a
// default or the prompt steps in, while an empty string is set and has to be refused. Without a
// password the command goes on to ask for one.
cli::Matches store_args(std::optional<std::string> user = "CORP\\jdoe",
                        std::optional<std::string> path = "\\\\fileserver\\projects",
                        std::optional<std::string> password = std::nullopt) {
    cli::Matches m("store");
    if (user) m.set_value("username", *user);
    if (path) m.set_value("remote-path", *path);
    if (password) m.set_value("password", *password);
    return m;
}

// Sets no password option, since the flag alone says where the password comes from.
cli::Matches stdin_store_args() {
    cli::Matches m = store_args();
    m.set_flag("password-stdin");
    return m;
}

// Builds the expected vault content, two bytes for each UTF-16 unit with the low byte first and no
// terminating zero. The é of the tests, U+00E9, becomes E9 00.
std::vector<unsigned char> utf16le(std::u16string_view s) {
    std::vector<unsigned char> bytes;
    for (char16_t c : s) {
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    return bytes;
}

// Reads the registry back through the real reader, so a file that was written but cannot be parsed
// fails the test.
std::vector<registry::CredentialEntry> registry_entries(FakeSystem& f) {
    auto contents = registry::read_registry(f.files, FakeSystem::registry_path);
    // Has to be EXPECT: the ASSERT macros of GoogleTest return without a value and cannot be used
    // in a function that returns one. After a failure the caller gets an empty list.
    EXPECT_TRUE(contents) << contents.error().text;
    return contents ? contents->entries : std::vector<registry::CredentialEntry>{};
}

TEST(StoreCommandTest, PasswordFromCommandLineIsStoredWithAWarning) {
    // The first password has a letter outside ASCII and a space at the end, the second is nothing
    // but a space. Both must be stored to the last character, so trimming would fail the first and
    // make the second look empty.
    for (std::string password : {"s3cr\xc3\xa9t ", " "}) {
        SCOPED_TRACE(password);
        FakeSystem f;
        auto result = run_store(f.sys, store_args("CORP\\jdoe", "\\\\fileserver\\projects", password));
        ASSERT_TRUE(result) << result.error().text;

        EXPECT_EQ(f.err.text, kWarning);
        EXPECT_EQ(f.out.text, kSuccess);
        // The console must not even be opened when the password came with the command line.
        EXPECT_FALSE(f.console.input.open);
        EXPECT_TRUE(f.console.input.mode_changes.empty());  // no prompt
        ASSERT_TRUE(f.credentials.store.contains(kTarget));
        const auto& stored = f.credentials.store[kTarget];
        EXPECT_EQ(stored.user_name, "CORP\\jdoe");
        EXPECT_EQ(stored.blob, utf16le(password == " " ? u" " : u"s3cr\u00e9t "));
        // The record holds user, path, service name and date, and not the password. The date comes
        // from the fake clock, which is why it can be compared.
        EXPECT_EQ(registry_entries(f),
                  (std::vector<registry::CredentialEntry>{{{"CORP\\jdoe", "\\\\fileserver\\projects"},
                                                           "Norvex___fileserver_projects_CORP_jdoe",
                                                           "2025-03-14 09:26:53 UTC"}}));
    }
}

TEST(StoreCommandTest, TypedPasswordIsStoredAfterThePrompt) {
    FakeSystem f;
    // The two leading spaces belong to the password and are kept; only the line end is removed.
    f.console.input.chunks = {u"  Passw\u00f6rt\r\n"};
    auto result = run_store(f.sys, store_args());
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(f.out.text, std::string("Enter password: \n") + kSuccess);
    EXPECT_EQ(f.err.text, "");
    EXPECT_EQ(f.credentials.store[kTarget].blob, utf16le(u"  Passw\u00f6rt"));
    EXPECT_EQ(registry_entries(f).size(), 1u);
}

TEST(StoreCommandTest, PasswordFromStandardInputIsStoredWithoutAWarning) {
    FakeSystem f;
    // Only the first line counts. Its line end, here a carriage return and a line feed, is
    // removed, while the space before it stays part of the password.
    f.console.stdin_bytes = "s3cr\xc3\xa9t \r\nnext line\n";
    auto result = run_store(f.sys, stdin_store_args());
    ASSERT_TRUE(result) << result.error().text;
    // There is no prompt in the output, so a script that pipes the password in sees only the
    // result.
    EXPECT_EQ(f.out.text, kSuccess);
    EXPECT_EQ(f.err.text, "");
    EXPECT_EQ(f.credentials.store[kTarget].blob, utf16le(u"s3cr\u00e9t "));
    EXPECT_FALSE(f.console.input.open);
    EXPECT_EQ(registry_entries(f).size(), 1u);
}

TEST(StoreCommandTest, DefaultsStandInForMissingOptions) {
    FakeSystem f;
    auto result = run_store(f.sys, store_args(std::nullopt, std::nullopt, "pw"));
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_TRUE(f.credentials.store.contains("domain\\user.Norvex___server_share_domain_user"));
    auto entries = registry_entries(f);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].key.username(), "domain\\user");
    EXPECT_EQ(entries[0].key.remote_path(), "\\\\server\\share");
}

TEST(StoreCommandTest, InvalidRegistryIsKeptAndNamedInAWarning) {
    FakeSystem f;
    // A command that only reads leaves such a file alone, but store has to write the registry, so
    // it moves the old content aside first and then starts a new one.
    f.files.files[FakeSystem::registry_path] = "{ not json";
    auto result = run_store(f.sys, store_args("CORP\\jdoe", "\\\\fileserver\\projects", "pw"));
    ASSERT_TRUE(result) << result.error().text;

    const std::string prefix = "[WARNING] The credential registry was not valid JSON; its old content was kept as ";
    ASSERT_TRUE(f.err.text.starts_with(std::string(kWarning) + prefix)) << f.err.text;
    // The name of the kept file is taken out of the warning itself, so the test proves that the
    // user is pointed to a file that exists and holds the old content.
    std::string kept = f.err.text.substr(std::string(kWarning).size() + prefix.size());
    ASSERT_TRUE(kept.ends_with("\n"));
    kept.pop_back();
    EXPECT_EQ(f.files.files[kept], "{ not json");
    EXPECT_EQ(f.out.text, kSuccess);
    // The new registry starts with just this credential; nothing is carried over from the invalid
    // text.
    EXPECT_EQ(registry_entries(f).size(), 1u);
}

// Every refusal before the vault write leaves both stores as they were.
TEST(StoreCommandTest, FailuresBeforeTheVaultWriteChangeNothing) {
    const std::string& long_user = testing::kTooLongUser;
    // One more than fits: each p takes two bytes in UTF-16, so 1281 of them make 2562 bytes
    // against the limit of 2560.
    const std::string long_password(1281, 'p');
    struct Case {
        const char* name;
        cli::Matches args;
        // A plain function pointer is enough here because no lambda in the table captures
        // anything. A case that needs a local variable would need std::function, as in the tests
        // below.
        void (*arrange)(FakeSystem&);
        std::string error;
        // What has been printed by the time of the refusal, which shows how far the command came.
        std::string out, err;
    };
    auto none = [](FakeSystem&) {};
    // The expected error stream reveals the order of the checks. A bad path, a bad user name and
    // an empty password are refused before the command line warning is printed; the length limits
    // are checked after it, and the vault is asked last. A prompt that was already printed stays
    // in the output, and when the console fails, the message starts with a line end so that it
    // does not run on behind the prompt.
    const Case cases[] = {
        {"UNC path refused",
         store_args("CORP\\jdoe", "\\fileserver\\projects", "pw"), none,
         "Invalid UNC path format: '\\fileserver\\projects'. Expected format: '\\\\server\\share'", "", ""},
        {"user name refused", store_args("", "\\\\fileserver\\projects", "pw"), none, "Username cannot be empty", "", ""},
        {"prompt cannot be flushed", store_args(),
         [](FakeSystem& f) { f.out.flush_error = Error{"The pipe has been ended. (os error 109)"}; },
         "The pipe has been ended. (os error 109)", "Enter password: ", ""},
        {"no console", store_args(),
         [](FakeSystem& f) { f.console.open_error = Error{"The handle is invalid. (os error 6)"}; },
         "Failed to read password: The handle is invalid. (os error 6)", "Enter password: ",
         "\nError reading password: The handle is invalid. (os error 6)\n"},
        {"empty typed password", store_args(), [](FakeSystem& f) { f.console.input.chunks = {u"\r\n"}; },
         "Password cannot be empty", "Enter password: \n", ""},
        {"empty standard input", stdin_store_args(), none, "Password cannot be empty", "", ""},
        {"empty password word", store_args("CORP\\jdoe", "\\\\fileserver\\projects", ""), none,
         "Password cannot be empty", "", ""},
        {"standard input not UTF-8", stdin_store_args(), [](FakeSystem& f) { f.console.stdin_bytes = "\xff\n"; },
         "The password on standard input is not valid UTF-8", "", ""},
        {"password on standard input too long for the vault", stdin_store_args(),
         [](FakeSystem& f) { f.console.stdin_bytes = std::string(1281, 'p') + "\n"; },
         "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars", "", ""},
        {"user name too long for the vault", store_args(long_user, "\\\\fileserver\\projects", "pw"), none,
         testing::kTooLongUserError, "", kWarning},
        {"password too long for the vault", store_args("CORP\\jdoe", "\\\\fileserver\\projects", long_password), none,
         "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars", "", kWarning},
        {"vault refuses the write", store_args("CORP\\jdoe", "\\\\fileserver\\projects", "pw"),
         [](FakeSystem& f) { f.credentials.fail_write = fakes::access_denied(); },
         "Windows Credential Manager failed: System failure 5. (os error 5)", "", kWarning},
        {"no logon session", store_args("CORP\\jdoe", "\\\\fileserver\\projects", "pw"),
         [](FakeSystem& f) { f.credentials.fail_write = fakes::no_logon_session(); },
         "Windows Credential Manager could not be asked: System failure 1312. (os error 1312)", "",
         kWarning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem f;
        // Starts with a valid, empty registry, so that a change to it would be visible and none of
        // the errors can come from reading it.
        f.files.files[FakeSystem::registry_path] = "[]";
        c.arrange(f);
        auto result = run_store(f.sys, c.args);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, c.error);
        EXPECT_EQ(f.out.text, c.out);
        EXPECT_EQ(f.err.text, c.err);
        EXPECT_TRUE(f.credentials.store.empty());
        EXPECT_EQ(f.files.files[FakeSystem::registry_path], "[]");
        // The mark must be gone even when the vault itself refused the write, because then there
        // is no credential that it could point to.
        EXPECT_FALSE(f.files.files.contains(std::string(FakeSystem::registry_path) + ".pending"));
        EXPECT_EQ(f.files.replaces, 0);
    }
}

// The limit counts bytes of UTF-16 and not characters or UTF-8 bytes. The 1278 letters and the
// pair make 1280 units, or 2560 bytes, while the same text is 1282 bytes long in UTF-8.
TEST(StoreCommandTest, PasswordOfExactlyTheLimitIsStored) {
    FakeSystem f;
    // 1280 UTF-16 units, two of them one surrogate pair.
    std::string password = std::string(1278, 'p') + "\xF0\x9F\x98\x80";
    auto result = run_store(f.sys, store_args("CORP\\jdoe", "\\\\fileserver\\projects", password));
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(f.credentials.store[kTarget].blob.size(), 2560u);
}

// The registry is read before anything is written: a registry that cannot be
// read stops the store with nothing changed, since it cannot tell whether the
// credential's name belongs to another share.
TEST(StoreCommandTest, UnreadableRegistryStopsTheStoreBeforeThePassword) {
    // The errors carry their kind and code besides the text, as errors from the file system do.
    const Error denied{"Access is denied. (os error 5)", ErrorKind::AccessDenied, 5};
    const Error sharing{"The process cannot access the file. (os error 32)", ErrorKind::Other, 32};
    // The folder that holds the registry, spelled out because the second case has to make its
    // creation fail.
    const std::string folder = "C:\\Users\\jdoe\\AppData\\Roaming\\Norvex";
    struct Case {
        const char* name;
        // Has to be std::function because some of the lambdas capture the errors and the folder
        // above.
        std::function<void(FakeSystem&)> arrange;
        std::string error;
    };
    const Case cases[] = {
        {"no roaming folder", [](FakeSystem& f) { f.folders.roaming.reset(); }, "Could not find config directory"},
        {"folder cannot be created", [&](FakeSystem& f) { f.files.mkdir_errors.emplace(folder, denied); }, denied.text},
        {"existence cannot be checked",
         [&](FakeSystem& f) { f.files.exists_errors.emplace(FakeSystem::registry_path, sharing); }, sharing.text},
        {"file cannot be read", [&](FakeSystem& f) { f.files.read_errors.emplace(FakeSystem::registry_path, denied); },
         denied.text},
        {"file is not UTF-8", [](FakeSystem& f) { f.files.files[FakeSystem::registry_path] = "[\xff]"; },
         "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem f;
        f.files.files[FakeSystem::registry_path] = "[]";
        c.arrange(f);
        // Taken after the case is arranged, since the last one replaces the content.
        const std::string before = f.files.files[FakeSystem::registry_path];
        // No password is given, so the command would have to prompt. That lets the test prove that
        // the user is not asked for a password which could not be stored anyway.
        auto result = run_store(f.sys, store_args());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, c.error);
        EXPECT_EQ(f.out.text + f.err.text, "");  // not even the prompt
        EXPECT_TRUE(f.credentials.store.empty());
        EXPECT_EQ(f.files.files[FakeSystem::registry_path], before);
        EXPECT_EQ(f.files.replaces, 0);
    }
}

// The registry update fails after the vault write: the vault goes back to
// what it held, and the message names the file and says so.
TEST(StoreCommandTest, FailedRegistryUpdatePutsTheVaultBackAsItWas) {
    const Error denied{"Access is denied. (os error 5)", ErrorKind::AccessDenied, 5};
    const std::string path = FakeSystem::registry_path;
    // Common start of the three messages: the file and the reason come first, and then what became
    // of the vault.
    const std::string failed = "The registry file " + path + " could not be updated: " + denied.text + ". ";
    // Stands under the same vault name but differs from what store writes in user name case,
    // comment and password, so a restore that rebuilt it from the command's own values would be
    // noticed.
    const fakes::StoredCredential other_tool{"corp\\JDOE", "written elsewhere", {0x6f, 0, 0x6c, 0, 0x64, 0}};
    struct Case {
        const char* name;
        // What the vault holds under this name before the store; nullopt means nothing, so that
        // undoing the store means removing the new credential.
        std::optional<fakes::StoredCredential> before;
        // Used only together with an empty vault, because the failure is planted in the removal
        // and not in writing an old credential back.
        bool restore_fails;
        std::string error;
    };
    const Case cases[] = {
        {"a new credential is taken out again", std::nullopt, false,
         failed + "The new password was taken out of Credential Manager again; nothing was stored."},
        {"a replaced credential is written back whole", other_tool, false,
         failed + "The password stored before was put back in Credential Manager; nothing was changed."},
        {"putting it back fails", std::nullopt, true,
         failed + "The new password stays in Credential Manager as " + kTarget +
             " without a registry record: putting back what was there before failed (Windows Credential "
             "Manager failed: System failure 5. (os error 5)). norvex cleanup removes it; norvex store again records it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem f;
        f.files.files[path] = "[]";
        // The error applies to the registry file alone. The mark is another file and can still be
        // written, so the run gets as far as the vault write.
        f.files.write_errors.emplace(path, denied);
        if (c.before) f.credentials.store[kTarget] = *c.before;
        if (c.restore_fails) f.credentials.fail_remove = fakes::access_denied();
        auto result = run_store(f.sys, store_args("CORP\\jdoe", "\\\\fileserver\\projects", "pw"));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, c.error);
        // The kind is that of the failed registry update in every case, also when putting the
        // vault back failed after it.
        EXPECT_EQ(result.error().kind, ErrorKind::AccessDenied);
        EXPECT_EQ(f.out.text, "");
        EXPECT_EQ(f.files.files[path], "[]");
        // The mark that list and cleanup look for stays only with a credential nothing records.
        EXPECT_EQ(f.files.files.contains(path + ".pending"), c.restore_fails);
        if (c.restore_fails) {
            // The password that was just stored is still in place, as the message says, and the
            // mark stays so that it can be found.
            EXPECT_EQ(f.credentials.store[kTarget].blob, utf16le(u"pw"));
        } else if (c.before) {
            ASSERT_TRUE(f.credentials.store.contains(kTarget));
            const auto& back = f.credentials.store[kTarget];
            // All three parts have to come back. Restoring only the password would leave another
            // tool's user name and comment changed.
            EXPECT_EQ(std::tie(back.user_name, back.comment, back.blob),
                      std::tie(c.before->user_name, c.before->comment, c.before->blob));
        } else {
            EXPECT_FALSE(f.credentials.store.contains(kTarget));
        }
    }
}

// A store that ends between its vault write and its registry update (killed,
// say) leaves the mark behind, and nothing else changes in the registry.
TEST(StoreCommandTest, ARunEndedAfterTheVaultWriteLeavesTheMark) {
    FakeSystem f;
    f.files.files[FakeSystem::registry_path] = "[]";
    // A type that only this test throws, so nothing in the command can be mistaken for it or
    // handle it as an error of its own.
    struct Ended {};
    // Throws right after the credential is in the vault, the one moment when the vault is ahead of
    // the registry. Neither the undoing nor the removal of the mark gets a chance to run.
    f.credentials.after_write = [] { throw Ended{}; };
    EXPECT_THROW((void)run_store(f.sys, store_args("CORP\\jdoe", "\\\\fileserver\\projects", "pw")), Ended);
    EXPECT_TRUE(f.credentials.store.contains(kTarget));
    EXPECT_EQ(f.files.files[FakeSystem::registry_path], "[]");
    // The mark was written before the vault write; otherwise it could not be there now. It holds
    // the vault name on a line of its own, which is enough to find the credential again.
    EXPECT_EQ(f.files.files[std::string(FakeSystem::registry_path) + ".pending"], std::string(kTarget) + "\n");
    // The lock has to be released while the exception passes through, or each later command would
    // find it taken.
    EXPECT_EQ(f.files.locks_held, 0);

    // A later store leaves that mark in place and sets none of its own.
    f.credentials.after_write = nullptr;
    // A different share, so this store does not settle the unfinished one. Removing the mark here
    // would lose the only trace of the first credential.
    ASSERT_TRUE(run_store(f.sys, store_args("CORP\\jdoe", "\\\\fs\\other", "pw")));
    EXPECT_EQ(f.files.files[std::string(FakeSystem::registry_path) + ".pending"], std::string(kTarget) + "\n");
}

// Without a prompt the check runs only under the lock, after the password is
// taken; the refusal still comes before anything is written.
TEST(StoreCommandTest, TheSharedCredentialCheckUnderTheLockRefusesBeforeTheVaultWrite) {
    FakeSystem f;
    // The recorded share has a hyphen where the new one has an underscore. Both become an
    // underscore in the service name, so the two paths lead to one vault name.
    const std::string registry = registry::write_registry_text(std::vector<registry::CredentialEntry>{
        {{"CORP\\jdoe", "\\\\fs\\sales-2024"}, "Norvex___fs_sales_2024_CORP_jdoe", "2025-01-01 00:00:00 UTC"}});
    f.files.files[FakeSystem::registry_path] = registry;
    auto result = run_store(f.sys, store_args("CORP\\jdoe", "\\\\fs\\sales_2024", "pw"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text.starts_with("The password for user 'CORP\\jdoe' and '\\\\fs\\sales_2024' would "
                                                "replace the one stored for user 'CORP\\jdoe' and '\\\\fs\\sales-2024'"))
        << result.error().text;
    // The warning is already out at this point, unlike in the prompting case, where the same
    // conflict is reported before anything is printed.
    EXPECT_EQ(f.err.text, kWarning);
    EXPECT_EQ(f.credentials.writes, 0);
    EXPECT_EQ(f.files.files[FakeSystem::registry_path], registry);
    // The lock was taken once, which shows that the refusal came from the check made while holding
    // it. Checking there also covers a record that another run adds in the meantime.
    EXPECT_EQ(f.files.locks_taken, 1);
}

// Different shares whose service names agree would share one vault credential.
TEST(StoreCommandTest, RefusesAShareWhoseCredentialBelongsToAnotherRecordedShare) {
    const std::string long_a = "\\\\fs\\" + std::string(70, 'a') + "-one";
    const std::string long_b = "\\\\fs\\" + std::string(70, 'a') + "-two";
    struct Case {
        const char* name;
        // The only record in the registry before the store. Its service name is given separately,
        // so a case can use one that its path would not lead to.
        registry::CredentialEntry recorded;
        std::string user, path;
        std::string error;  // empty: stored
    };
    // A conflict needs the same user, ignoring case, and the same service name for a different
    // share. The service name is the recorded one and not one worked out again from the path: the
    // escaped case has a path that would give another name and is refused all the same. The advice
    // names the recorded user and path, since that is the credential which has to go first.
    const Case cases[] = {
        {"punctuation differs",
         {{"CORP\\jdoe", "\\\\fs\\sales-2024"}, "Norvex___fs_sales_2024_CORP_jdoe", "2025-01-01 00:00:00 UTC"},
         "CORP\\jdoe",
         "\\\\fs\\sales_2024",
         "The password for user 'CORP\\jdoe' and '\\\\fs\\sales_2024' would replace the one stored for user "
         "'CORP\\jdoe' and '\\\\fs\\sales-2024': both are kept in Credential Manager under the same name, "
         "CORP\\jdoe.Norvex___fs_sales_2024_CORP_jdoe. To store this one, first free the name with: "
         "norvex delete -u CORP\\jdoe -r \\\\fs\\sales-2024"},
        {"paths differ after 64 characters, user written in another case",
         {{"corp\\JDOE", long_a}, "Norvex___fs_" + std::string(59, 'a'), "2025-01-01 00:00:00 UTC"},
         "CORP\\jdoe",
         long_b,
         "The password for user 'CORP\\jdoe' and '" + long_b +
             "' would replace the one stored for user "
             "'corp\\JDOE' and '" +
             long_a +
             "': both are kept in Credential Manager under the same name, "
             "CORP\\jdoe.Norvex___fs_" +
             std::string(59, 'a') +
             ". To store this one, first free the name "
             "with: norvex delete -u corp\\JDOE -r " +
             long_a},
        {"recorded texts are shown escaped",
         {{"CORP\\jdoe", "\\\\fs\\sales\x1b[2J"}, "Norvex___fs_sales_2024_CORP_jdoe", "2025-01-01 00:00:00 UTC"},
         "CORP\\jdoe",
         "\\\\fs\\sales_2024",
         "The password for user 'CORP\\jdoe' and '\\\\fs\\sales_2024' would replace the one stored for user "
         "'CORP\\jdoe' and '\\\\fs\\sales<U+001B>[2J': both are kept in Credential Manager under the same name, "
         "CORP\\jdoe.Norvex___fs_sales_2024_CORP_jdoe. To store this one, first free the name with: "
         "norvex delete -u CORP\\jdoe -r \\\\fs\\sales<U+001B>[2J"},
        {"the same pair in another case is an update",
         {{"corp\\JDOE", "\\\\FS\\Sales_2024"}, "Norvex___FS_Sales_2024_corp_JDOE", "2025-01-01 00:00:00 UTC"},
         "CORP\\jdoe",
         "\\\\fs\\sales_2024",
         ""},
        {"another user whose service name agrees has another credential",
         {{"CORP\\asmith", "\\\\fs\\sales-2024"}, "Norvex___fs_sales_2024_CORP_jdoe", "2025-01-01 00:00:00 UTC"},
         "CORP\\jdoe",
         "\\\\fs\\sales_2024",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem f;
        const std::string registry = registry::write_registry_text(std::vector{c.recorded});
        f.files.files[FakeSystem::registry_path] = registry;
        // Typed input is ready for every case, but only those that are stored may read it.
        f.console.input.chunks = {u"pw\r\n"};
        auto result = run_store(f.sys, store_args(c.user, c.path));
        if (!c.error.empty()) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().text, c.error);
            EXPECT_EQ(f.out.text, "");  // refused before the password is asked for
            EXPECT_TRUE(f.credentials.store.empty());
            EXPECT_EQ(f.files.files[FakeSystem::registry_path], registry);
            // The checks below are for the cases that are stored.
            continue;
        }
        ASSERT_TRUE(result) << result.error().text;
        auto entries = registry_entries(f);
        // Tells the two stored cases apart: the same pair in another case, or another user's
        // record that has to survive.
        const bool same_pair = c.recorded.key.username() != "CORP\\asmith";
        // One pair, one record: the update replaces the record written in another case.
        ASSERT_EQ(entries.size(), same_pair ? 1u : 2u);
        // The new record is the last one and has the spelling of this run, so an update also
        // replaces corp\JDOE by CORP\jdoe.
        EXPECT_EQ(entries.back().key.username(), c.user);
        EXPECT_EQ(entries.back().key.remote_path(), c.path);
    }
}

// Path format and an empty user name are checked first, then control characters in the path, then
// those in the user name. The fourth case shows the last two: both values have one, and the path
// is reported.
TEST(StoreCommandTest, RefusesControlCharactersAfterTheOtherRules) {
    struct Case {
        std::string user, path, error;
    };
    const Case cases[] = {
        {"bob\r\n[SUCCESS] fake line", "\\\\fs\\a",
         "Username cannot contain control characters: 'bob<U+000D><U+000A>[SUCCESS] fake line'"},
        {"bob\xc2\x9b", "\\\\fs\\a", "Username cannot contain control characters: 'bob<U+009B>'"},
        {"bob", "\\\\fs\\a\x7f", "UNC path cannot contain control characters: '\\\\fs\\a<U+007F>'"},
        {"bob\x01", "\\\\fs\\a\t", "UNC path cannot contain control characters: '\\\\fs\\a<U+0009>'"},
        // The earlier rules keep their messages, with the refused value shown escaped.
        {"", "\\\\fs\\a\x1b", "Username cannot be empty"},
        {"bob\x01", "fs\\a\x1b", "Invalid UNC path format: 'fs\\a<U+001B>'. Expected format: '\\\\server\\share'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        FakeSystem f;
        auto result = run_store(f.sys, store_args(c.user, c.path, "pw"));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, c.error);
        // Even the command line warning is missing, although a password was given there, because
        // these checks come before it.
        EXPECT_EQ(f.out.text + f.err.text, "");
        EXPECT_TRUE(f.credentials.store.empty());
        // Not even a lock file or a new registry was created.
        EXPECT_TRUE(f.files.files.empty());
    }
}


// A new password ends the holding back of the refused one, and only of that one.
TEST(StoreCommandTest, ANewPasswordClearsItsRefusal) {
    FakeSystem f;
    // The list of refusals lies in the registry's folder, but it is a file of its own, with its
    // own reader and writer.
    const std::string path = "C:\\Users\\jdoe\\AppData\\Roaming\\Norvex\\refused_credentials.json";
    auto refusal = [](const char* user, const char* share, const char* service) {
        return registry::RefusedCredential{{user, share}, service, 1326, "2026-12-17 08:00:00 UTC"};
    };
    // Two refusals of the same user for different shares, so clearing by user name alone would
    // remove too much.
    ASSERT_TRUE(registry::record_refusal(f.files, f.clock, path, refusal("CORP\\jdoe", "\\\\fileserver\\projects",
                                                                "Norvex___fileserver_projects_CORP_jdoe")));
    ASSERT_TRUE(registry::record_refusal(f.files, f.clock, path, refusal("CORP\\jdoe", "\\\\nas01\\home",
                                                                "Norvex___nas01_home_CORP_jdoe")));

    // The user is written in another case than in the refusal, which must be found nevertheless.
    ASSERT_TRUE(run_store(f.sys, store_args("corp\\JDOE", "\\\\fileserver\\projects", "new")));
    auto left = registry::read_refused_credentials(f.files, path);
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 1u) << f.err.text;
    EXPECT_EQ((*left)[0].key.remote_path(), "\\\\nas01\\home");
}

// A refusal that stays on record would go on holding the share back: the
// password is stored, and the command says so and fails.
TEST(StoreCommandTest, ARefusalThatCannotBeClearedFailsTheStore) {
    FakeSystem f;
    const std::string path = "C:\\Users\\jdoe\\AppData\\Roaming\\Norvex\\refused_credentials.json";
    ASSERT_TRUE(registry::record_refusal(f.files, f.clock, path,
                                         {{"CORP\\jdoe", "\\\\nas01\\home"}, "Norvex___nas01_home_CORP_jdoe", 1326,
                                          "2026-12-17 08:00:00 UTC"}));
    // Blocks both ways of getting rid of the refusal, rewriting the list and deleting the file.
    // The entry is the only one in the list, so clearing it leaves nothing to keep.
    f.files.write_errors[path] = f.files.remove_errors[path] = fakes::access_denied();

    auto r = run_store(f.sys, store_args("CORP\\jdoe", "\\\\nas01\\home", "new"));
    ASSERT_FALSE(r);
    // Searching backwards from position 0 can only match at the very start, so this checks the
    // beginning of the message and leaves the system's text after it open.
    EXPECT_EQ(r.error().text.rfind("The earlier refusal of this credential's password could not be cleared, so "
                                   "reconnect and apply still skip it (until they are run with --retry-refused): ",
                                   0),
              0u)
        << r.error().text;
    // The new password is not taken back: only the refusal is out of date, and it can still be
    // overridden with --retry-refused.
    EXPECT_EQ(f.credentials.store.size(), 1u);
    EXPECT_EQ(registry::read_refused_credentials(f.files, path)->size(), 1u);
}

}  // namespace
}  // namespace norvex::commands
