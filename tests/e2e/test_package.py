"""The MSI under Wine: a silent install (as Group Policy software installation
and Intune run it) puts norvex.exe in C:\\Program Files\\Norvex, on the system
PATH, with the event source registered; the installed exe runs, doctor sees the
source, and a silent uninstall takes all of it away again."""
import json
import os
import sys

from conftest import BIN, ROOT

sys.path.insert(0, str(ROOT / "scripts" / "lib"))
import release  # noqa: E402

VERSION = "1.1.0.0"
SOURCE = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Norvex"
ENVIRONMENT = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment"
INSTALLED = "C:\\Program Files\\Norvex\\norvex.exe"


def build_msi(folder):
    stage = folder / "stage"
    stage.mkdir()
    exe = stage / "norvex.exe"
    exe.write_bytes((BIN / "norvex.exe").read_bytes())
    os.utime(exe, (1700000000, 1700000000))
    msi = folder / release.msi_name(VERSION)
    release.build_msi(msi, VERSION, exe, "https://example.invalid/norvex", 1700000000,
                      ROOT / "packaging" / "norvex.wxs")
    return "Z:" + str(msi).replace("/", "\\")


def reg_value(wine, key, name):
    """The value's type and data as `reg query` prints them, or None."""
    r = wine.run("reg", "query", key, "/v", name)
    if r.status != 0:
        return None
    for line in r.out.splitlines():
        fields = line.split(None, 2)
        if fields and fields[0] == name:
            return fields[1], fields[2] if len(fields) > 2 else ""
    return None


def path_entries(wine):
    value = reg_value(wine, ENVIRONMENT, "PATH") or reg_value(wine, ENVIRONMENT, "Path")
    return [p.rstrip("\\").lower() for p in value[1].split(";")] if value else []


def test_silent_install_and_uninstall(wine):
    msi = build_msi(wine.work)
    exe = wine.path / "drive_c" / "Program Files" / "Norvex" / "norvex.exe"

    installed = wine.run("msiexec", "/i", msi, "/qn")
    assert installed.status == 0, installed.err
    assert exe.read_bytes() == (BIN / "norvex.exe").read_bytes()
    assert reg_value(wine, SOURCE, "EventMessageFile") == ("REG_EXPAND_SZ", INSTALLED)
    assert reg_value(wine, SOURCE, "TypesSupported") == ("REG_DWORD", "0x7")
    assert "c:\\program files\\norvex" in path_entries(wine)

    help_run = wine.run(INSTALLED, "--help")
    assert help_run.status == 0, help_run.err
    assert help_run.out.startswith("Norvex Network Drive Mapper v" + VERSION)
    doctor = json.loads(wine.run(INSTALLED, "doctor", "--json").out)
    assert [f["message"] for f in doctor["findings"] if f["check"] == "event_log"] == [
        f"The event source Norvex is registered with the message file {INSTALLED}: Event Viewer shows the text "
        "of norvex's events."]

    # The user's own files are not the package's: the uninstall leaves them.
    registry_file = wine.registry_file
    registry_file.parent.mkdir(parents=True, exist_ok=True)
    registry_file.write_text("[]\n")

    removed = wine.run("msiexec", "/x", msi, "/qn")
    assert removed.status == 0, removed.err
    assert not exe.exists()
    assert reg_value(wine, SOURCE, "EventMessageFile") is None
    assert "c:\\program files\\norvex" not in path_entries(wine)
    assert registry_file.read_text() == "[]\n"
