// The elevated-session trap: a console run as administrator has drive mappings
// of its own, which Explorer and the user's other programs do not see (and the
// other way round), unless the machine links the two sessions' connections.
#pragma once

#include <string_view>

#include "platform/system.h"

namespace norvex::mapping {

// Where Windows reads EnableLinkedConnections, under HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kSystemPolicyKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
inline constexpr std::string_view kLinkedConnectionsValue = "EnableLinkedConnections";

// What is wrong, and what to do about it.
inline constexpr std::string_view kElevatedSessionProblem =
    "This console is elevated (run as administrator): drives mapped here are not seen by Explorer and the "
    "user's other programs, nor theirs here.";
inline constexpr std::string_view kElevatedSessionFix =
    "Run norvex from a console that is not elevated, or set EnableLinkedConnections to 1 (DWORD) under "
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System and restart Windows.";

enum class ElevatedSession {
    NotElevated,  // or elevated without a linked session (the built-in Administrator, UAC off)
    Linked,       // elevated, but the machine shares connections between the two sessions
    Trapped,      // elevated, and mappings made here stay here
    Unknown,      // the token or the setting could not be read
};

ElevatedSession elevated_session(platform::Diagnostics& diagnostics);

// One "[WARNING] " line on standard error when this process is trapped; for the
// commands that connect drives, before they connect any.
void warn_if_elevated_session(platform::System& sys);

}  // namespace norvex::mapping
