#include "console/prompts.h"

#include <limits>
#include <string>

#include "text/unicode.h"
#include "text/utf.h"

namespace norvex::console {
namespace {

constexpr std::uint32_t kHiddenLineMode = 0x3;  // processed and line input, no echo
constexpr std::size_t kReadBufferUnits = 8192;
constexpr char16_t kLineFeed = u'\n';
constexpr char kCtrlU = '\x15';  // what the console delivers for Ctrl+U: "discard what was typed"

// Strict unsigned decimal: one optional "+" before at least one ASCII digit,
// nothing else; nullopt when the value does not fit in 64 bits.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Reads console units until a line feed has been taken or input ends; the
// units after the line feed are dropped.
Result<void> read_console_line(platform::ConsoleInput& input, SecretU16& line) {
    SecretU16 buffer;
    buffer.str().resize(kReadBufferUnits);
    for (;;) {
        auto n = input.read(std::span<char16_t>(buffer.str().data(), buffer.size()));
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return {};
        std::u16string_view got(buffer.str().data(), *n);
        auto lf = got.find(kLineFeed);
        line.str().append(got.substr(0, lf == got.npos ? got.size() : lf + 1));
        if (lf != got.npos) return {};
    }
}

}  // namespace

Result<SecretString> read_hidden_line(platform::System& sys) {
    auto opened = sys.console.open_input();
    if (!opened) return std::unexpected(opened.error());
    auto& input = **opened;  // closed when `opened` goes out of scope, on every path

    auto saved = input.get_mode();
    if (!saved) return std::unexpected(saved.error());
    if (auto set = input.set_mode(kHiddenLineMode); !set) return std::unexpected(set.error());

    SecretU16 units;
    SecretString line;
    auto read = read_console_line(input, units);
    if (read && !text::utf16_to_utf8(units.view(), line)) read = fail(std::string(text::invalid_utf8_text));

    // Enter was not echoed, so end the prompt's line whatever the read gave.
    sys.out.write("\n");
    (void)input.set_mode(*saved);
    if (!read) return std::unexpected(read.error());

    auto& s = line.str();
    if (!s.ends_with('\n')) return fail("unexpected end of file");
    s.pop_back();
    if (s.ends_with('\r')) s.pop_back();
    if (auto kill = s.rfind(kCtrlU); kill != s.npos) s.erase(0, kill + 1);
    return line;
}

Result<SecretString> ask_password(platform::System& sys) {
    sys.out.write("Enter password: ");
    if (auto flushed = sys.out.flush(); !flushed) return std::unexpected(flushed.error());

    auto password = read_hidden_line(sys);
    if (!password) {
        const std::string& why = password.error().text;
        sys.err.write("\nError reading password: " + why + "\n");
        sys.console.restore_echo();
        return fail("Failed to read password: " + why);
    }
    if (password->empty()) return fail("Password cannot be empty");
    return password;
}

Result<bool> confirm_yes_no(platform::System& sys, std::string_view question) {
    sys.out.write(question);
    if (auto flushed = sys.out.flush(); !flushed) return std::unexpected(flushed.error());
    auto line = sys.console.read_stdin_line();
    if (!line) return std::unexpected(line.error());

    if (text::to_lower(text::trim_white_space(*line)).starts_with('y')) return true;
    sys.out.write("Operation cancelled.\n");
    return false;
}

Result<std::optional<std::uint64_t>> ask_choice(platform::System& sys, std::uint64_t k) {
    sys.out.write("Enter the number of the credential to delete (1-" + std::to_string(k) + "), or 'q' to quit: ");
    if (auto flushed = sys.out.flush(); !flushed) return std::unexpected(flushed.error());
    auto line = sys.console.read_stdin_line();
    if (!line) return std::unexpected(line.error());

    auto answer = text::trim_white_space(*line);
    if (text::to_lower(answer) == "q") {
        sys.out.write("Operation cancelled.\n");
        return std::nullopt;
    }
    auto n = parse_u64(answer);
    if (!n || *n == 0 || *n > k) {
        sys.out.write("Invalid choice. Operation cancelled.\n");
        return std::nullopt;
    }
    return *n;
}

}  // namespace norvex::console
