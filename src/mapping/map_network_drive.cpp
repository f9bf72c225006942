#include "mapping/map_network_drive.h"

#include <charconv>
#include <optional>
#include <string>

#include "identity/credential_key.h"
#include "mapping/connect_answers.h"
#include "mapping/credential_conflict.h"
#include "mapping/network_drives.h"
#include "text/control_characters.h"
#include "text/unicode.h"

namespace norvex::mapping {
namespace {

// Upper-case hexadecimal without leading zeros, as users see codes in Windows tools.
std::string hex(std::uint32_t code) {
    char buf[8];
    auto end = std::to_chars(buf, buf + sizeof buf, code, 16).ptr;
    std::string s(buf, end);
    for (char& c : s)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A failed attempt's code in decimal, then in hexadecimal as Windows tools show it.
std::string decimal_and_hex(std::uint32_t code) { return std::to_string(code) + " (0x" + hex(code) + ")"; }

// What to tell a user whose drive letter holds something that cannot simply be replaced.
std::string choose_or_disconnect(std::string_view drive) {
    return "Choose another drive letter, or disconnect it first with: norvex unmap -d " + std::string(drive);
}

// The system refused the connection because the drive letter is taken. Only
// the share asked for counts as mapped; anything else holding the letter is
// named, since the user's files would otherwise land somewhere unexpected.
Result<Connected> judge_taken_drive(platform::System& sys, const MapConfig& config) {
    const std::string drive = config.drive.text();
    // A failed enumeration leaves the drive's kind as the only clue.
    if (auto connected = sys.network.enumerate(platform::NetScope::Connected)) {
        for (const auto& resource : *connected) {
            if (!text::equal_ignore_case(resource.local_name, drive)) continue;
            if (identity::same_connected_share(config.remote_path, resource.remote_name)) return Connected::Already;
            return fail(drive + " is already connected to " + text::show_control_characters(resource.remote_name) +
                        ". " + choose_or_disconnect(drive));
        }
    }
    // A kind the system cannot tell says nothing of what holds the letter.
    if (const auto kind = sys.network.drive_kind(drive); is_local_kind(kind) && kind != platform::DriveKind::Unknown)
        return fail(drive + " is " + std::string(local_kind_text(kind)) + ". Choose another drive letter.");
    return fail(drive + " is in use and what holds it could not be determined. " + choose_or_disconnect(drive));
}

// The system refused the connection because the profile remembers the drive
// letter for another share (to be restored at logon), named when it can be found.
std::string remembered_for_another_share(platform::System& sys, const std::string& drive) {
    std::string holder = "another share";
    if (auto remembered = sys.network.enumerate(platform::NetScope::Remembered))
        for (const auto& resource : *remembered)
            if (text::equal_ignore_case(resource.local_name, drive))
                holder = text::show_control_characters(resource.remote_name);
    return drive + " is remembered for " + holder + ", to be connected again at logon. " + choose_or_disconnect(drive);
}

// A failure's message, with the system's kind and code kept under it.
Error with_message(const Error& answer, std::string text) { return Error{std::move(text), answer.kind, answer.code}; }

// The message for a final failure; nullopt for one that has no message of its own.
// `with_password`: false for a connection with the logged-on user's own credentials.
std::optional<std::string> classified_message(platform::System& sys, const MapConfig& config, const Error& error,
                                              bool with_password) {
    switch (error.kind) {
        case ErrorKind::AccessDenied:
            return "Access denied. Check credentials and permissions for '" +
                   text::show_control_characters(config.remote_path) + "'";
        case ErrorKind::BadNetName:
            return "Network path '" + text::show_control_characters(config.remote_path) +
                   "' cannot be found. Check the path and network connectivity.";
        case ErrorKind::InvalidPassword:
        case ErrorKind::BadUserName:
        case ErrorKind::LogonFailure:
            if (!with_password)
                return "The logged-on user's own credentials were refused for '" +
                       text::show_control_characters(config.remote_path) + "'";
            return "Invalid credentials for user '" + text::show_control_characters(config.username) +
                   "'. The stored password may be incorrect.";
        case ErrorKind::AccountRestriction:
            return "Windows refused the logon of " +
                   (with_password ? "user '" + text::show_control_characters(config.username) + "'"
                                  : std::string("the logged-on user")) +
                   ": " +
                   error.text;
        case ErrorKind::LogonTypeNotGranted:
            return (with_password ? "User '" + text::show_control_characters(config.username) + "'"
                                  : std::string("The logged-on user")) +
                   " may not log on to the server of '" + text::show_control_characters(config.remote_path) +
                   "' over the network (error 1385): the password was not refused, but the account lacks the right "
                   "to access that computer from the network. Ask the server's administrator to grant it \"Access "
                   "this computer from the network\" (and that no \"Deny access to this computer from the network\" "
                   "names it).";
        case ErrorKind::DeviceAlreadyRemembered:
            return remembered_for_another_share(sys, config.drive.text());
        case ErrorKind::SessionCredentialConflict:
            return credential_conflict_message(sys, config.remote_path);
        case ErrorKind::GuestLogonBlocked:
            return "The server of '" + text::show_control_characters(config.remote_path) +
                   "' offered only guest access, which Windows blocks (error 1272). Give the share an account "
                   "and store its password with norvex store, or, where unauthenticated access is really wanted, "
                   "allow it on this computer (policy \"Enable insecure guest logons\" under Network > Lanman "
                   "Workstation) and make sure the server does not require SMB signing.";
        default:
            return std::nullopt;
    }
}

}  // namespace

AttemptAnswer judge_attempt(platform::System& sys, const MapConfig& config, Result<void> answer, bool at_letter) {
    if (answer) return {Answer::Accepted, Connected::Now};
    Error& error = answer.error();
    if (error.is(ErrorKind::AlreadyAssigned) && at_letter) {
        auto taken = judge_taken_drive(sys, config);
        if (taken) return {Answer::Accepted, *taken};
        return {Answer::Final, std::unexpected(std::move(taken).error())};
    }
    if (is_logon_refusal(error)) return {Answer::Refused, std::unexpected(std::move(error))};
    if (is_transient(error)) return {Answer::Transient, std::unexpected(std::move(error))};
    if (error.is(ErrorKind::SessionCredentialConflict)) return {Answer::Conflict, std::unexpected(std::move(error))};
    return {Answer::Final, std::unexpected(std::move(error))};
}

Error final_error(platform::System& sys, const MapConfig& config, const Error& error, bool with_password,
                  std::uint32_t attempts) {
    if (error.is(ErrorKind::SystemComponentMissing) || error.is(ErrorKind::Message))
        return error;  // the network library itself is missing, or a message of the program's own
    if (auto message = classified_message(sys, config, error, with_password)) return with_message(error, *message);
    if (is_transient(error) && attempts >= config.max_retries)
        return with_message(error, "Failed to map network share after " + std::to_string(attempts) +
                                      " attempts. Final error: " + decimal_and_hex(error.code));
    return with_message(error, "Failed to map network share: " + error.text);
}

std::string retry_warning(const MapConfig& config, std::uint32_t attempt, const Error& error) {
    return "[WARNING] Attempt " + std::to_string(attempt) + "/" + std::to_string(config.max_retries) +
           " failed with error " + decimal_and_hex(error.code) + ". Retrying in " +
           std::to_string(config.retry_delay_ms) + "ms...";
}

Result<void> map_network_drive(platform::System& sys, const MapConfig& config, std::string_view password) {
    if (config.max_retries == 0) return fail("No connection attempt was made: the maximum number of attempts is 0.");
    std::vector<DriveJob> jobs(1);
    jobs[0].config = config;
    jobs[0].password = password;
    jobs[0].account = jobs[0].password_key = config.username;
    std::optional<Result<Connected>> connected;
    RunOptions options;
    options.start = no_threads();
    options.direct_output = true;
    run_drive_jobs(sys, std::move(jobs), options,
                   [&](std::size_t, DriveDone done) { connected = std::move(done.outcome); });
    RETURN_IF_ERROR(*connected);
    sys.out.write(mapped_line(config, **connected) + "\n");
    return {};
}

std::string mapped_line(const MapConfig& config, Connected connected) {
    if (connected == Connected::Already) return "[SUCCESS] Network share already mapped to " + config.drive.text();
    return "[SUCCESS] Network share mapped successfully to " + config.drive.text() +
           (config.persistent() ? " (persistent)" : " (temporary)");
}

}  // namespace norvex::mapping
