#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/norvex_grammar.h"
#include "completion/candidates.h"

namespace norvex::completion {
namespace {

using Lines = std::vector<std::string>;

// Sources that record which were asked, so a test sees that a word needing
// none of them reads nothing.
struct RecordingSources {
    std::vector<std::string> asked;
    Sources sources{
        [this] { asked.push_back("free"); return Lines{"Z:", "Y:", "E:"}; },
        [this] { asked.push_back("network"); return Lines{"F:", "P:", "Z:"}; },
        [this] { asked.push_back("users"); return Lines{"CORP\\jdoe", "corp\\JDOE", "NAS01\\scanner", "bad\x07"}; },
        [this](std::optional<std::string_view> user) {
            asked.push_back(user ? "shares of " + std::string(*user) : "shares");
            if (user) return Lines{R"(\\fs\projects)"};
            return Lines{R"(\\fs\projects)", R"(\\fs\my share)", R"(\\nas01\scans)"};
        },
    };
};

TEST(Completion, OffersWhatTheWordAtTheCursorCanBe) {
    struct Case {
        std::string typed;  // up to the cursor
        Lines candidates;
        Lines asked = {};
    };
    const Case cases[] = {
        // Command names, "complete" itself left out; help completes names too.
        {"norvex ", {"store", "map", "check", "delete", "list", "cleanup", "unmap", "status", "reconnect", "apply",
                     "doctor", "task", "completion", "help"}},
        {"norvex.exe RE", {"reconnect"}},
        {"norvex -", {"--help"}},
        {"norvex help un", {"unmap"}},
        {"norvex frobnicate -", {}},
        // The options of the command typed, those not given yet.
        {"norvex unmap -", {"--local-drive", "--force", "--help"}},
        {"norvex map -d Z: --p", {"--persistent"}},
        {"norvex map -d", {"-d"}},
        {"norvex status ", {"--json", "--help"}},
        // Values: letters free for map, network drives for unmap, and the registry's names.
        {"norvex map -d ", {"Z:", "Y:", "E:"}, {"free"}},
        {"norvex map --local-drive y", {"Y:"}, {"free"}},
        {"norvex unmap -d ", {"F:", "P:", "Z:"}, {"network"}},
        {"norvex unmap --local-drive=p", {"--local-drive=P:"}, {"network"}},
        {"norvex map -u co", {"CORP\\jdoe"}, {"users"}},
        {"norvex check -u ", {"CORP\\jdoe", "NAS01\\scanner"}, {"users"}},
        {R"(norvex map -r \\fs\)", {R"(\\fs\projects)", R"(\\fs\my share)"}, {"shares"}},
        {R"(norvex map -u "CORP\jdoe" -r )", {R"(\\fs\projects)"}, {"shares of CORP\\jdoe"}},
        {R"(norvex map -r '\\fs\my)", {R"(\\fs\my share)"}, {"shares"}},
        // Fixed words of a command; a path is left to the shell.
        {"norvex task ", {"reconnect", "apply"}},
        {"norvex task apply ", {}},
        {"norvex task apply C:\\dr", {}},
        {"norvex completion p", {"powershell"}},
        {"norvex apply ", {}},
        {"norvex store -u x ", {"--remote-path", "--password-stdin", "--help"}},
        // Nothing it cannot complete: a password, a count, a value after "--".
        {"norvex store secr", {}},
        {"norvex map --max-retries ", {}},
        {"norvex unmap -- -", {}},
    };
    for (const auto& c : cases) {
        RecordingSources recording;
        EXPECT_EQ(complete(cli::norvex_grammar(), c.typed, std::nullopt, recording.sources), c.candidates) << c.typed;
        EXPECT_EQ(recording.asked, c.asked) << c.typed;
    }
}

TEST(Completion, TakesTheWordAsTheShellGivesIt) {
    RecordingSources recording;
    // The shell's word wins over the line's last word, quotes and all.
    EXPECT_EQ(complete(cli::norvex_grammar(), "norvex map -r '\\\\fs\\m", "'\\\\fs\\m", recording.sources),
              Lines{R"(\\fs\my share)"});
    EXPECT_EQ(complete(cli::norvex_grammar(), "norvex un", "un", recording.sources), Lines{"unmap"});
}

TEST(Completion, CountsTheCursorInUtf16UnitsAsPowerShellDoes) {
    const std::string line = "norvex map -r \\\\fs\\\xC3\xA9t\xC3\xA9 -d Z:";  // "été": 3 units, 5 bytes
    EXPECT_EQ(before_cursor(line, 10), "norvex map");
    EXPECT_EQ(before_cursor(line, 22), "norvex map -r \\\\fs\\\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(before_cursor("a\xF0\x9F\x98\x80" "b", 2), "a");  // inside a surrogate pair: before the character
    EXPECT_EQ(before_cursor("a\xF0\x9F\x98\x80" "b", 3), "a\xF0\x9F\x98\x80");
    EXPECT_EQ(before_cursor(line, 999), line);
}

}  // namespace
}  // namespace norvex::completion
