"""The MSI as scripts/release builds it, from a stand-in exe: its tables say
what the install does, and two builds of one exe are byte-identical."""
import os
import shutil
import subprocess

import pytest

import release
from conftest import ROOT

VERSION = "1.1.0.0"
EPOCH = 1700000000
WXS = ROOT / "packaging" / "norvex.wxs"

if not shutil.which("wixl") or not shutil.which("msiinfo"):
    pytest.skip("wixl and msitools are missing: run scripts/setup", allow_module_level=True)


def build(folder, exe_bytes=b"MZ stand-in"):
    folder.mkdir(parents=True)
    exe = folder / "norvex.exe"
    exe.write_bytes(exe_bytes)
    os.utime(exe, (EPOCH, EPOCH))
    # The source too is in the folder, as in a clone of its own.
    wxs = folder / WXS.name
    shutil.copy(WXS, wxs)
    msi = folder / release.msi_name(VERSION)
    release.build_msi(msi, VERSION, exe, "https://example.invalid/norvex", EPOCH, wxs)
    return msi


def table(msi, name):
    text = subprocess.run(["msiinfo", "export", str(msi), name], check=True, capture_output=True, text=True).stdout
    return [line.split("\t") for line in text.splitlines()[3:]]


def test_two_builds_in_two_folders_are_byte_identical(tmp_path):
    one = build(tmp_path / "one")
    other = build(tmp_path / "a-longer-folder" / "two")
    assert one.read_bytes() == other.read_bytes()
    # Another exe is another package; the same version is the same product.
    third = build(tmp_path / "three", b"MZ another stand-in")
    assert third.read_bytes() != one.read_bytes()
    assert table(third, "Property") and dict(r[:2] for r in table(third, "Property"))["ProductCode"] == \
        dict(r[:2] for r in table(one, "Property"))["ProductCode"]


def test_the_tables_install_the_exe_the_event_source_and_the_path(tmp_path):
    msi = build(tmp_path / "one")
    properties = dict(row[:2] for row in table(msi, "Property"))
    assert properties["UpgradeCode"] == "{8D53F14D-67C3-4426-8A8B-99E204CC76AB}"
    assert properties["ProductCode"] == "{" + release.msi_product_code(VERSION) + "}"
    assert properties["ProductVersion"] == VERSION
    assert properties["ALLUSERS"] == "1"  # per machine
    assert [r[2] for r in table(msi, "File")] == ["norvex.exe"]
    directories = {r[0]: r for r in table(msi, "Directory")}
    assert directories["INSTALLDIR"][1:] == ["ProgramFiles64Folder", "Norvex"]
    registry = {(r[2].rstrip("\\"), r[3]): r[4] for r in table(msi, "Registry")}
    source = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Norvex"
    assert registry[(source, "EventMessageFile")] == "#%[INSTALLDIR]norvex.exe"
    assert registry[(source, "TypesSupported")] == "#7"
    assert table(msi, "Environment") == [["SystemPath", "=*-PATH", "[~];[INSTALLDIR]", "SystemPath"]]
    sequence = {r[0]: int(r[2]) for r in table(msi, "InstallExecuteSequence")}
    assert sequence["RemoveEnvironmentStrings"] == 3300 and sequence["WriteEnvironmentStrings"] == 5200
    assert any(r[0] == "{8D53F14D-67C3-4426-8A8B-99E204CC76AB}" for r in table(msi, "Upgrade"))
