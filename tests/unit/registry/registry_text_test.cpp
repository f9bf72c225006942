// The registry file's text: what the reader accepts, the writer's exact bytes,
// and that the two agree.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "registry/registry_text.h"

namespace norvex::registry {
namespace {

using namespace std::string_literals;

// Inside the raw string a doubled backslash is JSON escaping, so the first path decodes to two
// backslashes, fileserver, one backslash, projects. The text must stay in the writer's own layout,
// with two-space indent, bare line feeds and no newline after the closing bracket, because the
// round trip below compares it byte for byte.
const std::string kTwoRecords = R"([
  {
    "username": "CORP\\jdoe",
    "remote_path": "\\\\fileserver\\projects",
    "service_name": "Norvex___fileserver_projects_CORP_jdoe",
    "stored_date": "2025-03-14 09:26:53 UTC"
  },
  {
    "username": "CORP\\jdoe",
    "remote_path": "\\\\nas01\\backup",
    "service_name": "Norvex___nas01_backup_CORP_jdoe",
    "stored_date": "2025-03-15 17:02:08 UTC"
  }
])";

const CredentialEntry kSample{{"u", "p"}, "s", "d"};

// One text and the outcome expected for it. A rejected text leaves records at its default of 0,
// which also demands that no partly read entries come back with the error.
struct ReadCase {
    const char* name;
    std::string text;
    TextStatus status;
    std::size_t records = 0;
};

class ReadRules : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadRules, LoadsAsExpected) {
    const auto& c = GetParam();
    auto parsed = parse_registry_text(c.text);
    EXPECT_EQ(parsed.status, c.status);
    EXPECT_EQ(parsed.entries.size(), c.records);
    if (c.records) {
        // The accepted records spell the same four values in different shapes, so one sample can
        // stand for them whatever the member order or record form.
        EXPECT_EQ(parsed.entries.front(), kSample);
    }
}

// Compact object form of kSample. Cases splice a member in front by writing their own opening
// brace and then rec.substr(1), which drops the one here; the text after it stays a complete
// object tail.
const std::string rec = R"({"username":"u","remote_path":"p","service_name":"s","stored_date":"d"})";

