#include "mapping/map_config.h"

namespace norvex::mapping {

Result<void> validate_drive(std::string_view local_drive) {
    // Two bytes is one ASCII character and the colon; "::" has the length but
    // names no device.
    if (local_drive.size() != 2 || local_drive == "::")
        return fail("Invalid drive letter format: '" + std::string(local_drive) + "'. Expected format: 'C:'");
    return {};
}

Result<void> validate_remote_path(std::string_view remote_path) {
    if (!remote_path.starts_with("\\\\"))
        return fail("Invalid UNC path format: '" + std::string(remote_path) +
                    "'. Expected format: '\\\\server\\share'");
    return {};
}

Result<void> validate_username(std::string_view username) {
    if (username.empty()) return fail("Username cannot be empty");
    return {};
}

Result<void> MapConfig::validate() const {
    RETURN_IF_ERROR(validate_drive(local_drive));
    RETURN_IF_ERROR(validate_remote_path(remote_path));
    return validate_username(username);
}

}  // namespace norvex::mapping
