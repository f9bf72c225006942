// What a connection attempt's answer means for the next step: whether another
// attempt may succeed, and whether Windows refused the logon of the stored
// credential. The one place that decides which failures are retried.
#pragma once

#include "util/error.h"

namespace norvex::mapping {

// The network or the server is not reachable yet: worth another attempt after
// the pause. Every other failure is final, since repeating it changes nothing
// (and a refused logon would count towards the account's lockout).
bool is_transient(const Error& error);

// Windows refused the logon with the stored user name and password: a wrong
// password or user name, or an account that may not log on now. Not an account
// that may never log on to that server this way (LogonTypeNotGranted): its
// password was right, so it is not held back, and no attempt is repeated.
bool is_logon_refusal(const Error& error);

}  // namespace norvex::mapping
