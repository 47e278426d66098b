"""The TLS end against Python's own client ssl object, over memory buffers."""

import ssl
import unittest

from independent_client import client_context
from testcerts import pair
from tls_end import TlsError, TlsServerEnd, server_context


class Pair:
    """A client ssl object and the server end, wired through memory buffers."""

    def __init__(self, client_ctx):
        self.server = TlsServerEnd(server_context(*pair("main")))
        self.cin, self.cout = ssl.MemoryBIO(), ssl.MemoryBIO()
        self.client = client_ctx.wrap_bio(self.cin, self.cout)
        self.server_plain = b""

    def pump(self):
        records = self.cout.read()
        if records:
            self.server_plain += self.server.receive(records)
        self.cin.write(self.server.records_out())

    def handshake(self):
        for _ in range(10):
            try:
                self.client.do_handshake()
                self.pump()
                return
            except ssl.SSLWantReadError:
                self.pump()
        raise AssertionError("handshake did not finish")


class TlsEnd(unittest.TestCase):
    def test_versions_and_suites_the_client_offers(self):
        for version in (ssl.TLSVersion.TLSv1, ssl.TLSVersion.TLSv1_1, ssl.TLSVersion.TLSv1_2):
            for suite in ("AES256-SHA", "AES128-SHA"):
                with self.subTest(version=version.name, suite=suite):
                    link = Pair(client_context(pair("main")[0], suite + ":@SECLEVEL=0", version))
                    link.handshake()
                    self.assertTrue(link.server.handshake_done)
                    self.assertEqual(link.client.version(), link.server.version())
                    self.assertEqual(link.server.cipher(), suite)

    def test_server_prefers_aes256(self):
        link = Pair(client_context(pair("main")[0], "AES128-SHA:AES256-SHA:@SECLEVEL=0"))
        link.handshake()
        self.assertEqual(link.client.cipher()[0], "AES256-SHA")

    def test_data_both_ways_and_data_queued_before_the_handshake(self):
        link = Pair(client_context(pair("main")[0]))
        link.server.send(b"early")
        link.handshake()
        link.client.write(b"x" * 70000)
        link.pump()
        self.assertEqual(link.server_plain, b"x" * 70000)
        link.server.send(b"reply")
        link.cin.write(link.server.records_out())
        self.assertEqual(link.client.read(100) + link.client.read(100), b"earlyreply")

    def test_client_pinned_to_another_certificate_refuses(self):
        link = Pair(client_context(pair("other")[0]))
        with self.assertRaises((ssl.SSLCertVerificationError, TlsError)):
            link.handshake()

    def test_suites_and_versions_outside_the_set_fail(self):
        modern = "ECDHE-RSA-AES128-GCM-SHA256"
        cases = [("modern suite only", client_context(pair("main")[0], modern, ssl.TLSVersion.TLSv1_2)),
                 ("TLS 1.3 only", client_context(pair("main")[0], version=ssl.TLSVersion.TLSv1_3))]
        for name, context in cases:
            with self.subTest(name):
                with self.assertRaises((TlsError, ssl.SSLError)):
                    Pair(context).handshake()


if __name__ == "__main__":
    unittest.main()
