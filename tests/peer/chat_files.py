"""The chat server's side of "KVOTOVANIFL": asking the console for an offered file.

A request is the message "file-packet", the packet id (signed 64-bit), then
the request: "size", "name" (chat id, file id) or "read" (chat id, file id,
offset and length, unsigned 64-bit). The console answers with "file-packet",
the same id, then "reply" and the value ("size": signed 64-bit; "name": a
string; "read": the rest of the message, the bytes themselves) or "error".

BAD_REQUESTS are the malformed requests a test may send on purpose; the one
without an id gets no answer.
"""

import dataclasses

from packet import Packet, PacketError, message

COMMAND = b"file-packet"
WORDS = ("size", "name", "read")
READ_STEP = 65536
BAD_REQUESTS = ("no-id", "unknown-word", "missing-fields")


@dataclasses.dataclass
class Reply:
    id: int
    status: str
    value: object = None


def request(packet_id, word, chat, file, offset=0, length=0):
    if word not in WORDS:
        raise ValueError(f"unknown file request {word!r}")
    fields = [("bytes", word), ("bytes", chat), ("bytes", file)]
    if word == "read":
        fields += [("int", offset), ("int", length)]
    return message(COMMAND, ("int", packet_id), *fields)


def bad_request(packet_id, kind):
    """(payload, whether an answer is due)."""
    if kind == "no-id":
        return message(COMMAND), False
    if kind == "unknown-word":
        return message(COMMAND, ("int", packet_id), ("bytes", "list"), ("bytes", "c"), ("bytes", "f")), True
    if kind == "missing-fields":
        return message(COMMAND, ("int", packet_id), ("bytes", "read"), ("bytes", "c")), True
    raise ValueError(f"unknown bad file request {kind!r}")


def parse_reply(payload, word_of):
    """The console's answer; word_of maps a pending id to its request word (None: not asked).
    Raises PacketError for a payload that is not one."""
    pkt = Packet(payload)
    if pkt.pop_bytes() != COMMAND:
        raise PacketError("not a file-packet message")
    packet_id = pkt.pop_long_long()
    status = pkt.pop_bytes().decode("latin-1") if len(pkt) else ""
    word = word_of(packet_id)
    if status != "reply":
        return Reply(packet_id, status)
    if word == "size":
        return Reply(packet_id, status, pkt.pop_long_long())
    if word == "name":
        return Reply(packet_id, status, pkt.pop_bytes().decode("utf-8", "replace"))
    return Reply(packet_id, status, bytes(pkt.data))
