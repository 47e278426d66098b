"""The chat peer, driven by a console written apart from it (chat_client.py): login, long
poll, posted commands, requests, translation tables, file packets, program downloads,
misbehaviour on demand, its line codec, and the MUXV2 peer's own cases run under it."""

import hashlib
import json
import lzma
import os
import queue
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

import chat_lines
import test_cli
import test_peer
import test_tunnel_front
from chat_client import (FILES, MAIN, PROGRAMS, TR, ChatClient, console_line, console_lines, console_read, str_map,
                         str_set)
from chat_peer import ANY, ChatConfig, ChatPeer
from independent_client import Reader, cmd, item_int, item_str
from session import PeerError
from test_peer import ARRIVE, QUIET
from test_programs import md5_set, read_key_ss, read_package, signed_digest, signing_key

HERE = os.path.dirname(os.path.abspath(__file__))
TRSET_ENCODE = os.path.join(HERE, "..", "tr", "trset_encode.py")

# Every word the console's dispatcher knows, each with its arguments.
SERVER_WORDS = [
    ["!reply-error", "1", "no such chat"],
    ["!reply-begin", "2", "1", "nick", "Ann", "", "!reply-end"],
    ["!client-data", "c1", "nick", "Bob", "secondary", "", ""],
    ["!client-data-update", "c1", "nick", "Rob"],
    ["!client-gone", "c1"],
    ["!no-supporter-for", "c1", "1"],
    ["!filter-names", "f1", "Sales", ""],
    ["!domain-user", "u1", "nick", "Ann", ""],
    ["!domain-user-gone", "u1"],
    ["!domain-user-filters", "u1", "f1", ""],
    ["!domain-user-chats", "u1", "ch1", "ch2", ""],
    ["!domain-data", "nick", "Me", "start_sound_after", "30", ""],
    ["!domain-name", "example.test"],
    ["!message", "m1", "Maintenance at 5", "https://example.test/news"],
    ["!waiting-for", "c1", "Ann", ""],
    ["!chat-clear", "ch1"],
    ["!chat-clear-done", "ch1"],
    ["!chat-http-notification", "ch1", "visitor on /shop"],
    ["!chat-customization", "ch1", "custom=1"],
    ["!chat-meta", "ch1", "is_client", "1", "nick", "Vis", ""],
    ["!chat-kick", "ch1", "no-permission"],
    ["!would-like-to-join-chat", "u1", "ch1"],
    ["!chat-line", "ch1", "grüße 100% + more\nsecond line", "1700000000", "u1", "1"],
    ["!chat-supporter", "ch1", "u1"],
    ["!start-chat", "ch1", ""],
    ["!chat-transfer", "ch1", "u1"],
    ["!chat-invitation", "u1", "ch1", "unused"],
    ["!client-typing", "ch1", "c1", "hel"],
    ["!supporter-typing", "ch1", "u1", "hel", "unused"],
    ["!canned-changed"],
    ["!canned-clear"],
    ["!canned-greeting", "Hello!"],
    ["!canned-data", "k1", "title", "Greeting", "text", "Hi", ""],
    ["!invite-link", "https://a.test", "p", "https://b.test"],
    ["!error", "e"],
    ["!warning", "w"],
    ["!information", "i"],
    ["!offline"],
    ["!reread"],
    ["!clear", "me", "", "11", "chat"],
    ["!logout"],
]

# Every command the console sends, with its argument lines.
CONSOLE_BLOCKS = [
    ["!send-file", "ch1", "77", "report.txt", "1234"],
    ["!receive-file", "ch1"],
    ["!i-am-typing", "ch1", "hel", "1"],
    ["!take-chat", "ch1"],
    ["!transfer-chat", "ch1", "u2"],
    ["!close-client", "c1"],
    ["!delete-chat", "ch1"],
    ["!ask-for-join-permission", "ch2"],
    ["!delete-message", "m1"],
    ["!status", "online"],
    ["!join-chat", "ch1"],
    ["!join-take-chat", "ch1"],
    ["!leave-chat", "ch1"],
    ["!start-program-link", "ch1", "addbase", " 42", "name", "Client", "", "", "rivet"],
    ["!chat-line", "ch1", "Hi + 100%"],
    ["!chat-comment", "ch1", "note"],
    ["!start-chat-with-user", "u2"],
    ["!invite-user-to-chat", "u2", "ch1"],
    ["!set-domain-data", "nick", "Me"],
    ["!get-canned"],
    ["!update-canned", "k1", "text", "", "title", "T", ""],
    ["!remove-canned", "k1"],
    ["!software-info", "2.0.0", "linux", "en"],
    ["?chat-history-from-to", "0", "1700000000", "1700086400"],
    ["?chat-text", "1", "ch1"],
    ["?chat-html4", "2", "ch1"],
    ["?chat-plain", "3", "ch1"],
]


