"""The peer's TLS end against the openssl command-line client.

A small adaptor accepts the openssl client's TCP connection, opens a session
with the peer and carries the raw TLS stream as channel 1 frames, so openssl
talks TLS with the peer exactly as the real client does inside the frames.
"""

import os
import select
import socket
import subprocess
import threading
import time
import unittest

from independent_client import MuxClient, Reader, cmd, item_str, take_uvarint, uvarint
from muxv2_peer import MuxPeer
from peer_config import PeerConfig
from testcerts import pair

OPENSSL = os.environ.get("OPENSSL", "openssl")



class FrameAdaptor:
    """Relays one TLS client connection into channel 1 of a session with the peer."""

    def __init__(self, peer_port):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(30)
        self.port = self.listener.getsockname()[1]
        self.peer_port = peer_port
        self.thread = threading.Thread(target=self._relay, daemon=True)
        self.thread.start()

    def _relay(self):
        tls_side, _ = self.listener.accept()
        mux = MuxClient(self.peer_port)
        mux.handshake()
        deadline = time.monotonic() + 10
        with tls_side, mux.sock:
            while time.monotonic() < deadline:
                readable, _, _ = select.select([tls_side, mux.sock], [], [], 0.1)
                if tls_side in readable:
                    data = tls_side.recv(65536)
                    if not data:
                        return
                    mux.send_frame(1, data)
                if mux.sock in readable:
                    data = mux.sock.recv(65536)
                    if not data:
                        return
                    mux.buffer += data
                    while (frame := mux._take_frame("buffer")) is not None:
                        if frame[0] == 1:
                            tls_side.sendall(frame[1])

    def close(self):
        self.listener.close()
        self.thread.join(12)


def inner_frame(channel, payload):
    body = uvarint(channel) + payload
    return uvarint(len(body)) + body


class OpensslClient(unittest.TestCase):
    def run_client(self, trust, *options):
        with MuxPeer(PeerConfig(cert=pair("main")[0], key=pair("main")[1], grid_name="G", lifetime=20)) as peer:
            adaptor = FrameAdaptor(peer.port)
            self.addCleanup(adaptor.close)
            proc = subprocess.Popen(
                [OPENSSL, "s_client", "-connect", f"127.0.0.1:{adaptor.port}", "-CAfile", trust,
                 "-verify_return_error", "-quiet", *options],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                proc.stdin.write(inner_frame(0, cmd("connection-keys", item_str(b""))))
                proc.stdin.flush()
                frame = self.read_frame(proc)
                if frame is None:
                    proc.wait(timeout=30)
                return frame, proc
            finally:
                if proc.poll() is None:
                    proc.kill()
                _, proc.errors = proc.communicate(timeout=30)

    @staticmethod
    def read_frame(proc):
        """One inner frame from the client's output, or None when it ends first."""
        data, deadline = b"", time.monotonic() + 10
        while time.monotonic() < deadline:
            head = take_uvarint(data)
            if head and len(head[1]) >= head[0]:
                channel, payload = take_uvarint(head[1][:head[0]])
                return channel, payload
            if select.select([proc.stdout], [], [], 0.1)[0]:
                chunk = os.read(proc.stdout.fileno(), 65536)
                if not chunk:
                    return None
                data += chunk
        return None

    def test_keys_request_through_each_version_and_suite(self):
        for version in ("-tls1", "-tls1_1", "-tls1_2"):
            for suite in ("AES256-SHA", "AES128-SHA"):
                with self.subTest(version=version, suite=suite):
                    frame, _ = self.run_client(pair("main")[0], version, "-cipher", suite + ":@SECLEVEL=0")
                    self.assertIsNotNone(frame)
                    channel, payload = frame
                    reply = Reader(payload)
                    self.assertEqual((channel, reply.str()), (0, b"connection-keys"))
                    self.assertIn(b"key_hash", Reader(reply.str()).map())

    def test_client_trusting_another_certificate_fails(self):
        frame, proc = self.run_client(pair("other")[0], "-cipher", "AES256-SHA:@SECLEVEL=0")
        self.assertIsNone(frame)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"verify error", proc.errors)


if __name__ == "__main__":
    unittest.main()
