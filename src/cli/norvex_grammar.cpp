/*
 * Describes norvex's whole command line as data: build() appends one Command after another to a
 * Grammar, and norvex_grammar() builds it once and hands out the same object on every call. The
 * order of the commands here is the order in which help lists them. Arguments are filled in by
 * position, mostly through the option and flag helpers, so the member order of Argument and
 * Command in grammar.h is part of what this code relies on. Several commands reuse the same
 * argument ids, and so the same key names the same kind of value in each. Nothing here checks a
 * value or runs a command.
 */
#include "cli/norvex_grammar.h"

namespace norvex::cli {

namespace {

// Values are given in the member order of Argument, so a member added in the middle of that struct
// would shift them. The conflicts and choices are left at their empty defaults; a caller that
// needs them sets them on the result. A short_name of 0 means no short form.
Argument option(ArgId id, char short_name, std::string long_name, std::string value_name,
                bool required, std::string help, std::string long_help = {}) {
    // ArgId holds only a view, so the id is copied into a string that the Argument owns.
    return Argument{std::string(id.id()), short_name, std::move(long_name), std::move(value_name), ArgKind::Option,
                    required, std::move(help), std::move(long_help)};
}

// A flag takes no value and is not required, so the value name stays empty and required is fixed
// at false; usage lines therefore show flags only as part of [OPTIONS].
Argument flag(ArgId id, char short_name, std::string long_name, std::string help,
              std::string long_help = {}) {
    return Argument{std::string(id.id()), short_name, std::move(long_name), {}, ArgKind::Flag,
                    false, std::move(help), std::move(long_help)};
}

const char* const username_long_help =
    "Username for network authentication. Format: 'domain\\username' or 'username@domain'";
// Escaped as well: four backslashes in the source print as the two that open a UNC path.
const char* const unc_path_long_help =
    "UNC path to the network share. Format: '\\\\server\\share' or '\\\\server\\share\\subfolder'";

// Scripts read the commands that show stored credentials through this flag.
Argument json_flag() {
    // Made in one place so that check, list, status, apply and doctor offer the same flag with the
    // same promise. It has no short form.
    return flag(arg::json, 0, "json", "Write one JSON document to standard output (for scripts)",
                "Write one JSON document to standard output instead of the text for people, and nothing else: no "
                "banner. Warnings and errors stay on standard error; the exit status is the same. The document "
                "shapes are described in docs/scripting.md.");
}

// Printed after the program's help, short and long, but not after a command's, since command_level
// does not copy it. The last line has no line end because render_help adds one. Backslashes are
// escaped here too, so \\\\server\\share prints as \\server\share.
const char* const examples =
    "EXAMPLES:\n"
    "  Store credentials:\n"
    "    norvex store -u domain\\user -r \\\\server\\share\n"
    "\n"
    "  Map drive with stored credentials (temporary):\n"
    "    norvex map -d Z: -u domain\\user -r \\\\server\\share\n"
    "\n"
    "  Map drive persistently:\n"
    "    norvex map -d Z: -u domain\\user -r \\\\server\\share --persistent\n"
    "\n"
    "  Check all stored credentials for a user:\n"
    "    norvex check -u domain\\user\n"
    "\n"
    "  Check specific stored credentials:\n"
    "    norvex check -u domain\\user -r \\\\server\\share\n"
    "\n"
    "  List all stored credentials:\n"
    "    norvex list\n"
    "\n"
    "  Clean up registry:\n"
    "    norvex cleanup\n"
    "\n"
    "  Delete specific credentials:\n"
    "    norvex delete -u domain\\user -r \\\\server\\share --yes\n"
    "\n"
    "  Delete credentials (interactive):\n"
    "    norvex delete -u domain\\user";

// The short description is left unset on purpose of layout: -h then starts with the usage line,
// while --help opens with the long description. That long text is also what makes the program's
// help option mention a fuller form.
Grammar build() {
    Grammar grammar;
    grammar.name = "norvex";
    grammar.long_description =
        "A comprehensive utility for mapping network drives on Windows systems. Supports secure credential "
        "storage in Windows Credential Manager, persistent drive mappings, and flexible configuration options.";
    grammar.after_help = examples;

    // Has neither a short nor a long name, being positional, and is spelt out as an Argument
    // because the helpers make only options and flags. Not required, so the usage line shows it as
    // [PASSWORD].
    Argument password{std::string(arg::password.id()), 0, {}, "PASSWORD", ArgKind::Positional, false,
                      "Password for the network account",
                      "Password for the network account. If not provided, you will be prompted to enter it "
                      "securely (recommended for better security)."};
    Argument password_stdin =
        flag(arg::password_stdin, 0, "password-stdin", "Read the password from standard input",
             "Read the password from standard input: its first line, without the line end, as UTF-8. For "
             "scripts that must not put the password on the command line. At a console it is typed without echo.");
    // Names the other argument by its id, not by its value name. Declaring it on this side is
    // enough, since a conflict holds both ways: a password on the command line and
    // --password-stdin cannot be given together.
    password_stdin.conflicts_with = {std::string(arg::password.id())};
    // None of the arguments is required by the grammar, so the usage line is "norvex store
    // [OPTIONS] [PASSWORD]" and leaving out the user name or the share is not a usage error at
    // this level. The place of the password among the options does not matter to help, which lists
    // positionals in a section of their own.
    grammar.commands.push_back(Command{
        "store", "Store credentials in Windows Credential Manager",
        "Store network credentials securely in Windows Credential Manager. Credentials can be retrieved "
        "automatically during drive mapping operations.",
        {password,
         option(arg::username, 'u', "username", "USERNAME", false, "Username for network authentication",
                username_long_help),
         option(arg::remote_path, 'r', "remote-path", "UNC_PATH", false, "UNC path to the network share",
                unc_path_long_help),
         password_stdin}});

    // Everything is optional here, so a bare "norvex map" fits the grammar. The retry count is an
    // ordinary text value: the grammar has no numeric type and no default, and the 30 stands only
    // in the help text, so it must be kept in step with the code that applies it.
    grammar.commands.push_back(Command{
        "map", "Map a network drive",
        "Map a network drive using stored credentials or provided parameters. The drive mapping can be "
        "temporary (session only) or persistent (survives reboots).",
        {option(arg::local_drive, 'd', "local-drive", "DRIVE", false, "Local drive letter to map to",
                "Local drive letter to map to. Format: 'E:' or 'E' (colon is optional)"),
         option(arg::remote_path, 'r', "remote-path", "UNC_PATH", false, "UNC path to the network share",
                unc_path_long_help),
         option(arg::username, 'u', "username", "USERNAME", false, "Username for network authentication",
                username_long_help),
         flag(arg::persistent, 'p', "persistent", "Create persistent mapping (survives reboots)",
              "Create a persistent drive mapping that will survive logout and reboot. By default, mappings "
              "are temporary (session only)."),
         option(arg::max_retries, 0, "max-retries", "COUNT", false, "Maximum number of connection attempts",
                "Maximum number of connection attempts before giving up. Default: 30")}});

    // The user name is required, which takes it out of [OPTIONS] and spells it out in the usage
    // line. Both options have only a short text, which --help then shows in the long layout.
    grammar.commands.push_back(Command{
        "check", "Check stored credentials for a user",
        "Check stored credentials in Windows Credential Manager for the specified username. This will "
        "display all stored credentials for that user from the registry.",
        {option(arg::username, 'u', "username", "USERNAME", true, "Username to check credentials for"),
         option(arg::remote_path, 'r', "remote-path", "UNC_PATH", false, "Specific UNC path to check (optional)"),
         json_flag()}});

    // Requires the user name but not the share, because the two forms do different things, as the
    // long description says. The usage line reads "norvex delete [OPTIONS] --username <USERNAME>",
    // with --yes and --remote-path behind [OPTIONS].
    grammar.commands.push_back(Command{
        "delete", "Delete stored credentials",
        "Delete stored credentials from Windows Credential Manager. If only username is provided, shows all "
        "credentials for that user. If both username and remote path are provided, deletes that specific "
        "credential.",
        {option(arg::username, 'u', "username", "USERNAME", true, "Username to delete credentials for"),
         option(arg::remote_path, 'r', "remote-path", "UNC_PATH", false,
                "UNC path to delete credentials for (optional)"),
         flag(arg::yes, 'y', "yes", "Skip confirmation prompt")}});

    grammar.commands.push_back(Command{
        "list", "List all stored credentials",
        "List all stored credentials from the registry. Shows all users and their associated network shares.",
        {json_flag()}});

    // The empty list means no arguments of its own. command_level still adds the help option, so
    // -h works, yet the usage line is just "norvex cleanup".
    grammar.commands.push_back(Command{
        "cleanup", "Clean up the credential registry",
        "Clean up the credential registry by removing entries that no longer have corresponding credentials "
        "in Windows Credential Manager. This helps keep the registry in sync.",
        {}});

    // Uses the same id and names for the drive as map, but requires it here: there is nothing to
    // disconnect without one. --force has no short form, so it has to be typed in full.
    grammar.commands.push_back(Command{
        "unmap", "Disconnect a network drive",
        "Disconnect a network drive and remove it from the user's profile, so that it is not restored at the "
        "next logon. A drive that is remembered but not connected is forgotten all the same. Stored "
        "credentials are kept.",
        {option(arg::local_drive, 'd', "local-drive", "DRIVE", true, "Drive letter to disconnect",
                "Drive letter to disconnect. Format: 'E:' or 'E' (colon is optional)"),
         flag(arg::force, 0, "force", "Disconnect even with open files",
              "Disconnect even when files or folders on the drive are open; unsaved changes to them are lost.")}});

    grammar.commands.push_back(Command{
        "status", "Show the network drives and their stored credentials",
        "Show the network drives of the current user: every connected and every remembered drive (restored "
        "at logon), with its share, and the stored credentials that norvex holds for that share.",
        {json_flag()}});

    // Has no required argument, so a logon script can run it bare. Its --quiet has the short form
    // -q, which the flag of the same id in apply does not; the texts of --max-retries and
    // --retry-refused are repeated in apply and should change together.
    grammar.commands.push_back(Command{
        "reconnect", "Reconnect remembered drives with stored credentials",
        "Reconnect every remembered network drive that is not connected, with the one credential stored "
        "for its share (for the user Windows remembers, if any). Meant for a logon script or a scheduled "
        "task at logon, run as the user. Drives without a stored credential, or with several, are "
        "reported and skipped. Drives are connected in parallel; a password that Windows refused is not tried "
        "again until a new one is stored.",
        {option(arg::max_retries, 0, "max-retries", "COUNT", false, "Maximum number of connection attempts per drive",
                "Maximum number of connection attempts per drive before giving up, one second apart; at logon "
                "this waits for the network. Default: 30"),
         flag(arg::quiet, 'q', "quiet", "Print nothing when every drive is reconnected",
              "Print nothing when every drive is reconnected (no banner either), only the warnings and the error "
              "of drives that could not be: for a logon task. The run is recorded in the Application event log "
              "(source Norvex) either way."),
         flag(arg::retry_refused, 0, "retry-refused", "Try again passwords that Windows refused before",
              "Try again the stored passwords that Windows refused in an earlier run, which are otherwise left "
              "alone until a new password is stored for them (each refused try counts towards the account's "
              "lockout).")}});

    // PROFILE is optional because a policy may name the file, so the usage line is "norvex apply
    // [OPTIONS] [PROFILE]". No conflicts are declared between the flags, so they can be combined,
    // as the help of --what-if does with --json. Only the help texts state what --quiet and
    // --prompt do, so they must follow any change in the command.
    grammar.commands.push_back(Command{
        "apply", "Apply a drive profile to this user's network drives",
        "Bring this user's network drives in line with a drive profile: a JSON file, deployed by Group Policy, "
        "Intune or any software distribution, that says which shares to map to which drive letters, with which "
        "labels and for which groups. Meant to run at each logon, as the user. The whole profile is checked "
        "before anything is done, and a drive that is already as the profile says is left alone, so running it "
        "again changes nothing. The format is described in docs/deploying.md (A drive profile for many users).",
        {Argument{std::string(arg::profile.id()), 0, {}, "PROFILE", ArgKind::Positional, false,
                  "Path of the drive profile (a JSON file; a UNC path works); without it, the one that the "
                  "ProfilePath Group Policy sets", {}},
         flag(arg::what_if, 0, "what-if", "Show what would be done, and change nothing",
              "Show what would be done for each drive (connected, replaced, relabelled, deleted, skipped, and "
              "why) and change nothing. With --json, the plan is the document."),
         json_flag(),
         flag(arg::quiet, 0, "quiet", "Print only the drives that need attention",
              "Print no banner and no line for a drive that was connected, changed or is up to date: only "
              "skipped and failed drives, warnings and errors. For logon scripts that keep a log."),
         flag(arg::prompt, 0, "prompt", "Ask for a password that is not stored (at a console)",
              "When the password of a drive's user is not stored and standard input is a console, ask for it "
              "and use it for that connection only. Without this flag such a drive is skipped, with the norvex "
              "store command that fixes it. Refused when Group Policy turns it off (DisablePasswordPrompt)."),
         option(arg::max_retries, 0, "max-retries", "COUNT", false, "Maximum number of connection attempts per drive",
                "Maximum number of connection attempts per drive before giving up, one second apart; at logon "
                "this waits for the network. Default: 30"),
         flag(arg::retry_refused, 0, "retry-refused", "Try again passwords that Windows refused before",
              "Try again the stored passwords that Windows refused in an earlier run, which are otherwise left "
              "alone until a new password is stored for them (each refused try counts towards the account's "
              "lockout).")}});

    // The exit status 1 promised here is distinct from the 2 that usage_error returns, so a script
    // can tell a problem found from a command line that was not understood.
    grammar.commands.push_back(Command{
        "doctor", "Check this user's setup and say what to fix",
        "Check what makes network drives and stored credentials fail: an elevated console, whether Credential "
        "Manager may keep passwords, the registry file and its records, remembered drives that will not come back "
        "at logon or will meet another connection to their server, the SMB client's settings, the event source and "
        "the Group Policy settings in effect. Prints one line "
        "per finding ([OK], [WARNING] or [PROBLEM]) with the fix of each problem. Changes nothing. Exit status 1 "
        "when a problem was found.",
        {json_flag()}});

    // Positionals are filled in the order declared, so TASK must stay ahead of PROFILE: "task
    // apply P" gives task = apply and profile = P. The two empty braces before the choices of TASK
    // skip its long help and its conflicts. The grammar cannot tie PROFILE to apply; only its help
    // text says so. The usage line is "norvex task [OPTIONS] <TASK> [PROFILE]".
    grammar.commands.push_back(Command{
        "task", "Print a scheduled task that runs reconnect or apply",
        "Print the definition of a Task Scheduler task (XML) that runs this norvex.exe, by its full path, as the "
        "current user and only while that user is logged on (no password is kept in the task): at logon, a few "
        "seconds after each network connection (a VPN's too) and when the workstation is unlocked, one run at a "
        "time, also on battery. 'task reconnect' runs 'reconnect --quiet'; 'task apply PROFILE' runs "
        "'apply PROFILE --quiet' (PROFILE a full path or a UNC path); 'task apply' without PROFILE runs "
        "'apply --quiet', which works where the ProfilePath policy names the profile. Register it with "
        "'schtasks /Create /TN \"Norvex reconnect\" /XML FILE' or with PowerShell's Register-ScheduledTask -Xml.",
        {Argument{std::string(arg::task.id()), 0, {}, "TASK", ArgKind::Positional, true,
                  "What the task runs: reconnect or apply", {}, {}, {"reconnect", "apply"}},
         Argument{std::string(arg::profile.id()), 0, {}, "PROFILE", ArgKind::Positional, false,
                  "For apply: the full path of the drive profile", {}},
         option(arg::output, 'o', "output", "FILE", false, "Write the task to FILE instead of standard output",
                "Write the task to FILE (replaced if it exists) instead of standard output, as UTF-16 with a "
                "byte order mark, the encoding that its XML declaration names and that schtasks /XML reads.")}});

    // Required although there is one choice, so the shell is always named in the command. The
    // choices serve completion only; the parser's grammar does not promise that another word is
    // refused, and the command checks it.
    grammar.commands.push_back(Command{
        "completion", "Print the script that completes norvex's arguments in a shell",
        "Print the script that makes Tab complete norvex's commands, options, drive letters, user names and "
        "shares in a shell. The only shell is powershell: add 'norvex completion powershell | Out-String | "
        "Invoke-Expression' to $PROFILE.",
        {Argument{std::string(arg::shell.id()), 0, {}, "SHELL", ArgKind::Positional, true,
                  "The shell: powershell", {}, {}, {"powershell"}}}});

    // Meant for the script rather than for people, but Command has no way to mark that, so help
    // lists it like the others. Only the command line is required: the word may be empty, and
    // without a position the cursor counts as being at the end of the line. The position arrives
    // as text, like every option value.
    grammar.commands.push_back(Command{
        "complete", "Print completions for a command line (used by the completion script)",
        "Print the candidates for the word at the cursor of a norvex command line, one per line: command names, "
        "the options of the command, free drive letters for map -d, network drives for unmap -d, and the user "
        "names and shares of the stored credentials for -u and -r. Called by the script of 'norvex completion'. "
        "Reads no password and asks no server.",
        {option(arg::word, 0, "word", "WORD", false, "The word being completed (may be empty)"),
         option(arg::commandline, 0, "commandline", "LINE", true, "The whole command line"),
         option(arg::position, 0, "position", "N", false,
                "The cursor's position in LINE, in UTF-16 units (default: its end)")}});
    return grammar;
}

}  // namespace

// The static local is built on the first call, once even if several threads call together, and
// lives until the program ends, so callers may keep the reference. It is const, so what one caller
// reads cannot be altered through it by another.
const Grammar& norvex_grammar() {
    static const Grammar grammar = build();
    return grammar;
}

}  // namespace norvex::cli
