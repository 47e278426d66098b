#!/usr/bin/env python3
"""Writes the upgrade archives of the self-upgrade tests with Python's own
zip writer, so the console's reader is checked against archives it did not
make.

    upgrade_zip.py OUT KIND STUB

KIND is one of KINDS below; STUB is the file that becomes the new
"Kvo Tovani/kvotovani". A good archive holds the folder "Kvo Tovani" with
the executable, its marker "kvotovani.install" and a data file; every other
kind is that archive spoilt in one way.
"""

import io
import stat
import struct
import sys
import zipfile

ROOT = "Kvo Tovani/"
HUGE = 513 * 1024 * 1024
MANY = 10001


def entry(archive, name, data=b"", mode=0o644, kind=stat.S_IFREG):
    info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
    info.create_system = 3
    info.external_attr = (kind | mode) << 16
    if kind == stat.S_IFDIR:
        info.external_attr |= 0x10
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, data)


def build(kind, stub):
    out = io.BytesIO()
    if kind == "empty":
        with zipfile.ZipFile(out, "w"):
            pass
        return out.getvalue()
    with zipfile.ZipFile(out, "w") as archive:
        entry(archive, ROOT, mode=0o755, kind=stat.S_IFDIR)
        if kind != "no-executable":
            entry(archive, ROOT + "kvotovani", stub, 0o755)
        if kind != "no-marker":
            entry(archive, ROOT + "kvotovani.install")
        entry(archive, ROOT + "translations/tables.bin", b"tables")
        extra = {
            "testing": lambda: entry(archive, ROOT + "testing"),
            "absolute": lambda: entry(archive, "/tmp/kvo-upgrade-escape", b"x"),
            "dot-dot": lambda: entry(archive, ROOT + "../kvo-upgrade-escape", b"x"),
            "outside": lambda: entry(archive, "Other/file", b"x"),
            "symlink": lambda: entry(archive, ROOT + "link", b"/etc/passwd", 0o777, stat.S_IFLNK),
            "device": lambda: entry(archive, ROOT + "device", b"", 0o644, stat.S_IFCHR),
            "fifo": lambda: entry(archive, ROOT + "fifo", b"", 0o644, stat.S_IFIFO),
            "huge": lambda: entry(archive, ROOT + "huge.bin", b"h" * 1000),
            "many": lambda: [entry(archive, ROOT + f"empty/{n}") for n in range(MANY)],
        }.get(kind)
        if extra:
            extra()
    data = out.getvalue()
    if kind == "huge":
        data = declare_size(data, (ROOT + "huge.bin").encode(), HUGE)
    if kind == "truncated":
        data = data[: len(data) * 3 // 5]
    return data


def declare_size(data, name, size):
    """Sets the uncompressed size of `name` in its local and central headers."""
    out = bytearray(data)
    for signature, field in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        at = out.find(signature)
        while at >= 0:
            name_at = at + (30 if signature == b"PK\x03\x04" else 46)
            length = struct.unpack_from("<H", out, at + (26 if signature == b"PK\x03\x04" else 28))[0]
            if bytes(out[name_at:name_at + length]) == name:
                struct.pack_into("<I", out, at + field, size)
            at = out.find(signature, at + 4)
    return bytes(out)


KINDS = ("good", "testing", "absolute", "dot-dot", "outside", "symlink", "device", "fifo", "huge", "many",
         "truncated", "no-executable", "no-marker", "empty")


def main(argv):
    if len(argv) != 4 or argv[2] not in KINDS:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[3], "rb") as f:
        stub = f.read()
    with open(argv[1], "wb") as f:
        f.write(build(argv[2], stub))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
