#include "mapping/map_network_drive.h"

#include <charconv>
#include <string>

#include "identity/credential_key.h"
#include "text/control_characters.h"
#include "text/unicode.h"

namespace norvex::mapping {
namespace {

// Upper-case hexadecimal without leading zeros, as users see codes in Windows tools.
std::string hex(std::uint32_t code) {
    char buf[8];
    auto end = std::to_chars(buf, buf + sizeof buf, code, 16).ptr;
    std::string s(buf, end);
    for (char& c : s)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A failed attempt's code in decimal, then in hexadecimal as Windows tools show it.
std::string decimal_and_hex(std::uint32_t code) { return std::to_string(code) + " (0x" + hex(code) + ")"; }

// What to tell a user whose drive letter holds something that cannot simply be replaced.
std::string choose_or_disconnect(std::string_view drive) {
    return "Choose another drive letter, or disconnect it first with: norvex unmap -d " + std::string(drive);
}

// The system refused the connection because the drive letter is taken. Only
// the share asked for counts as mapped; anything else holding the letter is
// named, since the user's files would otherwise land somewhere unexpected.
Result<Connected> judge_taken_drive(platform::System& sys, const MapConfig& config) {
    const std::string& drive = config.local_drive;
    // A failed enumeration leaves the drive's kind as the only clue.
    if (auto connected = sys.network.enumerate(platform::NetScope::Connected)) {
        for (const auto& resource : *connected) {
            if (!text::equal_ignore_case(resource.local_name, drive)) continue;
            if (identity::same_connected_share(config.remote_path, resource.remote_name)) return Connected::Already;
            return fail(drive + " is already connected to " + text::show_control_characters(resource.remote_name) +
                        ". " + choose_or_disconnect(drive));
        }
    }
    switch (sys.network.drive_kind(drive)) {
        case platform::DriveKind::Fixed:
        case platform::DriveKind::RamDisk:
            return fail(drive + " is a local disk. Choose another drive letter.");
        case platform::DriveKind::Removable:
            return fail(drive + " is a removable drive. Choose another drive letter.");
        case platform::DriveKind::CdRom:
            return fail(drive + " is a CD or DVD drive. Choose another drive letter.");
        default:
            return fail(drive + " is in use and what holds it could not be determined. " +
                        choose_or_disconnect(drive));
    }
}

}  // namespace

Result<Connected> connect_share(platform::System& sys, const MapConfig& config,
                                std::optional<std::string_view> password) {
    if (config.max_retries == 0) return fail("No connection attempt was made: the maximum number of attempts is 0.");

    platform::NetConnection connection{config.local_drive, config.remote_path, config.username,
                                       password.value_or(std::string_view()), config.mode};
    connection.as_logged_on_user = !password;

    for (std::uint32_t attempt = 1;; ++attempt) {
        auto connected = sys.network.add_connection(connection);
        if (connected) return Connected::Now;
        const Error& error = connected.error();
        switch (error.kind) {
            case ErrorKind::AlreadyAssigned:
                return judge_taken_drive(sys, config);
            case ErrorKind::AccessDenied:
                return fail("Access denied. Check credentials and permissions for '" + config.remote_path + "'");
            case ErrorKind::BadNetName:
                return fail("Network path '" + config.remote_path +
                            "' cannot be found. Check the path and network connectivity.");
            // A wrong password or a refused account is never retried: each
            // attempt is one more failed logon towards the account's lockout.
            case ErrorKind::InvalidPassword:
            case ErrorKind::BadUserName:
            case ErrorKind::LogonFailure:
                if (!password)
                    return fail("The logged-on user's own credentials were refused for '" + config.remote_path + "'");
                return fail("Invalid credentials for user '" + config.username +
                            "'. The stored password may be incorrect.");
            case ErrorKind::AccountRestriction:
                return fail("Windows refused the logon of " +
                            (password ? "user '" + config.username + "'" : std::string("the logged-on user")) + ": " +
                            error.text);
            case ErrorKind::SessionCredentialConflict:
                return fail("Credential conflict. Try disconnecting existing connections to the server first.");
            case ErrorKind::SystemComponentMissing:
                return std::unexpected(error);  // the network library itself is missing: retrying cannot help
            default:
                break;
        }
        if (attempt >= config.max_retries)
            return fail("Failed to map network share after " + std::to_string(config.max_retries) +
                        " attempts. Final error: " + decimal_and_hex(error.code));
        sys.err.write("[WARNING] Attempt " + std::to_string(attempt) + "/" + std::to_string(config.max_retries) +
                      " failed with error " + decimal_and_hex(error.code) + ". Retrying in " +
                      std::to_string(config.retry_delay_ms) + "ms...\n");
        sys.clock.sleep_ms(config.retry_delay_ms);
    }
}

Result<void> map_network_drive(platform::System& sys, const MapConfig& config, std::string_view password) {
    auto connected = connect_share(sys, config, password);
    RETURN_IF_ERROR(connected);
    if (*connected == Connected::Already) {
        sys.out.write("[SUCCESS] Network share already mapped to " + config.local_drive + "\n");
    } else {
        sys.out.write("[SUCCESS] Network share mapped successfully to " + config.local_drive +
                      (config.persistent() ? " (persistent)" : " (temporary)") + "\n");
    }
    return {};
}

}  // namespace norvex::mapping
