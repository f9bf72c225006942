/*
 * Runs run_store against a fake system and checks the returned result, the text on both output
 * streams, the vault contents and the registry file. Each run starts from a fresh FakeSystem,
 * prepared before the call and inspected after it. The expectations fix the order of the command:
 * check the path and user name, obtain the password, write the vault, then update the registry.
 * Failures are therefore split into two groups, those that leave both stores unchanged and those
 * that come after the vault write and leave the password stored.
 */
#include <gtest/gtest.h>

#include <functional>

#include "command_test_support.h"
#include "commands/commands.h"
#include "fakes/fake_system.h"
#include "registry/registry.h"
#include "vault/vault.h"

namespace norvex::commands {
namespace {

using fakes::FakeSystem;

// Vault entries are looked up by user name, a dot and the service name. In the service name the
// backslashes of path and user appear as underscores, so the path's two leading ones plus one
// separator make the run of three after the prefix.
constexpr const char* kTarget = "CORP\\jdoe.Norvex___fileserver_projects_CORP_jdoe";
constexpr const char* kWarning = "WARNING: Password provided on command line may be visible to other processes.\n";
constexpr const char* kSuccess =
    "[SUCCESS] Credentials stored successfully in Windows Credential Manager\n"
    "  Service: Norvex___fileserver_projects_CORP_jdoe\n"
    "  Username: CORP\\jdoe\n"
    "  Remote Path: \\\\fileserver\\projects\n"
    "  Registry: Updated\n";

// An argument of nullopt leaves the option unset, which is different from an empty string:
// store_args("") passes an empty user name to be refused, while a missing one selects the default.
// A missing password leads to the prompt.
cli::Matches store_args(std::optional<std::string> user = "CORP\\jdoe",
                        std::optional<std::string> path = "\\\\fileserver\\projects",
                        std::optional<std::string> password = std::nullopt) {
    cli::Matches m("store");
    if (user) m.set_value("username", *user);
    if (path) m.set_value("remote-path", *path);
    if (password) m.set_value("password", *password);
    return m;
}

// Builds the expected blob independently of the command, low byte first: U+00E9 becomes E9 00. A
// surrogate pair is two units and gives four bytes.
std::vector<unsigned char> utf16le(std::u16string_view s) {
    std::vector<unsigned char> bytes;
    for (char16_t c : s) {
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    return bytes;
}

std::vector<registry::CredentialEntry> registry_entries(FakeSystem& f) {
    auto entries = registry::load_registry(f.files, FakeSystem::registry_path);
    // The message is evaluated only when the check fails, so error() is not called on a loaded
    // result. The check does not stop the test, hence the empty list returned below.
    EXPECT_TRUE(entries) << entries.error().text;
    return entries ? *entries : std::vector<registry::CredentialEntry>{};
}

TEST(StoreCommandTest, PasswordFromCommandLineIsStoredWithAWarning) {
    // The first value checks that a non-ASCII letter and a trailing space survive. The second
    // shows that an empty password given as an option is accepted, although an empty typed one is
    // refused further down.
    for (std::string password : {"s3cr\xc3\xa9t ", ""}) {
        SCOPED_TRACE(password);
        FakeSystem f;
        auto result = run_store(f.sys, store_args("CORP\\jdoe", "\\\\fileserver\\projects", password));
        ASSERT_TRUE(result) << result.error().text;

        EXPECT_EQ(f.err.text, kWarning);
        EXPECT_EQ(f.out.text, kSuccess);
        EXPECT_FALSE(f.console.input.open);
        EXPECT_TRUE(f.console.input.mode_changes.empty());  // no prompt
        // ASSERT ends the test if the entry is missing, before the lookup below relies on it.
        ASSERT_TRUE(f.credentials.store.contains(kTarget));
        const auto& stored = f.credentials.store[kTarget];
        EXPECT_EQ(stored.user_name, "CORP\\jdoe");
        EXPECT_EQ(stored.blob, utf16le(password.empty() ? u"" : u"s3cr\u00e9t "));
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments. The date is a fixed string, so the fake system has to supply this exact time.
        EXPECT_EQ(registry_entries(f),
                  (std::vector<registry::CredentialEntry>{{"CORP\\jdoe", "\\\\fileserver\\projects",
                                                           "Norvex___fileserver_projects_CORP_jdoe",
                                                           "2025-03-14 09:26:53 UTC"}}));
    }
}

TEST(StoreCommandTest, TypedPasswordIsStoredAfterThePrompt) {
    FakeSystem f;
    // The line end is stripped but the leading spaces belong to the password, so ten UTF-16 units
    // are stored, 20 bytes.
    f.console.input.chunks = {u"  Passw\u00f6rt\r\n"};
    auto result = run_store(f.sys, store_args());
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(f.out.text, std::string("Enter password: \n") + kSuccess);
    EXPECT_EQ(f.err.text, "");
    EXPECT_EQ(f.credentials.store[kTarget].blob, utf16le(u"  Passw\u00f6rt"));
    EXPECT_EQ(registry_entries(f).size(), 1u);
}

TEST(StoreCommandTest, DefaultsStandInForMissingOptions) {
    FakeSystem f;
    // Giving the password keeps the prompt out of the way, so just the user name and path fall
    // back to defaults.
    auto result = run_store(f.sys, store_args(std::nullopt, std::nullopt, "pw"));
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_TRUE(f.credentials.store.contains("domain\\user.Norvex___server_share_domain_user"));
    auto entries = registry_entries(f);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].username, "domain\\user");
    EXPECT_EQ(entries[0].remote_path, "\\\\server\\share");
}

TEST(StoreCommandTest, InvalidRegistryIsKeptAndNamedInAWarning) {
    FakeSystem f;
    f.files.files[FakeSystem::registry_path] = "{ not json";
    auto result = run_store(f.sys, store_args("CORP\\jdoe", "\\\\fileserver\\projects", "pw"));
    ASSERT_TRUE(result) << result.error().text;

    const std::string prefix = "[WARNING] The credential registry was not valid JSON; its old content was kept as ";
    // The warning about the command line comes first. This check must precede the substr call,
    // which throws if its start lies beyond the end of the text.
    ASSERT_TRUE(f.err.text.starts_with(std::string(kWarning) + prefix)) << f.err.text;
    std::string kept = f.err.text.substr(std::string(kWarning).size() + prefix.size());
    ASSERT_TRUE(kept.ends_with("\n"));
    kept.pop_back();
    // The name of the kept file is taken from the warning itself instead of being predicted, which
    // proves that the printed path leads to the old content.
    EXPECT_EQ(f.files.files[kept], "{ not json");
    EXPECT_EQ(f.out.text, kSuccess);
    EXPECT_EQ(registry_entries(f).size(), 1u);
}

// Every refusal before the vault write leaves both stores as they were.
TEST(StoreCommandTest, FailuresBeforeTheVaultWriteChangeNothing) {
    const std::string& long_user = testing::kTooLongUser;
    // 1281 ASCII letters become 2562 bytes of UTF-16, two more than the 2560 the vault accepts.
    const std::string long_password(1281, 'p');
    struct Case {
        const char* name;
        cli::Matches args;
        // A plain function pointer, so these lambdas cannot capture; what they need is written
        // inside them.
        void (*arrange)(FakeSystem&);
        std::string error;
        std::string out, err;
    };
    auto none = [](FakeSystem&) {};
    // The expected output shows how far a run got. A refused path or user name prints nothing, not
    // even the warning about the password option, while the length limits and vault errors come
    // after that warning. The missing console is reported twice, on the error stream and in the
    // returned error, with different wording.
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
        {"user name too long for the vault", store_args(long_user, "\\\\fileserver\\projects", "pw"), none,
         testing::kTooLongUserError, "", kWarning},
        {"password too long for the vault", store_args("CORP\\jdoe", "\\\\fileserver\\projects", long_password), none,
         "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars", "", kWarning},
        {"vault refuses the write", store_args("CORP\\jdoe", "\\\\fileserver\\projects", "pw"),
         [](FakeSystem& f) { f.credentials.fail_write = fakes::access_denied(); },
         "Platform secure storage failure: Windows error code 5", "", kWarning},
        {"no logon session", store_args("CORP\\jdoe", "\\\\fileserver\\projects", "pw"),
         [](FakeSystem& f) { f.credentials.fail_write = fakes::no_logon_session(); },
         "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION", "",
         kWarning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem f;
        f.files.files[FakeSystem::registry_path] = "[]";
        c.arrange(f);
        auto result = run_store(f.sys, c.args);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, c.error);
        EXPECT_EQ(f.out.text, c.out);
        EXPECT_EQ(f.err.text, c.err);
        EXPECT_TRUE(f.credentials.store.empty());
        EXPECT_EQ(f.files.files[FakeSystem::registry_path], "[]");
        // The content check alone would miss a rewrite that puts the same two bytes back.
        EXPECT_EQ(f.files.replaces, 0);
    }
}

