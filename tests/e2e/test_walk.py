"""A user's walk through the credential commands under Wine: store shares for
two users, list and check them, lose one credential behind the program's back,
clean the registry up, and delete credentials by share and by user."""

import json

from conftest import BIN

JDOE = "CORP\\jdoe"
PROJECTS = "\\\\fileserver\\projects"
BACKUP = "\\\\nas01\\backup"
BUILDS = "\\\\fileserver\\builds"
SERVICE = {
    (JDOE, PROJECTS): "Norvex___fileserver_projects_CORP_jdoe",
    (JDOE, BACKUP): "Norvex___nas01_backup_CORP_jdoe",
    ("svc_build", BUILDS): "Norvex___fileserver_builds_svc_build",
}
DELETED = "[SUCCESS] Credentials deleted from Windows Credential Manager\n  Registry: Updated\n"


def lines(*ls):
    return "".join(line + "\n" for line in ls)


def records(wine):
    return json.loads(wine.registry_file.read_text(encoding="utf-8"))


def stored_date(wine, user, path):
    (date,) = [r["stored_date"] for r in records(wine) if (r["username"], r["remote_path"]) == (user, path)]
    return date


def writer_layout(recs):
    return json.dumps(recs, indent=2, ensure_ascii=False)


def store(wine, user, path, password):
    r = wine.norvex("store", "-u", user, "-r", path, password)
    assert r.status == 0, r.err


def readable(wine, user, path):
    r = wine.norvex("check", "-u", user, "-r", path)
    assert r.status == 0, r.err
    return r.body.startswith("[SUCCESS] Credentials found")


def listing_groups(body):
    """The list body's user groups as {user: record lines}, after checking the frame around them."""
    head, _, rest = body.partition("\n\n")
    assert head == "All stored credentials:"
    count, _, rest = rest.partition("\n\n")
    groups_text, _, tail = rest.rpartition("\n\nCommands:\n")
    assert tail.startswith("  Check user credentials: norvex check -u <username>\n")
    groups = {}
    for block in groups_text.split("\n\n"):
        user_line, *record_lines = block.split("\n")
        assert user_line.startswith("User: ")
        groups[user_line[len("User: "):]] = record_lines
    return count, groups


def record_lines(state, user, path, date):
    return [f"   {state} Remote Path: {path}", f"     Service: {SERVICE[(user, path)]}", f"     Stored: {date}"]


def test_walk_of_a_user(wine):
    # Three shares for two users, the passwords given on the command line.
    store(wine, JDOE, PROJECTS, "alpha one")
    store(wine, JDOE, BACKUP, "beta")
    store(wine, "svc_build", BUILDS, "gamma")
    dates = {(r["username"], r["remote_path"]): r["stored_date"] for r in records(wine)}

    r = wine.norvex("list")
    assert r.status == 0, r.err
    count, groups = listing_groups(r.body)
    assert count == "Found 3 credential(s) for 2 user(s):"
    assert groups == {
        JDOE: record_lines("[OK]", JDOE, PROJECTS, dates[(JDOE, PROJECTS)])
        + record_lines("[OK]", JDOE, BACKUP, dates[(JDOE, BACKUP)]),
        "svc_build": record_lines("[OK]", "svc_build", BUILDS, dates[("svc_build", BUILDS)]),
    }

    # Another tool removes one credential; the registry still lists it.
    gone = wine.run(BIN / "vault_inspect.exe", "delete", f"{JDOE}.{SERVICE[(JDOE, BACKUP)]}")
    assert gone.status == 0, gone.err
    count, groups = listing_groups(wine.norvex("list").body)
    assert groups[JDOE] == (record_lines("[OK]", JDOE, PROJECTS, dates[(JDOE, PROJECTS)])
                            + record_lines("[MISSING]", JDOE, BACKUP, dates[(JDOE, BACKUP)]))

    r = wine.norvex("check", "-u", JDOE)
    assert r.status == 0, r.err
    assert r.body == lines(
        f"Searching registry for credentials for user '{JDOE}'...", "",
        f"[SUCCESS] Found 1 valid credential(s) for user '{JDOE}':", "",
        f"  1. Remote Path: {PROJECTS}",
        f"     Service: {SERVICE[(JDOE, PROJECTS)]}",
        f"     Username: {JDOE}",
        f"     Stored: {dates[(JDOE, PROJECTS)]}", "",
        "To map any of these shares, run:",
        f"  norvex map -d <drive>: -u {JDOE} -r <remote_path>")

    # Cleanup drops exactly the orphaned record and rewrites the file in the writer's layout.
    remaining = [rec for rec in records(wine) if rec["remote_path"] != BACKUP]
    r = wine.norvex("cleanup")
    assert r.status == 0, r.err
    assert r.body == lines("Cleaning up credential registry...", "",
                           "[SUCCESS] Cleaned up 1 orphaned entries from registry",
                           "  Registry is now synchronized with Windows Credential Manager")
    assert wine.registry_file.read_text(encoding="utf-8") == writer_layout(remaining)
    assert wine.norvex("cleanup").body.endswith("[SUCCESS] Registry is clean - all entries have valid credentials\n")

    # By user with two stored credentials: a numbered choice, then y/N, answered on standard input.
    store(wine, JDOE, BACKUP, "beta again")
    backup_date = stored_date(wine, JDOE, BACKUP)
    r = wine.norvex("delete", "-u", JDOE, stdin=b"2\ny\n")
    assert r.status == 0, r.err
    assert r.body == lines(
        f"Found 2 credentials for user '{JDOE}':", "",
        f"  1. Remote Path: {PROJECTS}",
        f"     Service: {SERVICE[(JDOE, PROJECTS)]}",
        f"     Stored: {dates[(JDOE, PROJECTS)]}", "",
        f"  2. Remote Path: {BACKUP}",
        f"     Service: {SERVICE[(JDOE, BACKUP)]}",
        f"     Stored: {backup_date}", "",
    ) + "Enter the number of the credential to delete (1-2), or 'q' to quit: " + lines(
        "About to delete credentials:",
        f"  Service: {SERVICE[(JDOE, BACKUP)]}",
        f"  Username: {JDOE}",
        f"  Remote Path: {BACKUP}",
    ) + "Are you sure? (y/N): " + DELETED
    assert not readable(wine, JDOE, BACKUP)
    assert readable(wine, JDOE, PROJECTS)
    assert [(rec["username"], rec["remote_path"]) for rec in records(wine)] == [(JDOE, PROJECTS),
                                                                               ("svc_build", BUILDS)]

    # One share with --yes: no question.
    r = wine.norvex("delete", "-u", "svc_build", "-r", BUILDS, "--yes")
    assert r.status == 0, r.err
    assert r.body == DELETED
    assert not readable(wine, "svc_build", BUILDS)
    assert [rec["username"] for rec in records(wine)] == [JDOE]

    # By user with several credentials and --yes: only the command lines to run.
    store(wine, JDOE, BACKUP, "beta")
    before = wine.registry_file.read_bytes()
    r = wine.norvex("delete", "-u", JDOE, "-y")
    assert r.status == 0, r.err
    assert r.body.endswith(lines("Multiple credentials found. Please specify the remote path:",
                                 f"  norvex delete -u {JDOE} -r {PROJECTS} --yes",
                                 f"  norvex delete -u {JDOE} -r {BACKUP} --yes"))
    assert readable(wine, JDOE, PROJECTS) and readable(wine, JDOE, BACKUP)
    assert wine.registry_file.read_bytes() == before
