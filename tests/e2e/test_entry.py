"""norvex.exe under Wine: the banner, help, usage errors, the error report and
the exit statuses, as a user sees them."""

import pytest

from conftest import BANNER, BIN


def test_banner_bytes_start_every_run(wine):
    r = wine.norvex("--help")
    assert r.status == 0
    assert r.out_bytes.startswith(b"Norvex Network Drive Mapper v1.1.0.0\n" + b"=" * 36 + b"\n\n")
    assert b"\r" not in r.out_bytes
    assert r.err == ""


def test_no_arguments_prints_short_help_on_stderr(wine):
    r = wine.norvex()
    assert r.status == 2
    assert r.out == BANNER
    assert r.err.startswith("Usage: norvex.exe <COMMAND>\n")
    assert "EXAMPLES:\n" in r.err


def test_long_help_has_description_commands_and_examples(wine):
    r = wine.norvex("--help")
    body = r.body
    assert body.startswith("A comprehensive utility for mapping network drives on Windows systems.")
    assert "\nUsage: norvex.exe <COMMAND>\n" in body
    for name in ("store", "map", "check", "delete", "list", "cleanup", "help"):
        assert f"\n  {name} " in body
    assert body.endswith("    norvex delete -u domain\\user\n")


def test_help_command_prints_the_commands_help(wine):
    r = wine.norvex("help", "store")
    assert r.status == 0
    assert r.body.startswith("Store network credentials securely in Windows Credential Manager.")
    assert "Usage: norvex.exe store [OPTIONS] [PASSWORD]" in r.body
    assert "EXAMPLES:" not in r.body


@pytest.mark.parametrize("args, expected", [
    (["check"], "--username <USERNAME>"),
    (["lst"], "'list'"),
    (["-V"], "error: "),
    (["map", "-m", "5"], "error: "),
])
def test_usage_errors_exit_2_on_stderr(wine, args, expected):
    r = wine.norvex(*args)
    assert r.status == 2
    assert r.out == BANNER
    assert r.err.startswith("error: ")
    assert expected in r.err
    assert r.err.endswith("For more information, try '--help'.\n")


def test_failed_command_is_reported_with_status_1(wine):
    r = wine.norvex("map", "-d", "EE", "-u", "CORP\\jdoe", "-r", "\\\\fileserver\\projects")
    assert r.status == 1
    assert r.out == BANNER
    assert r.err == ("[ERROR] Invalid drive letter format: 'EE:'. Expected format: 'C:'\n"
                     "\nFor help, run: norvex --help\n")


def test_styling_follows_clicolor_force_and_no_color(wine):
    styled = wine.norvex("-h", env={"CLICOLOR_FORCE": "1"})
    assert b"\x1b[" in styled.out_bytes
    plain = wine.norvex("-h", env={"CLICOLOR_FORCE": "1", "NO_COLOR": "1"})
    assert b"\x1b" not in plain.out_bytes
    assert styled.status == plain.status == 0


def test_version_resource_and_manifest():
    pefile = pytest.importorskip("pefile")
    pe = pefile.PE(str(BIN / "norvex.exe"))
    fixed = pe.VS_FIXEDFILEINFO[0]
    version = lambda ms, ls: f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    assert version(fixed.FileVersionMS, fixed.FileVersionLS) == "1.1.0.0"
    assert version(fixed.ProductVersionMS, fixed.ProductVersionLS) == "1.1.0.0"
    assert pe.OPTIONAL_HEADER.Subsystem == 3  # console
    types = [entry.id for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries]
    assert 24 in types  # RT_MANIFEST


@pytest.mark.parametrize("fault", ["throw", "abort", "segv"])
def test_internal_fault_prints_only_the_notice(wine, fault):
    r = wine.run(BIN / "fatal_probe.exe", fault)
    assert r.err == "\n\nTerminal settings restored after panic.\n"
    assert r.status not in (0, 1, 2)
    assert r.out == ""  # buffered output is not flushed
