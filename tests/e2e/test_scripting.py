"""norvex driven by scripts under Wine: the --json documents of list and check,
parsed back and compared with the registry and the vault, and the password
handed over on standard input."""

import json
import subprocess

import pytest

from conftest import BANNER, BIN, WINE64, Run, wine_env
from pty_session import run_in_pty
from test_store import HINT, PATH, SERVICE, SUCCESS, TARGET, USER, registry_records, stored_password

# A user and share with non-ASCII names, and records the vault cannot answer for.
NON_ASCII_USER, NON_ASCII_PATH = "J\u00fcrgen.Gro\u00df", "\\\\nas\\Ablage-\u00fc"
GONE = {"username": "CORP\\gone", "remote_path": "\\\\nas01\\old", "service_name": "Norvex___nas01_old_CORP_gone",
        "stored_date": "2024-01-02 03:04:05 UTC"}
UNNAMEABLE = {"username": "u" * 514, "remote_path": "\\\\x\\y", "service_name": "Norvex___x_y_u",
              "stored_date": "2024-01-02 03:04:05 UTC"}


def target(record):
    return record["username"] + "." + record["service_name"]


def document(run: Run):
    """Standard output as exactly one JSON document: UTF-8 without a byte order
    mark, compact on one line, no banner before it and nothing after it."""
    assert run.out_bytes.endswith(b"\n") and run.out_bytes.count(b"\n") == 1, run.out_bytes
    assert not run.out_bytes.startswith(b"\xef\xbb\xbf")
    return json.loads(run.out_bytes.decode("utf-8"))


def write_registry(wine, records):
    wine.registry_file.parent.mkdir(parents=True, exist_ok=True)
    wine.registry_file.write_text(json.dumps(records, indent=2, ensure_ascii=False), encoding="utf-8")


@pytest.fixture
def stored(wine):
    """Two credentials stored by norvex (one with non-ASCII names), then a record
    whose credential is gone and one whose user name the vault cannot take."""
    for user, path in ((USER, PATH), (NON_ASCII_USER, NON_ASCII_PATH)):
        assert wine.norvex("store", "-u", user, "-r", path, "pw").status == 0
    records = registry_records(wine) + [GONE, UNNAMEABLE]
    write_registry(wine, records)
    return records


def test_list_json_shows_every_record_in_registry_order_with_its_state(wine, stored):
    run = wine.norvex("list", "--json")
    assert (run.status, run.err) == (0, "")
    states = ["ok", "ok", "missing", "error"]
    assert document(run) == {"version": 1, "command": "list",
                             "credentials": [dict(r, state=s) for r, s in zip(stored, states)],
                             "unrecorded_credentials": []}
    # The states agree with the vault itself.
    assert [stored_password(wine, target(r)) is not None for r in stored[:3]] == [True, True, False]


def test_check_json_shows_every_record_of_the_user_with_its_state(wine, stored):
    write_registry(wine, stored + [dict(GONE, username=USER, service_name="Norvex___nas01_old_CORP_jdoe")])
    run = wine.norvex("check", "-u", USER, "--json")
    assert (run.status, run.err) == (0, "")
    mine = [r for r in registry_records(wine) if r["username"] == USER]
    assert document(run) == {"version": 1, "command": "check", "username": USER,
                             "credentials": [dict(mine[0], state="ok"), dict(mine[1], state="missing")]}

    run = wine.norvex("check", "--json", "-u", NON_ASCII_USER)
    assert document(run)["credentials"] == [dict(stored[1], state="ok")]


@pytest.mark.parametrize("user, path, state", [
    (USER, PATH, "ok"),
    (USER, "\\\\fileserver\\other", "missing"),
])
def test_check_json_with_a_path_asks_the_vault(wine, stored, user, path, state):
    wine.registry_file.write_text("[]")  # not read with a path
    run = wine.norvex("check", "--json", "-u", user, "-r", path)
    assert (run.status, run.err) == (0, "")
    service = SERVICE if state == "ok" else "Norvex___fileserver_other_CORP_jdoe"
    assert document(run) == {"version": 1, "command": "check", "username": user, "remote_path": path,
                             "service_name": service, "state": state}


def test_empty_registry_gives_empty_documents(wine):
    run = wine.norvex("list", "--json")
    assert (run.status, run.out_bytes, run.err) == (0, b'{"version":1,"command":"list","credentials":[],"unrecorded_credentials":[]}\n', "")
    run = wine.norvex("check", "-u", USER, "--json")
    assert (run.status, run.err) == (0, "")
    assert document(run) == {"version": 1, "command": "check", "username": USER, "credentials": []}