def tr_set(directory, version):
    path = os.path.join(directory, f"set-{version}.bin")
    spec = {"version": version, "translations": {"kvotovani": {"main": {"Hello": {"de": "Hallo"}}}},
            "aliases": {"Quit": ["Quit", "Beenden", "main"]}, "lzma": True}
    subprocess.run([sys.executable, "-B", TRSET_ENCODE, path], input=json.dumps(spec).encode(), check=True,
                   timeout=60)
    with open(path, "rb") as f:
        return f.read()


class ChatCase(test_peer.PeerCase):
    peer_type, config_type = ChatPeer, ChatConfig

    def login(self, user=b"alice", **overrides):
        """A console past "init" and "login-result" ok, and the peer's session for it."""
        self.start(**overrides)
        client = ChatClient(self.peer.port, user=user)
        self.addCleanup(client.close)
        chat = self.peer.wait_chat(user.decode(), ARRIVE)
        chat.login("ok")
        word, reader = client.next_message(MAIN)
        self.assertEqual((word, reader.str()), (b"login-result", b"ok"))
        return client, chat

    def assert_quiet_client(self, client):
        client.mux.sock.settimeout(QUIET)
        with self.assertRaises(socket.timeout):
            client.mux.next()
        client.mux.sock.settimeout(ARRIVE)


