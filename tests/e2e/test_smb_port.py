"""The check of the SMB port under Wine, through real sockets: `norvex doctor`
asks each server of the remembered drives whether it answers on port 445,
against listeners on this machine's loopback addresses (smb_port.py); and the
test network provider plays its SMB answers for such servers as for any."""

import json
import socket

import pytest

from netsim import netsim_base, netwine, remember  # noqa: F401 (fixtures)
from smb_port import DEAD, LIVE, SILENT, assert_provider_plays, smb_listener

UNKNOWN = "no-such-server.invalid"
SILENT_TEXT = ("does not answer on the SMB port (TCP 445): usually a firewall, the VPN not connected yet, or an "
               "internet provider that blocks port 445.")


def fix(server):
    return (f"Check again with: Test-NetConnection {server} -Port 445 (with the VPN connected, for a server on an "
            "office network).")


def port_findings(wine):
    r = wine.norvex("doctor", "--json")
    assert r.err == ""
    return r.status, [(f["severity"], f["message"], f["fix"], f["path"])
                      for f in json.loads(r.out)["findings"] if f["check"] == "server_port"]


def resolves_as_unknown(name):
    """Whether this machine's resolver says the name does not exist (rather than
    that it cannot ask: no DNS server at all)."""
    try:
        socket.getaddrinfo(name, 445)
    except socket.gaierror as e:
        return e.errno == socket.EAI_NONAME
    return False


def test_doctor_checks_each_server_once_and_sends_nothing(netwine):
    remember(netwine, "W", f"\\\\{UNKNOWN}\\x")
    remember(netwine, "X", f"\\\\{LIVE}\\projects")
    remember(netwine, "V", f"\\\\{LIVE}\\home")
    remember(netwine, "Y", f"\\\\{DEAD}\\home")

    with smb_listener(LIVE) as live:
        status, found = port_findings(netwine)

    assert status == 0  # warnings only
    expected = [
        ("ok", f"The servers of the drives answer on the SMB port (TCP 445): {LIVE}.", None, None),
        ("warning", f"{DEAD} refuses connections on the SMB port (TCP 445): file sharing is off on that computer, "
                    f"or a firewall there turns the port away. Drives on it: \\\\{DEAD}\\home.",
         fix(DEAD), f"\\\\{DEAD}\\home"),
    ]
    if resolves_as_unknown(UNKNOWN):
        expected.insert(1, ("warning", f"The name {UNKNOWN} cannot be resolved: usually the VPN is not connected "
                                       f"yet, or the name is mistyped. Drives on it: \\\\{UNKNOWN}\\x.",
                            fix(UNKNOWN), f"\\\\{UNKNOWN}\\x"))
    else:
        found = [f for f in found if UNKNOWN not in f[1]]
    assert found == expected
    # One connection for the server of V: and X:, closed without a byte.
    assert live.seen() == (1, b"")


def test_doctor_reports_a_server_that_drops_connections(netwine):
    remember(netwine, "S", f"\\\\{SILENT}\\share")

    with smb_listener(SILENT, answering=False):
        status, found = port_findings(netwine)

    assert status == 0
    assert found == [("warning", f"{SILENT} {SILENT_TEXT} Drives on it: \\\\{SILENT}\\share.", fix(SILENT),
                      f"\\\\{SILENT}\\share")]


@pytest.mark.parametrize("address", [LIVE, DEAD], ids=["live-port", "dead-port"])
def test_the_provider_plays_its_answers_for_a_server_named_by_address(netwine, address):
    with smb_listener(LIVE):
        assert_provider_plays(netwine, f"\\\\{address}\\share", 53, 300)
        assert_provider_plays(netwine, f"\\\\{address}\\share", 0, 0)
