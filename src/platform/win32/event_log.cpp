// Events in the Application log. The source needs no registration for the
// event to be written; without a registered message file, Event Viewer shows
// the text under a note that the description for the event ID is missing.
#include "platform/win32/win32_system.h"

namespace norvex::platform::win32 {
namespace {

// With no message file, the ID only tells the two kinds of run apart.
constexpr DWORD kInformationEventId = 1;
constexpr DWORD kWarningEventId = 2;

}  // namespace

Result<void> Win32EventLog::report(std::string_view source, EventType type, std::string_view text) {
    auto register_source = advapi32_.function<decltype(RegisterEventSourceW)>("RegisterEventSourceW");
    RETURN_IF_ERROR(register_source);
    // Resolved first, so that a registered source always finds its release.
    RETURN_IF_ERROR(advapi32_.function<decltype(DeregisterEventSource)>("DeregisterEventSource"));
    auto report_event = advapi32_.function<decltype(ReportEventW)>("ReportEventW");
    RETURN_IF_ERROR(report_event);

    unique_event_source handle((*register_source)(nullptr, widen(source).c_str()));
    if (!handle) return last_os_error();
    const std::wstring message = widen(text);
    const wchar_t* strings[] = {message.c_str()};
    const bool warning = type == EventType::Warning;
    BOOL written = (*report_event)(handle.get(), warning ? EVENTLOG_WARNING_TYPE : EVENTLOG_INFORMATION_TYPE, 0,
                                   warning ? kWarningEventId : kInformationEventId, nullptr, 1, 0, strings, nullptr);
    if (!written) return last_os_error();
    return {};
}

}  // namespace norvex::platform::win32