class Session(ChatCase):
    def test_init_login_and_a_batch_of_every_server_word(self):
        client, chat = self.login()
        self.assertEqual(chat.init, {k.decode(): v.decode() for k, v in client.init.items()})
        self.peer.wait_event("chat-init", ARRIVE, user="alice", status="online", protocol="11", lang="en")
        batch = [line for block in SERVER_WORDS for line in block]
        chat.send_lines(batch)
        self.assertEqual(client.poll(), batch + [""])
        self.peer.wait_event("chat-batch", ARRIVE, reason="lines", lines=len(batch))

    def test_accounts_answer_logins_and_accept_times_are_kept(self):
        self.start(accounts={"alice": "secret"}, refusal="wrong password")
        for user, password, answer in [(b"alice", b"secret", b"ok"), (b"alice", b"guess", b"wrong password"),
                                       (b"bob", b"secret", b"wrong password")]:
            with self.subTest(user=user, password=password):
                client = ChatClient(self.peer.port, user=user, password=password)
                self.addCleanup(client.close)
                word, reader = client.next_message(MAIN)
                self.assertEqual((word, reader.str()), (b"login-result", answer))
        self.assertEqual([c.init["password"] for c in self.peer.chats_of("alice")], ["secret", "guess"])
        first, second = self.peer.accept_times("alice")
        self.assertLessEqual(first, second)
        self.assertEqual(self.peer.wait_chat("bob", ARRIVE).user, "bob")

    def test_refusal_and_silence_are_the_tests_choice(self):
        client, chat = self.login()
        chat.login("Invalid password")
        word, reader = client.next_message(MAIN)
        self.assertEqual((word, reader.str()), (b"login-result", b"Invalid password"))
        chat.login(None)
        self.assert_quiet_client(client)

    def test_one_batch_per_get_in_order_and_keep_alive(self):
        client, chat = self.login(keep_alive=0.2)
        chat.send_lines(["!domain-name", "one"])
        chat.send_lines(["!domain-name", "two"])
        self.assertEqual(client.poll(), ["!domain-name", "one", ""])
        self.assertEqual(client.poll(), ["!domain-name", "two", ""])
        self.assertEqual(client.poll(), [""])
        self.peer.wait_event("chat-batch", ARRIVE, reason="keep-alive", length=0)

    def test_posts_are_split_into_command_blocks(self):
        client, chat = self.login()
        lines = [line for block in CONSOLE_BLOCKS for line in block]
        client.post(lines + ["hello", "!chat-line", "ch1"])
        expected = [(block, True, True) for block in CONSOLE_BLOCKS] + [(["hello"], False, True),
                                                                        (["!chat-line", "ch1"], True, False)]
        got = [chat.next_block(ARRIVE) for _ in expected]
        self.assertEqual([(b.lines, b.known, b.complete) for b in got], expected)
        self.peer.wait_event("chat-command", ARRIVE, command="hello", known=False)
        self.peer.wait_event("chat-command", ARRIVE, command="!chat-line", arg1="ch1", arg2="Hi + 100%")

    def test_expect_skips_and_matches_any_line(self):
        client, chat = self.login()
        client.post(["!status", "online", "!set-domain-data", "nick", "Me", "!chat-line", "ch1", "hi"])
        chat.skip("!set-domain-data")
        chat.expect(["!status", ANY], ARRIVE)
        chat.expect(["!chat-line", "ch1", ANY], ARRIVE)
        client.post(["!leave-chat", "ch9"])
        with self.assertRaises(PeerError):
            chat.expect(["!leave-chat", "ch1"], ARRIVE)

    def test_a_reply_of_each_request_type(self):
        client, chat = self.login()
        client.post(["?chat-history-from-to", "0", "1", "2", "?chat-text", "1", "ch1",
                     "?chat-html4", "2", "ch1", "?chat-plain", "3", "ch1", "?chat-text", "4", "ch2"])
        cases = [
            ("?chat-history-from-to", ["1", "id", "ch1", ""], "0"),
            ("?chat-text", ["2", "text", "hi", "", "text", "ho", ""], "4"),
            ("?chat-html4", ["<p>hi</p>", "title", "T", ""], "2"),
            ("?chat-plain", ["hi", ""], "3"),
        ]
        for kind, body, request_id in cases:
            with self.subTest(kind):
                chat.reply(kind, body, ARRIVE)
                self.assertEqual(client.poll(), ["!reply-begin", request_id] + body + ["!reply-end", ""])
        chat.reply_error("?chat-text", "no such chat", ARRIVE)
        self.assertEqual(client.poll(), ["!reply-error", "4", "no such chat", ""])

    def test_terminate_closes_unless_kept_open(self):
        for keep_open in (False, True):
            with self.subTest(keep_open=keep_open):
                client, chat = self.login(keep_open=keep_open)
                client.send(MAIN, "terminate")
                self.peer.wait_event("chat-terminate", ARRIVE)
                if keep_open:
                    chat.send_lines(["!domain-name", "still here"])
                    self.assertEqual(client.poll(), ["!domain-name", "still here", ""])
                else:
                    self.assertEqual(chat.conn.wait_closed(ARRIVE), "local")
                self.peer.stop()


class Updates(ChatCase):
    def test_update_check_is_kept_and_answered_when_offered(self):
        client, chat = self.login()
        query = {b"name": b"Kvo Tovani", b"platform": b"linux", b"version": b"2.0.0"}
        client.send(MAIN, "program-update", str_map(query), str_set([b"chat", b"cp2"]), str_set([b"11"]))
        self.peer.wait_event("chat-update", ARRIVE, name="Kvo Tovani", version="2.0.0", cp_protocols="chat,cp2",
                             protocols="11")
        self.assertEqual(chat.updates[0][0]["platform"], "linux")
        self.assert_quiet_client(client)
        self.peer.set_offer("kvotovani-2.1.zip", "Version 2.1: faster", delay=0.1)
        client.send(MAIN, "program-update", str_map(query), str_set([]), str_set([]))
        word, reader = client.next_message(MAIN)
        self.assertEqual((word, reader.str(), reader.str()), (b"program-update", b"kvotovani-2.1.zip",
                                                              b"Version 2.1: faster"))

    def test_translation_table_by_version_and_spoiled_on_demand(self):
        with tempfile.TemporaryDirectory(prefix="chat-tr-") as directory:
            table = tr_set(directory, "v7")
        client, chat = self.login()
        cases = [
            ("no table yet", None, b"v1", lambda got: got == b""),
            ("another version", None, b"v1", lambda got: got == table),
            ("the same version", None, b"v7", lambda got: got == b""),
            ("unknown size", "unknown-size", b"", lambda got: got[5:13] == b"\xff" * 8 and got[13:] == table[13:]),
            ("size over the limit", "oversize", b"",
             lambda got: int.from_bytes(got[5:13], "little") == 256 * 1024 * 1024 + 1),
            ("not LZMA", "not-lzma", b"", lambda got: got[:13] != table[:13]),
            ("LZMA of no set", "not-a-set", b"",
             lambda got: lzma.decompress(got[:5] + b"\xff" * 8 + got[13:], format=lzma.FORMAT_ALONE)
             == b"this is no table set" and int.from_bytes(got[5:13], "little") == 20),
        ]
        for name, fault, version, check in cases:
            with self.subTest(name):
                if name != "no table yet":
                    self.peer.set_tr(table, fault)
                client.send(TR, "check-tr-engine", item_str(version), item_str(b"1"), item_str(b"Kvo Tovani"))
                word, reader = client.next_message(TR)
                self.assertEqual(word, b"tr-engine")
                self.assertTrue(check(reader.str()))
        self.assertEqual(chat.tr_checks, ["v1", "v1", "v7", "", "", "", ""])

    def test_a_set_that_is_not_one_is_refused(self):
        self.start()
        with self.assertRaises(ValueError):
            self.peer.set_tr(b"\x5d\x00\x00\x01\x00" + b"\xff" * 8 + b"junk")


