"""norvex under Wine against what an attacker or a clumsy administrator hands it:
standard output that cannot take the output, huge answers at the prompts,
text that tries to drive the terminal or reorder a line, names in HKCU\\Network
that are no drive letter, an empty password word and a negative count."""

import json
import os
import subprocess

import pytest

from conftest import BANNER, BIN, wine_env, WINE64
from netsim import netsim_base, netwine, remember, remembered  # noqa: F401 (fixtures)

USER = "CORP\\jdoe"
SHARE = "\\\\fileserver\\projects"
SERVICE = "Norvex___fileserver_projects_CORP_jdoe"
HINT = "\nFor help, run: norvex --help\n"
RECORD = {"username": USER, "remote_path": SHARE, "service_name": SERVICE, "stored_date": "2025-03-14 09:26:53 UTC"}


def write_registry(wine, records):
    wine.registry_file.parent.mkdir(parents=True, exist_ok=True)
    wine.registry_file.write_text(json.dumps(records, indent=2, ensure_ascii=False), encoding="utf-8")


def stored(wine, target):
    return wine.run(BIN / "vault_inspect.exe", "read", target).status == 0


def run_with_stdout(wine, stdout, *args):
    """norvex with standard output on the given file descriptor; standard error captured."""
    p = subprocess.run([WINE64, str(BIN / "norvex.exe"), *args], stdin=subprocess.DEVNULL, stdout=stdout,
                       stderr=subprocess.PIPE, env=wine_env(wine.path, wine.env), timeout=120)
    return p.returncode, p.stderr.decode("utf-8")


def assert_write_failure_reported(status, err):
    prefix = "[ERROR] Could not write to standard output: "
    assert status == 1, err
    assert err.startswith(prefix) and err.endswith(")\n" + HINT), err
    assert "(os error " in err and err.count("[ERROR]") == 1, err


# --- standard output that cannot be written ---------------------------------

def test_json_to_a_full_disk_fails(wine):
    # Enough records that the document is far longer than the banner would be.
    write_registry(wine, [dict(RECORD, username=f"CORP\\user{i}") for i in range(200)])
    with open("/dev/full", "wb") as full:
        status, err = run_with_stdout(wine, full.fileno(), "list", "--json")
    assert_write_failure_reported(status, err)
    assert "(os error 112)" in err  # ERROR_DISK_FULL


def test_output_to_a_pipe_closed_early_fails(wine):
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        status, err = run_with_stdout(wine, write_end, "list")
    finally:
        os.close(write_end)
    assert_write_failure_reported(status, err)


def test_output_cut_short_keeps_a_beginning_without_holes(wine, tmp_path):
    """On a filesystem that fills up, what arrived is the beginning of the output."""
    write_registry(wine, [dict(RECORD, username=f"CORP\\user{i}") for i in range(200)])
    whole = wine.norvex("list", "--json")
    assert whole.status == 0
    mount = tmp_path / "small"
    mount.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", str(mount)],
                      capture_output=True).returncode != 0:
        pytest.skip("cannot mount a small tmpfs here")
    try:
        with open(mount / "out.json", "wb") as out:
            status, err = run_with_stdout(wine, out.fileno(), "list", "--json")
        written = (mount / "out.json").read_bytes()
    finally:
        subprocess.run(["umount", str(mount)], check=True)
    assert_write_failure_reported(status, err)
    assert 0 < len(written) < len(whole.out_bytes)
    assert whole.out_bytes.startswith(written)


# --- answers at the prompts --------------------------------------------------

def test_huge_answers_are_refused_without_being_read_whole(wine):
    other = "\\\\nas01\\backup"
    for path in (SHARE, other):
        assert wine.norvex("store", "-u", USER, "-r", path, "pw").status == 0
    targets = [USER + "." + SERVICE, USER + ".Norvex___nas01_backup_CORP_jdoe"]

    # 8 MB without a line end: read up to the limit, then refused as an answer.
    run = wine.norvex("delete", "-u", USER, stdin=b"1" * (8 << 20), timeout=60)
    assert (run.status, run.err) == (0, "")
    assert run.body.endswith("or 'q' to quit: Invalid choice. Operation cancelled.\n")

    run = wine.norvex("delete", "-u", USER, "-r", SHARE, stdin=b"y" * (8 << 20), timeout=60)
    assert (run.status, run.err) == (0, "")
    assert run.body.endswith("Are you sure? (y/N): Operation cancelled.\n")

    # An answer just within the limit still counts.
    run = wine.norvex("delete", "-u", USER, "-r", SHARE, stdin=b"y" + b" " * (64 * 1024 - 2) + b"\n")
    assert run.status == 0, run.err
    assert [stored(wine, t) for t in targets] == [False, True]


# --- text that must not reach the terminal as it stands ----------------------

