"""Offered files served to the chat peer on the file channel: whole files of
the sizes around one read step, names with blanks and UTF-8, the read
limit, reads past the end, deleted files, files of another chat, bad
requests, a FIFO put under an offered path, and a burst answered in order."""

import hashlib
import os
import subprocess
import tempfile
import unittest

from e2e_case import WAIT, ProbeCase
from chat_session import ANY  # tests/peer is on the path through e2e_case

LOGIN = ["!clear", "alice-id", "unused", "11", "3"]
STEP = 65536


def sha256sum(path):
    out = subprocess.run(["sha256sum", "--", path], check=True, capture_output=True).stdout
    return out.split()[0].decode("ascii")


class ProbeFiles(ProbeCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.peer = self.start_peer()
        home = self.make_home()
        home.write_settings([self.entry(self.peer, "alice", "pw")])
        self.probe = self.start_probe(home)
        self.chat = self.peer.wait_chat("alice", WAIT)
        self.chat.login("ok")
        self.chat.wait_get(WAIT)
        self.chat.send_lines(LOGIN)
        self.chat.expect(["!software-info", "2.0.0", "linux-x86_64", ANY], WAIT)
        self.chat.expect(["!get-canned"], WAIT)
        self.chat.expect(["!status", "available"], WAIT)
        for chat in ("c1", "c2"):
            self.assertEqual(self.probe.answer("call", "joinChat", 0, chat, True), {"ok": "joinChat"})
            self.chat.expect(["!join-take-chat", chat], WAIT)

    def make_file(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def offer(self, chat, path):
        """Offers the file in the chat; its file id."""
        self.assertEqual(self.probe.answer("call", "sendFile", 0, chat, path), {"ok": "sendFile"})
        self.chat.expect(["!send-file", chat, ANY, os.path.basename(path), str(os.path.getsize(path))], WAIT)
        return self.chat.offered_file(chat)

    def request(self, word, file, offset=0, length=0, chat="c1"):
        return self.chat.file_request(word, chat, file, WAIT, offset, length)

    def test_whole_files_read_back_unchanged(self):
        sizes = [0, 1, STEP - 1, STEP, STEP + 1, 10 * 1024 * 1024 + 123]
        names = ["file with blanks.bin", "größe ünïcødé.bin", "plain.bin"]
        for index, size in enumerate(sizes):
            name = f"{index} {names[index % len(names)]}"
            with self.subTest(size=size, name=name):
                path = self.make_file(name, os.urandom(size))
                file = self.offer("c1", path)
                self.assertEqual(self.request("name", file).value, name)
                self.assertEqual(self.request("size", file).value, size)
                data = self.chat.read_file("c1", file, WAIT)
                self.assertEqual(hashlib.sha256(data).hexdigest(), sha256sum(path))
        self.assertQuits(self.probe)

    def test_reads_are_limited_and_end_at_the_end(self):
        data = os.urandom(3 * STEP)
        file = self.offer("c1", self.make_file("three.bin", data))
        cases = [
            (0, 100_000, data[:STEP]),
            (10, 20, data[10:30]),
            (3 * STEP - 5, STEP, data[-5:]),
            (3 * STEP, 10, b""),
            (3 * STEP + 1000, 10, b""),
            (2 ** 64 - 1, 10, b""),
            (0, 0, b""),
        ]
        for offset, length, expected in cases:
            with self.subTest(offset=offset, length=length):
                reply = self.request("read", file, offset, length)
                self.assertEqual(reply.status, "reply")
                self.assertEqual(reply.value, expected)
        self.assertQuits(self.probe)

    def test_a_deleted_file_still_has_its_name(self):
        path = self.make_file("gone.txt", b"soon gone")
        file = self.offer("c1", path)
        os.remove(path)
        self.assertEqual(self.request("size", file).status, "error")
        self.assertEqual(self.request("read", file, 0, 10).status, "error")
        self.assertEqual(self.request("name", file).value, "gone.txt")
        self.assertQuits(self.probe)

    def test_requests_that_name_nothing_servable_get_error(self):
        file = self.offer("c1", self.make_file("mine.txt", b"abc"))
        fifo = self.make_file("pipe.txt", b"x")
        fifo_file = self.offer("c1", fifo)
        os.remove(fifo)
        os.mkfifo(fifo)
        folder = self.make_file("folder", b"x")
        folder_file = self.offer("c1", folder)
        os.remove(folder)
        os.mkdir(folder)
        cases = [
            ("another chat's file id", lambda: self.request("size", file, chat="c2")),
            ("an unknown file id", lambda: self.request("read", "no-such-id", 0, 1)),
            ("a FIFO, size", lambda: self.request("size", fifo_file)),
            ("a FIFO, read", lambda: self.request("read", fifo_file, 0, 10)),
            ("a folder, read", lambda: self.request("read", folder_file, 0, 10)),
            ("an unknown word", lambda: self.chat.bad_file_request("unknown-word", WAIT)),
            ("missing fields", lambda: self.chat.bad_file_request("missing-fields", WAIT)),
        ]
        self.chat.bad_file_request("no-id", WAIT)
        for what, ask in cases:
            with self.subTest(what):
                self.assertEqual(ask().status, "error")
        # The console still serves after all that.
        self.assertEqual(self.request("read", file, 0, 10).value, b"abc")
        self.assertQuits(self.probe)

    def test_a_burst_is_answered_in_arrival_order(self):
        data = os.urandom(STEP * 2)
        file = self.offer("c1", self.make_file("burst.bin", data))
        requests = [("read", "c1", file, offset, 1000) for offset in range(0, 2 * STEP, 5000)]
        requests += [("size", "c1", file, 0, 0), ("name", "c1", file, 0, 0), ("size", "c2", file, 0, 0)]
        replies = self.chat.file_burst(requests, WAIT)
        self.assertEqual([r.id for r in replies], sorted(r.id for r in replies))
        reads = [r.value for r in replies[:-3]]
        self.assertEqual(reads, [data[offset:offset + 1000] for offset in range(0, 2 * STEP, 5000)])
        self.assertEqual([(r.status, r.value) for r in replies[-3:]],
                         [("reply", 2 * STEP), ("reply", "burst.bin"), ("error", None)])
        self.assertQuits(self.probe)


if __name__ == "__main__":
    unittest.main()