CONTENT = bytes(range(256)) * 700  # 179,200 bytes: three full reads and a short one


def answer_file_request(client, note):
    """Answers the next file request as the console does, offering CONTENT as file 77 of
    chat ch1, and notes the request's fields with note."""
    reader = Reader(client.next_frame(FILES)[1])
    if reader.str() != b"file-packet" or not reader.data:
        note(("no id",))
        return
    packet_id = reader.int()
    word = reader.str() if reader.data else b""
    fields = [reader.str() for _ in range(2) if reader.data]
    if word == b"read" and len(reader.data) >= 2:
        fields += [reader.int(), reader.int()]
    note((word,) + tuple(fields))
    client.send(FILES, "file-packet", item_int(packet_id), _file_answer(word, fields))


def _file_answer(word, fields):
    """The reply items, the first read last in the string as the packet layout wants."""
    if fields[:2] != [b"ch1", b"77"]:
        return item_str(b"error")
    if word == b"size":
        return item_int(len(CONTENT)) + item_str(b"reply")
    if word == b"name":
        return item_str(b"report.txt") + item_str(b"reply")
    if word == b"read" and len(fields) == 4:
        offset, length = fields[2], min(fields[3], 65536)
        return CONTENT[offset:offset + length] + item_str(b"reply")
    return item_str(b"error")


class FilePackets(ChatCase):
    def serve_file(self, client):
        """A thread that answers every file request; the requests it saw, in order."""
        seen = queue.Queue()

        def run():
            try:
                while True:
                    answer_file_request(client, seen.put)
            except (OSError, EOFError):
                return
        threading.Thread(target=run, daemon=True).start()
        return lambda count: [seen.get(timeout=ARRIVE) for _ in range(count)]

    def test_round_trip_and_malformed_requests(self):
        client, chat = self.login()
        requests = self.serve_file(client)
        self.assertEqual(chat.read_file("ch1", "77", ARRIVE), CONTENT)
        size, *reads = requests(4)
        self.assertEqual(size, (b"size", b"ch1", b"77"))
        self.assertEqual([r[3] for r in reads], [0, 65536, 131072])
        self.assertEqual({r[4] for r in reads}, {65536})
        self.assertEqual(chat.file_request("name", "ch1", "77", ARRIVE).value, "report.txt")
        self.assertEqual(chat.file_request("read", "ch1", "77", ARRIVE, 179000, 100000).value, CONTENT[179000:])
        self.assertEqual(chat.file_request("size", "ch2", "77", ARRIVE).status, "error")
        self.assertEqual([r[0] for r in requests(3)], [b"name", b"read", b"size"])
        self.peer.wait_event("file-whole", ARRIVE, length=len(CONTENT),
                             sha256=hashlib.sha256(CONTENT).hexdigest())

        cases = [("no-id", None, ("no id",)), ("unknown-word", "error", (b"list", b"c", b"f")),
                 ("missing-fields", "error", (b"read", b"c"))]
        for kind, status, seen in cases:
            with self.subTest(kind):
                reply = chat.bad_file_request(kind, ARRIVE)
                self.assertEqual(None if reply is None else reply.status, status)
                self.assertEqual(requests(1), [seen])


