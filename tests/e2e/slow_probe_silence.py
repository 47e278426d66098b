"""A server that stops answering: no reply 120 s after "init" or after a
"get" breaks the connection ("Connection response timeout") and the console
reconnects. Both silences run side by side, each against its own peer, so
the run waits the two minutes once. Slow (minutes); CTest labels it slow."""

import time
import unittest

from e2e_case import WAIT, ProbeCase

RESPONSE_LIMIT = 120.0
SLACK = 30.0


class ProbeSilence(ProbeCase):
    def silent_after_init(self):
        peer, probe = self.start_with_account()
        chat = peer.wait_chat("alice", WAIT)
        chat.login(None)
        return peer, probe, time.monotonic()

    def silent_after_a_get(self):
        peer, probe = self.start_with_account()
        chat = peer.wait_chat("alice", WAIT)
        chat.be_quiet()
        chat.login("ok")
        chat.wait_get(WAIT)
        return peer, probe, time.monotonic()

    def test_silence_breaks_after_two_minutes(self):
        cases = {"after init": self.silent_after_init(), "after a get": self.silent_after_a_get()}
        for name, (peer, probe, silent_from) in cases.items():
            with self.subTest(name):
                left = silent_from + RESPONSE_LIMIT + 13 + SLACK + WAIT - time.monotonic()
                sessions = self.wait_sessions(peer, "alice", 2, left)
                self.assertGreaterEqual(sessions[1].conn.accepted_at - silent_from, RESPONSE_LIMIT)
                self.assertIn("Connection response timeout", probe.stderr_text())
                self.assertQuits(probe)


if __name__ == "__main__":
    unittest.main()
