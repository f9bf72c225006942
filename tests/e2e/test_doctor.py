"""Saying why a drive fails under Wine: the 1219 conflict named through the test
network provider, the warning of an elevated console, and `norvex doctor` on a
healthy prefix and on prefixes with one trouble each."""

import json
import subprocess

import pytest

from conftest import BIN
from netsim import netsim_base, netwine, remember, store_credential  # noqa: F401 (fixtures)
from smb_port import LIVE, smb_listener

USER = "CORP\\jdoe"
SHARE = "\\\\fileserver\\projects"
TARGET = USER + ".Norvex___fileserver_projects_CORP_jdoe"
PASSWORD = "Tr0ub4dor&3"
# doctor asks each remembered drive's server whether it answers on the SMB
# port: its tests' drives are on a server that does.
LIVE_SHARE = f"\\\\{LIVE}\\projects"
POLICY_KEY = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System"
ELEVATED = ("[WARNING] This console is elevated (run as administrator): drives mapped here are not seen by "
            "Explorer and the user's other programs, nor theirs here. Run norvex from a console that is not "
            "elevated, or set EnableLinkedConnections to 1 (DWORD) under "
            "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System and restart Windows.\n")


def error_report(message):
    return f"[ERROR] {message}\n\nFor help, run: norvex --help\n"


def reg(wine, *args):
    r = wine.run("reg", *args)
    assert r.status == 0, (r.status, r.err)


def unlink_sessions(wine):
    """What a Windows machine has by default: no EnableLinkedConnections."""
    reg(wine, "delete", POLICY_KEY, "/v", "EnableLinkedConnections", "/f")


def wine_user(wine):
    """The user name Wine gives every connection (its WNetGetUserW answers with
    the logged-on user whatever the connection)."""
    return wine.roaming.parts[-3]


def registry_path(wine):
    return f"C:\\users\\{wine_user(wine)}\\AppData\\Roaming\\Norvex\\credentials_registry.json"


def test_credential_conflict_names_every_connection_to_the_server(netwine):
    store_credential(netwine, TARGET, USER, PASSWORD)
    netwine.net.seed({"local": "Y:", "remote": "\\\\fileserver\\home", "user": "CORP\\admin"},
                     {"local": "", "remote": "\\\\FILESERVER\\IPC$", "user": "CORP\\admin"},
                     {"local": "X:", "remote": "\\\\nas01\\backup", "user": USER})
    netwine.net.script(one_user_per_server=True)

    r = netwine.norvex("map", "-d", "Z:", "-u", USER, "-r", SHARE)

    who = wine_user(netwine)
    assert r.status == 1
    assert r.err == error_report(
        "Credential conflict. Try disconnecting existing connections to the server first.\n"
        "  Windows uses one user name per server in a logon session, and this session is connected to "
        "fileserver already:\n"
        f"    Y: \\\\fileserver\\home (user {who})\n"
        f"    \\\\FILESERVER\\IPC$ (no drive letter, user {who})\n"
        "  Either disconnect them:\n"
        "    norvex unmap -d Y:\n"
        "    net use \\\\FILESERVER\\IPC$ /delete\n"
        "  Or reach the server under another name, such as its IP address or a DNS alias, which Windows counts "
        "as another server.")
    assert [(c["local"], c["result"]) for c in netwine.net.calls()] == [("Z:", "1219")]


@pytest.mark.parametrize("linked", [False, True], ids=["value-absent", "value-set"])
def test_elevated_console_warns_unless_connections_are_linked(netwine, linked):
    assert netwine.norvex("store", "-u", USER, "-r", SHARE, PASSWORD).status == 0
    remember(netwine, "Y", SHARE)
    if not linked:
        unlink_sessions(netwine)

    mapped = netwine.norvex("map", "-d", "Z:", "-u", USER, "-r", SHARE)
    reconnected = netwine.norvex("reconnect")

    assert (mapped.status, reconnected.status) == (0, 0)
    assert mapped.err == ("" if linked else ELEVATED)
    assert reconnected.err == ("" if linked else ELEVATED)
    assert "[SUCCESS] Network share mapped successfully to Z: (temporary)\n" in mapped.body
    assert [c["local"] for c in netwine.net.calls()] == ["Z:", "Y:"]


def doctor(wine, *args):
    with smb_listener(LIVE):
        return wine.norvex("doctor", *args)


