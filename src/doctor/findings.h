// norvex doctor: the checks of this user's setup, each giving findings that
// say what is fine, what may surprise, and what is broken with how to fix it.
// The checks only read: nothing is connected, stored or written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mapping/drive_plan.h"
#include "platform/system.h"

namespace norvex::doctor {

enum class Severity { Ok, Warning, Problem };

struct Finding {
    std::string check;  // which check: "elevated_session", "registry_file", ...
    Severity severity = Severity::Ok;
    std::string message;
    std::string fix;  // the command or setting that fixes it; empty for an OK finding
    // What the finding concerns, when it concerns one drive, user or share.
    std::optional<std::string> drive, user, path;
    // For a remembered drive: what norvex reconnect does with it now, and why
    // when it skips it (the plan that status shows too).
    std::optional<mapping::Decision> decision;
    mapping::SkipReason reason = mapping::SkipReason::None;
};

// A finding that concerns no one drive, user or share.
Finding finding(std::string check, Severity severity, std::string message, std::string fix);

// "ok", "warning", "problem".
std::string_view severity_name(Severity severity);

// Every check in turn, in the order shown.
std::vector<Finding> run_checks(platform::System& sys);

// The checks one by one.
Finding check_elevated_session(platform::System& sys);
Finding check_credential_storage(platform::System& sys);
// The registry file and its records, and the remembered drives judged against
// those records: the registry is read once for all of them.
std::vector<Finding> check_registry_and_drives(platform::System& sys);
std::vector<Finding> check_smb_client(platform::System& sys);
// Whether the servers of the remembered drives and of the profile's entries
// answer on the SMB port (server_findings.cpp); nothing when there are none.
std::vector<Finding> check_server_ports(platform::System& sys);
// How norvex is installed and governed, as information (product_findings.cpp).
Finding check_event_source(platform::System& sys);
std::vector<Finding> check_group_policy(platform::System& sys);

}  // namespace norvex::doctor
