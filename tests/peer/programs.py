"""The peer's program download: it answers the "program-download" request on
an application channel with the transfer messages on the client's "PROGRAMS"
channel.

The request is a packet message (see packet.py): the command
"program-download", then the "PROGRAMS" channel number (signed 64-bit), then a
map of string parameters. With "use_signed_format" = "2" the program goes out
as a signed package (signed_package.py) in which every part whose raw MD5 is in
the packed set of "my_md5" is sent as that MD5 only; otherwise the program's
bytes go out as they are.

Every transfer message ends with the transfer id and then its command:
"start" (size, name, id), "data" (bytes, id), "done" (id), "error" (text, id),
"cancelled" (id). The transfer ends as `end` says: "done" after all pieces,
"cancelled" after the first piece, or "error" instead of any other message.

ProgramServer holds the parts read from disk and the signature made once at
start-up; it has no mutable state after construction, so any thread may use it.
"""

import dataclasses
import hashlib

import signed_package
from packet import Packet, PacketError, message

COMMAND = b"program-download"
CHANNEL_NAME = "PROGRAMS"
ENDS = ("done", "error", "cancelled")
NO_CACHE_PREFIX = "nocache:"


@dataclasses.dataclass
class Request:
    channel: int
    params: dict

    @property
    def signed(self):
        return self.params.get(b"use_signed_format") == b"2"

    def offered(self):
        """The raw MD5s the client holds in its cache; a malformed set counts as none."""
        packed = self.params.get(b"my_md5")
        if not packed:
            return set()
        try:
            return Packet(packed).pop_str_set()
        except PacketError:
            return set()


def parse_request(payload):
    """The request in an application payload, or None when it is something else."""
    msg = Packet(payload)
    try:
        if msg.pop_bytes() != COMMAND:
            return None
        return Request(msg.pop_long_long(), msg.pop_str_map())
    except PacketError:
        return None


@dataclasses.dataclass
class Part:
    data: bytes
    no_cache: bool


class ProgramServer:
    def __init__(self, part_specs, key_pem, name="program", end="done", error_text="no such program",
                 piece_size=65536, flip_part=None):
        """part_specs: file names, each optionally prefixed with "nocache:"."""
        if end not in ENDS:
            raise ValueError(f"unknown end {end!r}")
        if piece_size <= 0:
            raise ValueError("piece size must be positive")
        self.parts = [_read_part(spec) for spec in part_specs]
        self.key_ss = signed_package.key_ss(key_pem)
        self.signature = signed_package.sign(key_pem, b"".join(p.data for p in self.parts), "raw")
        if flip_part is not None:
            # Damaged after signing: the client must refuse the package.
            if not 0 <= flip_part < len(self.parts) or not self.parts[flip_part].data:
                raise ValueError(f"part {flip_part} does not exist or has no bytes to flip")
            target = self.parts[flip_part]
            target.data = target.data[:-1] + bytes([target.data[-1] ^ 0x01])
        self.name = name
        self.end = end
        self.error_text = error_text
        self.piece_size = piece_size

    def payload(self, request):
        """The bytes the request is answered with, and how many parts went as MD5 only."""
        if not request.signed:
            return b"".join(p.data for p in self.parts), 0
        offered = request.offered()
        parts = [(p.data, hashlib.md5(p.data).digest() not in offered, p.no_cache) for p in self.parts]
        return signed_package.build(parts, self.signature), sum(1 for _, sent, _ in parts if not sent)

    def answer(self, request, transfer_id):
        """The messages of one transfer in sending order, and how many parts went as MD5 only."""
        if self.end == "error":
            return [message(b"error", ("bytes", transfer_id), ("bytes", self.error_text))], 0
        payload, cached = self.payload(request)
        pieces = [message(b"data", ("bytes", transfer_id), ("bytes", payload[i:i + self.piece_size]))
                  for i in range(0, len(payload), self.piece_size)]
        if self.end == "cancelled":
            pieces, last = pieces[:1], message(b"cancelled", ("bytes", transfer_id))
        else:
            last = message(b"done", ("bytes", transfer_id))
        start = message(b"start", ("bytes", transfer_id), ("bytes", self.name), ("int", len(payload)))
        return [start] + pieces + [last], cached


def _read_part(spec):
    no_cache = spec.startswith(NO_CACHE_PREFIX)
    path = spec[len(NO_CACHE_PREFIX):] if no_cache else spec
    with open(path, "rb") as f:
        return Part(f.read(), no_cache)
