#include "app/run.h"

#include <string_view>
#include <variant>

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

}  // namespace

int run(platform::System& sys, std::span<const cli::Word> words) {
    auto getenv = [&](std::string_view name) { return sys.env.get(name); };
    cli::Styles styles{cli::styling_enabled(getenv, sys.out.is_terminal()),
                       cli::styling_enabled(getenv, sys.err.is_terminal())};
    auto parsed = cli::parse(cli::norvex_grammar(), words, styles);
    // The banner precedes every output, help and usage errors included, except
    // a JSON document (standard output then holds that document alone) and a
    // quiet run, which prints nothing when all goes well.
    const auto* args = std::get_if<cli::Matches>(&parsed);
    if (!args || !(args->flag(cli::arg::json) || args->flag(cli::arg::quiet))) sys.out.write(kBanner);
    if (auto* exit = std::get_if<cli::Exit>(&parsed)) {
        auto& stream = exit->stream == cli::Stream::Out ? sys.out : sys.err;
        if (exit->stream == cli::Stream::Out ? styles.out : styles.err) stream.enable_styling();
        stream.write(exit->text);
        (void)sys.out.flush();
        (void)sys.err.flush();
        return exit->status;
    }
    auto result = dispatch(sys, *args);
    if (!result && result.error().is(ErrorKind::Reported)) {
        (void)sys.out.flush();
        (void)sys.err.flush();
        return 1;
    }
    if (!result) {
        sys.console.restore_echo();
        sys.err.write("[ERROR] " + result.error().text + "\n");
        sys.err.write("\nFor help, run: norvex --help\n");
        (void)sys.out.flush();
        (void)sys.err.flush();
        return 1;
    }
    (void)sys.out.flush();
    (void)sys.err.flush();
    return 0;
}

}  // namespace norvex::app
