"""The test network provider under Wine, driven through the networking API by
netsim_probe.exe, one process per call as norvex.exe will drive it: connections
kept between processes, enumerated and cancelled, scripted codes per operation."""

import subprocess

import pytest

from conftest import WINE64, wine_env
from netsim import (PROBE, PROVIDER, netsim_base, netwine, probe, remember, remembered,  # noqa: F401 (fixtures)
                    resources)

USER = "CORP\\jdoe"
PASSWORD = "Tr0ub4dor&3"
SHARE = "\\\\fileserver\\projects"
Z = {"local": "Z:", "remote": SHARE, "user": USER}
Y = {"local": "Y:", "remote": "\\\\fileserver\\Ünïcødé \U0001d11e", "user": "null"}
DEVICELESS = {"local": "", "remote": "\\\\srv\\ipc$", "user": "null"}


def connected(c):
    """How the networking API lists a connection of the provider."""
    return {"scope": "1", "type": "1", "display_type": "3", "usage": "0", "local": c["local"],
            "remote": c["remote"], "provider": PROVIDER, "comment": "null"}


def without_time(calls):
    return [{k: v for k, v in call.items() if k != "time"} for call in calls]


def test_persistent_connection_lives_across_processes_until_cancelled(netwine):
    assert probe(netwine, "add", "Z:", SHARE, USER, PASSWORD, "--persistent") == [{"result": "0"}]
    assert netwine.net.connections() == [Z]

    assert resources(netwine, "connected") == [connected(Z)]
    assert resources(netwine, "remembered") == [{
        "scope": "3", "type": "1", "display_type": "0", "usage": "1", "local": "Z:", "remote": SHARE,
        "provider": PROVIDER, "comment": "null"}]
    assert remembered(netwine, "Z") == {"ConnectionType": "1", "ProviderName": PROVIDER, "ProviderType": "16384000",
                                        "RemotePath": SHARE, "UserName": ""}

    assert probe(netwine, "cancel", "Z:", "--persistent", "--force") == [{"result": "0"}]
    assert resources(netwine, "connected") == []
    assert resources(netwine, "remembered") == []
    assert remembered(netwine, "Z") is None
    assert netwine.net.connections() == []

    # mpr.dll answers the remembered enumerations from the registry itself.
    assert [(c["op"], c["result"]) for c in netwine.net.all_calls()] == [
        ("add", "0"), ("enum", "0"), ("cancel", "0"), ("enum", "0")]
    assert without_time(netwine.net.calls("enum")) == [{"scope": "1", "type": "1", "usage": "0", "result": "0"}] * 2
    assert without_time(netwine.net.calls("cancel")) == [{"name": "Z:", "force": "1", "result": "0"}]
    for name in ("log", "connections"):
        assert PASSWORD not in (netwine.net.folder / name).read_text(encoding="utf-8")


def test_only_a_successful_add_is_recorded_and_it_replaces_the_drive(netwine):
    old = {"local": "Z:", "remote": "\\\\old\\share", "user": USER}
    netwine.net.seed(old)
    netwine.net.script(53)
    assert probe(netwine, "add", "Z:", SHARE, USER, PASSWORD, "--persistent") == [{"result": "53"}]
    assert netwine.net.connections() == [old]
    assert remembered(netwine, "Z") is None

    netwine.net.script(0)
    for args in (["z:", SHARE, USER, PASSWORD], ["Y:", Y["remote"]], ["", DEVICELESS["remote"]]):
        assert probe(netwine, "add", *args) == [{"result": "0"}]

    assert netwine.net.connections() == [{**Z, "local": "z:"}, Y, DEVICELESS]
    assert resources(netwine, "connected") == [connected({**Z, "local": "z:"}), connected(Y), connected(DEVICELESS)]


# A share's name cancels only its connections without a drive, as on Windows.
@pytest.mark.parametrize("name,result,left", [
    ("z:", "0", [Y, DEVICELESS]),
    (DEVICELESS["remote"].upper(), "0", [Z, Y]),
    ("Q:", "2250", [Z, Y, DEVICELESS]),
], ids=["local-name", "remote-name", "not-connected"])
def test_cancel_removes_the_connection_of_a_local_or_remote_name(netwine, name, result, left):
    netwine.net.seed(Z, Y, DEVICELESS)

    assert probe(netwine, "cancel", name) == [{"result": result}]

    assert netwine.net.connections() == left
    assert without_time(netwine.net.calls("cancel")) == [{"name": name, "force": "0", "result": result}]


