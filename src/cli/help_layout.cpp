/*
 * Turns a grammar into what people read: the program or one command becomes a Level, and a Level
 * becomes help text or a usage error, handed back as an Exit with status and stream. Texts travel
 * as styled pieces, so widths are measured on bare text and SGR codes enter only when Writer
 * writes them. Both level builders put the help option last in the arguments; the usage line and
 * help_index() rely on that place, so a Level must never have an empty argument list.
 */
#include "cli/help_layout.h"

#include <algorithm>

namespace norvex::cli {
namespace {

// Plain yields an empty view; Writer::add tests for Plain first and writes such text without codes
// or a reset.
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

// Columns are counted in code points; every text here is valid UTF-8.
std::size_t width(std::string_view text) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts code
    // points: the two bytes C3 A9 count as 1.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::size_t width(const Pieces& pieces) {
    std::size_t total = 0;
    for (const Piece& piece : pieces) total += width(piece.text);
    return total;
}


// Tells whether --help has more to show than -h. Callers ask before they append the help option,
// because that option's own text depends on the answer.
bool any_long_help(const std::string& long_description, const std::vector<Argument>& arguments) {
    if (!long_description.empty()) return true;
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const Argument& a) { return !a.long_help.empty(); });
}

// Without long help both forms print the same, so the text then points to no other form.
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

// The argument is not required, so it shows as [COMMAND]. Its choices stay empty here;
// program_level fills them through arguments.front(), so it must remain the first argument.
Command help_command() {
    Command command;
    command.name = "help";
    command.description = "Print this message or the help of the given subcommand(s)";
    Argument name;
    name.id = std::string(kHelpCommandArgument);
    name.value_name = "COMMAND";
    name.kind = ArgKind::Positional;
    name.help = "Print help for the subcommand(s)";
    command.arguments.push_back(name);
    return command;
}

std::string value_placeholder(const Argument& arg) {
    return "<" + arg.value_name + ">";
}

}  // namespace

Writer& Writer::add(std::string_view text, Style style) {
    // Empty text would otherwise leave a bare pair of style codes in the output.
    if (text.empty()) return *this;
    // Each styled piece closes with its own reset, so no style runs on into the next piece or past
    // the end.
    if (styled_ && style != Style::Plain) {
        out_ += sgr(style);
        out_ += text;
        out_ += sgr_reset;
    } else {
        out_ += text;
    }
    return *this;
}

Level program_level(const Grammar& grammar, const std::string& program) {
    Level level;
    level.usage_name = program;
    level.description = grammar.description;
    level.long_description = grammar.long_description;
    level.after_help = grammar.after_help;
    level.commands = grammar.commands;
    // A grammar with its own "help" command keeps it, and no second one is added.
    const bool has_help = std::any_of(grammar.commands.begin(), grammar.commands.end(),
                                      [](const Command& c) { return c.name == "help"; });
    if (!has_help) {
        Command help = help_command();
        // The names come from the grammar's list, not the level's, so with store and map the
        // choices are those two, without help itself.
        for (const Command& c : grammar.commands) help.arguments.front().choices.push_back(c.name);
        level.commands.push_back(std::move(help));
    }
    // The program has no arguments of its own, so only its long description can give it long help.
    level.has_long_help = any_long_help(level.long_description, {});
    level.arguments.push_back(help_option(level.has_long_help));
    level.is_program = true;
    return level;
}

// Leaves commands and after_help empty and is_program false, so a command's help has no Commands
// section and no closing examples.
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