class Downloads(ChatCase):
    PARTS = [b"first part " * 300, b"second part " * 40]

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="chat-programs-")
        cls.key, cls.modulus = signing_key(cls.dir.name)
        cls.files = []
        for i, data in enumerate(cls.PARTS):
            cls.files.append(os.path.join(cls.dir.name, f"part{i}"))
            with open(cls.files[-1], "wb") as f:
                f.write(data)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def request(self, client, params):
        client.mux.send_secure(0, cmd("open", item_int(PROGRAMS), item_str(b"PROGRAMS"), b"F"))
        client.send(MAIN, "program-download", item_int(PROGRAMS), str_map(params))

    def test_signed_download_with_one_cached_part(self):
        client, _ = self.login(catalogue={"Kvo Rivet Desk": self.files}, program_key=self.key,
                               program_piece_size=1000)
        offered = md5_set([hashlib.md5(self.PARTS[1]).digest()])
        self.request(client, {b"name": b"Kvo Rivet Desk", b"use_signed_format": b"2", b"my_md5": offered})
        messages = []
        while not messages or messages[-1][1] != b"done":
            via, payload = client.next_frame(PROGRAMS)
            reader = Reader(payload)
            messages.append((via, reader.str(), reader.str(), reader))
        self.assertEqual({m[0] for m in messages}, {"clear"})
        self.assertEqual(messages[0][1], b"start")
        self.assertEqual(messages[0][3].str(), b"Kvo Rivet Desk")
        parts, signature = read_package(b"".join(m[3].str() for m in messages if m[1] == b"data"))
        self.assertEqual(parts, [(True, self.PARTS[0], False), (False, hashlib.md5(self.PARTS[1]).digest(), False)])
        modulus, exponent = read_key_ss(client.keys[b"key_ss"])
        self.assertEqual(modulus, self.modulus)
        self.assertEqual(signed_digest(signature, modulus, exponent), hashlib.sha512(b"".join(self.PARTS)).digest())
        self.peer.wait_event("program-sent", ARRIVE, cached=1)

    def test_unsigned_download_by_file_name_and_download_not_found(self):
        client, chat = self.login(catalogue={"kvotovani.zip": self.files}, program_key=self.key)
        self.request(client, {b"file_name": b"kvotovani.zip"})
        messages = [client.next_message(PROGRAMS)]
        while messages[-1][0] != b"done":
            messages.append(client.next_message(PROGRAMS))
        self.assertEqual(messages[0][0], b"start")
        data = b""
        for word, reader in messages[1:-1]:
            self.assertEqual(word, b"data")
            reader.str()  # the transfer id
            data += reader.str()
        self.assertEqual(data, b"".join(self.PARTS))
        self.request(client, {b"name": b"nothing"})
        word, reader = client.next_message(MAIN)
        self.assertEqual((word, reader.int()), (b"download-not-found", PROGRAMS))
        self.assertEqual([r.params.get(b"name") for r in chat.downloads], [None, b"nothing"])


