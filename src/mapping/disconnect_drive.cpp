#include "mapping/disconnect_drive.h"

namespace norvex::mapping {

Result<void> disconnect_drive(platform::System& sys, std::string_view letter) {
    auto cancelled = sys.network.cancel_connection(letter, false);
    if (cancelled) return {};
    const Error& error = cancelled.error();
    if (error.is(ErrorKind::NotConnected)) {
        auto forgotten = sys.network.forget_remembered(letter);
        if (!forgotten && !forgotten.error().is(ErrorKind::NotFound))
            return fail("its remembered mapping could not be removed: " + forgotten.error().text);
        return {};
    }
    // The system's kind and code stay under the text, for the drive's event.
    if (error.is(ErrorKind::OpenFiles) || error.is(ErrorKind::DeviceInUse))
        return std::unexpected(Error{"it is in use (open files, or a program's current folder); it was left as it is",
                                     error.kind, error.code});
    return std::unexpected(error.with_context("it could not be disconnected: "));
}

}  // namespace norvex::mapping