// Encoding outranks grammar: the last three cases place a bad byte after another fault and still
// expect InvalidUtf8. The s suffix keeps the bytes after a NUL; without it the text of
// NulAfterDocument would shrink to a valid empty list. UnknownMembersOfEveryKind holds x twice and
// is accepted, while a repeated username is refused, so the duplicate rule covers the known keys
// and not the unknown ones. The lambda turns the name field into the test name, which gtest
// requires to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Registry, ReadRules,
    testing::Values(
        ReadCase{"EmptyList", "[]", TextStatus::Ok},
        ReadCase{"WhitespaceAround", " \t\r\n[ \n] \r\n", TextStatus::Ok},
        ReadCase{"ObjectRecord", "[" + rec + "]", TextStatus::Ok, 1},
        ReadCase{"MembersInAnyOrder", R"([{"stored_date":"d","service_name":"s","remote_path":"p","username":"u"}])",
                 TextStatus::Ok, 1},
        ReadCase{"ArrayRecord", R"([["u","p","s","d"]])", TextStatus::Ok, 1},
        ReadCase{"UnknownMembersOfEveryKind",
                 R"([{"x":{"a":[1,{"b":null}],"c":{}},"username":"u","n":-1.5e3,"remote_path":"p","t":true,)"
                 R"("e":[],"service_name":"s","z":"zz","stored_date":"d","Username":7,"x":[[[]]]}])",
                 TextStatus::Ok, 1},
        ReadCase{"NumberBeyondDoubleRangeInUnknownMember", R"([{"x":[1e400,-1e400],)" + rec.substr(1) + "]",
                 TextStatus::Ok, 1},
        ReadCase{"EmptyText", "", TextStatus::InvalidDocument},
        ReadCase{"OnlyWhitespace", "  \n", TextStatus::InvalidDocument},
        ReadCase{"TopLevelObject", "{" + rec.substr(1), TextStatus::InvalidDocument},
        ReadCase{"TopLevelString", R"("[]")", TextStatus::InvalidDocument},
        ReadCase{"TopLevelNull", "null", TextStatus::InvalidDocument},
        ReadCase{"MissingKey", R"([{"username":"u","remote_path":"p","service_name":"s"}])", TextStatus::InvalidDocument},
        ReadCase{"KeyIsCaseSensitive", R"([{"Username":"u","remote_path":"p","service_name":"s","stored_date":"d"}])",
                 TextStatus::InvalidDocument},
        ReadCase{"DuplicateKey", R"([{"username":"u","username":"u","remote_path":"p","service_name":"s","stored_date":"d"}])",
                 TextStatus::InvalidDocument},
        ReadCase{"NonStringField", R"([{"username":1,"remote_path":"p","service_name":"s","stored_date":"d"}])",
                 TextStatus::InvalidDocument},
        ReadCase{"NullField", R"([{"username":null,"remote_path":"p","service_name":"s","stored_date":"d"}])",
                 TextStatus::InvalidDocument},
        ReadCase{"ObjectField", R"([{"username":{},"remote_path":"p","service_name":"s","stored_date":"d"}])",
                 TextStatus::InvalidDocument},
        ReadCase{"ArrayRecordTooShort", R"([["u","p","s"]])", TextStatus::InvalidDocument},
        ReadCase{"ArrayRecordTooLong", R"([["u","p","s","d","e"]])", TextStatus::InvalidDocument},
        ReadCase{"ArrayRecordNonString", R"([["u","p","s",1]])", TextStatus::InvalidDocument},
        ReadCase{"ArrayRecordNested", R"([["u","p","s",["d"]]])", TextStatus::InvalidDocument},
        ReadCase{"ScalarRecord", R"(["u"])", TextStatus::InvalidDocument},
        ReadCase{"TrailingText", "[]x", TextStatus::InvalidDocument},
        ReadCase{"SecondDocument", "[] []", TextStatus::InvalidDocument},
        ReadCase{"TrailingComma", "[" + rec + ",]", TextStatus::InvalidDocument},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[]", TextStatus::InvalidDocument},
        ReadCase{"OtherPrefix", "x[]", TextStatus::InvalidDocument},
        ReadCase{"Comment", "/**/[]", TextStatus::InvalidDocument},
        ReadCase{"NulAfterDocument", "[]\0junk"s, TextStatus::InvalidDocument},
        ReadCase{"NulInsideDocument", "[\0]"s, TextStatus::InvalidDocument},
        ReadCase{"RawControlInString", "[[\"u\t\",\"p\",\"s\",\"d\"]]", TextStatus::InvalidDocument},
        ReadCase{"MalformedEscape", R"([["\x","p","s","d"]])", TextStatus::InvalidDocument},
        ReadCase{"LoneHighSurrogate", R"([["\ud800","p","s","d"]])", TextStatus::InvalidDocument},
        ReadCase{"LoneLowSurrogate", R"([["\udc00","p","s","d"]])", TextStatus::InvalidDocument},
        ReadCase{"LoneSurrogateInUnknownMember", R"([{"x":"\ud800",)" + rec.substr(1) + "]", TextStatus::InvalidDocument},
        ReadCase{"UnterminatedList", "[" + rec, TextStatus::InvalidDocument},
        ReadCase{"InvalidByte", "[\xFF]", TextStatus::InvalidUtf8},
        ReadCase{"InvalidInString", "[[\"\xC3\",\"p\",\"s\",\"d\"]]", TextStatus::InvalidUtf8},
        ReadCase{"Overlong", "[[\"\xC0\xAF\",\"p\",\"s\",\"d\"]]", TextStatus::InvalidUtf8},
        ReadCase{"EncodedSurrogate", "[[\"\xED\xA0\x80\",\"p\",\"s\",\"d\"]]", TextStatus::InvalidUtf8},
        ReadCase{"InvalidAfterOtherFault", "{} \xFF", TextStatus::InvalidUtf8},
        ReadCase{"InvalidAfterByteOrderMark", "\xEF\xBB\xBF[\xFF]", TextStatus::InvalidUtf8},
        ReadCase{"InvalidAfterNul", "[]\0\xFF"s, TextStatus::InvalidUtf8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegistryText, ArrayRecordEqualsObjectRecordAndIsWrittenAsObject) {
    auto as_array = parse_registry_text(R"([["u","p","s","d"]])");
    auto as_object = parse_registry_text("[" + rec + "]");
    ASSERT_EQ(as_array.status, TextStatus::Ok);
    EXPECT_EQ(as_array.entries, as_object.entries);
    // The array form is accepted on input but not kept: once loaded, a record carries no trace of
    // its shape, so saving turns it into an object.
    EXPECT_EQ(write_registry_text(as_array.entries),
              "[\n  {\n    \"username\": \"u\",\n    \"remote_path\": \"p\",\n    \"service_name\": \"s\",\n"
              "    \"stored_date\": \"d\"\n  }\n]");
}

TEST(RegistryText, DecodesEveryEscape) {
    // The hex digits come in both cases on purpose. The pair d83d and de00 combines as 0x10000 +
    // 0x3D * 0x400 + 0x200 = 0x1F600, one character that takes four bytes in UTF-8, not two
    // characters of three bytes.
    auto parsed = parse_registry_text(R"([["\"\\\/\b\f\n\r\t","\u00e9\u20AC","\ud83d\ude00","\u0000"]])");
    ASSERT_EQ(parsed.status, TextStatus::Ok);
    EXPECT_EQ(parsed.entries[0].key.username(), "\"\\/\b\f\n\r\t");
    EXPECT_EQ(parsed.entries[0].key.remote_path(), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(parsed.entries[0].service_name, "\xF0\x9F\x98\x80");
    // The s suffix makes this a string of length 1. A plain literal would end at its NUL and
    // compare as empty, hiding a reader that drops the character.
    EXPECT_EQ(parsed.entries[0].stored_date, "\0"s);
}

