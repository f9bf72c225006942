"""Credential Manager that cannot be asked, and a credential whose data is no
password: every command that must ask the vault says it could not, with the
system's message, and exits 1; nothing is reported missing, deleted or dropped
that is still there."""

import json
import pytest

from conftest import BIN, system_message
from netsim import netsim_base, netwine, remember  # noqa: F401 (fixtures)

USER = "CORP\\v"
SHARE = "\\\\fs\\proj"
TARGET = "CORP\\v.Norvex___fs_proj_CORP_v"
HINT = "\nFor help, run: norvex --help\n"


def vault(wine, *args):
    run = wine.run(BIN / "vault_inspect.exe", *args)
    assert run.status == 0, run.err
    return run


def stored(wine, target):
    return wine.run(BIN / "vault_inspect.exe", "read", target).status == 0


def test_a_vault_that_cannot_be_asked_fails_every_command_that_asks_it(wine):
    assert wine.norvex("store", "-u", USER, "-r", SHARE, "pw").status == 0
    registry = wine.registry_file.read_bytes()
    # An empty DACL on the key that holds Wine's vault: CredReadW fails with 1312.
    vault(wine, "deny")
    try:
        error = "[ERROR] Windows Credential Manager could not be asked: " + system_message(wine, 1312) + "\n"
        for args in (["delete", "-u", USER, "-r", SHARE, "--yes"], ["delete", "-u", USER, "--yes"],
                     ["check", "-u", USER, "-r", SHARE], ["check", "-u", USER], ["cleanup"]):
            run = wine.norvex(*args)
            assert (run.status, run.err) == (1, error + HINT), args
            assert "No credentials found" not in run.out, args
            assert "[SUCCESS]" not in run.out, args

        run = wine.norvex("list")
        assert (run.status, run.err) == (1, error + HINT)
        assert "[UNKNOWN] Remote Path: " + SHARE + "\n" in run.body
        assert "[MISSING]" not in run.body

        run = wine.norvex("list", "--json")
        assert (run.status, run.err) == (1, error + HINT)
        assert [c["state"] for c in json.loads(run.out)["credentials"]] == ["unknown"]
    finally:
        vault(wine, "allow")
    assert wine.registry_file.read_bytes() == registry
    assert stored(wine, TARGET)


def test_status_and_reconnect_with_a_vault_that_cannot_be_asked_fail(netwine):
    assert netwine.norvex("store", "-u", USER, "-r", SHARE, "pw").status == 0
    remember(netwine, "P:", SHARE)
    vault(netwine, "deny")
    try:
        error = "[ERROR] Windows Credential Manager could not be asked: " + system_message(netwine, 1312) + "\n"
        run = netwine.norvex("status")
        assert (run.status, run.err) == (1, error + HINT)
        assert "[UNKNOWN] User: " + USER + "\n" in run.body
        assert "To connect it now" not in run.body

        run = netwine.norvex("status", "--json")
        assert (run.status, run.err) == (1, error + HINT)
        [drive] = json.loads(run.out)["drives"]
        assert [c["state"] for c in drive["credentials"]] == ["unknown"]
        assert drive["plan"] == {"decision": "fail", "reason": "vault_unavailable"}

        # doctor says the same of the drive, not that no password is stored.
        run = netwine.norvex("doctor", "--json")
        assert run.status == 1
        [finding] = [f for f in json.loads(run.out)["findings"] if f["drive"] == "P:"]
        assert (finding["severity"], finding["message"]) == (
            "problem", "P: (" + SHARE + ") cannot be judged: Windows Credential Manager could not be asked: " +
            system_message(netwine, 1312) + "; norvex reconnect fails on it while Credential Manager cannot be asked.")
        assert finding["plan"] == {"decision": "fail", "reason": "vault_unavailable"}

        run = netwine.norvex("reconnect")
        assert run.status == 1
        assert "[SUCCESS]" not in run.out
    finally:
        vault(netwine, "allow")
    assert netwine.net.calls() == []


@pytest.mark.parametrize("blob", ["410042",          # three bytes: no UTF-16 text
                                  "700000007700"])   # "p", NUL, "w": sent, it would be cut short
def test_a_credential_whose_data_is_no_password_is_shown_kept_and_deleted(wine, blob):
    assert wine.norvex("store", "-u", USER, "-r", SHARE, "pw").status == 0
    vault(wine, "write", TARGET, USER, blob)

    run = wine.norvex("list")
    assert (run.status, run.err) == (0, "")
    assert "[UNREADABLE] Remote Path: " + SHARE + "\n" in run.body
    run = wine.norvex("check", "-u", USER, "-r", SHARE)
    assert (run.status, run.err) == (0, "")
    assert run.body.startswith("[WARNING] A credential is stored for user 'CORP\\v' and path '\\\\fs\\proj', "
                               "but what it holds is not a password\n")

    run = wine.norvex("cleanup")
    assert (run.status, run.err) == (0, "")
    assert "[WARNING] Kept the record of CORP\\v on \\\\fs\\proj: its credential is stored, but what it holds " \
           "is not a password.\n" in run.body
    assert run.body.endswith("[SUCCESS] No orphaned entries; 1 kept whose credential holds no password (see above)\n")
    assert [r["remote_path"] for r in json.loads(wine.registry_file.read_text())] == [SHARE]

    run = wine.norvex("delete", "-u", USER, "-r", SHARE, "--yes")
    assert (run.status, run.err) == (0, "")
    assert run.body == ("[SUCCESS] Credentials deleted from Windows Credential Manager\n"
                        "  Registry: Updated\n")
    assert not stored(wine, TARGET)
    assert json.loads(wine.registry_file.read_text()) == []
