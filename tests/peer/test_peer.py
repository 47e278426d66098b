"""The peer's server side, driven by an independent client over loopback TCP."""

import dataclasses
import socket
import ssl
import unittest

from independent_client import MuxClient, Reader, cmd, item_int, item_str, uvarint
from muxv2_peer import MuxPeer
from peer_config import PeerConfig
from session import PeerError
from testcerts import pair

QUIET = 0.3  # how long "nothing arrives" is watched for
ARRIVE = 20  # the bound on waiting for what must come; only a failing test waits it out



def pem(path):
    with open(path, encoding="ascii") as f:
        return f.read()


class PeerCase(unittest.TestCase):
    # A peer built on MuxPeer runs these same cases by replacing the two types.
    peer_type, config_type = MuxPeer, PeerConfig

    def start(self, **overrides):
        config = self.config_type(cert=pair("main")[0], key=pair("main")[1], grid_name="Main Grid", lifetime=30)
        self.peer = self.peer_type(dataclasses.replace(config, **overrides))
        self.peer.start()
        self.addCleanup(self.peer.stop)
        return self.peer

    def client(self):
        client = MuxClient(self.peer.port)
        self.addCleanup(client.close)
        return client

    def secure_client(self, key_hash=b""):
        """A client past the head, the TLS handshake and the keys exchange."""
        client = self.client()
        _, fields = client.handshake()
        client.start_tls(client.connection_data(fields)[b"key_cs"].decode())
        client.send_secure(0, cmd("connection-keys", item_str(key_hash)))
        return client, client.next()

    def assert_quiet(self, client):
        client.sock.settimeout(QUIET)
        with self.assertRaises(socket.timeout):
            client.recv()


class Handshake(PeerCase):
    def test_reply_head_and_connection_data(self):
        self.start(server="Kvo 1.0 srv7.example", public_ip="10.1.2.3", additional="5:chat/a.example b.example",
                   georeconnect="yes", grid_id="g-17", cp_protocol="cp9")
        client = self.client()
        status, fields = client.handshake()
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertEqual(fields["Protocol"], "MUXV2")
        self.assertEqual((fields["Server"], fields["Public-Ip"], fields["Additional"], fields["Georeconnect"]),
                         ("Kvo 1.0 srv7.example", "10.1.2.3", "5:chat/a.example b.example", "yes"))
        self.assertEqual(client.connection_data(fields),
                         {b"cp_protocol": b"cp9", b"grid_id": b"g-17", b"grid_name": b"Main Grid",
                          b"key_cs": pem(pair("main")[0]).encode()})
        conn = self.peer.wait_connection(ARRIVE)
        self.assertEqual(conn.head_lines[0], "MUXV2 / HTTP/1.0")
        self.assertEqual(conn.head_field("connection-target"), "peer.test")

    def test_optional_headers_are_left_out_and_grid_id_defaults_to_the_name(self):
        self.start()
        _, fields = self.client().handshake()
        self.assertEqual(set(fields), {"Protocol", "Connection-Data"})
        self.assertEqual(MuxClient.connection_data(fields)[b"grid_id"], b"Main Grid")


