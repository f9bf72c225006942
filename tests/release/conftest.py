"""Tests of what scripts/release writes. By default they run on a small
release made here from a stand-in exe; `--dist DIR` points them at a real
release folder instead (scripts/release --check does)."""
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "scripts" / "lib"))

import release  # noqa: E402

# "2.10" would read back as the number 2.1 from an unquoted YAML value.
FIXTURE_VERSION = "2.10"


def pytest_addoption(parser):
    parser.addoption("--dist", help="a release folder written by scripts/release")


@pytest.fixture
def dist(request, tmp_path):
    given = request.config.getoption("--dist")
    if given:
        return Path(given)
    (tmp_path / "norvex.exe").write_bytes(b"MZ stand-in")
    (tmp_path / "README.md").write_text("# readme\n")
    (tmp_path / "LICENSE").write_text("MIT\n")
    out = tmp_path / "dist"
    out.mkdir()
    zip_path = out / release.zip_name(FIXTURE_VERSION)
    release.write_zip(zip_path, 1700000000,
                      [(n, tmp_path / n) for n in ("norvex.exe", "README.md", "LICENSE")])
    msi_path = out / release.msi_name(FIXTURE_VERSION)
    msi_path.write_bytes(b"stand-in package")
    release.write_sums(out / "SHA256SUMS", [zip_path, msi_path])
    release.write_manifests(out, zip_path, FIXTURE_VERSION, "https://downloads.example/norvex/", "https://example/",
                            msi_path)
    return out


@pytest.fixture
def released_exe(request, tmp_path):
    """norvex.exe out of the zip of a real release (only with --dist)."""
    given = request.config.getoption("--dist")
    if not given:
        pytest.skip("needs a real release: --dist DIR")
    import zipfile
    (zip_path,) = Path(given).glob("norvex-*-windows-x64.zip")
    version = zip_path.name[len("norvex-"):-len("-windows-x64.zip")]
    exe = tmp_path / "norvex.exe"
    exe.write_bytes(zipfile.ZipFile(zip_path).read("norvex.exe"))
    return exe, version
