"""`norvex map` under Wine, against the test network provider: what reaches the
network layer, the classified results, the attempts and pauses, and the summary."""

import shutil

import pytest

from conftest import BIN
from netsim import netsim_base, netwine, store_credential  # noqa: F401 (fixtures)

USER = "CORP\\jdoe"
SHARE = "\\\\fileserver\\projects"
TARGET = USER + ".Norvex___fileserver_projects_CORP_jdoe"
PASSWORD = "Tr0ub4dor&3"


def block(persistent, drive="Z:"):
    return ("Starting network drive mapping...\n"
            "Configuration:\n"
            f"  Drive: {drive} -> {SHARE}\n"
            f"  User: {USER}\n"
            "  Service: Norvex___fileserver_projects_CORP_jdoe\n"
            f"  Persistent: {'Yes' if persistent else 'No (temporary)'}\n"
            "\n")


RETRIEVED = "[SUCCESS] Retrieved credentials from Windows Credential Manager\n"
SUMMARY = {
    True: ("\u2713 Persistent network mapping completed successfully.\n"
           "  The drive will automatically reconnect after system reboots.\n"
           "  Credentials are securely stored in Windows Credential Manager.\n"),
    False: ("\u2713 Temporary network mapping completed successfully.\n"
            "  The drive mapping will not persist after logout/reboot.\n"),
}


def error_report(message):
    return f"[ERROR] {message}\n\nFor help, run: norvex --help\n"


def map_z(wine, *extra, drive="z"):
    return wine.norvex("map", "-d", drive, "-u", USER, "-r", SHARE, *extra)


def system_message(wine, code):
    """The running system's text for `code`, as the program shows it."""
    run = wine.run(BIN / "registry_tool.exe", "message", str(code))
    assert run.status == 0, run.err
    return run.out.rstrip("\n")


@pytest.mark.parametrize("persistent,password", [(False, PASSWORD), (True, PASSWORD), (False, "")],
                         ids=["temporary", "persistent", "empty-password"])
def test_first_attempt_success_reaches_the_provider_once(netwine, persistent, password):
    store_credential(netwine, TARGET, USER, password)
    netwine.net.script(0)

    r = map_z(netwine, *(["--persistent"] if persistent else []))

    assert (r.status, r.err) == (0, "")
    mode = "persistent" if persistent else "temporary"
    assert r.body == (block(persistent) + RETRIEVED +
                      f"[SUCCESS] Network share mapped successfully to Z: ({mode})\n" + SUMMARY[persistent])
    (call,) = netwine.net.calls()
    # An empty password still arrives as a string, never as a null pointer.
    del call["time"], call["started"]
    assert call == {
        "local": "Z:", "remote": SHARE, "user": USER, "password_length": str(len(password)),
        "flags": "1" if persistent else "0", "scope": "1", "type": "1", "display_type": "3", "usage": "1",
        "result": "0"}
    assert PASSWORD not in (netwine.net.folder / "log").read_text(encoding="utf-8")


HINT = "Choose another drive letter, or disconnect it first with: norvex unmap -d {}"


@pytest.mark.parametrize("drive,seeded,message", [
    ("Z:", "\\\\FILESERVER\\Projects\\", None),
    ("Z:", "\\\\fileserver\\archive", "Z: is already connected to \\\\fileserver\\archive. " + HINT.format("Z:")),
    ("C:", None, "C: is a local disk. Choose another drive letter."),
    ("Q:", None, "Q: is in use and what holds it could not be determined. " + HINT.format("Q:")),
], ids=["same-share", "other-share", "local-disk", "unknown"])
def test_taken_drive_counts_as_mapped_only_with_the_same_share(netwine, drive, seeded, message):
    store_credential(netwine, TARGET, USER, PASSWORD)
    if seeded:
        netwine.net.seed({"local": drive, "remote": seeded, "user": "CORP\\other"})
    netwine.net.script(85)

    r = map_z(netwine, drive=drive)

    head = block(False, drive) + RETRIEVED
    if message is None:
        assert (r.status, r.err) == (0, "")
        assert r.body == head + f"[SUCCESS] Network share already mapped to {drive}\n" + SUMMARY[False]
    else:
        assert (r.status, r.body, r.err) == (1, head, error_report(message))
    assert len(netwine.net.calls()) == 1
    # What the letter held was looked up by enumeration; nothing was disconnected.
    assert netwine.net.calls("cancel") == []
    assert [c["remote"] for c in netwine.net.connections()] == ([seeded] if seeded else [])


