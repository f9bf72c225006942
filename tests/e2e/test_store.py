"""norvex store under Wine: the password from the command line or typed at the
hidden prompt, what reaches Credential Manager and what the registry records."""

import json
import re

import pytest

from conftest import BANNER, BIN
from pty_session import run_in_pty

USER = "CORP\\jdoe"
PATH = "\\\\fileserver\\projects"
SERVICE = "Norvex___fileserver_projects_CORP_jdoe"
TARGET = USER + "." + SERVICE
WARNING = "WARNING: Password provided on command line may be visible to other processes.\n"
HINT = "\nFor help, run: norvex --help\n"
SUCCESS = ("[SUCCESS] Credentials stored successfully in Windows Credential Manager\n"
           f"  Service: {SERVICE}\n"
           f"  Username: {USER}\n"
           f"  Remote Path: {PATH}\n"
           "  Registry: Updated\n")
DATE = re.compile(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC\Z")


def stored_password(wine, target=TARGET):
    """The password of `target` in the prefix's vault, or None when there is none."""
    run = wine.run(BIN / "vault_inspect.exe", "read", target)
    if run.status != 0:
        return None
    fields = dict(line.split(": ", 1) for line in run.out.splitlines() if ": " in line)
    blob = next(v for k, v in fields.items() if "blob" in k.lower() and "size" not in k.lower())
    return bytes.fromhex(blob.replace(" ", "")).decode("utf-16-le")


def registry_records(wine):
    text = wine.registry_file.read_text(encoding="utf-8")
    records = json.loads(text)
    # The file is written in one fixed layout.
    assert text == json.dumps(records, indent=2, ensure_ascii=False)
    return records


def store_in_pty(wine, keys: bytes, *args):
    return run_in_pty(wine, BIN / "norvex.exe", "store", "-u", USER, "-r", PATH, *args,
                      typing=[("Enter password: ", keys)])


@pytest.fixture(autouse=True)
def needs_vault_inspect():
    if not (BIN / "vault_inspect.exe").exists():
        pytest.fail("vault_inspect.exe is missing: build the vault_inspect target")


def test_password_word_is_stored_with_a_warning(wine):
    run = wine.norvex("store", "-u", USER, "-r", PATH, " s3cr\u00e9t \u00e4")
    assert (run.status, run.err, run.body) == (0, WARNING, SUCCESS)
    assert stored_password(wine) == " s3cr\u00e9t \u00e4"
    [record] = registry_records(wine)
    assert (record["username"], record["remote_path"], record["service_name"]) == (USER, PATH, SERVICE)
    assert DATE.match(record["stored_date"])


@pytest.mark.parametrize("keys, password", [
    (b"Tr0ub4dor&3 x\r", "Tr0ub4dor&3 x"),
    (b"wrong\x15right\r", "right"),
    ("Passw\u00f6rt\r".encode(), "Passw\u00f6rt"),
], ids=["plain", "ctrl-u", "non-ascii"])
def test_typed_password_is_hidden_and_stored_exactly(wine, keys, password):
    run = store_in_pty(wine, keys)
    assert run.status == 0, run.text
    assert run.text == BANNER + "Enter password: \n" + SUCCESS
    assert stored_password(wine) == password
    assert [r["username"] for r in registry_records(wine)] == [USER]


def test_ctrl_c_at_the_hidden_prompt_ends_as_interrupted_and_stores_nothing(wine):
    run = store_in_pty(wine, b"half\x03")
    # STATUS_CONTROL_C_EXIT (0xC000013A), of which the Linux side sees the low byte.
    assert run.status == 0x3A, run.text
    assert "[SUCCESS]" not in run.text and "[ERROR]" not in run.text
    assert stored_password(wine) is None
    assert not wine.registry_file.exists()


def test_prompts_reach_the_console_when_standard_output_is_redirected(wine):
    out = wine.work / "out.txt"
    with open(out, "wb") as stdout:
        run = run_in_pty(wine, BIN / "norvex.exe", "store", "-u", USER, "-r", PATH,
                         typing=[("Enter password: ", b"pw\r")], stdout=stdout)
    assert run.status == 0, run.text
    assert run.text == "Enter password: \n"
    assert out.read_text(encoding="utf-8") == BANNER + SUCCESS
    assert stored_password(wine) == "pw"

    with open(out, "wb") as stdout:
        run = run_in_pty(wine, BIN / "norvex.exe", "delete", "-u", USER, "-r", PATH,
                         typing=[("Are you sure? (y/N): ", b"y\r")], stdout=stdout)
    assert run.status == 0, run.text
    assert run.text == "Are you sure? (y/N): y\n"
    assert "Are you sure" not in out.read_text(encoding="utf-8")
    assert "[SUCCESS] Credentials deleted" in out.read_text(encoding="utf-8")
    assert stored_password(wine) is None


def test_enter_alone_is_refused(wine):
    run = store_in_pty(wine, b"\r")
    assert run.status == 1
    assert run.text == BANNER + "Enter password: \n[ERROR] Password cannot be empty\n" + HINT
    assert stored_password(wine) is None
    assert not wine.registry_file.exists()


def test_prompt_without_a_console_fails(wine):
    run = wine.norvex("store", "-u", USER, "-r", PATH, stdin=b"secret\r\n")
    assert run.status == 1
    assert run.body == "Enter password: "
    m = re.fullmatch(r"\nError reading password: (.+ \(os error \d+\))\n"
                     r"\[ERROR\] Failed to read password: (.+ \(os error \d+\))\n" + re.escape(HINT), run.err)
    assert m and m[1] == m[2], run.err
    assert stored_password(wine) is None
    assert not wine.registry_file.exists()


def test_storing_again_replaces_the_password_and_moves_the_record_last(wine):
    other = {"username": "CORP\\asmith", "remote_path": "\\\\nas01\\backup",
             "service_name": "Norvex___nas01_backup_CORP_asmith", "stored_date": "2024-01-02 03:04:05 UTC"}
    old = {"username": USER, "remote_path": PATH, "service_name": SERVICE, "stored_date": "2001-01-01 00:00:00 UTC"}
    wine.registry_file.parent.mkdir(parents=True)
    wine.registry_file.write_text(json.dumps([old, other], indent=2))

    for password in ("first", "second"):
        run = wine.norvex("store", "-u", USER, "-r", PATH, password)
        assert (run.status, run.body) == (0, SUCCESS), run.err

    assert stored_password(wine) == "second"
    records = registry_records(wine)
    assert records[0] == other
    assert len(records) == 2 and records[1]["username"] == USER and records[1]["remote_path"] == PATH
    assert records[1]["stored_date"] != old["stored_date"] and DATE.match(records[1]["stored_date"])


@pytest.mark.parametrize("args, error, target", [
    (["-u", USER, "-r", "fileserver\\projects", "pw"],
     "Invalid UNC path format: 'fileserver\\projects'. Expected format: '\\\\server\\share'",
     USER + ".Norvex_fileserver_projects_CORP_jdoe"),
    # 1281 UTF-16 code units in 1280 characters: the last one takes two units.
    (["-u", USER, "-r", PATH, "p" * 1279 + "\U0001F600"],
     "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars", TARGET),
], ids=["unc-path", "password-too-long"])
def test_refused_store_writes_nothing(wine, args, error, target):
    run = wine.norvex("store", *args)
    assert run.status == 1
    warning = WARNING if "password" in error else ""
    assert (run.body, run.err) == ("", warning + f"[ERROR] {error}\n" + HINT)
    assert stored_password(wine, target) is None
    assert not wine.registry_file.exists()


def test_share_whose_credential_belongs_to_another_recorded_share_is_refused(wine):
    first, second = "\\\\fs\\sales-2024", "\\\\fs\\sales_2024"
    assert wine.norvex("store", "-u", USER, "-r", first, "one").status == 0
    before = wine.registry_file.read_bytes()
    target = USER + ".Norvex___fs_sales_2024_CORP_jdoe"

    run = wine.norvex("store", "-u", USER, "-r", second, "two")

    # With the password on the command line the check is made under the registry's lock, after the warning.
    assert (run.status, run.body) == (1, "")
    assert run.err == WARNING + (
        f"[ERROR] The password for user '{USER}' and '{second}' would replace the one stored for user '{USER}' "
        f"and '{first}': both are kept in Credential Manager under the same name, {target}. To store this one, "
        f"first free the name with: norvex delete -u {USER} -r {first}\n" + HINT)
    assert stored_password(wine, target) == "one"
    assert wine.registry_file.read_bytes() == before

    # The same pair in another case is an update of that pair.
    run = wine.norvex("store", "-u", USER.lower(), "-r", first.upper(), "three")
    assert run.status == 0, run.err
    assert stored_password(wine, target) == "three"
    assert [(r["username"], r["remote_path"]) for r in registry_records(wine)] == [(USER.lower(), first.upper())]


def test_control_characters_are_refused_and_shown_escaped(wine):
    run = wine.norvex("store", "-u", "bob\r\n[SUCCESS] fake line", "-r", PATH, "pw")
    assert (run.status, run.body) == (1, "")
    assert run.err == ("[ERROR] Username cannot contain control characters: "
                       "'bob<U+000D><U+000A>[SUCCESS] fake line'\n" + HINT)
    assert not wine.registry_file.exists()


def test_answers_typed_at_the_console_choose_and_confirm(wine):
    """Stored credentials removed again through the numbered choice and the
    y/N question, both answered at a console."""
    other_path, other_target = "\\\\nas01\\backup", USER + ".Norvex___nas01_backup_CORP_jdoe"
    for path in (PATH, other_path):
        assert wine.norvex("store", "-u", USER, "-r", path, "pw").status == 0

    run = run_in_pty(wine, BIN / "norvex.exe", "delete", "-u", USER,
                     typing=[("or 'q' to quit: ", " 2 \r"), ("Are you sure? (y/N): ", "\u3000Yes\r")])
    assert run.status == 0, run.text
    assert "[SUCCESS] Credentials deleted from Windows Credential Manager\n" in run.text
    assert stored_password(wine, other_target) is None
    assert stored_password(wine) == "pw"


def test_redirected_answer_that_is_not_utf8_is_an_error(wine):
    assert wine.norvex("store", "-u", USER, "-r", PATH, "pw").status == 0
    run = wine.norvex("delete", "-u", USER, "-r", PATH, stdin=b"\xffy\n")
    assert run.status == 1
    assert run.body.endswith("Are you sure? (y/N): ")
    assert run.err == "[ERROR] stream did not contain valid UTF-8\n" + HINT
    assert stored_password(wine) == "pw"
