/*
 * Runs the status command against a fake system and compares its whole output, as text and as a
 * JSON document. A test seeds the connected and remembered drives, the registry records and the
 * vault's credentials, calls status() and then reads the fake output and error streams. What is
 * shown for a drive joins all of these: its share and remembered user select the records, the
 * vault tells whether a password is there, and the list of refusals can mark it refused. The fake
 * system lives as long as one test, so a test that runs the command more than once clears the
 * output in between.
 */
#include <gtest/gtest.h>

#include <functional>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "command_test_support.h"

namespace norvex::testing {
namespace {

using fakes::os_error;
using platform::NetResource;

const auto kProjects = record(R"(CORP\jdoe)", R"(\\fileserver\projects)", "Norvex___fileserver_projects_CORP_jdoe");
// Spells the same share in another case and with a trailing backslash, so it is found for
// \\fileserver\projects only if paths are compared without regard to either. The backslash also
// explains the double underscore before CORP_admin in the service name.
const auto kProjectsAdmin =
    record(R"(CORP\admin)", R"(\\FILESERVER\Projects\)", "Norvex___FILESERVER_Projects__CORP_admin");
// Has a date of its own, unlike the other records here. It is jdoe's record for the share that W:
// remembers for another user, so it must not turn up in the seeded output.
const auto kBackup =
    record(R"(CORP\jdoe)", R"(\\nas01\backup)", "Norvex___nas01_backup_CORP_jdoe", "2025-03-15 17:02:08 UTC");
// Listed in the registry by seed_drives but never put in the vault, which is what makes it
// [MISSING].
const auto kBackupOther = record(R"(CORP\ops)", R"(\\nas01\backup)", "Norvex___nas01_backup_CORP_ops");
const auto kElsewhere = record(R"(CORP\jdoe)", R"(\\nas01\home)", "Norvex___nas01_home_CORP_jdoe");

class StatusCommand : public CommandTest {
protected:
    // Runs the command once. Output is added to what the fake streams already hold, so clear them
    // before a second call whose text is compared whole.
    Result<void> status(bool json = false) {
        return commands::run_status(fake.sys, json ? command_args("status", {}, {"json"}) : command_args("status"));
    }
    // The letter is taken as it is given, so tests can add lower case letters, an empty name or
    // names that are no letter at all.
    void add(std::vector<NetResource>& list, std::string letter, std::string remote) {
        list.push_back({std::move(letter), std::move(remote), "Test Network"});
    }
    // Drives in no particular order:
    // Z: connected and remembered, one record [OK] (registry path in another case);
    // Y: remembered only, one [OK] record: reconnect can bring it back;
    // X: connected only (temporary), nothing stored;
    // W: remembered for CORP\ops, whose record is missing from the vault; jdoe's is not shown;
    // V: remembered only, two [OK] records.
    void seed_drives() {
        add(fake.network.connected, "X:", R"(\\nas01\scratch)");
        // The lower case letter has to be joined with the remembered Z: below into one drive,
        // shown in upper case.
        add(fake.network.connected, "z:", R"(\\fileserver\projects)");
        add(fake.network.connected, "", R"(\\fileserver\ipc)");  // no drive letter: not shown
        add(fake.network.remembered, "Z:", R"(\\fileserver\projects)");
        // The trailing backslash stays in the output, while kElsewhere, recorded without it, is
        // still found for this drive.
        add(fake.network.remembered, "Y:", R"(\\nas01\home\)");
        add(fake.network.remembered, "W:", R"(\\nas01\backup)");
        add(fake.network.remembered, "V:", R"(\\fileserver\projects)");
        // Written in another case than the record's CORP\ops: the user is matched without regard
        // to case but shown as the profile has it.
        fake.network.remembered_users["W:"] = R"(corp\OPS)";
        write_registry({kProjects, kBackup, kProjectsAdmin, kElsewhere, kBackupOther});
        // Four of the five records get a credential; kBackupOther is left out on purpose. Storing
        // it would turn W: into a drive that can be connected.
        store(kProjects);
        store(kProjectsAdmin);
        store(kBackup);
        store(kElsewhere);
    }
};

// Z: has two stored passwords just as V: has, but only V: gets the advice to choose one, because
// Z: is already connected. W: has nothing that could be used and Y: has exactly one password, so
// only Y: is told to run reconnect.
TEST_F(StatusCommand, ShowsEachDriveInLetterOrderWithItsStoredCredentials) {
    seed_drives();

    ASSERT_TRUE(status());
    EXPECT_EQ(out(), lines({
                         "Network drives of this user:",
                         "",
                         R"(V: \\fileserver\projects)",
                         "   State: not connected, remembered (restored at logon)",
                         R"(   [OK] User: CORP\jdoe)",
                         "     Service: Norvex___fileserver_projects_CORP_jdoe",
                         "     Stored: 2025-03-14 09:26:53 UTC",
                         R"(   [OK] User: CORP\admin)",
                         "     Service: Norvex___FILESERVER_Projects__CORP_admin",
                         "     Stored: 2025-03-14 09:26:53 UTC",
                         "   Several stored passwords: to connect it, choose one and run:",
                         R"(     norvex map -d V: -u <username> -r \\fileserver\projects --persistent)",
                         "",
                         R"(W: \\nas01\backup)",
                         "   State: not connected, remembered (restored at logon)",
                         R"(   Remembered user: corp\OPS)",
                         R"(   [MISSING] User: CORP\ops)",
                         "     Service: Norvex___nas01_backup_CORP_ops",
                         "     Stored: 2025-03-14 09:26:53 UTC",
                         "",
                         R"(X: \\nas01\scratch)",
                         "   State: connected (until logoff)",
                         "   No password stored by norvex for this share",
                         "",
                         R"(Y: \\nas01\home\)",
                         "   State: not connected, remembered (restored at logon)",
                         R"(   [OK] User: CORP\jdoe)",
                         "     Service: Norvex___nas01_home_CORP_jdoe",
                         "     Stored: 2025-03-14 09:26:53 UTC",
                         "   To connect it now, run: norvex reconnect",
                         "",
                         R"(Z: \\fileserver\projects)",
                         "   State: connected, remembered (restored at logon)",
                         R"(   [OK] User: CORP\jdoe)",
                         "     Service: Norvex___fileserver_projects_CORP_jdoe",
                         "     Stored: 2025-03-14 09:26:53 UTC",
                         R"(   [OK] User: CORP\admin)",
                         "     Service: Norvex___FILESERVER_Projects__CORP_admin",
                         "     Stored: 2025-03-14 09:26:53 UTC",
                     }));
    EXPECT_EQ(fake.err.text, "");
    // Showing the drives must not rewrite the registry.
    EXPECT_EQ(fake.files.replaces, 0);
}

TEST_F(StatusCommand, JsonDocumentHoldsTheSameDrivesAndNothingElse) {
    seed_drives();

    ASSERT_TRUE(status(true));
    // The plan: what reconnect does with a remembered drive.
    auto plan = [](const char* decision, boost::json::value reason) {
        return boost::json::object{{"decision", decision}, {"reason", std::move(reason)}};
    };
    using V = boost::json::value;
    using A = boost::json::array;
    // The keys are listed in the order the command writes them. Boost.JSON keeps insertion order
    // and the comparison is on text, so moving a key here breaks the test although the document
    // would mean the same. A nullptr becomes a JSON null, used for a drive without a remembered
    // user or without a plan.
    auto drive = [](const char* letter, const char* remote, bool connected, bool remembered, V user, A credentials,
                    V plan) {
        return boost::json::object{{"drive", letter},         {"remote_path", remote},
                                   {"connected", connected},  {"remembered", remembered},
                                   {"remembered_user", user}, {"credentials", credentials},
                                   {"drive_letter", true},    {"plan", plan}};
    };
    // Follows the seeded drives in letter order. X: is only connected, so there is nothing for
    // reconnect to decide and its plan is null rather than a skip. Z: is up_to_date despite its
    // two passwords, since being connected is settled before the choice of a password matters.
    const boost::json::object expected = {
        {"version", 1},
        {"command", "status"},
        {"drives",
         A{drive("V:", R"(\\fileserver\projects)", false, true, nullptr,
                 A{record_object(kProjects, "ok"), record_object(kProjectsAdmin, "ok")},
                 plan("skip", "several_passwords")),
           drive("W:", R"(\\nas01\backup)", false, true, R"(corp\OPS)", A{record_object(kBackupOther, "missing")},
                 plan("skip", "no_password")),
           drive("X:", R"(\\nas01\scratch)", true, false, nullptr, A{}, nullptr),
           drive("Y:", R"(\\nas01\home\)", false, true, nullptr, A{record_object(kElsewhere, "ok")},
                 plan("connect", nullptr)),
           drive("Z:", R"(\\fileserver\projects)", true, true, nullptr,
                 A{record_object(kProjects, "ok"), record_object(kProjectsAdmin, "ok")},
                 plan("up_to_date", nullptr))}}};
    // Comparing the complete line also proves that no heading or hint from the text form slips in
    // around the document.
    EXPECT_EQ(out(), document_line(expected));
    EXPECT_EQ(fake.err.text, "");
}

// With no drives, the text form gives one message without the usual heading, while JSON keeps its
// normal shape with an empty array, so a reader of the document needs no special case.
TEST_F(StatusCommand, NoNetworkDrives) {
    ASSERT_TRUE(status());
    EXPECT_EQ(out(), "[INFO] No network drives are connected or remembered for this user\n");
    fake.out.text.clear();
    ASSERT_TRUE(status(true));
    EXPECT_EQ(out(), R"({"version":1,"command":"status","drives":[]})" "\n");
}

// A connected drive is seeded so that there would be something to show. The command must still
// print nothing at all, neither a partial list nor an empty JSON document, and leave the error to
// its caller. The output needs no clearing between the two rounds, because each has to leave it
// empty.
TEST_F(StatusCommand, FailedEnumerationIsTheOnlyErrorAndWritesNothing) {
    add(fake.network.connected, "Z:", R"(\\fileserver\projects)");
    fake.network.enumerate_error = os_error(ErrorKind::Other, 1222);
    for (bool json : {false, true}) {
        auto r = status(json);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, "Cannot list the network drives: System failure 1222. (os error 1222)");
        EXPECT_EQ(out(), "");
    }
}

// The registry is an index of what was stored: unreadable, or cut short, the
// drives' passwords are looked up in the vault by the names their user and
// share give them, and shown as stored, with no date known.
TEST_F(StatusCommand, UnreadableRegistryShowsThePasswordsFoundInTheVault) {
    // One way to make the registry unusable, with the reason that the warning then gives in
    // parentheses.
    struct Case {
        const char* name;
        // Runs after the record and its credential are in place, so the password is really there
        // to be found while the registry can no longer say so.
        std::function<void(fakes::FakeSystem&)> spoil;
        std::string why;
    };
    // The first case leaves a good file that cannot be read, the second a file that can be read
    // but not parsed. Their order matters for the check after the loop, which looks at the content
    // the second one leaves.
    const std::vector<Case> cases = {
        {"unreadable", [](fakes::FakeSystem& f) { f.files.read_errors[kRegistryPath] = os_error(ErrorKind::Other, 32); },
         "System failure 32. (os error 32)"},
        {"cut short", [](fakes::FakeSystem& f) { f.files.files[kRegistryPath] = "[{ not json"; },
         std::string(kRegistryPath) + " is not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.out.text.clear();
        fake.err.text.clear();
        // The fixture is shared by both rounds; without this the second round would have Z: in the
        // list twice.
        fake.network.connected.clear();
        add(fake.network.connected, "Z:", R"(\\fileserver\projects)");
        // Writes a good registry again before each case spoils it.
        write_registry({kProjects});
        store(kProjects);
        c.spoil(fake);

        ASSERT_TRUE(status());
        EXPECT_EQ(out(), lines({"Network drives of this user:", "", R"(Z: \\fileserver\projects)",
                                "   State: connected (until logoff)", R"(   [OK] User: CORP\jdoe)",
                                "     Service: Norvex___fileserver_projects_CORP_jdoe",
                                "     Stored: unknown (the credential registry cannot be read)"}));
        EXPECT_EQ(fake.err.text, "[WARNING] The credential registry cannot be read (" + c.why +
                                     "), so stored passwords are looked up in Windows Credential Manager by "
                                     "user and share\n");

        fake.out.text.clear();
        ASSERT_TRUE(status(true));
        // The text form says "unknown" and gives a reason; in JSON the date is simply null.
        EXPECT_EQ(compact_document(out()).at_pointer("/drives/0/credentials/0/stored_date"), nullptr);
        // Ends the first case's read error. Left in place, it would hide the invalid content of
        // the second case, and the warning would give the wrong reason.
        fake.files.read_errors.clear();
    }
    EXPECT_EQ(fake.files.files.at(kRegistryPath), "[{ not json");  // left as it is
}

// Neither the registry nor the vault's list: the drives are still shown.
TEST_F(StatusCommand, UnreadableRegistryAndVaultStillShowTheDrives) {
    add(fake.network.connected, "Z:", R"(\\fileserver\projects)");
    write_registry({kProjects});
    fake.files.read_errors[kRegistryPath] = os_error(ErrorKind::Other, 32);
    // Takes away the second source as well. With only the registry unreadable, the passwords would
    // be looked up in the vault as in the test before.
    fake.credentials.fail_enumerate = fakes::no_logon_session();

    ASSERT_TRUE(status());
    EXPECT_EQ(out(), lines({"Network drives of this user:", "", R"(Z: \\fileserver\projects)",
                            "   State: connected (until logoff)",
                            "   Stored passwords unknown: the credential registry cannot be read"}));
    EXPECT_EQ(fake.err.text,
              "[WARNING] Stored passwords are not shown: The credential registry cannot be read (System failure 32. "
              "(os error 32)), nor can Windows Credential Manager list the stored passwords: System failure 1312. (os "
              "error 1312)\n");
}

// Paths and user names come from the registry file and from the profile: any
// control character in them is shown, never sent to the terminal.
TEST_F(StatusCommand, ShowsControlCharactersFromTheProfileAndTheRegistry) {
    // The share and the user get the same control characters in the profile and in the registry,
    // so the record matches the drive and both sources are shown in one output.
    add(fake.network.remembered, "Q:", "\\\\fs\\a\x1b[2J");
    fake.network.remembered_users["Q:"] = "CORP\\j\x1b]0;x\x07";
    fake.files.files[kRegistryPath] =
        R"([{"username": "CORP\\j\u001b]0;x\u0007", "remote_path": "\\\\fs\\a\u001b[2J",)"
        R"( "service_name": "Norvex___fs_a_2J_CORP_j_0_x_", "stored_date": "2025-03-14 09:26:53 UTC"}])";

    // No credential is stored, so the record appears as [MISSING] and its escaped user name is
    // part of what is compared.
    ASSERT_TRUE(status());
    EXPECT_EQ(out(), lines({"Network drives of this user:", "", R"(Q: \\fs\a<U+001B>[2J)",
                            "   State: not connected, remembered (restored at logon)",
                            R"(   Remembered user: CORP\j<U+001B>]0;x<U+0007>)",
                            R"(   [MISSING] User: CORP\j<U+001B>]0;x<U+0007>)",
                            "     Service: Norvex___fs_a_2J_CORP_j_0_x_", "     Stored: 2025-03-14 09:26:53 UTC"}));
}

// "straße" has no one-to-one upper case, so STRASSE is another user.
TEST_F(StatusCommand, RememberedUserWithoutARecordOfItsOwn) {
    // The sharp s stays in the service name as it is; only punctuation is replaced by underscores.
    const auto strasse = record("stra\u00dfe", R"(\\nas01\backup)", "Norvex___nas01_backup_stra\u00dfe");
    // The first user has no record at all. The second would match "straße" if case were ignored by
    // full folding, where the sharp s becomes SS; compared character by character, the two names
    // do not even have the same length.
    for (const std::string user : {R"(CORP\nobody)", "STRASSE"}) {
        SCOPED_TRACE(user);
        fake.out.text.clear();
        fake.network.remembered.clear();
        add(fake.network.remembered, "W:", R"(\\nas01\backup)");
        fake.network.remembered_users["W:"] = user;
        // Both records are for this very share and both have a credential, so the message can only
        // come from the user not matching. Falling back to another user's password for the share
        // would show up here as an [OK] line.
        write_registry({kBackup, strasse});
        store(kBackup);
        store(strasse);

        ASSERT_TRUE(status());
        EXPECT_EQ(out(), lines({"Network drives of this user:", "", R"(W: \\nas01\backup)",
                                "   State: not connected, remembered (restored at logon)",
                                "   Remembered user: " + user,
                                "   No password stored by norvex for this user and share"}));
    }
}

// The profile may remember names that are no drive letter (HKCU\Network\1, \!,
// \ä, an ESC): they are listed after the letters, escaped, marked as not
// norvex's, and their records are not looked at.
TEST_F(StatusCommand, NamesThatAreNoDriveLetterAreShownButNotJudged) {
    // All four drives point to the share that has a record and a password. The three odd names
    // therefore show no credentials because of their names, not because nothing was found.
    add(fake.network.remembered, "z:", R"(\\fileserver\projects)");
    add(fake.network.remembered, "\x1b:", R"(\\fileserver\projects)");
    add(fake.network.remembered, "\xc3\xa4:", R"(\\fileserver\projects)");
    add(fake.network.remembered, "1:", R"(\\fileserver\projects)");
    write_registry({kProjects});
    store(kProjects);

    ASSERT_TRUE(status());
    const std::string state = "   State: not connected, remembered (restored at logon)";
    // Builds the block for one odd name, starting with the blank line that separates it from the
    // drive before. The name appears in its shown form in the unmap advice too, so ESC is escaped
    // there as well.
    auto other = [&](const std::string& name) {
        return std::vector<std::string>{"", name + R"( \\fileserver\projects)", state,
                                        "   Not a drive letter (A: to Z:): norvex never connects it. To forget it, "
                                        "run: norvex unmap -d " + name};
    };
    std::string expected = lines({"Network drives of this user:", "", R"(Z: \\fileserver\projects)", state,
                                  R"(   [OK] User: CORP\jdoe)", "     Service: " + kProjects.service_name,
                                  "     Stored: " + kProjects.stored_date,
                                  "   To connect it now, run: norvex reconnect"});
    // The odd names were added as ESC, ä, 1 but are expected as ESC, 1, ä: they are sorted by
    // their bytes 1B, 31 and C3, after every real letter. The ä is printable and stays unescaped.
    for (const char* name : {"<U+001B>:", "1:", "\xc3\xa4:"})
        for (const auto& line : other(name)) expected += line + "\n";
    EXPECT_EQ(out(), expected);
    // The count is taken before the JSON run below, which reads the credential again.
    EXPECT_EQ(fake.credentials.reads, 1);  // Z:'s record, read once for the plan that is shown

    fake.out.text.clear();
    ASSERT_TRUE(status(true));
    const auto document = parsed_document(out());
    std::vector<std::pair<std::string, bool>> drives;
    for (const auto& d : document.at("drives").as_array()) {
        drives.emplace_back(std::string(d.at("drive").as_string()), d.at("drive_letter").as_bool());
        // An odd name has an empty credentials array, so a program reading the document is not
        // told of a password that norvex would never use for it.
        if (!d.at("drive_letter").as_bool()) {
            EXPECT_TRUE(d.at("credentials").as_array().empty());
        }
    }
    // The parsed names are the real ones with the ESC byte in it, not the <U+001B> form, which is
    // for the terminal only.
    EXPECT_EQ(drives, (std::vector<std::pair<std::string, bool>>{
                          {"Z:", true}, {"\x1b:", false}, {"1:", false}, {"\xc3\xa4:", false}}));
    // The hex digits are in lower case here, while the escapes in the next test are in upper case.
    // Both searches work on the text, so changing the way either kind is written breaks one of
    // them.
    EXPECT_NE(out().find(R"("drive":"\u001b:")"), std::string::npos);
}

// Bidirectional controls and line separators in a share can make a line read as
// something else; they are shown escaped, and written as \u escapes in JSON.
TEST_F(StatusCommand, BidirectionalControlsAndSeparatorsAreEscaped) {
    // The bytes are UTF-8 for U+202E, which reverses the reading direction, and U+2028, a line
    // separator, followed by the controls U+007F and U+009B. JSON does not require any of these
    // four to be escaped, so the writer has to do it by itself.
    add(fake.network.connected, "Q:", "\\\\fs\\\xe2\x80\xaetxt.exe\xe2\x80\xa8\x7f\xc2\x9b");
    ASSERT_TRUE(status());
    EXPECT_EQ(out(), lines({"Network drives of this user:", "", R"(Q: \\fs\<U+202E>txt.exe<U+2028><U+007F><U+009B>)",
                            "   State: connected (until logoff)", "   No password stored by norvex for this share"}));
    fake.out.text.clear();
    ASSERT_TRUE(status(true));
    EXPECT_NE(out().find(R"("remote_path":"\\\\fs\\\u202Etxt.exe\u2028\u007F\u009B")"), std::string::npos) << out();
    // Escaping changes only how the document is written: parsed again, it gives back exactly the
    // bytes of the share.
    EXPECT_EQ(parsed_document(out()).at_pointer("/drives/0/remote_path"),
              "\\\\fs\\\xe2\x80\xaetxt.exe\xe2\x80\xa8\x7f\xc2\x9b");
}

// A recorded refusal turns a password that is present in the vault from [OK] into [REFUSED] and
// adds its date and error. The line does not name a share, because the refusal was for the very
// share that the drive has.
TEST_F(StatusCommand, ShowsAPasswordThatWasRefused) {
    add(fake.network.remembered, "Y:", kElsewhere.key.remote_path());
    write_registry({kElsewhere});
    store(kElsewhere);
    // The refusal spells the user in another case than the record, and still belongs to it. The
    // list is kept in the same folder as the registry.
    fake.files.files[std::string(kRegistryFolder) + "\\refused_credentials.json"] =
        R"({"version": 1, "refused": [{"username": "corp\\JDOE", "remote_path": "\\\\nas01\\home",
            "service_name": "Norvex___nas01_home_CORP_jdoe", "error": 1326, "date": "2026-12-17 08:00:00 UTC"}]})";

    ASSERT_TRUE(status());
    EXPECT_EQ(out(), lines({"Network drives of this user:", "", R"(Y: \\nas01\home)",
                            "   State: not connected, remembered (restored at logon)",
                            R"(   [REFUSED] User: CORP\jdoe)", "     Service: Norvex___nas01_home_CORP_jdoe",
                            "     Stored: 2025-03-14 09:26:53 UTC",
                            "     Refused: 2026-12-17 08:00:00 UTC, error 1326; reconnect leaves it alone until a "
                            R"(new password is stored: norvex store -u CORP\jdoe -r \\nas01\home)"}));

    fake.out.text.clear();
    ASSERT_TRUE(status(true));
    const auto credential = compact_document(out()).at_pointer("/drives/0/credentials/0");
    EXPECT_EQ(credential.at("state"), "refused");
    // The error and the date are fields of their own, so a program does not have to take them out
    // of a sentence.
    EXPECT_EQ(credential.at("refused_error"), 1326);
    EXPECT_EQ(credential.at("refused_date"), "2026-12-17 08:00:00 UTC");
}