// An unknown member nested far deeper than any call stack could follow is
// read in pieces; each piece still has to be valid, whatever its depth.
TEST(RegistryText, DeeplyNestedUnknownMemberIsSkipped) {
    // Puts inside at the centre of depth matched bracket pairs, so nested(2, "1") gives [[1]].
    auto nested = [](std::size_t depth, const std::string& inside = "") {
        return std::string(depth, '[') + inside + std::string(depth, ']');
    };
    // Puts the value in front of a complete record, so the reader has to get past it before it
    // meets a known key. The outer list is depth 1 and the record depth 2, hence the value's first
    // bracket opens at depth 3.
    auto with_member = [](const std::string& value) { return R"([{"x":)" + value + "," + rec.substr(1) + "]"; };
    struct Case {
        std::string name;
        std::string text;
        TextStatus status;
    };
    // The cases around 997 brackets test the seam where a piece is taken out. Those brackets reach
    // depth 999, so nested(5) starts at depth 1000; a 1 straight after it, or a minus sign
    // straight before it, must still be refused although the nested part is valid alone. With a
    // comma between the two values the same shape is accepted. MismatchedBracketDeepInside has
    // 1500 openers and 1500 closers, so counting brackets without checking their kind would let it
    // through.
    const Case cases[] = {
        {"VeryDeep", with_member(nested(200000)), TextStatus::Ok},
        // Lists reaching depths 999, 1000, 1001, 2000 and 2001, around each cut.
        {"AtEachCut",
         with_member("[" + nested(996) + "," + nested(997) + "," + nested(998) + "," + nested(1997) + "," +
                     nested(1998) + "]"),
         TextStatus::Ok},
        {"ObjectsAndStringsWithBrackets",
         with_member(nested(1500, R"({"a]\"[":[1,{"b":"}{\\"}],"c":null})")), TextStatus::Ok},
        {"BadTokenDeepInside", with_member(nested(1500, "tru")), TextStatus::InvalidDocument},
        {"BadTokenAboveACut", with_member("[" + nested(1500) + " x]"), TextStatus::InvalidDocument},
        // The member's value opens at depth 3, so its 998th bracket is cut out.
        {"ValueRightAfterACut", with_member(std::string(997, '[') + nested(5) + "1" + std::string(997, ']')),
         TextStatus::InvalidDocument},
        {"SignBeforeACut", with_member(std::string(997, '[') + "-" + nested(5) + std::string(997, ']')),
         TextStatus::InvalidDocument},
        {"CutAfterAComma", with_member(std::string(997, '[') + "1," + nested(5) + std::string(997, ']')),
         TextStatus::Ok},
        {"MismatchedBracketDeepInside", with_member(std::string(1500, '[') + "}" + std::string(1499, ']')),
         TextStatus::InvalidDocument},
        {"NotClosed", with_member(std::string(1500, '[')), TextStatus::InvalidDocument},
        {"ClosedTooOften", with_member(nested(1500) + "]"), TextStatus::InvalidDocument},
        {"RawControlDeepInside", with_member(nested(1500, "\"a\tb\"")), TextStatus::InvalidDocument},
        {"InvalidUtf8DeepInside", with_member(nested(1500, "\"\xC3\"")), TextStatus::InvalidUtf8},
        {"DeepRecordList", nested(1500, "[" + rec + "]"), TextStatus::InvalidDocument},
    };
    for (const auto& c : cases) {
        auto parsed = parse_registry_text(c.text);
        EXPECT_EQ(parsed.status, c.status) << c.name;
        // An accepted text here carries exactly one record, the one with_member appends, so a
        // skipped member must neither hide it nor add another.
        EXPECT_EQ(parsed.entries.size(), c.status == TextStatus::Ok ? 1u : 0u) << c.name;
        std::size_t shown = 0;
        // The same text goes through the scanning entry point, which hands records to a callback.
        // The comma expression counts the call and then returns true. A refused text must report
        // the same status as the parser and must not have shown a record on the way.
        auto scanned = scan_registry_text(c.text, [&](const CredentialEntry&, RecordSpan) { return ++shown, true; });
        EXPECT_EQ(scanned.status, c.status) << c.name;
        EXPECT_EQ(shown, parsed.entries.size()) << c.name;
    }
}

