/*
 * Reads the words once from left to right against one level of the grammar, first the program's
 * and then, from the first plain word on, that of the command it names. parse_level keeps the
 * state of this walk in local variables, and the first error or request for help ends it at once
 * with an Exit that is passed up unchanged. Completion takes the same walk with a Progress to
 * fill, so it follows the same rules, but there the end of the words is a place to stop rather
 * than a reason to complain.
 */
#include "cli/parser.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/help_layout.h"
#include "cli/suggestions.h"
#include "text/control_characters.h"

namespace norvex::cli {

namespace {

// Takes what follows the last slash or backslash, extension included: "C:\bin\norvex.exe" gives
// "norvex.exe". With no words, or a path that ends in a separator, the grammar's own name stands
// in, so the result is blank only if that name is.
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
    // Where char is signed, bytes from 0x80 up are negative and would fail every comparison below,
    // hence the cast. 0xC3 gives 2; a stray continuation byte such as 0xA9 gives 1.
    const auto byte = static_cast<unsigned char>(lead);
    if (byte >= 0xF0) return 4;
    if (byte >= 0xE0) return 3;
    if (byte >= 0xC0) return 2;
    return 1;
}

// A word read as the value of an option must not look like an option itself.
bool could_be_value(const Word& word) {
    // A lone "-" and an empty word count as values. Only a separate word is tested here: text
    // attached with "=" may start with a hyphen.
    return word.text == "-" || word.text.empty() || word.text.front() != '-';
}

// "-1", "-0.5": a number with a minus sign, not an option.
bool looks_negative(const Word& word) {
    // The second character must be a digit and the rest digits or dots, so "-1.2.3" passes too,
    // while "-.5" and "-5x" do not.
    const std::string& t = word.text;
    return word.valid && t.size() > 1 && t[0] == '-' && t[1] >= '0' && t[1] <= '9' &&
           t.find_first_not_of("0123456789.", 1) == std::string::npos;
}

// One use reads one command line. The grammar and the words are held by reference and view, so
// both must outlive the parser.
class Parser {
public:
    Parser(const Grammar& grammar, std::span<const Word> words, Styles styles, Progress* progress = nullptr)
        : grammar_(grammar), words_(words), styles_(styles), program_(program_name(words, grammar)),
          progress_(progress) {}