// Y:'s password is the one refused on Z:'s share: the plan holds Y: back for
// that refusal, and status shows both from one read of each credential.
TEST_F(StatusCommand, EachCredentialIsReadOnceForThePlanItShows) {
    add(fake.network.remembered, "Y:", kElsewhere.key.remote_path());
    add(fake.network.remembered, "Z:", kProjects.key.remote_path());
    // Z: is connected as well as remembered, so its plan has nothing to do, whatever became of its
    // password.
    add(fake.network.connected, "Z:", kProjects.key.remote_path());
    write_registry({kProjects, kElsewhere});
    store(kProjects);
    store(kElsewhere);  // the same password
    // Only the credential of the projects share is on the list. The home share's credential is
    // held back because it has the same password, not because of an entry of its own.
    fake.files.files[std::string(kRegistryFolder) + "\\refused_credentials.json"] =
        R"({"version": 1, "refused": [{"username": "CORP\\jdoe", "remote_path": "\\\\fileserver\\projects",
            "service_name": "Norvex___fileserver_projects_CORP_jdoe", "error": 1326, "date": "2026-12-17 08:00:00 UTC"}]})";

    ASSERT_TRUE(status());
    const std::string refused = "     Refused: 2026-12-17 08:00:00 UTC, error 1326";
    // The advice is the same for both drives and names the share where the password was refused,
    // not the share of the drive it is printed under.
    const std::string until = "; reconnect leaves it alone until a new password is stored: norvex store -u CORP\\jdoe "
                              "-r \\\\fileserver\\projects";
    // On Y: the line says where the password was refused, because that is another share than its
    // own. On Z: these words are left out.
    EXPECT_EQ(out(), lines({"Network drives of this user:", "", R"(Y: \\nas01\home)",
                            "   State: not connected, remembered (restored at logon)", R"(   [REFUSED] User: CORP\jdoe)",
                            "     Service: " + kElsewhere.service_name, "     Stored: " + kElsewhere.stored_date,
                            refused + R"( on \\fileserver\projects)" + until, "", R"(Z: \\fileserver\projects)",
                            "   State: connected, remembered (restored at logon)", R"(   [REFUSED] User: CORP\jdoe)",
                            "     Service: " + kProjects.service_name, "     Stored: " + kProjects.stored_date,
                            refused + until}));
    // Two credentials, two reads: comparing their passwords for the plan and showing their states
    // must share the same read. The JSON run comes later and is not part of this count.
    EXPECT_EQ(fake.credentials.reads, 2);

    fake.out.text.clear();
    ASSERT_TRUE(status(true));
    const auto document = compact_document(out());
    EXPECT_EQ(document.at_pointer("/drives/0/credentials/0/state"), "refused");
    // A refused password stops the plan for Y: only, since that drive still has to be connected.
    // Z: stays up_to_date below although its credential is refused too.
    EXPECT_EQ(document.at_pointer("/drives/0/plan/reason"), "refused");
    EXPECT_EQ(document.at_pointer("/drives/1/credentials/0/state"), "refused");
    EXPECT_EQ(document.at_pointer("/drives/1/plan/decision"), "up_to_date");
}

// An unusable list of refusals must not take the drives away: status succeeds and warns.
TEST_F(StatusCommand, AnInvalidListOfRefusalsIsAWarning) {
    add(fake.network.remembered, "Y:", kElsewhere.key.remote_path());
    write_registry({kElsewhere});
    store(kElsewhere);
    const std::string path = std::string(kRegistryFolder) + "\\refused_credentials.json";
    // This parses as JSON but has the wrong shape, a number where a list of entries belongs. Being
    // valid JSON is therefore not enough.
    fake.files.files[path] = "{\"refused\": 7}";

    ASSERT_TRUE(status());
    // With no usable entry to hold it back, the stored password counts as [OK] again.
    EXPECT_NE(out().find("   [OK] User: "), std::string::npos);
    EXPECT_EQ(fake.err.text, "[WARNING] Only the refused passwords recorded in the user's registry are held back: "
                             "The list of refused passwords " + path + " is not valid\n");
}

}  // namespace
}  // namespace norvex::testing
