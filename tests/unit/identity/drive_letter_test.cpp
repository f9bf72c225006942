#include "identity/drive_letter.h"

#include <gtest/gtest.h>

namespace norvex::identity {
namespace {

// What an option or a profile's "drive" may say.
TEST(DriveLetter, ParsesALetterInEitherCaseWithOrWithoutItsColon) {
    const std::pair<std::string_view, char> cases[] = {{"p", 'P'},  {"P", 'P'}, {"p:", 'P'},
                                                       {"P:", 'P'}, {"a", 'A'}, {"Z:", 'Z'}};
    for (const auto& [typed, letter] : cases) {
        SCOPED_TRACE(typed);
        const auto parsed = DriveLetter::parse(typed);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->letter(), letter);
        EXPECT_EQ(parsed->text(), std::string(1, letter) + ":");
        EXPECT_EQ(parsed->index(), static_cast<std::size_t>(letter - 'A'));
    }
}

// Among the refused: a control character, a NUL inside the text, letters
// beyond ASCII (Ä, ä, a fullwidth P) and the dotless ı, whose upper case is I.
TEST(DriveLetter, RefusesAnythingButOneAsciiLetterAndItsColon) {
    const std::string_view cases[] = {
        "",         ":",         "::",      "1",      "1:",      "PP",     "PP:",    "P::",   "P:\\",
        " P:",      "P: ",       "P;",      "@",      "[:",      "`",      "{:",     "\x01:", "P\x01",
        {"P\0", 2}, {"P:\0", 3}, "\u00c4:", "\u00e4", "\uff30:", "\u0131", "\u0131:"};
    for (const auto typed : cases)
        EXPECT_FALSE(DriveLetter::parse(typed).has_value()) << testing::PrintToString(std::string(typed));
}

// The system's lists give the letter with its colon; a bare letter there is
// another device's name.
TEST(DriveLetter, ReadsOnlyALetterWithItsColonFromTheSystemsLists) {
    EXPECT_EQ(DriveLetter::from_device_name("z:"), DriveLetter::parse("Z"));
    EXPECT_EQ(DriveLetter::from_device_name("Z:"), DriveLetter::parse("Z"));
    for (const char* name : {"Z", "z", "", "1:", "ZZ:", "Z:\\", "\u00e4:", "\u0131:", "\x1b:"})
        EXPECT_FALSE(DriveLetter::from_device_name(name).has_value()) << name;
}

TEST(DriveLetter, IndexesRunFromAToZInLetterOrder) {
    for (std::size_t i = 0; i < DriveLetter::kCount; ++i) {
        const DriveLetter letter = DriveLetter::from_index(i);
        EXPECT_EQ(letter.index(), i);
        EXPECT_EQ(DriveLetter::parse(letter.text()), letter);
        if (i > 0) {
            EXPECT_LT(DriveLetter::from_index(i - 1), letter);
        }
    }
    EXPECT_EQ(DriveLetter::from_index(0).text(), "A:");
    EXPECT_EQ(DriveLetter::from_index(25).text(), "Z:");
}

}  // namespace
}  // namespace norvex::identity
