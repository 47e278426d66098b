"""A minimal client for the peer's own tests.

It is written straight from the wire description and on purpose shares no
code with the peer (no packet, frames or tls_end imports), so a fault in the
peer's codec cannot hide behind the same fault in its test client.
"""

import base64
import socket
import ssl
import warnings

HEAD = (b"MUXV2 / HTTP/1.0\r\nConnection-Data: 1\r\n"
        b"Connection-Target-Original: peer.test\r\nConnection-Target: peer.test\r\n\r\n")


def uvarint(n):
    out = b""
    while n >= 0x80:
        out += bytes([n & 0x7F | 0x80])
        n >>= 7
    return out + bytes([n])


def take_uvarint(data):
    """(value, rest) or None when incomplete."""
    value = shift = 0
    for i, byte in enumerate(data):
        value += (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, data[i + 1:]
    return None


def item_int(n):
    magnitude = abs(n).to_bytes((abs(n).bit_length() + 7) // 8, "little")
    return magnitude + bytes([len(magnitude) | (0x80 if n < 0 else 0)])


def item_str(b):
    return b + item_int(len(b))


def cmd(name, *items):
    """A control message; items are already encoded, the first one is read first."""
    return b"".join(reversed(items)) + item_str(name.encode())


def client_context(cafile=None, ciphers="AES256-SHA:AES128-SHA:@SECLEVEL=0", version=None, cadata=None):
    """A client that trusts one pinned certificate and checks no name, as the real client does."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.load_verify_locations(cafile=cafile, cadata=cadata)
    context.set_ciphers(ciphers)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        context.minimum_version = version or ssl.TLSVersion.TLSv1
        context.maximum_version = version or ssl.TLSVersion.TLSv1_2
    return context


class Reader:
    """Pops items from the end of a message."""

    def __init__(self, data):
        self.data = data

    def int(self):
        count = self.data[-1]
        size = count & 0x7F
        value = int.from_bytes(self.data[-1 - size:-1], "little")
        self.data = self.data[:-1 - size]
        return -value if count & 0x80 else value

    def str(self):
        n = self.int()
        value = self.data[len(self.data) - n:]
        self.data = self.data[:len(self.data) - n]
        return value

    def map(self):
        entries = {}
        for _ in range(self.int()):
            value = self.str()
            entries[self.str()] = value
        return entries


class MuxClient:
    def __init__(self, port, timeout=30.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buffer = b""
        self.inner = b""
        self.tls = None
        self.recv_calls = 0

    def close(self):
        self.sock.close()

    def recv(self):
        data = self.sock.recv(65536)
        self.recv_calls += 1
        if not data:
            raise EOFError("peer closed the connection")
        return data

    def handshake(self):
        """Sends the head; returns (status line, {field: value}) of the reply."""
        self.sock.sendall(HEAD)
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self.recv()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        return lines[0], dict(line.split(": ", 1) for line in lines[1:])

    @staticmethod
    def connection_data(fields):
        return Reader(base64.b64decode(fields["Connection-Data"])).map()

    def send_frame(self, channel, payload):
        body = uvarint(channel) + payload
        self.sock.sendall(uvarint(len(body)) + body)

    def recv_frame(self):
        """The next outer frame as (channel, payload)."""
        while True:
            frame = self._take_frame("buffer")
            if frame:
                return frame
            self.buffer += self.recv()

    def _take_frame(self, attr):
        data = getattr(self, attr)
        head = take_uvarint(data)
        if head is None or len(head[1]) < head[0]:
            return None
        body, rest = head[1][:head[0]], head[1][head[0]:]
        setattr(self, attr, rest)
        channel, payload = take_uvarint(body)
        return channel, payload

    def start_tls(self, cert_pem):
        context = client_context(cadata=cert_pem)
        self.tin, self.tout = ssl.MemoryBIO(), ssl.MemoryBIO()
        self.tls = context.wrap_bio(self.tin, self.tout)
        while True:
            try:
                self.tls.do_handshake()
                self._flush_records()
                return
            except ssl.SSLWantReadError:
                self._flush_records()
                channel, payload = self.recv_frame()
                assert channel == 1, f"clear frame on channel {channel} during the TLS handshake"
                self.tin.write(payload)

    def _flush_records(self):
        records = self.tout.read()
        if records:
            self.send_frame(1, records)

    def send_secure(self, channel, payload):
        body = uvarint(channel) + payload
        self.tls.write(uvarint(len(body)) + body)
        self._flush_records()

    def next(self):
        """The next frame from either stream: (via, channel, payload), via 'tls' or 'clear'."""
        while True:
            frame = self._take_frame("inner")
            if frame:
                return ("tls",) + frame
            channel, payload = self.recv_frame()
            if channel != 1:
                return "clear", channel, payload
            self.tin.write(payload)
            while True:
                try:
                    self.inner += self.tls.read(65536)
                except ssl.SSLWantReadError:
                    break