def test_codes_are_scripted_per_operation(netwine):
    assert probe(netwine, "add", "Z:", SHARE, "--persistent") == [{"result": "0"}]
    netwine.net.script(85, cancel=[2401], enum=[234])

    assert probe(netwine, "add", "Y:", Y["remote"]) == [{"result": "85"}]
    assert probe(netwine, "cancel", "Z:", "--persistent") == [{"result": "2401"}]
    # Under Wine a failing read of the list reaches the caller only as WN_MORE_DATA...
    assert probe(netwine, "enum", "connected")[1]["enum"] == "234"
    # ...and any other failure ends an empty list.
    netwine.net.script(enum=[1222])
    assert resources(netwine, "connected") == []

    assert netwine.net.connections() == [{**Z, "user": "null"}]
    assert remembered(netwine, "Z")["RemotePath"] == SHARE
    assert [(c["op"], c["result"]) for c in netwine.net.all_calls()] == [
        ("add", "0"), ("add", "85"), ("cancel", "2401"), ("enum", "234"), ("enum", "1222")]


def resource_size(c):
    """Bytes one connection takes in an enumeration buffer: the structure and
    its three strings in UTF-16 with their terminators."""
    units = sum(len(s.encode("utf-16-le")) // 2 + 1 for s in (c["local"], c["remote"], PROVIDER))
    return 48 + 2 * units


def test_enumeration_fills_the_callers_buffer_or_asks_for_more(netwine):
    # The provider's own entry points, since mpr.dll hands on neither the size
    # asked for nor the provider's buffer.
    netwine.net.seed(Z, Y, DEVICELESS)
    expected = [connected(c) for c in (Z, Y, DEVICELESS)]

    lines = probe(netwine, "direct", "1", "65536")
    calls = [line for line in lines if "enum" in line]
    assert [(c["enum"], c["count"], c["outside"], c["overrun"]) for c in calls] == [
        ("0", "3", "0", "0"), ("259", "0", "0", "0")]
    assert [line for line in lines if "remote" in line] == expected

    # From an empty buffer the probe grows to each size asked for.
    lines = probe(netwine, "direct", "1", "0")
    assert [line for line in lines if "remote" in line] == expected
    z, y = resource_size(Z), resource_size(Y)
    assert resource_size(DEVICELESS) < z < y
    calls = [line for line in lines if "enum" in line]
    assert [(c["enum"], c["count"], int(c["size"])) for c in calls] == [
        ("234", "4294967295", z), ("0", "1", z), ("234", "4294967295", y), ("0", "1", y), ("0", "1", y),
        ("259", "0", y)]
    assert all(c["outside"] == "0" and c["overrun"] == "0" for c in calls)
    assert lines[-1] == {"close": "0"}


def test_simultaneous_connections_are_all_recorded(netwine):
    letters = "DEFGHIJK"
    runs = [subprocess.Popen([WINE64, str(PROBE), "add", f"{letter}:", f"\\\\srv\\{letter}"],
                             env=wine_env(netwine.path, netwine.env), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE) for letter in letters]
    outputs = [run.communicate(timeout=120) for run in runs]

    assert [(run.returncode, out) for run, (out, _) in zip(runs, outputs)] == [(0, b"result=0\n")] * len(letters)
    assert sorted(c["local"] for c in netwine.net.connections()) == [f"{letter}:" for letter in letters]


def test_remembered_mapping_without_a_connection(netwine):
    remember(netwine, "Q", "\\\\srv\\old")

    assert [(r["local"], r["remote"]) for r in resources(netwine, "remembered")] == [("Q:", "\\\\srv\\old")]
    assert resources(netwine, "connected") == []
    # Wine's mpr.dll keeps the remembered entry when the provider has no such connection.
    assert probe(netwine, "cancel", "Q:", "--persistent") == [{"result": "2250"}]
    assert remembered(netwine, "Q")["RemotePath"] == "\\\\srv\\old"
