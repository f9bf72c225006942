"""reconnect at logon under Wine, through the test network provider: drives
connected at the same time, only an unreachable server retried, a refused
password not tried again, one event in the Application log per run and one
per drive that failed or was skipped, and a quiet run for logon tasks."""

import json
import re

from conftest import BIN
from netsim import netsim_base, netwine, remember  # noqa: F401 (fixtures)

JDOE = "CORP\\jdoe"
OPS = "CORP\\ops"


def error_report(message):
    return f"[ERROR] {message}\n\nFor help, run: norvex --help\n"


def store(wine, user, share, password="Tr0ub4dor&3"):
    r = wine.norvex("store", "-u", user, "-r", share, password)
    assert r.status == 0, r.err


def remembered_drives(wine, *drives):
    """Remembered drives with a stored password each: (letter, share, user)."""
    for letter, share, user in drives:
        store(wine, user, share)
        remember(wine, letter, share)


def tried(wine):
    return [(c["local"], c["result"]) for c in wine.net.calls()]


def test_drives_are_connected_at_the_same_time_and_shown_in_letter_order(netwine):
    remembered_drives(netwine, ("X", "\\\\fs1\\a", JDOE), ("Y", "\\\\fs2\\b", OPS), ("Z", "\\\\fs3\\c", "CORP\\hr"))
    netwine.net.script(delay=1500)

    r = netwine.norvex("reconnect")
    assert (r.status, r.err) == (0, "")
    assert r.body == ("Reconnecting remembered network drives...\n\n"
                      f"Reconnecting X: to \\\\fs1\\a as {JDOE}...\n"
                      "[SUCCESS] Network share mapped successfully to X: (persistent)\n"
                      f"Reconnecting Y: to \\\\fs2\\b as {OPS}...\n"
                      "[SUCCESS] Network share mapped successfully to Y: (persistent)\n"
                      "Reconnecting Z: to \\\\fs3\\c as CORP\\hr...\n"
                      "[SUCCESS] Network share mapped successfully to Z: (persistent)\n\n"
                      "[SUCCESS] Remembered drives: 3 reconnected, 0 skipped, 0 connected already\n")
    calls = netwine.net.calls()
    assert sorted(c["local"] for c in calls) == ["X:", "Y:", "Z:"]
    # Each call was still waiting for its answer when the last one came in.
    assert max(c["started"] for c in calls) < min(c["time"] for c in calls), calls


def test_only_an_unreachable_server_is_retried(netwine):
    remembered_drives(netwine, ("X", "\\\\fs1\\a", JDOE), ("Y", "\\\\fs2\\b", OPS))
    netwine.net.script(servers={"fs1": {"codes": [53, 0]}, "fs2": {"codes": [1200]}})

    r = netwine.norvex("reconnect")
    assert r.status == 1
    assert sorted(tried(netwine)) == [("X:", "0"), ("X:", "53"), ("Y:", "1200")]
    lines = r.err.splitlines()
    assert lines[0] == "[WARNING] Attempt 1/30 failed with error 53 (0x35). Retrying in 1000ms..."
    assert lines[1].startswith("[WARNING] Y: was not reconnected: Failed to map network share: ")
    assert lines[1].endswith(" (os error 1200)")
    assert r.err.endswith(error_report("1 remembered drive(s) could not be reconnected (1 reconnected, 0 skipped, "
                                       "0 connected already)"))


def test_map_makes_one_attempt_for_a_permanent_code_and_explains_blocked_guest_access(netwine):
    store(netwine, JDOE, "\\\\nas\\public")
    for code in (1200, 1272):
        netwine.net.script(code)
        r = netwine.norvex("map", "-d", "Q:", "-u", JDOE, "-r", "\\\\nas\\public")
        assert r.status == 1
        assert "[WARNING]" not in r.err
    assert tried(netwine) == [("Q:", "1200"), ("Q:", "1272")]
    assert r.err == error_report(
        "The server of '\\\\nas\\public' offered only guest access, which Windows blocks (error 1272). Give the share "
        "an account and store its password with norvex store, or, where unauthenticated access is really wanted, "
        "allow it on this computer (policy \"Enable insecure guest logons\" under Network > Lanman Workstation) and "
        "make sure the server does not require SMB signing.")


