#include "mapping/map_config.h"

#include "identity/credential_key.h"
#include "identity/drive_letter.h"
#include "text/control_characters.h"

namespace norvex::mapping {

Result<identity::DriveLetter> read_drive(std::string_view typed) {
    const std::string name = identity::typed_device_name(typed);
    if (auto letter = identity::DriveLetter::from_device_name(name)) return *letter;
    return fail("Invalid drive letter format: '" + text::show_control_characters(name) + "'. Expected format: 'C:'");
}

Result<void> MapConfig::validate() const {
    RETURN_IF_ERROR(identity::validate_remote_path(remote_path));
    RETURN_IF_ERROR(identity::validate_username(username));
    RETURN_IF_ERROR(identity::validate_no_control_characters(remote_path, username));
    return {};
}

}  // namespace norvex::mapping