class KeysAndChannels(PeerCase):
    def test_keys_then_cached_keys_for_the_same_hash(self):
        self.start(key_ss="signer", keys={"key_extra": "e"})
        client, (via, channel, payload) = self.secure_client()
        self.assertEqual((via, channel), ("tls", 0))
        reply = Reader(payload)
        self.assertEqual(reply.str(), b"connection-keys")
        keys = Reader(reply.str()).map()
        self.assertEqual(set(keys), {b"key_hash", b"key_ss", b"key_extra"})
        self.assertEqual((keys[b"key_ss"], keys[b"key_extra"]), (b"signer", b"e"))
        self.assertEqual(self.peer.wait_connection(ARRIVE).wait_keys(ARRIVE), "connection-keys")

        _, (via, channel, payload) = self.secure_client(keys[b"key_hash"])
        self.assertEqual((via, channel, Reader(payload).str()), ("tls", 0, b"connection-keys-cached"))

    def test_stale_hash_gets_the_keys_again(self):
        self.start(key_hash="h2")
        _, (_, _, payload) = self.secure_client(b"h1")
        reply = Reader(payload)
        self.assertEqual(reply.str(), b"connection-keys")
        self.assertEqual(Reader(reply.str()).map()[b"key_hash"], b"h2")

    def test_echo_follows_the_tls_flag_of_each_channel(self):
        self.start(echo=True)
        client, _ = self.secure_client()
        client.send_frame(1, b"")  # the empty frame a client sends while its TLS is busy
        client.send_secure(0, cmd("open", item_int(2), item_str(b"secure"), b"T"))
        client.send_secure(0, cmd("open", item_int(3), item_str(b"plain"), b"F"))
        client.send_secure(2, b"one")
        self.assertEqual(client.next(), ("tls", 2, b"one"))
        client.send_secure(3, b"two")
        self.assertEqual(client.next(), ("clear", 3, b"two"))
        conn = self.peer.wait_connection(ARRIVE)
        self.assertEqual((conn.wait_open("secure", ARRIVE), conn.wait_open("plain", ARRIVE)), (2, 3))

    def test_scripted_sends_and_expectations(self):
        self.start()
        client, _ = self.secure_client()
        client.send_secure(0, cmd("open", item_int(2), item_str(b"chat"), b"T"))
        conn = self.peer.wait_connection(ARRIVE)
        channel = conn.wait_open("chat", ARRIVE)
        conn.send(channel, b"from peer")
        self.assertEqual(client.next(), ("tls", 2, b"from peer"))
        client.send_secure(2, b"hel")
        client.send_secure(2, b"lo!")
        conn.expect(2, b"hello", ARRIVE)
        conn.expect(2, b"!", ARRIVE)
        client.send_secure(2, b"wrong")
        with self.assertRaises(PeerError):
            conn.expect(2, b"right", ARRIVE)
        with self.assertRaises(PeerError):
            conn.expect(2, b"more", 0.1)

    def test_control_messages_from_the_peer(self):
        self.start()
        client, _ = self.secure_client()
        conn = self.peer.wait_connection(ARRIVE)
        conn.channel_closed(5)
        via, channel, payload = client.next()
        msg = Reader(payload)
        self.assertEqual((via, channel, msg.str(), msg.int()), ("tls", 0, b"channel-closed", 5))
        conn.channel_error(6, "no such room", via="clear")
        via, _, payload = client.next()
        msg = Reader(payload)
        self.assertEqual((via, msg.str(), msg.int(), msg.str()), ("clear", b"channel-error", 6, b"no such room"))
        conn.pong(b"\x00\x01")
        msg = Reader(client.next()[2])
        self.assertEqual((msg.str(), msg.str()), (b"pong", b"\x00\x01"))

    def test_close_forgets_the_channel(self):
        self.start()
        client, _ = self.secure_client()
        client.send_secure(0, cmd("open", item_int(2), item_str(b"chat"), b"T"))
        client.send_secure(0, cmd("close", item_int(2)))
        self.peer.wait_event("control-in", ARRIVE, command="close", id=2)
        self.assertEqual(self.peer.wait_connection(ARRIVE).channels, {})

    def test_ping_stealth_in_clear_gets_pong_stealth_in_clear(self):
        self.start()
        client = self.client()
        client.handshake()
        client.send_frame(0, cmd("ping-stealth"))
        via, channel, payload = client.next()
        self.assertEqual((via, channel, Reader(payload).str()), ("clear", 0, b"pong-stealth"))

    def test_channel_and_key_commands_in_clear_are_refused(self):
        self.start()
        client = self.client()
        client.handshake()
        for message in (cmd("connection-keys", item_str(b"")), cmd("open", item_int(2), item_str(b"x"), b"T")):
            client.send_frame(0, message)
        self.peer.wait_event("refused", ARRIVE, command="open")
        self.assertIsNone(self.peer.wait_connection(ARRIVE).keys_answer)
        self.assert_quiet(client)

    def test_malformed_client_frame_ends_the_connection(self):
        self.start()
        client = self.client()
        client.handshake()
        client.sock.sendall(bytes.fromhex("80 80 80 08"))
        self.assertEqual(self.peer.wait_connection(ARRIVE).wait_closed(ARRIVE), "error")


