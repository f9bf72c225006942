#include "mapping/map_config.h"

#include "identity/credential_key.h"
#include "text/control_characters.h"

namespace norvex::mapping {

Result<void> validate_drive(std::string_view local_drive) {
    // Two bytes is one ASCII character and the colon; "::" has the length but
    // names no device.
    if (local_drive.size() != 2 || local_drive == "::")
        return fail("Invalid drive letter format: '" + text::show_control_characters(local_drive) +
                    "'. Expected format: 'C:'");
    return {};
}

Result<void> MapConfig::validate() const {
    RETURN_IF_ERROR(validate_drive(local_drive));
    RETURN_IF_ERROR(identity::validate_remote_path(remote_path));
    RETURN_IF_ERROR(identity::validate_username(username));
    RETURN_IF_ERROR(identity::validate_no_control_characters(remote_path, username));
    // A drive of one control character and a colon has the right length but names no device.
    if (text::has_control_character(local_drive))
        return fail("Invalid drive letter format: '" + text::show_control_characters(local_drive) +
                    "'. Expected format: 'C:'");
    return {};
}

}  // namespace norvex::mapping
