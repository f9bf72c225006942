// task: the definition of a scheduled task that brings the drives back
// whenever they may have gone (logon, a network connection, unlock), for
// schtasks /XML or Register-ScheduledTask -Xml.
#include <string>

#include "cli/norvex_grammar.h"
#include "commands/commands.h"
#include "identity/drive_letter.h"
#include "task/task_xml.h"
#include "text/control_characters.h"
#include "text/utf.h"

namespace norvex::commands {
namespace {

// The document as --output writes it: UTF-16 little-endian with a byte order
// mark, as the declaration says (schtasks refuses a declaration that does not
// match the bytes).
std::string utf16_file_bytes(std::string_view xml) {
    const std::u16string units = *text::utf8_to_utf16(xml);  // the program's texts are valid UTF-8
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + units.size() * 2);
    for (char16_t u : units) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}

Result<task::TaskDefinition> task_definition(platform::System& sys, const cli::Matches& args) {
    const std::string_view kind = *args.value(cli::arg::task);
    const auto profile = args.value(cli::arg::profile);
    task::TaskDefinition definition;
    if (kind == "reconnect") {
        if (profile)
            return fail("'norvex task reconnect' takes no profile: '" + text::show_control_characters(*profile) +
                        "'. For a task that applies a drive profile, run: norvex task apply PROFILE");
        definition.arguments = "reconnect --quiet";
        definition.description = "Reconnects the remembered network drives with the passwords stored by norvex, at logon, "
                           "on each network connection and on unlock.";
    } else if (kind == "apply") {
        if (profile) {
            // XML 1.0 cannot carry a control character, and no file name holds one.
            if (profile->empty() || text::has_control_character(*profile))
                return fail("Invalid drive profile path: '" + text::show_control_characters(*profile) + "'");
            // A task runs in the system folder, not in the folder it was made in.
            if (!identity::is_full_path(*profile))
                return fail("The drive profile '" + text::show_control_characters(*profile) +
                            "' is not a full path, and the task does not run in this folder: give a path such as "
                            "C:\\ProgramData\\Norvex\\drives.json or \\\\server\\share\\drives.json");
            definition.arguments = "apply " + task::quote_argument(*profile) + " --quiet";
        } else {
            definition.arguments = "apply --quiet";
        }
        definition.description = "Applies the drive profile with norvex, at logon, on each network connection and on "
                           "unlock.";
    } else {
        return fail("Unknown task '" + text::show_control_characters(kind) + "': expected reconnect or apply");
    }
    auto user = sys.session.user_account();
    if (!user) return std::unexpected(std::move(user).error().with_context("Cannot name the current user: "));
    auto executable = sys.env.executable_path();
    if (!executable)
        return std::unexpected(std::move(executable).error().with_context("Cannot find the path of norvex.exe: "));
    // Counted in UTF-16 units, as Windows counts a path's characters.
    if (const std::size_t length = text::utf16_length(*executable); length > task::kMaxCommandLength)
        return fail("The path of this norvex.exe is " + std::to_string(length) + " characters long, and a task's "
                    "Command holds at most " + std::to_string(task::kMaxCommandLength) + " (the task schema's limit): " +
                    text::show_control_characters(*executable) +
                    ". Put norvex.exe in a folder with a shorter path (such as C:\\Tools) and make the task from there");
    definition.user = std::move(*user);
    definition.executable = std::move(*executable);
    return definition;
}

}  // namespace

Result<void> run_task(platform::System& sys, const cli::Matches& args) {
    ASSIGN_OR_RETURN(auto definition, task_definition(sys, args));
    const auto output = args.value(cli::arg::output);
    if (!output) {
        sys.out.write(task::task_xml(definition, std::nullopt));
        return {};
    }
    const std::string shown = text::show_control_characters(*output);
    if (auto written = sys.files.replace(*output, utf16_file_bytes(task::task_xml(definition, "UTF-16"))); !written)
        return fail("Cannot write the task to " + shown + ": " + written.error().text);
    sys.out.write("[SUCCESS] Task written to " + shown + "\n"
                  "  Register it (as this user, no elevation needed): schtasks /Create /TN \"Norvex " +
                  std::string(*args.value(cli::arg::task)) + "\" /XML " + task::quote_argument(*output) + "\n");
    return {};
}

}  // namespace norvex::commands
