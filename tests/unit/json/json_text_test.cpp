/*
 * Compares write_json's one-line and indented output with exact expected text, and checks which
 * string members string_members picks out of a parsed object. One sample object feeds the layout
 * checks, and its indented text must parse back to an equal value.
 */
#include "json/json_text.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

namespace norvex::json {
namespace {

// Every kind of value, nested, with members in an order no sorting would give.
const boost::json::object kSample = {
    {"version", 1},
    {"list", {-3, 18446744073709551615u, true, nullptr}},
    {"empty_list", boost::json::array()},
    {"empty_object", boost::json::object()},
    {"nested", {{"z", "a"}, {"a", boost::json::array{boost::json::object{{"k", "v"}}}}}},
    {"text", "\"q\" \\ \b\f\n\r\t \x01\x1f \x7f caf\xc3\xa9 \xe2\x80\xae /"},
};

TEST(JsonText, WritesEachLayout) {
    const std::string text = R"("\"q\" \\ \b\f\n\r\t \u0001\u001f )"
                             "\x7f caf\xc3\xa9 \xe2\x80\xae /\"";
    // Members keep their insertion order, so z stays ahead of a. 18446744073709551615 is the
    // largest unsigned 64-bit number and would not survive a signed conversion.
    EXPECT_EQ(write_json(kSample, Layout::OneLine),
              R"({"version":1,"list":[-3,18446744073709551615,true,null],"empty_list":[],"empty_object":{},)"
              R"("nested":{"z":"a","a":[{"k":"v"}]},"text":)" + text + "}");
    EXPECT_EQ(write_json(kSample, Layout::Indented), "{\n"
                                                      "  \"version\": 1,\n"
                                                      "  \"list\": [\n"
                                                      "    -3,\n"
                                                      "    18446744073709551615,\n"
                                                      "    true,\n"
                                                      "    null\n"
                                                      "  ],\n"
                                                      "  \"empty_list\": [],\n"
                                                      "  \"empty_object\": {},\n"
                                                      "  \"nested\": {\n"
                                                      "    \"z\": \"a\",\n"
                                                      "    \"a\": [\n"
                                                      "      {\n"
                                                      "        \"k\": \"v\"\n"
                                                      "      }\n"
                                                      "    ]\n"
                                                      "  },\n"
                                                      "  \"text\": " + text + "\n"
                                                      "}");
    // An object as a value is written the same.
    EXPECT_EQ(write_json(boost::json::value(kSample), Layout::Indented), write_json(kSample, Layout::Indented));
    // Read back, either layout is the same value.
    EXPECT_EQ(boost::json::parse(write_json(kSample, Layout::Indented)), boost::json::value(kSample));
    EXPECT_EQ(write_json(boost::json::array(), Layout::Indented), "[]");
}

TEST(JsonText, StringMembersAreAllOrNothing) {
    // The result follows the order of these names, not the document's: index 0 is b's empty text,
    // which counts as found, and index 1 is a's "1". The number under x is not asked for, so it
    // does not matter.
    static constexpr std::string_view kNames[] = {"b", "a"};
    const auto document = boost::json::parse(R"({"a": "1", "x": 2, "b": ""})");  // the texts found view into it
    const auto found = string_members(document.as_object(), kNames);
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)[0], "");
    EXPECT_EQ((*found)[1], "1");
    // Member a is valid in all three, so b alone decides: absent, null, then an array that holds a
    // string.
    for (const char* text : {R"({"a": "1"})", R"({"a": "1", "b": null})", R"({"a": "1", "b": ["x"]})"})
        EXPECT_FALSE(string_members(boost::json::parse(text).as_object(), kNames)) << text;
}

}  // namespace
}  // namespace norvex::json
