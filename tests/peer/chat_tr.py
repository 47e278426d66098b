"""The translation table set the chat peer serves on "KVOTOVANITR".

A set is an LZMA-alone buffer (13-byte header: properties, dictionary size,
uncompressed size as 64-bit little-endian) holding a packet whose top items,
read from the end, are the aliases map, the translations (maps four deep)
and the version text. The peer reads only the version, to tell whether the
console's table is current, and sends the file's bytes as they are, or spoiled
on demand: FAULTS names the ways ("not-a-set": a sound LZMA buffer of bytes
that are no table set).

TrSet has no mutable state after construction.
"""

import lzma
import struct

from packet import Packet

HEADER = 13
SIZE_AT = 5
SIZE_LIMIT = 256 * 1024 * 1024
FAULTS = ("unknown-size", "oversize", "not-lzma", "not-a-set")


class TrSet:
    def __init__(self, data, fault=None):
        """data: the set as tests/tr/trset_encode.py writes it with "lzma"; ValueError when it is not one."""
        if fault not in (None,) + FAULTS:
            raise ValueError(f"unknown translation fault {fault!r}")
        self.version = _version(data)
        self.fault = fault
        self.data = _spoil(bytes(data), fault)


def _version(data):
    try:
        pkt = Packet(lzma.decompress(data, format=lzma.FORMAT_ALONE))
        for _ in range(pkt.pop_uint()):  # aliases: key, then three texts
            for _ in range(4):
                pkt.pop_bytes()
        _skip_map(pkt, 4)
        return pkt.pop_bytes().decode("utf-8")
    except Exception as error:  # whatever is wrong with it, the set cannot be served
        raise ValueError(f"not a translation table set: {error}") from None


def _skip_map(pkt, depth):
    for _ in range(pkt.pop_uint()):
        if depth == 1:
            pkt.pop_bytes()
        else:
            _skip_map(pkt, depth - 1)
        pkt.pop_bytes()


def _spoil(data, fault):
    if fault == "unknown-size":
        return data[:SIZE_AT] + b"\xff" * 8 + data[HEADER:]
    if fault == "oversize":
        return data[:SIZE_AT] + struct.pack("<Q", SIZE_LIMIT + 1) + data[HEADER:]
    if fault == "not-lzma":
        return b"this is not an LZMA buffer" + data[HEADER:]
    if fault == "not-a-set":
        inner = b"this is no table set"
        packed = lzma.compress(inner, format=lzma.FORMAT_ALONE)
        return packed[:SIZE_AT] + struct.pack("<Q", len(inner)) + packed[HEADER:]
    return data
