#include "app/run.h"

#include <string_view>
#include <variant>
#include <vector>

#include "app/command_table.h"
#include "cli/norvex_grammar.h"

namespace norvex::app {
namespace {

// Runs the parsed command. The grammar admits only the commands of the table
// (a unit test holds the two together); a name without a handler is reported
// as an error rather than ending the process.
Result<void> dispatch(platform::System& sys, const cli::Matches& args) {
    CommandHandler handler = find_command(args.command());
    if (!handler) return fail("No handler for the command '" + args.command() + "'");
    return handler(sys, args);
}

// The last step of every run: whatever standard output could not take is an
// error too, so a full disk or a closed pipe never passes for a complete
// output. `failure` is the command's error, when it failed; one that was that
// very write failure (a prompt's flush) is reported once.
int finish(platform::System& sys, int status, const Error* failure) {
    std::vector<std::string> errors;
    // A failure the command reported itself (doctor's problems) only sets the status.
    if (failure && !failure->is(ErrorKind::Reported)) errors.push_back(failure->text);
    auto written = sys.out.flush();
    if (!written && (!failure || written.error().text != failure->text))
        errors.push_back("Could not write to standard output: " + written.error().text);
    if (!errors.empty()) {
        sys.console.restore_echo();
        for (const auto& text : errors) sys.err.write("[ERROR] " + text + "\n");
        sys.err.write("\nFor help, run: norvex --help\n");
        if (status == 0) status = 1;
    }
    (void)sys.err.flush();
    return status;
}

}  // namespace

int run(platform::System& sys, std::span<const cli::Word> words) {
    auto getenv = [&](std::string_view name) { return sys.env.get(name); };
    cli::Styles styles{cli::styling_enabled(getenv, sys.out.is_terminal()),
                       cli::styling_enabled(getenv, sys.err.is_terminal())};
    auto parsed = cli::parse(cli::norvex_grammar(), words, styles);
    // The banner precedes every output, help and usage errors included, except
    // a JSON document (standard output then holds that document alone) and a
    // quiet run, which prints nothing when all goes well, and a document for
    // another program (a task definition, a script, completions).
    const auto* args = std::get_if<cli::Matches>(&parsed);
    if (!args || !(args->flag(cli::arg::json) || args->flag(cli::arg::quiet) || !shows_banner(args->command())))
        sys.out.write(kBanner);
    if (auto* exit = std::get_if<cli::Exit>(&parsed)) {
        auto& stream = exit->stream == cli::Stream::Out ? sys.out : sys.err;
        if (exit->stream == cli::Stream::Out ? styles.out : styles.err) stream.enable_styling();
        stream.write(exit->text);
        return finish(sys, exit->status, nullptr);
    }
    auto result = dispatch(sys, *args);
    if (!result) return finish(sys, 1, &result.error());
    return finish(sys, 0, nullptr);
}

}  // namespace norvex::app
