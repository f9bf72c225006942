/*
 * Pins down how stored Windows credentials are compared, named and validated, mostly through
 * tables of inputs and expected results. Two rules run through the tests: user names, paths and
 * targets match character by character apart from simple case, while a connected share may also
 * differ by one trailing backslash. Pairs, servers and whole target names build on the first rule,
 * and validation decides which user and path may become a key. The tests share no changing state,
 * so they can run in any order.
 */
#include <gtest/gtest.h>

#include "identity/credential_key.h"

namespace norvex::identity {
namespace {

// One table for the two comparisons: `name` is how two stored credentials'
// user names, paths and target names compare; `connection` how a recorded
// path compares with one Windows reports for a drive.
struct Case {
    const char* a;
    const char* b;
    bool name;
    bool connection;
};

// The two flags differ only in rows where one side has a single extra trailing backslash. Taking
// one backslash off `\\srv\share\\` still leaves `\\srv\share\`, which is not `\\srv\share`, so
// that row is false for both.
const Case kCases[] = {
    {R"(CORP\jdoe)", R"(corp\JDOE)", true, true},                              // ASCII case
    {R"(\\FileServer\Projects)", R"(\\fileserver\projects)", true, true},
    {R"(CORP\jdoe)", R"(CORP\jdoe2)", false, false},
    {"\u0131", "I", true, true},                                               // dotless ı upper-cases to I
    {"\u0131", "i", true, true},                                               // and so meets i
    {"\u0130", "i", false, false},                                             // dotted İ has no simple upper case but itself
    {"\u0130", "I", false, false},
    {"stra\u00dfe", "STRA\u00dfE", true, true},                                // ß matches only itself
    {"stra\u00dfe", "STRASSE", false, false},                                  // no full case folding
    {"\u00df", "\u1e9e", false, false},                                        // ß and capital ẞ stay two
    {"\u00df", "ss", false, false},
    {"\u03a3\u0391\u03a3", "\u03c3\u03b1\u03c2", true, true},                  // ΣΑΣ / σας: final sigma too
    {"\u03c2", "\u03c3", true, true},
    {"\uff23\uff2f\uff32\uff30", "\uff43\uff4f\uff52\uff50", true, true},      // fullwidth letters by case
    {"\uff23\uff2f\uff32\uff30", "CORP", false, false},                        // but not as ASCII
    {R"(\\srv\share)", R"(\\srv\share\)", false, true},                        // trailing backslash
    {R"(\\SRV\Share\)", R"(\\srv\share)", false, true},
    {R"(\\srv\share\)", R"(\\srv\share\)", true, true},
    {R"(\\srv\share\\)", R"(\\srv\share)", false, false},                      // only one is ignored
    {R"(\\srv\share\sub)", R"(\\srv\share)", false, false},
    {R"(\\?\UNC\srv\share)", R"(\\srv\share)", false, false},                  // long form is another text
    {R"(\\?\UNC\srv\share)", R"(\\?\unc\SRV\share)", true, true},
    {"", "", true, true},
};

TEST(CredentialKey, ComparesNamesAsCredentialManagerAndConnectionsWithoutTrailingBackslash) {
    for (const auto& c : kCases) {
        // Running each row both ways round catches a comparison that treats its arguments
        // differently, such as one trimming the backslash from its first argument only.
        for (auto [a, b] : {std::pair{c.a, c.b}, std::pair{c.b, c.a}}) {
            SCOPED_TRACE(std::string(a) + " / " + b);
            // Three functions share the `name` column, so giving one of them a rule of its own
            // needs a new column.
            EXPECT_EQ(same_user(a, b), c.name);
            EXPECT_EQ(same_credential_path(a, b), c.name);
            EXPECT_EQ(same_target(a, b), c.name);
            EXPECT_EQ(same_connected_share(a, b), c.connection);
        }
    }
}

TEST(CredentialKey, APairIsTheSameOnlyWhenUserAndPathAre) {
    const CredentialKey key(R"(CORP\jdoe)", R"(\\fileserver\projects)");
    EXPECT_TRUE(key.same_pair(R"(corp\JDOE)", R"(\\FILESERVER\Projects)"));
    // Pairs follow the name rule, so a trailing backslash makes another credential here even
    // though same_connected_share would ignore it.
    EXPECT_FALSE(key.same_pair(R"(CORP\jdoe)", R"(\\fileserver\projects\)"));
    EXPECT_FALSE(key.same_pair(R"(CORP\admin)", R"(\\fileserver\projects)"));
    EXPECT_FALSE(key.same_pair(R"(CORP\jdoe)", R"(\\fileserver\archive)"));
}

TEST(CredentialKey, ServerPartComparedAsNames) {
    EXPECT_EQ(server_of(R"(\\FS01\share\sub)"), "FS01");
    EXPECT_EQ(server_of(R"(\\fs01)"), "fs01");
    // The server is whatever stands between the two leading backslashes and the next one, so the
    // long form yields "?" and not fs01.
    EXPECT_EQ(server_of(R"(\\?\UNC\fs01\share)"), "?");
    EXPECT_EQ(server_of(R"(fs01\share)"), "");
    const struct {
        const char *a, *b;
        bool same;
    } cases[] = {
        {R"(\\fs01\a)", R"(\\FS01\b\c)", true},
        {R"(\\fs01)", R"(\\fs01\share)", true},
        {R"(\\fs01\a)", R"(\\fs011\a)", false},
        {"\\\\Stra\u00dfe\\a", "\\\\STRASSE\\a", false},
        {R"(\\?\UNC\fs01\a)", R"(\\fs01\a)", false},
        {R"(\\\a)", R"(\\\b)", false},  // no server named
        {"fs01", "fs01", false},
    };
    // An empty server matches nothing, not even itself: "fs01" has no leading backslashes, so
    // comparing it with itself is false.
    for (const auto& c : cases) {
        EXPECT_EQ(same_server(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(same_server(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

TEST(CredentialKey, NamesTheCredentialAndShowsControlCharacters) {
    const CredentialKey key(R"(CORP\jdoe)", R"(\\fileserver\projects)");
    // Backslashes turn into underscores in both parts: "Norvex_", then "__fileserver_projects",
    // "_" and "CORP_jdoe". The target name puts the user in front, with its backslash kept, and a
    // dot between.
    EXPECT_EQ(key.service_name(), "Norvex___fileserver_projects_CORP_jdoe");
    EXPECT_EQ(key.target_name(), R"(CORP\jdoe.Norvex___fileserver_projects_CORP_jdoe)");
    // The plain constructor takes control characters, which validated() refuses; the shown_ forms
    // replace each with its code point in four hex digits.
    const CredentialKey odd("a\x1b[2Jb", "\\\\srv\\x\ny");
    EXPECT_EQ(odd.shown_username(), "a<U+001B>[2Jb");
    EXPECT_EQ(odd.shown_remote_path(), "\\\\srv\\x<U+000A>y");
}

TEST(CredentialKey, ValidatedRefusesInTheOrderPathUserControlCharacters) {
    const struct {
        const char *user, *path, *message;
    } cases[] = {
        {"", "fileserver\\projects",
         "Invalid UNC path format: 'fileserver\\projects'. Expected format: '\\\\server\\share'"},
        {"", "\\\\fs\\x", "Username cannot be empty"},
        {"a\tb", "\\\\fs\\x\ty", "UNC path cannot contain control characters: '\\\\fs\\x<U+0009>y'"},
        {"a\tb", "\\\\fs\\x", "Username cannot contain control characters: 'a<U+0009>b'"},
    };
    // Rows with several faults fix the order: the first has both a bad path and an empty user, and
    // the path is reported.
    for (const auto& c : cases) {
        auto key = CredentialKey::validated(c.user, c.path);
        // An unexpected key ends the test here, before error() is read from a result that holds
        // none.
        ASSERT_FALSE(key) << c.message;
        EXPECT_EQ(key.error().text, c.message);
    }
    // Nothing is trimmed: one space counts as a user, and two backslashes suffice as a path, so a
    // validated key need not name a server.
    auto key = CredentialKey::validated(" ", R"(\\)");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->username(), " ");
    EXPECT_EQ(key->remote_path(), R"(\\)");
}

TEST(CredentialKey, TargetOfAServiceAndUserAsTheWholeNameCompares) {
    const struct {
        const char *target, *service, *user;
        bool same;
    } cases[] = {
        {"CORP\\jdoe.Norvex_x", "Norvex_x", "CORP\\jdoe", true},
        {"corp\\JDOE.norvex_X", "Norvex_x", "CORP\\jdoe", true},
        {"CORP\\jdoe.Norvex_x", "Norvex_y", "CORP\\jdoe", false},
        {"CORP\\jdoe.Norvex_x", "Norvex_x", "CORP\\jdo", false},
        {"CORP\\jdoe.Norvex_x", "Norvex_", "CORP\\jdoe", false},
        {"CORP\\jdoe_Norvex_x", "Norvex_x", "CORP\\jdoe", false},  // the dot is not any character
        {"a.b.c", "c", "a.b", true},                             // where the user ends does not matter
        {"a.b.c", "b.c", "a", true},
        {"", "", "", false},
        {".", "", "", true},
        {"stra\u00dfe.Norvex_s", "norvex_S", "STRA\u00dfE", true},  // non-ASCII compared whole
        {"\u03c3.x", "X", "\u03a3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " / " + c.user + " / " + c.service);
        EXPECT_EQ(is_target_of(c.target, c.service, c.user), c.same);
        // Building the name and comparing it whole must agree with is_target_of. User "a.b" with
        // service "c" and user "a" with service "b.c" both build "a.b.c", so a target alone does
        // not tell where its user ends.
        EXPECT_EQ(same_target(make_target_name(c.service, c.user), c.target), c.same);
    }
}

}  // namespace
}  // namespace norvex::identity
