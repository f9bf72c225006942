/*
 * Runs the list command against in-memory fakes and compares its whole output, both as text and as
 * a JSON document. A test writes the registry file, puts credentials into the fake vault or leaves
 * them out, and then runs the command; the state shown for a record comes from setting one against
 * the other. The counters and maps of the fakes show what the command touched besides its output,
 * so a listing that rewrote the registry or fetched a credential needlessly would fail here.
 * Output collects in one string across runs, so a test that lists twice clears it between the runs
 * unless the first printed nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "command_test_support.h"
#include "vault/vault.h"

namespace norvex::testing {
namespace {

// Heading and blank line that open a text listing. It is printed before the registry is read,
// which is why RegistryFailures still finds it in front of a read error.
const std::string kHeader = lines({"All stored credentials:", ""});
// Closing hints, expected only when at least one record was listed; with an empty registry the
// advice on storing credentials takes their place.
const std::string kCommands = lines({"Commands:",
                                     "  Check user credentials: norvex check -u <username>",
                                     "  Map a drive:           norvex map -d <drive>: -u <username> -r <path>",
                                     "  Clean up registry:     norvex cleanup"});

class ListCommand : public CommandTest {
protected:
    Result<void> list() { return commands::run_list(fake.sys, command_args("list")); }
};

// True when `text` is `head`, then the blocks in some order, then `tail`: the
// user groups come in no defined order.
TEST_F(ListCommand, EmptyRegistry) {
    // The whole text for a registry without records. Neither a count line nor kCommands follows,
    // so an exact comparison also proves that both are left out.
    const std::string empty = kHeader + lines({"[INFO] No credentials found in registry",
                                               "",
                                               "To store credentials, run:",
                                               R"(  norvex store -u <username> -r <\\server\share>)"});
    // No file, an empty array, an array with text after it and a JSON object instead of an array
    // must all read as "no records" and not as an error. Only text that is not UTF-8 or a failed
    // read makes the listing fail, as RegistryFailures and ListJson show.
    for (std::optional<std::string> file : {std::optional<std::string>(), std::optional<std::string>("[]"),
                                            std::optional<std::string>("[] trailing"),
                                            std::optional<std::string>("{}")}) {
        SCOPED_TRACE(file.value_or("no file"));
        fake.out.text.clear();
        fake.files.files.clear();
        // The folder is dropped as well, so that finding it after the run proves that this pass
        // created it and not an earlier one.
        fake.files.dirs.clear();
        if (file) fake.files.files[kRegistryPath] = *file;

        ASSERT_TRUE(list());
        EXPECT_EQ(out(), empty);
        EXPECT_TRUE(fake.files.dirs.contains(kRegistryFolder));
        // Listing may create the folder but must not create the file, nor rewrite one it could not
        // make sense of: "{}" stays on disk as it was.
        EXPECT_EQ(registry_exists(), file.has_value());
        EXPECT_EQ(fake.files.replaces, 0);
    }
}

// Covers grouping and four of the record states in one listing. User names that differ only in
// case share a group, so `corp\jdoe` is listed under `CORP\jdoe`, the spelling of the first
// record.
TEST_F(ListCommand, GroupsByUserInAnyCaseWithEachRecordsState) {
    const auto projects = record(R"(CORP\jdoe)", R"(\\fileserver\projects)", "Norvex___fileserver_projects_CORP_jdoe",
                                 "2025-03-14 09:26:53 UTC");
    const auto backup =
        record(R"(CORP\jdoe)", R"(\\nas01\backup)", "Norvex___nas01_backup_CORP_jdoe", "2025-03-15 17:02:08 UTC");
    const auto lower = record(R"(corp\jdoe)", R"(\\nas01\home)", "Norvex___nas01_home_corp_jdoe");
    const auto bad_data = record(R"(CORP\jdoe)", R"(\\x\y)", "Norvex___x_y_CORP_jdoe");
    const auto too_long = record(kTooLongUser, R"(\\x\y)", "Norvex___x_y_uuu");
    // The groups interleave in the file; users come in order of their first
    // record (named as it writes the user), each group in file order.
    write_registry({projects, lower, backup, too_long, bad_data});
    // What is stored decides the state: projects and lower hold passwords and become [OK],
    // bad_data holds something else and becomes [UNREADABLE], and backup is left out on purpose to
    // become [MISSING]. The too_long record gets [ERROR] because of its user name, whatever the
    // vault holds.
    store(projects);
    store(lower);
    store_bad_data(bad_data);

    ASSERT_TRUE(list());
    const std::vector<std::string> groups = {
        lines({R"(User: CORP\jdoe)",
               R"(   [OK] Remote Path: \\fileserver\projects)",
               "     Service: Norvex___fileserver_projects_CORP_jdoe",
               "     Stored: 2025-03-14 09:26:53 UTC",
               R"(   [OK] Remote Path: \\nas01\home)",
               "     Service: Norvex___nas01_home_corp_jdoe",
               "     Stored: 2025-03-14 09:26:53 UTC",
               R"(   [MISSING] Remote Path: \\nas01\backup)",
               "     Service: Norvex___nas01_backup_CORP_jdoe",
               "     Stored: 2025-03-15 17:02:08 UTC",
               R"(   [UNREADABLE] Remote Path: \\x\y)",
               "     Service: Norvex___x_y_CORP_jdoe",
               "     Stored: 2025-03-14 09:26:53 UTC",
               ""}),
        lines({"User: " + kTooLongUser,
               R"(   [ERROR] Remote Path: \\x\y)",
               "     Service: Norvex___x_y_uuu",
               "     Stored: 2025-03-14 09:26:53 UTC",
               ""}),
    };
    // Five records but two users, since the two spellings of jdoe count once. The paragraph
    // explaining [UNREADABLE] stands once after the groups, before the command hints.
    EXPECT_EQ(out(), kHeader + lines({"Found 5 credential(s) for 2 user(s):", ""}) + groups[0] + groups[1] +
                         lines({"[UNREADABLE]: what is stored is not a password. Store the password again, or "
                                "delete it:",
                                "  norvex store -u <username> -r <path>   or   norvex delete -u <username> -r <path>",
                                ""}) +
                         kCommands);
    // Five records less the one with the too long user name, which is turned down before a fetch;
    // the missing and the unreadable ones still cost one each.
    EXPECT_EQ(fake.credentials.reads, 4);  // one fetch per record whose handle opens
    EXPECT_EQ(fake.files.replaces, 0);     // nothing is removed
}

// A vault that notes how much had been printed when each record was asked about.
class RecordingCredentials : public fakes::FakeCredentials {
public:
    // Keeps a reference to the output string, not a copy, so that each read sees the text as it
    // has grown by then. The string must outlive this object.
    explicit RecordingCredentials(const std::string& out) : out_(out) {}
    std::vector<std::string> printed_before_read;
    Result<SecretBytes> read(std::string_view target) override {
        // The snapshot is taken before the base class answers, so it holds just what was printed
        // when the question was asked.
        printed_before_read.push_back(out_);
        return FakeCredentials::read(target);
    }

private:
    const std::string& out_;
};

TEST_F(ListCommand, AsksTheVaultJustBeforePrintingEachRecord) {
    const auto first = record("u", R"(\\a\one)", "Norvex___a_one_u");
    const auto second = record("u", R"(\\b\two)", "Norvex___b_two_u");
    write_registry({first, second});
    RecordingCredentials vault(fake.out.text);
    // A second System that takes the recording vault in place of the fixture's and shares the
    // other fakes, so the output still lands in fake.out, the string the vault watches.
    platform::System sys{vault,         fake.network, fake.console, fake.clock, fake.folders,
                         fake.files,    fake.out,     fake.err,     fake.env,     fake.events,
                         fake.diagnostics, fake.session, fake.policies, fake.user_records};

    ASSERT_TRUE(commands::run_list(sys, command_args("list")));
    ASSERT_EQ(vault.printed_before_read.size(), 2u);
    const std::string up_to_user = kHeader + lines({"Found 2 credential(s) for 1 user(s):", "", "User: u"});
    // At the first question the user line is already out, but nothing of the record itself. At the
    // second, the first record's three lines have been added. A listing that asked about all
    // records up front would show the same text in both snapshots.
    EXPECT_EQ(vault.printed_before_read[0], up_to_user);
    EXPECT_EQ(vault.printed_before_read[1], up_to_user + lines({R"(   [MISSING] Remote Path: \\a\one)",
                                                                "     Service: Norvex___a_one_u",
                                                                "     Stored: 2025-03-14 09:26:53 UTC"}));
}

TEST_F(ListCommand, RegistryFailures) {
    // Without a roaming folder there is no path to look at, so the error comes before the heading
    // and the output stays empty. That is also why the second half needs no clearing of the
    // output.
    fake.folders.roaming.reset();
    auto r = list();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Could not find config directory");
    EXPECT_EQ(out(), "");

    fake.folders.roaming = "C:\\Users\\jdoe\\AppData\\Roaming";
    // 0xC3 opens a two-byte UTF-8 sequence, but a quote follows it, so the text is invalid. This
    // is an error and not an empty listing, unlike text that is valid UTF-8 but not a usable
    // registry.
    fake.files.files[kRegistryPath] = "[\"\xc3\"]";
    r = list();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "stream did not contain valid UTF-8");
    EXPECT_EQ(out(), kHeader);
}

class ListJson : public CommandTest {
protected:
    Result<void> list() { return commands::run_list(fake.sys, command_args("list", {}, {"json"})); }
};

// The JSON form keeps file order and does not group by user: the two `CORP\jdoe` records stay
// apart, with the accented one between them.
TEST_F(ListJson, EveryRecordInRegistryOrderWithItsState) {
    const auto projects = record(R"(CORP\jdoe)", R"(\\fileserver\projects)", "Norvex___fileserver_projects_CORP_jdoe");
    const auto accented = record("Jos\xc3\xa9 \xe5\xbc\xa0", R"(\\nas\d\xc3\xa9p\xc3\xb4t)", "Norvex___nas_d\xc3\xa9p\xc3\xb4t_Jos\xc3\xa9__\xe5\xbc\xa0",
                                 "2025-03-15 17:02:08 UTC");
    const auto missing = record(R"(CORP\jdoe)", R"(\\nas01\backup)", "Norvex___nas01_backup_CORP_jdoe");
    const auto denied = record("svc", R"(\\x\y)", "Norvex___x_y_svc");
    const auto too_long = record(kTooLongUser, R"(\\x\y)", "Norvex___x_y_uuu");
    write_registry({projects, accented, missing, too_long, denied});
    store(projects);
    store(accented);
    store(denied);
    // The credential is stored, yet reading it fails. That must come out as "unknown" and not as
    // "missing", because nothing was learned about whether it exists.
    fail_read(denied, fakes::access_denied());

    // What could be read is shown; the record the vault could not be asked
    // about is unknown, and the listing fails with the vault's error.
    auto unavailable = list();
    ASSERT_FALSE(unavailable);
    EXPECT_EQ(unavailable.error().text, Error(vault::VaultError::from_system(fakes::access_denied())).text);
    // The document is complete even though the command fails: the records that could be read keep
    // their states, and a script gets both the output and the error.
    EXPECT_EQ(out(), document_line({
                         {"version", 1},
                         {"command", "list"},
                         {"credentials",
                          {record_object(projects, "ok"), record_object(accented, "ok"),
                           record_object(missing, "missing"), record_object(too_long, "error"),
                           record_object(denied, "unknown")}},
                         {"unrecorded_credentials", boost::json::array()},
                     }));
    // The command hands its error back to the caller and prints nothing on standard error itself.
    EXPECT_EQ(fake.err.text, "");
    EXPECT_EQ(fake.files.replaces, 0);
}

TEST_F(ListJson, EmptyRegistryIsAnEmptyArray) {
    // The JSON form reads the registry as leniently as the text form: broken JSON gives an empty
    // array and a successful run, with both arrays present so that a script need not test for
    // them.
    for (std::optional<std::string> file : {std::optional<std::string>(), std::optional<std::string>("[]"),
                                            std::optional<std::string>("{ not json")}) {
        SCOPED_TRACE(file.value_or("no file"));
        fake.out.text.clear();
        fake.files.files.clear();
        if (file) fake.files.files[kRegistryPath] = *file;
        ASSERT_TRUE(list());
        EXPECT_EQ(out(), "{\"version\":1,\"command\":\"list\",\"credentials\":[],\"unrecorded_credentials\":[]}\n");
    }
}

TEST_F(ListJson, FailureWritesNoDocument) {
    fake.files.files[kRegistryPath] = "[]";
    // The file exists and its content is fine; only the read fails. Nothing may be printed then,
    // because an empty document would look like a registry without records.
    fake.files.read_errors.emplace(kRegistryPath, Error{"Access is denied. (os error 5)"});
    auto r = list();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Access is denied. (os error 5)");
    EXPECT_EQ(out(), "");
}

// After a store that did not finish (its mark is there), credentials of this
// program that no record names get a group of their own.
TEST_F(ListCommand, ShowsCredentialsWithoutARecordAfterAStoreThatDidNotFinish) {
    const auto a = record("u", R"(\\a\one)", "Norvex___a_one_u");
    // The mark lies beside the registry and names one target, yet the test expects the credential
    // of v in the group as well. The mark's presence starts the search, and its content does not
    // limit what is shown.
    fake.files.files[std::string(kRegistryPath) + ".pending"] = "u.Norvex___b_two_u\n";
    fake.credentials.put("u.Norvex___b_two_u", "u", "pw");
    fake.credentials.put("v.Norvex___c\x1b", "v", "pw");
    const std::string group = lines({"Credentials without a registry record:", "   u.Norvex___b_two_u", "     Username: u",
                                     "   v.Norvex___c<U+001B>", "     Username: v",
                                     "   To remove them, run: norvex cleanup", ""});

    // First with no registry at all: the group follows the empty-registry advice, parted from it
    // by a blank line, and kCommands is still left out.
    ASSERT_TRUE(list());
    EXPECT_EQ(out(), kHeader +
                         lines({"[INFO] No credentials found in registry", "", "To store credentials, run:",
                                R"(  norvex store -u <username> -r <\\server\share>)", ""}) +
                         group);

    // With a record present, its own credential must stay out of the group, which is compared
    // unchanged and stands between the users and the command hints.
    write_registry({a});
    store(a);
    fake.out.text.clear();
    ASSERT_TRUE(list());
    EXPECT_EQ(out(), kHeader +
                         lines({"Found 1 credential(s) for 1 user(s):", "", "User: u", R"(   [OK] Remote Path: \\a\one)",
                                "     Service: Norvex___a_one_u", "     Stored: 2025-03-14 09:26:53 UTC", ""}) +
                         group + kCommands);

    fake.out.text.clear();
    ASSERT_TRUE(commands::run_list(fake.sys, command_args("list", {}, {"json"})));
    EXPECT_EQ(parsed_document(out()).at("unrecorded_credentials"),
              boost::json::parse(R"([{"target_name": "u.Norvex___b_two_u", "username": "u"},)"
                                 R"( {"target_name": "v.Norvex___c\u001b", "username": "v"}])"));
}

// A NUL in a recorded name would name another credential where the system
// reads the name: such a record is [ERROR], and no command touches a
// credential for it.
TEST_F(ListCommand, ARecordWithANulInANameIsAnErrorAndNamesNoCredential) {
    const auto real = record(R"(CORP\jdoe)", R"(\\fs\proj)", "Norvex___fs_proj_CORP_jdoe");
    store(real);
    // The length is given because a string built from the bare literal would end at the NUL and be
    // empty.
    const std::string nul("\0", 1);
    // One record for each recorded name that can carry the NUL: service name, user name and remote
    // path. Cut at the NUL, each would name the real credential stored above.
    fake.files.files[kRegistryPath] = registry::write_registry_text(
        std::vector{record(real.key.username(), real.key.remote_path(), real.service_name + nul + "junk"),
                    record(real.key.username() + nul, real.key.remote_path(), real.service_name),
                    record(real.key.username(), real.key.remote_path() + nul, real.service_name)});

    ASSERT_TRUE(list());
    EXPECT_EQ(std::count_if(fake.credentials.targets_seen.begin(), fake.credentials.targets_seen.end(),
                            [](const std::string& t) { return t.find('\0') != std::string::npos; }),
              0);
    // Not even the shortened name is fetched: the records are turned down before the vault is
    // read.
    EXPECT_EQ(fake.credentials.reads, 0);
    const std::string shown = out();
    std::size_t errors = 0;
    // Each search starts one past the last hit, so the loop moves on and counts every occurrence;
    // one is expected per record.
    for (std::size_t at = shown.find("[ERROR]"); at != std::string::npos; at = shown.find("[ERROR]", at + 1)) ++errors;
    EXPECT_EQ(errors, 3u) << shown;

    fake.out.text.clear();
    // Deleting by the plain user name succeeds, but must not remove the real credential on the
    // strength of a record that only resembles it.
    ASSERT_TRUE(commands::run_delete(fake.sys, command_args("delete", {{"username", real.key.username()}}, {"yes"})));
    EXPECT_TRUE(stored(real));
    EXPECT_EQ(fake.credentials.removes, 0);
}

}  // namespace
}  // namespace norvex::testing
