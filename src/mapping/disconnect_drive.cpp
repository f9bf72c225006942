/*
 * Removes a drive or another network name in two stages: cancel its connection, then, where that
 * does not settle it, look the name up among the remembered connections and forget what is found
 * there. disconnect_device reports the stage that failed, and disconnect_drive turns that stage
 * into an outcome and a wording for a single letter.
 */
#include "mapping/disconnect_drive.h"

#include <algorithm>

#include "identity/drive_letter.h"

namespace norvex::mapping {
namespace {

bool same_name(std::string_view listed, std::string_view name) {
    return identity::device_name(listed) == identity::device_name(name);
}

using Step = DisconnectFailure::Step;

std::unexpected<DisconnectFailure> failed(Step step, Error error) {
    return std::unexpected(DisconnectFailure{step, std::move(error)});
}

}  // namespace

std::expected<Disconnected, DisconnectFailure> disconnect_device(platform::System& sys, std::string_view name,
                                                                 bool force) {
    auto cancelled = sys.network.cancel_connection(name, force);
    // Not being connected is no failure yet: cancelled then stays an error and serves below both
    // to tell which stage failed and as the error of a name found nowhere.
    if (!cancelled && !cancelled.error().is(ErrorKind::NotConnected))
        return failed(Step::Cancel, std::move(cancelled).error());
    if (cancelled && identity::DriveLetter::from_device_name(name)) return Disconnected{};

    auto remembered = sys.network.enumerate(platform::NetScope::Remembered);
    if (!remembered)
        return failed(cancelled ? Step::CheckLeftBehind : Step::ListRemembered, std::move(remembered).error());
    auto entry = std::ranges::find_if(*remembered, [&](const auto& r) { return same_name(r.local_name, name); });
    if (entry == remembered->end()) {
        if (cancelled) return Disconnected{};
        return failed(Step::NotFound, std::move(cancelled).error());
    }
    if (auto forgotten = sys.network.forget_remembered(name); !forgotten)
        return failed(cancelled ? Step::ForgetLeftBehind : Step::Forget, std::move(forgotten).error());
    if (cancelled) return Disconnected{};
    // Reached only when nothing was connected, so the share reported is the one the forgotten
    // entry held.
    return Disconnected{false, entry->remote_name};
}

Result<void> disconnect_drive(platform::System& sys, std::string_view letter) {
    auto gone = disconnect_device(sys, letter, false);
    if (gone) return {};
    const Error& error = gone.error().error;
    switch (gone.error().step) {
        case Step::NotFound:
            // With nothing connected and nothing remembered the wanted state already holds, so
            // removing a letter that is already gone succeeds.
            return {};
        case Step::Cancel:
            // The system's kind and code stay under the text, for the drive's event.
            if (error.is(ErrorKind::OpenFiles) || error.is(ErrorKind::DeviceInUse))
                return std::unexpected(Error{
                    "it is in use (open files, or a program's current folder); it was left as it is", error.kind,
                    error.code});
            return std::unexpected(error.with_context("it could not be disconnected: "));
        default:
            return fail("its remembered mapping could not be removed: " + error.text);
    }
}

}  // namespace norvex::mapping
