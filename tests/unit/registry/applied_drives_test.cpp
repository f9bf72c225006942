// The list of drives apply connected: kept per profile, written under a lock,
// and an invalid file never used nor lost.
#include <gtest/gtest.h>

#include "fakes/fake_system.h"
#include "registry/applied_drives.h"

namespace norvex::registry {
namespace {

using fakes::FakeClock;
using fakes::FakeFiles;

constexpr const char* kFile = R"(C:\Users\jdoe\AppData\Roaming\Norvex\applied_drives.json)";
// The raw string holds single backslashes, so this is a network path as Windows writes it. The
// first test passes the same path in another case.
const std::string kProfile = R"(\\corp\netlogon\drives.json)";
const std::string kOtherProfile = R"(C:\profiles\lab.json)";

// The letters as the file writes them: "P:", and "*" for the first free letter.
AppliedDrive drive(const std::string& profile, std::string_view entry_drive, std::string_view letter,
                   std::string path) {
    // The second letter is dereferenced, so it must be one that parses. The first is passed on
    // just as parse returns it, which is what lets "*" through.
    return {profile, identity::DriveLetter::parse(entry_drive), *identity::DriveLetter::parse(letter), std::move(path)};
}

TEST(AppliedDrives, ReplacesOneProfilesDrivesAndKeepsTheOthers) {
    FakeFiles files;
    FakeClock clock;
    const std::vector<AppliedDrive> lab = {drive(kOtherProfile, "L:", "L:", R"(\\lab\tools)")};
    const std::vector<AppliedDrive> first = {drive(kProfile, "P:", "P:", R"(\\fs\projects)"),
                                             drive(kProfile, "*", "Z:", R"(\\nas01\scans)")};
    // The other profile is written first, so its drive is expected ahead of the two of kProfile
    // when the list is read back.
    ASSERT_TRUE(replace_applied_drives(files, clock, kFile, kOtherProfile, lab));
    ASSERT_TRUE(replace_applied_drives(files, clock, kFile, kProfile, first));
    auto read = read_applied_drives(files, kFile);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->invalid_document);
    EXPECT_EQ(read->drives, (std::vector<AppliedDrive>{lab[0], first[0], first[1]}));

    // The same profile named in another case is the same file, as on Windows.
    const std::vector<AppliedDrive> second = {drive(R"(\\CORP\NetLogon\Drives.json)", "Q:", "Q:", R"(\\fs\q)")};
    ASSERT_TRUE(replace_applied_drives(files, clock, kFile, R"(\\CORP\NetLogon\Drives.json)", second));
    // The order counts as well as the content. Had the profile names been compared by case, P: and
    // Z: would still be here and the list would hold four drives, not two.
    EXPECT_EQ(read_applied_drives(files, kFile)->drives, (std::vector<AppliedDrive>{lab[0], second[0]}));

    // Nothing left: no file.
    ASSERT_TRUE(replace_applied_drives(files, clock, kFile, kOtherProfile, {}));
    // The drive now in the file was recorded under the upper-case spelling, so this call also
    // shows that an empty list clears a profile named in another case.
    ASSERT_TRUE(replace_applied_drives(files, clock, kFile, kProfile, {}));
    EXPECT_FALSE(files.files.contains(kFile));
    // A missing file reads as an empty list, not as an error.
    EXPECT_EQ(read_applied_drives(files, kFile)->drives.size(), 0u);
}

TEST(AppliedDrives, AnInvalidFileReadsAsNothingAndIsKeptAsideWhenWritten) {
    const std::string valid_drive =
        R"({"profile": "x", "entry_drive": "P:", "drive": "P:", "path": "\\\\fs\\p"})";
    // Apart from the first two texts, each is JSON that breaks the form in some way. A letter must
    // be in upper case, an entry that names Q: cannot have been connected as P:, the path must be
    // a network path, and nothing may follow the document, not even after a NUL byte.
    const std::string invalid[] = {
        "",
        "not json",
        R"({"version": 1})",
        R"({"version": 2, "applied": []})",
        R"({"version": 1, "applied": {}})",
        R"({"version": 1, "applied": [1]})",
        R"({"version": 1, "applied": [{"profile": "x", "entry_drive": "P:", "drive": "P:"}]})",
        R"({"version": 1, "applied": [{"profile": "x", "entry_drive": "P:", "drive": "p:", "path": "\\\\fs\\p"}]})",
        R"({"version": 1, "applied": [{"profile": "x", "entry_drive": "Q:", "drive": "P:", "path": "\\\\fs\\p"}]})",
        R"({"version": 1, "applied": [{"profile": "x", "entry_drive": "P:", "drive": "P:", "path": "C:\\p"}]})",
        R"({"version": 1, "applied": [{"profile": "", "entry_drive": "P:", "drive": "P:", "path": "\\\\fs\\p"}]})",
        std::string(R"({"version": 1, "applied": [)") + valid_drive + "]}" + std::string(1, '\0') + "junk",
        // Valid, but larger than apply ever writes one: not read whole.
        std::string(R"({"version": 1, "applied": [)") + valid_drive + "]}" + std::string(kMaxAppliedDrivesBytes, ' '),
    };
    for (const auto& text : invalid) {
        SCOPED_TRACE(text);
        FakeFiles files;
        FakeClock clock;
        files.files[kFile] = text;
        // An invalid file is a successful read with a flag set, so that a caller can tell it from
        // a file that could not be read.
        auto read = read_applied_drives(files, kFile);
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->invalid_document);
        // The last text passes the limit because its padding alone is kMaxAppliedDrivesBytes long
        // and the JSON before it adds more.
        EXPECT_EQ(read->too_large, text.size() > kMaxAppliedDrivesBytes);
        EXPECT_TRUE(read->drives.empty());

        auto kept = replace_applied_drives(files, clock, kFile, kProfile,
                                           std::vector{drive(kProfile, "P:", "P:", R"(\\fs\p)")});
        ASSERT_TRUE(kept);
        // The result holds an optional name: the outer check is for an error, this one for a copy
        // having been made.
        ASSERT_TRUE(*kept);
        // The suffix is the fake clock's time, 2025-03-14 09:26:53 UTC, without separators.
        EXPECT_EQ(**kept, std::string(kFile) + ".invalid-20250314T092653Z");
        // The copy must hold the same bytes, including the NUL and the padding, since it is what
        // is left of the user's file.
        EXPECT_EQ(files.files.at(**kept), text);
        EXPECT_EQ(read_applied_drives(files, kFile)->drives.size(), 1u);
    }
}

TEST(AppliedDrives, AFileThatCannotBeReadIsAnErrorAndIsNotReplaced) {
    FakeFiles files;
    FakeClock clock;
    // This text would count as invalid if it could be read, so a replace that ignored the read
    // error would set it aside and the checks below would fail.
    files.files[kFile] = "{}";
    files.read_errors[kFile] = fakes::os_error(ErrorKind::AccessDenied, 5);
    EXPECT_FALSE(read_applied_drives(files, kFile));
    EXPECT_FALSE(replace_applied_drives(files, clock, kFile, kProfile, {}));
    EXPECT_EQ(files.files.at(kFile), "{}");
    // The content alone could match after a rewrite, so the count of replaces is checked too.
    EXPECT_EQ(files.replaces, 0);
}

}  // namespace
}  // namespace norvex::registry
