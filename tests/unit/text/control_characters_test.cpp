#include "text/control_characters.h"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace norvex::text {
namespace {

struct Case {
    std::string text;
    bool has_control;
    std::string shown;
};

TEST(ControlCharacters, FoundAndShownInOneVisibleForm) {
    const Case cases[] = {
        {"CORP\\jdoe", false, "CORP\\jdoe"},
        {"", false, ""},
        {"bob\r\n[SUCCESS] fake line", true, "bob<U+000D><U+000A>[SUCCESS] fake line"},
        {std::string("a\0b", 3), true, "a<U+0000>b"},
        {"\x1b]0;title\x07", true, "<U+001B>]0;title<U+0007>"},
        {"tab\there", true, "tab<U+0009>here"},
        {"del\x7f", true, "del<U+007F>"},
        {"c1 \xc2\x9b" "2J", true, "c1 <U+009B>2J"},    // CSI as a C1 control
        {"\xc2\x80\xc2\x9f", true, "<U+0080><U+009F>"},
        // Neighbours that are not controls: U+00A0, U+00E9, and a three-byte
        // character whose later bytes fall in 0x80..0x9F.
        {"\xc2\xa0 caf\xc3\xa9 \xe2\x82\x9f", false, "\xc2\xa0 caf\xc3\xa9 \xe2\x82\x9f"},
        // Separators and bidirectional controls are allowed in names but shown
        // escaped: "\\fs\<RLO>txt.exe" would read as "\\fs\exe.txt".
        {"\\\\fs\\\xe2\x80\xaetxt.exe", false, "\\\\fs\\<U+202E>txt.exe"},
        {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", false, "a<U+2028>b<U+2029>c"},
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", false, "<U+202A><U+202B><U+202C><U+202D>"},
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", false, "<U+2066><U+2067><U+2068><U+2069>"},
        // Their neighbours stay: U+2027, U+202F, U+2065 (unassigned), U+206A, U+200F.
        {"\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80\x8f", false,
         "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80\x8f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_control_character(c.text), c.has_control) << c.shown;
        EXPECT_EQ(show_control_characters(c.text), c.shown);
    }
}

TEST(ControlCharacters, JsonEscapesKeepTheValue) {
    // DEL, C1, the bidirectional controls and the separators are legal raw in
    // JSON strings; they are written as \u escapes, next to an escaped
    // backslash too, and the value read back is the same.
    const std::string value = "x\x1b\\\x7f\xc2\x85\xe2\x80\xae\xe2\x80\xa8\xe2\x81\xa9\xc3\xa9\n";
    const std::string dumped = boost::json::serialize(boost::json::object{{"a", value}, {"n", 1}});
    const std::string escaped = escape_hidden_in_json(dumped);
    EXPECT_EQ(escaped, "{\"a\":\"x\\u001b\\\\\\u007F\\u0085\\u202E\\u2028\\u2069\xc3\xa9\\n\",\"n\":1}");
    EXPECT_EQ(boost::json::parse(escaped), boost::json::parse(dumped));
}

}  // namespace
}  // namespace norvex::text
