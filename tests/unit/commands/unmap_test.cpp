/*
 * Runs the unmap command against a fake network that holds connected and remembered drives and
 * records the cancels and forgets. The path under test is: check the typed name, print the opening
 * line, cancel the connection, remove a remembered entry the cancel left, and report. A test seeds
 * the drives, may set an answer for the cancel or an error for a later step, then compares calls,
 * remaining entries and text. Where a loop counts calls per case, it replaces the fake network
 * first.
 */
#include <gtest/gtest.h>

#include "command_test_support.h"

namespace norvex::testing {
namespace {

using fakes::os_error;
using platform::NetResource;

class UnmapCommand : public CommandTest {
protected:
    // The name goes in exactly as typed. The force flag is either present or left out; it is never
    // passed as a false value.
    Result<void> unmap(std::string drive, bool force = false) {
        return commands::run_unmap(fake.sys, force ? command_args("unmap", {{"local-drive", drive}}, {"force"})
                                                   : command_args("unmap", {{"local-drive", drive}}));
    }
    // Only fills the fake's lists; no map command runs. The letter is stored as given, so pass the
    // form the system lists, such as Z:.
    void connect(std::string letter, std::string remote, bool remembered) {
        NetResource r{letter, remote, "Test Network"};
        fake.network.connected.push_back(r);
        if (remembered) fake.network.remembered.push_back(r);
    }
};

TEST_F(UnmapCommand, DisconnectsAndForgetsTheDriveAsTypedInAnyForm) {
    for (const char* typed : {"z", "z:", "Z:", "Z"}) {
        for (bool force : {false, true}) {
            SCOPED_TRACE(std::string(typed) + (force ? " --force" : ""));
            // Drops the drives and recorded calls of the run before, so each of the eight runs can
            // expect exactly one cancel.
            fake.network = {};
            fake.out.text.clear();
            connect("Z:", R"(\\fileserver\projects)", true);
            connect("Y:", R"(\\fileserver\other)", true);

            ASSERT_TRUE(unmap(typed, force));
            // A forced unmap makes one forced call; it does not try an unforced one first.
            ASSERT_EQ(fake.network.cancels.size(), 1u);
            EXPECT_EQ(fake.network.cancels[0].local_name, "Z:");
            EXPECT_EQ(fake.network.cancels[0].force, force);
            EXPECT_EQ(out(), lines({std::string("Disconnecting network drive Z:") + (force ? " (forced)" : "") + "...",
                                    "[SUCCESS] Drive Z: disconnected; it will not be restored at logon"}));
            EXPECT_EQ(fake.network.remembered.size(), 1u);  // Y: stays
        }
    }
    // Neither the vault nor the registry is involved.
    EXPECT_EQ(fake.credentials.reads + fake.credentials.removes + fake.credentials.writes, 0);
    // Files, credential counters and error text are not reset in the loop, so these checks cover
    // all eight runs.
    EXPECT_TRUE(fake.files.files.empty());
    EXPECT_EQ(fake.err.text, "");
}

TEST_F(UnmapCommand, RefusesAnInvalidDriveWithoutCallingTheNetwork) {
    // A name that is no letter is accepted only when the profile lists it.
    fake.network.remembered.push_back({"1:", R"(\\fileserver\projects)", "Test Network"});
    // A colon is added only where the name does not end in one: ZZ becomes ZZ:, but :: stays. The
    // digit 2 is refused although 1: is remembered, so one listed name does not let in another.
    // Escape and U+202E, which can change how a terminal shows text, appear as code points.
    const std::pair<std::string, std::string> cases[] = {
        {"ZZ", "ZZ:"}, {"::", "::"}, {"2", "2:"}, {"\x1b", "<U+001B>:"}, {"\xe2\x80\xae", "<U+202E>:"}};
    for (const auto& [typed, shown] : cases) {
        auto r = unmap(typed);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, "Invalid drive letter format: '" + shown + "'. Expected format: 'C:'");
    }
    // Nothing is reset between the five cases, so this covers them all: a bad name stops the
    // command before its opening line.
    EXPECT_TRUE(fake.network.cancels.empty());
    EXPECT_EQ(out(), "");
}

// Whatever name status lists can be forgotten, typed as status shows it; the
// system is given the name as it listed it, and the name is shown escaped.
TEST_F(UnmapCommand, ForgetsNamesThatAreNoDriveLetter) {
    // The system must get the listed form back, while the user sees the shown one. They differ for
    // the escape character, which is passed on raw but printed as a code point; typing 1 also
    // finds 1:, as the colon is added.
    const struct {
        std::string listed, typed, shown;
    } cases[] = {{"1:", "1", "1:"}, {"\xc3\xa4:", "\xc3\xa4", "\xc3\xa4:"}, {"\x1b:", "\x1b:", "<U+001B>:"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        fake.network = {};
        fake.out.text.clear();
        fake.network.remembered.push_back({c.listed, R"(\\fileserver\projects)", "Test Network"});
        // Answers the cancel with not connected, which sends unmap on to forget the entry itself.
        fake.network.cancel_outcomes.push_back(os_error(ErrorKind::NotConnected, 2250));
        ASSERT_TRUE(unmap(c.typed));
        EXPECT_EQ(fake.network.cancels.at(0).local_name, c.listed);
        EXPECT_EQ(fake.network.forgets, std::vector<std::string>{c.listed});
        EXPECT_TRUE(fake.network.remembered.empty());
        EXPECT_EQ(out(), lines({"Disconnecting network drive " + c.shown + "...",
                                "[SUCCESS] Drive " + c.shown + R"( was not connected; its remembered mapping to )"
                                R"(\\fileserver\projects is forgotten and will not be restored at logon)"}));
    }
}

// A cancel that answers success but keeps a remembered name that is no letter:
// the entry is removed here, and success is printed only once it is gone.
TEST_F(UnmapCommand, ARememberedNameTheCancelLeftBehindIsForgottenOrTheUnmapFails) {
    for (bool forget_fails : {false, true}) {
        SCOPED_TRACE(forget_fails ? "forget fails" : "forget works");
        fake.network = {};
        fake.out.text.clear();
        fake.network.remembered.push_back({"1:", R"(\\fileserver\projects)", "Test Network"});
        // Makes the cancel succeed while 1: stays in the remembered list, so unmap's own forget
        // has to remove it.
        fake.network.cancel_keeps_remembered.insert("1:");
        if (forget_fails) fake.network.forget_error = os_error(ErrorKind::AccessDenied, 5);
        auto r = unmap("1:");
        // The attempt is recorded even when it fails, so both rounds expect exactly one.
        EXPECT_EQ(fake.network.forgets, std::vector<std::string>{"1:"});
        if (forget_fails) {
            ASSERT_FALSE(r);
            EXPECT_TRUE(r.error().text.starts_with("Drive 1: was disconnected, but its remembered mapping could "
                                                   "not be removed, so it may be restored at logon: "));
            EXPECT_EQ(out(), lines({"Disconnecting network drive 1:..."}));
        } else {
            ASSERT_TRUE(r);
            EXPECT_TRUE(fake.network.remembered.empty());
            EXPECT_EQ(out(), lines({"Disconnecting network drive 1:...",
                                    "[SUCCESS] Drive 1: disconnected; it will not be restored at logon"}));
        }
    }
}

// The system refuses to cancel a drive that is remembered but not connected, and
// keeps its remembered entry: unmap removes that entry itself.
TEST_F(UnmapCommand, ForgetsARememberedDriveThatIsNotConnected) {
    // The share name carries a terminal control sequence, which must come out escaped in the
    // success line.
    fake.network.remembered.push_back({"Z:", "\\\\fileserver\\projects\x1b[2J", "Test Network"});
    fake.network.remembered.push_back({"Y:", R"(\\fileserver\other)", "Test Network"});
    fake.network.cancel_outcomes.push_back(os_error(ErrorKind::NotConnected, 2250));

    ASSERT_TRUE(unmap("z"));
    EXPECT_EQ(fake.network.forgets, std::vector<std::string>{"Z:"});
    ASSERT_EQ(fake.network.remembered.size(), 1u);
    EXPECT_EQ(fake.network.remembered[0].local_name, "Y:");
    EXPECT_EQ(out(), lines({"Disconnecting network drive Z:...",
                            R"([SUCCESS] Drive Z: was not connected; its remembered mapping to )"
                            R"(\\fileserver\projects<U+001B>[2J is forgotten and will not be restored at logon)"}));
}

TEST_F(UnmapCommand, EachFailureSaysWhatToDo) {
    const std::string force_hint = "norvex unmap -d Z: --force";
    struct Case {
        const char* name;
        Error cancel_error;
        bool remembered;
        // Left empty, the matching call of the fake works; set, it fails with this error.
        std::optional<Error> enumerate_error, forget_error;
        std::string message;
    };
    // The first three cases get the same answer from the cancel, not connected, and part
    // afterwards: nothing remembered, list unreadable, entry not removable. In the last three the
    // cancel fails for another reason, so unmap reports that and leaves the remembered entry
    // alone.
    const std::vector<Case> cases = {
        {"not a network drive", os_error(ErrorKind::NotConnected, 2250), false, {}, {},
         "Drive Z: is not a network drive, or it is not connected. To see the network drives, run: norvex status"},
        {"remembered drives unreadable", os_error(ErrorKind::NotConnected, 2250), true,
         os_error(ErrorKind::Other, 1222), {},
         "Drive Z: is not connected, and the remembered network drives cannot be listed: System failure 1222. (os "
         "error 1222)"},
        {"remembered entry not removed", os_error(ErrorKind::NotConnected, 2250), true, {},
         os_error(ErrorKind::AccessDenied, 5),
         "Drive Z: is not connected, and its remembered mapping could not be removed: System failure 5. (os error 5)"},
        {"open files", os_error(ErrorKind::OpenFiles, 2401), true, {}, {},
         "Drive Z: has open files or folders. Close them and try again, or disconnect anyway (unsaved changes to "
         "those files are lost) with: " + force_hint},
        {"device in use", os_error(ErrorKind::DeviceInUse, 2404), true, {}, {},
         "Drive Z: is in use by a running program (or is a console's current drive). Close the program or change "
         "to another drive and try again, or disconnect anyway with: " + force_hint},
        {"anything else", os_error(ErrorKind::Other, 1231), true, {}, {},
         "Drive Z: could not be disconnected: System failure 1231. (os error 1231)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.network = {};
        fake.out.text.clear();
        if (c.remembered) fake.network.remembered.push_back({"Z:", R"(\\fileserver\projects)", "Test Network"});
        fake.network.cancel_outcomes.push_back(c.cancel_error);
        fake.network.enumerate_error = c.enumerate_error;
        fake.network.forget_error = c.forget_error;

        auto r = unmap("Z:");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, c.message);
        // The opening line comes before the cancel, so it is there in each failure, with no
        // success line after it.
        EXPECT_EQ(out(), "Disconnecting network drive Z:...\n");
        // Forgetting is only for a drive that is remembered and not connected.
        EXPECT_EQ(fake.network.forgets.size(), c.forget_error ? 1u : 0u);
    }
}

}  // namespace
}  // namespace norvex::testing
