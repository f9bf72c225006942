#include "app/run.h"

#include <string_view>
#include <variant>

#include "cli/norvex_grammar.h"
#include "commands/commands.h"
#include "mapping/map_config.h"

namespace norvex::app {
namespace {

using Command = Result<void> (*)(platform::System&, const cli::Matches&);

constexpr std::pair<std::string_view, Command> kCommands[] = {
    {"store", commands::run_store},     {"map", commands::run_map},
    {"check", commands::run_check},     {"delete", commands::run_delete},
    {"list", commands::run_list},       {"cleanup", commands::run_cleanup},
};

void print_map_summary(platform::System& sys, const cli::Matches& args) {
    if (mapping::MapConfig::from_args(args).persistent) {
        sys.out.write(
            "\u2713 Persistent network mapping completed successfully.\n"
            "  The drive will automatically reconnect after system reboots.\n"
            "  Credentials are securely stored in Windows Credential Manager.\n");
    } else {
        sys.out.write(
            "\u2713 Temporary network mapping completed successfully.\n"
            "  The drive mapping will not persist after logout/reboot.\n");
    }
}

}  // namespace

int run(platform::System& sys, std::span<const cli::Word> words) {
    sys.out.write(kBanner);

    auto getenv = [&](std::string_view name) { return sys.env.get(name); };
    cli::Styles styles{cli::styling_enabled(getenv, sys.out.is_terminal()),
                       cli::styling_enabled(getenv, sys.err.is_terminal())};
    auto parsed = cli::parse(cli::norvex_grammar(), words, styles);
    if (auto* exit = std::get_if<cli::Exit>(&parsed)) {
        auto& stream = exit->stream == cli::Stream::Out ? sys.out : sys.err;
        if (exit->stream == cli::Stream::Out ? styles.out : styles.err) stream.enable_styling();
        stream.write(exit->text);
        (void)sys.out.flush();
        (void)sys.err.flush();
        return exit->status;
    }
    const auto& args = std::get<cli::Matches>(parsed);

    Command command = nullptr;
    for (const auto& [name, fn] : kCommands)
        if (name == args.command()) command = fn;
    if (!command) std::terminate();  // the grammar admits only the commands above

    auto result = command(sys, args);
    if (!result) {
        sys.console.restore_echo();
        sys.err.write("[ERROR] " + result.error().text + "\n");
        sys.err.write("\nFor help, run: norvex --help\n");
        (void)sys.out.flush();
        (void)sys.err.flush();
        return 1;
    }
    if (args.command() == "map") print_map_summary(sys, args);
    (void)sys.out.flush();
    (void)sys.err.flush();
    return 0;
}

}  // namespace norvex::app
