"""Refused passwords at logon under Wine, counted where they land: the attempts
that reached the test network provider. apply and reconnect hold a refused
password back across runs and across processes, and no server sees two
refused attempts with one password in a run."""

import json
import threading
import time

from netsim import netsim_base, netwine, remember  # noqa: F401 (fixtures)

JDOE = "CORP\\jdoe"


def store(wine, user, share, password="Tr0ub4dor&3"):
    r = wine.norvex("store", "-u", user, "-r", share, password)
    assert r.status == 0, r.err


def write_profile(wine, entries):
    path = wine.work / "drives.json"
    path.write_text(json.dumps({"version": 1, "drives": entries}), encoding="utf-8")
    return "Z:" + str(path).replace("/", "\\")


def refused(wine):
    """The attempts the provider refused, as (letter, share)."""
    return [(c["local"], c["remote"]) for c in wine.net.calls() if c["result"] == "1326"]


def test_three_apply_runs_then_reconnect_try_a_refused_password_once(netwine):
    shares = {"P": "\\\\fs1\\a", "Q": "\\\\fs1\\b", "R": "\\\\fs1\\c"}
    for share in shares.values():
        store(netwine, JDOE, share)
    profile = write_profile(netwine, [{"drive": f"{d}:", "path": s, "user": JDOE} for d, s in shares.items()])
    netwine.net.script(1326)

    counts = []
    for _ in range(3):
        r = netwine.norvex("apply", profile, "--quiet")
        assert r.status == 1
        counts.append(len(refused(netwine)) - sum(counts))
    assert counts == [1, 0, 0]

    for letter, share in shares.items():
        remember(netwine, letter, share)
    r = netwine.norvex("reconnect", "--quiet")
    assert r.status == 1
    assert len(refused(netwine)) == 1

    # New passwords: each drive is tried once, and connects.
    for share in shares.values():
        store(netwine, JDOE, share, "N3w-password")
    netwine.net.script()
    before = len(netwine.net.calls())
    r = netwine.norvex("apply", profile, "--quiet")
    assert (r.status, r.err) == (0, "")
    assert sorted(c["local"] for c in netwine.net.calls()[before:]) == ["P:", "Q:", "R:"]


def test_a_refusal_survives_a_book_that_cannot_be_written(netwine):
    """The roaming folder's list of refusals out of reach (a folder where the
    file would be, as a redirected folder that is not there at logon): the
    refusal lives in the user's registry, and no later run tries it again."""
    shares = {"P": "\\\\fs1\\a", "Q": "\\\\fs1\\b", "R": "\\\\fs1\\c"}
    for share in shares.values():
        store(netwine, JDOE, share)
    (netwine.roaming / "Norvex" / "refused_credentials.json").mkdir(parents=True)
    profile = write_profile(netwine, [{"drive": f"{d}:", "path": s, "user": JDOE} for d, s in shares.items()])
    netwine.net.script(1326)

    counts = []
    for _ in range(3):
        r = netwine.norvex("apply", profile, "--quiet")
        assert r.status == 1
        counts.append(len(refused(netwine)) - sum(counts))
    for letter, share in shares.items():
        remember(netwine, letter, share)
    r = netwine.norvex("reconnect", "--quiet")
    assert r.status == 1
    counts.append(len(refused(netwine)) - sum(counts))
    assert counts == [1, 0, 0, 0]
    assert "may be tried again" not in r.err


def test_a_new_password_for_one_credential_frees_that_one_only(netwine):
    """Three credentials hold the refused password; a new password stored for
    one of them sends that one, and the old password reaches no server."""
    shares = {"P": "\\\\fs1\\a", "Q": "\\\\fs1\\b", "R": "\\\\fs1\\c"}
    for share in shares.values():
        store(netwine, JDOE, share)
    profile = write_profile(netwine, [{"drive": f"{d}:", "path": s, "user": JDOE} for d, s in shares.items()])
    netwine.net.script(1326)
    assert netwine.norvex("apply", profile, "--quiet").status == 1
    assert len(refused(netwine)) == 1

    for free in (lambda: store(netwine, JDOE, shares["P"], "N3w-password"),
                 lambda: netwine.norvex("delete", "-u", JDOE, "-r", shares["P"], "-y")):
        free()
        before = len(netwine.net.calls())
        assert netwine.norvex("apply", profile, "--quiet").status == 1
        tried = [c["remote"] for c in netwine.net.calls()[before:]]
        assert shares["Q"] not in tried and shares["R"] not in tried, tried


