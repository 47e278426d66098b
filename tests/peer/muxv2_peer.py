#!/usr/bin/env python3
"""Loopback test server for the multiplexed transport.

As a program: python3 muxv2_peer.py --listen 127.0.0.1:PORT --cert C --key K
--grid-name N [switches]; see README.md. As a library:

    from muxv2_peer import MuxPeer
    from peer_config import PeerConfig
    with MuxPeer(PeerConfig(cert=c, key=k, grid_name="g", echo=True)) as peer:
        conn = peer.wait_connection(5)
        conn.wait_keys(5)
        channel = conn.wait_open("chat", 5)
        conn.send(channel, b"hello")
        conn.expect(channel, b"hi", 5)

MuxPeer owns the listening socket and one Connection per client. It prints one
line per event (and keeps them in `events`); it stops by itself after the
configured lifetime. All methods are thread-safe; every wait is bounded.
"""

import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

import peer_config
import script
import tunnel_front
from programs import ProgramServer
from session import Connection, PeerError
from tls_end import server_context

ACCEPT_POLL_SECONDS = 0.05
SNIFF_SECONDS = 5.0


class MuxPeer:
    def __init__(self, config, out=None):
        """out: a text stream for the event lines, or None to only record them."""
        self.config = config
        self.out = out
        self.cond = threading.Condition(threading.RLock())
        self.events = []
        self.connections = []
        self.stopping = False
        self.port = None
        self._handed_out = 0
        self._stopped = False
        self._identities = [(_read_text(config.cert), server_context(config.cert, config.key))]
        if config.alt_cert:
            self._identities.append((_read_text(config.alt_cert),
                                     server_context(config.alt_cert, config.alt_key)))
        self.programs = None
        if config.program_parts:
            self.programs = ProgramServer(config.program_parts, config.program_key, config.program_name,
                                          config.program_end, config.program_error_text,
                                          config.program_piece_size, config.program_flip_part)
        self.signing_key_ss = self.programs.key_ss if self.programs else None
        self._listener = None
        self.front = tunnel_front.TunnelFront(self)
        self._thread = threading.Thread(target=self._accept_loop, name="peer-accept", daemon=True)
        self._deadline = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        family = socket.AF_INET6 if ":" in self.config.host else socket.AF_INET
        self._listener = socket.socket(family, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        # Set before listening, so that the window a connection offers is sized by it from the start.
        if self.config.receive_buffer:
            self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.config.receive_buffer)
        self._listener.bind((self.config.host, self.config.port))
        self._listener.listen(16)
        self._listener.settimeout(ACCEPT_POLL_SECONDS)
        self.port = self._listener.getsockname()[1]
        self._deadline = time.monotonic() + self.config.lifetime
        self.emit("listening", None, host=self.config.host, port=self.port)
        self._thread.start()

    def stop(self):
        """Closes every connection and the listener; waits a bounded time for the threads."""
        with self.cond:
            if self._stopped:
                return
            self._stopped = True
            self.stopping = True
            self.cond.notify_all()
        self._thread.join(5)
        for conn in list(self.connections):
            conn.join(5)
        self.front.join(5)
        self.emit("stopped", None)

    def wait_stopped(self, timeout):
        """Waits until the peer stops (lifetime over or stop()); False on timeout."""
        self._thread.join(timeout)
        return not self._thread.is_alive()

    def wait_connection(self, timeout, number=None):
        """The connection with that number (default: the next one not yet handed out)."""
        with self.cond:
            wanted = number if number is not None else self._handed_out + 1
            deadline = time.monotonic() + timeout
            while len(self.connections) < wanted:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise PeerError(f"timed out waiting for connection {wanted}")
                self.cond.wait(left)
            self._handed_out = max(self._handed_out, wanted)
            return self.connections[wanted - 1]

    def wait_event(self, name, timeout, /, **fields):
        """The first recorded event with that name whose fields include the given ones."""
        def match():
            return next((e for e in self.events if e[0] == name
                         and all(e[2].get(k) == v for k, v in fields.items())), None)
        with self.cond:
            deadline = time.monotonic() + timeout
            while match() is None:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise PeerError(f"timed out waiting for event {name} {fields}")
                self.cond.wait(left)
            return match()

    def channel_handler(self, conn, channel, name):
        """The session hook, called under the peer's lock when the client opens a channel:
        a callable that takes each payload of that channel as (payload, via) on the connection's
        thread, or None to record the payloads for expect (and echo or answer program requests)."""
        return None

    def emit(self, name, conn, /, **fields):
        """Records an event and prints it as one line: name, conn=N, then key=value words."""
        with self.cond:
            self.events.append((name, conn, fields))
            self.cond.notify_all()
            if self.out is None:
                return
            words = [name] + ([f"conn={conn}"] if conn is not None else [])
            words += [f"{key}={_word(value)}" for key, value in fields.items()]
            self.out.write(" ".join(words) + "\n")
            self.out.flush()

    def _accept_loop(self):
        try:
            while True:
                with self.cond:
                    if self.stopping:
                        return
                    if time.monotonic() >= self._deadline:
                        self.emit("lifetime-over", None)
                        self.stopping = True
                        self.cond.notify_all()
                        return
                try:
                    sock, address = self._listener.accept()
                except socket.timeout:
                    continue
                # A frame's head and its payload are sent apart: under Nagle's
                # rule the payload would wait for the console's delayed
                # acknowledgement of the head, some 40 ms a frame.
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                threading.Thread(target=self._sniff, args=(sock, address), name="peer-sniff", daemon=True).start()
        finally:
            self._listener.close()


    def _sniff(self, sock, address):
        """Tunnel legs go to the front; anything else is a MUXV2 connection."""
        try:
            start = tunnel_front.peek_start(sock, SNIFF_SECONDS)
        except OSError:
            start = b""
        if tunnel_front.is_leg(tunnel_front.first_line_of(start)):
            self.front.serve_leg(sock, address)
        else:
            self.add_connection(sock, address)

    def add_connection(self, sock, address):
        """Serves a MUXV2 session on the socket as the next numbered connection."""
        with self.cond:
            if self.stopping:
                sock.close()
                return
            number = len(self.connections) + 1
            use_alt = len(self._identities) > 1 and number >= self.config.alt_from
            if self.config.send_buffer:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, self.config.send_buffer)
            conn = Connection(self, number, sock, self._identities[1 if use_alt else 0])
            self.connections.append(conn)
            self.emit("accepted", number, peer=f"{address[0]}:{address[1]}",
                      cert="alt" if use_alt else "main")
            conn.start()


