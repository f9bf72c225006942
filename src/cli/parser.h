// A small generic command-line parser driven by a grammar table (grammar.h):
// subcommands, options, flags, one positional, "--", short and long help, a
// help command, usage errors with suggestions, and ANSI styling decided per
// stream. Nothing in it is specific to norvex.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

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

// Whether texts for one stream are styled, from the environment (NO_COLOR,
// CLICOLOR_FORCE, CLICOLOR, TERM, CI) and whether the stream is a terminal.
bool styling_enabled(const std::function<std::optional<std::string>(std::string_view)>& getenv,
                     bool is_terminal);

}  // namespace norvex::cli
