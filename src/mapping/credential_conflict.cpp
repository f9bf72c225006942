/*
 * Explains a credential conflict to the user by naming the connections that hold the server and
 * the commands that end them. connections_to_server collects them from the current list,
 * disconnect_command turns each into a command, and credential_conflict_message joins both into
 * one text, with a general hint when there is nothing to name. The commands are only printed, not
 * run.
 */
#include "mapping/credential_conflict.h"

#include "identity/credential_key.h"
#include "identity/drive_letter.h"
#include "text/control_characters.h"

namespace norvex::mapping {
namespace {

using text::show_control_characters;

constexpr std::string_view kOtherName =
    "reach the server under another name, such as its IP address or a DNS alias, which Windows counts as "
    "another server.";

}  // namespace

// A failed enumeration is returned as an error, while no match gives an empty list, so callers can
// tell the two apart.
Result<std::vector<ServerConnection>> connections_to_server(platform::System& sys, std::string_view remote_path) {
    auto connected = sys.network.enumerate(platform::NetScope::Connected);
    RETURN_IF_ERROR(connected);
    std::vector<ServerConnection> found;
    for (auto& resource : *connected) {
        if (!identity::same_server(remote_path, resource.remote_name)) continue;
        const bool drive = !resource.local_name.empty();
        // The connection's own answer first; Windows also records the user of a
        // remembered drive in the profile.
        auto user = sys.diagnostics.connection_user(drive ? resource.local_name : resource.remote_name);
        // Only a drive has this fallback. When it finds nothing either, user stays empty and the
        // message prints "unknown".
        if (!user && drive) user = sys.network.remembered_user(resource.local_name);
        // remote_name is moved only here, after its last use as a lookup key above.
        found.push_back({identity::device_name(resource.local_name), std::move(resource.remote_name), std::move(user)});
    }
    return found;
}

std::string disconnect_command(const ServerConnection& connection) {
    if (connection.local_name.empty())
        return "net use " + show_control_characters(connection.remote_name) + " /delete";
    return "norvex unmap -d " + show_control_characters(connection.local_name);
}

std::string credential_conflict_message(platform::System& sys, std::string_view remote_path) {
    std::string message = "Credential conflict. Try disconnecting existing connections to the server first.\n";
    const std::string server = show_control_characters(identity::server_of(remote_path));
    auto connections = connections_to_server(sys, remote_path);
    // Both cases leave no connection to name, so the text offers a command with a placeholder for
    // the share. The reason is added only when the listing itself failed.
    if (!connections || connections->empty()) {
        message += "  Windows uses one user name per server in a logon session, and another user name holds " +
                   server + " in this one, through a connection that is not listed here" +
                   (connections ? std::string() : " (the connections cannot be listed: " + connections.error().text + ")") +
                   "; `net use` shows every connection.\n";
        message += "  Disconnect it with: net use \\\\" + server + "\\<share> /delete\n";
        message += "  Or " + std::string(kOtherName);
        return message;
    }
    message += "  Windows uses one user name per server in a logon session, and this session is connected to " +
               server + " already:\n";
    for (const auto& c : *connections) {
        // For local_name Z:, remote_name \\srv\data and user bob this gives "Z: \\srv\data (user
        // bob)"; without a letter the bracket reads "(no drive letter, user bob)".
        message += "    " + (c.local_name.empty() ? std::string() : show_control_characters(c.local_name) + " ") +
                   show_control_characters(c.remote_name) + " (" +
                   (c.local_name.empty() ? "no drive letter, " : "") + "user " +
                   (c.user ? show_control_characters(*c.user) : std::string("unknown")) + ")\n";
    }
    message += "  Either disconnect " + std::string(connections->size() == 1 ? "it" : "them") + ":\n";
    for (const auto& c : *connections) message += "    " + disconnect_command(c) + "\n";
    message += "  Or " + std::string(kOtherName);
    return message;
}

}  // namespace norvex::mapping
