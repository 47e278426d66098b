"""Varints and the multiplexer's frames.

A varint is unsigned LEB128: 7-bit groups, least significant first, bit 7 set
on every byte but the last; a 64-bit value takes at most 10 bytes.

A frame is: varint L, varint channel, payload; L counts the channel varint and
the payload and must not exceed MAX_FRAME. The same framing runs on the
connection and again inside the TLS stream of channel 1.
"""

MAX_FRAME = 0xFFFFFF
MAX_VARINT_BYTES = 10


class FrameError(Exception):
    """The byte stream breaks the frame format; the connection cannot continue."""


def varint(value):
    if value < 0:
        raise ValueError("negative varint")
    out = bytearray()
    while True:
        group = value & 0x7F
        value >>= 7
        if value:
            out.append(group | 0x80)
        else:
            out.append(group)
            return bytes(out)


def read_varint(data, offset=0):
    """(value, byte count) of the varint at offset, or None when the data ends
    before it does. Bits beyond the 64th are dropped, as the receiver does."""
    value = 0
    for i in range(MAX_VARINT_BYTES):
        if offset + i >= len(data):
            return None
        byte = data[offset + i]
        value |= (byte & 0x7F) << (7 * i)
        if not byte & 0x80:
            return value & 0xFFFFFFFFFFFFFFFF, i + 1
    raise FrameError("varint longer than 10 bytes")


def frame_head(channel, length):
    """What goes before a payload of length bytes: frame_head(c, len(p)) + p == frame(c, p)."""
    head = varint(channel)
    return varint(len(head) + length) + head


def frame(channel, payload):
    # Joined once: a batch of megabytes is copied once, not once per part.
    return b"".join((frame_head(channel, len(payload)), payload))


class FrameReader:
    """Collects a byte stream and hands out complete frames in order."""

    def __init__(self):
        self.buffer = bytearray()

    def feed(self, data):
        self.buffer += data

    def frames(self):
        """Yields (channel, payload) for every complete frame buffered so far."""
        while True:
            head = read_varint(self.buffer)
            if head is None:
                return
            length, used = head
            if length > MAX_FRAME:
                raise FrameError(f"frame length {length} above {MAX_FRAME}")
            if len(self.buffer) < used + length:
                return
            body = bytes(self.buffer[used:used + length])
            del self.buffer[:used + length]
            channel = read_varint(body)
            if channel is None:
                raise FrameError("frame without a complete channel")
            yield channel[0], body[channel[1]:]
