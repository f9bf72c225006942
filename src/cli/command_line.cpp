#include "cli/command_line.h"

#include <string>

#include "text/utf.h"

namespace norvex::cli {

namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

// The program name: quoted names end at the next quote, and backslashes mean
// nothing there, since a path cannot contain a quote.
SecretU16 program_word(std::u16string_view line, std::size_t& i) {
    SecretU16 word;
    auto& w = word.str();
    if (i < line.size() && line[i] == u'"') {
        ++i;
        while (i < line.size() && line[i] != u'"') w.push_back(line[i++]);
        if (i < line.size()) ++i;  // the closing quote
    } else {
        while (i < line.size() && !is_blank(line[i])) w.push_back(line[i++]);
    }
    return word;
}

// One argument from `i` (not blank): 2n backslashes before a quote give n
// backslashes and the quote opens or closes quoting; 2n+1 give n and a literal
// quote; backslashes elsewhere are literal. Inside quotes, "" is a literal
// quote that also ends the quoting (the shell's rule, older than the C
// runtime's, which goes on quoting).
SecretU16 argument_word(std::u16string_view line, std::size_t& i) {
    SecretU16 word;
    auto& w = word.str();
    bool quoted = false;
    while (i < line.size()) {
        const char16_t c = line[i];
        if (c == u'\\') {
            std::size_t count = 0;
            while (i < line.size() && line[i] == u'\\') ++count, ++i;
            if (i < line.size() && line[i] == u'"') {
                w.append(count / 2, u'\\');
                if (count % 2 == 1) {
                    w.push_back(u'"');
                    ++i;
                }
            } else {
                w.append(count, u'\\');
            }
        } else if (c == u'"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                w.push_back(u'"');
                quoted = false;
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
        } else if (!quoted && is_blank(c)) {
            break;
        } else {
            w.push_back(c);
            ++i;
        }
    }
    return word;
}

}  // namespace

std::vector<SecretU16> split_command_line_utf16(std::u16string_view line) {
    std::vector<SecretU16> words;
    std::size_t i = 0;
    words.push_back(program_word(line, i));
    while (true) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i >= line.size()) break;
        words.push_back(argument_word(line, i));
    }
    return words;
}

std::vector<Word> split_command_line(std::u16string_view line) {
    const std::vector<SecretU16> wide = split_command_line_utf16(line);
    std::vector<Word> words;
    words.reserve(wide.size());
    SecretString utf8;
    for (const SecretU16& w : wide) {
        // Copied out at its exact size, so no grown-out buffer is left behind.
        if (text::utf16_to_utf8(w.view(), utf8))
            words.emplace_back(std::string(utf8.view()), true);
        else
            words.emplace_back(text::utf16_to_utf8_lossy(w.view()), false);
    }
    return words;
}

}  // namespace norvex::cli
