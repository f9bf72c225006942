"""norvex apply under Wine: a drive profile applied through the test network
provider, with the real HKCU\\Network entries, Explorer's label values and the
logon token's groups; and the profile's JSON Schema against the examples."""

import json
import re
from pathlib import Path

import jsonschema
import pytest

from conftest import BANNER, ROOT
from netsim import netsim_base, netwine, probe, remember, store_credential  # noqa: F401 (fixtures)

SCHEMA = json.loads((ROOT / "schema" / "drive-profile.schema.json").read_text(encoding="utf-8"))
PROJECTS = "\\\\fileserver\\projects"
OLD = "\\\\oldserver\\projects"
LABELS = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MountPoints2"


def error_report(message):
    return f"[ERROR] {message}\n\nFor help, run: norvex --help\n"


def check_schema(document):
    jsonschema.Draft202012Validator(SCHEMA).validate(document)


def write_profile(wine, entries, name="drives.json"):
    """Writes a profile into the test's scratch folder; its path as Windows sees it."""
    document = {"version": 1, "drives": entries}
    check_schema(document)
    path = wine.work / name
    path.write_text(json.dumps(document, indent=2), encoding="utf-8")
    return "Z:" + str(path).replace("/", "\\")


def apply(wine, profile, *flags):
    return wine.norvex("apply", profile, *flags)


def document(run):
    assert run.out.endswith("\n") and run.out.count("\n") == 1, run.out
    return json.loads(run.out)


def keys(wine):
    """HKCU\\Network and the labels, one dict per key."""
    return probe(wine, "keys")


def labels(wine):
    return {k["key"][len(LABELS) + 1:]: k.get("_LabelFromReg") for k in keys(wine) if k["key"].startswith(LABELS)}


def remembered_drives(wine):
    return {k["key"][len("Network\\"):]: k["RemotePath"] for k in keys(wine) if k["key"].startswith("Network\\")}


def connections(wine):
    return {c["local"]: c["remote"] for c in wine.net.connections()}


def changes(wine):
    """What reached the network layer beyond looking: connections made and cancelled."""
    return [(c["op"], c.get("local") or c.get("name")) for c in wine.net.all_calls() if c["op"] != "enum"]


# One profile per action over the five states a letter can be in before:
# N: nothing, S: the share connected and remembered, R: the share remembered
# but not connected, O: another share, C: a local disk.
PRIOR_LETTERS = "NSROC"
EXPECTED = {
    "create": {"N": "connected", "S": "unchanged", "R": "connected", "O": "skipped", "C": "skipped"},
    "update": {"N": "connected", "S": "unchanged", "R": "connected", "O": "replaced", "C": "failed"},
    "replace": {"N": "connected", "S": "unchanged", "R": "replaced", "O": "replaced", "C": "failed"},
    "delete": {"N": "unchanged", "S": "deleted", "R": "deleted", "O": "deleted", "C": "unchanged"},
}


@pytest.mark.parametrize("action", EXPECTED)
def test_each_action_on_each_prior_state(netwine, action):
    netwine.net.seed({"local": "S:", "remote": PROJECTS}, {"local": "O:", "remote": OLD})
    for letter, share in (("S", PROJECTS), ("R", PROJECTS), ("O", OLD)):
        remember(netwine, letter, share)
    entries = [{"drive": f"{letter}:", "action": action} for letter in PRIOR_LETTERS]
    if action != "delete":
        for entry in entries:
            entry["path"] = PROJECTS
    profile = write_profile(netwine, entries)

    r = apply(netwine, profile, "--json")
    results = {rec["drive"][0]: rec["result"] for rec in document(r)["drives"]}
    assert results == EXPECTED[action]
    assert (r.status, r.err) == (0, "") if action in ("create", "delete") else (r.status, r.err) == (1, (
        "[WARNING] C: failed: it is a local disk; no connection was attempted\n" + error_report(
            "1 of 5 drive(s) failed (" + ("2 connected, 1 replaced" if action == "update" else "1 connected, 2 replaced")
            + ", 1 up to date, 1 failed)")))

    # What each letter holds now, at the provider and in the profile Windows restores at logon.
    after = {"create": {"N": PROJECTS, "S": PROJECTS, "R": PROJECTS, "O": OLD},
             "update": {"N": PROJECTS, "S": PROJECTS, "R": PROJECTS, "O": PROJECTS},
             "replace": {"N": PROJECTS, "S": PROJECTS, "R": PROJECTS, "O": PROJECTS},
             "delete": {}}[action]
    assert connections(netwine) == {f"{letter}:": share for letter, share in after.items()}
    assert remembered_drives(netwine) == after
    # Only what changes is connected or cancelled, and nothing is tried on the local disk.
    # Entries are connected in parallel: in any order.
    made = sorted(letter for op, letter in changes(netwine) if op == "add" and letter)
    assert made == sorted(f"{letter}:" for letter, result in results.items() if result in ("connected", "replaced"))
    # Replacing another share reaches the new one first, without a letter.
    checks = [c["remote"] for c in netwine.net.calls() if c["local"] in ("", "null")]
    assert checks == ([PROJECTS] if results["O"] == "replaced" else [])
    assert all(letter != "C:" for _, letter in changes(netwine))


