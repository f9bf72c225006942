"""norvex apply under Wine: drives connected for entries marked
remove_when_not_applied are deleted by a later apply once the entry no longer
applies, and only while the letter still holds the share apply connected."""

import json
import re

from netsim import netsim_base, netwine, remember  # noqa: F401 (fixtures)
from test_apply import apply, connections, document, remembered_drives, write_profile

PROJECTS = "\\\\fileserver\\projects"
REPORTS = "\\\\fileserver\\reports"
QUOTES = "\\\\fileserver\\quotes"
STATIC = "\\\\fileserver\\static"
USERS = "\\\\fileserver\\users"
BY_HAND = "\\\\other\\quotes"
USERS_GROUP = {"member_of": ["BUILTIN\\Users"]}  # Wine's user is a member
NOT_USERS_GROUP = {"not_member_of": ["BUILTIN\\Users"]}


def applied_drives(wine):
    path = wine.roaming / "Norvex" / "applied_drives.json"
    return json.loads(path.read_text(encoding="utf-8"))["applied"] if path.exists() else None


def test_drives_removed_when_their_entries_no_longer_apply(netwine):
    netwine.net.seed({"local": "U:", "remote": USERS})  # mapped by the user
    remember(netwine, "U", USERS)
    first = [
        {"drive": "P:", "path": PROJECTS, "when": USERS_GROUP, "remove_when_not_applied": True},
        {"drive": "R:", "path": REPORTS, "remove_when_not_applied": True},
        {"drive": "Q:", "path": QUOTES, "remove_when_not_applied": True},
        {"drive": "S:", "path": STATIC},
    ]
    profile = write_profile(netwine, first)
    r = apply(netwine, profile, "--quiet")
    assert (r.status, r.out, r.err) == (0, "", "")
    assert connections(netwine) == {"U:": USERS, "P:": PROJECTS, "R:": REPORTS, "Q:": QUOTES, "S:": STATIC}
    assert applied_drives(netwine) == [{"profile": profile, "entry_drive": d, "drive": d, "path": p}
                                       for d, p in (("P:", PROJECTS), ("R:", REPORTS), ("Q:", QUOTES))]

    # The user puts another share on Q: by hand; the profile changes: P: no
    # longer applies, R:, Q: and S: are gone, and the user's own U: is named by
    # an entry that does not apply either.
    held = [c for c in netwine.net.connections() if c["local"] != "Q:"]
    netwine.net.seed(*held, {"local": "Q:", "remote": BY_HAND})
    remember(netwine, "Q", BY_HAND)
    write_profile(netwine, [
        {"drive": "P:", "path": PROJECTS, "when": NOT_USERS_GROUP, "remove_when_not_applied": True},
        {"drive": "U:", "path": USERS, "when": NOT_USERS_GROUP, "remove_when_not_applied": True},
    ])
    before = (connections(netwine), remembered_drives(netwine), applied_drives(netwine))
    cancels = len(netwine.net.calls("cancel"))

    r = apply(netwine, profile, "--what-if")
    assert (r.status, r.err) == (0, "")
    assert r.body == (
        f"What applying the drive profile {profile} would do (nothing is changed):\n\n"
        f"R: would delete ({REPORTS}): its entry is no longer in the profile\n"
        f"P: would delete ({PROJECTS}): the entry no longer applies (a member of BUILTIN\\Users)\n"
        "U: not applicable: a member of BUILTIN\\Users\n\n"
        "[INFO] Nothing was changed. The plan: 2 deleted, 1 not applicable\n")
    assert (connections(netwine), remembered_drives(netwine), applied_drives(netwine)) == before
    assert len(netwine.net.calls("cancel")) == cancels

    r = apply(netwine, profile, "--json")
    assert (r.status, r.err) == (0, "")
    assert document(r)["drives"] == [
        {"entry": None, "drive": "R:", "path": REPORTS, "action": None, "result": "deleted",
         "reason": f"deleted (was {REPORTS}): its entry is no longer in the profile", "removal": "not_in_profile"},
        {"entry": 1, "drive": "P:", "path": PROJECTS, "action": "update", "result": "deleted",
         "reason": f"deleted (was {PROJECTS}): the entry no longer applies (a member of BUILTIN\\Users)",
         "removal": "no_longer_applies"},
        {"entry": 2, "drive": "U:", "path": USERS, "action": "update", "result": "not_applicable",
         "reason": "not applicable: a member of BUILTIN\\Users"},
    ]
    # Q: now holds the user's share and S: was never marked: both stay, as does U:.
    assert connections(netwine) == {"U:": USERS, "Q:": BY_HAND, "S:": STATIC}
    assert remembered_drives(netwine) == {"U": USERS, "Q": BY_HAND, "S": STATIC}
    assert applied_drives(netwine) is None  # nothing left to remove

    # Nothing is left for a later run to remove.
    r = apply(netwine, profile)
    assert (r.status, r.err) == (0, "")
    assert r.body == (
        f"Applying the drive profile {profile}...\n\n"
        "P: not applicable: a member of BUILTIN\\Users\n"
        "U: not applicable: a member of BUILTIN\\Users\n\n"
        "[SUCCESS] Drive profile applied: 2 not applicable\n")


def test_a_group_that_cannot_be_resolved_leaves_the_drive_apply_connected(netwine):
    entry = {"drive": "P:", "path": PROJECTS, "when": USERS_GROUP, "remove_when_not_applied": True}
    profile = write_profile(netwine, [entry])
    r = apply(netwine, profile, "--quiet")
    assert (r.status, r.out, r.err) == (0, "", "")
    recorded = applied_drives(netwine)
    assert len(recorded) == 1

    # The group is now one Wine cannot look up (1332), as a domain group is at a
    # logon before the VPN is up: the drive and its record stay.
    write_profile(netwine, [dict(entry, when={"member_of": ["CORP\\Finance"]})])
    r = apply(netwine, profile)
    assert r.status == 0, r.err
    assert re.fullmatch(re.escape(
        "[WARNING] P: skipped: the group CORP\\Finance cannot be resolved, so whether the entry still applies is "
        "not known and the drive is left as it is: {} (os error 1332)\n").replace(r"\{\}", ".+"), r.err), r.err
    assert r.body == (f"Applying the drive profile {profile}...\n\n\n"
                      "[SUCCESS] Drive profile applied: 1 skipped\n")
    assert connections(netwine) == {"P:": PROJECTS}
    assert applied_drives(netwine) == recorded
