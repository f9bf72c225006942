"""Which user names count as the same, under Wine: a user name in another letter
case finds the records of that user; "straße" and "STRASSE" stay two users."""

import json

from conftest import BIN
from netsim import netsim_base, netwine, remember  # noqa: F401 (fixtures)

USER = "CORP\\jdoe"
SHARE = "\\\\fileserver\\projects"
SERVICE = "Norvex___fileserver_projects_CORP_jdoe"


def store(wine, user=USER, share=SHARE, password="Tr0ub4dor&3"):
    r = wine.norvex("store", "-u", user, "-r", share, password)
    assert r.status == 0, r.err


def stored_date(wine, user=USER):
    records = json.loads(wine.registry_file.read_text(encoding="utf-8"))
    return next(r["stored_date"] for r in records if r["username"] == user)


def test_check_in_another_case_finds_the_record(wine):
    store(wine)
    r = wine.norvex("check", "-u", "corp\\JDOE")
    assert (r.status, r.err) == (0, "")
    assert r.body == ("Searching registry for credentials for user 'corp\\JDOE'...\n\n"
                      "[SUCCESS] Found 1 valid credential(s) for user 'corp\\JDOE':\n\n"
                      f"  1. Remote Path: {SHARE}\n"
                      f"     Service: {SERVICE}\n"
                      f"     Username: {USER}\n"
                      f"     Stored: {stored_date(wine)}\n\n"
                      "To map any of these shares, run:\n"
                      "  norvex map -d <drive>: -u corp\\JDOE -r <remote_path>\n")


def test_delete_in_another_case_finds_and_deletes_the_record(wine):
    store(wine)
    date = stored_date(wine)
    r = wine.norvex("delete", "-u", "corp\\JDOE", "--yes")
    assert (r.status, r.err) == (0, "")
    assert r.body == ("Found 1 credential for user 'corp\\JDOE':\n"
                      f"  Remote Path: {SHARE}\n"
                      f"  Service: {SERVICE}\n"
                      f"  Stored: {date}\n\n"
                      "[SUCCESS] Credentials deleted from Windows Credential Manager\n"
                      "  Registry: Updated\n")
    assert json.loads(wine.registry_file.read_text(encoding="utf-8")) == []
    assert wine.run(BIN / "vault_inspect.exe", "read", f"{USER}.{SERVICE}").status != 0


def test_status_keeps_strasse_and_strasse_with_sharp_s_apart(netwine):
    # Windows records the user of a mapping in the profile; Wine leaves it empty,
    # so it is written here as Windows would.
    store(netwine, user="strasse")
    store(netwine, user="stra\u00dfe")
    remember(netwine, "Z", SHARE)
    r = netwine.run("reg", "add", "HKCU\\Network\\Z", "/v", "UserName", "/t", "REG_SZ", "/d", "STRASSE", "/f")
    assert r.status == 0, r.err

    r = netwine.norvex("status")
    assert (r.status, r.err) == (0, "")
    assert r.body.splitlines() == ["Network drives of this user:", "", f"Z: {SHARE}",
                                   "   State: not connected, remembered (restored at logon)",
                                   "   Remembered user: STRASSE",
                                   "   [OK] User: strasse",
                                   "     Service: Norvex___fileserver_projects_strasse",
                                   f"     Stored: {stored_date(netwine, 'strasse')}",
                                   "   To connect it now, run: norvex reconnect"]
