"""The life of a mapped drive under Wine, through the test network provider and
the real HKCU\\Network entries: map persistently, status, reconnect after the
connection is dropped, unmap; and each command's failures."""

import json

import pytest

from conftest import BANNER
from netsim import netsim_base, netwine, remember, remembered  # noqa: F401 (fixtures)

USER = "CORP\\jdoe"
SHARE = "\\\\fileserver\\projects"
SERVICE = "Norvex___fileserver_projects_CORP_jdoe"
PASSWORD = "Tr0ub4dor&3"


def error_report(message):
    return f"[ERROR] {message}\n\nFor help, run: norvex --help\n"


def store(wine, user=USER, share=SHARE, password=PASSWORD):
    r = wine.norvex("store", "-u", user, "-r", share, password)
    assert r.status == 0, r.err


def stored_date(wine):
    return json.loads(wine.registry_file.read_text(encoding="utf-8"))[0]["stored_date"]


def drop_connections(wine):
    """What a logoff leaves: the provider holds no connection, the profile still
    remembers the mappings."""
    wine.net.seed()


def test_map_status_reconnect_unmap(netwine):
    store(netwine)
    assert netwine.norvex("map", "-d", "Z:", "-u", USER, "-r", SHARE, "--persistent").status == 0
    date = stored_date(netwine)
    credential = ["   [OK] User: CORP\\jdoe", f"     Service: {SERVICE}", f"     Stored: {date}"]

    r = netwine.norvex("status")
    assert (r.status, r.err) == (0, "")
    assert r.body.splitlines() == ["Network drives of this user:", "", f"Z: {SHARE}",
                                   "   State: connected, remembered (restored at logon)", *credential]

    drop_connections(netwine)
    r = netwine.norvex("status")
    assert r.body.splitlines() == ["Network drives of this user:", "", f"Z: {SHARE}",
                                   "   State: not connected, remembered (restored at logon)", *credential,
                                   "   To connect it now, run: norvex reconnect"]

    r = netwine.norvex("reconnect")
    assert (r.status, r.err) == (0, "")
    assert r.body == ("Reconnecting remembered network drives...\n\n"
                      f"Reconnecting Z: to {SHARE} as {USER}...\n"
                      "[SUCCESS] Network share mapped successfully to Z: (persistent)\n\n"
                      "[SUCCESS] Remembered drives: 1 reconnected, 0 skipped, 0 connected already\n")
    reconnected = netwine.net.calls()[-1]
    assert {k: reconnected[k] for k in ("local", "remote", "user", "password_length", "flags", "result")} == {
        "local": "Z:", "remote": SHARE, "user": USER, "password_length": str(len(PASSWORD)), "flags": "1",
        "result": "0"}
    assert netwine.net.connections() == [{"local": "Z:", "remote": SHARE, "user": USER}]
    assert remembered(netwine, "Z")["RemotePath"] == SHARE

    # Connected already: nothing reaches the network.
    r = netwine.norvex("reconnect")
    assert r.body.endswith(f"[INFO] Z: is connected already ({SHARE})\n\n"
                           "[SUCCESS] Remembered drives: 0 reconnected, 0 skipped, 1 connected already\n")
    assert len(netwine.net.calls()) == 2

    r = netwine.norvex("unmap", "-d", "z")
    assert (r.status, r.err) == (0, "")
    assert r.body == ("Disconnecting network drive Z:...\n"
                      "[SUCCESS] Drive Z: disconnected; it will not be restored at logon\n")
    assert [(c["name"], c["force"]) for c in netwine.net.calls("cancel")] == [("Z:", "0")]
    assert netwine.net.connections() == []
    assert remembered(netwine, "Z") is None

    r = netwine.norvex("status")
    assert (r.status, r.body) == (0, "[INFO] No network drives are connected or remembered for this user\n")
    # The password stays stored for the next map.
    assert "[OK] Remote Path: " + SHARE in netwine.norvex("list").body


def test_status_json_lists_connected_and_remembered_drives(netwine):
    store(netwine)
    netwine.net.seed({"local": "Y:", "remote": "\\\\nas01\\scratch"})
    remember(netwine, "Z", SHARE.upper() + "\\")

    r = netwine.norvex("status", "--json")
    assert (r.status, r.err) == (0, "")
    # One document on one line (the entry may still print its banner before it).
    text = r.out.removeprefix(BANNER)
    assert text.endswith("}\n") and text.count("\n") == 1
    document = json.loads(text)
    assert document == {"version": 1, "command": "status", "drives": [
        {"drive": "Y:", "remote_path": "\\\\nas01\\scratch", "connected": True, "remembered": False,
         "remembered_user": None, "credentials": [], "drive_letter": True, "plan": None},
        {"drive": "Z:", "remote_path": "\\\\FILESERVER\\PROJECTS\\", "connected": False, "remembered": True,
         "remembered_user": None, "credentials": [
             {"username": USER, "remote_path": SHARE, "service_name": SERVICE, "stored_date": stored_date(netwine),
              "state": "ok"}], "drive_letter": True,
         "plan": {"decision": "connect", "reason": None}}]}


