"""Signing with a throwaway self-signed certificate: the exe and the MSI carry
an Authenticode signature (SHA-256) that osslsigncode verifies, and a wrong
password signs nothing."""
import shutil
import subprocess
from pathlib import Path

import pytest

import release
from test_msi import build

# A PE file to sign: Wine's own notepad, in place of a build of norvex.exe.
SAMPLE_PE = Path("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/notepad.exe")
PASSWORD = "throwaway pw; with spaces"

if not shutil.which("osslsigncode") or not shutil.which("openssl"):
    pytest.skip("osslsigncode and openssl are missing: run scripts/setup", allow_module_level=True)


@pytest.fixture
def certificate(tmp_path):
    key, cert, pfx = tmp_path / "key.pem", tmp_path / "cert.pem", tmp_path / "signing.pfx"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=Norvex test signing", "-addext", "extendedKeyUsage=codeSigning",
                    "-keyout", str(key), "-out", str(cert)], check=True, capture_output=True)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", str(key), "-in", str(cert), "-out", str(pfx),
                    "-passout", "stdin"], input=PASSWORD.encode(), check=True, capture_output=True)
    return pfx, cert


def verify(path, cert):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", str(cert), "-in", str(path)],
                          capture_output=True, text=True)


def test_the_exe_and_the_msi_are_signed_and_verify(tmp_path, certificate):
    pfx, cert = certificate
    if not SAMPLE_PE.exists():
        pytest.skip(f"{SAMPLE_PE} is missing (package wine64)")
    exe = tmp_path / "norvex.exe"
    shutil.copy(SAMPLE_PE, exe)
    msi = build(tmp_path / "msi")
    for path in (exe, msi):
        assert verify(path, cert).returncode != 0  # unsigned
        release.sign(path, pfx, PASSWORD, "https://example.invalid/norvex")
        checked = verify(path, cert)
        assert checked.returncode == 0, checked.stdout + checked.stderr
        assert "Signature verification: ok" in checked.stdout
        assert "sha256" in checked.stdout.lower()
        assert not Path(str(path) + ".signed").exists()


def test_a_wrong_password_signs_nothing_and_does_not_show_it(tmp_path, certificate):
    pfx, cert = certificate
    msi = build(tmp_path / "msi")
    before = msi.read_bytes()
    with pytest.raises(release.ReleaseError) as failure:
        release.sign(msi, pfx, "not the password", "https://example.invalid/norvex")
    assert "not the password" not in str(failure.value)
    assert msi.read_bytes() == before
