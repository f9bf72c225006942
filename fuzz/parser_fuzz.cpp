// Feeds arbitrary command lines to the parser with the norvex grammar.
// Input: the first byte picks the styles (bit 0 standard output, bit 1
// standard error); the rest is split into words on NUL bytes, and a word that
// starts with 0x01 is handed over as not valid Unicode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/norvex_grammar.h"
#include "cli/parser.h"
#include "fuzz_check.h"

using namespace norvex::cli;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Styles styles{(data[0] & 1) != 0, (data[0] & 2) != 0};
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::vector<Word> words;
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\0', start);
        if (end == std::string_view::npos) end = input.size();
        std::string_view word = input.substr(start, end - start);
        const bool invalid = !word.empty() && word.front() == '\x01';
        if (invalid) word.remove_prefix(1);
        words.push_back(Word{std::string(word), !invalid});
        start = end + 1;
    }
    const bool input_has_escape = input.find('\x1b') != std::string_view::npos;

    const ParseResult result = parse(norvex_grammar(), words, styles);
    if (const auto* exit = std::get_if<Exit>(&result)) {
        require(exit->status == 0 || exit->status == 2);
        require((exit->status == 0) == (exit->stream == Stream::Out));
        require(!exit->text.empty() && exit->text.back() == '\n');
        const bool styled = exit->stream == Stream::Out ? styles.out : styles.err;
        if (!styled && !input_has_escape) require(exit->text.find('\x1b') == std::string::npos);
        if (exit->status == 2 && words.size() > 1) {
            require(exit->text.ends_with("'.\n"));
        }
    } else {
        const Matches& matches = std::get<Matches>(result);
        bool known = false;
        for (const Command& command : norvex_grammar().commands) known = known || command.name == matches.command();
        require(known);
        // A word that is not valid Unicode never makes it into a selection.
        for (std::size_t i = 1; i < words.size(); ++i) require(words[i].valid);
    }
    return 0;
}
