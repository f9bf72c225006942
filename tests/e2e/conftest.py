"""Runs norvex.exe under Wine, each test in its own copy of a booted prefix, and
gives the tests what they compare: output bytes, exit status, the registry file,
the vault (through the inspection tool) and the network provider's log."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "scripts" / "lib"))
from wine_env import WINE64, wine_env  # noqa: E402  (the one definition of the Wine environment)

BUILD = Path(os.environ.get("NORVEX_BUILD_WINDOWS", ROOT / "build" / "windows"))
BIN = BUILD / "bin"
BASE_PREFIX = ROOT / "build" / "wine" / "base"

BANNER = "Norvex Network Drive Mapper v1.1.0.0\n" + "=" * 36 + "\n\n"


def boot_base_prefix():
    subprocess.run(["bash", "-c", f'source "{ROOT}/scripts/lib/wine.sh" && wine_boot_prefix "{BASE_PREFIX}"'],
                   check=True, stdin=subprocess.DEVNULL)


# Wine never writes to its installed DLLs, so a test's prefix shares them with
# the base prefix through hard links: a copy then takes a few megabytes and a
# fraction of a second instead of 700 MB and a second.
SHARED_FOLDERS = ("drive_c/windows/system32", "drive_c/windows/winsxs", "drive_c/windows/syswow64")


def copy_prefix(source: Path, target: Path):
    def link_or_copy(src, dst):
        if any(f"/{folder}/" in src for folder in SHARED_FOLDERS):
            os.link(src, dst)
        else:
            shutil.copy2(src, dst)
    shutil.copytree(source, target, symlinks=True, copy_function=link_or_copy)


def remove_prefix(prefix: Path):
    shutil.rmtree(prefix, ignore_errors=True)


def warm_up(prefix: Path):
    """Starts the prefix's server and Wine's helper processes away from the pipes
    that the runs capture (helpers started by a run would hold its pipes open)."""
    subprocess.run(["bash", "-c", f'source "{ROOT}/scripts/lib/wine.sh" && wine_warm_up "{prefix}"'],
                   check=True, stdin=subprocess.DEVNULL)


@dataclass
class Run:
    status: int
    out_bytes: bytes
    err_bytes: bytes

    @property
    def out(self) -> str:
        return self.out_bytes.decode("utf-8")

    @property
    def err(self) -> str:
        return self.err_bytes.decode("utf-8")

    @property
    def body(self) -> str:
        """Standard output after the banner."""
        assert self.out.startswith(BANNER), self.out
        return self.out[len(BANNER):]


class WinePrefix:
    """One private Wine prefix: its own vault, registry folder and network provider state."""

    def __init__(self, path: Path, work: Path):
        self.path = path
        self.work = work  # a scratch folder outside the prefix
        self.env = {}

    def run(self, exe, *args, stdin: bytes = b"", env=None, timeout=120) -> Run:
        # The streams are files, not pipes, and the run is over when the process
        # is: a Wine helper that the run started (and that inherited its
        # streams) cannot hold the test until the timeout, as it can a pipe.
        cmd = [WINE64, str(exe), *args]
        with tempfile.TemporaryFile() as given, tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            given.write(stdin)
            given.seek(0)
            p = subprocess.run(cmd, stdin=given, stdout=out, stderr=err, timeout=timeout,
                               env=wine_env(self.path, {**self.env, **(env or {})}))
            out.seek(0)
            err.seek(0)
            return Run(p.returncode, out.read(), err.read())

    def norvex(self, *args, **kw) -> Run:
        return self.run(BIN / "norvex.exe", *args, **kw)

    @property
    def roaming(self) -> Path:
        users = self.path / "drive_c" / "users"
        user = os.environ.get("USER") or "root"
        return users / user / "AppData" / "Roaming"

    @property
    def registry_file(self) -> Path:
        return self.roaming / "Norvex" / "credentials_registry.json"

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=wine_env(self.path), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def system_message(wine, code) -> str:
    """The running system's text for `code`, as the program shows it."""
    run = wine.run(BIN / "registry_tool.exe", "message", str(code))
    assert run.status == 0, run.err
    return run.out.rstrip("\n")


@pytest.fixture(scope="session")
def base_prefix():
    if not (BIN / "norvex.exe").exists():
        pytest.fail(f"{BIN / 'norvex.exe'} is missing: build with cmake --build --preset windows")
    boot_base_prefix()
    return BASE_PREFIX


@pytest.fixture
def wine(base_prefix, tmp_path):
    prefix = tmp_path / "prefix"
    copy_prefix(base_prefix, prefix)
    work = tmp_path / "work"
    work.mkdir()
    wp = WinePrefix(prefix, work)
    warm_up(prefix)
    yield wp
    wp.stop()
    remove_prefix(prefix)


ANSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def clean_pty(data: bytes) -> str:
    """Terminal output without Wine's console escape sequences, with LF line ends."""
    return re.sub(r"\r+\n", "\n", ANSI.sub(b"", data).decode("utf-8", "replace"))
