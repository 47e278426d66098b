"""The peer's program download, driven by the independent client: the request
on the main channel, the transfer messages on the "PROGRAMS" channel and the
signed package they carry, checked against openssl's view of the key."""

import hashlib
import os
import subprocess
import tempfile
import unittest

from independent_client import Reader, cmd, item_int, item_str
from test_peer import ARRIVE, PeerCase

OPENSSL = os.environ.get("OPENSSL", "openssl")
MAIN, PROGRAMS = 2, 3
PARTS = [b"first part " * 300, b"second", b"third part " * 50]


def signing_key(directory):
    path = os.path.join(directory, "signer.pem")
    subprocess.run([OPENSSL, "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", path],
                   check=True, capture_output=True, timeout=60)
    text = subprocess.run([OPENSSL, "rsa", "-in", path, "-noout", "-modulus"], check=True, capture_output=True,
                          text=True, timeout=60).stdout
    return path, int(text.strip().split("=", 1)[1], 16)


def md5_set(digests):
    """The packed set of raw MD5s, largest first as the set layout wants."""
    unique = sorted(set(digests), reverse=True)
    return b"".join(item_str(d) for d in unique) + item_int(len(unique))


def request(params, channel=PROGRAMS):
    entries = b"".join(item_str(k) + item_str(v) for k, v in sorted(params.items())) + item_int(len(params))
    return cmd("program-download", item_int(channel), entries)


def pop_bool(reader):
    value = reader.data[-1:]
    reader.data = reader.data[:-1]
    if value not in (b"T", b"F"):
        raise AssertionError(f"not a bool: {value!r}")
    return value == b"T"


def read_package(data):
    """[(has_data, bytes or md5, no_cache)], signature."""
    reader = Reader(data)
    reader.str()
    signature = reader.str()
    parts = []
    for _ in range(reader.int()):
        has_data = pop_bool(reader)
        content = reader.str()
        reader.str()
        parts.append((has_data, content, pop_bool(reader)))
    assert reader.data == b"", reader.data
    return parts, signature


def read_key_ss(data):
    numbers = []
    for _ in range(2):
        count = int.from_bytes(data[:2], "big")
        numbers.append(int.from_bytes(data[2:2 + count], "big"))
        data = data[2 + count:]
    return numbers


def signed_digest(signature, modulus, exponent):
    """The bytes after the PKCS#1 v1.5 type 1 padding."""
    size = (modulus.bit_length() + 7) // 8
    block = pow(int.from_bytes(signature, "big"), exponent, modulus).to_bytes(size, "big")
    assert block[:2] == b"\x00\x01", block[:2]
    return block[block.index(b"\x00", 2) + 1:]


