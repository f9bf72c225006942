"""One user's drives when the first of them is on a server that is down, under
Wine with real sockets: the dead server's SMB port refuses (nothing listens on
its address), the live one's answers (smb_port.py), and the test network
provider plays the SMB answers. The password's first attempt goes to the live
server, whose drive is connected while the dead server's first answer is still
on its way, and the dead drive's line says that its server's port refused."""

import json

import pytest

from netsim import netsim_base, netwine, remember  # noqa: F401 (fixtures)
from smb_port import DEAD, LIVE, smb_listener

JDOE = "CORP\\jdoe"
DEAD_SHARE = f"\\\\{DEAD}\\home"
LIVE_SHARE = f"\\\\{LIVE}\\projects"
# A server that is down answers late, if at all.
DEAD_DELAY_MS = 2000
HINT = (f"{DEAD} refuses connections on the SMB port (TCP 445): file sharing is off on that computer, or a firewall "
        f"there turns the port away. To check: Test-NetConnection {DEAD} -Port 445")
FINAL_53 = "Failed to map network share after 1 attempts. Final error: 53 (0x35)."


def remembered(wine):
    for letter, share in (("G", DEAD_SHARE), ("L", LIVE_SHARE)):
        remember(wine, letter, share)
    return ("reconnect", "--max-retries", "1"), f"[WARNING] G: was not reconnected: {FINAL_53} {HINT}"


def profile(wine):
    path = wine.work / "drives.json"
    path.write_text(json.dumps({"version": 1, "drives": [{"drive": "G:", "path": DEAD_SHARE, "user": JDOE},
                                                         {"drive": "L:", "path": LIVE_SHARE, "user": JDOE}]}),
                    encoding="utf-8")
    profile_path = "Z:" + str(path).replace("/", "\\")
    return ("apply", profile_path, "--max-retries", "1"), f"[WARNING] G: failed: {FINAL_53} {HINT}"


@pytest.mark.parametrize("drives", [remembered, profile], ids=["reconnect", "apply"])
def test_a_live_drive_is_connected_before_a_dead_server_first_in_line_answers(netwine, drives):
    for share in (DEAD_SHARE, LIVE_SHARE):
        r = netwine.norvex("store", "-u", JDOE, "-r", share, "Tr0ub4dor&3")
        assert r.status == 0, r.err
    args, dead_line = drives(netwine)
    netwine.net.script(servers={DEAD: {"codes": [53], "delay": DEAD_DELAY_MS}})

    with smb_listener(LIVE):
        r = netwine.norvex(*args)

    assert r.status == 1
    assert dead_line in r.err.splitlines(), r.err
    calls = {c["remote"]: c for c in netwine.net.calls()}
    assert sorted(calls) == sorted([DEAD_SHARE, LIVE_SHARE]), netwine.net.calls()
    assert (calls[LIVE_SHARE]["result"], calls[DEAD_SHARE]["result"]) == ("0", "53")
    # The password's first attempt went to the live server, and alone: the dead
    # server's call started once the live one was answered, and answered last.
    live, dead = calls[LIVE_SHARE], calls[DEAD_SHARE]
    assert live["started"] <= live["time"] <= dead["started"] < dead["time"], netwine.net.calls()
