#include "mapping/refused_passwords.h"

#include "mapping/connect_answers.h"
#include "registry/registry.h"
#include "text/control_characters.h"

namespace norvex::mapping {
namespace {

// What an administrator sets an alert on: each refused try counts towards the
// account's lockout.
void report_refusal_event(platform::System& sys, const Error& answer, std::string_view username,
                          std::string_view remote_path) {
    auto written = sys.events.report(platform::kEventSource, platform::EventId::PasswordRefused,
                                     {std::string(username), std::string(remote_path), std::to_string(answer.code),
                                      answer.text});
    if (!written)
        sys.err.write("[WARNING] The refusal could not be recorded in the Application event log: " +
                      written.error().text + "\n");
}

// Only a refusal to record creates the registry's folder: reading and
// forgetting find nothing where there is no folder.
Result<std::string> refusals_file(platform::System& sys, bool create_folder) {
    if (create_folder) {
        auto registry_path = registry::registry_path_creating_folder(sys);
        RETURN_IF_ERROR(registry_path);
        return registry::refused_credentials_path(sys.files, *registry_path);
    }
    auto location = registry::registry_location(sys);
    RETURN_IF_ERROR(location);
    return registry::refused_credentials_path(sys.files, location->file);
}

}  // namespace

std::vector<registry::RefusedCredential> load_refusals(platform::System& sys) {
    auto path = refusals_file(sys, false);
    auto refusals = path ? registry::read_refused_credentials(sys.files, *path)
                         : Result<std::vector<registry::RefusedCredential>>(std::unexpected(path.error()));
    if (refusals) return std::move(*refusals);
    sys.err.write("[WARNING] Refused passwords are not known, so none is held back: " + refusals.error().text + "\n");
    return {};
}

void remember_refusal(platform::System& sys, const Error& answer, const identity::CredentialKey& key,
                      std::string_view service_name) {
    auto path = refusals_file(sys, true);
    auto recorded = path ? registry::record_refusal(sys.files, sys.clock, *path,
                                                    {key, std::string(service_name), answer.code,
                                                     registry::format_stored_date(sys.clock.now())})
                         : Result<void>(std::unexpected(path.error()));
    if (!recorded) {
        sys.err.write("[WARNING] The refusal of the stored password could not be recorded, so it may be tried "
                      "again: " + recorded.error().text + "\n");
        return;
    }
    report_refusal_event(sys, answer, key.username(), key.remote_path());
}

bool forget_refusal(platform::System& sys, const identity::CredentialKey& key) {
    auto forgotten = clear_refusal(sys, key);
    if (forgotten) return true;
    sys.err.write("[WARNING] An earlier refusal of this password could not be cleared, so reconnect may still "
                  "skip it (run norvex reconnect --retry-refused): " + forgotten.error().text + "\n");
    return false;
}

void settle_refusal(platform::System& sys, const identity::CredentialKey& key, std::string_view service_name,
                    const Result<void>& outcome) {
    if (outcome)
        forget_refusal(sys, key);
    else if (is_logon_refusal(outcome.error()))
        remember_refusal(sys, outcome.error(), key, service_name);
}

Result<void> clear_refusal(platform::System& sys, const identity::CredentialKey& key) {
    auto path = refusals_file(sys, false);
    RETURN_IF_ERROR(path);
    return registry::forget_refusal(sys.files, sys.clock, *path, key);
}

std::string refusal_summary(const registry::RefusedCredential& refusal) {
    return text::show_control_characters(refusal.date) + ", error " + std::to_string(refusal.code);
}

}  // namespace norvex::mapping
