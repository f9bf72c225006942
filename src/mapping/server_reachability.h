// Whether the servers of some drives answer on the SMB port, asked of all of
// them at once and without sending a credential, and the words that say what a
// server that does not answer usually means. A check that fails never decides
// anything alone: a server may be reached another way (SMB over QUIC, WebDAV,
// an older transport), so only the connection's own attempts do.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mapping/drive_executor.h"
#include "platform/system.h"
#include "util/error.h"

namespace norvex::mapping {

// Checks made at the same time, at most: a profile's servers in one round,
// without a thread for each of a hundred entries.
inline constexpr std::size_t kMaxParallelChecks = 16;

// The server whose SMB port a drive on `unc_path` is reached through: the
// server part of the path. Nullopt when the path names no server, or names a
// WebDAV server ("\\host@SSL\DavWWWRoot", "\\host@8080\share"), which the SMB
// port says nothing about.
std::optional<std::string_view> smb_server(std::string_view unc_path);

// The servers of `paths`, each once, in the order they first appear: two
// paths are on one server when identity::same_server says so, and the first
// path names it. `of_path[i]` is the index in `servers` of path i's server,
// nullopt for a path that smb_server() leaves out.
struct ServerGroups {
    std::vector<std::string> servers;
    std::vector<std::optional<std::size_t>> of_path;
};
ServerGroups group_by_server(std::span<const std::string> paths);

// Checks every server in parallel (at most kMaxParallelChecks at once), each
// within `bound`; the answers in the order of `servers`.
std::vector<Result<platform::PortCheck>> check_servers(platform::Network& network,
                                                       std::span<const std::string> servers,
                                                       std::chrono::milliseconds bound = platform::kPortCheckBound,
                                                       const StartThread& start = start_system_thread());

// Whether a check found the server not answering: refused, silent or unknown
// by name. A check that could not be made says nothing either way.
bool not_answering(const Result<platform::PortCheck>& check);

// One sentence on a server the check found not answering and what usually
// causes it, e.g. "fs does not answer on the SMB port (TCP 445): a firewall, ...".
// `check` must be one that not_answering() accepts.
std::string port_problem(std::string_view server, const platform::PortCheck& check);

// The check an administrator can repeat: "Test-NetConnection fs -Port 445".
std::string port_check_command(std::string_view server);

// What a drive's line and event add when its attempts ended with `final_code`:
// for 53 (network path not found) or 67 (network name not found) on a server
// the check found not answering, port_problem() and then the check to repeat.
// Empty otherwise: the server answered, no check was made, or the failure has
// another cause.
std::string unreachable_hint(std::string_view server, std::uint32_t final_code,
                             const Result<platform::PortCheck>& check);

}  // namespace norvex::mapping