TEST(RegistryText, WritesTheTwoRecordExampleAndReadsItBackByteForByte) {
    auto parsed = parse_registry_text(kTwoRecords);
    ASSERT_EQ(parsed.status, TextStatus::Ok);
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.entries[0].key.username(), "CORP\\jdoe");
    EXPECT_EQ(parsed.entries[1].key.remote_path(), "\\\\nas01\\backup");
    // Holds because the reader keeps the record order and the writer restores the escapes that
    // decoding removed.
    EXPECT_EQ(write_registry_text(parsed.entries), kTwoRecords);
}

TEST(RegistryText, EmptyListIsTwoBytes) { EXPECT_EQ(write_registry_text({}), "[]"); }

TEST(RegistryText, EscapesOnlyWhatJsonRequires) {
    std::string controls;
    // Appending char by char keeps the leading NUL, which would end a string built from a plain
    // literal. The result is 32 bytes, 0x00 to 0x1F.
    for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
    // The path contains a real backslash followed by the letter b. It has to come out as two
    // backslashes and b, since a single backslash there would read back as a backspace. The slash,
    // 0x7F and the multi-byte characters must pass through unescaped, and the empty date must
    // still be written as a member.
    CredentialEntry e{{controls, "\"q\" \\b\\ /s/ \x7F"}, "J\xC3\xBCrgen \xE2\x82\xAC \xF0\x9F\x98\x80", ""};
    std::string text = write_registry_text(std::vector{e});
    EXPECT_EQ(text,
              "[\n  {\n    \"username\": \""
              R"(\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f)"
              R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f)"
              "\",\n    \"remote_path\": \""
              R"(\"q\" \\b\\ /s/ )"
              "\x7F\",\n    \"service_name\": \"J\xC3\xBCrgen \xE2\x82\xAC \xF0\x9F\x98\x80\",\n"
              "    \"stored_date\": \"\"\n  }\n]");
    auto back = parse_registry_text(text);
    ASSERT_EQ(back.status, TextStatus::Ok);
    EXPECT_EQ(back.entries, std::vector{e});
}

// The file layout written out by hand, independent of the JSON library that
// produces it: any difference in indent, escapes or line ends shows up here.
std::string layout_escape(const std::string& s) {
    // Indexed by the byte itself, so the order of the entries matters: the short forms sit at 8,
    // 9, 10, 12 and 13.
    static const char* const kControls[0x20] = {
        R"(\u0000)", R"(\u0001)", R"(\u0002)", R"(\u0003)", R"(\u0004)", R"(\u0005)", R"(\u0006)", R"(\u0007)",
        R"(\b)",     R"(\t)",     R"(\n)",     R"(\u000b)", R"(\f)",     R"(\r)",     R"(\u000e)", R"(\u000f)",
        R"(\u0010)", R"(\u0011)", R"(\u0012)", R"(\u0013)", R"(\u0014)", R"(\u0015)", R"(\u0016)", R"(\u0017)",
        R"(\u0018)", R"(\u0019)", R"(\u001a)", R"(\u001b)", R"(\u001c)", R"(\u001d)", R"(\u001e)", R"(\u001f)"};
    std::string out;
    for (char c : s) {
        // Plain char may be signed. Without the cast a byte such as 0xC3 could become -61, pass
        // the test for less than 0x20 and index in front of the table.
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up fall to the last branch and are copied one at a time, which leaves
        // UTF-8 sequences intact without decoding them.
        if (byte < 0x20)
            out += kControls[byte];
        else if (c == '"')
            out += R"(\")";
        else if (c == '\\')
            out += R"(\\)";
        else
            out += c;
    }
    return out;
}

