"""File servers on this machine's loopback addresses, for the checks of the SMB
port (TCP 445) that norvex makes before it sends a credential: a UNC path may
name a server by address (\\\\127.0.0.7\\share), Winsock under Wine reaches this
machine's sockets, and the test network provider still plays the SMB answers
(netsim.py), whatever the port does.

- LIVE (127.0.0.7) answers while `smb_listener(LIVE)` listens there;
- DEAD (127.0.0.9) is never listened on: its port refuses at once;
- SILENT (127.0.0.8) gives no answer at all while `smb_listener(SILENT,
  answering=False)` holds it: its queue of connections is kept full, so the
  system drops every new one, as a firewall that drops packets does.

Binding port 445 needs root, which the tests and CI have. Live listeners of
tests that run at the same time share the address (SO_REUSEPORT): any of them
answers for it."""

import socket
import threading
from contextlib import contextmanager
from datetime import timedelta

from netsim import probe

LIVE = "127.0.0.7"
SILENT = "127.0.0.8"
DEAD = "127.0.0.9"
SMB_PORT = 445


class Listener:
    """What a listener saw: the connections it accepted and the bytes they
    carried (a check sends none)."""

    def __init__(self, address):
        self.address = address
        self.accepted = 0
        self.received = b""
        self._lock = threading.Lock()

    def _take(self, connection):
        with connection:
            connection.settimeout(5)
            data = b""
            try:
                while chunk := connection.recv(4096):
                    data += chunk
            except OSError:
                pass
        with self._lock:
            self.accepted += 1
            self.received += data

    def seen(self):
        """(connections accepted and closed by their client, bytes received)."""
        with self._lock:
            return self.accepted, self.received


@contextmanager
def smb_listener(address=LIVE, answering=True):
    """Listens on `address`:445 for the block's duration and yields the Listener.
    Answering, it accepts every connection and reads it to its end; otherwise
    nothing that connects gets an answer."""
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if answering:
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    fill = []
    try:
        server.bind((address, SMB_PORT))
        listener = Listener(address)
        if not answering:
            # A backlog of 0 holds one connection, which this one takes, and
            # then Linux drops every new SYN.
            server.listen(0)
            client = socket.create_connection((address, SMB_PORT), timeout=5)
            fill.append(client)
            yield listener
            return
        server.listen(64)
        server.settimeout(0.1)
        stop = threading.Event()
        workers = []

        def accept():
            while not stop.is_set():
                try:
                    connection, _ = server.accept()
                except (socket.timeout, OSError):
                    continue
                worker = threading.Thread(target=listener._take, args=(connection,), daemon=True)
                worker.start()
                workers.append(worker)

        acceptor = threading.Thread(target=accept, daemon=True)
        acceptor.start()
        try:
            yield listener
        finally:
            stop.set()
            acceptor.join()
            for worker in workers:
                worker.join()
    finally:
        for client in fill:
            client.close()
        server.close()


def assert_provider_plays(netwine, share, code, delay_ms):
    """Checks that the test network provider still answers a connection to
    `share` with `code` after `delay_ms` when scripted for its server, whatever
    that server's port does: a live port does not make a connection succeed, and
    a dead one does not make it fail."""
    server = share[2:].split("\\", 1)[0]
    netwine.net.script(servers={server: {"codes": [code], "delay": delay_ms}})
    assert probe(netwine, "add", "Z:", share, "CORP\\jdoe", "pw") == [{"result": str(code)}]
    call = [c for c in netwine.net.calls() if c["remote"] == share][-1]
    assert call["result"] == str(code)
    assert call["time"] - call["started"] >= timedelta(milliseconds=delay_ms)
