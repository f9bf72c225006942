"""norvex store against other runs and a registry it cannot update: two stores
of one credential at once, a run that waits for the registry lock, a registry
update that fails or is cut short by a kill, and what list and cleanup then
find in Credential Manager."""

import json
import re
import subprocess
import time

from conftest import BIN, WINE64, wine_env

TOOL = BIN / "registry_tool.exe"
USER = "CORP\\x"
HINT = "\nFor help, run: norvex --help\n"


def stored_password(wine, target):
    """The password of `target` in the prefix's vault, or None when there is none."""
    run = wine.run(BIN / "vault_inspect.exe", "read", target)
    if run.status != 0:
        return None
    fields = dict(line.split(": ", 1) for line in run.out.splitlines() if ": " in line)
    blob = next(v for k, v in fields.items() if "blob" in k.lower() and "size" not in k.lower())
    return bytes.fromhex(blob.replace(" ", "")).decode("utf-16-le")


def records(wine):
    if not wine.registry_file.exists():
        return []
    return [(r["username"], r["remote_path"], r["service_name"]) for r in json.loads(wine.registry_file.read_bytes())]


def start(wine, exe, *args):
    return subprocess.Popen([WINE64, str(exe), *args], env=wine_env(wine.path), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def finish(proc, timeout=180):
    out, err = proc.communicate(timeout=timeout)
    return proc.returncode, out.decode("utf-8"), err.decode("utf-8")


def start_holding(wine, what, seconds):
    """registry_tool holding the registry lock or the registry file; returns once it holds it."""
    holder = start(wine, TOOL, what, str(seconds))
    assert holder.stdout.readline() == b"held\n"
    return holder


def test_two_stores_of_one_credential_started_together_never_both_succeed(wine):
    # \\fs\a-bN and \\fs\a_bN give one service name: one of the two must be refused.
    assert wine.norvex("store", "-u", USER, "-r", "\\\\fs\\warm-up", "pw").status == 0
    both = []
    for i in range(30):
        paths = (f"\\\\fs\\a-b{i}", f"\\\\fs\\a_b{i}")
        procs = [start(wine, BIN / "norvex.exe", "store", "-u", USER, "-r", path, f"pw{n}-{i}")
                 for n, path in enumerate(paths)]
        results = [finish(p) for p in procs]
        winners = [n for n, (status, _, _) in enumerate(results) if status == 0]
        if len(winners) != 1:
            both.append((i, results))
            continue
        loser = results[1 - winners[0]]
        assert loser[0] == 1 and "would replace the one stored for user" in loser[2], loser
        service = f"Norvex___fs_a_b{i}_CORP_x"
        assert [r for r in records(wine) if r[2] == service] == [(USER, paths[winners[0]], service)]
        assert stored_password(wine, f"{USER}.{service}") == f"pw{winners[0]}-{i}"
    assert both == []


def test_store_waits_for_another_run_and_says_so_after_two_seconds(wine):
    assert wine.norvex("store", "-u", USER, "-r", "\\\\fs\\one", "pw").status == 0
    holder = start_holding(wine, "lock", 6)
    began = time.monotonic()
    status, out, err = finish(start(wine, BIN / "norvex.exe", "store", "-u", USER, "-r", "\\\\fs\\two", "pw"))
    waited = time.monotonic() - began
    holder.wait(timeout=60)
    assert status == 0, err
    assert err.endswith("[INFO] Waiting for another norvex to finish with the registry file "
                        f"{registry_path(wine)}\n"), err
    assert waited > 2
    assert [r[1] for r in records(wine)] == ["\\\\fs\\one", "\\\\fs\\two"]


def test_store_gives_up_after_a_minute_having_written_nothing(wine):
    assert wine.norvex("store", "-u", USER, "-r", "\\\\fs\\one", "pw").status == 0
    before = wine.registry_file.read_bytes()
    holder = start_holding(wine, "lock", 75)
    status, _, err = finish(start(wine, BIN / "norvex.exe", "store", "-u", USER, "-r", "\\\\fs\\two", "pw"))
    holder.kill()
    holder.wait()
    path = registry_path(wine)
    assert status == 1
    assert err.endswith(f"[INFO] Waiting for another norvex to finish with the registry file {path}\n"
                        "[ERROR] Gave up after waiting 60 seconds for another norvex to finish with the registry "
                        f"file {path}; nothing was changed\n{HINT}"), err
    assert wine.registry_file.read_bytes() == before
    assert stored_password(wine, f"{USER}.Norvex___fs_two_CORP_x") is None


def registry_path(wine):
    run = wine.run(TOOL, "path")
    assert run.status == 0, run
    return run.out.rstrip("\n")


def test_failed_registry_update_takes_the_new_password_out_again(wine):
    assert wine.norvex("store", "-u", USER, "-r", "\\\\fs\\one", "pw").status == 0
    before = wine.registry_file.read_bytes()
    # The registry file cannot be replaced while it is held open without sharing deletion.
    holder = start_holding(wine, "hold", 10)
    run = wine.norvex("store", "-u", USER, "-r", "\\\\fs\\two", "pw")
    holder.kill()
    holder.wait()
    assert run.status == 1
    m = re.search(r"\[ERROR\] The registry file (.*) could not be updated: (.*) \(os error (\d+)\)\. "
                  r"The new password was taken out of Credential Manager again; nothing was stored\.\n", run.err)
    assert m, run.err
    assert m.group(1) == registry_path(wine)
    assert m.group(2) + f" (os error {m.group(3)})" == wine.run(TOOL, "message", m.group(3)).out.rstrip("\n")
    assert wine.registry_file.read_bytes() == before
    assert stored_password(wine, f"{USER}.Norvex___fs_two_CORP_x") is None
    assert not (wine.registry_file.parent / "credentials_registry.json.pending").exists()


def test_store_killed_before_its_registry_update_leaves_a_credential_that_list_shows_and_cleanup_removes(wine):
    assert wine.norvex("store", "-u", USER, "-r", "\\\\fs\\one", "pw").status == 0
    before = wine.registry_file.read_bytes()
    target = f"{USER}.Norvex___fs_two_CORP_x"
    # The held registry file keeps the store retrying its replacement for about
    # a second after the vault write, which follows the mark at once: the kill
    # lands in between.
    holder = start_holding(wine, "hold", 30)
    mark = wine.registry_file.parent / "credentials_registry.json.pending"
    store = start(wine, BIN / "norvex.exe", "store", "-u", USER, "-r", "\\\\fs\\two", "pw2")
    deadline = time.monotonic() + 60
    while not mark.exists():
        assert time.monotonic() < deadline and store.poll() is None, "the store ended before its vault write"
        time.sleep(0.01)
    time.sleep(0.5)
    store.kill()
    store.wait()
    holder.kill()
    holder.wait()
    assert wine.registry_file.read_bytes() == before
    assert stored_password(wine, target) == "pw2"

    listed = wine.norvex("list")
    assert listed.status == 0, listed.err
    assert ("Credentials without a registry record:\n"
            f"   {target}\n"
            "     Username: CORP\\x\n"
            "   To remove them, run: norvex cleanup\n\n") in listed.body, listed.body
    document = json.loads(wine.norvex("list", "--json").out)
    assert document["unrecorded_credentials"] == [{"target_name": target, "username": USER}]

    cleaned = wine.norvex("cleanup")
    assert cleaned.status == 0, cleaned.err
    assert cleaned.body == ("Cleaning up credential registry...\n\n"
                            "Removing 1 credential(s) without a registry record from Windows Credential Manager:\n"
                            f"  {target}\n"
                            "[SUCCESS] Registry is clean - all entries have valid credentials\n")
    assert stored_password(wine, target) is None
    assert stored_password(wine, f"{USER}.Norvex___fs_one_CORP_x") == "pw"
    assert "without a registry record" not in wine.norvex("list").body


def test_a_nul_in_a_record_names_no_credential(wine):
    target = "CORP\\jdoe.Norvex___fs_proj_CORP_jdoe"
    assert wine.run(BIN / "vault_inspect.exe", "put", target, "CORP\\jdoe", "real").status == 0
    assert registry_path(wine)
    wine.registry_file.write_text(json.dumps([
        {"username": "CORP\\jdoe", "remote_path": "\\\\fs\\proj", "service_name": "Norvex___fs_proj_CORP_jdoe\u0000junk",
         "stored_date": "2025-03-14 09:26:53 UTC"}], indent=2), encoding="utf-8")

    listed = wine.norvex("list")
    assert "   [ERROR] Remote Path: \\\\fs\\proj\n" in listed.body, listed.body
    deleted = wine.norvex("delete", "-u", "CORP\\jdoe", "--yes")
    assert deleted.status == 0, deleted.err
    assert "none have valid credentials" in deleted.body, deleted.body
    assert stored_password(wine, target) == "real"
