#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profile/drive_profile.h"

namespace norvex::profile {
namespace {

using Problems = std::vector<std::string>;

Problems problems_of(const std::string& text) {
    auto parsed = parse_drive_profile(text);
    EXPECT_EQ(parsed.profile.has_value(), parsed.problems.empty()) << text;
    return parsed.problems;
}

std::string with_drives(const std::string& entries) { return R"({"version": 1, "drives": [)" + entries + "]}"; }

TEST(DriveProfile, ReadsEveryMemberWithItsDefaults) {
    auto parsed = parse_drive_profile("\xEF\xBB\xBF" + with_drives(R"(
        {"drive": "p", "path": "\\\\fileserver\\projects", "label": "Projects"},
        {"drive": "*", "path": "\\\\nas01\\scans", "user": "NAS01\\scanner", "action": "create", "persistent": false},
        {"drive": "f:", "path": "\\\\fileserver\\finance", "action": "replace",
         "when": {"member_of": ["CORP\\Finance", "CORP\\Audit"], "not_member_of": ["CORP\\Interns"]}},
        {"drive": "T:", "action": "delete"})"));
    ASSERT_TRUE(parsed.profile) << parsed.problems.front();
    const auto& d = parsed.profile->drives;
    ASSERT_EQ(d.size(), 4u);

    EXPECT_EQ(d[0].number, 1u);
    EXPECT_EQ(d[0].drive, "P:");
    EXPECT_EQ(d[0].path, R"(\\fileserver\projects)");
    EXPECT_EQ(d[0].label, "Projects");
    EXPECT_EQ(d[0].user, std::nullopt);
    EXPECT_TRUE(d[0].persistent);
    EXPECT_EQ(d[0].action, Action::Update);
    EXPECT_FALSE(d[0].targeted());

    EXPECT_TRUE(d[1].any_free_letter());
    EXPECT_EQ(d[1].user, R"(NAS01\scanner)");
    EXPECT_FALSE(d[1].persistent);
    EXPECT_EQ(d[1].action, Action::Create);

    EXPECT_EQ(d[2].drive, "F:");
    EXPECT_EQ(d[2].action, Action::Replace);
    EXPECT_EQ(d[2].member_of, (std::vector<std::string>{R"(CORP\Finance)", R"(CORP\Audit)"}));
    EXPECT_EQ(d[2].not_member_of, std::vector<std::string>{R"(CORP\Interns)"});

    EXPECT_EQ(d[3].drive, "T:");
    EXPECT_EQ(d[3].path, "");
    EXPECT_EQ(d[3].action, Action::Delete);
    EXPECT_EQ(d[3].number, 4u);
}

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
    };
    for (const auto& c : cases) EXPECT_EQ(problems_of(with_drives(c.entries)), c.problems) << c.entries;
}

TEST(DriveProfile, RefusesADocumentItCannotRead) {
    struct Case {
        std::string text;
        Problems problems;
    };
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
        {"{\"version\": 1, \"drives\": [] // none\n}",
         {"not valid JSON at line 1, column 29: syntax error while parsing object - invalid literal; last read: "
          "'\"drives\": [] /'; expected '}'"}},
        {std::string("{\"version\": 1, \"drives\": []}\0junk", 33), {"not valid JSON: a NUL character at byte 29"}},
        {"{\"version\": 1, \"drives\": [\"\xC3\"]}", {"the profile is not valid UTF-8 text"}},
        {"\xFF\xFE{\0", {"the profile is UTF-16 text; save it as UTF-8"}},
    };
    for (const auto& c : cases) EXPECT_EQ(problems_of(c.text), c.problems) << c.text;
}

}  // namespace
}  // namespace norvex::profile
