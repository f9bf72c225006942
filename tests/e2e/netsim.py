"""Wine prefixes with the test network provider (tests/wine/netprovider) standing in
for a file server: a script of result codes for the calls that reach it, and its
log of every call."""

import subprocess
from datetime import datetime
from pathlib import Path

import pytest

from conftest import BIN, ROOT, WinePrefix, copy_prefix, remove_prefix, warm_up, wine_env

REGISTER = ROOT / "tests" / "wine" / "netprovider" / "register_netsim"
DLL = BIN / "norvex_netsim.dll"
VAULT_INSPECT = BIN / "vault_inspect.exe"


class NetSim:
    """The provider's folder (NORVEX_NETSIM_DIR) of one test."""

    def __init__(self, folder: Path):
        self.folder = folder
        folder.mkdir(parents=True, exist_ok=True)

    def script(self, *codes: int):
        """Results of calls 1, 2, ... of each process; the last one repeats."""
        (self.folder / "script").write_text("".join(f"{c}\n" for c in codes))

    def calls(self):
        """The logged calls, oldest first, as dicts; `time` is a datetime."""
        log = self.folder / "log"
        if not log.exists():
            return []
        calls = []
        for line in log.read_text(encoding="utf-8").splitlines():
            call = dict(field.split("=", 1) for field in line.split("\t"))
            call["time"] = datetime.strptime(call["time"], "%Y-%m-%d %H:%M:%S.%f")
            calls.append(call)
        return calls


def store_credential(wine: WinePrefix, target: str, user: str, password: str):
    """Stores a password in the prefix's vault the way norvex does."""
    r = wine.run(VAULT_INSPECT, "put", target, user, password)
    assert r.status == 0, r.err


@pytest.fixture(scope="session")
def netsim_base(base_prefix, tmp_path_factory):
    """A booted prefix with the provider registered, copied by each test."""
    if not DLL.exists():
        pytest.fail(f"{DLL} is missing: build the norvex_netsim target")
    prefix = tmp_path_factory.mktemp("netsim") / "prefix"
    copy_prefix(base_prefix, prefix)
    subprocess.run([str(REGISTER), str(prefix), str(DLL)], check=True, stdin=subprocess.DEVNULL)
    # The registry reaches the prefix's files only when its server stops.
    subprocess.run(["wineserver", "-k"], env=wine_env(prefix), stdin=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=wine_env(prefix), stdin=subprocess.DEVNULL)
    yield prefix
    remove_prefix(prefix)


@pytest.fixture
def netwine(netsim_base, tmp_path):
    """Like the `wine` fixture, in a prefix whose network is the test provider;
    `netwine.net` is that provider's script and log."""
    prefix = tmp_path / "prefix"
    copy_prefix(netsim_base, prefix)
    work = tmp_path / "work"
    work.mkdir()
    wp = WinePrefix(prefix, work)
    wp.net = NetSim(tmp_path / "netsim")
    wp.env["NORVEX_NETSIM_DIR"] = str(wp.net.folder)
    # Wine's helper processes start with the first program and inherit its
    # streams: start them here, away from the pipes that runs capture.
    warm_up(prefix)
    yield wp
    wp.stop()
    remove_prefix(prefix)
