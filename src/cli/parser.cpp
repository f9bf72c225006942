#include "cli/parser.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/control_characters.h"

namespace norvex::cli {

namespace {

// ---------------------------------------------------------------------------
// Styled text: pieces that carry a style, written with or without SGR codes.

enum class Style { Plain, Header, Literal, Error, Valid, Invalid };

std::string_view sgr(Style style) {
    switch (style) {
        case Style::Header: return "\x1b[1m\x1b[4m";
        case Style::Literal: return "\x1b[1m";
        case Style::Error: return "\x1b[1m\x1b[31m";
        case Style::Valid: return "\x1b[32m";
        case Style::Invalid: return "\x1b[33m";
        case Style::Plain: break;
    }
    return {};
}

constexpr std::string_view sgr_reset = "\x1b[0m";

struct Piece {
    std::string text;
    Style style = Style::Plain;
};
using Pieces = std::vector<Piece>;

// Columns are counted in code points; every text here is valid UTF-8.
std::size_t width(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::size_t width(const Pieces& pieces) {
    std::size_t total = 0;
    for (const Piece& piece : pieces) total += width(piece.text);
    return total;
}

class Writer {
public:
    explicit Writer(bool styled) : styled_(styled) {}

    Writer& add(std::string_view text, Style style = Style::Plain) {
        if (text.empty()) return *this;
        if (styled_ && style != Style::Plain) {
            out_ += sgr(style);
            out_ += text;
            out_ += sgr_reset;
        } else {
            out_ += text;
        }
        return *this;
    }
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

const std::string help_id = "help";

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

bool any_long_help(const std::string& long_description, const std::vector<Argument>& arguments) {
    if (!long_description.empty()) return true;
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const Argument& a) { return !a.long_help.empty(); });
}

Argument help_option(bool has_long_help) {
    Argument help;
    help.id = help_id;
    help.short_name = 'h';
    help.long_name = "help";
    help.kind = ArgKind::Flag;
    help.help = has_long_help ? "Print help (see more with '--help')" : "Print help";
    help.long_help = has_long_help ? "Print help (see a summary with '-h')" : "";
    return help;
}

Command help_command() {
    Command command;
    command.name = "help";
    command.description = "Print this message or the help of the given subcommand(s)";
    Argument name;
    name.id = "command";
    name.value_name = "COMMAND";
    name.kind = ArgKind::Positional;
    name.help = "Print help for the subcommand(s)";
    command.arguments.push_back(name);
    return command;
}

Level program_level(const Grammar& grammar, const std::string& program) {
    Level level;
    level.usage_name = program;
    level.description = grammar.description;
    level.long_description = grammar.long_description;
    level.after_help = grammar.after_help;
    level.commands = grammar.commands;
    const bool has_help = std::any_of(grammar.commands.begin(), grammar.commands.end(),
                                      [](const Command& c) { return c.name == "help"; });
    if (!has_help) level.commands.push_back(help_command());
    level.has_long_help = any_long_help(level.long_description, {});
    level.arguments.push_back(help_option(level.has_long_help));
    level.is_program = true;
    return level;
}

Level command_level(const Command& command, const std::string& program) {
    Level level;
    level.usage_name = program + " " + command.name;
    level.description = command.description;
    level.long_description = command.long_description;
    level.arguments = command.arguments;
    level.has_long_help = any_long_help(command.long_description, command.arguments);
    level.arguments.push_back(help_option(level.has_long_help));
    return level;
}

// ---------------------------------------------------------------------------
// Usage line, help and error texts.

std::string value_placeholder(const Argument& arg) {
    return "<" + arg.value_name + ">";
}

// How an argument is named in usage lines and errors: "--username <USERNAME>".
Pieces display_name(const Argument& arg) {
    if (arg.kind == ArgKind::Positional) {
        return {{arg.required ? value_placeholder(arg) : "[" + arg.value_name + "]", Style::Plain}};
    }
    Pieces pieces;
    if (!arg.long_name.empty()) {
        pieces.push_back({"--" + arg.long_name, Style::Literal});
    } else {
        pieces.push_back({std::string("-") + arg.short_name, Style::Literal});
    }
    if (arg.kind == ArgKind::Option) pieces.push_back({" " + value_placeholder(arg), Style::Plain});
    return pieces;
}

std::string plain(const Pieces& pieces) {
    std::string text;
    for (const Piece& piece : pieces) text += piece.text;
    return text;
}

Pieces usage(const Level& level) {
    Pieces pieces{{level.usage_name, Style::Literal}};
    if (level.is_program) {
        pieces.push_back({" <COMMAND>", Style::Plain});
        return pieces;
    }
    const bool optional_options = std::any_of(
        level.arguments.begin(), level.arguments.end() - 1,
        [](const Argument& a) { return a.kind != ArgKind::Positional && !a.required; });
    if (optional_options) pieces.push_back({" [OPTIONS]", Style::Plain});
    for (int pass = 0; pass < 2; ++pass) {
        // Required options first, then the positionals in their order.
        for (std::size_t i = 0; i < level.help_index(); ++i) {
            const Argument& arg = level.arguments[i];
            const bool positional = arg.kind == ArgKind::Positional;
            if (pass == 0 ? (positional || !arg.required) : !positional) continue;
            pieces.push_back({" ", Style::Plain});
            for (Piece& piece : display_name(arg)) pieces.push_back(std::move(piece));
        }
    }
    return pieces;
}

void write_usage(Writer& out, const Level& level) {
    out.add("Usage:", Style::Header).add(" ").add(usage(level)).add("\n");
}

// The left column of an argument in help: "-u, --username <USERNAME>",
// "    --max-retries <COUNT>", "[PASSWORD]".
Pieces help_label(const Argument& arg) {
    if (arg.kind == ArgKind::Positional) return display_name(arg);
    Pieces pieces;
    if (arg.short_name != 0) {
        pieces.push_back({std::string("-") + arg.short_name, Style::Literal});
        if (!arg.long_name.empty()) pieces.push_back({", ", Style::Plain});
    } else {
        pieces.push_back({"    ", Style::Plain});
    }
    if (!arg.long_name.empty()) pieces.push_back({"--" + arg.long_name, Style::Literal});
    if (arg.kind == ArgKind::Option) pieces.push_back({" " + value_placeholder(arg), Style::Plain});
    return pieces;
}

struct Entry {
    Pieces label;
    std::string text;
};

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Short form: text beside the label, columns aligned over the section. Long
// form: text on its own lines below the label, entries apart by a blank line.
void write_section(Writer& out, std::string_view heading, const std::vector<Entry>& entries,
                   bool next_line) {
    if (entries.empty()) return;
    out.add("\n").add(heading, Style::Header).add("\n");
    std::size_t column = 0;
    for (const Entry& entry : entries) column = std::max(column, width(entry.label));
    bool first = true;
    for (const Entry& entry : entries) {
        if (next_line && !first) out.add("\n");
        first = false;
        out.spaces(2).add(entry.label);
        if (entry.text.empty()) {
            out.add("\n");
            continue;
        }
        const std::vector<std::string_view> lines = lines_of(entry.text);
        if (next_line) {
            out.add("\n");
            for (std::string_view line : lines) out.spaces(10).add(line).add("\n");
        } else {
            out.spaces(column - width(entry.label) + 2).add(lines.front()).add("\n");
            for (std::size_t i = 1; i < lines.size(); ++i) out.spaces(column + 4).add(lines[i]).add("\n");
        }
    }
}

std::string render_help(const Level& level, bool want_long, bool styled) {
    const bool use_long = want_long && level.has_long_help;
    Writer out(styled);
    const std::string& description =
        use_long && !level.long_description.empty() ? level.long_description : level.description;
    if (!description.empty()) out.add(description).add("\n\n");
    write_usage(out, level);

    std::vector<Entry> commands;
    for (const Command& command : level.commands) {
        commands.push_back({{{command.name, Style::Literal}},
                            command.description.empty() ? command.long_description : command.description});
    }
    write_section(out, "Commands:", commands, false);

    std::vector<Entry> positionals;
    std::vector<Entry> options;
    for (const Argument& arg : level.arguments) {
        Entry entry{help_label(arg), use_long && !arg.long_help.empty() ? arg.long_help : arg.help};
        (arg.kind == ArgKind::Positional ? positionals : options).push_back(std::move(entry));
    }
    write_section(out, "Arguments:", positionals, use_long);
    write_section(out, "Options:", options, use_long);

    if (!level.after_help.empty()) out.add("\n").add(level.after_help).add("\n");
    return out.take();
}

Exit help_exit(const Level& level, bool want_long, Styles styles) {
    return Exit{0, Stream::Out, render_help(level, want_long, styles.out)};
}

struct Tip {
    Pieces text;
};

Exit usage_error(const Level& level, const Pieces& message, const std::optional<Tip>& tip, Styles styles) {
    Writer out(styles.err);
    out.add("error:", Style::Error).add(" ").add(message).add("\n");
    if (tip) out.add("\n  ").add("tip:", Style::Valid).add(" ").add(tip->text).add("\n");
    out.add("\n");
    write_usage(out, level);
    out.add("\nFor more information, try '").add("--help", Style::Literal).add("'.\n");
    return Exit{2, Stream::Err, out.take()};
}

// ---------------------------------------------------------------------------
// Suggestions for mistyped names.

double jaro(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) return a.empty() && b.empty() ? 1.0 : 0.0;
    const std::size_t longer = std::max(a.size(), b.size());
    const std::size_t window = longer / 2 > 0 ? longer / 2 - 1 : 0;
    std::vector<bool> a_matched(a.size()), b_matched(b.size());
    std::size_t matches = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t low = i > window ? i - window : 0;
        const std::size_t high = std::min(i + window + 1, b.size());
        for (std::size_t j = low; j < high; ++j) {
            if (!b_matched[j] && a[i] == b[j]) {
                a_matched[i] = b_matched[j] = true;
                ++matches;
                break;
            }
        }
    }
    if (matches == 0) return 0.0;
    std::size_t transposed = 0;
    for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
        if (!a_matched[i]) continue;
        while (!b_matched[j]) ++j;
        if (a[i] != b[j]) ++transposed;
        ++j;
    }
    const double m = static_cast<double>(matches);
    return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
            (m - static_cast<double>(transposed / 2)) / m) /
           3.0;
}

