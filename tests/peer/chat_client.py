"""The console's side of the chat channels, for the chat peer's own tests.

Written from the wire description on top of independent_client.py and, like
it, sharing no code with the peer: its line codec is the console's (letters,
digits and "-._~" kept, every other byte %XX upper-case; reading turns "+"
into a space and cuts a line at a "%" followed by fewer than two characters).
"""

import collections

from independent_client import MuxClient, Reader, cmd, item_int, item_str

MAIN, TR, FILES, PROGRAMS = 2, 3, 4, 5
KEEP = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~")
HEX = "0123456789abcdefABCDEF"


def console_line(text):
    return "".join(chr(b) if b in KEEP else f"%{b:02X}" for b in text.encode("utf-8")).encode("ascii") + b"\r\n"


def console_lines(lines):
    return b"".join(console_line(text) for text in lines)


def console_read(batch):
    """The texts the console reads from a batch: every LF ends a piece, also the last one."""
    return [_url_decode(piece[:-1] if piece.endswith(b"\r") else piece) for piece in batch.split(b"\n")]


def _url_decode(piece):
    out = bytearray()
    i = 0
    while i < len(piece):
        c = chr(piece[i])
        if c == "+":
            out += b" "
        elif c == "%":
            if len(piece) - i < 3:
                break
            if piece[i + 1:i + 2].decode("latin-1") in HEX and piece[i + 2:i + 3].decode("latin-1") in HEX:
                out.append(int(piece[i + 1:i + 3], 16))
                i += 3
                continue
            out += b"%"
        else:
            out.append(piece[i])
        i += 1
    return out.decode("utf-8", "replace")


def str_map(entries):
    return b"".join(item_str(k) + item_str(v) for k, v in sorted(entries.items())) + item_int(len(entries))


def str_set(values):
    unique = sorted(set(values), reverse=True)
    return b"".join(item_str(v) for v in unique) + item_int(len(unique))


class ChatClient:
    """A console logged in over one MUXV2 connection with the three chat channels open."""

    def __init__(self, port, user=b"alice", password=b"secret", status=b"online"):
        self.mux = MuxClient(port)
        _, fields = self.mux.handshake()
        self.mux.start_tls(self.mux.connection_data(fields)[b"key_cs"].decode())
        self.mux.send_secure(0, cmd("connection-keys", item_str(b"")))
        self.pending = collections.defaultdict(collections.deque)
        reply = Reader(self.next_frame(0)[1])
        assert reply.str() == b"connection-keys"
        self.keys = Reader(reply.str()).map()
        for channel, name in ((MAIN, b"KVOTOVANI"), (TR, b"KVOTOVANITR"), (FILES, b"KVOTOVANIFL")):
            self.mux.send_secure(0, cmd("open", item_int(channel), item_str(name), b"T"))
        self.init = {b"username": user, b"password": password, b"address": b"127.0.0.1", b"features": b"a",
                     b"protocol": b"11", b"lang": b"en", b"status": status}
        self.send(MAIN, "init", str_map(self.init))

    def close(self):
        self.mux.close()

    def send(self, channel, word, *items):
        self.mux.send_secure(channel, cmd(word, *items))

    def post(self, lines):
        self.send(MAIN, "post", item_str(console_lines(lines)))

    def next_frame(self, channel):
        """(via, payload) of the next frame on channel; frames of other channels wait their turn."""
        while not self.pending[channel]:
            via, got, payload = self.mux.next()
            self.pending[got].append((via, payload))
        return self.pending[channel].popleft()

    def next_message(self, channel):
        """(word, Reader of the rest) of the next message on channel."""
        reader = Reader(self.next_frame(channel)[1])
        return reader.str(), reader

    def poll(self):
        """Sends "get" and returns the lines of the reply's batch as the console reads them."""
        self.send(MAIN, "get")
        word, reader = self.next_message(MAIN)
        assert word == b"get", word
        return console_read(reader.str())
