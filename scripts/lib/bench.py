"""Timing whole processes for the benchmark scripts.

Each run is started with Popen and reaped with os.wait4, so its time is the
process's whole life measured to the nanosecond clock (no polling), and its
peak memory comes from the kernel's rusage. Cases are run round by round,
interleaved, so that the machine's other load hits every case alike; reports
give medians and minimums and each case's ratio to its floor.
"""

import os
import statistics
import subprocess
import time
from dataclasses import dataclass, field


@dataclass
class Run:
    seconds: float
    status: int
    peak_kib: int  # ru_maxrss: the process's peak resident memory


def run_once(argv, env=None, cwd=None):
    """Runs argv to its end with every stream on /dev/null; its time and peak memory."""
    start = time.perf_counter_ns()
    p = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    end = time.perf_counter_ns()
    p.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
    return Run((end - start) / 1e9, p.returncode, usage.ru_maxrss)


@dataclass
class Case:
    """One timed command. `floor` names the case it is compared with (None for
    a floor); `expect` is the exit status every run must have; `env`, when
    given, replaces the environment of the whole run for this case."""
    name: str
    argv: list
    floor: str = None
    expect: int = 0
    runs: list = field(default_factory=list)
    env: dict = None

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
            case.runs.append(run)
            if between:
                between(case)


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