def test_status_fails_when_the_enumeration_never_fits(netwine):
    netwine.net.seed({"local": "Y:", "remote": "\\\\nas01\\scratch"})
    # Every read asks for more room: the buffer grows a bounded number of times.
    netwine.net.script(enum=[234])
    for args in (["status"], ["status", "--json"]):
        r = netwine.norvex(*args)
        assert r.status == 1
        assert r.out.removeprefix(BANNER) == ""
        assert r.err.startswith("[ERROR] Cannot list the network drives: ")
        assert r.err.endswith(" (os error 234)\n\nFor help, run: norvex --help\n")


def test_reconnect_skips_drives_without_one_password_and_fails_on_a_refused_one(netwine):
    store(netwine)
    store(netwine, user="CORP\\admin")
    store(netwine, share="\\\\nas01\\home")
    remember(netwine, "X", "\\\\nas01\\scratch")
    remember(netwine, "Y", "\\\\nas01\\home")
    remember(netwine, "Z", SHARE)
    netwine.net.script(5)

    r = netwine.norvex("reconnect", "--max-retries", "3")
    assert r.status == 1
    assert r.body == (
        "Reconnecting remembered network drives...\n\n"
        "[INFO] X: skipped: no password stored for \\\\nas01\\scratch\n"
        f"Reconnecting Y: to \\\\nas01\\home as {USER}...\n"
        f"[INFO] Z: skipped: several stored credentials for {SHARE}; map it by hand with one of:\n"
        f"  norvex map -d Z: -u {USER} -r {SHARE} --persistent\n"
        f"  norvex map -d Z: -u CORP\\admin -r {SHARE} --persistent\n\n")
    assert r.err == ("[WARNING] Y: was not reconnected: Access denied. Check credentials and permissions for "
                     "'\\\\nas01\\home'\n" + error_report(
                         "1 remembered drive(s) could not be reconnected (0 reconnected, 2 skipped, 0 connected "
                         "already)"))
    # Access denied stops at once, as for map.
    assert [(c["local"], c["result"]) for c in netwine.net.calls()] == [("Y:", "5")]
    assert netwine.net.connections() == []


def test_unmap_forgets_a_remembered_drive_that_is_not_connected(netwine):
    remember(netwine, "Q", "\\\\srv\\old")
    remember(netwine, "R", "\\\\srv\\other")

    r = netwine.norvex("unmap", "-d", "q:")
    assert (r.status, r.err) == (0, "")
    assert r.body == ("Disconnecting network drive Q:...\n"
                      "[SUCCESS] Drive Q: was not connected; its remembered mapping to \\\\srv\\old is forgotten and "
                      "will not be restored at logon\n")
    assert remembered(netwine, "Q") is None
    assert remembered(netwine, "R")["RemotePath"] == "\\\\srv\\other"


@pytest.mark.parametrize("cancel,message", [
    (2401, "Drive Z: has open files or folders. Close them and try again, or disconnect anyway (unsaved changes to "
           "those files are lost) with: norvex unmap -d Z: --force"),
    (2404, "Drive Z: is in use by a running program (or is a console's current drive). Close the program or "
           "change to another drive and try again, or disconnect anyway with: norvex unmap -d Z: --force"),
], ids=["open-files", "device-in-use"])
def test_unmap_refused_keeps_the_drive_until_forced(netwine, cancel, message):
    netwine.net.seed({"local": "Z:", "remote": SHARE})
    remember(netwine, "Z", SHARE)
    netwine.net.script(cancel=[cancel])

    r = netwine.norvex("unmap", "-d", "Z")
    assert (r.status, r.err) == (1, error_report(message))
    assert r.body == "Disconnecting network drive Z:...\n"
    assert len(netwine.net.connections()) == 1
    assert remembered(netwine, "Z")["RemotePath"] == SHARE

    netwine.net.script()
    r = netwine.norvex("unmap", "-d", "Z", "--force")
    assert r.status == 0, r.err
    assert [(c["force"], c["result"]) for c in netwine.net.calls("cancel")] == [("0", str(cancel)), ("1", "0")]
    assert netwine.net.connections() == []
    assert remembered(netwine, "Z") is None


# A new profile has never remembered a drive: not even the key that holds them exists.
def test_a_profile_without_network_drives(netwine):
    r = netwine.norvex("status")
    assert (r.status, r.body, r.err) == (0, "[INFO] No network drives are connected or remembered for this user\n", "")
    r = netwine.norvex("reconnect")
    assert (r.status, r.body, r.err) == (0, "[INFO] No remembered network drives to reconnect\n", "")

    r = netwine.norvex("unmap", "-d", "Q:")
    assert r.status == 1
    assert r.body == "Disconnecting network drive Q:...\n"
    assert r.err == error_report(
        "Drive Q: is not a network drive, or it is not connected. To see the network drives, run: norvex status")
