/*
 * Turns a half-typed command line into words and offers the completions that fit the word at the
 * cursor. before_cursor cuts the line, read_typed splits what is left into program, arguments and
 * current word, and candidates filters a slot's fixed words and system values by that current
 * word. Between the last two, the caller works out the slot. No state is kept between calls, and a
 * source is asked only when the slot names it.
 */
#include "completion/candidates.h"

#include <algorithm>
#include <iterator>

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
        // Comes before the backtick test because a backtick is an ordinary character inside '...'.
        if (quote == '\'') {
            if (c == '\'' && i + 1 < line.size() && line[i + 1] == '\'') word += line[++i];
            else if (c == '\'') quote = 0;
            else word += c;
            continue;
        }
        // Holds inside "..." too, so `" there does not close the quote. A backtick at the very end
        // has nothing to escape and is kept as typed.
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
        // Set before the quote is looked at, so that '' counts as an empty word instead of
        // vanishing.
        in_word = true;
        if (c == '\'' || c == '"') quote = c;
        else word += c;
    }
    if (in_word) typed.words.push_back(std::move(word));
    // An unclosed quote leaves in_word true: for map 'C:\Pro the word at the cursor is C:\Pro.
    typed.ends_in_word = in_word;
    return typed;
}

std::string_view unquoted(std::string_view word) {
    if (!word.empty() && (word.front() == '\'' || word.front() == '"')) {
        const char quote = word.front();
        word.remove_prefix(1);
        // The closing quote is optional, as the word may still be being typed: 'Z: and 'Z:' both
        // give Z:.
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
        // Compared without `before`: with current "z" and before "--local-drive=", the candidate
        // Z: fits and is shown as --local-drive=Z:.
        if (!starts_with_ignoring_case(candidate, current)) continue;
        std::string shown = std::string(before) + candidate;
        // `out` also holds what earlier calls offered, so a system value that repeats a fixed word
        // is dropped and the first spelling stays.
        const bool repeated = std::any_of(out.begin(), out.end(), [&](const std::string& o) {
            return text::equal_ignore_case(o, shown);
        });
        if (!repeated) out.push_back(std::move(shown));
    }
}

}  // namespace

std::string_view before_cursor(std::string_view line, std::size_t position) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < line.size();) {
        const auto lead = static_cast<unsigned char>(line[i]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A four-byte UTF-8 character is a surrogate pair in UTF-16. With such a character first
        // and position 1, units becomes 2 and the result is empty.
        units += length == 4 ? 2 : 1;
        if (units > position) return line.substr(0, i);
        i += length;
    }
    return line;
}

TypedLine read_typed(std::string_view typed_line, std::optional<std::string_view> word) {
    Typed typed = split_typed(typed_line);
    TypedLine line;
    if (typed.ends_in_word) {
        line.current = std::move(typed.words.back());
        typed.words.pop_back();
    }
    // Replaces only the text: the line's own last word has already left the arguments, so it is
    // not counted twice.
    if (word) line.current = unquoted(*word);
    auto words = typed.words.begin();
    // The call operator runs a command named by a path, quoted when it holds
    // spaces: `& 'C:\Program Files\Norvex\norvex.exe' map`, or `&norvex map`.
    if (words != typed.words.end() && *words == "&") ++words;
    if (words == typed.words.end()) return line;
    line.program = words->starts_with('&') ? words->substr(1) : std::move(*words);
    line.arguments.assign(std::make_move_iterator(words + 1), std::make_move_iterator(typed.words.end()));
    return line;
}

std::vector<std::string> candidates(const Slot& slot, std::string_view current, Sources& sources) {
    std::vector<std::string> out;
    offer(out, slot.words, current, slot.prefix);
    // The fixed words are already in `out`, so they come ahead of the system's values.
    switch (slot.source) {
        case Source::None: break;
        case Source::FreeDrives: offer(out, sources.free_drives(), current, slot.prefix); break;
        case Source::NetworkDrives: offer(out, sources.network_drives(), current, slot.prefix); break;
        case Source::UserNames: offer(out, sources.user_names(), current, slot.prefix); break;
        case Source::Shares: offer(out, sources.shares(slot.user), current, slot.prefix); break;
    }
    return out;
}

}  // namespace norvex::completion