// How an argument is named in usage lines and errors: "--username <USERNAME>".
Pieces display_name(const Argument& arg) {
    // A required positional reads "<TASK>", an optional one "[PASSWORD]"; the brackets alone carry
    // the difference.
    if (arg.kind == ArgKind::Positional) {
        return {{arg.required ? value_placeholder(arg) : "[" + arg.value_name + "]", Style::Plain}};
    }
    Pieces pieces;
    // The short form stands in only when there is no long name, so an argument needs at least one
    // of the two.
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

namespace {

Pieces usage(const Level& level) {
    Pieces pieces{{level.usage_name, Style::Literal}};
    if (level.is_program) {
        pieces.push_back({" <COMMAND>", Style::Plain});
        return pieces;
    }
    // The range stops before the last argument, the help option; with it included, every command
    // would show [OPTIONS], even one like cleanup that takes nothing.
    const bool optional_options = std::any_of(
        level.arguments.begin(), level.arguments.end() - 1,
        [](const Argument& a) { return a.kind != ArgKind::Positional && !a.required; });
    if (optional_options) pieces.push_back({" [OPTIONS]", Style::Plain});
    for (int pass = 0; pass < 2; ++pass) {
        // Required options first, then the positionals in their order.
        for (std::size_t i = 0; i < level.help_index(); ++i) {
            const Argument& arg = level.arguments[i];
            const bool positional = arg.kind == ArgKind::Positional;
            // Pass 0 keeps required options and pass 1 keeps positionals. For check this gives
            // "norvex check [OPTIONS] --username <USERNAME>".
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
        // Four spaces take the place of "-u, ", so long names start in the same column with or
        // without a short form.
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

// Returns at least one line, even for empty text, which is why write_section may call front(). The
// views point into the given text, which must outlive them.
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
    // The widest label sets the column. With "-u, --username <USERNAME>" (25) and "-h, --help"
    // (10), the second is padded by 25 - 10 + 2 = 17 spaces, and further lines are indented by 25
    // + 4 = 29, under the first.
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

}  // namespace

std::string render_help(const Level& level, bool want_long, bool styled) {
    // Asking for long help where there is none gives the short layout too, not just the short
    // texts.
    const bool use_long = want_long && level.has_long_help;
    Writer out(styled);
    const std::string& description =
        use_long && !level.long_description.empty() ? level.long_description : level.description;
    if (!description.empty()) out.add(description).add("\n\n");
    write_usage(out, level);

    std::vector<Entry> commands;
    for (const Command& command : level.commands) {
        // The command list keeps to the short description and the short layout, even under --help.
        commands.push_back({{{command.name, Style::Literal}},
                            command.description.empty() ? command.long_description : command.description});
    }
    write_section(out, "Commands:", commands, false);

    std::vector<Entry> positionals;
    std::vector<Entry> options;
    for (const Argument& arg : level.arguments) {
        // In long help an argument without a long text falls back to its short one.
        Entry entry{help_label(arg), use_long && !arg.long_help.empty() ? arg.long_help : arg.help};
        (arg.kind == ArgKind::Positional ? positionals : options).push_back(std::move(entry));
    }
    write_section(out, "Arguments:", positionals, use_long);
    write_section(out, "Options:", options, use_long);

    if (!level.after_help.empty()) out.add("\n").add(level.after_help).add("\n");
    return out.take();
}

// Help that was asked for is a success: status 0 on standard output, styled by the setting for
// that stream.
Exit help_exit(const Level& level, bool want_long, Styles styles) {
    return Exit{0, Stream::Out, render_help(level, want_long, styles.out)};
}

// Goes to standard error with status 2, so it follows the styling of that stream, not of standard
// output. The usage line comes from the level given, so an error inside a command shows that
// command's usage.
Exit usage_error(const Level& level, const Pieces& message, const std::optional<Tip>& tip, Styles styles) {
    Writer out(styles.err);
    out.add("error:", Style::Error).add(" ").add(message).add("\n");
    if (tip) out.add("\n  ").add("tip:", Style::Valid).add(" ").add(tip->text).add("\n");
    out.add("\n");
    write_usage(out, level);
    out.add("\nFor more information, try '").add("--help", Style::Literal).add("'.\n");
    return Exit{2, Stream::Err, out.take()};
}

}  // namespace norvex::cli
