/*
 * Compares user names, share paths and target names without regard to case, and checks a user name
 * and path before they become a key. The comparisons differ in what they cut off first: a
 * connected share loses one trailing backslash, and a server comparison keeps only the server
 * part. CredentialKey::validated runs the three checks in order and returns the first failure.
 */
#include "identity/credential_key.h"

#include "text/control_characters.h"
#include "text/unicode.h"

namespace norvex::identity {
namespace {

// Takes off one backslash at most, and the view returned still points into the caller's text.
std::string_view without_trailing_backslash(std::string_view path) {
    if (path.ends_with('\\')) path.remove_suffix(1);
    return path;
}

}  // namespace

bool same_user(std::string_view a, std::string_view b) { return text::equal_ignore_case(a, b); }

bool same_credential_path(std::string_view a, std::string_view b) { return text::equal_ignore_case(a, b); }

bool same_connected_share(std::string_view recorded, std::string_view connected) {
    return text::equal_ignore_case(without_trailing_backslash(recorded), without_trailing_backslash(connected));
}

std::string_view server_of(std::string_view unc_path) {
    // "\\fs\share\sub" gives "fs", and so does "\\fs": with no further backslash, find returns
    // npos and substr takes the rest.
    if (!unc_path.starts_with("\\\\")) return {};
    unc_path.remove_prefix(2);
    return unc_path.substr(0, unc_path.find('\\'));
}

bool same_server(std::string_view a, std::string_view b) {
    const std::string_view server_a = server_of(a);
    // Without the test for empty, two paths that name no server would count as the same one.
    // Testing one side is enough, since a non-empty name never equals an empty one.
    return !server_a.empty() && text::equal_ignore_case(server_a, server_of(b));
}

bool same_target(std::string_view a, std::string_view b) { return text::equal_ignore_case(a, b); }

Result<void> validate_remote_path(std::string_view remote_path) {
    if (!remote_path.starts_with("\\\\"))
        return fail("Invalid UNC path format: '" + text::show_control_characters(remote_path) +
                    "'. Expected format: '\\\\server\\share'");
    return {};
}

Result<void> validate_username(std::string_view username) {
    if (username.empty()) return fail("Username cannot be empty");
    return {};
}

Result<void> validate_no_control_characters(std::string_view remote_path, std::string_view username) {
    if (text::has_control_character(remote_path))
        return fail("UNC path cannot contain control characters: '" + text::show_control_characters(remote_path) +
                    "'");
    if (text::has_control_character(username))
        return fail("Username cannot contain control characters: '" + text::show_control_characters(username) + "'");
    return {};
}

Result<CredentialKey> CredentialKey::validated(std::string username, std::string remote_path) {
    RETURN_IF_ERROR(validate_remote_path(remote_path));
    RETURN_IF_ERROR(validate_username(username));
    RETURN_IF_ERROR(validate_no_control_characters(remote_path, username));
    // The checks only view the strings, so they can be moved into the key once all three have
    // passed.
    return CredentialKey(std::move(username), std::move(remote_path));
}

bool CredentialKey::same_pair(std::string_view username, std::string_view remote_path) const {
    return same_user(username_, username) && same_credential_path(remote_path_, remote_path);
}

std::string CredentialKey::shown_username() const { return text::show_control_characters(username_); }

std::string CredentialKey::shown_remote_path() const { return text::show_control_characters(remote_path_); }

}  // namespace norvex::identity
