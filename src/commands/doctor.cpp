// doctor: checks this user's setup and says, for each finding, whether it is
// fine, may surprise, or is broken, with what fixes it. Reads only.
#include <optional>
#include <string>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "cli/norvex_grammar.h"
#include "commands/commands.h"
#include "output/output.h"
#include "doctor/findings.h"
#include "text/control_characters.h"

namespace norvex::commands {
namespace {

std::string_view tag(doctor::Severity severity) {
    switch (severity) {
        case doctor::Severity::Ok: return "[OK]";
        case doctor::Severity::Warning: return "[WARNING]";
        case doctor::Severity::Problem: return "[PROBLEM]";
    }
    return {};
}

// A problem ends the command with status 1; the findings have said why.
Result<void> outcome(std::size_t problems) {
    if (problems == 0) return {};
    return std::unexpected(Error{std::to_string(problems) + " problem(s) found", ErrorKind::Reported});
}

boost::json::value optional_text(const std::optional<std::string>& text) {
    return text ? boost::json::value(*text) : boost::json::value(nullptr);
}

}  // namespace

Result<void> run_doctor(platform::System& sys, const cli::Matches& args) {
    const std::vector<doctor::Finding> findings = doctor::run_checks(sys);
    std::size_t counts[3] = {};
    for (const auto& f : findings) ++counts[static_cast<int>(f.severity)];
    const std::size_t oks = counts[0], warnings = counts[1], problems = counts[2];

    if (args.flag(cli::arg::json)) {
        auto document = output::document("doctor");
        boost::json::array list;
        list.reserve(findings.size());
        for (const auto& f : findings) {
            boost::json::object item{{"check", f.check},
                                     {"severity", doctor::severity_name(f.severity)},
                                     {"message", f.message},
                                     {"fix", f.fix.empty() ? boost::json::value(nullptr) : boost::json::value(f.fix)},
                                     {"drive", optional_text(f.drive)},
                                     {"user", optional_text(f.user)},
                                     {"path", optional_text(f.path)}};
            // A remembered drive's finding says what reconnect does with it, as status does.
            if (f.decision) item["plan"] = mapping::plan_json(*f.decision, f.reason);
            list.push_back(std::move(item));
        }
        document["findings"] = std::move(list);
        document["problems"] = problems;
        document["warnings"] = warnings;
        output::write_document(sys.out, document);
        return outcome(problems);
    }

    sys.out.write("Checking the network drive setup of this user...\n\n");
    for (const auto& f : findings) {
        // Findings quote names from the registry file and the network, already
        // shown with their control characters visible.
        sys.out.write(std::string(tag(f.severity)) + " " + f.message + "\n");
        if (!f.fix.empty()) sys.out.write("  Fix: " + f.fix + "\n");
    }
    sys.out.write("\n" + std::to_string(oks) + " OK, " + std::to_string(warnings) + " warning(s), " +
                  std::to_string(problems) + " problem(s)\n");
    return outcome(problems);
}

}  // namespace norvex::commands
