// The message table in norvex.exe: every event ID that docs/deploying.md documents
// resolves, as Event Viewer resolves it (FormatMessageW on the exe as a
// message file), to its documented text with the event's strings inserted.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/win32/win32_system.h"

namespace norvex::platform::win32 {
namespace {

struct DocumentedEvent {
    EventType level;
    std::string text;  // as the documentation writes it, with %n and %1...
};

// The rows of the documented event table, by ID.
std::map<unsigned, DocumentedEvent> documented_events() {
    std::ifstream page(NORVEX_TEST_EVENTS_DOC);
    EXPECT_TRUE(page) << NORVEX_TEST_EVENTS_DOC;
    const std::regex row(R"(^\| (\d+) \| (Information|Warning) \| [^|]+ \| `([^`]+)`.*\|$)");
    std::map<unsigned, DocumentedEvent> events;
    for (std::string line; std::getline(page, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        events[static_cast<unsigned>(std::stoul(m[1]))] = {
            m[2] == "Information" ? EventType::Information : EventType::Warning, m[3]};
    }
    return events;
}

// The documented text with the strings put in, as FormatMessageW should give it.
std::wstring expected_text(std::string text, const std::vector<std::string>& strings) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += "\r\n";
            ++i;
        } else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            out += strings.at(static_cast<std::size_t>(text[i + 1] - '1'));
            ++i;
        } else {
            out += text[i];
        }
    }
    return widen(out + "\r\n");  // the message compiler ends each message with a line break
}

TEST(EventMessages, EveryDocumentedIdResolvesInTheExeToItsTextWithTheStrings) {
    const auto documented = documented_events();
    const EventId all[] = {EventId::ReconnectSucceeded, EventId::ReconnectFailed, EventId::ApplySucceeded,
                           EventId::ApplyFailed, EventId::PasswordRefused, EventId::DriveFailed,
                           EventId::DriveSkipped};
    ASSERT_EQ(documented.size(), std::size(all)) << "every event the program writes is documented, and no other";

    const std::wstring exe = widen(NORVEX_TEST_EXE);
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << NORVEX_TEST_EXE << ": error " << GetLastError();
    // Strings with what the program's own texts hold: backslashes, a percent sign, a line break.
    const std::vector<std::string> strings = {R"(CORP\jdoe)", R"(\\fs\100%)", "1326", "Line one\r\nline two", "",
                                              "apply C:\\drives.json"};
    for (EventId id : all) {
        const unsigned number = static_cast<unsigned>(id);
        SCOPED_TRACE("event ID " + std::to_string(number));
        ASSERT_TRUE(documented.contains(number));
        const DocumentedEvent& doc = documented.at(number);
        EXPECT_EQ(event_type(id), doc.level);

        const DWORD message_id = event_message_id(id);
        EXPECT_EQ(message_id & 0xFFFF, number);
        EXPECT_EQ(message_id >> 30, doc.level == EventType::Information ? 1u : 2u) << "the severity bits";

        std::vector<std::wstring> wide;
        for (const auto& s : strings) wide.push_back(widen(s));
        std::vector<DWORD_PTR> arguments;
        for (const auto& w : wide) arguments.push_back(reinterpret_cast<DWORD_PTR>(w.c_str()));
        wchar_t* text = nullptr;
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY, module,
            message_id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&text), 0,
            reinterpret_cast<va_list*>(arguments.data()));
        ASSERT_NE(length, 0u) << "error " << GetLastError();
        const std::wstring formatted(text, length);
        LocalFree(text);
        EXPECT_EQ(narrow(formatted), narrow(expected_text(doc.text, strings)));
    }
    FreeLibrary(module);
}

}  // namespace
}  // namespace norvex::platform::win32
