// doctor's check of the servers behind the user's drives: the remembered drives
// and the entries of the drive profile that Group Policy sets for this user.
// Each server is asked, all at once and without a credential, whether it
// answers on the SMB port; one that does not is a warning (the VPN may simply
// be off now), with the check an administrator can repeat.
#include <algorithm>
#include <utility>

#include "doctor/findings.h"
#include "identity/credential_key.h"
#include "mapping/network_drives.h"
#include "mapping/server_reachability.h"
#include "policy/group_policy.h"
#include "profile/drive_profile.h"
#include "text/control_characters.h"

namespace norvex::doctor {
namespace {

using text::show_control_characters;

constexpr std::string_view kCheck = "server_port";

// Whether an entry of the profile is for this user, as apply decides it; a
// group that cannot be resolved counts as not joined, as in apply.
bool applies_to_user(platform::UserSession& session, const profile::DriveEntry& entry) {
    auto member = [&](const std::string& group) {
        auto is_member = session.is_member(group);
        return is_member && *is_member;
    };
    if (!entry.member_of.empty() && std::none_of(entry.member_of.begin(), entry.member_of.end(), member))
        return false;
    return std::none_of(entry.not_member_of.begin(), entry.not_member_of.end(), member);
}

// The shares of the profile's entries that connect a drive for this user; none
// when no profile is set or it cannot be read (apply and the Group Policy
// finding say so).
std::vector<std::string> profile_shares(platform::System& sys) {
    std::vector<std::string> shares;
    const auto path = policy::read_policies(sys.policies).profile_path;
    if (!path) return shares;
    auto text = sys.files.read_at_most(path->value, profile::kMaxProfileBytes);
    if (!text || text->size() > profile::kMaxProfileBytes) return shares;
    auto parsed = profile::parse_drive_profile(*text);
    if (!parsed.profile) return shares;
    for (const auto& entry : parsed.profile->drives)
        if (entry.action != profile::Action::Delete && !entry.path.empty() && applies_to_user(sys.session, entry))
            shares.push_back(entry.path);
    return shares;
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

}  // namespace

std::vector<Finding> check_server_ports(platform::System& sys) {
    std::vector<std::string> shares;
    if (auto drives = mapping::network_drives(sys.network))
        for (const auto& d : *drives)
            if (d.remembered) shares.push_back(d.remote_path);
    for (auto& share : profile_shares(sys))
        if (std::none_of(shares.begin(), shares.end(),
                         [&](const std::string& s) { return identity::same_connected_share(s, share); }))
            shares.push_back(std::move(share));

    const mapping::ServerGroups groups = mapping::group_by_server(shares);
    std::vector<Finding> findings;
    if (groups.servers.empty()) return findings;
    const auto answers = mapping::check_servers(sys.network, groups.servers);

    std::vector<std::string> answered, unchecked;
    std::optional<Error> check_error;
    for (std::size_t s = 0; s < groups.servers.size(); ++s) {
        const std::string& server = groups.servers[s];
        const auto& answer = answers[s];
        if (!answer) {
            unchecked.push_back(show_control_characters(server));
            check_error = answer.error();
            continue;
        }
        if (!mapping::not_answering(answer)) {
            answered.push_back(show_control_characters(server));
            continue;
        }
        std::vector<std::string> on_server;
        for (std::size_t i = 0; i < shares.size(); ++i)
            if (groups.of_path[i] == s) on_server.push_back(show_control_characters(shares[i]));
        Finding f = finding(std::string(kCheck), Severity::Warning,
                            mapping::port_problem(server, *answer) + " Drives on it: " + joined(on_server) + ".",
                            "Check again with: " + mapping::port_check_command(server) +
                                " (with the VPN connected, for a server on an office network).");
        f.path = shares[static_cast<std::size_t>(
            std::find(groups.of_path.begin(), groups.of_path.end(), std::optional<std::size_t>(s)) -
            groups.of_path.begin())];
        findings.push_back(std::move(f));
    }
    if (!answered.empty())
        findings.insert(findings.begin(),
                        finding(std::string(kCheck), Severity::Ok,
                                "The servers of the drives answer on the SMB port (TCP 445): " + joined(answered) + ".",
                                {}));
    if (check_error)
        findings.push_back(finding(std::string(kCheck), Severity::Warning,
                                   "The SMB port of " + joined(unchecked) +
                                       " cannot be checked: " + check_error->text,
                                   {}));
    return findings;
}

}  // namespace norvex::doctor
