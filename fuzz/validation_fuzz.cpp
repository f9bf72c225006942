// Fuzzes what map and store check before they touch the vault or the network:
// the options turned into a configuration, its validation and the opening of
// the credential handle. Whatever gets through all three is something
// Credential Manager and WNetAddConnection2W take in form: a drive letter A
// to Z and a colon, a path starting with two backslashes, and a
// user name of 1 to 513 bytes (Windows counts UTF-16 units, never more than
// the bytes) inside a target name within its limit, none of them holding a
// control character. And validate() is the checks of the path and the user in
// order, then the control characters, the first refusal deciding.
//
// Input: a byte whose bits 0-2 say which of drive, path and user are given,
// then the three values separated by NUL bytes (a command-line word holds no
// NUL, and the parser passes on only valid UTF-8).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/matches.h"
#include "commands/map_options.h"
#include "fakes/fake_system.h"
#include "identity/credential_key.h"
#include "mapping/map_config.h"
#include "text/control_characters.h"
#include "text/utf.h"
#include "vault/vault.h"
#include "fuzz_check.h"

using namespace norvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t given = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view values[3];
    for (auto& value : values) {
        const std::size_t end = rest.find('\0');
        value = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!text::is_valid_utf8(value)) return 0;
    }

    cli::Matches args("map");
    const char* ids[3] = {"local-drive", "remote-path", "username"};
    for (int i = 0; i < 3; ++i)
        if (given >> i & 1) args.set_value(ids[i], std::string(values[i]));
    // No Group Policy is set in the stand-in system: the options alone decide.
    fakes::FakeSystem fake;
    const mapping::MapConfig config = commands::map_config_from_args(fake.sys, args);

    const auto drive = commands::drive_from_args(args);
    const auto path = identity::validate_remote_path(config.remote_path);
    const auto user = identity::validate_username(config.username);
    const auto all = config.validate();
    if (!path) require(!all && all.error().text == path.error().text);
    else if (!user) require(!all && all.error().text == user.error().text);
    else if (auto plain = identity::validate_no_control_characters(config.remote_path, config.username); !plain)
        require(!all && all.error().text == plain.error().text);
    else require(bool(all));

    // The drive is read where it is typed: a letter, or refused.
    if (drive) {
        const std::string letter = drive->text();
        require(letter.size() == 2 && letter[1] == ':' && letter[0] >= 'A' && letter[0] <= 'Z');
    } else {
        require(drive.error().text.starts_with("Invalid drive letter format: '"));
    }
    if (path) require(config.remote_path.starts_with("\\\\"));
    if (user) require(!config.username.empty());
    if (!all) return 0;

    fakes::FakeCredentials store;
    auto handle = vault::VaultCredential::open(store, config.service_name, config.username);
    require(bool(handle) == (config.username.size() <= 513));
    if (!handle) {
        require(handle.error().kind() == vault::VaultError::Kind::AttributeTooLong);
        return 0;
    }
    require(text::utf16_length(config.username) <= 513);
    require(handle->target_name() == config.username + "." + config.service_name);
    require(handle->target_name().size() <= 32767);
    require(config.service_name == identity::CredentialKey(config.username, config.remote_path).service_name());
    return 0;
}