def test_doctor_on_a_healthy_prefix_finds_only_ok(netwine):
    assert netwine.norvex("store", "-u", USER, "-r", LIVE_SHARE, PASSWORD).status == 0
    remember(netwine, "Z", LIVE_SHARE)
    path = registry_path(netwine)

    r = doctor(netwine)

    assert (r.status, r.err) == (0, "")
    assert r.body == (
        "Checking the network drive setup of this user...\n\n"
        "[OK] This console is elevated, and EnableLinkedConnections shares its drives with the user's other "
        "programs.\n"
        "[OK] Credential Manager keeps the stored passwords beyond logoff.\n"
        f"[OK] The registry file {path} is valid, readable and writable (1 record).\n"
        "[OK] The password of each of the 1 record can be read from Credential Manager.\n"
        f"[OK] Z: ({LIVE_SHARE}) comes back at logon with the password stored for {USER} (norvex reconnect).\n"
        f"[OK] The servers of the drives answer on the SMB port (TCP 445): {LIVE}.\n"
        "[OK] AllowInsecureGuestAuth is not set: current Windows refuses guest logons to SMB servers, so a NAS "
        "share that allows only guest access fails with error 1272; give it a user account on the NAS and store "
        "that.\n"
        "[OK] RequireSecuritySignature is not set: Windows' default applies (Windows 11 24H2 and later require "
        "signing, and a NAS that cannot sign then fails, often with error 53).\n"
        "[OK] The event source Norvex is not registered with a message file: Event Viewer shows norvex's events "
        "with a note that their description cannot be found (their text follows it). The MSI registers it; for "
        "the zip, run once as administrator in PowerShell: New-EventLog -LogName Application -Source Norvex "
        "-MessageResourceFile <path of norvex.exe>\n"
        "[OK] No Group Policy setting of norvex is in effect (HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Norvex, "
        "HKEY_CURRENT_USER\\SOFTWARE\\Policies\\Norvex).\n"
        "\n"
        "10 OK, 0 warning(s), 0 problem(s)\n")

    j = doctor(netwine, "--json")
    assert (j.status, j.err) == (0, "")
    document = json.loads(j.out)
    assert j.out == json.dumps(document, ensure_ascii=False, separators=(",", ":")) + "\n"
    assert [f["severity"] for f in document["findings"]] == ["ok"] * 10
    assert (document["version"], document["command"], document["problems"], document["warnings"]) == (
        1, "doctor", 0, 0)


def missing_password(wine):
    r = wine.run(BIN / "registry_tool.exe", "add", USER, SHARE, "Norvex___fileserver_projects_CORP_jdoe")
    assert r.status == 0, r.err


def invalid_registry(wine):
    wine.registry_file.parent.mkdir(parents=True, exist_ok=True)
    wine.registry_file.write_text("[{", encoding="utf-8")


def leftover_temporary(wine):
    assert wine.norvex("store", "-u", USER, "-r", SHARE, PASSWORD).status == 0
    wine.registry_file.with_name(wine.registry_file.name + ".tmp-17-0").write_bytes(b"[\n  {")


def remembered_without_password(wine):
    remember(wine, "Y", f"\\\\{LIVE}\\home")


def several_candidates(wine):
    for user in (USER, "CORP\\admin"):
        assert wine.norvex("store", "-u", user, "-r", LIVE_SHARE, PASSWORD).status == 0
    remember(wine, "Z", LIVE_SHARE)


def server_held_by_another_user(wine):
    assert wine.norvex("store", "-u", USER, "-r", LIVE_SHARE, PASSWORD).status == 0
    remember(wine, "Z", LIVE_SHARE)
    wine.net.seed({"local": "Y:", "remote": f"\\\\{LIVE}\\home", "user": "CORP\\admin"})


def elevated(wine):
    unlink_sessions(wine)


