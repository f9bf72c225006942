#include "commands/complete.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvex::commands {
namespace {

using Lines = std::vector<std::string>;

// Sources that record which were asked, so a test sees that a word needing
// none of them reads nothing.
struct RecordingSources {
    std::vector<std::string> asked;
    completion::Sources sources{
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

TEST(Complete, OffersWhatTheWordAtTheCursorCanBe) {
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
        {"norvex -h", {"-h"}},
        {"norvex help un", {"unmap"}},
        {"norvex help co", {"completion"}},
        {"norvex frobnicate -", {}},
        // The options of the command typed, those not given yet.
        {"norvex unmap -", {"--local-drive", "--force", "--help"}},
        {"norvex map -d Z: --p", {"--persistent"}},
        {"norvex map -pd Z: -", {"--remote-path", "--username", "--max-retries", "--help"}},
        {"norvex map -d", {"-d"}},
        {"norvex status ", {"--json", "--help"}},
        // Values: letters free for map, network drives for unmap, and the registry's names.
        {"norvex map -d ", {"Z:", "Y:", "E:"}, {"free"}},
        {"norvex map -pd ", {"Z:", "Y:", "E:"}, {"free"}},
        {"norvex map --local-drive y", {"Y:"}, {"free"}},
        {"norvex unmap -d ", {"F:", "P:", "Z:"}, {"network"}},
        {"norvex unmap --local-drive=p", {"--local-drive=P:"}, {"network"}},
        {"norvex map -u co", {"CORP\\jdoe"}, {"users"}},
        {"norvex check -u ", {"CORP\\jdoe", "NAS01\\scanner"}, {"users"}},
        {R"(norvex map -r \\fs\)", {R"(\\fs\projects)", R"(\\fs\my share)"}, {"shares"}},
        {R"(norvex map -u "CORP\jdoe" -r )", {R"(\\fs\projects)"}, {"shares of CORP\\jdoe"}},
        {R"(norvex map --username=CORP\jdoe -r )", {R"(\\fs\projects)"}, {"shares of CORP\\jdoe"}},
        {R"(norvex map -r '\\fs\my)", {R"(\\fs\my share)"}, {"shares"}},
        // Fixed words of a command, from the grammar; a path is left to the shell.
        {"norvex task ", {"reconnect", "apply"}},
        {"norvex task -o t.xml a", {"apply"}},
        {"norvex task apply ", {}},
        {"norvex task apply C:\\dr", {}},
        {"norvex completion p", {"powershell"}},
        {"norvex apply ", {}},
        {"norvex store -u x ", {"--remote-path", "--password-stdin", "--help"}},
        // Nothing it cannot complete: a password, a count, a value after "--".
        {"norvex store secr", {}},
        {"norvex map --max-retries ", {}},
        {"norvex unmap -- -", {}},
        // Nothing after what the command line refuses: a repeated option, a
        // conflict, a flag with a value, a word too many, help asked for.
        {"norvex map -u a -u ", {}},
        {"norvex store secret --password-stdin -", {}},
        {"norvex status --json=yes -", {}},
        {"norvex cleanup now -", {}},
        {"norvex map --help -", {}},
    };
    for (const auto& c : cases) {
        RecordingSources recording;
        EXPECT_EQ(complete_line(c.typed, std::nullopt, recording.sources), c.candidates) << c.typed;
        EXPECT_EQ(recording.asked, c.asked) << c.typed;
    }
}

// However the command is typed: by name, with its extension, or by its path
// through PowerShell's call operator (the only way to run a path with spaces).
TEST(Complete, ReadsTheCommandLineWhateverNamesTheProgram) {
    const char* const programs[] = {
        "norvex", "norvex.exe", "& norvex", "&norvex", "& norvex.exe", R"(C:\Tools\norvex.exe)",
        R"(& 'C:\Program Files\Norvex\norvex.exe')", R"(& "C:\Program Files\Norvex\norvex.exe")",
        R"(&'C:\Program Files\Norvex\norvex.exe')",
    };
    const std::pair<std::string, Lines> lines[] = {
        {" unm", {"unmap"}},
        {" unmap -d ", {"F:", "P:", "Z:"}},
        {" map -u CORP\\jdoe -r ", {R"(\\fs\projects)"}},
    };
    for (const std::string program : programs) {
        for (const auto& [rest, candidates] : lines) {
            RecordingSources recording;
            EXPECT_EQ(complete_line(program + rest, std::nullopt, recording.sources), candidates) << program + rest;
        }
    }
    // The command's own name or path, while it is typed, is the shell's to complete.
    for (const char* typed : {"nor", "& nor", "& 'C:\\Program Files\\Nor", "&"}) {
        RecordingSources recording;
        EXPECT_EQ(complete_line(typed, std::nullopt, recording.sources), Lines{}) << typed;
    }
}

TEST(Complete, TakesTheWordAsTheShellGivesIt) {
    RecordingSources recording;
    // The shell's word wins over the line's last word, quotes and all.
    EXPECT_EQ(complete_line("norvex map -r '\\\\fs\\m", "'\\\\fs\\m", recording.sources), Lines{R"(\\fs\my share)"});
    EXPECT_EQ(complete_line("norvex un", "un", recording.sources), Lines{"unmap"});
}

}  // namespace
}  // namespace norvex::commands