class Faults(PeerCase):
    def after_head(self, client):
        """The bytes the peer sends after its head, until it goes quiet or closes."""
        client.handshake()
        client.sock.settimeout(QUIET)
        data = client.buffer
        try:
            while True:
                data += client.recv()
        except (socket.timeout, EOFError):
            return data

    def test_reply_head_faults(self):
        cases = [
            ("status", {"status": 404}, lambda s, f: s == "HTTP/1.1 404 Not Found" and f["Protocol"] == "MUXV2"),
            ("no protocol", {"no_protocol": True}, lambda s, f: "Protocol" not in f),
        ]
        for name, overrides, check in cases:
            with self.subTest(name):
                self.start(**overrides)
                self.assertTrue(check(*self.client().handshake()))

    def test_bad_heads(self):
        for fault, check in [("malformed", lambda head: b"\r\nProtocol MUXV2\r\n" in head),
                             ("oversized", lambda head: len(head) > 64 * 1024),
                             ("too-many-fields", lambda head: head.count(b"\r\n") > 102)]:
            with self.subTest(fault):
                self.start(head_fault=fault)
                client = self.client()
                client.sock.sendall(b"MUXV2 / HTTP/1.0\r\n\r\n")
                head = b""
                while b"\r\n\r\n" not in head:
                    head += client.recv()
                self.assertTrue(check(head))

    def test_bytes_after_the_head(self):
        cases = [
            ("close mid-frame", {"close_mid_frame": True}, bytes.fromhex("04 02 61")),
            ("oversized frame", {"oversized_frame": True}, bytes.fromhex("80 80 80 08")),
            ("11-byte varint", {"long_varint": True}, bytes.fromhex("80" * 10 + "01")),
        ]
        for name, overrides, expected in cases:
            with self.subTest(name):
                self.start(**overrides)
                self.assertEqual(self.after_head(self.client()), expected)

    def test_no_answer(self):
        self.start(no_answer=True)
        client = self.client()
        client.sock.sendall(b"MUXV2 / HTTP/1.0\r\n\r\n")
        self.assert_quiet(client)

    def test_silence_after_the_head(self):
        self.start(silent_after_head=True)
        client = self.client()
        client.handshake()
        client.send_frame(0, cmd("ping-stealth"))
        self.assert_quiet(client)

    def test_reset_after_the_head(self):
        self.start(reset=True)
        client = self.client()
        with self.assertRaises(ConnectionResetError):
            client.handshake()
            client.recv()

    def test_single_byte_writes(self):
        self.start(split_bytes=True, echo=True)
        client, (_, _, payload) = self.secure_client()
        self.assertEqual(Reader(payload).str(), b"connection-keys")
        self.assertGreater(client.recv_calls, 4)

    def test_batched_answers_go_out_in_one_write(self):
        self.start(batch=True)
        client = self.client()
        client.handshake()
        ping, pong = (uvarint(1 + len(m)) + b"\x00" + m for m in (cmd("ping-stealth"), cmd("pong-stealth")))
        client.sock.sendall(ping + ping)
        self.assertEqual(client.recv(), pong + pong)

    def test_clear_frames_on_a_tls_channel(self):
        self.start(clear_frames=True, echo=True)
        client, _ = self.secure_client()
        client.send_secure(0, cmd("open", item_int(2), item_str(b"chat"), b"T"))
        client.send_secure(2, b"x")
        self.assertEqual(client.next(), ("clear", 2, b"x"))

    def test_keys_in_clear(self):
        self.start(keys_in_clear=True)
        _, (via, channel, payload) = self.secure_client()
        self.assertEqual((via, channel, Reader(payload).str()), ("clear", 0, b"connection-keys"))

    def test_other_certificate_for_the_same_grid(self):
        self.start(alt_cert=pair("other")[0], alt_key=pair("other")[1], alt_from=2)
        first = self.client()
        key_cs = first.connection_data(first.handshake()[1])[b"key_cs"].decode()
        self.assertEqual(key_cs, pem(pair("main")[0]))
        second = self.client()
        data = second.connection_data(second.handshake()[1])
        self.assertEqual((data[b"key_cs"].decode(), data[b"grid_name"]), (pem(pair("other")[0]), b"Main Grid"))
        with self.assertRaises(ssl.SSLCertVerificationError):
            second.start_tls(key_cs)  # a client that pinned the first certificate refuses


class Lifetime(PeerCase):
    def test_peer_ends_by_itself(self):
        peer = self.start(lifetime=0.3)
        client = self.client()
        client.handshake()
        self.assertTrue(peer.wait_stopped(ARRIVE))
        self.assertEqual(peer.wait_connection(ARRIVE).wait_closed(ARRIVE), "stopped")
        peer.wait_event("lifetime-over", ARRIVE)


if __name__ == "__main__":
    unittest.main()