# Each case: how the prefix is spoilt, then the one finding that is not OK:
# check, severity, message and fix (with {path} and {who} filled in).
CASES = {
    "missing-password": (missing_password, "stored_credentials", "problem",
                         f"The password of {USER} for {SHARE} is missing from Credential Manager.",
                         f"Store it again with: norvex store -u {USER} -r {SHARE}; or drop the record with: "
                         "norvex cleanup"),
    "invalid-registry": (invalid_registry, "registry_file", "problem",
                         "The registry file {path} is not a valid registry: norvex reads it as empty.",
                         "Correct it by hand; otherwise the next norvex store keeps it as {path}.invalid-<time> and "
                         "starts a new one."),
    "leftover-temporary": (leftover_temporary, "registry_file", "warning",
                           "Interrupted saves left 1 temporary file beside {path}.",
                           "The next change of the registry (norvex store, delete or cleanup) removes them; or "
                           "delete them with: del {path}.tmp-*"),
    "remembered-without-password": (
        remembered_without_password, "remembered_drives", "warning",
        f"Y: (\\\\{LIVE}\\home) is remembered, but norvex holds no password for it: norvex reconnect skips it, "
        "and Windows brings it back at logon only if the user's own logon is accepted there.",
        f"If the share needs another account, store its password: norvex store -u <username> -r \\\\{LIVE}\\home"),
    "several-candidates": (
        several_candidates, "remembered_drives", "problem",
        f"Z: ({LIVE_SHARE}) will not come back at logon: several stored credentials fit it ({USER}, CORP\\admin), "
        "and norvex reconnect cannot choose.",
        f"Map it again as the right user, so that Windows remembers the user: norvex map -d Z: -u <username> -r "
        f"{LIVE_SHARE} --persistent; or delete the credentials that are not needed: norvex delete -u <username> -r "
        f"{LIVE_SHARE}"),
    "server-held-by-another-user": (
        server_held_by_another_user, "server_conflict", "problem",
        f"Z: ({LIVE_SHARE}) cannot be reconnected as {USER} now (error 1219): the server is connected under "
        f"another user name (Y: \\\\{LIVE}\\home as {{who}}), and Windows allows one user name per server.",
        "Disconnect it first: norvex unmap -d Y:; or remember the drive under another name of the server (its IP "
        "address or a DNS alias)."),
    "elevated": (elevated, "elevated_session", "warning",
                 "This console is elevated (run as administrator): drives mapped here are not seen by Explorer and "
                 "the user's other programs, nor theirs here.",
                 "Run norvex from a console that is not elevated, or set EnableLinkedConnections to 1 (DWORD) "
                 "under HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System and restart Windows."),
}


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_doctor_finds_each_trouble_with_its_fix(netwine, case):
    spoil, check, severity, message, fix = case
    spoil(netwine)
    fill = {"path": registry_path(netwine), "who": wine_user(netwine)}
    message, fix = message.format(**fill), fix.format(**fill)
    status = 1 if severity == "problem" else 0

    r = doctor(netwine)
    assert (r.status, r.err) == (status, "")
    tag = "[PROBLEM]" if severity == "problem" else "[WARNING]"
    assert f"\n{tag} {message}\n  Fix: {fix}\n" in r.body
    assert [line for line in r.body.splitlines() if line.startswith(("[WARNING]", "[PROBLEM]"))] == [
        f"{tag} {message}"]
    assert r.body.endswith(f" OK, {int(severity == 'warning')} warning(s), {status} problem(s)\n")

    j = doctor(netwine, "--json")
    assert (j.status, j.err) == (status, "")
    trouble = [f for f in json.loads(j.out)["findings"] if f["severity"] != "ok"]
    assert [(f["check"], f["severity"], f["message"], f["fix"]) for f in trouble] == [
        (check, severity, message, fix)]


def test_doctor_finds_a_registry_file_it_cannot_write(netwine):
    assert netwine.norvex("store", "-u", USER, "-r", SHARE, PASSWORD).status == 0
    # As root, only the immutable flag keeps a file from being written to.
    if subprocess.run(["chattr", "+i", str(netwine.registry_file)], capture_output=True).returncode != 0:
        pytest.skip("chattr +i is not available here")
    try:
        r = doctor(netwine)
    finally:
        subprocess.run(["chattr", "-i", str(netwine.registry_file)], check=True)
    assert r.status == 1
    assert f"[PROBLEM] The registry file {registry_path(netwine)} can be read but not written: " in r.body
    assert (f"  Fix: Give the user write access to the file and its folder (a read-only file: attrib -r "
            f"{registry_path(netwine)}).\n") in r.body


def test_doctor_reports_the_smb_client_settings(netwine):
    reg(netwine, "add", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\LanmanWorkstation\\Parameters", "/v",
        "RequireSecuritySignature", "/t", "REG_DWORD", "/d", "1", "/f")
    reg(netwine, "add", "HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\LanmanWorkstation", "/v",
        "AllowInsecureGuestAuth", "/t", "REG_DWORD", "/d", "0", "/f")

    r = doctor(netwine)

    assert r.status == 0
    assert ("[OK] Guest logons to SMB servers are refused (AllowInsecureGuestAuth 0 in "
            "HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\LanmanWorkstation): a NAS share that allows only guest "
            "access fails with error 1272; give it a user account on the NAS and store that.\n") in r.body
    assert ("[OK] The SMB client requires signing (RequireSecuritySignature 1 in "
            "HKLM\\SYSTEM\\CurrentControlSet\\Services\\LanmanWorkstation\\Parameters): a NAS that cannot sign "
            "fails, often with error 53; update its SMB settings or firmware.\n") in r.body
