#include "mapping/run_event.h"

namespace norvex::mapping {

void write_run_event(platform::System& sys, std::string_view command, bool all_well, std::string_view summary,
                     std::span<const std::string> problems) {
    std::string text = "norvex " + std::string(command) + ": " + std::string(summary);
    for (const auto& problem : problems) text += "\r\n" + problem;
    auto written = sys.events.report("Norvex", all_well ? platform::EventType::Information : platform::EventType::Warning,
                                     text);
    if (!written)
        sys.err.write("[WARNING] The run could not be recorded in the Application event log: " + written.error().text +
                      "\n");
}

}  // namespace norvex::mapping
