"""A server that stops answering: no reply 120 s after "init" or after a
"get" breaks the connection ("Connection response timeout") and the console
reconnects. Slow (minutes); CTest labels it slow."""

import time
import unittest

from e2e_case import WAIT, ProbeCase

RESPONSE_LIMIT = 120.0
SLACK = 30.0


class ProbeSilence(ProbeCase):
    def start(self):
        peer = self.start_peer()
        home = self.make_home()
        home.write_settings([self.entry(peer, "alice", "pw")])
        probe = self.start_probe(home)
        return peer, probe

    def wait_second_session(self, peer, timeout):
        deadline = time.monotonic() + timeout
        while len(peer.chats_of("alice")) < 2:
            self.assertLess(time.monotonic(), deadline, "the silent connection was never given up")
            time.sleep(0.2)
        return peer.chats_of("alice")

    def test_silence_after_init_breaks_after_two_minutes(self):
        peer, probe = self.start()
        chat = peer.wait_chat("alice", WAIT)
        chat.login(None)
        silent_from = time.monotonic()
        sessions = self.wait_second_session(peer, RESPONSE_LIMIT + 13 + SLACK + WAIT)
        self.assertGreaterEqual(sessions[1].conn.accepted_at - silent_from, RESPONSE_LIMIT)
        self.assertIn("Connection response timeout", probe.stderr_text())
        self.assertQuits(probe)

    def test_silence_after_a_get_breaks_after_two_minutes(self):
        peer, probe = self.start()
        chat = peer.wait_chat("alice", WAIT)
        chat.be_quiet()
        chat.login("ok")
        chat.wait_get(WAIT)
        silent_from = time.monotonic()
        sessions = self.wait_second_session(peer, RESPONSE_LIMIT + 13 + SLACK + WAIT)
        self.assertGreaterEqual(sessions[1].conn.accepted_at - silent_from, RESPONSE_LIMIT)
        self.assertIn("Connection response timeout", probe.stderr_text())
        self.assertQuits(probe)


if __name__ == "__main__":
    unittest.main()
