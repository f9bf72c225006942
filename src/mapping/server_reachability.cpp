/*
 * Finds which servers a set of paths needs, checks their SMB port in parallel and words the result
 * for the user. group_by_server reduces the paths to distinct servers, whose list check_servers
 * can take, and its indices lead from a path back to the answer of its server. unreachable_hint
 * joins such an answer with the error a connection ended on, and stays empty unless both point to
 * an unreachable server.
 */
#include "mapping/server_reachability.h"

#include <algorithm>
#include <atomic>
#include <functional>

#include "identity/credential_key.h"
#include "text/control_characters.h"

namespace norvex::mapping {

std::optional<std::string_view> smb_server(std::string_view unc_path) {
    const std::string_view server = identity::server_of(unc_path);
    if (server.empty() || server.find('@') != std::string_view::npos) return std::nullopt;
    return server;
}

ServerGroups group_by_server(std::span<const std::string> paths) {
    ServerGroups groups;
    std::vector<std::size_t> first_path;  // of each server, the path that names it
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::optional<std::size_t> index;
        if (auto server = smb_server(paths[i])) {
            // first_path and groups.servers grow together, so a position in one is valid in the
            // other. For \\fs\a, \\web@SSL\b and \\fs\c, servers is {fs} and of_path is 0,
            // nullopt, 0.
            auto same = std::find_if(first_path.begin(), first_path.end(),
                                     [&](std::size_t p) { return identity::same_server(paths[p], paths[i]); });
            if (same != first_path.end()) {
                index = static_cast<std::size_t>(same - first_path.begin());
            } else {
                index = groups.servers.size();
                groups.servers.emplace_back(*server);
                first_path.push_back(i);
            }
        }
        groups.of_path.push_back(index);
    }
    return groups;
}

std::vector<Result<platform::PortCheck>> check_servers(platform::Network& network,
                                                       std::span<const std::string> servers,
                                                       std::chrono::milliseconds bound, const StartThread& start) {
    const std::size_t n = servers.size();
    // Sized in full before any thread starts and never resized, so the workers can write to their
    // slots without a lock.
    std::vector<Result<platform::PortCheck>> answers(n);
    std::atomic<std::size_t> next{0};
    // Each slot is written by the one worker that took it; the joins order
    // every write before the answers are read.
    auto work = [&] {
        // The atomic increment gives each index to one worker; a worker that draws n or more
        // stops.
        for (std::size_t i; (i = next++) < n;) answers[i] = network.check_smb_port(servers[i], bound);
    };
    std::vector<std::function<void()>> joiners;
    // Three servers start at most 3 threads, forty at most 16.
    for (std::size_t t = 0; t < std::min(n, kMaxParallelChecks); ++t) {
        std::function<void()> joiner;
        // A thread that cannot be started is no error: those already running take the remaining
        // servers from the shared counter.
        if (!start(work, joiner)) break;
        joiners.push_back(std::move(joiner));
    }
    // No thread at all: the checks are made here, one after another.
    if (joiners.empty()) work();
    // The workers hold references to this function's locals, so all must be joined before it
    // returns.
    for (auto& join : joiners) join();
    return answers;
}

bool not_answering(const Result<platform::PortCheck>& check) {
    return check && check->answer != platform::PortAnswer::Answered;
}

std::string port_problem(std::string_view server, const platform::PortCheck& check) {
    const std::string shown = text::show_control_characters(server);
    switch (check.answer) {
        case platform::PortAnswer::Refused:
            return shown +
                   " refuses connections on the SMB port (TCP 445): file sharing is off on that computer, or a "
                   "firewall there turns the port away.";
        case platform::PortAnswer::NameNotFound:
            return "The name " + shown +
                   " cannot be resolved: usually the VPN is not connected yet, or the name is mistyped.";
        case platform::PortAnswer::NoAnswer:
        // Listed to cover the enumeration; callers are expected to have ruled out Answered.
        case platform::PortAnswer::Answered:
            break;
    }
    return shown +
           " does not answer on the SMB port (TCP 445): usually a firewall, the VPN not connected yet, or an "
           "internet provider that blocks port 445.";
}

std::string port_check_command(std::string_view server) {
    return "Test-NetConnection " + text::show_control_characters(server) + " -Port 445";
}

std::string unreachable_hint(std::string_view server, std::uint32_t final_code,
                             const Result<platform::PortCheck>& check) {
    constexpr std::uint32_t kBadNetPath = 53, kBadNetName = 67;
    // not_answering also proves that the check holds a value, which the dereference below relies
    // on.
    if ((final_code != kBadNetPath && final_code != kBadNetName) || !not_answering(check)) return {};
    return port_problem(server, *check) + " To check: " + port_check_command(server);
}

}  // namespace norvex::mapping
