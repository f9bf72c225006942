#include "platform/event_text.h"

#include <gtest/gtest.h>

#include <string>

#include "text/utf.h"

namespace norvex::platform {
namespace {

const std::string kJoiner(kEventPercentJoiner);

TEST(EventString, APercentBeforeADigitIsShownAsText) {
    struct Case {
        std::string in, out;
    } const cases[] = {
        {R"(\\fs\%1)", R"(\\fs\%)" + kJoiner + "1"},
        {"%%12 and %0", "%%" + kJoiner + "12 and %" + kJoiner + "0"},
        // Nothing else is touched: Event Viewer inserts nothing there.
        {"100% done, %n, % 1, %", "100% done, %n, % 1, %"},
        {"r\xc3\xa9seau %9\r\n", "r\xc3\xa9seau %" + kJoiner + "9\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(event_string(c.in), c.out) << c.in;
}

TEST(EventString, ALongTextIsCutWithinTheLimitAndNeverInsideACharacter) {
    const std::string cut(kEventStringCut);
    const std::string fits(kEventStringKept, 'a');
    EXPECT_EQ(event_string(fits), fits);
    EXPECT_EQ(event_string(fits + "b"), fits + cut);

    // A character of two UTF-16 units, or a percent and its joiner, that would
    // end past the kept length goes whole.
    const std::string almost(kEventStringKept - 1, 'a');
    EXPECT_EQ(event_string(almost + "\xf0\x9f\x98\x80"), almost + cut);
    EXPECT_EQ(event_string(almost + "%1"), almost + cut);
    EXPECT_EQ(event_string(almost + "\xc3\xa9"), almost + "\xc3\xa9");

    const std::string huge = std::string(40000, 'x') + "%1";
    EXPECT_LT(text::utf16_length(event_string(huge)), kEventStringLimit);
}

}  // namespace
}  // namespace norvex::platform
