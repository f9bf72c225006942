#include "platform/console_line.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace norvex::platform {
namespace {

// Reads one scripted chunk per call (less when the buffer is smaller), then end of input.
ReadUnits reader(std::deque<std::u16string>& chunks, int& calls) {
    return [&chunks, &calls](std::span<char16_t> buffer) -> Result<std::size_t> {
        ++calls;
        if (chunks.empty()) return 0;
        auto& chunk = chunks.front();
        std::size_t n = std::min(buffer.size(), chunk.size());
        std::copy_n(chunk.begin(), n, buffer.begin());
        chunk.erase(0, n);
        if (chunk.empty()) chunks.pop_front();
        return n;
    };
}

TEST(ConsoleLine, KeepsWhatFollowsTheLineForTheNextCallWithoutReadingAgain) {
    std::deque<std::u16string> chunks = {u"one\r\ntw", u"o\nthree"};
    int calls = 0;
    auto read = reader(chunks, calls);
    SecretU16 pending;
    const std::u16string expected[] = {u"one\r\n", u"two\n", u"three", u""};
    const int calls_after[] = {1, 2, 3, 4};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        SecretU16 line;
        ASSERT_TRUE(read_console_line(read, pending, line));
        EXPECT_EQ(line.view(), expected[i]);
        EXPECT_EQ(calls, calls_after[i]);
    }
}

TEST(ConsoleLine, AFailedReadIsReturnedAndWhatWasReadStaysPending) {
    int calls = 0;
    ReadUnits failing = [&](std::span<char16_t> buffer) -> Result<std::size_t> {
        if (calls++) return fail("read failed");
        buffer[0] = u'a';
        return 1;
    };
    SecretU16 pending, line;
    auto r = read_console_line(failing, pending, line);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "read failed");
    EXPECT_EQ(pending.view(), u"a");
    EXPECT_TRUE(line.empty());
}

TEST(ConsoleLine, StopsReadingOnceTheLineIsLongerThanAllowed) {
    // Ten thousand units without a line end, in chunks of 1000: with a limit of
    // 2500 the third read passes it and no more are made.
    std::deque<std::u16string> chunks(10, std::u16string(1000, u'y'));
    int calls = 0;
    auto read = reader(chunks, calls);
    SecretU16 pending, line;
    ASSERT_TRUE(read_console_line(read, pending, line, 2500));
    EXPECT_EQ(line.size(), 3000u);
    EXPECT_EQ(calls, 3);

    // A line within the limit is read whole, however it is split.
    std::deque<std::u16string> split = {u"ab", u"c", u"d\nrest"};
    calls = 0;
    auto read_split = reader(split, calls);
    SecretU16 more, whole;
    ASSERT_TRUE(read_console_line(read_split, more, whole, 5));
    EXPECT_EQ(whole.view(), u"abcd\n");
    EXPECT_EQ(more.view(), u"rest");
}

}  // namespace
}  // namespace norvex::platform
