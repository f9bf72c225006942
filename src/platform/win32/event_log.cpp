// Events in the Application log. The source needs no registration for an event
// to be written; once it is registered with the executable as its message file
// (the MSI does that), Event Viewer shows each event's text from the message
// table compiled from event_messages.mc.
#include "platform/win32/win32_system.h"

#include "event_messages.h"
#include "platform/event_text.h"

namespace norvex::platform::win32 {

// The message table's ID of an event: its number with the severity bits of its
// level, which is what Event Viewer looks up.
DWORD event_message_id(EventId id) {
    switch (id) {
        case EventId::ReconnectSucceeded: return MSG_RECONNECT_SUCCEEDED;
        case EventId::ReconnectFailed: return MSG_RECONNECT_FAILED;
        case EventId::ApplySucceeded: return MSG_APPLY_SUCCEEDED;
        case EventId::ApplyFailed: return MSG_APPLY_FAILED;
        case EventId::PasswordRefused: return MSG_PASSWORD_REFUSED;
        case EventId::DriveFailed: return MSG_DRIVE_FAILED;
        case EventId::DriveSkipped: return MSG_DRIVE_SKIPPED;
    }
    fatal_error();
}

Result<void> Win32EventLog::report(std::string_view source, EventId id, const std::vector<std::string>& inserts) {
    auto register_source = advapi32_.function<decltype(RegisterEventSourceW)>("RegisterEventSourceW");
    RETURN_IF_ERROR(register_source);
    // Resolved first, so that a registered source always finds its release.
    RETURN_IF_ERROR(advapi32_.function<decltype(DeregisterEventSource)>("DeregisterEventSource"));
    auto report_event = advapi32_.function<decltype(ReportEventW)>("ReportEventW");
    RETURN_IF_ERROR(report_event);

    unique_event_source handle((*register_source)(nullptr, widen(source).c_str()));
    if (!handle) return last_os_error();
    std::vector<std::wstring> wide;
    wide.reserve(inserts.size());
    for (const auto& text : inserts) wide.push_back(widen(event_string(text)));
    std::vector<const wchar_t*> strings;
    for (const auto& text : wide) strings.push_back(text.c_str());
    const WORD type = event_type(id) == EventType::Warning ? EVENTLOG_WARNING_TYPE : EVENTLOG_INFORMATION_TYPE;
    BOOL written = (*report_event)(handle.get(), type, 0, event_message_id(id), nullptr,
                                   static_cast<WORD>(strings.size()), 0, strings.empty() ? nullptr : strings.data(),
                                   nullptr);
    if (!written) return last_os_error();
    return {};
}

}  // namespace norvex::platform::win32