def test_profile_applied_then_up_to_date_with_labels_stars_and_groups(netwine):
    store_credential(netwine, "NAS01\\scanner.Norvex___nas01_scans_NAS01_scanner", "NAS01\\scanner", "sc4n")
    remember(netwine, "K", "\\\\FILESERVER\\Tools")  # the share of a "*" entry, remembered at K:
    netwine.net.seed({"local": "T:", "remote": "\\\\old\\tools"})
    profile = write_profile(netwine, [
        {"drive": "P:", "path": PROJECTS, "label": "Projects"},
        {"drive": "*", "path": "\\\\nas01\\scans", "user": "NAS01\\scanner", "action": "create", "persistent": False},
        {"drive": "*", "path": "\\\\fileserver\\tools"},
        {"drive": "U:", "path": "\\\\fileserver\\users", "when": {"member_of": ["CORP\\Finance", "BUILTIN\\Users"]}},
        {"drive": "F:", "path": "\\\\fileserver\\finance", "when": {"member_of": ["CORP\\Finance"]}},
        {"drive": "A:", "path": "\\\\fileserver\\admin", "when": {"not_member_of": ["Administrators"]}},
        {"drive": "T:", "action": "delete"},
    ])
    unresolved = ("[WARNING] The group CORP\\Finance cannot be resolved, so this user counts as not a member: "
                  "{} (os error 1332)\n")

    r = apply(netwine, profile)
    assert r.status == 0, r.err
    assert re.fullmatch(re.escape(unresolved).replace(r"\{\}", ".+"), r.err), r.err
    assert r.body == (
        f"Applying the drive profile {profile}...\n\n"
        f"P: connected to {PROJECTS}, labelled \"Projects\"\n"
        "Y: connected to \\\\nas01\\scans as NAS01\\scanner\n"  # Z: is Wine's Unix root, a local disk
        "K: connected to \\\\fileserver\\tools\n"
        "U: connected to \\\\fileserver\\users\n"
        "F: not applicable: not a member of CORP\\Finance\n"
        "A: not applicable: a member of Administrators\n"
        "T: deleted (was \\\\old\\tools)\n\n"
        "[SUCCESS] Drive profile applied: 4 connected, 1 deleted, 2 not applicable\n")
    adds = {c["local"]: c for c in netwine.net.calls()}
    assert (adds["Y:"]["user"], adds["Y:"]["password_length"], adds["Y:"]["flags"]) == ("NAS01\\scanner", "4", "0")
    # Without a user: no user name and no password at all, the logged-on user's own.
    assert (adds["P:"]["user"], adds["P:"]["password_length"], adds["P:"]["flags"]) == ("null", "null", "1")
    assert labels(netwine) == {"##fileserver#projects": "Projects"}
    assert connections(netwine) == {"P:": PROJECTS, "Y:": "\\\\nas01\\scans", "K:": "\\\\fileserver\\tools",
                                    "U:": "\\\\fileserver\\users"}
    assert remembered_drives(netwine) == {"P": PROJECTS, "K": "\\\\fileserver\\tools", "U": "\\\\fileserver\\users"}

    # The second run changes nothing and says so.
    state = (netwine.net.connections(), keys(netwine))
    calls = len(changes(netwine))
    r = apply(netwine, profile)
    assert r.status == 0, r.err
    assert r.body == (
        f"Applying the drive profile {profile}...\n\n"
        "P: up to date\nY: up to date\nK: up to date\nU: up to date\n"
        "F: not applicable: not a member of CORP\\Finance\n"
        "A: not applicable: a member of Administrators\n"
        "T: up to date (not mapped)\n\n"
        "[SUCCESS] Drive profile applied: 5 up to date, 2 not applicable\n")
    assert (netwine.net.connections(), keys(netwine)) == state
    assert len(changes(netwine)) == calls

    # A label changed by the user is set back, and nothing else is touched.
    probe(netwine, "set-label", PROJECTS, "My projects")
    r = apply(netwine, profile, "--quiet")
    assert (r.status, r.out) == (0, "")
    assert labels(netwine) == {"##fileserver#projects": "Projects"}
    assert len(changes(netwine)) == calls


