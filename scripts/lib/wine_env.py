"""The Wine environment of the project's Python tools (end-to-end tests,
benchmarks), read from scripts/lib/wine.env, which the shell scripts read too."""

import os
from pathlib import Path

_FILE = Path(__file__).with_name("wine.env")


def _read():
    values = {}
    for line in _FILE.read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            name, _, value = line.partition("=")
            values[name] = value
    return values


SETTINGS = _read()
WINE64 = SETTINGS["WINE64"]
# What the parser's styling depends on: a run's output must not depend on the caller's terminal.
STYLING_VARIABLES = ("NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE", "CI", "TERM")


def wine_env(prefix, extra=None, keep_styling=False):
    """The environment for a Windows program run in `prefix`, with `extra` on top."""
    env = dict(os.environ)
    env.update({name: value for name, value in SETTINGS.items() if name != "WINE64"})
    env["WINEPREFIX"] = str(prefix)
    if not keep_styling:
        for name in STYLING_VARIABLES:
            env.pop(name, None)
    env.update(extra or {})
    return env