class ProgramDownload(PeerCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="peer-programs-")
        cls.key, cls.modulus = signing_key(cls.dir.name)
        cls.files = []
        for i, data in enumerate(PARTS):
            path = os.path.join(cls.dir.name, f"part{i}")
            with open(path, "wb") as f:
                f.write(data)
            cls.files.append(path)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def serve(self, **overrides):
        settings = {"program_parts": [self.files[0], "nocache:" + self.files[1], self.files[2]],
                    "program_key": self.key, "program_piece_size": 1000, **overrides}
        self.start(**settings)

    def download(self, params, tls_flag=b"T", open_programs=True):
        """Opens the channels, sends the request and returns the key_ss handed out and
        the messages on the PROGRAMS channel up to the last one, as (via, command, id, Reader)."""
        client, (_, _, keys) = self.secure_client()
        reply = Reader(keys)
        reply.str()
        key_ss = Reader(reply.str()).map()[b"key_ss"]
        client.send_secure(0, cmd("open", item_int(MAIN), item_str(b"chat"), b"T"))
        if open_programs:
            client.send_secure(0, cmd("open", item_int(PROGRAMS), item_str(b"PROGRAMS"), tls_flag))
        client.send_secure(MAIN, request(params))
        if not open_programs:
            return client, key_ss, []
        messages = []
        while not messages or messages[-1][1] not in (b"done", b"error", b"cancelled"):
            via, channel, payload = client.next()
            self.assertEqual(channel, PROGRAMS)
            reader = Reader(payload)
            command = reader.str()
            messages.append((via, command, reader.str(), reader))
        return client, key_ss, messages

    def joined_data(self, messages):
        return b"".join(m[3].str() for m in messages if m[1] == b"data")

    def test_signed_package_skips_the_parts_the_client_holds(self):
        self.serve()
        offered = md5_set([hashlib.md5(PARTS[2]).digest(), hashlib.md5(b"not served").digest()])
        _, key_ss, messages = self.download({b"use_signed_format": b"2", b"my_md5": offered, b"name": b"tool"})

        commands = [m[1] for m in messages]
        self.assertEqual(commands[0], b"start")
        self.assertEqual(commands[-1], b"done")
        self.assertGreater(commands.count(b"data"), 1)
        self.assertEqual({m[0] for m in messages}, {"tls"})
        self.assertEqual(len({m[2] for m in messages}), 1)
        start = messages[0][3]
        self.assertEqual(start.str(), b"program")
        package = self.joined_data(messages)
        self.assertEqual(start.int(), len(package))

        parts, signature = read_package(package)
        self.assertEqual(parts, [(True, PARTS[0], False), (True, PARTS[1], True),
                                 (False, hashlib.md5(PARTS[2]).digest(), False)])
        modulus, exponent = read_key_ss(key_ss)
        self.assertEqual(modulus, self.modulus)
        self.assertEqual(signed_digest(signature, modulus, exponent), hashlib.sha512(b"".join(PARTS)).digest())
        self.peer.wait_event("program-sent", ARRIVE, cached=1, end="done")

    def test_answers_follow_the_switches(self):
        cases = [
            ("unsigned", {}, {}, b"F", [b"start", b"data", b"done"], b"".join(PARTS), "clear"),
            ("cancelled", {"program_end": "cancelled", "program_piece_size": 100}, {b"use_signed_format": b"2"},
             b"T", [b"start", b"data", b"cancelled"], None, "tls"),
            ("error", {"program_end": "error", "program_error_text": "gone away"}, {b"use_signed_format": b"2"},
             b"T", [b"error"], b"gone away", "tls"),
        ]
        for name, switches, params, flag, commands, content, via in cases:
            with self.subTest(name):
                self.serve(**{"program_piece_size": 1 << 20, **switches})
                _, _, messages = self.download(params, tls_flag=flag)
                self.assertEqual([m[1] for m in messages], commands)
                self.assertEqual({m[0] for m in messages}, {via})
                if commands == [b"error"]:
                    self.assertEqual(messages[0][3].str(), content)
                elif content is not None:
                    self.assertEqual(self.joined_data(messages), content)
                else:
                    self.assertEqual(len(self.joined_data(messages)), 100)
                self.peer.stop()

    def test_flipped_part_breaks_the_signature(self):
        self.serve(program_flip_part=0)
        _, key_ss, messages = self.download({b"use_signed_format": b"2"})
        parts, signature = read_package(self.joined_data(messages))
        self.assertNotEqual(parts[0][1], PARTS[0])
        self.assertEqual(parts[1:], [(True, PARTS[1], True), (True, PARTS[2], False)])
        self.assertEqual(signed_digest(signature, *read_key_ss(key_ss)), hashlib.sha512(b"".join(PARTS)).digest())

    def test_request_without_an_open_programs_channel_gets_no_answer(self):
        self.serve()
        client, _, _ = self.download({b"use_signed_format": b"2"}, open_programs=False)
        self.peer.wait_event("program-refused", ARRIVE, programs=PROGRAMS)
        self.assert_quiet(client)

    def test_other_payloads_on_the_main_channel_are_only_recorded(self):
        self.serve()
        client, _ = self.secure_client()
        client.send_secure(0, cmd("open", item_int(MAIN), item_str(b"chat"), b"T"))
        client.send_secure(MAIN, cmd("program-upload", item_int(PROGRAMS)))
        client.send_secure(MAIN, b"\x05")
        self.peer.wait_event("data-in", ARRIVE, bytes=b"\x05")
        self.assert_quiet(client)
        self.assertFalse([e for e in self.peer.events if e[0] == "program-request"])


if __name__ == "__main__":
    unittest.main()