def test_a_refused_password_is_not_tried_again_until_a_new_one_is_stored(netwine):
    remembered_drives(netwine, ("W", "\\\\fs1\\home", JDOE), ("X", "\\\\fs2\\projects", JDOE),
                      ("Y", "\\\\fs3\\ops", OPS))
    netwine.net.script(servers={"fs1": {"codes": [1326]}})
    skipped = ("skipped: the stored password of CORP\\jdoe was refused on \\\\fs1\\home (error 1326); store the "
               "new one with: norvex store -u CORP\\jdoe -r \\\\fs1\\home (or try it again with: norvex reconnect "
               "--retry-refused)")

    r = netwine.norvex("reconnect")
    assert r.status == 1
    assert sorted(tried(netwine)) == [("W:", "1326"), ("Y:", "0")]
    assert r.err == (
        "[WARNING] W: was not reconnected: Invalid credentials for user 'CORP\\jdoe'. The stored password may be "
        f"incorrect.\n[WARNING] X: {skipped}\n" + error_report(
            "2 remembered drive(s) could not be reconnected (1 reconnected, 1 skipped, 0 connected already)"))

    status = json.loads(netwine.norvex("status", "--json").out)
    # W:'s own credential, and X:'s, which holds the same password.
    refused = [c for d in status["drives"] for c in d["credentials"] if c["state"] == "refused"]
    assert [(c["remote_path"], c["refused_error"]) for c in refused] == [("\\\\fs1\\home", 1326),
                                                                         ("\\\\fs2\\projects", 1326)]
    assert [d["plan"] for d in status["drives"]] == [{"decision": "skip", "reason": "refused"}] * 2 + [
        {"decision": "up_to_date", "reason": None}]
    assert "   [REFUSED] User: CORP\\jdoe" in netwine.norvex("status").body

    # The next logon: nothing of jdoe's is tried, even with the server fixed.
    netwine.net.seed()
    netwine.net.script()
    r = netwine.norvex("reconnect")
    assert r.status == 1
    # X: holds the refused password too, and is held back by a refusal of its own, which only a new
    # password of its own frees.
    skipped_x = skipped.replace("\\\\fs1\\home", "\\\\fs2\\projects")
    assert r.err.startswith(f"[WARNING] W: {skipped}\n[WARNING] X: {skipped_x}\n"), r.err
    assert sorted(tried(netwine)) == [("W:", "1326"), ("Y:", "0"), ("Y:", "0")]

    # A new password: tried again.
    netwine.net.seed()
    store(netwine, JDOE, "\\\\fs1\\home", "n3w-Passw0rd")
    store(netwine, JDOE, "\\\\fs2\\projects", "n3w-Passw0rd")  # X: is freed by its own new password only
    r = netwine.norvex("reconnect")
    assert (r.status, r.err) == (0, "")
    assert sorted(tried(netwine)[3:]) == [("W:", "0"), ("X:", "0"), ("Y:", "0")]


WINE_DEBUG_LINE = re.compile(r"^(?:[0-9a-f]+:)?(?:trace|warn|fixme|err):")


DEBUG_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}


def debug_text(quoted):
    """A string as Wine's debug output quotes it (L"..."), read back: \\n, \\r,
    \\t, \\", \\\\ and \\XXXX for any other character outside printable ASCII."""
    body = quoted[2:-1]
    return re.sub(r'\\([nrt"\\]|[0-9a-f]{4})',
                  lambda m: DEBUG_ESCAPES.get(m[1]) or chr(int(m[1], 16)), body)


def events(err):
    """The events written, as Wine 8's ReportEventW stub traces them: (message
    ID with its severity bits, [strings]) each."""
    written = []
    for line in err.splitlines():
        call = re.search(r"fixme:advapi:ReportEventW \([^,]*,[^,]*,[^,]*,0x([0-9a-f]+),[^,]*,0x([0-9a-f]+),", line)
        if call:
            written.append((int(call[1], 16), int(call[2], 16), []))
            continue
        string = re.search(r":eventlog:ReportEventW (L\".*\")$", line)
        if string and written and len(written[-1][2]) < written[-1][1]:
            written[-1][2].append(debug_text(string[1]))
    return [(message_id, strings) for message_id, _, strings in written]


