#include "app/run.h"

#include <exception>
#include <optional>
#include <string_view>
#include <variant>

#include "cli/norvex_grammar.h"
#include "commands/commands.h"

namespace norvex::app {
namespace {

using Command = Result<void> (*)(platform::System&, const cli::Matches&);

constexpr std::pair<std::string_view, Command> kCommands[] = {
    {"store", commands::run_store},     {"check", commands::run_check},
    {"delete", commands::run_delete},   {"list", commands::run_list},
    {"cleanup", commands::run_cleanup}, {"unmap", commands::run_unmap},
    {"status", commands::run_status},   {"reconnect", commands::run_reconnect},
    {"apply", commands::run_apply},
};

// Runs the parsed command; on success, how a share was mapped when it was `map`.
Result<std::optional<platform::ConnectMode>> dispatch(platform::System& sys, const cli::Matches& args) {
    if (args.command() == "map") {
        auto mapped = commands::run_map(sys, args);
        RETURN_IF_ERROR(mapped);
        return *mapped;
    }
    for (const auto& [name, fn] : kCommands) {
        if (name != args.command()) continue;
        RETURN_IF_ERROR(fn(sys, args));
        return std::nullopt;
    }
    std::terminate();  // the grammar admits only the commands above
}

void print_map_summary(platform::System& sys, platform::ConnectMode mode) {
    if (mode == platform::ConnectMode::Persistent) {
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
    auto getenv = [&](std::string_view name) { return sys.env.get(name); };
    cli::Styles styles{cli::styling_enabled(getenv, sys.out.is_terminal()),
                       cli::styling_enabled(getenv, sys.err.is_terminal())};
    auto parsed = cli::parse(cli::norvex_grammar(), words, styles);
    // The banner precedes every output, help and usage errors included, except
    // a JSON document (standard output then holds that document alone) and a
    // run asked to be quiet.
    const auto* args = std::get_if<cli::Matches>(&parsed);
    if (!args || !(args->flag("json") || args->flag("quiet"))) sys.out.write(kBanner);
    if (auto* exit = std::get_if<cli::Exit>(&parsed)) {
        auto& stream = exit->stream == cli::Stream::Out ? sys.out : sys.err;
        if (exit->stream == cli::Stream::Out ? styles.out : styles.err) stream.enable_styling();
        stream.write(exit->text);
        (void)sys.out.flush();
        (void)sys.err.flush();
        return exit->status;
    }
    auto result = dispatch(sys, *args);
    if (!result) {
        sys.console.restore_echo();
        sys.err.write("[ERROR] " + result.error().text + "\n");
        sys.err.write("\nFor help, run: norvex --help\n");
        (void)sys.out.flush();
        (void)sys.err.flush();
        return 1;
    }
    if (*result) print_map_summary(sys, **result);
    (void)sys.out.flush();
    (void)sys.err.flush();
    return 0;
}

}  // namespace norvex::app
