#include "console/prompts.h"

#include <string>

#include "platform/console_line.h"
#include "text/decimal.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace norvex::console {
namespace {

constexpr char kCtrlU = '\x15';  // what the console delivers for Ctrl+U: "discard what was typed"

}  // namespace

Result<SecretString> read_hidden_line(platform::System& sys) {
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
    sys.out.write("\n");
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
    sys.out.write("Enter password: ");
    RETURN_IF_ERROR(sys.out.flush());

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
    RETURN_IF_ERROR(sys.out.flush());
    auto line = sys.console.read_stdin_line();
    RETURN_IF_ERROR(line);

    if (text::to_lower(text::trim_white_space(*line)).starts_with('y')) return true;
    sys.out.write("Operation cancelled.\n");
    return false;
}

Result<std::optional<std::uint64_t>> ask_choice(platform::System& sys, std::uint64_t k) {
    sys.out.write("Enter the number of the credential to delete (1-" + std::to_string(k) + "), or 'q' to quit: ");
    RETURN_IF_ERROR(sys.out.flush());
    auto line = sys.console.read_stdin_line();
    RETURN_IF_ERROR(line);

    auto answer = text::trim_white_space(*line);
    if (text::to_lower(answer) == "q") {
        sys.out.write("Operation cancelled.\n");
        return std::nullopt;
    }
    auto n = text::parse_decimal(answer);
    if (!n || *n == 0 || *n > k) {
        sys.out.write("Invalid choice. Operation cancelled.\n");
        return std::nullopt;
    }
    return *n;
}

}  // namespace norvex::console
