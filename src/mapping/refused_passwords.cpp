/*
 * Keeps refused logons in two stores, the user's hive and a file, and merges them into one list
 * when they are read. settle_refusal takes the outcome of a connection and passes it to
 * remember_refusal or forget_refusal. Writing tries the hive first and turns to the file when that
 * fails, while reading and clearing go to both, since a record left in either store still counts
 * as a refusal. hive_record and refusal_of are the two directions of one five-field layout and
 * must change together.
 */
#include "mapping/refused_passwords.h"

#include "mapping/connect_answers.h"
#include "identity/credential_key.h"
#include "registry/record_credential.h"
#include "registry/registry.h"
#include "text/control_characters.h"
#include "text/decimal.h"

namespace norvex::mapping {
namespace {

// What an administrator sets an alert on: each refused try counts towards the
// account's lockout.
void report_refusal_event(platform::System& sys, const Error& answer, std::string_view username,
                          std::string_view remote_path) {
    // A failed report ends in a warning and no error, because remember_refusal's result depends on
    // the stores alone.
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

// A refusal in the hive: named after the credential's target name (one value
// per credential, as Credential Manager names it), holding user name, share,
// service name, the system's code and the date.
platform::UserRecord hive_record(const registry::RefusedCredential& refusal) {
    // refusal_of reads these fields by position, so their order is the stored format: 0 user name,
    // 1 share, 2 service name, 3 code, 4 date. The share is kept as a field because the value's
    // name is made without it.
    return {identity::make_target_name(refusal.service_name, refusal.key.username()),
            {refusal.key.username(), refusal.key.remote_path(), refusal.service_name, std::to_string(refusal.code),
             refusal.date}};
}

// nullopt for a value that is not a refusal of this program's (left alone).
std::optional<registry::RefusedCredential> refusal_of(const platform::UserRecord& record) {
    const auto& f = record.fields;
    if (f.size() != 5) return std::nullopt;
    // The limit is the largest 32-bit number, which lets the cast below keep the whole code.
    auto code = text::parse_decimal(f[3], 0xFFFFFFFFu);
    if (!code) return std::nullopt;
    return registry::RefusedCredential{identity::CredentialKey(f[0], f[1]), f[2], static_cast<std::uint32_t>(*code),
                                       f[4]};
}

std::string pair_text(const identity::CredentialKey& key) {
    return key.shown_username() + " on " + key.shown_remote_path();
}

// Matches on the user and share inside each record, not on the value's name, because the key
// carries no service name to build that name from. Finding no match is a success. The first
// removal that fails ends the loop, so later matches may remain.
Result<void> clear_in_hive(platform::System& sys, const identity::CredentialKey& key) {
    ASSIGN_OR_RETURN(auto records, sys.user_records.read_all(kRefusalsSubkey));
    for (const auto& record : records)
        if (auto refusal = refusal_of(record); refusal && refusal->key.same_pair(key))
            RETURN_IF_ERROR(sys.user_records.remove(kRefusalsSubkey, record.name));
    return {};
}

}  // namespace

std::vector<registry::RefusedCredential> load_refusals(platform::System& sys) {
    auto in_hive = sys.user_records.read_all(kRefusalsSubkey);
    auto path = refusals_file(sys, false);
    // A path that could not be found becomes the file's own error, so the code below has one
    // result to test for the file, whatever went wrong.
    auto in_file = path ? registry::read_refused_credentials(sys.files, *path)
                        : Result<std::vector<registry::RefusedCredential>>(std::unexpected(path.error()));
    std::vector<registry::RefusedCredential> refusals;
    if (in_hive)
        for (const auto& record : *in_hive)
            if (auto refusal = refusal_of(record)) refusals.push_back(std::move(*refusal));
    // The hive's records are already in the list, so they win over the file's. With A in the hive
    // and A and B in the file, the result is the hive's A and then B. The list grows during the
    // loop, so a pair repeated in the file is dropped too.
    if (in_file)
        for (auto& refusal : *in_file)
            if (!registry::find_refusal(refusals, refusal.key)) refusals.push_back(std::move(refusal));
    // Both failures must be tested first: either of the later branches would otherwise claim that
    // the other store's refusals are held back.
    if (!in_hive && !in_file)
        sys.err.write("[WARNING] Refused passwords are not known, so none is held back: the user's registry: " +
                      in_hive.error().text + "; " + in_file.error().text + "\n");
    else if (!in_hive)
        sys.err.write("[WARNING] The refused passwords recorded in the user's registry cannot be read, so only those "
                      "of the list of refused passwords are held back: " + in_hive.error().text + "\n");
    else if (!in_file)
        sys.err.write("[WARNING] Only the refused passwords recorded in the user's registry are held back: " +
                      in_file.error().text + "\n");
    return refusals;
}

Result<void> remember_refusal(platform::System& sys, const Error& answer, const identity::CredentialKey& key,
                              std::string_view service_name, std::string_view password) {
    const std::string date = registry::format_stored_date(sys.clock.now());
    // The refused credential goes in first and without any lookup, so it is recorded even when the
    // registry cannot be read.
    std::vector<registry::RefusedCredential> refusals = {{key, std::string(service_name), answer.code, date}};
    // The same user's other credentials that hold this password now: compared
    // in memory, and only their names recorded. A registry that cannot be read
    // leaves the refused credential alone held back.
    if (auto location = registry::registry_location(sys))
        if (auto contents = registry::read_registry(sys.files, location->file))
            for (const auto& entry : contents->entries) {
                // These tests come before the credential is read, so no password is fetched for
                // another user, for the refused pair itself or for a pair already listed.
                if (!identity::same_user(entry.key.username(), key.username()) || entry.key.same_pair(key) ||
                    registry::find_refusal(refusals, entry.key))
                    continue;
                auto read = registry::read_record_credential(sys.credentials, entry);
                // A password that cannot be read cannot be compared, so that credential is not
                // held back.
                if (read.state == vault::CredentialState::Ok && read.password.view() == password)
                    refusals.push_back({entry.key, entry.service_name, answer.code, date});
            }

    std::vector<std::string> unrecorded;
    std::optional<Error> hive_error, file_error;
    // The choice of store is made anew for each refusal: one may land in the hive and the next in
    // the file. A failure does not stop the loop, so the remaining refusals still get their
    // chance.
    for (const auto& refusal : refusals) {
        auto in_hive = sys.user_records.write(kRefusalsSubkey, hive_record(refusal));
        if (in_hive) continue;
        hive_error = in_hive.error();
        auto path = refusals_file(sys, true);
        auto in_file = path ? registry::record_refusal(sys.files, sys.clock, *path, refusal)
                            : Result<void>(std::unexpected(path.error()));
        if (in_file) continue;
        file_error = in_file.error();
        // Reached only after both errors have been set, which is what lets the message at the end
        // dereference them whenever this list is not empty. With several failures, the last error
        // of each store is the one shown.
        unrecorded.push_back(pair_text(refusal.key));
    }
    // Sent once, for the credential that was tried, and not for those held back with it: the
    // server saw one logon. It comes before the early return so that a refusal recorded nowhere
    // still leaves an event.
    report_refusal_event(sys, answer, key.username(), key.remote_path());
    if (unrecorded.empty()) return {};
    std::string names;
    for (const auto& name : unrecorded) names += (names.empty() ? "" : ", ") + name;
    return fail("The refusal of the password of " + names +
                " could be recorded nowhere, so the next run would try it again: the user's registry: " +
                hive_error->text + "; " + file_error->text);
}

bool forget_refusal(platform::System& sys, const identity::CredentialKey& key) {
    auto forgotten = clear_refusal(sys, key);
    if (forgotten) return true;
    sys.err.write("[WARNING] An earlier refusal of this password could not be cleared, so reconnect may still "
                  "skip it (run norvex reconnect --retry-refused): " + forgotten.error().text + "\n");
    return false;
}

Result<void> settle_refusal(platform::System& sys, const identity::CredentialKey& key, std::string_view service_name,
                            std::string_view password, const Result<void>& outcome) {
    if (outcome) {
        // The result is ignored on purpose: the drive is connected, and forget_refusal has already
        // written its warning.
        forget_refusal(sys, key);
        return {};
    }
    // Any other error falls through to success and leaves the records as they were, since it does
    // not show that the password was refused.
    if (is_logon_refusal(outcome.error())) return remember_refusal(sys, outcome.error(), key, service_name, password);
    return {};
}

Result<void> clear_refusal(platform::System& sys, const identity::CredentialKey& key) {
    // Both stores are cleared before either result is looked at, so a failing hive does not keep
    // the file's record alive. When both fail, the hive's error is the one returned.
    auto in_hive = clear_in_hive(sys, key);
    auto path = refusals_file(sys, false);
    auto in_file = path ? registry::forget_refusal(sys.files, sys.clock, *path, key)
                        : Result<void>(std::unexpected(path.error()));
    if (!in_hive) return std::unexpected(std::move(in_hive).error().with_context("the user's registry: "));
    return in_file;
}

std::string refusal_summary(const registry::RefusedCredential& refusal) {
    // The date is text read back from a store and refusal_of does not check its form, so control
    // characters are made visible before it is shown.
    return text::show_control_characters(refusal.date) + ", error " + std::to_string(refusal.code);
}

}  // namespace norvex::mapping