def _read_text(path):
    with open(path, encoding="ascii") as f:
        return f.read()


def _word(value):
    if isinstance(value, (bytes, bytearray)):
        return bytes(value).hex()
    if isinstance(value, bool):
        return "1" if value else "0"
    return urllib.parse.quote(str(value), safe="/:*@,;=()[]?&$!+'")


def main(argv, from_args=peer_config.from_args, make_peer=MuxPeer, commands=None, prog="muxv2_peer.py"):
    """The program: exit 0 when the lifetime ran out or the script passed, 1 when the script
    failed, 2 when the peer could not start. from_args, make_peer and commands let a peer
    built on this one (chat_peer.py) share the same start, lifetime and exit statuses."""
    config, script_path = from_args(argv)
    try:
        lines = None
        if script_path:
            lines = sys.stdin if script_path == "-" else open(script_path, encoding="utf-8")
        peer = make_peer(config, out=sys.stdout)
        peer.start()
    except (OSError, ssl.SSLError, ValueError, subprocess.CalledProcessError) as error:
        print(f"{prog}: {error}", file=sys.stderr)
        return 2
    try:
        if lines is None:
            peer.wait_stopped(config.lifetime + 5)
            return 0
        result = []
        runner = threading.Thread(target=lambda: result.append(script.run(peer, lines, commands)), daemon=True)
        runner.start()
        # The script may block reading its input; the lifetime still ends the process.
        while runner.is_alive() and not peer.wait_stopped(0.1):
            pass
        runner.join(0.5)
        if not result:
            peer.emit("script-failed", None, text="lifetime over before the script ended")
        return 0 if result and result[0] else 1
    except KeyboardInterrupt:
        return 130
    finally:
        peer.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