class Misbehaviour(ChatCase):
    """What the console meets on the wire for each misbehaviour a test can ask for."""

    def test_each_misbehaviour_on_the_wire(self):
        def lines_arrive(expected):
            return lambda client: self.assertEqual(client.poll(), expected + [""])

        def nothing(client):
            client.send(MAIN, "get")
            self.assert_quiet_client(client)

        def control(word, channel, text=None):
            def check(client):
                msg = Reader(client.next_frame(0)[1])
                got = (msg.str(), msg.int()) + ((msg.str(),) if text is not None else ())
                self.assertEqual(got, (word, channel) + ((text,) if text is not None else ()))
            return check

        def many(client):
            sizes = [len(client.poll()) - 1 for _ in range(5)]
            self.assertEqual(sizes, [20000] * 5)

        def huge_line(client):
            lines = client.poll()
            self.assertEqual((lines[0], len(lines[2]), lines[3:]), ("!chat-line", 1 << 20, ["0", "u1", "0", ""]))

        def ends(error):
            def check(client):
                client.mux.sock.settimeout(ARRIVE)
                with self.assertRaises(error):
                    client.mux.next()
            return check

        long_value = "v" * 30000
        cases = [
            ("silence after init", lambda chat: chat.login(None), None),
            ("silence after a get", lambda chat: (chat.be_quiet(), chat.send_lines(["!domain-name", "x"])), nothing),
            ("batch cut inside a command's arguments", lambda chat: chat.send_lines(["!chat-line", "ch1", "hi"]),
             lines_arrive(["!chat-line", "ch1", "hi"])),
            ("a 1 MiB line", lambda chat: chat.send_lines(["!chat-line", "ch1", "x" * (1 << 20), "0", "u1", "0"]),
             huge_line),
            ("a 30,000-character value", lambda chat: chat.send_lines(["!domain-data", "nick", long_value, ""]),
             lines_arrive(["!domain-data", "nick", long_value, ""])),
            ("100,000 lines over several batches",
             lambda chat: chat.flood(50000, 10000, ["!canned-greeting", "g%{n}"]), many),
            ("unknown words", lambda chat: chat.send_lines(["!no-such-word", "?chat-text", "!Clear"]),
             lines_arrive(["!no-such-word", "?chat-text", "!Clear"])),
            ("raw bytes: a raw +, an unencoded !, a lone %4, CR CR",
             lambda chat: chat.send_batch(b"a+b\r\n!clear\r\nx%4\r\ny\r\r\n"),
             lines_arrive(["a b", "!clear", "x", "y\r"])),
            ("channel-error on the main channel", lambda chat: chat.conn.channel_error(MAIN, "busy"),
             control(b"channel-error", MAIN, b"busy")),
            ("channel-closed on the file channel", lambda chat: chat.conn.channel_closed(FILES),
             control(b"channel-closed", FILES)),
            ("close mid-session", lambda chat: chat.conn.close(), ends(EOFError)),
            ("reset mid-session", lambda chat: chat.conn.reset(), ends(ConnectionResetError)),
        ]
        for name, act, check in cases:
            with self.subTest(name):
                self.start()
                client = ChatClient(self.peer.port)
                self.addCleanup(client.close)
                chat = self.peer.wait_chat("alice", ARRIVE)
                if check is None:
                    act(chat)
                    self.assert_quiet_client(client)
                else:
                    chat.login("ok")
                    client.next_message(MAIN)
                    act(chat)
                    check(client)
                self.peer.stop()

    def test_a_batch_over_one_frame_is_a_test_error(self):
        _, chat = self.login()
        with self.assertRaises(PeerError):
            chat.send_lines(["x" * 17_000_000])


class LineCodec(unittest.TestCase):
    # (case, text, wire, ways): "both" rows are the peer's and the console's codec in either
    # direction; "to console" rows are raw batches only the console's reader is checked on.
    CASES = [
        ("space, plus and percent", "a b+c%d", b"a%20b%2Bc%25d\r\n", "both"),
        ("a-umlaut as its two UTF-8 bytes", "\u00e4", b"%C3%A4\r\n", "both"),
        ("hyphen, full stop, underscore and tilde unchanged", "-._~", b"-._~\r\n", "both"),
        ("letters and digits unchanged", "Az09", b"Az09\r\n", "both"),
        ("line breaks travel inside one line", "one\r\ntwo", b"one%0D%0Atwo\r\n", "both"),
        ("command words are encoded too", "!chat-line", b"%21chat-line\r\n", "both"),
        ("the empty line", "", b"\r\n", "both"),
        ("a raw plus reads as a space", "a b", b"a+b\r\n", "to console"),
        ("%20 reads as a space", "a b", b"a%20b\r\n", "to console"),
        ("a percent sign and one hex digit at the end are lost", "x", b"x%4\r\n", "to console"),
        ("one trailing CR is removed, a second stays", "y\r", b"y\r\r\n", "to console"),
        ("a line ended by LF alone", "z", b"z\n", "to console"),
    ]

    def test_edge_cases(self):
        for case, text, wire, ways in self.CASES:
            with self.subTest(case):
                self.assertEqual(console_read(wire), [text, ""])
                if ways == "both":
                    self.assertEqual(chat_lines.encode_line(text), wire)
                    self.assertEqual(console_line(text), wire)
                    self.assertEqual(chat_lines.decode_lines(wire), [text])

    def test_a_post_of_several_lines(self):
        lines = ["!chat-line", "ch1", "100% sure", "", "\u00e4"]
        self.assertEqual(chat_lines.decode_lines(console_lines(lines)), lines)
        self.assertEqual(console_read(chat_lines.encode_batch(lines)), lines + [""])


