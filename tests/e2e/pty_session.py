"""Runs a Windows program under Wine with a pseudo-terminal on all three standard
streams, as a user at a console would, and types answers at its prompts.

Wine's console only reads from a terminal reliably when every stream is that
terminal, and only ends a line on "\\r"."""

import fcntl
import os
import re
import select
import struct
import subprocess
import termios
import time
import tty
from dataclasses import dataclass

from conftest import WINE64, clean_pty, wine_env

ROWS, COLUMNS = 50, 300  # wide, so that Wine's console does not wrap lines


@dataclass
class PtyRun:
    status: int
    raw: bytes

    @property
    def text(self) -> str:
        return shown(self.raw)


def shown(raw: bytes) -> str:
    """What the terminal showed, without escape sequences, with LF line ends.
    Wine's console moves the cursor right over trailing spaces instead of
    writing them; those moves count as the spaces they stand for."""
    return clean_pty(re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m[1] or 1), raw))


def _become_controlling_terminal():
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def run_in_pty(prefix, exe, *args, typing=(), timeout=60, stdout=None) -> PtyRun:
    """Starts `exe` in `prefix` on a new terminal; for each (prompt, keys) of
    `typing`, waits until `prompt` has been shown, then types `keys`. With
    `stdout` (an open file), standard output goes there instead of the terminal."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    # Raw from the start: keys typed before Wine's console has taken over the
    # terminal must not be echoed or have "\r" turned into "\n" by the kernel.
    tty.setraw(slave)
    proc = subprocess.Popen([WINE64, str(exe), *args], stdin=slave, stdout=stdout or slave, stderr=slave,
                            env=wine_env(prefix.path, prefix.env), preexec_fn=_become_controlling_terminal,
                            close_fds=True)
    os.close(slave)
    raw = bytearray()
    deadline = time.monotonic() + timeout

    def pump(wait: float) -> bool:
        """Reads what the terminal has within `wait` seconds; False when nothing came."""
        ready, _, _ = select.select([master], [], [], wait)
        if not ready:
            return False
        try:
            data = os.read(master, 65536)
        except OSError:  # EIO: every slave descriptor is closed
            return False
        raw.extend(data)
        return bool(data)

    try:
        for prompt, keys in typing:
            while prompt not in shown(bytes(raw)):
                if time.monotonic() > deadline or (not pump(0.1) and proc.poll() is not None):
                    raise AssertionError(f"prompt {prompt!r} not shown; terminal so far: {shown(bytes(raw))!r}")
            os.write(master, keys.encode() if isinstance(keys, str) else keys)
        while proc.poll() is None:
            if time.monotonic() > deadline:
                raise AssertionError(f"no exit in time; terminal so far: {shown(bytes(raw))!r}")
            pump(0.1)
        while pump(0.3):  # output still in the terminal after the exit
            pass
        return PtyRun(proc.returncode, bytes(raw))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)