    ParseResult run() {
        const Level program = program_level(grammar_, program_);
        // A bare program name is answered with the short help as an error. While a line is being
        // typed it is an ordinary starting point, so the walk goes on and reports what may come
        // first.
        if (words_.size() <= 1 && !progress_) return Exit{2, Stream::Err, render_help(program, false, styles_.err)};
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
        // `word` holds the option alone, without any "=value". The leading "--" is cut off before
        // the comparison because the long names in the table carry no hyphens.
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
        // The similar name takes precedence; the "--" tip is given only when none was found and
        // the level has a positional that could receive the word.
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

    // `level` supplies the usage shown and `program` the names to suggest. They differ for a wrong
    // name after the built-in help command, where the usage is that of help but the candidates are
    // the program's commands.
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
        // A conflict counts whichever of the two arguments lists it, so the grammar need state it
        // on one side only. The argument itself is skipped, and only arguments already marked in
        // `seen` can clash, so the error comes at the later of the two.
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

    // Reached when text is attached to a flag: "--yes=1" reports the value "1" if yes is a flag.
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
        // The value goes in as typed because looks_negative has admitted nothing but a hyphen,
        // digits and dots, so there are no control characters to render.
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
        // Runs parallel to level.arguments, as the indexes in `positionals` do. Plain words fill
        // the positionals in table order, with next_positional counting those already filled.
        std::vector<bool> seen(level.arguments.size(), false);
        std::vector<std::size_t> positionals;
        for (std::size_t i = 0; i < level.arguments.size(); ++i) {
            if (level.arguments[i].kind == ArgKind::Positional) positionals.push_back(i);
        }
        std::size_t next_positional = 0;
        bool options_ended = false;
        std::optional<std::size_t> awaiting;  // reading progress: the option whose value is still to come

        // Records option `arg` with `attached` (text after "=" or after the
        // short letter) or the next word as its value. Values are views into
        // the words until they reach `matches`: a value may be a password, and
        // every copy of one must be zeroed.
        auto take_value = [&](std::size_t arg_index, std::optional<std::string_view> attached,
                              std::size_t& i) -> std::optional<Exit> {
            const Argument& arg = level.arguments[arg_index];
            // Repetition is tested before conflicts, and the argument is marked before its value
            // is looked for. An option still waiting for its value therefore counts as given and
            // is not offered again by completion.
            if (seen[arg_index]) return given_twice(level, arg);
            if (auto error = check_conflicts(level, seen, arg_index)) return error;
            seen[arg_index] = true;
            if (arg.kind == ArgKind::Flag) {
                if (attached) return value_for_flag(level, arg, std::string(*attached));
                matches.set_flag(arg.id);
                return std::nullopt;
            }
            if (!attached) {
                // The option is the last word typed so far, so its value is the next word to come,
                // not a missing one. Outside completion the same position is an error.
                if (progress_ && i + 1 == words_.size()) {
                    awaiting = arg_index;
                    return std::nullopt;
                }
                // Must come before the test below: "-1" also fails could_be_value and would be
                // reported as no value at all.
                if (i + 1 < words_.size() && looks_negative(words_[i + 1]))
                    return negative_value(level, arg, words_[i + 1].text);
                // A following "--" is refused here too, so an option cannot take the
                // end-of-options mark as its value.
                if (i + 1 >= words_.size() || !could_be_value(words_[i + 1])) return missing_value(level, arg);
                // `i` is the caller's loop counter, so moving it on keeps the value from being
                // read again as a word of its own. The new word has not passed the loop's validity
                // test, so it is tested here.
                ++i;
                if (!words_[i].valid) return invalid_utf8(level);
                attached = words_[i].text;
            }
            matches.set_value(arg.id, *attached);
            return std::nullopt;
        };

        for (std::size_t i = index; i < words_.size(); ++i) {
            const Word& word = words_[i];
            // Comes before any use of the text, which for such a word is only a rendering, and
            // applies after "--" as well.
            if (!word.valid) return invalid_utf8(level);
            const std::string& text = word.text;

            // Only the first "--" is consumed; a second one is a plain word like any other after
            // it.
            if (!options_ended && text == "--") {
                options_ended = true;
                continue;
            }
            if (!options_ended && text.starts_with("--")) {
                // The first "=" divides the word: in "--username=a=b" it is at 10, so the name is
                // the 8 characters from 2 and the value is "a=b". "--username=" gives a value that
                // is present but empty, which differs from having none attached.
                const std::size_t equals = text.find('=');
                const std::string name = text.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
                std::optional<std::string_view> attached;
                if (equals != std::string::npos) attached = std::string_view(text).substr(equals + 1);
                const auto found = std::find_if(level.arguments.begin(), level.arguments.end(), [&](const Argument& a) {
                    return a.kind != ArgKind::Positional && !a.long_name.empty() && a.long_name == name;
                });
                // Only the name is passed on, so text after "=", which may be a password, does not
                // reach the message.
                if (found == level.arguments.end()) return unknown_option(level, "--" + name, true);
                const auto arg_index = static_cast<std::size_t>(found - level.arguments.begin());
                // Help wins over everything still unread: later words, and required arguments not
                // yet given, are not checked. With a value attached it is treated as an ordinary
                // argument instead.
                if (arg_index == level.help_index() && !attached) return help_exit(level, true, styles_);
                if (auto error = take_value(arg_index, attached, i)) return *error;
                continue;
            }
            if (!options_ended && text.size() > 1 && text.front() == '-') {
                // A cluster of short flags, possibly ending in an option whose
                // value is the rest of the word ("-pdZ:", "-uname", "-u=name").
                std::size_t at = 1;
                while (at < text.size()) {
                    // The length is capped at what is left of the word, so substr and the next
                    // step stay inside it.
                    const std::size_t length = std::min(sequence_length(text[at]), text.size() - at);
                    const auto found = std::find_if(level.arguments.begin(), level.arguments.end(), [&](const Argument& a) {
                        // Short names are single bytes, so a longer character matches none and is
                        // reported whole. Arguments without a short name hold 0 there and are
                        // passed over.
                        return length == 1 && a.kind != ArgKind::Positional && a.short_name != 0 &&
                               a.short_name == text[at];
                    });
                    if (found == level.arguments.end()) {
                        return unknown_option(level, "-" + text.substr(at, length), false);
                    }
                    const auto arg_index = static_cast<std::size_t>(found - level.arguments.begin());
                    // With p a flag and d an option, "-pdZ:" is read in two rounds: p sees "dZ:"
                    // and attaches nothing, then d takes "Z:". An "=" right after the letter is
                    // dropped from the value, for a flag as well, which take_value then rejects.
                    const std::string_view rest = std::string_view(text).substr(at + 1);
                    std::optional<std::string_view> attached;
                    if (!rest.empty() && rest.front() == '=') {
                        attached = rest.substr(1);
                    } else if (found->kind == ArgKind::Option && !rest.empty()) {
                        attached = rest;
                    }
                    if (arg_index == level.help_index() && !attached) return help_exit(level, false, styles_);
                    if (auto error = take_value(arg_index, attached, i)) return *error;
                    // An option ends the cluster: its value was the rest of this word or, when
                    // nothing was left, the next one. A flag goes on to the following letter.
                    if (found->kind == ArgKind::Option || attached) break;
                    at += 1;
                }
                continue;
            }
            if (level.is_program) {
                // A command cannot be named after "--", though a command's own positionals can
                // follow one.
                if (options_ended) return unexpected_argument(level, text, std::nullopt);
                const auto command = std::find_if(level.commands.begin(), level.commands.end(),
                                                  [&](const Command& c) { return c.name == text; });
                if (command == level.commands.end()) return unrecognized_command(level, level, text);
                return parse_command(level, *command, i + 1);
            }
            // No positional is left to fill. Since each plain word moves on to the next one, a
            // positional cannot be given twice and needs no such test, but it can conflict with an
            // option given before it.
            if (next_positional >= positionals.size()) return unexpected_argument(level, text, std::nullopt);
            const std::size_t arg_index = positionals[next_positional++];
            if (auto error = check_conflicts(level, seen, arg_index)) return *error;
            seen[arg_index] = true;
            matches.set_value(level.arguments[arg_index].id, text);
        }

        // An unfinished line may lack its command or required arguments, so this comes before
        // those tests. When a command was named the program's level has already returned, so only
        // the innermost level records. The empty Matches merely says that there was no error; the
        // values are in `given`.
        if (progress_) {
            record_progress(level, seen, positionals, next_positional, options_ended, awaiting);
            progress_->given = std::move(matches);
            return Matches{};
        }
        // Words were given but none named a command, as in "norvex --".
        if (level.is_program) return missing_command(level);
        // Collects every missing argument before failing, so that one message names them all. The
        // pointers stay good because the level outlives this call.
        std::vector<const Argument*> missing;
        for (std::size_t i = 0; i < level.arguments.size(); ++i) {
            if (level.arguments[i].required && !seen[i]) missing.push_back(&level.arguments[i]);
        }
        if (!missing.empty()) return missing_required(level, missing);
        return matches;
    }

