#include "mapping/map_network_drive.h"

#include <charconv>
#include <string>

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

}  // namespace

Result<void> map_network_drive(platform::System& sys, const MapConfig& config, std::string_view password) {
    if (config.max_retries == 0) return fail("No connection attempt was made: the maximum number of attempts is 0.");

    const platform::NetConnection connection{config.local_drive, config.remote_path, config.username, password,
                                             config.mode};

    for (std::uint32_t attempt = 1;; ++attempt) {
        auto connected = sys.network.add_connection(connection);
        if (connected) {
            sys.out.write("[SUCCESS] Network share mapped successfully to " + config.local_drive +
                          (config.persistent() ? " (persistent)" : " (temporary)") + "\n");
            return {};
        }
        const Error& error = connected.error();
        switch (error.kind) {
            case ErrorKind::AlreadyAssigned:
                // Whatever the drive is connected to counts: the existing connection is not compared.
                sys.out.write("[SUCCESS] Network share already mapped to " + config.local_drive + "\n");
                return {};
            case ErrorKind::AccessDenied:
                return fail("Access denied. Check credentials and permissions for '" + config.remote_path + "'");
            case ErrorKind::BadNetName:
                return fail("Network path '" + config.remote_path +
                            "' cannot be found. Check the path and network connectivity.");
            case ErrorKind::InvalidPassword:
            case ErrorKind::BadUserName:
                return fail("Invalid credentials for user '" + config.username +
                            "'. The stored password may be incorrect.");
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

}  // namespace norvex::mapping
