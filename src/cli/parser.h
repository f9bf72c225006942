// A small generic command-line parser driven by a grammar table (grammar.h):
// subcommands, options, flags, one positional, "--", short and long help, a
// help command, usage errors with suggestions, how far a line still being typed
// has got (for completion), and ANSI styling decided per stream. Nothing in it
// is specific to norvex.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/grammar.h"
#include "cli/matches.h"

namespace norvex::cli {

// One command-line word. `valid` is false when the word was not valid Unicode;
// `text` then holds a rendering of it for messages only. A word may be a
// password, so its text is zeroed when the word goes.
struct Word {
    std::string text;
    bool valid = true;

    Word() = default;
    Word(std::string text, bool valid = true) : text(std::move(text)), valid(valid) {}
    Word(const Word&) = default;
    Word(Word&&) noexcept = default;
    Word& operator=(Word other) noexcept {
        text.swap(other.text);  // the old text goes with `other`, zeroed
        valid = other.valid;
        return *this;
    }
    ~Word() { secure_zero(text); }
};

enum class Stream { Out, Err };

// The parser stops the program: help (status 0, standard output), the help shown
// for an empty command line, or a usage error (status 2, standard error).
struct Exit {
    int status;
    Stream stream;
    std::string text;
};

using ParseResult = std::variant<Matches, Exit>;

struct Styles {
    bool out = false;
    bool err = false;
};

// words[0] names the program; its file-name part is shown in usage lines.
ParseResult parse(const Grammar& grammar, std::span<const Word> words, Styles styles);

// How far a command line that is still being typed has got, read by the rules
// of parse(): the level reached (the program, or the command named) and what
// its next word may be.
struct Progress {
    std::string command;                 // the command named; empty at the program's level
    std::vector<std::string> commands;   // at the program's level: the commands' names, help included
    std::vector<Argument> options;       // the options and flags not given yet, in order, help last
    std::optional<Argument> awaiting;    // the option given last, whose value the next word is
    std::optional<Argument> positional;  // the positional that the next plain word fills
    bool options_ended = false;          // "--" was given
    Matches given;                       // the values given so far
};

// nullopt when the words so far are a usage error or ask for help: nothing
// typed after them could make a command.
std::optional<Progress> read_progress(const Grammar& grammar, std::span<const Word> words);

// Whether texts for one stream are styled, from the environment (NO_COLOR,
// CLICOLOR_FORCE, CLICOLOR, TERM, CI) and whether the stream is a terminal.
bool styling_enabled(const std::function<std::optional<std::string>(std::string_view)>& getenv,
                     bool is_terminal);

}  // namespace norvex::cli
