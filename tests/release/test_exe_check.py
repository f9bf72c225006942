"""The release's check of norvex.exe passes on the released exe and catches
each fault it exists for, planted in a copy."""
import struct

import pytest

import release

pefile = pytest.importorskip("pefile")


def test_released_exe_passes(released_exe):
    exe, version = released_exe
    assert release.exe_problems(exe, version) == []


def plant_timestamp(data):
    pe = pefile.PE(data=bytes(data))
    at = pe.FILE_HEADER.get_file_offset() + 4  # Machine, NumberOfSections, then TimeDateStamp
    data[at:at + 4] = struct.pack("<I", 0x65000000)


def plant(old, new):
    def change(data):
        at = data.find(old)
        assert at >= 0, old
        data[at:at + len(old)] = new
    return change


@pytest.mark.parametrize("fault, expected", [
    (plant_timestamp, "time stamp"),
    (plant(b"msvcrt.dll", b"libstd.dll"), "libstd.dll"),
    (plant(b"longPathAware", b"shortPathAwar"), "longPathAware"),
    (plant("LegalCopyright".encode("utf-16-le"), "LegalCopyrighx".encode("utf-16-le")), "LegalCopyright"),
])
def test_planted_fault_is_reported(released_exe, tmp_path, fault, expected):
    exe, version = released_exe
    data = bytearray(exe.read_bytes())
    fault(data)
    bad = tmp_path / "bad.exe"
    bad.write_bytes(bytes(data))
    problems = release.exe_problems(bad, version)
    assert any(expected in p for p in problems), problems


def test_other_version_and_build_path_are_reported(released_exe):
    exe, _ = released_exe
    problems = release.exe_problems(exe, "9.9.9.9", ["Norvex Network Drive Mapper"])
    assert sum("9.9.9.9" in p for p in problems) == 5  # fixed file and product, two strings, manifest
    assert any("build path" in p for p in problems)
