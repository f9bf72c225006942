/*
 * Tests the reading of a drive profile from JSON text into either a list of drive entries or a
 * list of problems in plain sentences. parse_drive_profile returns both parts, and problems_of
 * checks on each call that exactly one of them is filled. Most tests are tables: with_drives wraps
 * the entries in a valid document, so that a case shows only the part that matters, while faults
 * of the document itself are given as whole texts. The sentences are compared word for word, so
 * changing a message means changing its case here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profile/drive_profile.h"

namespace norvex::profile {
namespace {

using Problems = std::vector<std::string>;

// Besides returning the problems, this holds the parser to its rule that a profile is present
// exactly when there are no problems. One bad entry therefore withholds the whole profile, not
// just that entry.
Problems problems_of(const std::string& text) {
    auto parsed = parse_drive_profile(text);
    EXPECT_EQ(parsed.profile.has_value(), parsed.problems.empty()) << text;
    return parsed.problems;
}

// The entries are inserted as raw JSON, separated by commas where there are several. An empty text
// gives a valid profile without drives.
std::string with_drives(const std::string& entries) { return R"({"version": 1, "drives": [)" + entries + "]}"; }

TEST(DriveProfile, ReadsEveryMemberWithItsDefaults) {
    // The text begins with a UTF-8 byte order mark, which must be skipped. The four entries cover
    // the four actions: the first names none and gets update, and the last can leave out its path
    // because it deletes.
    auto parsed = parse_drive_profile("\xEF\xBB\xBF" + with_drives(R"(
        {"drive": "p", "path": "\\\\fileserver\\projects", "label": "Projects"},
        {"drive": "*", "path": "\\\\nas01\\scans", "user": "NAS01\\scanner", "action": "create", "persistent": false},
        {"drive": "f:", "path": "\\\\fileserver\\finance", "action": "replace", "remove_when_not_applied": true,
         "when": {"member_of": ["CORP\\Finance", "CORP\\Audit"], "not_member_of": ["CORP\\Interns"]}},
        {"drive": "T:", "action": "delete"})"));
    // The message is evaluated only when the assertion fails, and then there is a first problem to
    // show.
    ASSERT_TRUE(parsed.profile) << parsed.problems.front();
    const auto& d = parsed.profile->drives;
    ASSERT_EQ(d.size(), 4u);

    // Entries are numbered from 1, as the problem sentences count them, so d[3] has the number 4.
    EXPECT_EQ(d[0].number, 1u);
    EXPECT_EQ(d[0].drive, identity::DriveLetter::parse("P:"));
    EXPECT_EQ(d[0].path, R"(\\fileserver\projects)");
    EXPECT_EQ(d[0].label, "Projects");
    EXPECT_EQ(d[0].user, std::nullopt);
    EXPECT_TRUE(d[0].persistent);
    EXPECT_EQ(d[0].action, Action::Update);
    EXPECT_FALSE(d[0].targeted());
    EXPECT_FALSE(d[0].remove_when_not_applied);

    EXPECT_TRUE(d[1].any_free_letter());
    EXPECT_EQ(d[1].user, R"(NAS01\scanner)");
    EXPECT_FALSE(d[1].persistent);
    EXPECT_EQ(d[1].action, Action::Create);

    EXPECT_EQ(d[2].drive, identity::DriveLetter::parse("F:"));
    EXPECT_EQ(d[2].action, Action::Replace);
    EXPECT_TRUE(d[2].remove_when_not_applied);
    EXPECT_EQ(d[2].member_of, (std::vector<std::string>{R"(CORP\Finance)", R"(CORP\Audit)"}));
    EXPECT_EQ(d[2].not_member_of, std::vector<std::string>{R"(CORP\Interns)"});

    EXPECT_EQ(d[3].drive, identity::DriveLetter::parse("T:"));
    // A path left out of a delete entry is an empty string, not an absent value.
    EXPECT_EQ(d[3].path, "");
    EXPECT_EQ(d[3].action, Action::Delete);
    EXPECT_EQ(d[3].number, 4u);
}

// The member $schema is allowed at the top level although other unknown members are refused there.
// A list without drives is valid too: it is the missing list that counts as a problem.
TEST(DriveProfile, AcceptsASchemaReferenceAndAnEmptyList) {
    auto parsed = parse_drive_profile(R"({"$schema": "https://example.invalid/s.json", "version": 1, "drives": []})");
    ASSERT_TRUE(parsed.profile);
    EXPECT_TRUE(parsed.profile->drives.empty());
}

TEST(DriveProfile, NamesEachProblemWithItsEntryAndMember) {
    struct Case {
        std::string entries;
        Problems problems;
    };
    const Case cases[] = {
        {R"({"drive": "P:", "path": "\\\\fs\\p", "colour": "red"})", {R"(entry 1: unknown member "colour")"}},
        {R"({"path": "\\\\fs\\p"})", {R"(entry 1: member "drive" is missing)"}},
        {R"({"drive": "P:"})", {R"(entry 1: member "path" is missing (only "delete" can do without))"}},
        {R"({"drive": "PP", "path": "\\\\fs\\p"})",
         {R"(entry 1, member "drive": "PP" is not a drive letter (expected a letter such as "P:", or "*" for the first free letter))"}},
        {R"({"drive": "1:", "path": "\\\\fs\\p"})",
         {R"(entry 1, member "drive": "1:" is not a drive letter (expected a letter such as "P:", or "*" for the first free letter))"}},
        {R"({"drive": 5, "path": "\\\\fs\\p"})", {R"(entry 1, member "drive": must be a string, not a number)"}},
        {R"({"drive": "P:", "path": "fs/p"})",
         {R"(entry 1, member "path": Invalid UNC path format: 'fs/p'. Expected format: '\\server\share')"}},
        {R"({"drive": "P:", "path": "\\\\fs\\p\n"})",
         {R"(entry 1, member "path": UNC path cannot contain control characters: "\\fs\p<U+000A>")"}},
        {R"({"drive": "P:", "path": "\\\\fs\\p", "action": "Move"})",
         {R"(entry 1, member "action": unknown action "Move" (expected "create", "replace", "update" or "delete"))"}},
        {R"({"drive": "P:", "path": "\\\\fs\\p", "persistent": "yes"})",
         {R"(entry 1, member "persistent": must be true or false, not a string)"}},
        {R"({"drive": "P:", "path": "\\\\fs\\p", "remove_when_not_applied": 1})",
         {R"(entry 1, member "remove_when_not_applied": must be true or false, not a number)"}},
        {R"({"drive": "P:", "path": "\\\\fs\\p", "remove_when_not_applied": "true"})",
         {R"(entry 1, member "remove_when_not_applied": must be true or false, not a string)"}},
        {R"({"drive": "P:", "action": "delete", "remove_when_not_applied": true})",
         {R"(entry 1, member "remove_when_not_applied": a "delete" entry connects nothing that could be removed later)"}},
        {R"({"drive": "P:", "path": "\\\\fs\\p", "user": ""})", {R"(entry 1, member "user": cannot be empty)"}},
        {R"({"drive": "P:", "path": "\\\\fs\\p", "when": {"member_of": "CORP\\Finance"}})",
         {R"(entry 1, member "member_of": must be a list of group names, not a string)"}},
        {R"({"drive": "P:", "path": "\\\\fs\\p", "when": {"members": []}})",
         {R"(entry 1, member "when": unknown member "members" (expected "member_of" or "not_member_of"))"}},
        {R"({"drive": "*", "action": "delete"})",
         {R"(entry 1, member "drive": "*" cannot be deleted: name the drive letter to delete)"}},
        {R"("P:")", {"entry 1: must be an object, not a string"}},
        // Every problem of every entry, in file order; letters compare as drives.
        {R"({"drive": "p", "path": "\\\\fs\\p"}, {"drive": "x", "action": "sync"}, {"drive": "P:", "path": "\\\\fs\\q"})",
         {R"(entry 2, member "action": unknown action "sync" (expected "create", "replace", "update" or "delete"))",
          R"(entry 2: member "path" is missing (only "delete" can do without))",
          R"(entry 3, member "drive": P: is already the drive of entry 1)"}},
        {R"({"drive": "P:", "path": "\\\\fs\\p", "drive": "Q:"})", {R"(entry 1: member "drive" is given twice)"}},
        {R"({"drive": "P:", "path": "\\\\fs\\p"}, {"drive": "Q:", "path": "\\\\fs\\q", "dr\u0069ve": "R:"})",
         {R"(entry 2: member "drive" is given twice)"}},
        {R"({"drive": "P:", "path": "\\\\fs\\p", "when": {"member_of": ["A"], "member_of": ["B"]}})",
         {R"(entry 1: member "member_of" is given twice)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(problems_of(with_drives(c.entries)), c.problems) << c.entries;
}

// These problems concern the document as a whole, so the sentences name no entry. A text that is
// not JSON gives a single problem with its position, while a readable document can give several,
// as the case with both a wrong "drives" and an extra member shows.
TEST(DriveProfile, RefusesADocumentItCannotRead) {
    struct Case {
        std::string text;
        Problems problems;
    };
    // Columns count characters, not bytes: on the second line of the case with é the unexpected
    // "x" is at column 17, though é takes two bytes. The nested lists begin at column 26 inside
    // the outer object, so the 1000th bracket, at column 1025, is level 1001 and is refused. An
    // exponent of 400 is still JSON and fails only as a version, but the longest exponent is
    // refused as text. The case with a NUL passes its length of 33, because the string would
    // otherwise end at byte 28.
    const Case cases[] = {
        {R"({"drives": []})", {R"(member "version" is missing (write "version": 1))"}},
        {R"({"version": 2, "drives": []})",
         {R"(member "version": version 2 is not known to this norvex, which reads version 1)"}},
        {R"({"version": 1})", {R"(member "drives" is missing)"}},
        {R"({"version": 1, "drives": {}, "extra": 1})",
         {R"(member "drives": must be a list of drives, not an object)",
          R"(unknown member "extra" (expected "version" and "drives"))"}},
        {R"([])", {"the profile must be a JSON object, not a list"}},
        {R"({"version": 1, "version": 1, "drives": []})", {R"(member "version" is given twice)"}},
        {R"({"version": 1e400, "drives": []})", {R"(member "version": must be the number 1, not a number)"}},
        // Where the text stops being JSON, by line and character, and what stands there.
        {"{\"version\": 1, \"drives\": [] // none\n}",
         {"not valid JSON at line 1, column 29: unexpected text '// none'"}},
        {"{\"version\": 1,\r\n \"drives\": [\"\xC3\xA9\" \"x\"]}",
         {"not valid JSON at line 2, column 17: unexpected text '\"x\"]}'"}},
        {"{\"version\": 1, \"drives\": [\"a\tb\"]}", {"not valid JSON at line 1, column 29: unexpected text '<U+0009>b\"]}'"}},
        {"{\"version\": 1, \"drives\": []} \n x", {"not valid JSON at line 2, column 2: text after the end of the document"}},
        {"{\"version\": 1,\n \"drives\": [", {"not valid JSON at line 2, column 13: the text ends inside the document"}},
        {R"({"version": 1e99999999999999999999, "drives": []})",
         {"not valid JSON at line 1, column 24: a number's exponent is out of range"}},
        {R"({"version": 1, "drives": ["\udc00"]})",
         {"not valid JSON at line 1, column 34: a \\u escape of half a surrogate pair"}},
        {R"({"version": 1, "drives": []})" + std::string(1, ' ') + std::string(1000, '['),
         {"not valid JSON at line 1, column 30: text after the end of the document"}},
        {"{\"version\": 1, \"drives\": " + std::string(1000, '[') + std::string(1000, ']') + "}",
         {"not valid JSON at line 1, column 1025: lists and objects nested more than 1000 deep"}},
        {std::string("{\"version\": 1, \"drives\": []}\0junk", 33), {"not valid JSON: a NUL character at byte 29"}},
        {"{\"version\": 1, \"drives\": [\"\xC3\"]}", {"the profile is not valid UTF-8 text"}},
        {"\xFF\xFE{\0", {"the profile is UTF-16 text; save it as UTF-8"}},
        // One byte order mark may begin the file; a second one is no whitespace.
        {"\xEF\xBB\xBF\xEF\xBB\xBF{\"version\": 1, \"drives\": []}", {"not valid JSON: a second byte order mark at byte 4"}},
    };
    for (const auto& c : cases) EXPECT_EQ(problems_of(c.text), c.problems) << c.text;
}

// A profile is read by every user's logon: a path that Windows would take as
// something else than \\server\share (a device, another folder) or cut short
// is refused with its entry, as other bad entries are.
TEST(DriveProfile, TakesOnlyPlainSharePathsWithinWindowsLimits) {
    // Ends the sentences about the form of a path. Those about a length leave it out.
    const std::string expected = R"( (expected \\server\share, optionally with folders))";
    // Doubles each backslash for JSON and passes other characters on as they are, so a path with a
    // quote or a control character would need escaping of its own.
    auto problems_of_path = [](const std::string& path) {
        std::string json;
        for (char c : path) json += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return problems_of(with_drives(R"({"drive": "P:", "path": ")" + json + "\"}"));
    };
    struct Case {
        std::string path;
        std::string problem;  // empty: accepted
    };
    const Case cases[] = {
        {R"(\\fs\share)", ""},
        {R"(\\fs\share\)", ""},
        {R"(\\fs.corp.example\C$\Team Files\2025)", ""},
        {R"(\\fs\share\)" + std::string(240, 'f'), ""},
        {R"(\\?\UNC\fs\share)", R"("\\?\UNC\fs\share" is a device path, not a share)" + expected},
        {R"(\\.\pipe\x)", R"("\\.\pipe\x" is a device path, not a share)" + expected},
        {R"(\\fs)", R"("\\fs" names no share)" + expected},
        {R"(\\fs\)", R"("\\fs\" names no share)" + expected},
        {R"(\\fs\\)", R"("\\fs\\" has an empty part (two backslashes in a row))" + expected},
        {R"(\\fs\share\..\other)", R"("\\fs\share\..\other" has a part "..")" + expected},
        {R"(\\fs\.\share)", R"("\\fs\.\share" has a part ".")" + expected},
        {R"(\\..\share)", R"("\\..\share" has a part "..")" + expected},
        {R"(\\fs\\share)", R"("\\fs\\share" has an empty part (two backslashes in a row))" + expected},
        {R"(\\fs\share/sub)", R"("\\fs\share/sub": the share name cannot contain '/')" + expected},
        {R"(\\fs\share\a:b)", R"("\\fs\share\a:b": a folder name cannot contain ':')" + expected},
        {R"(\\fs\)" + std::string(81, 's'),
         R"("\\fs\)" + std::string(55, 's') + R"(...": the share name is longer than Windows' limit of 80 characters)"},
        {R"(\\)" + std::string(254, 'f') + R"(\s)",
         R"("\\)" + std::string(58, 'f') + R"(...": the server name is longer than Windows' limit of 253 characters)"},
        {R"(\\fs\share\)" + std::string(249, 'f'),
         R"("\\fs\share\)" + std::string(49, 'f') + R"(..." is 260 characters long; Windows' limit for a path is 259)"},
        // The path that once hid every other remembered drive: refused by its
        // length, and shown by its beginning only.
        {R"(\\fs\share\)" + std::string(70000, 'd'),
         R"("\\fs\share\)" + std::string(49, 'd') + R"(..." is 70011 characters long; Windows' limit for a path is 259)"},
    };
    for (const auto& c : cases) {
        // The else belongs to this if although there are no braces: the gtest macros are written
        // so that they do not capture it.
        if (c.problem.empty()) EXPECT_EQ(problems_of_path(c.path), Problems{}) << c.path;
        else EXPECT_EQ(problems_of_path(c.path), Problems{R"(entry 1, member "path": )" + c.problem}) << c.path;
    }
}

// The two empty lists mean opposite things. Being a member of one of no groups is true for no one,
// so the entry could never apply and is refused; being in none of no groups is true for everyone.
TEST(DriveProfile, RefusesAnEmptyListOfGroupsToBeAMemberOf) {
    EXPECT_EQ(problems_of(with_drives(R"({"drive": "P:", "path": "\\\\fs\\p", "when": {"member_of": []}})")),
              Problems{R"(entry 1, member "member_of": an empty list applies to no one; to apply the entry to )"
                       R"(everyone, leave "member_of" out)"});
    // No group to be kept from: the entry applies to everyone, as without the member.
    auto parsed = parse_drive_profile(with_drives(R"({"drive": "P:", "path": "\\\\fs\\p", "when": {"not_member_of": []}})"));
    ASSERT_TRUE(parsed.profile);
    // An empty not_member_of leaves no condition behind, so the entry counts as untargeted, just
    // like one without "when".
    EXPECT_FALSE(parsed.profile->drives[0].targeted());
}

}  // namespace
}  // namespace norvex::profile