def test_two_servers_that_refuse_after_a_third_accepted_see_one_attempt_each(netwine):
    entries = [("P", "\\\\fs1\\a"), ("Q", "\\\\fs2\\a"), ("R", "\\\\fs2\\b"), ("S", "\\\\fs3\\a"), ("T", "\\\\fs3\\b")]
    for _, share in entries:
        store(netwine, JDOE, share)
    profile = write_profile(netwine, [{"drive": f"{d}:", "path": s, "user": JDOE} for d, s in entries])
    netwine.net.script(servers={"fs2": {"codes": [1326]}, "fs3": {"codes": [1326]}})

    r = netwine.norvex("apply", profile, "--quiet")
    assert r.status == 1
    attempts = {}
    for call in netwine.net.calls():
        server = call["remote"].split("\\")[2]
        attempts[server] = attempts.get(server, 0) + 1
    assert attempts == {"fs1": 1, "fs2": 1, "fs3": 1}


def test_reconnect_and_apply_started_together_try_a_refused_password_once(netwine):
    for letter, share in (("X", "\\\\fs1\\x"), ("Y", "\\\\fs1\\y")):
        store(netwine, JDOE, share)
        remember(netwine, letter, share)
    for share in ("\\\\fs1\\p", "\\\\fs1\\q"):
        store(netwine, JDOE, share)
    profile = write_profile(netwine, [{"drive": "P:", "path": "\\\\fs1\\p", "user": JDOE},
                                      {"drive": "Q:", "path": "\\\\fs1\\q", "user": JDOE}])
    # Slow answers, so that the two runs overlap.
    netwine.net.script(1326, delay=1000)

    runs = run_together(netwine, {"reconnect": ("reconnect", "--quiet"), "apply": ("apply", profile, "--quiet")})
    assert runs["reconnect"].status == 1 and runs["apply"].status == 1
    assert len(refused(netwine)) == 1, netwine.net.calls()


def test_two_apply_runs_started_together_connect_each_drive_once(netwine):
    # A logon task and a logon script: the run that waits plans after the wait,
    # on the drives the other one connected.
    for share in ("\\\\fs1\\p", "\\\\fs1\\q"):
        store(netwine, JDOE, share)
    profile = write_profile(netwine, [{"drive": "P:", "path": "\\\\fs1\\p", "user": JDOE},
                                      {"drive": "Q:", "path": "\\\\fs1\\q", "user": JDOE}])
    netwine.net.script(delay=1000)
    runs = run_together(netwine, {"first": ("apply", profile), "second": ("apply", profile)})
    assert runs["first"].status == 0 and runs["second"].status == 0, (runs["first"].err, runs["second"].err)
    assert sorted(c["local"] for c in netwine.net.calls()) == ["P:", "Q:"], netwine.net.calls()
    waited = [r.out for r in runs.values() if "P: up to date\nQ: up to date\n" in r.out]
    assert len(waited) == 1, (runs["first"].out, runs["second"].out)


def run_together(wine, commands):
    """Runs the commands at the same time, and checks that they did overlap:
    every run started before any had ended."""
    runs, spans = {}, {}

    def run(name, args):
        start = time.monotonic()
        runs[name] = wine.norvex(*args)
        spans[name] = (start, time.monotonic())

    threads = [threading.Thread(target=run, args=(name, args)) for name, args in commands.items()]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert max(s for s, _ in spans.values()) < min(e for _, e in spans.values()), spans
    return runs
