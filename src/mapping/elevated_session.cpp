#include "mapping/elevated_session.h"

#include <string>

namespace norvex::mapping {

ElevatedSession elevated_session(platform::Diagnostics& diagnostics) {
    auto elevation = diagnostics.elevation();
    if (!elevation) return ElevatedSession::Unknown;
    if (*elevation != platform::Elevation::Full) return ElevatedSession::NotElevated;
    auto linked = diagnostics.machine_dword(kSystemPolicyKey, kLinkedConnectionsValue);
    if (!linked) return ElevatedSession::Unknown;
    return *linked == 1u ? ElevatedSession::Linked : ElevatedSession::Trapped;
}

void warn_if_elevated_session(platform::System& sys) {
    if (elevated_session(sys.diagnostics) != ElevatedSession::Trapped) return;
    sys.err.write("[WARNING] " + std::string(kElevatedSessionProblem) + " " + std::string(kElevatedSessionFix) + "\n");
}

}  // namespace norvex::mapping
