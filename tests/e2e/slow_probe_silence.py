"""A server that stops answering: no reply 120 s after "init" or after a
"get" breaks the connection ("Connection response timeout") and the console
reconnects. Slow (minutes); CTest labels it slow."""

import time
import unittest

from e2e_case import WAIT, ProbeCase

RESPONSE_LIMIT = 120.0
SLACK = 30.0


class ProbeSilence(ProbeCase):
    def test_silence_after_init_breaks_after_two_minutes(self):
        peer, probe = self.start_with_account()
        chat = peer.wait_chat("alice", WAIT)
        chat.login(None)
        silent_from = time.monotonic()
        sessions = self.wait_sessions(peer, "alice", 2, RESPONSE_LIMIT + 13 + SLACK + WAIT)
        self.assertGreaterEqual(sessions[1].conn.accepted_at - silent_from, RESPONSE_LIMIT)
        self.assertIn("Connection response timeout", probe.stderr_text())
        self.assertQuits(probe)

    def test_silence_after_a_get_breaks_after_two_minutes(self):
        peer, probe = self.start_with_account()
        chat = peer.wait_chat("alice", WAIT)
        chat.be_quiet()
        chat.login("ok")
        chat.wait_get(WAIT)
        silent_from = time.monotonic()
        sessions = self.wait_sessions(peer, "alice", 2, RESPONSE_LIMIT + 13 + SLACK + WAIT)
        self.assertGreaterEqual(sessions[1].conn.accepted_at - silent_from, RESPONSE_LIMIT)
        self.assertIn("Connection response timeout", probe.stderr_text())
        self.assertQuits(probe)


if __name__ == "__main__":
    unittest.main()
