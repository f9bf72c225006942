// complete: the candidates for the word at the cursor, for the completion
// script. Quick and quiet: it reads the registry file and lists the network
// drives only when the word needs them, never asks Credential Manager or a
// server, and a source it cannot read offers nothing.
#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "cli/norvex_grammar.h"
#include "commands/commands.h"
#include "completion/candidates.h"
#include "identity/credential_key.h"
#include "identity/drive_letter.h"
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
    for (std::size_t i = identity::DriveLetter::kCount; i-- > 0;) {
        const std::string letter = identity::DriveLetter::from_index(i).text();
        if (std::find(taken.begin(), taken.end(), letter) != taken.end()) continue;
        if (network.drive_kind(letter) == platform::DriveKind::NoRootDir) letters.push_back(letter);
    }
    return letters;
}

std::vector<registry::CredentialEntry> registry_records(platform::System& sys) {
    auto location = registry::registry_location(sys);
    if (!location) return {};
    auto contents = registry::read_registry(sys.files, location->file);
    if (!contents) return {};
    return std::move(contents->entries);
}

}  // namespace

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
    for (const auto& candidate : completion::complete(cli::norvex_grammar(), typed, args.value(cli::arg::word), sources))
        sys.out.write(candidate + "\n");
    return {};
}

}  // namespace norvex::commands
