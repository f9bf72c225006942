// complete: the candidates for the word at the cursor, for the completion
// script. Quick and quiet: it reads the registry file and lists the network
// drives only when the word needs them, never asks Credential Manager or a
// server, and a source it cannot read offers nothing.
#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "commands/complete.h"

#include "cli/norvex_grammar.h"
#include "cli/parser.h"
#include "commands/commands.h"
#include "identity/credential_key.h"
#include "identity/drive_letter.h"
#include "mapping/network_drives.h"
#include "registry/registry.h"
#include "text/control_characters.h"
#include "text/decimal.h"
#include "text/utf.h"

namespace norvex::commands {
namespace {

// The local names of the connected and the remembered network drives (the
// system's own lists: no server is asked), a drive letter as "Z:".
std::vector<std::string> network_drive_names(platform::Network& network) {
    std::vector<std::string> names;
    for (auto scope : {platform::NetScope::Connected, platform::NetScope::Remembered}) {
        auto listed = network.enumerate(scope);
        if (!listed) continue;
        for (const auto& resource : *listed)
            if (!resource.local_name.empty()) names.push_back(identity::device_name(resource.local_name));
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Letters that hold neither a network drive nor a local one, from Z: down, as
// a profile's "*" takes them.
std::vector<std::string> free_drive_letters(platform::Network& network) {
    const std::vector<std::string> taken = network_drive_names(network);
    std::vector<std::string> letters;
    for (const auto letter : mapping::free_letters(network, [&](identity::DriveLetter l) {
             return std::find(taken.begin(), taken.end(), l.text()) != taken.end();
         }))
        letters.push_back(letter.text());
    return letters;
}

std::vector<registry::CredentialEntry> registry_records(platform::System& sys) {
    auto location = registry::registry_location(sys);
    if (!location) return {};
    auto contents = registry::read_registry(sys.files, location->file);
    if (!contents) return {};
    return std::move(contents->entries);
}

// complete is for the completion script: it is not offered to people.
std::vector<std::string> offered_commands(std::vector<std::string> names) {
    std::erase(names, "complete");
    return names;
}

// The values offered for `option` of `command`.
completion::Slot values_of(const cli::Progress& line, const cli::Argument& option) {
    completion::Slot slot{option.choices};
    if (option.id == cli::arg::local_drive.id()) {
        if (line.command == "map") slot.source = completion::Source::FreeDrives;
        if (line.command == "unmap") slot.source = completion::Source::NetworkDrives;
    } else if (option.id == cli::arg::username.id()) {
        slot.source = completion::Source::UserNames;
    } else if (option.id == cli::arg::remote_path.id()) {
        slot.source = completion::Source::Shares;
        if (auto user = line.given.value(cli::arg::username)) slot.user = std::string(*user);
    }
    return slot;
}

// The options still to give; short forms too once a word like "-x" is typed.
std::vector<std::string> option_names(const cli::Progress& line, std::string_view current) {
    const bool shorts = current.size() >= 2 && current[1] != '-';
    std::vector<std::string> names;
    for (const auto& option : line.options) {
        if (!option.long_name.empty()) names.push_back("--" + option.long_name);
        if (shorts && option.short_name) names.push_back(std::string{'-', option.short_name});
    }
    return names;
}

// What the word at the cursor can be, given how far the line has got. A value
// joined to its option ("--local-drive=p") is completed after the "=": that
// part is taken off `current` and put in the slot's prefix.
completion::Slot slot_at(const cli::Progress& line, std::string& current) {
    if (line.awaiting) return values_of(line, *line.awaiting);
    const bool option_typed = !line.options_ended && current.starts_with("-");
    if (option_typed && current.starts_with("--") && current.find('=') != std::string::npos) {
        const std::size_t equals = current.find('=');
        for (const auto& option : line.options) {
            if (option.kind != cli::ArgKind::Option || current.compare(2, equals - 2, option.long_name) != 0) continue;
            completion::Slot slot = values_of(line, option);
            slot.prefix = current.substr(0, equals + 1);
            current.erase(0, equals + 1);
            return slot;
        }
        return {};
    }
    if (option_typed) return {option_names(line, current)};
    if (line.command.empty()) return {line.options_ended ? std::vector<std::string>{} : offered_commands(line.commands)};
    if (line.positional) {
        // A fixed set of words, or a path left to the shell's own completion;
        // free text (a password) offers nothing once it is being typed.
        std::vector<std::string> choices = offered_commands(line.positional->choices);
        if (!choices.empty() || line.positional->id == cli::arg::profile.id() || !current.empty()) return {choices};
    }
    // Nothing typed yet where no value is due: the options still to give.
    if (current.empty() && !line.options_ended) return {option_names(line, current)};
    return {};
}

}  // namespace

std::vector<std::string> complete_line(std::string_view typed, std::optional<std::string_view> word,
                                       completion::Sources& sources) {
    completion::TypedLine line = completion::read_typed(typed, word);
    if (!line.program) return {};  // the command itself is being typed
    std::vector<cli::Word> words{cli::Word(std::move(*line.program))};
    for (auto& argument : line.arguments) words.emplace_back(std::move(argument));
    const std::optional<cli::Progress> progress = cli::read_progress(cli::norvex_grammar(), words);
    if (!progress) return {};  // a mistake before the cursor: nothing after it makes a command
    const completion::Slot slot = slot_at(*progress, line.current);
    return completion::candidates(slot, line.current, sources);
}

Result<void> run_complete(platform::System& sys, const cli::Matches& args) {
    const std::string_view line = *args.value(cli::arg::commandline);
    const std::size_t length = text::utf16_length(line);
    std::size_t position = length;
    if (auto typed = args.value(cli::arg::position)) {
        auto n = text::parse_decimal(*typed, std::numeric_limits<std::uint32_t>::max());
        if (!n) return fail("Invalid cursor position '" + text::show_control_characters(*typed) + "'");
        position = static_cast<std::size_t>(*n);
    }
    // The shell gives the command without the spaces typed after it: a cursor
    // past its end starts a new word.
    std::string typed(completion::before_cursor(line, position));
    if (position > length) typed += ' ';

    std::optional<std::vector<registry::CredentialEntry>> records;
    auto read_records = [&]() -> const std::vector<registry::CredentialEntry>& {
        if (!records) records = registry_records(sys);
        return *records;
    };
    completion::Sources sources{
        [&] { return free_drive_letters(sys.network); },
        [&] { return network_drive_names(sys.network); },
        [&] {
            std::vector<std::string> users;
            for (const auto& entry : read_records()) users.push_back(entry.key.username());
            return users;
        },
        [&](std::optional<std::string_view> user) {
            std::vector<std::string> paths;
            for (const auto& entry : read_records())
                if (!user || identity::same_user(entry.key.username(), *user)) paths.push_back(entry.key.remote_path());
            return paths;
        },
    };
    for (const auto& candidate : complete_line(typed, args.value(cli::arg::word), sources))
        sys.out.write(candidate + "\n");
    return {};
}

}  // namespace norvex::commands
