"""The "/webaccess/" front: HTTP tunnel legs joined into one byte stream.

A client that cannot reach the MUXV2 port directly sends its bytes as the
bodies of successive POST requests and reads the server's bytes as the bodies
of successive GET requests, every request asking for the same
"/webaccess/<hex of id=ID&port=PORT>" path. The front joins the legs of one
id into a tunnel and bridges it over a socket pair to an ordinary MUXV2
Connection, which cannot tell the difference.

Each leg runs on a thread of its own; the tunnel's state is under its own
condition lock. Every wait is bounded by the leg time-out or ends when the
peer stops. Event lines: "leg-line" (tunnel, leg, text) for every head line,
then "leg" (tunnel, leg, method, port, length), and "leg-fault", "leg-closed",
"post-done" as legs end. With the drip switch the answer heads, or the GET
bodies, go out one byte per interval, as a slow or hostile server sends them.
"""

import select
import socket
import threading
import time
import urllib.parse

import http_head

PREFIX = "/webaccess/"
LEG_TIMEOUT = 10.0
POLL_SECONDS = 0.05
IDLE_SECONDS = 0.3
CHUNK = 65536


def first_line_of(data):
    return data.split(b"\n", 1)[0].rstrip(b"\r")


def might_be_leg(data):
    """False as soon as the bytes cannot start a GET or POST request."""
    return any(m.startswith(data[:len(m)]) for m in (b"GET ", b"POST "))


def is_leg(line):
    """A GET or POST start line whose target (origin or absolute form) is under /webaccess/."""
    parts = line.split(b" ")
    if len(parts) < 2 or parts[0] not in (b"GET", b"POST"):
        return False
    return _path_of(parts[1].decode("latin-1")).startswith(PREFIX)


def leg_query(target):
    """The decoded query of a leg's target: {"id": ..., "port": ...}."""
    hex_text = _path_of(target)[len(PREFIX):]
    query = bytes.fromhex(hex_text).decode("ascii")
    return dict(urllib.parse.parse_qsl(query, keep_blank_values=True))


def _path_of(target):
    if target.startswith("http://"):
        slash = target.find("/", len("http://"))
        return target[slash:] if slash >= 0 else ""
    return target


def peek_start(sock, timeout):
    """The first bytes without consuming them: up to the first line of a
    request that might be a leg, else as soon as the bytes rule that out."""
    deadline = time.monotonic() + timeout
    data = b""
    while time.monotonic() < deadline:
        readable, _, _ = select.select([sock], [], [], POLL_SECONDS)
        if not readable:
            continue
        peeked = sock.recv(4096, socket.MSG_PEEK)
        if not peeked or b"\n" in peeked or not might_be_leg(peeked) or len(peeked) >= 4096:
            return peeked
        # A peek consumes nothing, so select keeps reporting the same partial
        # line: wait for more instead of spinning.
        if len(peeked) == len(data):
            time.sleep(POLL_SECONDS)
        data = peeked
    return data


