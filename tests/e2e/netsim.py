"""Wine prefixes with the test network provider (tests/wine/netprovider) standing in
for a file server: a script of result codes for the calls that reach it, its log
of every call, the connections it keeps between processes, and what Wine's mpr.dll
remembers of persistent connections under HKCU\\Network."""

import os
import subprocess
from datetime import datetime
from pathlib import Path

import pytest

from conftest import BIN, ROOT, WinePrefix, copy_prefix, remove_prefix, warm_up, wine_env

REGISTER = ROOT / "tests" / "wine" / "netprovider" / "register_netsim"
DLL = BIN / "norvex_netsim.dll"
VAULT_INSPECT = BIN / "vault_inspect.exe"
PROBE = BIN / "netsim_probe.exe"
PROVIDER = "Norvex Test Network"


def fields(line: str) -> dict:
    """One line of tab-separated key=value fields (the provider's log and state,
    the probe's output)."""
    return dict(field.split("=", 1) for field in line.split("\t"))


class NetSim:
    """The provider's folder (NORVEX_NETSIM_DIR) of one test."""

    def __init__(self, folder: Path):
        self.folder = folder
        folder.mkdir(parents=True, exist_ok=True)

    def script(self, *codes: int, cancel=(), enum=(), delay=None, servers=None, one_user_per_server=False):
        """Results of calls 1, 2, ... of each process, per operation: `codes` for
        the connections made (WNetAddConnection2W), `cancel` for the ones cancelled
        (WNetCancelConnection2W), `enum` for the reads of each enumeration of the
        connected resources; the last code of each repeats, and an operation
        without codes succeeds. Under Wine only an enum code of 234 (WN_MORE_DATA)
        reaches the caller; any other ends an empty list (259). With
        `one_user_per_server`, a connection that succeeds by the script answers
        1219 instead while the provider holds one to the same server under
        another user, as Windows does."""
        lines = ["conflicts\n"] if one_user_per_server else []
        lines += [f"{c}\n" for c in codes]
        lines += [f"cancel {c}\n" for c in cancel]
        lines += [f"enum {c}\n" for c in enum]
        # `delay`: milliseconds every connection takes; `servers`: per server
        # (host name), a dict with its own `codes` (counted per server) and `delay`.
        if delay is not None:
            lines.append(f"delay {delay}\n")
        for server, own in (servers or {}).items():
            lines += [f"@{server} add {c}\n" for c in own.get("codes", ())]
            if "delay" in own:
                lines.append(f"@{server} delay {own['delay']}\n")
        (self.folder / "script").write_text("".join(lines))

    def all_calls(self):
        """Every logged call, oldest first, as dicts with `op` ("add", "cancel",
        "enum"); `time` (when it answered) and an add's `started` are datetimes."""
        log = self.folder / "log"
        if not log.exists():
            return []
        calls = []
        for line in log.read_text(encoding="utf-8").splitlines():
            call = fields(line)
            for key in ("time", "started"):
                if key in call:
                    call[key] = datetime.strptime(call[key], "%Y-%m-%d %H:%M:%S.%f")
            calls.append(call)
        return calls

    def calls(self, op="add"):
        """The logged calls of one operation, oldest first, as dicts without `op`;
        by default the connections made."""
        return [{k: v for k, v in call.items() if k != "op"} for call in self.all_calls() if call["op"] == op]

    def connections(self):
        """The connections the provider holds, oldest first, as dicts with local
        ("" for one without a drive), remote and user ("null" when none was given)."""
        state = self.folder / "connections"
        if not state.exists():
            return []
        return [fields(line) for line in state.read_text(encoding="utf-8").splitlines() if line.strip()]

    def seed(self, *connections: dict):
        """Replaces the connections the provider holds, as if made earlier; each is
        a dict with local, remote and optionally user."""
        text = "".join(f"local={c['local']}\tremote={c['remote']}\tuser={c.get('user', 'null')}\n"
                       for c in connections)
        staged = self.folder / "connections.seeded"
        staged.write_text(text, encoding="utf-8")
        os.replace(staged, self.folder / "connections")


# Probe commands that only read, or write what they would write again: safe to
# run a second time.
REPEATABLE = {"remembered", "remember", "keys", "enum", "set-label"}


def run_probe(wine: WinePrefix, *args):
    """The probe's run. The probe reports each of its own failures on standard
    error; a run that ends with status 1 and no output at all is one that Wine
    could not carry out (seen on a machine with both cores busy), and a
    repeatable probe command is run again, up to three times in all."""
    if not PROBE.exists():
        pytest.fail(f"{PROBE} is missing: build the netsim_probe target")
    tries = 3 if args and args[0] in REPEATABLE else 1
    for _ in range(tries):
        r = wine.run(PROBE, *args)
        if not (r.status == 1 and r.out == "" and r.err == ""):
            break
    return r


def probe_failed(args, r) -> str:
    """What a fixture's probe run did, for the message of its failure: a run
    that Wine itself could not finish (a busy machine) shows here as an exit
    status without the probe's own "error N"."""
    return (f"netsim_probe {' '.join(map(str, args))} exited {r.status}\n"
            f"stdout: {r.out!r}\nstderr: {r.err!r}")


def probe(wine: WinePrefix, *args) -> list:
    """Runs netsim_probe.exe in the prefix: its output lines as dicts."""
    r = run_probe(wine, *args)
    assert r.status == 0, probe_failed(args, r)
    return [fields(line) for line in r.out.splitlines()]


def resources(wine: WinePrefix, scope: str) -> list:
    """The disk resources that WNetOpenEnumW/WNetEnumResourceW list in the prefix
    for scope "connected" or "remembered", as dicts (scope, type, display_type,
    usage, local, remote, provider, comment); the enumeration must end cleanly."""
    lines = probe(wine, "enum", scope)
    assert lines[0] == {"open": "0"} and lines[-2:] == [
        {"enum": "259", "count": "0", "size": "16384"}, {"close": "0"}], lines
    return [line for line in lines if "remote" in line]


def remembered(wine: WinePrefix, letter: str):
    """The values of HKCU\\Network\\<letter> in the prefix as a dict of strings (DWORDs
    in decimal), or None when there is no such key. Read by netsim_probe.exe
    through the prefix's running server, so no need to stop it first."""
    r = run_probe(wine, "remembered", letter)
    if r.status == 1 and r.err == "error 2\n":
        return None
    assert r.status == 0, probe_failed(("remembered", letter), r)
    return fields(r.out.rstrip("\n")) if r.out.strip() else {}


def remember(wine: WinePrefix, letter: str, remote: str):
    """Writes HKCU\\Network\\<letter> as Wine does for a persistent connection through
    the provider, without connecting: a mapping remembered from an earlier logon."""
    r = run_probe(wine, "remember", letter, remote)
    assert (r.status, r.err) == (0, ""), probe_failed(("remember", letter, remote), r)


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
    `netwine.net` is that provider's script, log and connections."""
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
