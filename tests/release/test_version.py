"""The version a release may carry: one that its MSI upgrades the last with."""
import subprocess
import sys

import pytest

import release
from conftest import ROOT


@pytest.mark.parametrize("version", ["1.1.0.0", "1.2.0.0", "2.0.17.0", "255.255.65535.0", "0.0.1.0"])
def test_versions_windows_installer_tells_apart_are_taken(version):
    assert release.version_problem(version) is None


@pytest.mark.parametrize("version, words", [
    # The fourth field is not compared: 1.1.0.1 is the same product version as 1.1.0.0.
    ("1.1.0.1", "Windows Installer compares only the first three fields of ProductVersion"),
    ("1.1.0.10", "neither upgrade 1.1.0.0 nor be refused as a downgrade"),
    ("256.0.0.0", "the major and minor versions go up to 255 and the build to 65535"),
    ("1.256.0.0", "out of Windows Installer's range"),
    ("1.1.65536.0", "out of Windows Installer's range"),
    ("1.1.0", "is not four decimal numbers"),
    ("1.1.0.0.0", "is not four decimal numbers"),
    ("1.01.0.0", "is not four decimal numbers"),
    ("1.1.0-rc1.0", "is not four decimal numbers"),
])
def test_versions_an_msi_would_not_upgrade_with_are_refused(version, words):
    assert words in release.version_problem(version)


def test_the_msi_is_not_built_for_such_a_version(tmp_path):
    # Refused before wixl is run: no package, and the rule on standard error.
    out = tmp_path / "n.msi"
    r = subprocess.run([sys.executable, str(ROOT / "scripts" / "lib" / "release.py"), "msi", str(out), "1.1.0.1",
                        str(tmp_path / "norvex.exe"), "https://example.invalid/", "1700000000",
                        str(ROOT / "packaging" / "norvex.wxs")], capture_output=True, text=True)
    assert r.returncode == 1 and not out.exists()
    assert r.stderr.startswith("release: the version 1.1.0.1 has 1 in its fourth field: Windows Installer compares "
                               "only the first three fields of ProductVersion")
    r = subprocess.run([sys.executable, str(ROOT / "scripts" / "lib" / "release.py"), "check-version", "1.1.0.1"],
                       capture_output=True, text=True)
    assert r.returncode == 1 and "keep the fourth 0" in r.stderr
