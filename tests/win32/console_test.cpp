// Reading a secret from redirected standard input, through a real pipe.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/win32/win32_system.h"

namespace norvex::platform::win32 {
namespace {

// Standard input becomes the read end of a pipe that `input` is written to (by
// a thread, so that input larger than the pipe's buffer cannot block the test);
// the old standard input comes back at the end.
class PipedStdin {
public:
    explicit PipedStdin(std::string input) {
        HANDLE read = nullptr, write = nullptr;
        EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 0));
        read_.reset(read);
        saved_ = GetStdHandle(STD_INPUT_HANDLE);
        SetStdHandle(STD_INPUT_HANDLE, read);
        writer_ = std::thread([write, input = std::move(input)] {
            DWORD written = 0;
            for (std::size_t at = 0; at < input.size(); at += written)
                if (!WriteFile(write, input.data() + at, static_cast<DWORD>(input.size() - at), &written, nullptr)) break;
            CloseHandle(write);  // the end of input
        });
    }
    ~PipedStdin() {
        SetStdHandle(STD_INPUT_HANDLE, saved_);
        read_.reset();  // a writer still waiting for a reader fails and ends
        writer_.join();
    }

private:
    unique_handle read_;
    HANDLE saved_;
    std::thread writer_;
};

std::string text_of(const SecretBytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(StdinSecretTest, ReadsUpToTheFirstLineFeedOrTheEnd) {
    struct Case {
        std::string input, expected;
    };
    const Case cases[] = {
        {"pw\r\nnext\r\n", "pw\r\n"},
        {"pw", "pw"},
        {"", ""},
        {"\n", "\n"},
        {"P\xc3\xa4ss \xff\n", "P\xc3\xa4ss \xff\n"},  // bytes as they come: the caller checks them
        {std::string(10000, 'x') + "\n", std::string(10000, 'x') + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 16));
        PipedStdin stdin_pipe(c.input);
        Win32Console console;
        EXPECT_FALSE(console.stdin_is_console());
        auto read = console.read_stdin_secret(64 * 1024);
        ASSERT_TRUE(read) << read.error().text;
        EXPECT_EQ(text_of(*read), c.expected);
    }
}

TEST(StdinSecretTest, StopsSoonAfterTheLimit) {
    PipedStdin stdin_pipe(std::string(1 << 20, 'x'));
    Win32Console console;
    auto read = console.read_stdin_secret(100);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_GT(read->size(), 100u);
    EXPECT_LE(read->size(), 100u + 4096u);
}

}  // namespace
}  // namespace norvex::platform::win32
