// Who a stored password belongs to: a user name and the UNC path of a share.
// The one place that says what makes two names the same, which values are
// accepted, how the pair is named in Credential Manager and how it is shown.
//
// Names are compared as Windows compares credential target names: code point by
// code point, each replaced by its simple (one-to-one) upper case. "CORP\jdoe"
// and "corp\JDOE" are one user; "straße" and "STRASSE" are two ("ß" has no
// one-to-one upper case), as are "ß" and "ẞ".
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"

namespace norvex::identity {

// User names: one user when equal without regard to case.
bool same_user(std::string_view a, std::string_view b);

// The paths of two stored credentials. A trailing backslash counts:
// \\srv\share and \\srv\share\ give two service names, so two credentials.
bool same_credential_path(std::string_view a, std::string_view b);

// A recorded path against a connection that Windows reports (a connected or
// remembered drive): one trailing backslash on either side is ignored, since
// Windows reports the share as it was connected.
bool same_connected_share(std::string_view recorded, std::string_view connected);

// The server part of a UNC path ("fs" of \\fs\share\sub), empty when the path
// names none.
std::string_view server_of(std::string_view unc_path);
// Whether two UNC paths name the same server, compared as user names are. A
// path that names no server is on no server.
bool same_server(std::string_view a, std::string_view b);

// Credential target names (user "." service) compared as Credential Manager
// compares them: two target names that are the same here are one credential.
bool same_target(std::string_view a, std::string_view b);

// The name in Credential Manager of the credential of `username` kept under
// `service_name`: user, ".", service name.
std::string make_target_name(std::string_view service_name, std::string_view username);
// Whether `target` names the credential of `username` kept under `service_name`
// (same_target of it and make_target_name of them), without building that name
// for ASCII names: store checks every record of a registry.
bool is_target_of(std::string_view target, std::string_view service_name, std::string_view username);
// Keeps ASCII letters and digits and non-ASCII Alphabetic or Number characters,
// turns every other character into "_", and keeps the first 64 characters.
std::string sanitize_service_text(std::string_view text);

// The checks store and map make, in this order, each with its message.
Result<void> validate_remote_path(std::string_view remote_path);
Result<void> validate_username(std::string_view username);
// Windows allows no control characters in user names or UNC paths, and one
// echoed to the console could forge an output line. Checked after the rules
// above, so that their messages come first.
Result<void> validate_no_control_characters(std::string_view remote_path, std::string_view username);

// One (user name, UNC path) pair, kept as written.
class CredentialKey {
public:
    CredentialKey(std::string username, std::string remote_path)
        : username_(std::move(username)), remote_path_(std::move(remote_path)) {}
    // The pair after the checks above, or the first check's message.
    static Result<CredentialKey> validated(std::string username, std::string remote_path);

    // Both names replaced, keeping the strings' storage: a reader that shows
    // records one at a time fills one key again and again.
    void assign(std::string_view username, std::string_view remote_path) {
        username_.assign(username);
        remote_path_.assign(remote_path);
    }

    const std::string& username() const { return username_; }
    const std::string& remote_path() const { return remote_path_; }

    // The credential's service name, made here and nowhere else: "Norvex_" and
    // the first 64 sanitised characters of path, "_" and user name.
    std::string service_name() const;
    // The credential's name in Credential Manager: user, ".", service name.
    std::string target_name() const;

    // The same pair: same user and same credential path.
    bool same_pair(std::string_view username, std::string_view remote_path) const;
    bool same_pair(const CredentialKey& other) const { return same_pair(other.username_, other.remote_path_); }

    // For the console: control characters shown in their visible form.
    std::string shown_username() const;
    std::string shown_remote_path() const;

private:
    std::string username_;
    std::string remote_path_;
};

}  // namespace norvex::identity
