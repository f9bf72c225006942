// The list of passwords Windows refused: its file as written, and only a
// whole, well-formed list taken back.
#include "registry/refused_credentials.h"

#include <gtest/gtest.h>

#include "fakes/fake_system.h"

namespace norvex::registry {
namespace {

constexpr const char* kFile = R"(C:\Users\jdoe\AppData\Roaming\Norvex\refused_credentials.json)";

TEST(RefusedCredentials, WritesTheListIndentedAndReadsItBack) {
    fakes::FakeFiles files;
    fakes::FakeClock clock;
    // The code is the largest 32-bit unsigned value, which a signed field would write as -1. The
    // user name holds a two-byte UTF-8 character, which must reach the file as it is and not as an
    // escape.
    const RefusedCredential refusal{{"CORP\\jos\xc3\xa9", R"(\\fs\p)"}, "Norvex___fs_p", 4294967295u,
                                    "2025-03-14 09:26:53 UTC"};
    ASSERT_TRUE(record_refusal(files, clock, kFile, refusal));
    // The text is compared byte for byte, so the indent, the field order and the final newline are
    // part of the format. The eight backslashes before fs are four in the file and two in the path
    // itself.
    EXPECT_EQ(files.files.at(kFile), "{\n"
                                     "  \"version\": 1,\n"
                                     "  \"refused\": [\n"
                                     "    {\n"
                                     "      \"username\": \"CORP\\\\jos\xc3\xa9\",\n"
                                     "      \"remote_path\": \"\\\\\\\\fs\\\\p\",\n"
                                     "      \"service_name\": \"Norvex___fs_p\",\n"
                                     "      \"error\": 4294967295,\n"
                                     "      \"date\": \"2025-03-14 09:26:53 UTC\"\n"
                                     "    }\n"
                                     "  ]\n"
                                     "}\n");
    auto read = read_refused_credentials(files, kFile);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].key.username(), refusal.key.username());
    EXPECT_EQ((*read)[0].key.remote_path(), refusal.key.remote_path());
    EXPECT_EQ((*read)[0].service_name, refusal.service_name);
    EXPECT_EQ((*read)[0].code, refusal.code);
    EXPECT_EQ((*read)[0].date, refusal.date);
}

TEST(RefusedCredentials, RefusesAnythingButAListOfWholeRefusals) {
    // The value goes into the JSON unquoted, so a case can place any token there, such as a string
    // or a fraction, while the rest of the record stays whole.
    auto with = [](const std::string& error) {
        return R"({"refused": [{"username": "u", "remote_path": "\\\\s\\p", "service_name": "s", "error": )" + error +
               R"(, "date": "d"}]})";
    };
    fakes::FakeFiles none;
    // No file means that no password was refused, so the read succeeds with an empty list.
    EXPECT_TRUE(read_refused_credentials(none, kFile)->empty());
    // 4294967296 is one above the largest 32-bit code and must not wrap to 0. 1326.0 is refused
    // although it is a whole number, as the code must be written as an integer. The last two texts
    // hold a complete list followed by something more.
    for (const std::string& text : {with("4294967296"), with("-1"), with("1326.0"), with("\"1326\""),
                                    std::string(R"({"refused": [{"username": "u", "error": 5}]})"),
                                    std::string(R"({"refused": {}})"), std::string("[]"),
                                    with("5") + std::string(1, '\0'), with("5") + " {}"}) {
        fakes::FakeFiles files;
        files.files[kFile] = text;
        auto read = read_refused_credentials(files, kFile);
        // Unlike the applied drives, an invalid list is an error here, not an empty result with a
        // flag.
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().text, std::string("The list of refused passwords ") + kFile + " is not valid");
    }
    fakes::FakeFiles files;
    // The same helper with a plain code is accepted, so the refusals above come from what each
    // case changed. It also shows that the version field may be absent on reading.
    files.files[kFile] = with("1326");
    auto read = read_refused_credentials(files, kFile);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->at(0).code, 1326u);
}

}  // namespace
}  // namespace norvex::registry
