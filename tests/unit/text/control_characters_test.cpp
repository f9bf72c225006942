#include "text/control_characters.h"

#include <gtest/gtest.h>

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
        // Neighbours that are not controls: U+00A0, U+00E9, U+2028, and a
        // three-byte character whose later bytes fall in 0x80..0x9F.
        {"\xc2\xa0 caf\xc3\xa9 \xe2\x80\xa8 \xe2\x82\x9f", false, "\xc2\xa0 caf\xc3\xa9 \xe2\x80\xa8 \xe2\x82\x9f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_control_character(c.text), c.has_control) << c.shown;
        EXPECT_EQ(show_control_characters(c.text), c.shown);
    }
}

}  // namespace
}  // namespace norvex::text