class CommandLine(unittest.TestCase):
    def run_peer(self, *extra):
        args = [sys.executable, "-B", os.path.join(HERE, "chat_peer.py"), "--listen", "127.0.0.1:0", "--cert",
                test_peer.pair("main")[0], "--key", test_peer.pair("main")[1], "--grid-name", "G",
                "--lifetime", "20", *extra]
        proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
        self.addCleanup(test_cli.finish, proc)
        return proc

    def test_script_drives_a_chat_session(self):
        script = ["chat-wait alice", "login ok", "skip !status", 'lines !clear me "" 11 chat',
                  "expect !software-info * * *", "expect !send-file ch1 * report.txt *", "file read-all ch1 *",
                  "expect ?chat-text * ch1",
                  'reply ?chat-text 1 text hi%20there ""', "wait-closed"]
        proc = self.run_peer("--script", "-")
        client = ChatClient(test_cli.port_of(proc))
        proc.stdin.write("\n".join(script) + "\n")
        proc.stdin.close()
        self.assertEqual(client.next_message(MAIN)[1].str(), b"ok")
        self.assertEqual(client.poll(), ["!clear", "me", "", "11", "chat", ""])
        client.post(["!status", "online", "!software-info", "2.0.0", "linux", "en",
                     "!send-file", "ch1", "77", "report.txt", str(len(CONTENT))])
        requests = []
        for _ in range(4):
            answer_file_request(client, requests.append)
        self.assertEqual([r[0] for r in requests], [b"size", b"read", b"read", b"read"])
        client.post(["?chat-text", "5", "ch1"])
        self.assertEqual(client.poll(), ["!reply-begin", "5", "1", "text", "hi there", "", "!reply-end", ""])
        client.close()
        proc.wait(timeout=ARRIVE)
        out = proc.stdout.read()
        self.assertEqual(proc.returncode, 0, out)
        lines = out.splitlines()
        for expected in ["chat-init conn=1 user=alice address=127.0.0.1 features=a lang=en protocol=11 status=online",
                         "chat-found conn=1 user=alice", "chat-login conn=1 result=ok", "chat-get conn=1 count=1",
                         "chat-command conn=1 command=!software-info arg1=2.0.0 arg2=linux arg3=en",
                         "chat-command conn=1 command=?chat-text arg1=5 arg2=ch1",
                         f"file-whole conn=1 chat=ch1 file=77 length={len(CONTENT)} "
                         f"sha256={hashlib.sha256(CONTENT).hexdigest()}", "script-ok"]:
            self.assertIn(expected, lines)

    def test_failing_script_exits_with_1(self):
        proc = self.run_peer("--script", "-")
        test_cli.port_of(proc)
        out, _ = proc.communicate("chat-wait bob 0.2\n", timeout=ARRIVE)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("script-failed line=1 text=chat-wait%20bob%200.2:", out)

    def test_bad_command_lines_exit_with_2(self):
        cases = [("account without password", ["--account", "alice"]),
                 ("catalogue without key", ["--catalogue", "p=" + __file__]),
                 ("catalogue entry without files", ["--catalogue", "p=", "--program-key", test_peer.pair("main")[1]]),
                 ("translation fault without a table", ["--tr-fault", "oversize"]),
                 ("unreadable table", ["--tr", "/nonexistent/set.bin"]),
                 ("a table that is not one", ["--tr", __file__]),
                 ("negative keep-alive", ["--keep-alive", "-1"])]
        for name, extra in cases:
            with self.subTest(name):
                proc = self.run_peer(*extra)
                out, err = proc.communicate(timeout=ARRIVE)
                self.assertEqual(proc.returncode, 2, err)
                self.assertEqual(out, "")


class FaultsUnderChat(test_peer.Faults):
    peer_type, config_type = ChatPeer, ChatConfig


class KeysAndChannelsUnderChat(test_peer.KeysAndChannels):
    peer_type, config_type = ChatPeer, ChatConfig


class TunnelUnderChat(test_tunnel_front.Front):
    peer_type, config_type = ChatPeer, ChatConfig


if __name__ == "__main__":
    unittest.main()
