#!/usr/bin/env python3
"""Builds signed program packages for tests, independently of the client.

A package is a packet (see packet.py), in buffer order: the parts as a vector
(last part first, then the count), the signature as a byte string, and an
empty extension string. One part, in buffer order: no_cache (bool), an empty
extension string, either the part's bytes or the raw MD5 of a part the client
holds in its cache, and has-data (bool, true when the bytes were sent).

The signature is RSA PKCS#1 v1.5 over the bare SHA-512 digest of the whole
program (no DigestInfo), made by `openssl pkeyutl -sign`. The "key_ss" form of
the public key is the modulus and then the exponent, each a 16-bit big-endian
byte count followed by the big-endian number.

    signed_package.py keyss KEY_PEM OUT
    signed_package.py build KEY_PEM OUT [--signature raw|digestinfo|short|flipped]
                            [--flip-part N] PART...

PART is KIND:FILE with KIND one of data, data-nocache, cached, cached-nocache.
--flip-part N flips a byte of part N's bytes (counting from 0) after signing.
"""

import argparse
import hashlib
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from packet import Packet  # noqa: E402

OPENSSL = os.environ.get("OPENSSL", "openssl")


def _openssl(args, data=b""):
    return subprocess.run([OPENSSL] + args, input=data, check=True, capture_output=True).stdout


def key_ss(key_pem):
    text = _openssl(["rsa", "-in", key_pem, "-noout", "-text"]).decode()
    modulus = int(_openssl(["rsa", "-in", key_pem, "-noout", "-modulus"]).decode().split("=", 1)[1], 16)
    exponent = int(re.search(r"publicExponent: (\d+)", text).group(1))
    out = b""
    for number in (modulus, exponent):
        raw = number.to_bytes((number.bit_length() + 7) // 8, "big")
        out += len(raw).to_bytes(2, "big") + raw
    return out


def sign(key_pem, program, kind):
    if kind == "digestinfo":
        return _openssl(["dgst", "-sha512", "-sign", key_pem], program)
    digest = hashlib.sha512(program).digest()
    signature = _openssl(["pkeyutl", "-sign", "-inkey", key_pem, "-pkeyopt", "rsa_padding_mode:pkcs1"], digest)
    if kind == "short":
        return signature[1:]
    if kind == "flipped":
        return signature[:-1] + bytes([signature[-1] ^ 0x01])
    return signature


def build(parts, signature):
    """parts: list of (bytes, sent, no_cache); sent False sends the MD5."""
    pkt = Packet()
    for data, sent, no_cache in reversed(parts):
        pkt.push_bool(no_cache)
        pkt.push_bytes(b"")
        pkt.push_bytes(data if sent else hashlib.md5(data).digest())
        pkt.push_bool(sent)
    pkt.push_uint(len(parts))
    pkt.push_bytes(signature)
    pkt.push_bytes(b"")
    return bytes(pkt)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    keyss = sub.add_parser("keyss")
    keyss.add_argument("key")
    keyss.add_argument("out")
    make = sub.add_parser("build")
    make.add_argument("key")
    make.add_argument("out")
    make.add_argument("--signature", choices=["raw", "digestinfo", "short", "flipped"], default="raw")
    make.add_argument("--flip-part", type=int)
    make.add_argument("parts", nargs="+")
    args = parser.parse_args()

    if args.command == "keyss":
        with open(args.out, "wb") as f:
            f.write(key_ss(args.key))
        return 0

    parts = []
    for spec in args.parts:
        kind, path = spec.split(":", 1)
        if kind not in ("data", "data-nocache", "cached", "cached-nocache"):
            parser.error("unknown part kind " + kind)
        with open(path, "rb") as f:
            parts.append((f.read(), kind.startswith("data"), kind.endswith("-nocache")))
    signature = sign(args.key, b"".join(p[0] for p in parts), args.signature)
    if args.flip_part is not None:
        data, sent, no_cache = parts[args.flip_part]
        if not sent or not data:
            parser.error("--flip-part needs a data part with bytes")
        parts[args.flip_part] = (data[:-1] + bytes([data[-1] ^ 0x01]), sent, no_cache)
    with open(args.out, "wb") as f:
        f.write(build(parts, signature))
    return 0


if __name__ == "__main__":
    sys.exit(main())