TEST(StoreCommandTest, PasswordOfExactlyTheLimitIsStored) {
    FakeSystem f;
    // 1280 UTF-16 units, two of them one surrogate pair.
    std::string password = std::string(1278, 'p') + "\xF0\x9F\x98\x80";
    auto result = run_store(f.sys, store_args("CORP\\jdoe", "\\\\fileserver\\projects", password));
    ASSERT_TRUE(result) << result.error().text;
    // 1278 letters and a pair make 1280 units, or 2560 bytes. In UTF-8 the same password has 1282
    // bytes, so counting its bytes against 1280 would wrongly refuse it.
    EXPECT_EQ(f.credentials.store[kTarget].blob.size(), 2560u);
}

// The vault is written first; a registry failure leaves the new password there.
TEST(StoreCommandTest, FailedRegistryUpdateLeavesThePasswordInTheVault) {
    const Error denied{"Access is denied. (os error 5)"};
    const std::string folder = "C:\\Users\\jdoe\\AppData\\Roaming\\Norvex";
    struct Case {
        const char* name;
        std::function<void(FakeSystem&)> arrange;
        std::string error;
    };
    // Invalid UTF-8 is treated differently from invalid JSON: malformed JSON is set aside and the
    // command succeeds, but here the command fails and the file stays where it is.
    const Case cases[] = {
        {"no roaming folder", [](FakeSystem& f) { f.folders.roaming.reset(); }, "Could not find config directory"},
        {"folder cannot be created", [&](FakeSystem& f) { f.files.mkdir_errors.emplace(folder, denied); }, denied.text},
        {"file cannot be read", [&](FakeSystem& f) { f.files.read_errors.emplace(FakeSystem::registry_path, denied); },
         denied.text},
        {"file cannot be written",
         [&](FakeSystem& f) { f.files.write_errors.emplace(FakeSystem::registry_path, denied); }, denied.text},
        {"file is not UTF-8", [](FakeSystem& f) { f.files.files[FakeSystem::registry_path] = "[\xff]"; },
         "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem f;
        f.files.files[FakeSystem::registry_path] = "[]";
        c.arrange(f);
        // Taken after arrange, because the last case replaces the initial empty list with its own
        // content.
        const std::string before = f.files.files[FakeSystem::registry_path];
        auto result = run_store(f.sys, store_args("CORP\\jdoe", "\\\\fileserver\\projects", "pw"));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, c.error);
        // The success text must not appear even though the vault write went through.
        EXPECT_EQ(f.out.text, "");
        EXPECT_EQ(f.credentials.store[kTarget].blob, utf16le(u"pw"));
        EXPECT_EQ(f.files.files[FakeSystem::registry_path], before);
    }
}

}  // namespace
}  // namespace norvex::commands
