#include "completion/candidates.h"

#include <algorithm>
#include <span>

#include "cli/norvex_grammar.h"
#include "text/control_characters.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace norvex::completion {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

struct Typed {
    std::vector<std::string> words;  // unquoted
    bool ends_in_word = false;       // the last word is the one at the cursor
};

// Splits as PowerShell reads arguments: words between spaces, '...' literal
// (a doubled '' is one quote), "..." with backtick escapes, a backtick outside
// quotes escaping the next character.
Typed split_typed(std::string_view line) {
    Typed typed;
    std::string word;
    bool in_word = false;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote == '\'') {
            if (c == '\'' && i + 1 < line.size() && line[i + 1] == '\'') word += line[++i];
            else if (c == '\'') quote = 0;
            else word += c;
            continue;
        }
        if (c == '`' && i + 1 < line.size()) {
            word += line[++i];
            in_word = true;
            continue;
        }
        if (quote == '"') {
            if (c == '"') quote = 0;
            else word += c;
            continue;
        }
        if (is_space(c)) {
            if (in_word) typed.words.push_back(std::move(word));
            word.clear();
            in_word = false;
            continue;
        }
        in_word = true;
        if (c == '\'' || c == '"') quote = c;
        else word += c;
    }
    if (in_word) typed.words.push_back(std::move(word));
    typed.ends_in_word = in_word;
    return typed;
}

std::string_view unquoted(std::string_view word) {
    if (!word.empty() && (word.front() == '\'' || word.front() == '"')) {
        const char quote = word.front();
        word.remove_prefix(1);
        if (!word.empty() && word.back() == quote) word.remove_suffix(1);
    }
    return word;
}

bool starts_with_ignoring_case(std::string_view candidate, std::string_view prefix) {
    const std::string upper_prefix = text::to_upper(prefix);
    const std::string upper = text::to_upper(candidate);
    return upper.starts_with(upper_prefix);
}

// Filters, drops what cannot be typed and repeats, and puts `before` in front.
void offer(std::vector<std::string>& out, const std::vector<std::string>& candidates, std::string_view current,
           std::string_view before = {}) {
    for (const auto& candidate : candidates) {
        if (candidate.empty() || text::has_control_character(candidate)) continue;
        if (!starts_with_ignoring_case(candidate, current)) continue;
        std::string shown = std::string(before) + candidate;
        const bool repeated = std::any_of(out.begin(), out.end(), [&](const std::string& o) {
            return text::equal_ignore_case(o, shown);
        });
        if (!repeated) out.push_back(std::move(shown));
    }
}

const cli::Argument* find_long(const cli::Command& command, std::string_view name) {
    for (const auto& arg : command.arguments)
        if (arg.kind != cli::ArgKind::Positional && !arg.long_name.empty() && arg.long_name == name) return &arg;
    return nullptr;
}

const cli::Argument* find_short(const cli::Command& command, char name) {
    for (const auto& arg : command.arguments)
        if (arg.kind != cli::ArgKind::Positional && arg.short_name == name) return &arg;
    return nullptr;
}

// What the command has been given so far.
struct State {
    std::vector<std::string> seen;            // ids of the arguments given
    std::size_t positionals = 0;              // positional values given
    const cli::Argument* awaiting = nullptr;  // an option whose value is the word at the cursor
    bool options_ended = false;
    std::optional<std::string> user;          // the value given to -u
};

State read_command(const cli::Command& command, std::span<const std::string> words) {
    State state;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const cli::Argument* arg = nullptr;
        std::optional<std::string> attached;
        if (!state.options_ended && word == "--") {
            state.options_ended = true;
            continue;
        }
        if (!state.options_ended && word.starts_with("--")) {
            const std::size_t equals = word.find('=');
            arg = find_long(command, std::string_view(word).substr(2, equals == std::string::npos ? std::string::npos
                                                                                                  : equals - 2));
            if (equals != std::string::npos) attached = word.substr(equals + 1);
        } else if (!state.options_ended && word.size() > 1 && word.front() == '-') {
            // A cluster of short flags, possibly ending in an option and its value.
            for (std::size_t at = 1; at < word.size(); ++at) {
                arg = find_short(command, word[at]);
                if (!arg) break;
                if (arg->kind == cli::ArgKind::Option) {
                    if (at + 1 < word.size()) attached = word.substr(at + 1 + (word[at + 1] == '=' ? 1 : 0));
                    break;
                }
                state.seen.push_back(arg->id);
            }
        } else {
            ++state.positionals;
            continue;
        }
        if (!arg) continue;
        state.seen.push_back(arg->id);
        if (arg->kind != cli::ArgKind::Option) continue;
        if (!attached) {
            if (i + 1 == words.size()) {
                state.awaiting = arg;
                break;
            }
            attached = words[++i];
        }
        if (arg->id == cli::arg::username.id()) state.user = *attached;
    }
    return state;
}

// The values worth offering for `arg` of `command`.
std::vector<std::string> values_of(const cli::Command& command, const cli::Argument& arg, const State& state,
                                   Sources& sources) {
    if (arg.id == cli::arg::local_drive.id()) {
        if (command.name == "map") return sources.free_drives();
        if (command.name == "unmap") return sources.network_drives();
        return {};
    }
    if (arg.id == cli::arg::username.id()) return sources.user_names();
    if (arg.id == cli::arg::remote_path.id()) return sources.shares(state.user);
    return {};
}

