// The definition of a Task Scheduler task (the task XML of Task Scheduler
// 2.0) that runs norvex as the logged-on user whenever drives may have gone:
// at logon, when a network connects (a VPN's included) and when the
// workstation is unlocked. Pure text building, so it is tested natively.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace norvex::task {

inline constexpr std::string_view kTaskNamespace = "http://schemas.microsoft.com/windows/2004/02/mit/task";

// What the task runs, and as whom.
struct TaskDefinition {
    std::string user;        // "DOMAIN\user": the principal and the user of the logon and unlock triggers
    std::string executable;  // the full path of norvex.exe
    std::string arguments;   // "reconnect --quiet"
    std::string description;
};

// How long a network connection's event is left to settle before the task
// runs, and how long one run may take before Task Scheduler stops it (a run
// waits for servers with its retries, well below this).
inline constexpr std::string_view kNetworkEventDelay = "PT10S";
inline constexpr std::string_view kExecutionTimeLimit = "PT10M";

// The most characters the task schema lets an action's <Command> hold (its
// pathType); Task Scheduler refuses a longer one when the task is registered.
inline constexpr std::size_t kMaxCommandLength = 260;

// The document. With `encoding`, the XML declaration names it (the bytes must
// then be in it); without, the declaration names none, which XML reads as
// UTF-8 or as UTF-16 with a byte order mark: right for a document on standard
// output, which a shell may store in either.
std::string task_xml(const TaskDefinition& definition, std::optional<std::string_view> encoding);

// `text` with the characters XML gives a meaning (& < > " ') written as
// references. The text must hold no control character but tab, LF and CR,
// which XML 1.0 cannot carry.
std::string xml_escape(std::string_view text);

// One command-line word as the program that reads it will split it (the
// rules of CommandLineToArgvW): quoted when it holds a space, a tab or a
// quote or is empty, with quotes and the backslashes before them escaped.
std::string quote_argument(std::string_view word);

}  // namespace norvex::task
