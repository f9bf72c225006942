// A password typed on the command line must not survive in released heap
// memory anywhere on its way: the split words (UTF-16 and UTF-8, including the
// buffers dropped while they grow), the parser's copies and the parsed values.
// This executable replaces the global operator delete, so while a watch is on,
// every block handed back to the heap is searched for the password first.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "cli/command_line.h"
#include "cli/norvex_grammar.h"

// The replacement operators below take blocks from malloc and give them back
// with free, as a pair; GCC sees only the free and warns of a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// The watch's state: fixed storage, since operator delete must not allocate.
struct Watch {
    bool on = false;
    char utf8[64] = {};
    std::size_t utf8_size = 0;
    char utf16[128] = {};
    std::size_t utf16_size = 0;
    int leaks = 0;
};
Watch watch;

constexpr std::size_t kProbe = 6;  // bytes of the password a leak must show

bool holds(const char* block, std::size_t size, const char* secret, std::size_t secret_size, std::size_t step) {
    for (std::size_t i = 0; i + kProbe * step <= secret_size; i += step)
        if (memmem(block, size, secret + i, kProbe * step)) return true;
    return false;
}

void inspect(void* p, std::size_t size) {
    if (!watch.on || !p) return;
    const auto* block = static_cast<const char*>(p);
    if (holds(block, size, watch.utf8, watch.utf8_size, 1) || holds(block, size, watch.utf16, watch.utf16_size, 2))
        ++watch.leaks;
}

}  // namespace

// Paired with the deletes below, so that every block comes from malloc. While
// a watch is on, a new block starts zeroed: malloc may hand out memory that
// held the test's own copies of the password, and what a block held before the
// watched path had it is no leak of that path.
void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) {
        if (watch.on) std::memset(p, 0, malloc_usable_size(p));
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    inspect(p, p ? malloc_usable_size(p) : 0);
    std::free(p);
}
void operator delete(void* p, std::size_t size) noexcept {
    inspect(p, size);
    std::free(p);
}

namespace norvex::cli {
namespace {

class ReleasedMemory : public testing::Test {
protected:
    void watch_for(const std::string& password) {
        ASSERT_LT(password.size(), sizeof watch.utf8);
        std::memcpy(watch.utf8, password.data(), password.size());
        watch.utf8_size = password.size();
        for (std::size_t i = 0; i < password.size(); ++i) watch.utf16[2 * i] = password[i];  // ASCII
        watch.utf16_size = 2 * password.size();
        watch.leaks = 0;
        watch.on = true;
    }
    void TearDown() override { watch.on = false; }
};

std::u16string widen(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// Splits and parses `line` as the program does and returns the length of the
// password the store command would see, zeroing the copy as the command does;
// the words and the matches are gone on return.
std::size_t password_through_the_parser(std::u16string line) {
    const std::vector<Word> words = split_command_line(line);
    std::fill(line.begin(), line.end(), u' ');  // the process's own copy is never released
    auto parsed = parse(norvex_grammar(), words, {});
    auto* matches = std::get_if<Matches>(&parsed);
    if (!matches) return 0;
    // A view into the matches: nothing is copied, and the matches zero it when they go.
    auto value = matches->value(arg::password);
    return value ? value->size() : 0;
}

TEST_F(ReleasedMemory, NoReleasedBlockHoldsACommandLinePassword) {
    // A short one lives inside the string objects, a long one on the heap.
    for (const std::string password : {"Qv7#kZ2!xW", "Qv7#kZ2!xW9$mP4@rT6^yB8&hJ3*nL5(cF1)"}) {
        const std::string cases[] = {
            "store -u CORP\\jdoe -r \\\\srv\\share " + password,
            "store -u CORP\\jdoe -r \\\\srv\\share -- \"" + password + " \\\"x\\\"\"",
            "store -r \\\\srv\\share -u CORP\\jdoe \"" + password + "\"",
        };
        for (const std::string& args : cases) {
            SCOPED_TRACE(args);
            std::u16string line = widen("C:\\Tools\\norvex.exe " + args);  // the test's own copies go first
            watch_for(password);
            const std::size_t seen = password_through_the_parser(std::move(line));
            watch.on = false;
            EXPECT_GE(seen, password.size()) << "the parse did not deliver the password";
            EXPECT_EQ(watch.leaks, 0) << "released blocks held the password";
        }
    }
}

// Option values, given joined or as the next word, are parsed values too.
TEST_F(ReleasedMemory, NoReleasedBlockHoldsAnOptionValue) {
    for (const std::string value : {"Qv7#kZ2!xW", "Qv7#kZ2!xW9$mP4@rT6^yB8&hJ3*nL5(cF1)"}) {
        for (const std::string& args : {"check -u" + value, "check --username=" + value, "check -u " + value}) {
            SCOPED_TRACE(args);
            std::u16string line = widen("norvex " + args);
            watch_for(value);
            {
                const std::vector<Word> words = split_command_line(line);
                std::fill(line.begin(), line.end(), u' ');
                auto parsed = parse(norvex_grammar(), words, {});
                // The user name is required: a parse only succeeds with it.
                ASSERT_TRUE(std::holds_alternative<Matches>(parsed));
            }
            watch.on = false;
            EXPECT_EQ(watch.leaks, 0) << "released blocks held the value";
        }
    }
}

// The watch itself: a plain string holding the password is caught when its
// block is released.
TEST_F(ReleasedMemory, TheWatchSeesAnUnzeroedRelease) {
    const std::string password = "Qv7#kZ2!xW9$mP4@rT6^yB8&hJ3*nL5(cF1)";
    watch_for(password);
    {
        std::string copy = password;
        asm volatile("" : : "g"(copy.data()) : "memory");  // keep the copy
    }
    watch.on = false;
    EXPECT_EQ(watch.leaks, 1);
}

}  // namespace
}  // namespace norvex::cli