# The message IDs of the events, with their severity bits (information 0x4...,
# warning 0x8...), as ReportEventW receives them.
RECONNECT_SUCCEEDED, RECONNECT_FAILED = 0x40000001, 0x80000002
DRIVE_FAILED, DRIVE_SKIPPED = 0x80000006, 0x40000007


def event_text(wine, message_id, strings):
    """The event's text as Event Viewer shows it: its message in norvex.exe's
    message table with the strings inserted."""
    r = wine.run(BIN / "registry_tool.exe", "event-text", f"Z:{BIN / 'norvex.exe'}", hex(message_id), *strings)
    assert r.status == 0, r.err
    return r.out


def program_lines(err):
    return [line for line in err.splitlines() if not WINE_DEBUG_LINE.match(line)]


def test_every_run_leaves_one_event_and_one_per_drive_that_failed_or_was_skipped(netwine):
    remembered_drives(netwine, ("Y", "\\\\fs1\\a", JDOE))
    remember(netwine, "Z", "\\\\fs2\\nothing-stored")
    trace = {"WINEDEBUG": "+eventlog"}
    skipped_z = ["Z:", "\\\\fs2\\nothing-stored", "", "0", "skipped, no password stored", "reconnect"]

    r = netwine.norvex("reconnect", env=trace)
    assert r.status == 0
    assert events(r.err) == [
        (DRIVE_SKIPPED, skipped_z),
        (RECONNECT_SUCCEEDED, ["norvex reconnect: remembered drives: 1 reconnected, 1 skipped, 0 connected already"
                               "\r\nZ: \\\\fs2\\nothing-stored: skipped, no password stored"])]

    netwine.net.seed()
    netwine.net.script(1231)
    r = netwine.norvex("reconnect", "--quiet", "--max-retries", "2", env=trace)
    assert r.status == 1
    assert r.out == ""
    final_error = "Failed to map network share after 2 attempts. Final error: 1231 (0x4CF)"
    assert events(r.err) == [
        (DRIVE_FAILED, ["Y:", "\\\\fs1\\a", JDOE, "1231", final_error, "reconnect"]),
        (DRIVE_SKIPPED, skipped_z),
        (RECONNECT_FAILED, ["norvex reconnect: 1 remembered drive(s) could not be reconnected (0 reconnected, 1 "
                            "skipped, 0 connected already)\r\nY: \\\\fs1\\a: " + final_error +
                            "\r\nZ: \\\\fs2\\nothing-stored: skipped, no password stored"])]
    assert program_lines(r.err) == [
        "[WARNING] Attempt 1/2 failed with error 1231 (0x4CF). Retrying in 1000ms...",
        "[WARNING] Y: was not reconnected: Failed to map network share after 2 attempts. Final error: 1231 (0x4CF)",
        "[ERROR] 1 remembered drive(s) could not be reconnected (0 reconnected, 1 skipped, 0 connected already)",
        "", "For help, run: norvex --help"]

    # All well: no output at all, not even the banner.
    netwine.net.script()
    r = netwine.norvex("reconnect", "--quiet")
    assert (r.status, r.out, r.err) == (0, "", "")
    assert tried(netwine)[-1] == ("Y:", "0")


def test_a_drive_events_fields_read_back_through_the_message_table(netwine):
    # A share whose name holds "%1", which Event Viewer would read as a place for
    # the first string: it keeps a word joiner after the percent sign.
    share = "\\\\fs1\\100%1"
    remembered_drives(netwine, ("Y", share, JDOE))
    netwine.net.script(5)

    r = netwine.norvex("reconnect", "--quiet", env={"WINEDEBUG": "+eventlog"})
    assert r.status == 1
    (drive_event, run_event) = events(r.err)
    message_id, strings = drive_event
    shown_share = "\\\\fs1\\100%\u20601"
    reason = f"Access denied. Check credentials and permissions for '{shown_share}'"
    assert (message_id, strings) == (DRIVE_FAILED, ["Y:", shown_share, JDOE, "5", reason, "reconnect"])
    assert run_event[0] == RECONNECT_FAILED

    assert event_text(netwine, message_id, strings) == (
        "norvex reconnect: drive Y: failed, or was skipped because Windows refused its stored password.\r\n\r\n"
        "Drive: Y:\r\n"
        f"Share: {shown_share}\r\n"
        f"User: {JDOE}\r\n"
        "Windows error: 5\r\n"
        f"Reason: {reason}\r\n")