std::string layout(const std::vector<CredentialEntry>& entries) {
    // The loop below would leave an empty list as a bracket, two line feeds and a bracket, whereas
    // the writer gives just the two brackets.
    if (entries.empty()) return "[]";
    std::string out = "[\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        // The separator goes in front of a record, from the second one on, and a record ends at
        // its brace without a line feed. That way no comma follows the last record.
        out += i ? ",\n  {\n" : "  {\n";
        out += "    \"username\": \"" + layout_escape(e.key.username()) + "\",\n";
        out += "    \"remote_path\": \"" + layout_escape(e.key.remote_path()) + "\",\n";
        out += "    \"service_name\": \"" + layout_escape(e.service_name) + "\",\n";
        out += "    \"stored_date\": \"" + layout_escape(e.stored_date) + "\"\n  }";
    }
    return out + "\n]";
}

// Random texts built from the pieces where a writer can go wrong: every byte
// that needs an escape, the characters next to them, multi-byte characters and
// plain runs of every length around eight.
std::string random_text(std::mt19937& rng) {
    // Built once, on the first call, by a lambda that is run on the spot; later calls share the
    // list and do not change it.
    static const std::vector<std::string> kPieces = [] {
        std::vector<std::string> pieces;
        // The count-and-character constructor makes a one-byte string even for NUL, which the
        // pointer form used for the next group would turn into an empty piece.
        for (int c = 0; c < 0x20; ++c) pieces.emplace_back(1, static_cast<char>(c));
        for (const char* p : {"\"", "\\", "/", " ", "\x7F", "!", "#", "[", "]", "{", "}", "\xC3\xA9", "\xE2\x82\xAC",
                              "\xF0\x9F\x98\x80", "\xEF\xBF\xBF", "CORP\\jdoe", "\\\\fileserver\\projects"})
            pieces.emplace_back(p);
        // Lengths 1 to 17 use the letters b to r, a different one for each length, so a failing
        // text shows which run it contains.
        for (int n = 1; n <= 17; ++n) pieces.emplace_back(std::string(n, 'a' + n));
        return pieces;
    }();
    std::string out;
    // Draws 0 to 10 whole pieces, so empty fields occur. Because a multi-byte character is a
    // single piece, it is not split and the result stays valid UTF-8, which the read-back relies
    // on.
    for (int n = std::uniform_int_distribution(0, 10)(rng); n > 0; --n)
        out += kPieces[std::uniform_int_distribution<std::size_t>(0, kPieces.size() - 1)(rng)];
    return out;
}

TEST(RegistryText, WriterMatchesTheLayoutOnRandomRecordSets) {
    // A fixed seed repeats the same sequence on each run with the same standard library, so the
    // round number in a failure message is enough to reach that case again.
    std::mt19937 rng(20250314);
    for (int round = 0; round < 20000; ++round) {
        std::vector<CredentialEntry> entries;
        // Zero records is among the choices, which covers the empty list too. The braced
        // initialiser evaluates its parts from left to right, so the order of the draws is fixed.
        for (int n = std::uniform_int_distribution(0, 3)(rng); n > 0; --n)
            entries.push_back({{random_text(rng), random_text(rng)}, random_text(rng), random_text(rng)});
        const std::string text = write_registry_text(entries);
        // Comparing with the hand-made layout comes before reading back: a writer and reader that
        // shared the same mistake would agree with each other and pass the round trip alone.
        // ASSERT ends the test at the first bad round.
        ASSERT_EQ(text, layout(entries)) << "round " << round;
        auto back = parse_registry_text(text);
        ASSERT_EQ(back.status, TextStatus::Ok) << "round " << round;
        ASSERT_EQ(back.entries, entries) << "round " << round;
    }
}

}  // namespace
}  // namespace norvex::registry
