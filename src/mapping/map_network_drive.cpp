#include "mapping/map_network_drive.h"

#include <charconv>
#include <string>

namespace norvex::mapping {
namespace {

constexpr std::uint32_t kNoError = 0;
constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kBadNetName = 67;
constexpr std::uint32_t kAlreadyAssigned = 85;
constexpr std::uint32_t kInvalidPassword = 86;
constexpr std::uint32_t kBadUsername = 2202;
constexpr std::uint32_t kSessionCredentialConflict = 1219;
constexpr std::uint32_t kConnectUpdateProfile = 0x1;

// Upper-case hexadecimal without leading zeros, as users see codes in Windows tools.
std::string hex(std::uint32_t code) {
    char buf[8];
    auto end = std::to_chars(buf, buf + sizeof buf, code, 16).ptr;
    std::string s(buf, end);
    for (char& c : s)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string code_text(std::uint32_t code) { return std::to_string(code) + " (0x" + hex(code) + ")"; }

}  // namespace

Result<void> map_network_drive(platform::System& sys, const MapConfig& config, std::string_view password) {
    if (config.max_retries == 0) return fail("No connection attempt was made: the maximum number of attempts is 0.");

    const platform::NetConnection connection{config.local_drive, config.remote_path, config.username, password,
                                             config.persistent ? kConnectUpdateProfile : 0};

    for (std::uint32_t attempt = 1;; ++attempt) {
        const std::uint32_t code = sys.network.add_connection(connection);
        switch (code) {
            case kNoError:
                sys.out.write("[SUCCESS] Network share mapped successfully to " + config.local_drive +
                              (config.persistent ? " (persistent)" : " (temporary)") + "\n");
                return {};
            case kAlreadyAssigned:
                // Whatever the drive is connected to counts: the existing connection is not compared.
                sys.out.write("[SUCCESS] Network share already mapped to " + config.local_drive + "\n");
                return {};
            case kAccessDenied:
                return fail("Access denied. Check credentials and permissions for '" + config.remote_path + "'");
            case kBadNetName:
                return fail("Network path '" + config.remote_path +
                            "' cannot be found. Check the path and network connectivity.");
            case kInvalidPassword:
            case kBadUsername:
                return fail("Invalid credentials for user '" + config.username +
                            "'. The stored password may be incorrect.");
            case kSessionCredentialConflict:
                return fail("Credential conflict. Try disconnecting existing connections to the server first.");
            default:
                break;
        }
        if (attempt >= config.max_retries)
            return fail("Failed to map network share after " + std::to_string(config.max_retries) +
                        " attempts. Final error: " + code_text(code));
        sys.err.write("[WARNING] Attempt " + std::to_string(attempt) + "/" + std::to_string(config.max_retries) +
                      " failed with error " + code_text(code) + ". Retrying in " +
                      std::to_string(config.retry_delay_ms) + "ms...\n");
        sys.clock.sleep_ms(config.retry_delay_ms);
    }
}

}  // namespace norvex::mapping
