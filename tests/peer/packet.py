"""Packet codec of the multiplexer's control messages and records.

A packet is a byte string used as a stack: a writer appends items at the end,
a reader takes them from the end. Every item ends with its own length or
count, so it can be read backwards without outer framing:

- integer: magnitude bytes, least significant first (none for 0), then a
  count byte; a negative signed value adds 0x80 to the count byte;
- bool: "T" or "F";
- byte string: the bytes, then their length as an integer item;
- pair: first item, then second item;
- map: entries in ascending byte order of their keys (key item, value item),
  then the entry count;
- set: elements from the largest to the smallest, then the count;
- vector: elements from the last to the first, then the count;
- message: the arguments, last argument first, then the command name, so the
  reader meets the command first and then the arguments in order.

Malformed input raises PacketError with the receiver's own texts.
"""

PARSE_ERROR = "error parsing packet"
TOO_BIG = "number too big to be stored in native variable"

# Largest count byte a reader accepts, by target width in bytes.
SHORT, INT, LONG_LONG = 2, 4, 8


class PacketError(Exception):
    """Raised when a packet cannot be read."""


class Packet:
    """A packet under construction or being read; pushes and pops work at the end."""

    def __init__(self, data=b""):
        self.data = bytearray(data)

    def __bytes__(self):
        return bytes(self.data)

    def __len__(self):
        return len(self.data)

    # -- writing ---------------------------------------------------------

    def push_uint(self, value):
        if value < 0:
            raise ValueError("negative value for an unsigned item")
        magnitude = value.to_bytes((value.bit_length() + 7) // 8, "little")
        self.data += magnitude + bytes([len(magnitude)])
        return self

    def push_int(self, value):
        magnitude = abs(value)
        self.push_uint(magnitude)
        if value < 0:
            self.data[-1] |= 0x80
        return self

    def push_bool(self, value):
        self.data += b"T" if value else b"F"
        return self

    def push_bytes(self, value):
        if isinstance(value, str):
            value = value.encode("utf-8")
        self.data += value
        return self.push_uint(len(value))

    def push_str_map(self, mapping):
        """A map of byte strings, written in ascending byte order of the keys."""
        entries = {_as_bytes(k): _as_bytes(v) for k, v in mapping.items()}
        for key in sorted(entries):
            self.push_bytes(key)
            self.push_bytes(entries[key])
        return self.push_uint(len(entries))

    def push_str_set(self, values):
        unique = sorted({_as_bytes(v) for v in values}, reverse=True)
        for value in unique:
            self.push_bytes(value)
        return self.push_uint(len(unique))

    def push_uint_vector(self, values):
        for value in reversed(values):
            self.push_uint(value)
        return self.push_uint(len(values))

    # -- reading ---------------------------------------------------------

    def _pop_magnitude(self, limit, signed):
        if not self.data:
            raise PacketError(PARSE_ERROR)
        count = self.data[-1]
        negative = False
        if signed and count & 0x80:
            negative = True
            count &= 0x7F
        if len(self.data) - 1 < count:
            raise PacketError(PARSE_ERROR)
        if count > limit:
            raise PacketError(TOO_BIG)
        start = len(self.data) - 1 - count
        magnitude = int.from_bytes(self.data[start:-1], "little")
        if signed and magnitude >= 1 << (limit * 8 - 1):
            raise PacketError(TOO_BIG)
        del self.data[start:]
        return -magnitude if negative else magnitude

    def pop_uint(self, limit=INT):
        return self._pop_magnitude(limit, signed=False)

    def pop_int(self, limit=INT):
        return self._pop_magnitude(limit, signed=True)

    def pop_long_long(self):
        return self._pop_magnitude(LONG_LONG, signed=True)

    def pop_bool(self):
        if not self.data or self.data[-1] not in b"TF":
            raise PacketError(PARSE_ERROR)
        value = self.data[-1] == ord("T")
        del self.data[-1]
        return value

    def pop_bytes(self):
        length = self.pop_uint(INT)
        if len(self.data) < length:
            raise PacketError(PARSE_ERROR)
        start = len(self.data) - length
        value = bytes(self.data[start:])
        del self.data[start:]
        return value

    def pop_str_map(self):
        """A map of byte strings; a key met twice keeps its first entry."""
        count = self.pop_uint(INT)
        result = {}
        for _ in range(count):
            value = self.pop_bytes()
            key = self.pop_bytes()
            result.setdefault(key, value)
        return result

    def pop_str_set(self):
        count = self.pop_uint(INT)
        return {self.pop_bytes() for _ in range(count)}

    def pop_uint_vector(self):
        count = self.pop_uint(INT)
        return [self.pop_uint(INT) for _ in range(count)]


def _as_bytes(value):
    return value.encode("utf-8") if isinstance(value, str) else bytes(value)


def message(command, *args):
    """A control message: each argument is (kind, value) with kind one of
    'bool', 'int', 'bytes'; the first argument is the first one read."""
    pkt = Packet()
    pushers = {"bool": pkt.push_bool, "int": pkt.push_int, "bytes": pkt.push_bytes}
    for kind, value in reversed(args):
        pushers[kind](value)
    pkt.push_bytes(command)
    return bytes(pkt)


def pack_str_map(mapping):
    return bytes(Packet().push_str_map(mapping))