def test_corrupt_registry_gives_its_warning_and_an_empty_document(wine):
    write_registry(wine, [])
    wine.registry_file.write_text("[{ not json")
    run = wine.norvex("list", "--json")
    assert run.status == 0
    assert document(run) == {"version": 1, "command": "list", "credentials": [], "unrecorded_credentials": []}
    assert "not valid JSON" in run.err


def test_failure_with_json_writes_no_document(wine):
    run = wine.norvex("check", "--json", "-u", "u" * 514, "-r", PATH)
    assert (run.status, run.out) == (1, "")
    assert run.err == "[ERROR] Attribute 'user' is longer than platform limit of 513 chars\n" + HINT


def test_json_flag_with_help_or_usage_error_keeps_the_banner(wine):
    run = wine.norvex("list", "--json", "--help")
    assert run.status == 0 and run.body.startswith("List all stored credentials")
    run = wine.norvex("list", "--json", "--jsn")
    assert (run.status, run.out) == (2, BANNER)


def run_with_stdin_file(wine, path, *args):
    """norvex.exe with standard input redirected from a file, as `< file` does."""
    with open(path, "rb") as stdin:
        p = subprocess.run([WINE64, str(BIN / "norvex.exe"), *args], stdin=stdin, capture_output=True,
                           timeout=120, env=wine_env(wine.path, wine.env))
    return Run(p.returncode, p.stdout, p.stderr)


@pytest.mark.parametrize("source", ["pipe", "file"])
@pytest.mark.parametrize("given, password", [
    (b"pw\n", "pw"),
    (b"pw\r\n", "pw"),
    (b"pw", "pw"),
    ("P\u00e4ssw\u00f6rt \u2713 x\r\n".encode(), "P\u00e4ssw\u00f6rt \u2713 x"),
    (b"first\nsecond\n", "first"),
], ids=["lf", "crlf", "no-line-end", "non-ascii", "two-lines"])
def test_password_from_stdin_is_stored_exactly_and_shown_nowhere(wine, source, given, password):
    args = ("store", "--password-stdin", "-u", USER, "-r", PATH)
    if source == "pipe":
        run = wine.norvex(*args, stdin=given)
    else:
        stdin_file = wine.work / "password.txt"
        stdin_file.write_bytes(given)
        run = run_with_stdin_file(wine, stdin_file, *args)
    assert (run.status, run.err, run.body) == (0, "", SUCCESS)
    assert stored_password(wine) == password
    assert [r["username"] for r in registry_records(wine)] == [USER]
    for text in (run.out_bytes, run.err_bytes, wine.registry_file.read_bytes()):
        assert password.encode() not in text


@pytest.mark.parametrize("given, error", [
    (b"", "Password cannot be empty"),
    (b"\r\n", "Password cannot be empty"),
    (b"caf\xe9\n", "The password on standard input is not valid UTF-8"),
    (b"p" * 1281 + b"\n", "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars"),
], ids=["empty", "line-end-only", "not-utf8", "too-long"])
def test_refused_password_from_stdin_stores_nothing(wine, given, error):
    run = wine.norvex("store", "--password-stdin", "-u", USER, "-r", PATH, stdin=given)
    assert (run.status, run.body, run.err) == (1, "", f"[ERROR] {error}\n" + HINT)
    assert stored_password(wine) is None
    assert not wine.registry_file.exists()


def test_password_stdin_with_a_password_word_is_a_usage_error(wine):
    run = wine.norvex("store", "-u", USER, "-r", PATH, "--password-stdin", "pw", stdin=b"other\n")
    assert (run.status, run.out) == (2, BANNER)
    assert run.err.startswith("error: the argument '[PASSWORD]' cannot be used with '--password-stdin'\n")
    assert stored_password(wine) is None


def test_password_stdin_at_a_console_is_typed_without_echo(wine):
    run = run_in_pty(wine, BIN / "norvex.exe", "store", "--password-stdin", "-u", USER, "-r", PATH,
                     typing=[("Enter password: ", "s3cr\u00e9t\r")])
    assert run.status == 0, run.text
    assert run.text == BANNER + "Enter password: \n" + SUCCESS
    assert stored_password(wine) == "s3cr\u00e9t"


def test_status_json_has_no_banner_either(wine):
    run = wine.norvex("status", "--json")
    assert (run.status, run.err) == (0, "")
    assert document(run) == {"version": 1, "command": "status", "drives": []}
