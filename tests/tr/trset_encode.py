#!/usr/bin/env python3
"""Writes translation table sets in their stored packet form.

An encoder written from the format description alone, so that the reader in
the runtime library is checked against something it shares no code with.

Input (standard input): one JSON object describing the set:
  version        text
  translations   {output: {context: {source: {language: text}}}}
  aliases        {key: [first_text, second_text, source]}
  languages      {code: {attribute: value}}; absent or null: empty EXT1
  language_data  {a: {b: {language: hex bytes}}}; absent or null: empty EXT2
  ext3           hex bytes of the innermost extension (default empty)
  omit_ext2      true: EXT1 holds the language table alone (malformed)
  omit_ext3      true: EXT2 holds the data items alone (malformed)
  prefix_hex     hex bytes placed in front of the packet (never read)
  lzma           true: write the packet as an LZMA-alone buffer
Output: the bytes, written to the file named by the one argument.

Packet items (read from the end, so each item ends with its length):
  integer  magnitude bytes, least significant first, as few as needed,
           then one byte holding their count (0 is the single byte 00)
  bytes    the bytes, then their length as an integer
  map      every (key, value) pair in byte-wise key order, key first,
           then the number of pairs as an integer
"""
import json
import lzma
import struct
import sys


def integer(n):
    assert n >= 0
    magnitude = b""
    while n:
        magnitude += bytes([n & 0xFF])
        n >>= 8
    return magnitude + bytes([len(magnitude)])


def byte_string(b):
    return b + integer(len(b))


def text(s):
    return byte_string(s.encode("utf-8"))


def mapping(d, key, value):
    pairs = sorted((k.encode("utf-8"), v) for k, v in d.items())
    out = b"".join(byte_string(k) + value(v) for k, v in pairs)
    return out + integer(len(pairs))


def nested(depth, leaf):
    """A map of maps `depth` levels deep with string keys and `leaf` values."""
    if depth == 0:
        return leaf
    inner = nested(depth - 1, leaf)
    return lambda d: mapping(d, text, inner)


def alias_entry(entry):
    first, second, source = entry
    return text(first) + text(second) + text(source)


def table_set(spec):
    if spec.get("languages") is None:
        ext1 = b""
    else:
        if spec.get("language_data") is None:
            ext2 = b""
        else:
            ext2 = nested(3, lambda h: byte_string(bytes.fromhex(h)))(spec["language_data"])
            if not spec.get("omit_ext3"):
                ext2 = byte_string(bytes.fromhex(spec.get("ext3", ""))) + ext2
        ext1 = nested(2, text)(spec["languages"])
        if not spec.get("omit_ext2"):
            ext1 = byte_string(ext2) + ext1
    return (
        bytes.fromhex(spec.get("prefix_hex", ""))
        + byte_string(ext1)
        + text(spec.get("version", ""))
        + nested(4, text)(spec.get("translations", {}))
        + mapping(spec.get("aliases", {}), text, alias_entry)
    )


def lzma_alone(data):
    """An LZMA-alone buffer declaring its uncompressed size in the header."""
    packed = lzma.compress(data, format=lzma.FORMAT_ALONE)
    return packed[:5] + struct.pack("<Q", len(data)) + packed[13:]


def main():
    spec = json.load(sys.stdin)
    out = table_set(spec)
    if spec.get("lzma"):
        out = lzma_alone(out)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