    // Copies arguments rather than pointing at them: a command's level is a local of parse_command
    // and is gone when the caller reads the progress.
    void record_progress(const Level& level, const std::vector<bool>& seen, const std::vector<std::size_t>& positionals,
                         std::size_t next_positional, bool options_ended, std::optional<std::size_t> awaiting) {
        if (level.is_program)
            for (const Command& command : level.commands) progress_->commands.push_back(command.name);
        for (std::size_t i = 0; i < level.arguments.size(); ++i)
            if (level.arguments[i].kind != ArgKind::Positional && !seen[i]) progress_->options.push_back(level.arguments[i]);
        if (awaiting) progress_->awaiting = level.arguments[*awaiting];
        if (next_positional < positionals.size()) progress_->positional = level.arguments[positionals[next_positional]];
        progress_->options_ended = options_ended;
    }

    ParseResult parse_command(const Level& program, const Command& command, std::size_t index) {
        const Level level = command_level(command, program_);
        if (progress_) progress_->command = command.name;
        ParseResult result = parse_level(level, index);
        // Completion stops here even for the help command, whose argument is then only recorded,
        // not acted on.
        if (std::holds_alternative<Exit>(result) || progress_) return result;
        Matches matches = std::get<Matches>(std::move(result));
        // The built-in meaning applies only when the grammar defines no "help" command itself; one
        // that it does define is returned like any other.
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
        const std::optional<std::string_view> name = matches.value(ArgId(kHelpCommandArgument));
        if (!name) return help_exit(program, true, styles_);
        const auto target = std::find_if(program.commands.begin(), program.commands.end(),
                                         [&](const Command& c) { return c.name == *name; });
        if (target == program.commands.end()) return unrecognized_command(level, program, std::string(*name));
        return help_exit(command_level(*target, program_), true, styles_);
    }

    const Grammar& grammar_;
    std::span<const Word> words_;
    Styles styles_;
    std::string program_;
    Progress* progress_;  // set when reading a command line that is still being typed
};

}  // namespace

ParseResult parse(const Grammar& grammar, std::span<const Word> words, Styles styles) {
    return Parser(grammar, words, styles).run();
}

std::optional<Progress> read_progress(const Grammar& grammar, std::span<const Word> words) {
    Progress progress;
    // The parser fills `progress` as it goes, so after an Exit it may be half filled and is
    // dropped. The Exit's text is dropped too, so no styles are needed.
    if (std::holds_alternative<Exit>(Parser(grammar, words, Styles{}, &progress).run())) return std::nullopt;
    return progress;
}

// The first rule that applies decides: NO_COLOR beats CLICOLOR_FORCE, which in turn beats
// CLICOLOR=0 and a stream that is not a terminal.
bool styling_enabled(const std::function<std::optional<std::string>(std::string_view)>& getenv,
                     bool is_terminal) {
    // For these two variables, set but empty counts as not set.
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
    // A dumb terminal is styled only if CLICOLOR is set, to anything but "0", or CI exists; here
    // even an empty value counts as set.
    if (term && *term == "dumb" && !clicolor) return getenv("CI").has_value();
    return true;
}

}  // namespace norvex::cli
