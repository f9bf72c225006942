// Records in the user's registry hive, read back here with the registry API
// itself, as an administrator would see them in regedit.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/win32/win32_system.h"

namespace norvex::platform::win32 {
namespace {

constexpr const wchar_t* kKey = L"Software\\Norvex\\TestRecords";

class UserRecordsTest : public testing::Test {
protected:
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }
    std::vector<UserRecord> all() {
        auto records = user_records.read_all("TestRecords");
        EXPECT_TRUE(records) << records.error().text;
        return records ? *records : std::vector<UserRecord>{};
    }
    Win32UserRecords user_records;
};

TEST_F(UserRecordsTest, EachRecordIsOneMultiStringValueReplacedWhole) {
    EXPECT_TRUE(all().empty());  // no key yet: no records, no error
    ASSERT_TRUE(user_records.write("TestRecords", {"CORP\\jdoe.Norvex___fs_a", {"CORP\\jdoe", "\\\\fs\\é", "1326"}}));
    ASSERT_TRUE(user_records.write("TestRecords", {"other", {"x"}}));
    ASSERT_TRUE(user_records.write("TestRecords", {"CORP\\JDOE.norvex___fs_a", {"CORP\\jdoe", "\\\\fs\\é", "2242"}}));

    // The name is compared as the registry compares names: one value replaced.
    auto records = all();
    ASSERT_EQ(records.size(), 2u);
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    EXPECT_EQ(records[0].fields, (std::vector<std::string>{"CORP\\jdoe", "\\\\fs\\é", "2242"}));
    EXPECT_EQ(records[1].fields, std::vector<std::string>{"x"});

    DWORD type = 0, size = 0;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kKey, L"other", RRF_RT_ANY, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    EXPECT_EQ(size, 3 * sizeof(wchar_t));  // "x", its end and the list's end

    ASSERT_TRUE(user_records.remove("TestRecords", "OTHER"));
    ASSERT_TRUE(user_records.remove("TestRecords", "other"));  // gone already: no error
    ASSERT_TRUE(user_records.remove("NoSuchKey", "other"));
    EXPECT_EQ(all().size(), 1u);
}

TEST_F(UserRecordsTest, TextsThatWouldCutTheListAreRefusedAndForeignValuesLeftOut) {
    EXPECT_FALSE(user_records.write("TestRecords", {"a", {"one", ""}}));
    EXPECT_FALSE(user_records.write("TestRecords", {"a", {std::string("o\0ne", 4)}}));
    EXPECT_FALSE(user_records.write("TestRecords", {std::string("a\0b", 3), {"one"}}));

    const DWORD number = 7;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"number", REG_DWORD, &number, sizeof number), ERROR_SUCCESS);
    const wchar_t lone[] = {L'a', 0xD800, 0, 0};  // a lone surrogate: not this program's
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"lone", REG_MULTI_SZ, lone, sizeof lone), ERROR_SUCCESS);
    ASSERT_TRUE(user_records.write("TestRecords", {"mine", {"one", "two"}}));

    const auto records = all();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "mine");
    EXPECT_EQ(records[0].fields, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace norvex::platform::win32