// The words a positional takes from a fixed set; empty for free text (a
// path, a password), which the shell completes as files or not at all.
std::vector<std::string> positional_choices(const cli::Grammar& grammar, const cli::Command& command,
                                            std::size_t index) {
    std::vector<std::string> choices;
    if (command.name == "help" && index == 0) {
        for (const auto& c : grammar.commands)
            if (c.name != "complete") choices.push_back(c.name);
        return choices;
    }
    std::size_t n = 0;
    for (const auto& arg : command.arguments) {
        if (arg.kind != cli::ArgKind::Positional || n++ != index) continue;
        if (arg.id == cli::arg::task.id()) return {"reconnect", "apply"};
        if (arg.id == cli::arg::shell.id()) return {"powershell"};
    }
    return choices;
}

std::size_t positional_count(const cli::Command& command) {
    return static_cast<std::size_t>(std::count_if(command.arguments.begin(), command.arguments.end(), [](const auto& a) {
        return a.kind == cli::ArgKind::Positional;
    }));
}

// Whether the next positional is a file path, left to the shell's own completion.
bool awaits_path(const cli::Command& command, std::size_t index) {
    std::size_t n = 0;
    for (const auto& arg : command.arguments)
        if (arg.kind == cli::ArgKind::Positional && n++ == index) return arg.id == cli::arg::profile.id();
    return false;
}

std::vector<std::string> options_of(const cli::Command& command, const State& state, std::string_view current) {
    std::vector<std::string> names;
    const bool shorts = current.size() >= 2 && current[1] != '-';
    for (const auto& arg : command.arguments) {
        if (arg.kind == cli::ArgKind::Positional) continue;
        if (std::find(state.seen.begin(), state.seen.end(), arg.id) != state.seen.end()) continue;
        if (!arg.long_name.empty()) names.push_back("--" + arg.long_name);
        if (shorts && arg.short_name) names.push_back(std::string{'-', arg.short_name});
    }
    names.push_back("--help");
    if (shorts) names.push_back("-h");
    return names;
}

}  // namespace

std::string_view before_cursor(std::string_view line, std::size_t position) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < line.size();) {
        const auto lead = static_cast<unsigned char>(line[i]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        units += length == 4 ? 2 : 1;
        if (units > position) return line.substr(0, i);
        i += length;
    }
    return line;
}

std::vector<std::string> complete(const cli::Grammar& grammar, std::string_view typed_line,
                                  std::optional<std::string_view> word, Sources& sources) {
    Typed typed = split_typed(typed_line);
    std::string current;
    if (typed.ends_in_word) {
        current = std::move(typed.words.back());
        typed.words.pop_back();
    }
    if (word) current = unquoted(*word);
    std::vector<std::string> out;
    if (typed.words.empty()) return out;  // the program's own name is being typed
    std::span<const std::string> words(typed.words);
    words = words.subspan(1);

    // The command: the first word that is no option.
    const auto named = std::find_if(words.begin(), words.end(), [](const std::string& w) { return !w.starts_with("-"); });
    if (named == words.end()) {
        if (current.starts_with("-")) {
            offer(out, {"--help"}, current);
            if (current.size() >= 2 && current[1] != '-') offer(out, {"-h"}, current);
            return out;
        }
        std::vector<std::string> names;
        for (const auto& c : grammar.commands)
            if (c.name != "complete") names.push_back(c.name);
        names.push_back("help");
        offer(out, names, current);
        return out;
    }
    cli::Command help{"help", {}, {}, {cli::Argument{"command", 0, {}, "COMMAND", cli::ArgKind::Positional, false, {}, {}}}};
    const cli::Command* command = *named == "help" ? &help : nullptr;
    for (const auto& c : grammar.commands)
        if (c.name == *named) command = &c;
    if (!command) return out;

    const State state = read_command(*command, words.subspan(static_cast<std::size_t>(named - words.begin()) + 1));
    if (state.awaiting) {
        offer(out, values_of(*command, *state.awaiting, state, sources), current);
        return out;
    }
    if (!state.options_ended && current.starts_with("--") && current.find('=') != std::string::npos) {
        const std::size_t equals = current.find('=');
        const cli::Argument* arg = find_long(*command, std::string_view(current).substr(2, equals - 2));
        if (arg && arg->kind == cli::ArgKind::Option)
            offer(out, values_of(*command, *arg, state, sources), std::string_view(current).substr(equals + 1),
                  std::string_view(current).substr(0, equals + 1));
        return out;
    }
    if (!state.options_ended && current.starts_with("-")) {
        offer(out, options_of(*command, state, current), current);
        return out;
    }
    if (state.positionals < positional_count(*command)) {
        auto choices = positional_choices(grammar, *command, state.positionals);
        if (!choices.empty() || awaits_path(*command, state.positionals) || !current.empty()) {
            offer(out, choices, current);
            return out;
        }
    }
    // Nothing typed yet where no value is due: the options still to give.
    if (current.empty() && !state.options_ended) offer(out, options_of(*command, state, current), current);
    return out;
}

}  // namespace norvex::completion