// The most similar candidate, when it is similar enough to be a likely typo.
std::optional<std::string> most_similar(std::string_view typed, const std::vector<std::string>& candidates) {
    std::optional<std::string> best;
    double best_score = 0.7;
    for (const std::string& candidate : candidates) {
        const double score = jaro(typed, candidate);
        if (score > best_score) {
            best_score = score;
            best = candidate;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------
// Parsing.

std::string program_name(std::span<const Word> words, const Grammar& grammar) {
    if (words.empty()) return grammar.name;
    const std::string& path = words.front().text;
    const std::size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? grammar.name : text::show_control_characters(name);
}

// Length of the UTF-8 sequence that starts with `lead`, so that a reported
// short option never cuts a character in half.
std::size_t sequence_length(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    if (byte >= 0xF0) return 4;
    if (byte >= 0xE0) return 3;
    if (byte >= 0xC0) return 2;
    return 1;
}

// A word read as the value of an option must not look like an option itself.
bool could_be_value(const Word& word) {
    return word.text == "-" || word.text.empty() || word.text.front() != '-';
}

// "-1", "-0.5": a number with a minus sign, not an option.
bool looks_negative(const Word& word) {
    const std::string& t = word.text;
    return word.valid && t.size() > 1 && t[0] == '-' && t[1] >= '0' && t[1] <= '9' &&
           t.find_first_not_of("0123456789.", 1) == std::string::npos;
}

class Parser {
public:
    Parser(const Grammar& grammar, std::span<const Word> words, Styles styles)
        : grammar_(grammar), words_(words), styles_(styles), program_(program_name(words, grammar)) {}

    ParseResult run() {
        const Level program = program_level(grammar_, program_);
        if (words_.size() <= 1) return Exit{2, Stream::Err, render_help(program, false, styles_.err)};
        return parse_level(program, 1);
    }

private:
    Exit invalid_utf8(const Level& level) const {
        return usage_error(level, {{"invalid UTF-8 was detected in one or more arguments", Style::Plain}},
                           std::nullopt, styles_);
    }

    Exit unexpected_argument(const Level& level, const std::string& word, std::optional<Tip> tip) const {
        return usage_error(level,
                           {{"unexpected argument '", Style::Plain},
                            {text::show_control_characters(word), Style::Invalid},
                            {"' found", Style::Plain}},
                           tip, styles_);
    }

    // An unknown word that starts with a hyphen: name a similar long option, or
    // show how to pass the word as a value where the level takes one.
    Exit unknown_option(const Level& level, const std::string& word, bool is_long) const {
        std::optional<Tip> tip;
        if (is_long) {
            std::vector<std::string> longs;
            for (const Argument& arg : level.arguments) {
                if (!arg.long_name.empty() && arg.kind != ArgKind::Positional) longs.push_back(arg.long_name);
            }
            if (auto similar = most_similar(std::string_view(word).substr(2), longs)) {
                tip = Tip{{{"a similar argument exists: '", Style::Plain},
                           {"--" + *similar, Style::Valid},
                           {"'", Style::Plain}}};
            }
        }
        const bool takes_values = std::any_of(level.arguments.begin(), level.arguments.end(),
                                              [](const Argument& a) { return a.kind == ArgKind::Positional; });
        if (!tip && takes_values) {
            const std::string shown = text::show_control_characters(word);
            tip = Tip{{{"to pass '", Style::Plain},
                       {shown, Style::Valid},
                       {"' as a value, use '", Style::Plain},
                       {"-- " + shown, Style::Valid},
                       {"'", Style::Plain}}};
        }
        return unexpected_argument(level, word, tip);
    }

    Exit unrecognized_command(const Level& level, const Level& program, const std::string& word) const {
        std::vector<std::string> names;
        for (const Command& command : program.commands) names.push_back(command.name);
        std::optional<Tip> tip;
        if (auto similar = most_similar(word, names)) {
            tip = Tip{{{"a similar subcommand exists: '", Style::Plain},
                       {*similar, Style::Valid},
                       {"'", Style::Plain}}};
        }
        return usage_error(level,
                           {{"unrecognized subcommand '", Style::Plain},
                            {text::show_control_characters(word), Style::Invalid},
                            {"'", Style::Plain}},
                           tip, styles_);
    }

    Exit missing_command(const Level& program) const {
        Pieces message{{"'", Style::Plain},
                       {program_, Style::Invalid},
                       {"' requires a subcommand but one was not provided\n  [subcommands: ", Style::Plain}};
        for (std::size_t i = 0; i < program.commands.size(); ++i) {
            if (i > 0) message.push_back({", ", Style::Plain});
            message.push_back({program.commands[i].name, Style::Valid});
        }
        message.push_back({"]", Style::Plain});
        return usage_error(program, message, std::nullopt, styles_);
    }

    Exit given_twice(const Level& level, const Argument& arg) const {
        Pieces message{{"the argument '", Style::Plain}};
        for (Piece& piece : display_name(arg)) message.push_back({std::move(piece.text), Style::Valid});
        message.push_back({"' cannot be used multiple times", Style::Plain});
        return usage_error(level, message, std::nullopt, styles_);
    }

    Exit missing_value(const Level& level, const Argument& arg) const {
        Pieces message{{"a value is required for '", Style::Plain}};
        for (Piece& piece : display_name(arg)) message.push_back({std::move(piece.text), Style::Valid});
        message.push_back({"' but none was supplied", Style::Plain});
        return usage_error(level, message, std::nullopt, styles_);
    }

    Exit conflict(const Level& level, const Argument& given, const Argument& earlier) const {
        Pieces message{{"the argument '", Style::Plain}};
        for (Piece& piece : display_name(given)) message.push_back({std::move(piece.text), Style::Invalid});
        message.push_back({"' cannot be used with '", Style::Plain});
        for (Piece& piece : display_name(earlier)) message.push_back({std::move(piece.text), Style::Valid});
        message.push_back({"'", Style::Plain});
        return usage_error(level, message, std::nullopt, styles_);
    }

    // A usage error when an argument already given conflicts with `arg_index`.
    std::optional<Exit> check_conflicts(const Level& level, const std::vector<bool>& seen,
                                        std::size_t arg_index) const {
        const Argument& arg = level.arguments[arg_index];
        auto lists = [](const Argument& a, const Argument& b) {
            return std::find(a.conflicts_with.begin(), a.conflicts_with.end(), b.id) != a.conflicts_with.end();
        };
        for (std::size_t i = 0; i < level.arguments.size(); ++i) {
            const Argument& other = level.arguments[i];
            if (seen[i] && i != arg_index && (lists(arg, other) || lists(other, arg))) return conflict(level, arg, other);
        }
        return std::nullopt;
    }

    Exit value_for_flag(const Level& level, const Argument& arg, const std::string& value) const {
        return usage_error(level,
                           {{"unexpected value '", Style::Plain},
                            {text::show_control_characters(value), Style::Invalid},
                            {"' for '", Style::Plain},
                            {plain(display_name(arg)), Style::Valid},
                            {"' found; no more were expected", Style::Plain}},
                           std::nullopt, styles_);
    }

    // A negative number after an option is read as an option of its own, so the
    // option has no value; say what was wrong with the one typed.
    Exit negative_value(const Level& level, const Argument& arg, const std::string& value) const {
        Pieces message{{"invalid value '", Style::Plain},
                       {value, Style::Invalid},
                       {"' for '", Style::Plain},
                       {plain(display_name(arg)), Style::Valid},
                       {"': negative numbers are not accepted", Style::Plain}};
        return usage_error(level, message, std::nullopt, styles_);
    }

    Exit missing_required(const Level& level, const std::vector<const Argument*>& missing) const {
        Pieces message{{"the following required arguments were not provided:", Style::Plain}};
        for (const Argument* arg : missing) {
            message.push_back({"\n  ", Style::Plain});
            message.push_back({plain(display_name(*arg)), Style::Valid});
        }
        return usage_error(level, message, std::nullopt, styles_);
    }

    // Parses words[index..] against `level`. For the program level the first
    // plain word names the command, which then parses the rest.
    ParseResult parse_level(const Level& level, std::size_t index) {
        Matches matches;
        std::vector<bool> seen(level.arguments.size(), false);
        std::vector<std::size_t> positionals;
        for (std::size_t i = 0; i < level.arguments.size(); ++i) {
            if (level.arguments[i].kind == ArgKind::Positional) positionals.push_back(i);
        }
        std::size_t next_positional = 0;
        bool options_ended = false;

        // Records option `arg` with `attached` (text after "=" or after the
        // short letter) or the next word as its value. Values are views into
        // the words until they reach `matches`: a value may be a password, and
        // every copy of one must be zeroed.
        auto take_value = [&](std::size_t arg_index, std::optional<std::string_view> attached,
                              std::size_t& i) -> std::optional<Exit> {
            const Argument& arg = level.arguments[arg_index];
            if (seen[arg_index]) return given_twice(level, arg);
            if (auto error = check_conflicts(level, seen, arg_index)) return error;
            seen[arg_index] = true;
            if (arg.kind == ArgKind::Flag) {
                if (attached) return value_for_flag(level, arg, std::string(*attached));
                matches.set_flag(arg.id);
                return std::nullopt;
            }
            if (!attached) {
                if (i + 1 < words_.size() && looks_negative(words_[i + 1]))
                    return negative_value(level, arg, words_[i + 1].text);
                if (i + 1 >= words_.size() || !could_be_value(words_[i + 1])) return missing_value(level, arg);
                ++i;
                if (!words_[i].valid) return invalid_utf8(level);
                attached = words_[i].text;
            }
            matches.set_value(arg.id, *attached);
            return std::nullopt;
        };

        for (std::size_t i = index; i < words_.size(); ++i) {
            const Word& word = words_[i];
            if (!word.valid) return invalid_utf8(level);
            const std::string& text = word.text;

            if (!options_ended && text == "--") {
                options_ended = true;
                continue;
            }
            if (!options_ended && text.starts_with("--")) {
                const std::size_t equals = text.find('=');
                const std::string name = text.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
                std::optional<std::string_view> attached;
                if (equals != std::string::npos) attached = std::string_view(text).substr(equals + 1);
                const auto found = std::find_if(level.arguments.begin(), level.arguments.end(), [&](const Argument& a) {
                    return a.kind != ArgKind::Positional && !a.long_name.empty() && a.long_name == name;
                });
                if (found == level.arguments.end()) return unknown_option(level, "--" + name, true);
                const auto arg_index = static_cast<std::size_t>(found - level.arguments.begin());
                if (arg_index == level.help_index() && !attached) return help_exit(level, true, styles_);
                if (auto error = take_value(arg_index, attached, i)) return *error;
                continue;
            }
            if (!options_ended && text.size() > 1 && text.front() == '-') {
                // A cluster of short flags, possibly ending in an option whose
                // value is the rest of the word ("-pdZ:", "-uname", "-u=name").
                std::size_t at = 1;
                while (at < text.size()) {
                    const std::size_t length = std::min(sequence_length(text[at]), text.size() - at);
                    const auto found = std::find_if(level.arguments.begin(), level.arguments.end(), [&](const Argument& a) {
                        return length == 1 && a.kind != ArgKind::Positional && a.short_name != 0 &&
                               a.short_name == text[at];
                    });
                    if (found == level.arguments.end()) {
                        return unknown_option(level, "-" + text.substr(at, length), false);
                    }
                    const auto arg_index = static_cast<std::size_t>(found - level.arguments.begin());
                    const std::string_view rest = std::string_view(text).substr(at + 1);
                    std::optional<std::string_view> attached;
                    if (!rest.empty() && rest.front() == '=') {
                        attached = rest.substr(1);
                    } else if (found->kind == ArgKind::Option && !rest.empty()) {
                        attached = rest;
                    }
                    if (arg_index == level.help_index() && !attached) return help_exit(level, false, styles_);
                    if (auto error = take_value(arg_index, attached, i)) return *error;
                    if (found->kind == ArgKind::Option || attached) break;
                    at += 1;
                }
                continue;
            }
            if (level.is_program) {
                if (options_ended) return unexpected_argument(level, text, std::nullopt);
                const auto command = std::find_if(level.commands.begin(), level.commands.end(),
                                                  [&](const Command& c) { return c.name == text; });
                if (command == level.commands.end()) return unrecognized_command(level, level, text);
                return parse_command(level, *command, i + 1);
            }
            if (next_positional >= positionals.size()) return unexpected_argument(level, text, std::nullopt);
            const std::size_t arg_index = positionals[next_positional++];
            if (auto error = check_conflicts(level, seen, arg_index)) return *error;
            seen[arg_index] = true;
            matches.set_value(level.arguments[arg_index].id, text);
        }

        if (level.is_program) return missing_command(level);
        std::vector<const Argument*> missing;
        for (std::size_t i = 0; i < level.arguments.size(); ++i) {
            if (level.arguments[i].required && !seen[i]) missing.push_back(&level.arguments[i]);
        }
        if (!missing.empty()) return missing_required(level, missing);
        return matches;
    }

    ParseResult parse_command(const Level& program, const Command& command, std::size_t index) {
        const Level level = command_level(command, program_);
        ParseResult result = parse_level(level, index);
        if (std::holds_alternative<Exit>(result)) return result;
        Matches matches = std::get<Matches>(std::move(result));
        const bool is_help_command = command.name == "help" && std::none_of(
            grammar_.commands.begin(), grammar_.commands.end(), [](const Command& c) { return c.name == "help"; });
        if (!is_help_command) {
            // The level holds only the command's own arguments (a help option
            // ends the parse before it is recorded), so the matches stand as
            // they are: no value is copied again.
            matches.set_command(command.name);
            return matches;
        }
        // "help [COMMAND]" shows the long help of the program or of COMMAND.
        const std::optional<std::string> name = matches.value("command");
        if (!name) return help_exit(program, true, styles_);
        const auto target = std::find_if(program.commands.begin(), program.commands.end(),
                                         [&](const Command& c) { return c.name == *name; });
        if (target == program.commands.end()) return unrecognized_command(level, program, *name);
        return help_exit(command_level(*target, program_), true, styles_);
    }

    const Grammar& grammar_;
    std::span<const Word> words_;
    Styles styles_;
    std::string program_;
};

}  // namespace

ParseResult parse(const Grammar& grammar, std::span<const Word> words, Styles styles) {
    return Parser(grammar, words, styles).run();
}

bool styling_enabled(const std::function<std::optional<std::string>(std::string_view)>& getenv,
                     bool is_terminal) {
    const auto set_non_empty = [&](std::string_view name) {
        const std::optional<std::string> value = getenv(name);
        return value && !value->empty();
    };
    if (set_non_empty("NO_COLOR")) return false;
    if (set_non_empty("CLICOLOR_FORCE")) return true;
    const std::optional<std::string> clicolor = getenv("CLICOLOR");
    if (clicolor && *clicolor == "0") return false;
    if (!is_terminal) return false;
    const std::optional<std::string> term = getenv("TERM");
    if (term && *term == "dumb" && !clicolor) return getenv("CI").has_value();
    return true;
}

}  // namespace norvex::cli
