/*
 * Reports a run's problems to the event log, first one event per problem up to a limit, then a
 * closing event with the whole list, and stops at the first report that fails.
 */
#include "mapping/run_event.h"

#include <optional>

namespace norvex::mapping {

void write_run_event(platform::System& sys, platform::EventId id, std::string_view run, std::string_view summary,
                     std::span<const DriveProblem> problems) {
    // Once the log refuses one event, the others are not tried.
    std::optional<Error> failure;
    // With 70 problems, 64 get their own event and the closing text below still names all 70.
    for (std::size_t i = 0; i < problems.size() && i < kMaxDriveEvents && !failure; ++i) {
        const DriveProblem& p = problems[i];
        auto written = sys.events.report(
            platform::kEventSource, p.failed ? platform::EventId::DriveFailed : platform::EventId::DriveSkipped,
            {p.drive, p.share, p.user, std::to_string(p.code), p.reason, std::string(run)});
        if (!written) failure = std::move(written).error();
    }
    // Skipped after a failed drive event, so a run writes at most one warning about the log.
    if (!failure) {
        std::string text = "norvex " + std::string(run) + ": " + std::string(summary);
        for (const auto& p : problems) text += "\r\n" + p.drive + " " + p.share + ": " + p.reason;
        auto written = sys.events.report(platform::kEventSource, id, {text});
        if (!written) failure = std::move(written).error();
    }
    if (failure)
        sys.err.write("[WARNING] The run could not be recorded in the Application event log: " + failure->text + "\n");
}

}  // namespace norvex::mapping
