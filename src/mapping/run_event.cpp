#include "mapping/run_event.h"

namespace norvex::mapping {

void write_run_event(platform::System& sys, platform::EventId id, std::string_view command, std::string_view summary,
                     std::span<const std::string> problems) {
    std::string text = "norvex " + std::string(command) + ": " + std::string(summary);
    for (const auto& problem : problems) text += "\r\n" + problem;
    auto written = sys.events.report(platform::kEventSource, id, {text});
    if (!written)
        sys.err.write("[WARNING] The run could not be recorded in the Application event log: " + written.error().text +
                      "\n");
}

}  // namespace norvex::mapping
