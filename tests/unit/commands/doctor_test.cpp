/*
 * Runs the doctor checks and the doctor command against a faked machine and pins the findings,
 * their wording and the command's result. The starting point is a world where nothing is wrong; a
 * test changes the fakes in it, runs the checks and compares what comes out. The checks are called
 * directly where a finding's fields matter, and through the command where the printed text, the
 * JSON or success and failure matter. Both read the same fakes, so the setup has to be complete
 * before either is called. Findings are compared by position, which makes the order of the checks
 * part of what is tested.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "command_test_support.h"
#include "doctor/findings.h"
#include "mapping/elevated_session.h"

namespace norvex::testing {
namespace {

using doctor::Severity;
using fakes::os_error;
using platform::CredentialPersistence;

// The third argument is the credential's name: "Norvex_", the share, "_" and the user, with each
// backslash turned into an underscore. The two backslashes that open \\fileserver\projects
// therefore give three underscores in a row after "Norvex".
const auto kProjects = record(R"(CORP\jdoe)", R"(\\fileserver\projects)", "Norvex___fileserver_projects_CORP_jdoe");
// Same share as kProjects under another user. With both stored, a drive on that share has two
// passwords that fit it.
const auto kProjectsAdmin =
    record(R"(CORP\admin)", R"(\\fileserver\projects)", "Norvex___fileserver_projects_CORP_admin");
const auto kHome = record(R"(CORP\jdoe)", R"(\\nas01\home)", "Norvex___nas01_home_CORP_jdoe");
// The registry path with ".tmp-" and a suffix appended, so it lies beside the registry file and
// matches the ".tmp-*" pattern that the expected fix tells the user to delete.
const std::string kTemporary = std::string(kRegistryPath) + ".tmp-1a2b";
// Serves both as the value of the ProfilePath policy and as the key of the faked file. The two
// must be the same text for the profile to be found.
constexpr const char* kProfile = R"(\\corp\netlogon\drives.json)";

// One fix serves both port warnings, the server that does not answer and the name that cannot be
// resolved. The server must be passed in the spelling the finding uses, such as FS3 rather than
// fs3, since the text is compared exactly.
std::string port_fix(const std::string& server) {
    return "Check again with: Test-NetConnection " + server +
           " -Port 445 (with the VPN connected, for a server on an office network).";
}

// A setup with nothing to find: one stored password, its drive remembered and
// connected.
class DoctorWorld : public CommandWorld {
public:
    // The registry record, the stored password and the remembered drive all have to name the same
    // share. Take one away and a check has something to report: without the password, for example,
    // both the stored credential and drive Z: stop being OK. Z: is remembered without a user name,
    // so its account has to be worked out from the stored credentials that fit the share.
    DoctorWorld() {
        fake.files.dirs.insert(kRegistryFolder);
        write_registry({kProjects});
        store(kProjects);
        remember("Z:", R"(\\fileserver\projects)");
        connect("Z:", R"(\\fileserver\projects)");
    }
    // The findings that are not OK.
    std::vector<doctor::Finding> trouble() {
        // Goes past the command and its output to the findings themselves. Removing the OK ones
        // keeps the order of the rest, so a caller can compare by index, and a healthy world gives
        // an empty list.
        auto findings = doctor::run_checks(fake.sys);
        std::erase_if(findings, [](const doctor::Finding& f) { return f.severity == Severity::Ok; });
        return findings;
    }
};

// The world is a separate base class so that a test can also create one as a local variable, which
// the table test does for each of its cases. Googletest builds a new fixture for each test, so
// changes to the fakes do not carry over.
class DoctorCommand : public ::testing::Test, public DoctorWorld {};

// A problem found fails the command with an error the entry does not print:
// the findings have said what is wrong.
bool problem_found(const Result<void>& run) {
    // Success passes, and so does a failure of kind Reported; another kind of error means the
    // command itself broke, and is recorded as a test failure. EXPECT is needed here because
    // googletest's ASSERT macros return without a value and do not compile in a function that
    // returns bool.
    EXPECT_TRUE(run || run.error().is(ErrorKind::Reported));
    return !run;
}

TEST_F(DoctorCommand, HealthySetupIsAllOkWithStatusZero) {
    EXPECT_FALSE(problem_found(commands::run_doctor(fake.sys, command_args("doctor"))));
    // The whole output is compared, so a new check, a reworded message or a changed order shows up
    // here. The ten OK lines are also the baseline for the counts in the later tests. A conflict
    // over a server's user name has no OK line: that check adds a finding only when there is
    // trouble.
    EXPECT_EQ(out(),
              lines({"Checking the network drive setup of this user...",
                     "",
                     "[OK] This console is not elevated: drives mapped here are the ones Explorer shows.",
                     "[OK] Credential Manager keeps the stored passwords beyond logoff.",
                     std::string("[OK] The registry file ") + kRegistryPath +
                         " is valid, readable and writable (1 record).",
                     "[OK] The password of each of the 1 record can be read from Credential Manager.",
                     R"([OK] Z: (\\fileserver\projects) comes back at logon with the password stored for CORP\jdoe (norvex reconnect).)",
                     "[OK] The servers of the drives answer on the SMB port (TCP 445): fileserver.",
                     "[OK] AllowInsecureGuestAuth is not set: current Windows refuses guest logons to SMB servers, so "
                     "a NAS share that allows only guest access fails with error 1272; give it a user account on the "
                     "NAS and store that.",
                     "[OK] RequireSecuritySignature is not set: Windows' default applies (Windows 11 24H2 and later "
                     "require signing, and a NAS that cannot sign then fails, often with error 53).",
                     "[OK] The event source Norvex is not registered with a message file: Event Viewer shows norvex's events "
                     "with a note that their description cannot be found (their text follows it). The MSI registers "
                     "it; for the zip, run once as administrator in PowerShell: New-EventLog -LogName Application "
                     "-Source Norvex -MessageResourceFile <path of norvex.exe>",
                     R"([OK] No Group Policy setting of norvex is in effect (HKEY_LOCAL_MACHINE\SOFTWARE\Policies\Norvex, )"
                     R"(HKEY_CURRENT_USER\SOFTWARE\Policies\Norvex).)",
                     "",
                     "10 OK, 0 warning(s), 0 problem(s)"}));
    EXPECT_EQ(fake.err.text, "");
    // The registry line above claims the file is writable, yet no file may have been replaced to
    // learn it. The fakes answer that question through diagnostics.not_writable instead.
    EXPECT_EQ(fake.files.replaces, 0) << "doctor writes nothing";
    // Two of the lines above depend on this one password, that of the stored credentials and that
    // of drive Z:. A count of 1 means they share a single read, so a check that reads it again for
    // itself fails here.
    EXPECT_EQ(fake.credentials.reads, 1) << "the record is read once, for the drive's plan";
}

TEST_F(DoctorCommand, NothingStoredOrRememberedIsHealthyAndCreatesNothing) {
    // Undoes all that the constructor set up, the folder included, so that a folder created during
    // the run would be noticed at the end.
    fake.files.files.clear();
    fake.files.dirs.clear();
    fake.credentials.store.clear();
    fake.network.remembered.clear();
    fake.network.connected.clear();

    EXPECT_FALSE(problem_found(commands::run_doctor(fake.sys, command_args("doctor"))));
    // The three lines are searched for as one block, which also fixes their order: registry file,
    // stored credentials, remembered drives.
    EXPECT_NE(out().find(std::string("[OK] There is no registry file yet (") + kRegistryPath +
                         "): nothing has been stored.\n[OK] No stored credentials are recorded.\n"
                         "[OK] No network drives are remembered for the next logon.\n"),
              std::string::npos)
        << out();
    EXPECT_TRUE(fake.files.dirs.empty()) << "the Norvex folder is not created";
}

// Each problem or warning in turn, with what it concerns and how to fix it.
TEST_F(DoctorCommand, EachTroubleIsFoundWithItsFix) {
    struct Case {
        const char* name;
        // Receives the world after its constructor has run, so a case states only how it departs
        // from the healthy setup.
        std::function<void(DoctorWorld&)> setup;
        // A finding's fields up to the share it concerns (the plan is checked elsewhere).
        struct Expected {
            std::string check;
            Severity severity;
            std::string message, fix;
            // An empty optional means the finding does not concern such a thing, and it is not
            // equal to an empty string. In the rows below, {} stands for it, in the order drive,
            // user, path.
            std::optional<std::string> drive, user, path;
        };
        // Lists the warnings and problems in the order the checks report them. OK findings are
        // left out because trouble() drops them.
        std::vector<Expected> expected;
    };
    const std::string store_fix_projects =
        R"(Store it again with: norvex store -u CORP\jdoe -r \\fileserver\projects; or drop the record with: norvex cleanup)";
    // Shared by the three persistence cases: no storage at all, storage only until logoff, and a
    // logon that cannot be asked. The message differs but the remedy is the same.
    const std::string policy_fix =
        "Log on to Windows interactively (a network logon, such as over SSH, may not store passwords), or ask the "
        "administrator to disable the policy \"Network access: Do not allow storage of passwords and credentials "
        "for network authentication\".";
    // Each case should produce its own findings and no others. Where the change would also upset
    // drive Z:, the setup forgets that drive, unless the effect on the drive is part of what the
    // case tests.
    const Case cases[] = {
        {"elevated console",
         [](DoctorWorld& t) { t.fake.diagnostics.elevation_answer = platform::Elevation::Full; },
         {{"elevated_session", Severity::Warning, std::string(mapping::kElevatedSessionProblem),
           std::string(mapping::kElevatedSessionFix), {}, {}, {}}}},
        {"no credential persistence",
         [](DoctorWorld& t) { t.fake.diagnostics.persistence_answer = CredentialPersistence::None; },
         {{"credential_storage", Severity::Problem,
           "Credential Manager may not store passwords in this logon: norvex store fails.", policy_fix, {}, {}, {}}}},
        {"session persistence",
         [](DoctorWorld& t) { t.fake.diagnostics.persistence_answer = CredentialPersistence::Session; },
         {{"credential_storage", Severity::Problem,
           "Credential Manager keeps passwords of this logon only until logoff: norvex reconnect finds none at the "
           "next logon.",
           policy_fix, {}, {}, {}}}},
        {"no logon session",
         [](DoctorWorld& t) { t.fake.diagnostics.persistence_answer = std::unexpected(fakes::no_logon_session()); },
         {{"credential_storage", Severity::Problem,
           "Credential Manager cannot be asked about this logon: System failure 1312. (os error 1312)", policy_fix,
           {}, {}, {}}}},
        {"missing password",
         [](DoctorWorld& t) {
             t.fake.credentials.store.clear();
             // With Z: still remembered, the missing password would add a warning about the drive
             // as well. That combination is covered by the text and JSON tests further down.
             t.fake.network.remembered.clear();
         },
         {{"stored_credentials", Severity::Problem,
           R"(The password of CORP\jdoe for \\fileserver\projects is missing from Credential Manager.)",
           store_fix_projects, {}, R"(CORP\jdoe)", R"(\\fileserver\projects)"}}},
        {"credential that cannot be named",
         [](DoctorWorld& t) {
             // kProjects stays in the registry, so Z: keeps its password and the only finding is
             // about the second record. Its user name is too long to form a credential name, so
             // the fix offers only to drop the record, not to store it again.
             t.write_registry({kProjects, record(kTooLongUser, R"(\\fs\x)", "Norvex___fs_x_u")});
         },
         {{"stored_credentials", Severity::Problem,
           "The credential of " + kTooLongUser +
               R"( for \\fs\x cannot be named in Credential Manager (the user name is over its limit).)",
           "Drop the record with: norvex cleanup", {}, kTooLongUser, R"(\\fs\x)"}}},
        {"registry not a document",
         [](DoctorWorld& t) {
             // An opened array and object that are never closed, so the text cannot be parsed as
             // JSON. The finding calls this a registry read as empty, unlike the next case, where
             // the file cannot be read at all.
             t.fake.files.files[kRegistryPath] = "[{";
             t.fake.network.remembered.clear();
         },
         {{"registry_file", Severity::Problem,
           std::string("The registry file ") + kRegistryPath + " is not a valid registry: norvex reads it as empty.",
           std::string("Correct it by hand; otherwise the next norvex store keeps it as ") + kRegistryPath +
               ".invalid-<time> and starts a new one.",
           {}, {}, kRegistryPath}}},
        {"registry unreadable",
         [](DoctorWorld& t) {
             t.fake.files.read_errors[kRegistryPath] = fakes::access_denied();
             // Leaves no drive to be judged against a registry whose records are out of reach, so
             // the file itself is the one thing reported.
             t.fake.network.remembered.clear();
         },
         {{"registry_file", Severity::Problem,
           std::string("The registry file ") + kRegistryPath + " cannot be read: System failure 5. (os error 5)",
           "Give the user read and write access to the file, or move it aside and store the passwords again "
           "(norvex store starts a new registry).",
           {}, {}, kRegistryPath}}},
        {"registry folder not writable",
         [](DoctorWorld& t) { t.fake.diagnostics.not_writable[kRegistryFolder] = fakes::access_denied(); },
         {{"registry_file", Severity::Problem,
           std::string("The registry file ") + kRegistryPath +
               " can be read but not written: System failure 5. (os error 5)",
           std::string("Give the user write access to the file and its folder (a read-only file: attrib -r ") +
               kRegistryPath + ").",
           {}, {}, kRegistryPath}}},
        {"leftover temporary file",
         [](DoctorWorld& t) { t.fake.files.files[kTemporary] = "[]"; },
         {{"registry_file", Severity::Warning,
           std::string("Interrupted saves left 1 temporary file beside ") + kRegistryPath + ".",
           std::string("The next change of the registry (norvex store, delete or cleanup) removes them; or delete "
                       "them with: del ") + kRegistryPath + ".tmp-*",
           {}, {}, kRegistryPath}}},
        {"remembered drive without a password",
         [](DoctorWorld& t) {
             t.remember("Y:", R"(\\nas01\home)");
             // The user Windows remembers for the drive is what fills the finding's user field and
             // the -u of the suggested store command. The share has no record in the registry, so
             // the name could not come from there.
             t.fake.network.remembered_users["Y:"] = R"(CORP\jdoe)";
         },
         {{"remembered_drives", Severity::Warning,
           R"(Y: (\\nas01\home) is remembered, but norvex holds no password for it: norvex reconnect skips it, and Windows brings it back at logon only if the user's own logon is accepted there.)",
           R"(If the share needs another account, store its password: norvex store -u CORP\jdoe -r \\nas01\home)",
           "Y:", R"(CORP\jdoe)", R"(\\nas01\home)"}}},
        // A vault that cannot be asked says nothing of which password is
        // stored: the drive is not one without a password.
        {"Credential Manager that cannot be asked",
         [](DoctorWorld& t) { t.fake.credentials.fail_read = fakes::no_logon_session(); },
         {{"stored_credentials", Severity::Problem,
           R"(Credential Manager cannot be asked for the password of CORP\jdoe for \\fileserver\projects.)",
           "Run norvex in the user's own interactive logon, where Credential Manager is available.", {},
           R"(CORP\jdoe)", R"(\\fileserver\projects)"},
          {"remembered_drives", Severity::Problem,
           R"(Z: (\\fileserver\projects) cannot be judged: Windows Credential Manager could not be asked: System )"
           "failure 1312. (os error 1312); norvex reconnect fails on it while Credential Manager cannot be asked.",
           "Run norvex in the user's own interactive logon, where Credential Manager is available.", "Z:", {},
           R"(\\fileserver\projects)"}}},
        {"several candidate passwords",
         [](DoctorWorld& t) {
             // Both records fit \\fileserver\projects and Z: has no remembered user to decide
             // between them. The message names the candidates in registry order, jdoe before
             // admin, and the finding's user stays empty because none was chosen.
             t.write_registry({kProjects, kProjectsAdmin});
             t.store(kProjectsAdmin);
         },
         {{"remembered_drives", Severity::Problem,
           R"(Z: (\\fileserver\projects) will not come back at logon: several stored credentials fit it (CORP\jdoe, CORP\admin), and norvex reconnect cannot choose.)",
           R"(Map it again as the right user, so that Windows remembers the user: norvex map -d Z: -u <username> -r \\fileserver\projects --persistent; or delete the credentials that are not needed: norvex delete -u <username> -r \\fileserver\projects)",
           "Z:", {}, R"(\\fileserver\projects)"}}},
        {"server held by another user",
         [](DoctorWorld& t) {
             // Replaces the list, so Z: itself is no longer connected and the question becomes
             // whether it could be reconnected. The first entry has no drive letter. The server is
             // written in capitals there and still has to count as the fileserver of Z:.
             t.fake.network.connected = {{"", R"(\\FILESERVER\IPC$)", "Test Network"},
                                         {"X:", R"(\\fileserver\home)", "Test Network"},
                                         {"W:", R"(\\fileserver\public)", "Test Network"}};
             // Keyed by drive letter, or by the remote name for a connection without one. Z: would
             // connect as CORP\jdoe, so admin and ops conflict while corp\JDOE, differing only in
             // case, does not. The fix follows the same split: net use for the connection without
             // a letter, norvex unmap for X:.
             t.fake.diagnostics.connection_users = {{R"(\\FILESERVER\IPC$)", R"(CORP\admin)"},
                                                    {"X:", R"(CORP\ops)"},
                                                    {"W:", R"(corp\JDOE)"}};  // the same user: no conflict
         },
         {{"server_conflict", Severity::Problem,
           R"(Z: (\\fileserver\projects) cannot be reconnected as CORP\jdoe now (error 1219): the server is connected under another user name (\\FILESERVER\IPC$ as CORP\admin, X: \\fileserver\home as CORP\ops), and Windows allows one user name per server.)",
           R"(Disconnect them first: net use \\FILESERVER\IPC$ /delete; norvex unmap -d X:; or remember the drive under another name of the server (its IP address or a DNS alias).)",
           "Z:", R"(CORP\jdoe)", R"(\\fileserver\projects)"}}},
        {"server that does not answer on the SMB port",
         [](DoctorWorld& t) { t.fake.network.answer_port("fileserver", platform::PortAnswer::NoAnswer, 10060); },
         {{"server_port", Severity::Warning,
           R"(fileserver does not answer on the SMB port (TCP 445): usually a firewall, the VPN not connected yet, or an internet provider that blocks port 445. Drives on it: \\fileserver\projects.)",
           port_fix("fileserver"), {}, {}, R"(\\fileserver\projects)"}}},
        // Only the profile's entries that connect a drive for this user: not
        // the one for another group, nor a delete.
        {"profile's server unknown by name",
         [](DoctorWorld& t) {
             t.fake.policies.set(platform::PolicyScope::User, "ProfilePath", std::string(kProfile));
             // Q: and the "*" entry name one server in two spellings, FS3 and fs3. They are merged
             // into a single finding that uses the first spelling, lists both shares and carries
             // the first, \\FS3\b, as its path. The doubled backslashes are JSON escapes, which
             // the raw string leaves in place for the parser.
             t.fake.files.files[kProfile] = R"({"version": 1, "drives": [
                 {"drive": "P:", "path": "\\\\sales\\a", "when": {"member_of": ["Sales"]}},
                 {"drive": "Q:", "path": "\\\\FS3\\b"},
                 {"drive": "R:", "path": "\\\\gone\\c", "action": "delete"},
                 {"drive": "*", "path": "\\\\fs3\\c"},
                 {"drive": "Z:", "path": "\\\\fileserver\\projects"}]})";
             // The names sales and gone are made unresolvable too, so that checking an entry that
             // should be skipped would produce an extra finding and fail the case. The fileserver
             // entry is not in this list and stays silent.
             for (const char* server : {"sales", "FS3", "gone"})
                 t.fake.network.answer_port(server, platform::PortAnswer::NameNotFound, 11001);
         },
         {{"server_port", Severity::Warning,
           R"(The name FS3 cannot be resolved: usually the VPN is not connected yet, or the name is mistyped. Drives on it: \\FS3\b, \\fs3\c.)",
           port_fix("FS3"), {}, {}, R"(\\FS3\b)"}}},
        {"SMB port that cannot be checked",
         [](DoctorWorld& t) {
             // Here the check itself fails, as opposed to the server giving a bad answer. The
             // result is still a warning, but with an empty fix and no path, since nothing is
             // known about the server.
             t.fake.network.port_answers.insert_or_assign(
                 "fileserver", std::unexpected(os_error(ErrorKind::SystemComponentMissing, 126)));
         },
         {{"server_port", Severity::Warning,
           "The SMB port of fileserver cannot be checked: System failure 126. (os error 126)", "", {}, {}, {}}}},
    };
    for (const auto& c : cases) {
        // All cases share the assertions below, so this name is what tells which one failed.
        SCOPED_TRACE(c.name);
        // A new world for each case, since the setups change the fakes and would otherwise pile
        // up. The fixture's own world is not used in this test.
        DoctorWorld t;
        c.setup(t);
        auto found = t.trouble();
        // Must stop on a mismatch, because the loop below indexes both lists by the same position.
        // As an ASSERT it leaves the whole test, so the cases after a failing one are not run.
        ASSERT_EQ(found.size(), c.expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].check, c.expected[i].check);
            EXPECT_EQ(found[i].severity, c.expected[i].severity);
            EXPECT_EQ(found[i].message, c.expected[i].message);
            EXPECT_EQ(found[i].fix, c.expected[i].fix);
            EXPECT_EQ(found[i].drive, c.expected[i].drive);
            EXPECT_EQ(found[i].user, c.expected[i].user);
            EXPECT_EQ(found[i].path, c.expected[i].path);
        }
        // Problems fail the command; warnings alone do not.
        bool any_problem = std::ranges::any_of(c.expected, [](auto& f) { return f.severity == Severity::Problem; });
        // The command runs on the same world as the checks above, so those must not have altered
        // it. The leftover temporary file gives only a warning and the command succeeds; several
        // candidate passwords are a problem and it fails.
        EXPECT_EQ(problem_found(commands::run_doctor(t.fake.sys, command_args("doctor"))), any_problem);
    }
    SUCCEED();
}

TEST_F(DoctorCommand, TextShowsEachFixUnderItsFindingAndTheCounts) {
    // Of the ten findings of a healthy setup, the stored credential becomes a problem and drive Z:
    // a warning, which leaves 8 OK. The temporary file adds a second warning of its own while the
    // registry file stays OK, so the output ends with 8, 2 and 1, eleven findings in all.
    fake.credentials.store.clear();
    fake.files.files[kTemporary] = "[]";
    EXPECT_TRUE(problem_found(commands::run_doctor(fake.sys, command_args("doctor"))));
    // Ties the fix to its finding: it must come on the very next line, indented by two spaces.
    // Only its beginning is matched here, since the table test compares the full text.
    EXPECT_NE(out().find(std::string("[WARNING] Interrupted saves left 1 temporary file beside ") +
                         kRegistryPath + ".\n  Fix: The next change"),
              std::string::npos)
        << out();
    EXPECT_NE(out().find("[PROBLEM] The password of CORP\\jdoe for \\\\fileserver\\projects is missing from "
                         "Credential Manager.\n  Fix: Store it again with: norvex store -u CORP\\jdoe -r "
                         "\\\\fileserver\\projects; or drop the record with: norvex cleanup\n"),
              std::string::npos)
        << out();
    // The remembered drive has no readable password now either.
    EXPECT_TRUE(out().ends_with("\n\n8 OK, 2 warning(s), 1 problem(s)\n")) << out();
}

TEST_F(DoctorCommand, JsonHasEveryFindingWithWhatItConcerns) {
    fake.credentials.store.clear();
    // Asking for JSON does not change the result: a problem still fails the command, and the
    // document is still written.
    EXPECT_TRUE(problem_found(commands::run_doctor(fake.sys, command_args("doctor", {}, {"json"}))));
    const auto document = compact_document(out());
    EXPECT_EQ(document.at("version"), 1);
    EXPECT_EQ(document.at("command"), "doctor");
    // OK findings are included, so the count is the healthy ten: the missing password changes two
    // findings but adds none. This is an ASSERT because the pointers below rely on those
    // positions.
    ASSERT_EQ(document.at("findings").as_array().size(), 10u);
    // Fields that do not apply are present as null instead of being left out, so a reader of the
    // JSON can count on the same keys in an OK finding.
    EXPECT_EQ(document.at_pointer("/findings/0"),
              boost::json::object({{"check", "elevated_session"},
                                   {"severity", "ok"},
                                   {"message", "This console is not elevated: drives mapped here are the ones "
                                               "Explorer shows."},
                                   {"fix", nullptr},
                                   {"drive", nullptr},
                                   {"user", nullptr},
                                   {"path", nullptr}}));
    // Positions follow the order of the text output: elevation, credential storage and registry
    // file come first, then the stored credentials at 3 and the remembered drives at 4.
    EXPECT_EQ(document.at_pointer("/findings/3/severity"), "problem");
    EXPECT_EQ(document.at_pointer("/findings/3/user"), R"(CORP\jdoe)");
    EXPECT_EQ(document.at_pointer("/findings/3/path"), R"(\\fileserver\projects)");
    EXPECT_EQ(document.at_pointer("/findings/4/check"), "remembered_drives");
    EXPECT_EQ(document.at_pointer("/findings/4/severity"), "warning");
    EXPECT_EQ(document.at_pointer("/findings/4/drive"), "Z:");
    EXPECT_EQ(document.at("problems"), 1);
    EXPECT_EQ(document.at("warnings"), 1);
}

// The SMB client's settings are information: the policy's value wins over the
// service's own.
TEST_F(DoctorCommand, SmbClientSettingsAreReadFromPolicyFirst) {
    const std::string parameters = R"(SYSTEM\CurrentControlSet\Services\LanmanWorkstation\Parameters)";
    const std::string policy = R"(SOFTWARE\Policies\Microsoft\Windows\LanmanWorkstation)";
    // The guest setting gets opposite values in the two keys, so the result shows which one was
    // used. The signing setting exists only under the service's key, which tests the fallback when
    // the policy says nothing.
    fake.diagnostics.set_machine_dword(parameters, "AllowInsecureGuestAuth", 1);
    fake.diagnostics.set_machine_dword(policy, "AllowInsecureGuestAuth", 0);
    fake.diagnostics.set_machine_dword(parameters, "RequireSecuritySignature", 1);

    // Called on its own, so the indexes start at this check's findings: guest logons first,
    // signing second.
    auto findings = doctor::check_smb_client(fake.sys);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].severity, Severity::Ok);
    // The message names the key the value was read from, here the policy's. A value of 0 found
    // there must win even though the service's own key says 1.
    EXPECT_EQ(findings[0].message, "Guest logons to SMB servers are refused (AllowInsecureGuestAuth 0 in HKLM\\" +
                                       policy +
                                       "): a NAS share that allows only guest access fails with error 1272; give it "
                                       "a user account on the NAS and store that.");
    // No policy value is set for signing, so the message has to name the service's key instead.
    EXPECT_EQ(findings[1].message, "The SMB client requires signing (RequireSecuritySignature 1 in HKLM\\" +
                                       parameters +
                                       "): a NAS that cannot sign fails, often with error 53; update its SMB settings "
                                       "or firmware.");
}

}  // namespace
}  // namespace norvex::testing
