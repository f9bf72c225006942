// The parser's texts: help for the program or one command (short and long,
// aligned in columns), usage lines and usage errors, each styled or plain.
// Internal to the parser (cli/parser.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/grammar.h"
#include "cli/parser.h"

namespace norvex::cli {

// Styled text: pieces that carry a style, written with or without SGR codes.
enum class Style { Plain, Header, Literal, Error, Valid, Invalid };

struct Piece {
    std::string text;
    Style style = Style::Plain;
};
using Pieces = std::vector<Piece>;

class Writer {
public:
    explicit Writer(bool styled) : styled_(styled) {}

    Writer& add(std::string_view text, Style style = Style::Plain);
    Writer& add(const Pieces& pieces) {
        for (const Piece& piece : pieces) add(piece.text, piece.style);
        return *this;
    }
    Writer& spaces(std::size_t count) {
        out_.append(count, ' ');
        return *this;
    }
    std::string take() { return std::move(out_); }

private:
    bool styled_;
    std::string out_;
};

// ---------------------------------------------------------------------------
// One level of the command line: the program itself or one of its commands,
// with the help option and (for the program) the help command added.

inline const std::string help_id = "help";

struct Level {
    std::string usage_name;  // "prog" or "prog command"
    std::string description;
    std::string long_description;
    std::string after_help;
    std::vector<Command> commands;   // the program's commands, help included
    std::vector<Argument> arguments; // the help option last
    bool has_long_help = false;
    bool is_program = false;

    std::size_t help_index() const { return arguments.size() - 1; }
};

// The id of the help command's one argument, the command to show help for.
inline constexpr std::string_view kHelpCommandArgument = "command";

// The program's level; its help command's argument takes the commands' names.
Level program_level(const Grammar& grammar, const std::string& program);
Level command_level(const Command& command, const std::string& program);

// How an argument is named in usage lines and errors: "--username <USERNAME>".
Pieces display_name(const Argument& arg);
std::string plain(const Pieces& pieces);

std::string render_help(const Level& level, bool want_long, bool styled);
Exit help_exit(const Level& level, bool want_long, Styles styles);

struct Tip {
    Pieces text;
};
Exit usage_error(const Level& level, const Pieces& message, const std::optional<Tip>& tip, Styles styles);

}  // namespace norvex::cli