@pytest.mark.parametrize("code", [1326, 1327, 1328, 1329, 1330, 1331, 1793, 1907, 1909, 2242])
def test_refused_logon_is_never_retried(netwine, code):
    store_credential(netwine, TARGET, USER, PASSWORD)
    netwine.net.script(code, 0)

    r = map_z(netwine)

    if code == 1326:
        message = f"Invalid credentials for user '{USER}'. The stored password may be incorrect."
    else:
        message = f"Windows refused the logon of user '{USER}': {system_message(netwine, code)}"
    assert (r.status, r.body, r.err) == (1, block(False) + RETRIEVED, error_report(message))
    assert len(netwine.net.calls()) == 1


@pytest.mark.parametrize("code,message", [
    (5, f"Access denied. Check credentials and permissions for '{SHARE}'"),
    (67, f"Network path '{SHARE}' cannot be found. Check the path and network connectivity."),
    (86, f"Invalid credentials for user '{USER}'. The stored password may be incorrect."),
    (2202, f"Invalid credentials for user '{USER}'. The stored password may be incorrect."),
    (1202, "Z: is remembered for another share, to be connected again at logon. " + HINT.format("Z:")),
    # The password was right: not held back, and not tried again either.
    (1385, f"User '{USER}' may not log on to the server of '{SHARE}' over the network (error 1385): the password "
           "was not refused, but the account lacks the right to access that computer from the network. Ask the "
           "server's administrator to grant it \"Access this computer from the network\" (and that no \"Deny access "
           "to this computer from the network\" names it)."),
])
def test_classified_failure_is_reported_without_retry(netwine, code, message):
    store_credential(netwine, TARGET, USER, PASSWORD)
    netwine.net.script(code, 0)

    r = map_z(netwine)

    assert r.status == 1
    assert r.body == block(False) + RETRIEVED
    assert r.err == error_report(message)
    assert len(netwine.net.calls()) == 1


def test_a_providers_extended_error_is_final(netwine):
    # Wine's WNetGetLastErrorW has no provider error to give: the system's text stands.
    store_credential(netwine, TARGET, USER, PASSWORD)
    netwine.net.script(1208, 0)

    r = map_z(netwine)

    assert r.err == error_report("Failed to map network share: " + system_message(netwine, 1208))
    assert len(netwine.net.calls()) == 1


def test_texts_of_network_codes_come_from_netmsg_in_the_system_folder_only(netwine):
    store_credential(netwine, TARGET, USER, PASSWORD)
    standin = BIN / "netmsg" / "netmsg.dll"

    # Beside the exe, a netmsg.dll is never loaded.
    folder = netwine.work / "unpacked"
    folder.mkdir()
    shutil.copy(BIN / "norvex.exe", folder)
    shutil.copy(standin, folder)
    netwine.net.script(2242)
    r = netwine.run(folder / "norvex.exe", "map", "-d", "z", "-u", USER, "-r", SHARE)
    assert r.err.endswith(error_report(f"Windows refused the logon of user '{USER}': Unknown error (os error 2242)"))

    shutil.copy(standin, netwine.path / "drive_c" / "windows" / "system32" / "netmsg.dll")
    r = map_z(netwine)
    assert r.err.endswith(error_report(f"Windows refused the logon of user '{USER}': The password of this user has "
                                       "expired (netmsg stand-in). (os error 2242)"))


def test_unclassified_code_is_retried_with_pauses(netwine):
    store_credential(netwine, TARGET, USER, PASSWORD)
    netwine.net.script(53)

    r = map_z(netwine, "--max-retries", "3")

    assert r.status == 1
    assert r.body == block(False) + RETRIEVED
    assert r.err == (
        "[WARNING] Attempt 1/3 failed with error 53 (0x35). Retrying in 1000ms...\n"
        "[WARNING] Attempt 2/3 failed with error 53 (0x35). Retrying in 1000ms...\n"
        + error_report("Failed to map network share after 3 attempts. Final error: 53 (0x35)"))
    calls = netwine.net.calls()
    assert len(calls) == 3
    gaps = [(b["time"] - a["time"]).total_seconds() for a, b in zip(calls, calls[1:])]
    assert all(gap >= 0.95 for gap in gaps), gaps


def test_missing_credential_makes_no_connection(netwine):
    r = map_z(netwine, "--persistent")

    assert r.status == 1
    assert r.body == block(True)
    assert r.err == error_report(
        "No credentials found in Windows Credential Manager. Please store credentials first using 'norvex store'.")
    assert netwine.net.calls() == []
