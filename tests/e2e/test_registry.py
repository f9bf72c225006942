"""The registry on Wine's real file system: where it lies, the errors the system
reports, replacement that never leaves a broken file, and simultaneous updates."""

import json
import re
import shutil
import subprocess
import threading

import pytest

from conftest import BIN, WINE64, system_message, wine_env

TOOL = BIN / "registry_tool.exe"


def tool(wine, *args):
    return wine.run(TOOL, *args)


def expect_os_error(wine, run):
    assert run.status == 1, run
    m = re.fullmatch(r"error: (.*) \(os error (\d+)\)\n", run.err)
    assert m, run.err
    assert m.group(1) + f" (os error {m.group(2)})" == system_message(wine, int(m.group(2)))
    return int(m.group(2))


def records(path):
    return [(r["username"], r["remote_path"], r["service_name"]) for r in json.loads(path.read_bytes())]


def test_path_is_under_the_roaming_folder_which_a_reader_creates(wine):
    folder = wine.registry_file.parent
    assert not folder.exists()
    run = tool(wine, "path")
    assert run.status == 0, run
    user = wine.roaming.parts[-3]
    assert run.out == f"C:\\users\\{user}\\AppData\\Roaming\\Norvex\\credentials_registry.json\n"
    assert folder.is_dir()
    shutil.rmtree(folder)

    run = tool(wine, "load")
    assert (run.status, run.out) == (0, "")
    assert folder.is_dir()
    assert list(folder.iterdir()) == []


def test_unreadable_file_and_read_only_folder_give_the_systems_error(wine):
    assert tool(wine, "path").status == 0
    wine.registry_file.mkdir()  # attributes readable, content not
    assert expect_os_error(wine, tool(wine, "load")) == 5
    wine.registry_file.rmdir()

    assert tool(wine, "add", "u", "\\\\s\\a", "svc").status == 0
    before = wine.registry_file.read_bytes()
    folder = wine.registry_file.parent
    # As root, only the immutable flag keeps the folder from being written to.
    if subprocess.run(["chattr", "+i", str(folder)], capture_output=True).returncode != 0:
        pytest.skip("chattr +i is not available here")
    try:
        expect_os_error(wine, tool(wine, "add", "v", "\\\\s\\b", "svc"))
    finally:
        subprocess.run(["chattr", "-i", str(folder)], check=True)
    assert wine.registry_file.read_bytes() == before


def test_leftover_temporary_file_does_not_disturb_the_registry(wine):
    assert tool(wine, "add", "u", "\\\\s\\a", "svc").status == 0
    before = wine.registry_file.read_bytes()
    stray = wine.registry_file.with_name(wine.registry_file.name + ".tmp-1-0")
    stray.write_bytes(b"[\n  {\n    \"user")  # a save that stopped before its rename
    assert tool(wine, "load").out == "u\t\\\\s\\a\tsvc\t" + json.loads(before)[0]["stored_date"] + "\n"
    assert tool(wine, "add", "v", "\\\\s\\b", "svc").status == 0
    assert records(wine.registry_file) == [("u", "\\\\s\\a", "svc"), ("v", "\\\\s\\b", "svc")]


def test_store_removes_leftover_temporary_files_of_killed_saves(wine):
    assert wine.norvex("store", "-u", "u", "-r", "\\\\s\\a", "pw").status == 0
    folder = wine.registry_file.parent
    leftovers = [folder / (wine.registry_file.name + f".tmp-{pid}-0") for pid in (17, 4242)]
    others = [folder / "other.json.tmp-1-0", folder / (wine.registry_file.name + ".invalid-20250101T000000Z"),
              folder / "credentials_registry.jso.tmp-1-0"]
    for stray in leftovers:
        stray.write_bytes(b"[\n  {\n    \"user")
    for other in others:
        other.write_bytes(b"keep")

    run = wine.norvex("store", "-u", "v", "-r", "\\\\s\\b", "pw")

    assert run.status == 0, run.err
    assert not any(stray.exists() for stray in leftovers)
    assert all(other.read_bytes() == b"keep" for other in others)
    assert records(wine.registry_file) == [("u", "\\\\s\\a", "Norvex___s_a_u"), ("v", "\\\\s\\b", "Norvex___s_b_v")]


@pytest.mark.parametrize("args", [["list"], ["check", "-u", "u"], ["cleanup"], ["delete", "-u", "u"]])
def test_reading_commands_warn_about_an_invalid_registry_and_leave_it(wine, args):
    assert tool(wine, "path").status == 0
    wine.registry_file.write_bytes(b"{ not json")
    run = wine.norvex(*args)
    assert run.status == 0, run.err
    user = wine.roaming.parts[-3]
    assert run.err == (f"[WARNING] The credential registry C:\\users\\{user}\\AppData\\Roaming\\Norvex\\"
                       "credentials_registry.json is not valid JSON; it was left unchanged.\n")
    assert wine.registry_file.read_bytes() == b"{ not json"
    assert sorted(p.name for p in wine.registry_file.parent.iterdir()) in (
        ["credentials_registry.json"], ["credentials_registry.json", "credentials_registry.json.lock"])


def test_invalid_registry_is_kept_beside_the_new_one(wine):
    assert tool(wine, "path").status == 0
    old = b"\xef\xbb\xbf[]"
    wine.registry_file.write_bytes(old)
    run = tool(wine, "add", "u", "\\\\s\\a", "svc")
    assert run.status == 0, run
    kept_name = run.out.rstrip("\n").rsplit("\\", 1)[1]
    assert re.fullmatch(r"credentials_registry\.json\.invalid-\d{8}T\d{6}Z", kept_name)
    assert (wine.registry_file.parent / kept_name).read_bytes() == old
    assert records(wine.registry_file) == [("u", "\\\\s\\a", "svc")]


def test_twenty_simultaneous_adds_keep_every_record_and_readers_see_whole_files(wine):
    assert tool(wine, "path").status == 0
    env = wine_env(wine.path)
    stop = threading.Event()
    seen = {"reads": 0, "broken": []}

    def reader():
        while not stop.is_set():
            try:
                data = wine.registry_file.read_bytes()
            except FileNotFoundError:
                continue
            seen["reads"] += 1
            try:
                assert isinstance(json.loads(data), list)
            except (ValueError, AssertionError):
                seen["broken"].append(data)

    watcher = threading.Thread(target=reader)
    watcher.start()
    try:
        procs = [subprocess.Popen([WINE64, str(TOOL), "add", f"user{i}", f"\\\\srv\\share{i}", f"svc{i}"], env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                 for i in range(20)]
        results = [(p.wait(timeout=120), p.stderr.read()) for p in procs]
    finally:
        stop.set()
        watcher.join()
    assert all(status == 0 for status, _ in results), results
    assert sorted(records(wine.registry_file)) == sorted(
        (f"user{i}", f"\\\\srv\\share{i}", f"svc{i}") for i in range(20))
    assert seen["reads"] > 0
    assert seen["broken"] == []
