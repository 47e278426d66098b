"""Reference outputs from Python's standard library for the text and digest tests.

Prints one line per case, space-separated hex fields:
  kind input_hex field_hex...
Inputs come from a fixed seed, so every run prints the same cases.
"""
import base64
import hashlib
import random
import urllib.parse

rng = random.Random(20261213)
lengths = list(range(0, 70)) + [111, 112, 113, 127, 128, 129, 239, 240, 1000, 4096, 70000]


def hx(data):
    return data.hex()


for n in lengths:
    data = bytes(rng.randrange(256) for _ in range(n))
    print("bytes", hx(data) or "-",
          hx(base64.b64encode(data)) or "-",
          hx(hashlib.md5(data).digest()),
          hx(hashlib.sha512(data).digest()),
          hx(urllib.parse.quote_plus(data, safe="").encode()) or "-",
          hx(urllib.parse.quote(data, safe="").encode()) or "-")

for n in range(0, 40):
    text = "".join(chr(rng.choice([rng.randrange(0x20, 0x7f), rng.randrange(0xa0, 0xd800),
                                   rng.randrange(0xe000, 0x110000)])) for _ in range(n))
    print("unicode", hx(text.encode("utf-8")) or "-", hx(text.encode("utf-16-le")) or "-")
