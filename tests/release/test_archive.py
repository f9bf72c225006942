"""The release zip: the same bytes whatever the files' own times, folder or
the moment it is written, with entries in the given order and fixed metadata."""
import os
import sys
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts" / "lib"))
import release  # noqa: E402

NAMES = ("norvex.exe", "README.md", "LICENSE")


def make_inputs(folder, mtime):
    folder.mkdir()
    for name in NAMES:
        (folder / name).write_bytes(f"contents of {name}\n".encode() * 50)
        os.utime(folder / name, (mtime, mtime))
    return [(n, folder / n) for n in NAMES]


def test_same_inputs_give_the_same_bytes(tmp_path):
    a, b = tmp_path / "a.zip", tmp_path / "b.zip"
    release.write_zip(a, 1700000000, make_inputs(tmp_path / "one", 1000000000))
    old = os.umask(0o077)
    try:
        release.write_zip(b, 1700000000, make_inputs(tmp_path / "other-folder", 1600000000))
    finally:
        os.umask(old)
    assert a.read_bytes() == b.read_bytes()


def test_entries_order_time_and_mode(tmp_path):
    out = tmp_path / "r.zip"
    release.write_zip(out, 1700000001, make_inputs(tmp_path / "in", 1000000000))
    infos = zipfile.ZipFile(out).infolist()
    assert [i.filename for i in infos] == list(NAMES)
    # 2023-11-14 22:13:21 UTC; zip times have two-second steps.
    assert {i.date_time for i in infos} == {(2023, 11, 14, 22, 13, 20)}
    assert [i.external_attr >> 16 for i in infos] == [0o100755, 0o100644, 0o100644]
    assert zipfile.ZipFile(out).read("LICENSE") == b"contents of LICENSE\n" * 50


def test_times_before_1980_are_clamped(tmp_path):
    out = tmp_path / "r.zip"
    release.write_zip(out, 0, make_inputs(tmp_path / "in", 0))
    assert zipfile.ZipFile(out).infolist()[0].date_time == (1980, 1, 1, 0, 0, 0)