class Tunnel:
    """One tunnel id: its bridge to the session, the downstream bytes not yet
    sent on a GET leg, and the leg counters."""

    def __init__(self, front, tunnel_id, bridge):
        self.front = front
        self.id = tunnel_id
        self.bridge = bridge
        self.cond = threading.Condition()
        self.down = bytearray()
        self.down_closed = False
        self.legs = 0
        self.posts = 0
        self.gets = 0
        self._reader = threading.Thread(target=self._read_session, name=f"tunnel-{tunnel_id}", daemon=True)
        self._reader.start()

    def join(self, timeout):
        self._reader.join(timeout)

    def _read_session(self):
        try:
            self._pump()
        finally:
            with self.cond:
                self.down_closed = True
                self.cond.notify_all()
            self.bridge.close()

    def _pump(self):
        while not self.front.peer.stopping:
            try:
                readable, _, _ = select.select([self.bridge], [], [], POLL_SECONDS)
                data = self.bridge.recv(CHUNK) if readable else None
            except OSError:
                data = b""
            if data is None:
                continue
            if not data:
                return
            with self.cond:
                self.down += data
                self.cond.notify_all()

    def _take_down(self, limit):
        """Up to limit downstream bytes; b"" once the session has ended."""
        with self.cond:
            while not self.down and not self.down_closed and not self.front.peer.stopping:
                self.cond.wait(POLL_SECONDS)
            data = bytes(self.down[:limit])
            del self.down[:limit]
            return data

    def serve_get(self, sock, leg):
        """True when the body went out in full, so the connection may carry another request."""
        cfg = self.front.peer.config
        with self.cond:
            self.gets += 1
            empty = self.gets <= cfg.tunnel_empty_gets
        length = 0 if empty else None if cfg.tunnel_no_length else cfg.tunnel_get_length
        fields = [] if length is None else [("Content-Length", str(length))]
        if cfg.server:
            fields.append(("Server", cfg.server))
        self._send(sock, http_head.response(200, fields), "head")
        sent = 0
        while length is None or sent < length:
            limit = CHUNK if length is None else min(CHUNK, length - sent)
            if cfg.tunnel_close_get:
                limit = min(limit, cfg.tunnel_close_get - sent)
            data = self._take_down(limit)
            if not data:
                self._end(leg, "session-ended")
                return False
            self._send(sock, data, "body")
            sent += len(data)
            if cfg.tunnel_close_get and sent >= cfg.tunnel_close_get:
                self.front.peer.emit("leg-fault", None, tunnel=self.id, leg=leg, name="close-get", sent=sent)
                return False
        self._end(leg, "complete")
        return True

    def serve_post(self, sock, leg, body, length):
        """The bytes after the body (the start of the next request on the
        connection), or None when the connection is to close."""
        cfg = self.front.peer.config
        with self.cond:
            self.posts += 1
            close_early = cfg.tunnel_close_post and self.posts == 1
        received = 0
        while True:
            piece = body[:length - received]
            self.bridge.sendall(piece)
            received += len(piece)
            if received >= length:
                after = body[len(piece):]
                break
            if close_early and received >= cfg.tunnel_close_post and not _readable(sock, IDLE_SECONDS):
                self.front.peer.emit("leg-fault", None, tunnel=self.id, leg=leg, name="close-post", received=received)
                return None
            body = _recv(sock, self.front.peer)
            if not body:
                self._end(leg, "client-closed")
                return None
        self.front.peer.emit("post-done", None, tunnel=self.id, leg=leg, length=length)
        if cfg.tunnel_stall_post:
            self.front.peer.emit("leg-fault", None, tunnel=self.id, leg=leg, name="stall-post")
            while not self.front.peer.stopping:
                time.sleep(POLL_SECONDS)
            return None
        self._send(sock, http_head.response(cfg.tunnel_post_status, [("Content-Length", "0")]), "head")
        return after

    def _send(self, sock, data, part):
        """Writes data at once, or one byte per drip interval when the drip
        switch names this part of the answer."""
        cfg = self.front.peer.config
        if cfg.tunnel_drip != part:
            sock.sendall(data)
            return
        for i in range(len(data)):
            if self.front.peer.stopping:
                raise OSError("the peer stops")
            sock.sendall(data[i:i + 1])
            time.sleep(cfg.tunnel_drip_interval)

    def _end(self, leg, why):
        self.front.peer.emit("leg-closed", None, tunnel=self.id, leg=leg, reason=why)


class TunnelFront:
    def __init__(self, peer):
        self.peer = peer
        self.tunnels = {}
        self.lock = threading.Lock()

    def join(self, timeout):
        """Waits a bounded time for every tunnel's session reader (after the peer stopped)."""
        with self.lock:
            tunnels = list(self.tunnels.values())
        for tunnel in tunnels:
            tunnel.join(timeout)

    def serve_leg(self, sock, address):
        """Runs one leg to its end on the calling thread; the socket is closed after."""
        try:
            sock.settimeout(LEG_TIMEOUT)
            self._serve(sock, address)
        except (OSError, ValueError, UnicodeDecodeError, http_head.HeadError) as error:
            self.peer.emit("leg-error", None, text=f"{type(error).__name__}: {error}")
        finally:
            sock.close()

    def _serve(self, sock, address):
        """Legs one after the other on the connection, as long as each ends cleanly
        (a proxy keeps its connections to the server for later requests)."""
        pending = b""
        while pending is not None:
            head = http_head.HeadReader()
            rest = head.feed(pending)
            while rest is None:
                data = _recv(sock, self.peer)
                if not data:
                    return
                rest = head.feed(data)
            method, target = head.lines[0].split(" ")[:2]
            if not is_leg(head.lines[0].encode("latin-1")):
                self.peer.emit("leg-error", None, text=f"not a tunnel request: {head.lines[0]}")
                return
            query = leg_query(target)
            tunnel = self._tunnel(query.get("id", ""), address)
            with tunnel.cond:
                tunnel.legs += 1
                leg = tunnel.legs
            for line in head.lines:
                self.peer.emit("leg-line", None, tunnel=tunnel.id, leg=leg, text=line)
            length = int(head.field("Content-Length") or 0)
            self.peer.emit("leg", None, tunnel=tunnel.id, leg=leg, method=method, port=query.get("port", ""),
                           length=length)
            if method == "GET":
                pending = rest if tunnel.serve_get(sock, leg) else None
            else:
                pending = tunnel.serve_post(sock, leg, rest, length)

    def _tunnel(self, tunnel_id, address):
        with self.lock:
            tunnel = self.tunnels.get(tunnel_id)
            if tunnel is None:
                session, bridge = socket.socketpair()
                tunnel = self.tunnels[tunnel_id] = Tunnel(self, tunnel_id, bridge)
                self.peer.add_connection(session, (f"tunnel:{tunnel_id}", address[1]))
            return tunnel


def _readable(sock, timeout):
    readable, _, _ = select.select([sock], [], [], timeout)
    return bool(readable)


def _recv(sock, peer):
    """The next bytes of a leg; b"" at its end, when it stays silent past the
    leg time-out, or when the peer stops."""
    deadline = time.monotonic() + LEG_TIMEOUT
    while not peer.stopping and time.monotonic() < deadline:
        if _readable(sock, POLL_SECONDS):
            return sock.recv(CHUNK)
    return b""