def test_what_if_changes_nothing(netwine):
    netwine.net.seed({"local": "T:", "remote": "\\\\old\\tools"}, {"local": "R:", "remote": OLD})
    remember(netwine, "T", "\\\\old\\tools")
    remember(netwine, "Q", PROJECTS)
    probe(netwine, "set-label", PROJECTS, "Old name")
    profile = write_profile(netwine, [
        {"drive": "P:", "path": "\\\\fileserver\\new", "label": "New"},
        {"drive": "Q:", "path": PROJECTS, "label": "Projects"},
        {"drive": "R:", "path": PROJECTS, "action": "replace"},
        {"drive": "*", "path": "\\\\fileserver\\any"},
        {"drive": "T:", "action": "delete"},
    ])
    before = (netwine.net.connections(), keys(netwine))

    r = apply(netwine, profile, "--what-if")
    assert (r.status, r.err) == (0, "")
    assert r.body == (
        f"What applying the drive profile {profile} would do (nothing is changed):\n\n"
        "P: would connect \\\\fileserver\\new, labelled \"New\"\n"
        f"Q: would connect {PROJECTS}, labelled \"Projects\"\n"
        f"R: would replace {OLD} with {PROJECTS}\n"
        "Y: would connect \\\\fileserver\\any\n"
        "T: would delete (\\\\old\\tools)\n\n"
        "[INFO] Nothing was changed. The plan: 3 connected, 1 replaced, 1 deleted\n")
    r = apply(netwine, profile, "--what-if", "--json")
    assert r.status == 0, r.err
    plan = document(r)
    assert (plan["command"], plan["what_if"]) == ("apply", True)
    assert [(d["drive"], d["result"]) for d in plan["drives"]] == [
        ("P:", "connected"), ("Q:", "connected"), ("R:", "replaced"), ("Y:", "connected"), ("T:", "deleted")]

    assert changes(netwine) == []
    assert (netwine.net.connections(), keys(netwine)) == before


def test_a_bad_profile_is_refused_whole(netwine):
    netwine.net.seed({"local": "T:", "remote": "\\\\old\\tools"})
    profile = netwine.work / "drives.json"
    profile.write_text(json.dumps({"version": 1, "drives": [
        {"drive": "P:", "path": PROJECTS},
        {"drive": "T:", "action": "delete"},
        {"drive": "p", "path": "fileserver/other", "colour": "red"},
    ]}), encoding="utf-8")
    windows_path = "Z:" + str(profile).replace("/", "\\")

    r = apply(netwine, windows_path, "--json")
    assert (r.status, r.out) == (1, "")
    assert r.err == error_report(
        f"The drive profile {windows_path} is not valid; nothing was applied:\n"
        "  entry 3, member \"path\": Invalid UNC path format: 'fileserver/other'. Expected format: "
        "'\\\\server\\share'\n"
        "  entry 3: unknown member \"colour\"\n"
        "  entry 3, member \"drive\": P: is already the drive of entry 1")
    assert netwine.net.all_calls() == []
    assert connections(netwine) == {"T:": "\\\\old\\tools"}

    profile.write_bytes(b'{"version": 1, "drives": []}' + b" " * (1024 * 1024))
    r = apply(netwine, windows_path)
    assert (r.status, r.body) == (1, "")
    assert r.err == error_report(f"The drive profile {windows_path} is larger than 1 MiB; nothing was applied")


def test_the_json_document_and_a_refused_password(netwine):
    store_credential(netwine, "NAS01\\scanner.Norvex___nas01_scans_NAS01_scanner", "NAS01\\scanner", "stale")
    netwine.net.script(86)
    profile = write_profile(netwine, [
        {"drive": "S:", "path": "\\\\nas01\\scans", "user": "NAS01\\scanner"},
        {"drive": "M:", "path": "\\\\nas01\\media", "user": "NAS01\\media"},
    ])

    r = apply(netwine, profile, "--json")
    assert r.status == 1
    assert r.err == (
        "[WARNING] S: failed: Invalid credentials for user 'NAS01\\scanner'. The stored password may be incorrect.\n"
        + error_report("1 of 2 drive(s) failed (1 skipped, 1 failed)"))
    assert document(r) == {
        "version": 1, "command": "apply", "profile": profile, "what_if": False, "drives": [
            {"entry": 1, "drive": "S:", "path": "\\\\nas01\\scans", "action": "update", "result": "failed",
             "reason": "Invalid credentials for user 'NAS01\\scanner'. The stored password may be incorrect."},
            {"entry": 2, "drive": "M:", "path": "\\\\nas01\\media", "action": "update", "result": "skipped",
             "reason": "skipped: no password is stored for NAS01\\media on \\\\nas01\\media; store it with: "
                       "norvex store -u NAS01\\media -r \\\\nas01\\media"}]}
    # A refused password is tried once.
    assert [c["local"] for c in netwine.net.calls()] == ["S:"]
    assert not r.out.startswith(BANNER)


def test_documented_profiles_follow_the_schema():
    page = (ROOT / "docs" / "deploying.md").read_text(encoding="utf-8")
    start = page.index("## A drive profile for many users")
    section = page[start:page.index("\n## ", start + 1)]
    examples = re.findall(r"```json\n(.*?)```", section, re.S)
    assert examples
    for example in examples:
        check_schema(json.loads(example))
    with pytest.raises(jsonschema.ValidationError):
        check_schema({"version": 1, "drives": [{"drive": "*", "action": "delete"}]})
