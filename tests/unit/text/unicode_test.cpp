/*
 * Checks the Unicode helpers through tables of inputs and expected results: character properties
 * per code point, case mapping of whole strings, comparison that ignores case, and trimming. Each
 * test walks its own table and shares no state with the others, so a row can be added without
 * touching the rest. Case mapping may change the length of a string, while comparison pairs code
 * points one to one, so the two treat ß differently.
 */
#include "text/unicode.h"

#include <gtest/gtest.h>

namespace norvex::text {
namespace {

// The three flags are independent and do not form a category: U+2163 expects both alphabetic and
// number, while U+0301 expects none of them.
struct PropertyCase {
    char32_t cp;
    bool alphabetic;
    bool number;
    bool white_space;
};

TEST(UnicodeProperties, ClassifiesCharactersOfManyScripts) {
    const PropertyCase cases[] = {
        {U'@', false, false, false},     {U'A', true, false, false},   {U'Z', true, false, false},
        {U'[', false, false, false},     {U'_', false, false, false},  {U'0', false, true, false},
        {U'9', false, true, false},      {U'é', true, false, false},   {U'ß', true, false, false},
        {U'中', true, false, false},     {U'ж', true, false, false},   {U'\u0663', false, true, false},  // Arabic-Indic three, Nd
        {U'\u0966', false, true, false},  // Devanagari zero, Nd
        {U'\u2163', true, true, false},   // Roman numeral four, Nl (also Alphabetic)
        {U'\u00B2', false, true, false},  // superscript two, No
        {U'\u00BD', false, true, false},  // one half, No
        {U'\u20AC', false, false, false},  // euro sign
        {U'\u2212', false, false, false},  // minus sign
        {U'\u0301', false, false, false},  // combining acute accent
        {U'\t', false, false, true},     {U' ', false, false, true},   {U'\u0085', false, false, true},
        {U'\u00A0', false, false, true},  {U'\u2028', false, false, true}, {U'\u3000', false, false, true},
        {U'\u200B', false, false, false},  // zero width space is not White_Space
        {U'\uFEFF', false, false, false},
        {U'\U00010428', true, false, false},  // Deseret small long i
        {U'\U000323AF', true, false, false},  // last CJK ideograph of the database
        {U'\U000323B0', false, false, false},
        {U'\U0010FFFF', false, false, false}, {char32_t(0x110000), false, false, false},
    };
    for (const auto& c : cases) {
        // The cast makes the stream print the code point as a hexadecimal number, so a failing row
        // can be found in the table by its U+ value.
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << std::uppercase << std::uint32_t(c.cp));
        EXPECT_EQ(is_alphabetic(c.cp), c.alphabetic);
        EXPECT_EQ(is_number(c.cp), c.number);
        EXPECT_EQ(is_white_space(c.cp), c.white_space);
    }
}

// Both results are stored because neither follows from the other: "straße" becomes "STRASSE" in
// upper case, but its lower case keeps the ß.
struct CaseCase {
    const char* text;
    const char* upper;
    const char* lower;
};

TEST(UnicodeCaseMapping, UsesFullUnconditionalMappings) {
    const CaseCase cases[] = {
        {"", "", ""},
        {"aZ1:\\", "AZ1:\\", "az1:\\"},
        {"straße", "STRASSE", "straße"},
        {"İ", "İ", "i\u0307"},                    // lower-cases to two characters
        {"ŉ", "\u02BCN", "ŉ"},                    // upper-cases to an apostrophe and N
        {"ﬃ", "FFI", "ﬃ"},
        {"ΐ", "\u0399\u0308\u0301", "ΐ"},         // three characters
        {"ΣΑΣ", "ΣΑΣ", "σασ"},                    // no final-sigma context rule
        {"ς", "Σ", "ς"},
        {"ı", "I", "ı"},
        {"ſ", "S", "ſ"},
        {"ǅ", "Ǆ", "ǆ"},                          // title case has both mappings
        {"āĀ", "ĀĀ", "āā"},                       // alternating pairs
        {"ÿŸ", "ŸŸ", "ÿÿ"},
        {"\u212A", "\u212A", "k"},                 // Kelvin sign
        {"жЖ", "ЖЖ", "жж"},
        {"\U00010428\U00010400", "\U00010400\U00010400", "\U00010428\U00010428"},  // four-byte forms
        {"中٣", "中٣", "中٣"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(to_upper(c.text), c.upper);
        EXPECT_EQ(to_lower(c.text), c.lower);
    }
}

// Comparing the results of to_upper would not do here: it turns "Straße" into "STRASSE", yet that
// pair is expected to be unequal.
TEST(UnicodeCaseMapping, EqualIgnoringCaseMapsEachCodePointOnItsOwn) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"CORP\\jdoe", "corp\\JDOE", true},
        {"Stra\u00dfe", "STRA\u00dfE", true},   // ß has no one-to-one upper case: it matches only itself
        {"Stra\u00dfe", "STRASSE", false},
        {"\u00e9t\u00e9", "\u00c9T\u00c9", true},
        {"\u0436\u0443\u043a", "\u0416\u0423\u041a", true},
        {"ab", "abc", false},
        {"a_b", "a-b", false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equal_ignore_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
        // The swapped call checks symmetry. A comparison that stopped at the end of its first
        // argument would call "ab" and "abc" equal in one order only.
        EXPECT_EQ(equal_ignore_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

// Only the runs at the two ends go, so the U+3000 between the two é stays, and text made of white
// space alone becomes empty. U+200B is kept because it lacks the White_Space property, as the
// property table above also expects.
TEST(UnicodeTrim, RemovesWhiteSpaceOfAnyScriptAtBothEndsOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {" \t\n", ""},
        {"  a b  ", "a b"},
        {"\u3000x\u00A0", "x"},
        {"\u2028é\u3000é\u2029", "é\u3000é"},
        {"\u200Bx\u200B", "\u200Bx\u200B"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(trim_white_space(in), out);
    }
}

}  // namespace
}  // namespace norvex::text
