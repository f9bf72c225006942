/*
 * Builds the task document as one string by plain concatenation, and supplies the two kinds of
 * quoting its values need. task_xml writes the elements in a fixed order and passes each field of
 * the definition through xml_escape exactly once, since a second pass would turn "&amp;" into
 * "&amp;amp;". quote_argument works on another level: it protects one word from the command-line
 * split and knows nothing of XML, so words are quoted before they are joined into the arguments,
 * and the joined text is escaped here. The functions share no state and report no errors.
 */
#include "task/task_xml.h"

namespace norvex::task {
namespace {

// Every network connection, a VPN's included, raises this event in the
// network profile service's log.
constexpr std::string_view kNetworkConnectedQuery =
    "<QueryList><Query Id=\"0\" Path=\"Microsoft-Windows-NetworkProfile/Operational\">"
    "<Select Path=\"Microsoft-Windows-NetworkProfile/Operational\">"
    "*[System[Provider[@Name='Microsoft-Windows-NetworkProfile'] and EventID=10000]]"
    "</Select></Query></QueryList>";

}  // namespace

// Works byte by byte on UTF-8, because the five characters are ASCII and no byte of a multi-byte
// sequence can equal one. The output is not read again, so the ampersands it adds stay single:
// "R&D" becomes "R&amp;D".
std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string quote_argument(std::string_view word) {
    if (!word.empty() && word.find_first_of(" \t\"") == std::string_view::npos) return std::string(word);
    std::string out = "\"";
    // Backslashes read but not yet written, held back because the next character decides how many
    // to write. One backslash before a quote gives 1 * 2 + 1 = 3 backslashes and then the quote.
    std::size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each stands for half.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');  // before the closing quote
    return out + "\"";
}

// Checks nothing: the length limit kMaxCommandLength and the ban on control characters must be met
// by the definition beforehand.
std::string task_xml(const TaskDefinition& definition, std::optional<std::string_view> encoding) {
    const std::string user = xml_escape(definition.user);
    std::string xml = "<?xml version=\"1.0\"";
    // The name goes in unescaped and the text is not converted to it.
    if (encoding) xml += " encoding=\"" + std::string(*encoding) + "\"";
    xml += "?>\n";
    xml += "<Task version=\"1.2\" xmlns=\"" + std::string(kTaskNamespace) + "\">\n";
    xml += "  <RegistrationInfo>\n";
    xml += "    <Description>" + xml_escape(definition.description) + "</Description>\n";
    xml += "  </RegistrationInfo>\n";
    xml += "  <Triggers>\n";
    xml += "    <LogonTrigger>\n";
    xml += "      <Enabled>true</Enabled>\n";
    xml += "      <UserId>" + user + "</UserId>\n";
    xml += "    </LogonTrigger>\n";
    xml += "    <EventTrigger>\n";
    xml += "      <Enabled>true</Enabled>\n";
    // The query is XML itself but must arrive as the element's text, so its own angle brackets and
    // quotes are escaped.
    xml += "      <Subscription>" + xml_escape(kNetworkConnectedQuery) + "</Subscription>\n";
    // PT10S is ten seconds. The logon and unlock triggers carry no delay.
    xml += "      <Delay>" + std::string(kNetworkEventDelay) + "</Delay>\n";
    xml += "    </EventTrigger>\n";
    xml += "    <SessionStateChangeTrigger>\n";
    xml += "      <Enabled>true</Enabled>\n";
    xml += "      <UserId>" + user + "</UserId>\n";
    xml += "      <StateChange>SessionUnlock</StateChange>\n";
    xml += "    </SessionStateChangeTrigger>\n";
    xml += "  </Triggers>\n";
    xml += "  <Principals>\n";
    // This id ties the principal to the Actions element, whose Context must name the same one.
    xml += "    <Principal id=\"Author\">\n";
    xml += "      <UserId>" + user + "</UserId>\n";
    xml += "      <LogonType>InteractiveToken</LogonType>\n";
    xml += "      <RunLevel>LeastPrivilege</RunLevel>\n";
    xml += "    </Principal>\n";
    xml += "  </Principals>\n";
    xml += "  <Settings>\n";
    // Triggers can fire close together, such as an unlock and a network connection; while one run
    // is active, another start is dropped.
    xml += "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n";
    // The schema's default for both battery settings is true, so leaving them out would keep the
    // task from running on battery power.
    xml += "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n";
    xml += "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n";
    xml += "    <AllowHardTerminate>true</AllowHardTerminate>\n";
    xml += "    <StartWhenAvailable>false</StartWhenAvailable>\n";
    xml += "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n";
    xml += "    <AllowStartOnDemand>true</AllowStartOnDemand>\n";
    xml += "    <Enabled>true</Enabled>\n";
    xml += "    <Hidden>false</Hidden>\n";
    xml += "    <RunOnlyIfIdle>false</RunOnlyIfIdle>\n";
    xml += "    <WakeToRun>false</WakeToRun>\n";
    xml += "    <ExecutionTimeLimit>" + std::string(kExecutionTimeLimit) + "</ExecutionTimeLimit>\n";
    xml += "  </Settings>\n";
    xml += "  <Actions Context=\"Author\">\n";
    xml += "    <Exec>\n";
    xml += "      <Command>" + xml_escape(definition.executable) + "</Command>\n";
    xml += "      <Arguments>" + xml_escape(definition.arguments) + "</Arguments>\n";
    xml += "    </Exec>\n";
    xml += "  </Actions>\n";
    xml += "</Task>\n";
    return xml;
}

}  // namespace norvex::task
