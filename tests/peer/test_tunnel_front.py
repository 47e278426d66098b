"""The peer's "/webaccess/" front, driven by hand-written tunnel legs."""

import socket
import unittest

from independent_client import HEAD
from test_peer import ARRIVE, PeerCase
import tunnel_front

PATH = "/webaccess/" + b"id=-17&port=7615".hex()


def leg(port, method, target=PATH, body=b"", length=None):
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    fields = [f"Host: 127.0.0.1:{port}"]
    if method == "POST":
        fields.append(f"Content-Length: {len(body) if length is None else length}")
    sock.sendall((f"{method} {target} HTTP/1.1\r\n" + "".join(f + "\r\n" for f in fields) + "\r\n").encode()
                 + body)
    return sock


def read_until(sock, marker):
    data = b""
    while marker not in data:
        more = sock.recv(65536)
        if not more:
            break
        data += more
    return data


class Recognition(unittest.TestCase):
    def test_legs_and_others(self):
        cases = [
            (b"GET /webaccess/6964 HTTP/1.1", True),
            (b"POST /webaccess/ HTTP/1.1", True),
            (b"GET http://server:7615/webaccess/6964 HTTP/1.1", True),
            (b"GET / HTTP/1.1", False),
            (b"PUT /webaccess/6964 HTTP/1.1", False),
            (b"MUXV2 / HTTP/1.0", False),
            (b"GET", False),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(tunnel_front.is_leg(line), expected)

    def test_might_be_leg_decides_early(self):
        self.assertTrue(tunnel_front.might_be_leg(b"PO"))
        self.assertTrue(tunnel_front.might_be_leg(b"GET /x"))
        self.assertFalse(tunnel_front.might_be_leg(b"MU"))

    def test_query_from_hex_path(self):
        self.assertEqual(tunnel_front.leg_query(PATH), {"id": "-17", "port": "7615"})
        self.assertEqual(tunnel_front.leg_query("http://h:80" + PATH), {"id": "-17", "port": "7615"})


class Front(PeerCase):
    def test_post_body_reaches_session_and_reply_comes_on_get(self):
        peer = self.start(tunnel_get_length=100)
        down = leg(peer.port, "GET")
        self.addCleanup(down.close)
        # The legs are served on threads of their own: the POST goes out only
        # once the GET is counted, so the numbering below is the order sent.
        peer.wait_event("leg", ARRIVE, tunnel="-17", leg=1, method="GET")
        up = leg(peer.port, "POST", body=HEAD, length=len(HEAD))
        self.addCleanup(up.close)
        self.assertIn(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", read_until(up, b"\r\n\r\n"))
        got = read_until(down, b"MUXV2")
        self.assertTrue(got.startswith(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nHTTP/1.1 200 OK"), got)
        conn = peer.wait_connection(ARRIVE)
        self.assertEqual(conn.head_lines[0], "MUXV2 / HTTP/1.0")
        peer.wait_event("leg", ARRIVE, tunnel="-17", leg=2, method="POST", port="7615", length=len(HEAD))
        peer.wait_event("post-done", ARRIVE, tunnel="-17", leg=2)

    def test_answers_by_switch(self):
        cases = [
            ({"tunnel_post_status": 500}, b"HTTP/1.1 500 "),
            ({}, b"HTTP/1.1 200 "),
        ]
        for overrides, start in cases:
            with self.subTest(overrides=overrides):
                peer = self.start(**overrides)
                up = leg(peer.port, "POST", body=b"x" * 10)
                self.addCleanup(up.close)
                self.assertTrue(read_until(up, b"\r\n\r\n").startswith(start))
                peer.stop()

    def test_drip_and_empty_gets(self):
        """The head, or the body, comes one byte at a time and whole; an empty
        GET is answered at once with nothing, the next one with the session."""
        cases = [
            ({"tunnel_drip": "head", "tunnel_drip_interval": 0.001}, b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"),
            ({"tunnel_drip": "body", "tunnel_drip_interval": 0.001}, b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"),
            ({"tunnel_empty_gets": 1}, b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
        ]
        for overrides, head in cases:
            with self.subTest(overrides=overrides):
                peer = self.start(tunnel_get_length=5, **overrides)
                down = leg(peer.port, "GET")
                self.addCleanup(down.close)
                peer.wait_event("leg", ARRIVE, tunnel="-17", leg=1, method="GET")
                up = leg(peer.port, "POST", body=HEAD, length=len(HEAD))
                self.addCleanup(up.close)
                if "tunnel_empty_gets" in overrides:
                    self.assertEqual(read_until(down, head), head)
                    down = leg(peer.port, "GET")
                    self.addCleanup(down.close)
                    head = b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"
                got = read_until(down, head + b"HTTP/")
                self.assertTrue(got.startswith(head + b"HTTP/"), got)
                peer.stop()

    def test_no_length_get(self):
        peer = self.start(tunnel_no_length=True)
        down = leg(peer.port, "GET")
        self.addCleanup(down.close)
        head = read_until(down, b"\r\n\r\n")
        self.assertNotIn(b"Content-Length", head)

    def test_muxv2_still_served(self):
        peer = self.start()
        sock = socket.create_connection(("127.0.0.1", peer.port), timeout=30)
        self.addCleanup(sock.close)
        sock.sendall(HEAD)
        self.assertIn(b"Protocol: MUXV2", read_until(sock, b"\r\n\r\n"))


if __name__ == "__main__":
    unittest.main()