def test_words_echoed_from_the_command_line_are_escaped(wine):
    run = wine.norvex("list", "--\x1b[2Jpwn")
    assert run.status == 2
    assert "unexpected argument '--<U+001B>[2Jpwn' found" in run.err
    assert b"\x1b" not in run.err_bytes + run.out_bytes

    run = wine.norvex("unmap", "-d", "\x1b")
    assert (run.status, run.body) == (1, "")
    assert run.err == "[ERROR] Invalid drive letter format: '<U+001B>:'. Expected format: 'C:'\n" + HINT


def test_listing_escapes_bidirectional_controls_and_separators(wine):
    # "\\fs\<RLO>gpj.exe" would show as "\\fs\exe.jpg"; a separator would start a new line.
    tricky = "\\\\fs\\\u202egpj.exe\u2028[OK]\u2066x\u2069\x7f\u0085"
    write_registry(wine, [dict(RECORD, remote_path=tricky)])
    run = wine.norvex("list")
    assert run.status == 0, run.err
    assert "Remote Path: \\\\fs\\<U+202E>gpj.exe<U+2028>[OK]<U+2066>x<U+2069><U+007F><U+0085>\n" in run.body

    run = wine.norvex("list", "--json")
    assert run.status == 0, run.err
    assert "\\\\\\\\fs\\\\\\u202Egpj.exe\\u2028[OK]\\u2066x\\u2069\\u007F\\u0085" in run.out
    assert run.out.isascii()
    assert json.loads(run.out)["credentials"][0]["remote_path"] == tricky


# --- names in HKCU\Network that are no drive letter ---------------------------

ODD_NAMES = ["1", "!", "\u00e4", "\x1b"]


def test_names_that_are_no_drive_letter_are_shown_never_connected_and_can_be_forgotten(netwine):
    assert netwine.norvex("store", "-u", USER, "-r", SHARE, "pw").status == 0
    for name in ODD_NAMES + ["Z"]:
        remember(netwine, name, SHARE)

    run = netwine.norvex("reconnect")
    assert (run.status, run.err) == (0, "")
    assert [c["local"] for c in netwine.net.calls()] == ["Z:"]
    for shown in ("1:", "!:", "\u00e4:", "<U+001B>:"):
        assert (f"[INFO] {shown} skipped: not a drive letter (A: to Z:), so norvex does not connect it\n"
                in run.body)
    assert b"\x1b" not in run.out_bytes
    assert run.body.endswith("[SUCCESS] Remembered drives: 1 reconnected, 4 skipped, 0 connected already\n")

    run = netwine.norvex("status")
    assert run.status == 0, run.err
    assert "Not a drive letter (A: to Z:): norvex never connects it. To forget it, run: norvex unmap -d 1:\n" in run.body
    assert b"\x1b" not in run.out_bytes
    drives = json.loads(netwine.norvex("status", "--json").out)["drives"]
    assert [(d["drive"], d["drive_letter"]) for d in drives] == [
        ("Z:", True), ("\x1b:", False), ("!:", False), ("1:", False), ("\u00e4:", False)]

    for typed, shown in (("1", "1:"), ("!", "!:"), ("\u00e4", "\u00e4:"), ("\x1b", "<U+001B>:")):
        run = netwine.norvex("unmap", "-d", typed)
        assert (run.status, run.err) == (0, ""), typed
        assert run.body.startswith(f"Disconnecting network drive {shown}...\n"), run.body
    for name in ODD_NAMES:
        assert remembered(netwine, name) is None, name
    assert remembered(netwine, "Z")["RemotePath"] == SHARE


# --- refused values ------------------------------------------------------------

def test_empty_password_word_is_refused(wine):
    run = wine.norvex("store", "-u", "A", "-r", "\\\\fs\\share", "")
    assert (run.status, run.body) == (1, "")
    assert run.err == "[ERROR] Password cannot be empty\n" + HINT
    assert not stored(wine, "A.Norvex___fs_share_A")
    assert not wine.registry_file.exists()


@pytest.mark.parametrize("command", ["map", "reconnect"])
def test_negative_count_is_named_as_what_is_wrong(wine, command):
    run = wine.norvex(command, "--max-retries", "-1")
    assert (run.status, run.out) == (2, BANNER)
    assert run.err.startswith(
        "error: invalid value '-1' for '--max-retries <COUNT>': negative numbers are not accepted\n"), run.err


def test_a_name_that_is_no_letter_typed_with_a_colon_is_forgotten_or_refused_never_left(netwine):
    # Typed as status shows it ("1:"), as a letter would be.
    remember(netwine, "1", SHARE)
    run = netwine.norvex("unmap", "-d", "1:")
    assert remembered(netwine, "1") is None, run.out
    assert (run.status, run.err) == (0, "")
    assert run.body.startswith("Disconnecting network drive 1:...\n"), run.body
