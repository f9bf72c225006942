#include "console/prompts.h"

#include <string>

#include "platform/console_line.h"
#include "text/decimal.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace norvex::console {
namespace {

constexpr char kCtrlU = '\x15';  // what the console delivers for Ctrl+U: "discard what was typed"

// Where a question goes: to standard output, unless that is redirected while
// the answer comes from the console; then to the console itself, so that the
// user sees the question and the redirected output stays free of it. True when
// it went to the console.
Result<bool> show_prompt(platform::System& sys, std::string_view text, bool answer_from_console) {
    if (answer_from_console && !sys.out.is_terminal() && sys.console.write_to_console(text)) return true;
    sys.out.write(text);
    RETURN_IF_ERROR(sys.out.flush());
    return false;
}

// Far above any password the vault takes: it only bounds what a wrong redirection
// (a large file without line ends) makes the program read.
constexpr std::size_t kMaxStdinPassword = 64 * 1024;
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Far above any answer a person types: a longer line (a wrong redirection) is
// refused as an invalid answer without being read to its end.
constexpr std::size_t kMaxAnswer = 64 * 1024;

}  // namespace

Result<SecretString> read_hidden_line(platform::System& sys, bool prompt_on_console) {
    auto opened = sys.console.open_input();
    RETURN_IF_ERROR(opened);
    auto& input = **opened;  // closed when `opened` goes out of scope, on every path

    auto saved = input.get_mode();
    RETURN_IF_ERROR(saved);
    RETURN_IF_ERROR(input.set_echo(platform::EchoMode::Hidden));

    // Whatever was typed after the line end is dropped with `pending`.
    SecretU16 pending, units;
    SecretString line;
    Result<void> read = platform::read_console_line(
        [&](std::span<char16_t> buffer) { return input.read(buffer); }, pending, units);
    if (read && !text::utf16_to_utf8(units.view(), line)) read = fail(std::string(text::invalid_utf8_text));

    // Enter was not echoed, so end the prompt's line whatever the read gave.
    if (!prompt_on_console || !sys.console.write_to_console("\n")) sys.out.write("\n");
    (void)input.restore_mode(*saved);
    RETURN_IF_ERROR(read);

    auto& s = line.str();
    if (!s.ends_with('\n')) return fail("unexpected end of file");
    s.pop_back();
    if (s.ends_with('\r')) s.pop_back();
    if (auto kill = s.rfind(kCtrlU); kill != s.npos) s.erase(0, kill + 1);
    return line;
}

Result<SecretString> ask_password(platform::System& sys) {
    // The hidden entry always reads the console device.
    auto on_console = show_prompt(sys, "Enter password: ", true);
    RETURN_IF_ERROR(on_console);

    auto password = read_hidden_line(sys, *on_console);
    if (!password) {
        const std::string& why = password.error().text;
        sys.err.write("\nError reading password: " + why + "\n");
        sys.console.restore_echo();
        return fail("Failed to read password: " + why);
    }
    if (password->empty()) return fail("Password cannot be empty");
    return password;
}

Result<SecretString> read_password_from_stdin(platform::System& sys) {
    if (sys.console.stdin_is_console()) return ask_password(sys);

    auto read = sys.console.read_stdin_secret(kMaxStdinPassword);
    if (!read) return fail("Failed to read password: " + read.error().text);
    if (read->size() > kMaxStdinPassword)
        return fail("The password on standard input is longer than " + std::to_string(kMaxStdinPassword) + " bytes");

    std::string_view password(reinterpret_cast<const char*>(read->data()), read->size());
    if (password.ends_with('\n')) {
        password.remove_suffix(1);
        if (password.ends_with('\r')) password.remove_suffix(1);
    }
    // Editors that save UTF-8 with a byte order mark put it before the password.
    if (password.starts_with(kUtf8ByteOrderMark)) password.remove_prefix(kUtf8ByteOrderMark.size());
    if (!text::is_valid_utf8(password)) return fail("The password on standard input is not valid UTF-8");
    // Windows takes passwords as NUL-terminated strings: one with a NUL would be cut short there.
    if (password.find('\0') != password.npos) return fail("The password on standard input contains a NUL character");
    if (password.empty()) return fail("Password cannot be empty");
    return SecretString(password);
}

Result<bool> confirm_yes_no(platform::System& sys, std::string_view question) {
    RETURN_IF_ERROR(show_prompt(sys, question, sys.console.stdin_is_console()));
    auto line = sys.console.read_stdin_line(kMaxAnswer);
    RETURN_IF_ERROR(line);

    if (*line && text::to_lower(text::trim_white_space(**line)).starts_with('y')) return true;
    sys.out.write("Operation cancelled.\n");
    return false;
}

Result<std::optional<std::uint64_t>> ask_choice(platform::System& sys, std::uint64_t k) {
    RETURN_IF_ERROR(show_prompt(
        sys, "Enter the number of the credential to delete (1-" + std::to_string(k) + "), or 'q' to quit: ",
        sys.console.stdin_is_console()));
    auto line = sys.console.read_stdin_line(kMaxAnswer);
    RETURN_IF_ERROR(line);

    auto answer = *line ? text::trim_white_space(**line) : std::string_view();
    if (*line && text::to_lower(answer) == "q") {
        sys.out.write("Operation cancelled.\n");
        return std::nullopt;
    }
    auto n = *line ? text::parse_decimal(answer) : std::nullopt;
    if (!n || *n == 0 || *n > k) {
        sys.out.write("Invalid choice. Operation cancelled.\n");
        return std::nullopt;
    }
    return *n;
}

}  // namespace norvex::console
