"""Timing whole processes for the benchmark scripts.

Each run is started with Popen and reaped with os.wait4, so its time is the
process's whole life measured to the nanosecond clock (no polling), and its
peak memory comes from the kernel's rusage. Cases are run round by round,
interleaved, so that the machine's other load hits every case alike; reports
give medians and minimums and each case's ratio to its floor.

A case may time a moment inside the run instead of its end: say, when the test
network provider answered the last connection of the drives that matter.
"""

import os
import statistics
import subprocess
import sys
import time
from contextlib import ExitStack, contextmanager
from dataclasses import dataclass, field
from datetime import datetime
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

# File servers on loopback addresses of this machine, apart from the ones the
# end-to-end tests use: a live one has a listener on its SMB port (TCP 445),
# so that the program's check of the port costs one round trip, as on a real
# network; nothing ever listens on DOWN_SERVER, whose port refuses at once.
LIVE_SERVERS = [f"127.0.2.{n}" for n in range(1, 6)]
DOWN_SERVER = "127.0.2.9"


@dataclass
class Run:
    seconds: float
    status: int
    peak_kib: int  # ru_maxrss: the process's peak resident memory
    started: datetime  # the wall clock at the start, to read logged times against


def run_once(argv, env=None, cwd=None):
    """Runs argv to its end with every stream on /dev/null; its time and peak memory."""
    started = datetime.now()
    start = time.perf_counter_ns()
    p = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    end = time.perf_counter_ns()
    p.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
    return Run((end - start) / 1e9, p.returncode, usage.ru_maxrss, started)


def touch(argv, env):
    """Runs argv untimed, whatever its exit status, with every stream on
    /dev/null: a Wine prefix left idle for a few seconds starts its next process
    about a second later, and one such run just before a timed one spares it
    that. With its streams on pipes it does not: the timed run after it was
    seen to start seconds late."""
    subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=300)


@dataclass
class Case:
    """One timed command. `floor` names the case it is compared with (None for
    a floor); `expect` is the exit status every run must have; `env`, when
    given, replaces the environment of the whole run for this case; `until`,
    when given, is what is timed instead of the whole process: a function of a
    finished run's start (wall clock) that says when the awaited moment came."""
    name: str
    argv: list
    floor: str = None
    expect: int = 0
    runs: list = field(default_factory=list)
    env: dict = None
    until: object = None

    def median(self):
        return statistics.median(r.seconds for r in self.runs)

    def minimum(self):
        return min(r.seconds for r in self.runs)

    def peak_kib(self):
        """The median over the runs of each run's peak memory."""
        return statistics.median(r.peak_kib for r in self.runs)


def interleave(cases, rounds, env=None, between=None, before=None):
    """Runs every case once per round, in order; `before(case)` and
    `between(case)` (both untimed) may prepare a case and restore state after
    it. Stops at the first unexpected exit status."""
    for _ in range(rounds):
        for case in cases:
            if before:
                before(case)
            run = run_once(case.argv, env=case.env or env)
            if run.status != case.expect:
                raise SystemExit(f"{case.name}: exit status {run.status}, expected {case.expect}")
            if case.until:
                moment = (case.until(run.started) - run.started).total_seconds()
                # Logged times have whole milliseconds: a moment never lies beyond the process's end.
                if not 0 < moment <= run.seconds + 0.001:
                    raise SystemExit(f"{case.name}: the moment timed, {moment:.3f} s after the start, lies outside "
                                     f"the run ({run.seconds:.3f} s)")
                run.seconds = moment
            case.runs.append(run)
            if between:
                between(case)


def _end_to_end_helpers():
    """Puts the end-to-end tests' helpers (the SMB port's listeners, the test
    network provider's log) within reach of an import."""
    folder = str(ROOT / "tests" / "e2e")
    if folder not in sys.path:
        sys.path.insert(0, folder)


def connected(server, count, netsim_folder):
    """A Case's `until`: when the test network provider whose folder is
    `netsim_folder` answered the last of the `count` connections to `server`
    that a run made, all of which must succeed."""
    _end_to_end_helpers()
    from netsim import NetSim
    provider = NetSim(Path(netsim_folder))

    def until(started):
        made = [c for c in provider.calls()
                if c["started"] >= started and c["remote"].split("\\")[2].lower() == server]
        if len(made) != count or any(c["result"] != "0" for c in made):
            raise SystemExit(f"expected {count} connections to {server} to succeed, the run made: "
                             + ", ".join(f"{c['remote']} {c['result']}" for c in made))
        return max(c["time"] for c in made)
    return until


@contextmanager
def smb_servers(addresses):
    """The block runs with a listener on the SMB port of each address (the
    end-to-end tests' fixture); binding port 445 needs root."""
    if os.geteuid() != 0:
        raise SystemExit("the benchmark's file servers listen on port 445, which needs root")
    _end_to_end_helpers()
    from smb_port import smb_listener
    with ExitStack() as stack:
        for address in addresses:
            stack.enter_context(smb_listener(address))
        yield


def report(title, cases, show_memory=False, out=print):
    """Medians and minimums of each case, with ratios to its floor's."""
    by_name = {c.name: c for c in cases}
    width = max(len(c.name) for c in cases)
    out(title)
    head = f"  {'':{width}} {'median':>10} {'ratio':>6}  {'min':>10} {'ratio':>6}"
    out(head + ("  {:>9}".format("peak") if show_memory else ""))
    for c in cases:
        line = f"  {c.name:{width}} {c.median() * 1000:7.1f} ms"
        floor = by_name.get(c.floor)
        line += f" {c.median() / floor.median():5.2f}x" if floor else " " * 7
        line += f"  {c.minimum() * 1000:7.1f} ms"
        line += f" {c.minimum() / floor.minimum():5.2f}x" if floor else " " * 7
        if show_memory:
            line += f"  {c.peak_kib() / 1024:6.1f} MB"
        out(line)
    if show_memory:
        out("  (peak: the median over the runs of each process's peak resident memory, Wine's own included)")


def load_note():
    """The machine's load averages, to read the figures against."""
    one, five, fifteen = os.getloadavg()
    return f"load average {one:.2f} {five:.2f} {fifteen:.2f} on {os.cpu_count()} CPUs"
