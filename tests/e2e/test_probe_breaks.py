"""Breaks and reconnects, live against the chat peer: a graceful close by the
server reconnects at once, a broken connection waits about 10 s, then about
20 s once more, before the next attempt."""

import time
import unittest

from e2e_case import WAIT, ProbeCase

# A reconnect after a break waits attempts x 10 s plus up to 3 s.
BACKOFF_SLACK = 6.0


class ProbeBreaks(ProbeCase):
    def test_terminate_then_close_reconnects_at_once(self):
        peer, probe = self.start_with_account()
        chat = peer.wait_chat("alice", WAIT)
        chat.login("ok")
        chat.send_lines(["!clear", "me", "", "11", "chat"])
        probe.wait_dump(0, lambda d: d["loggedIn"])
        self.assertEqual(probe.answer("call", "refreshConnections"), {"ok": "refreshConnections"})
        peer.wait_event("chat-terminate", WAIT)
        closed_at = time.monotonic()
        second = self.wait_sessions(peer, "alice", 2, WAIT)[1]
        # Well below the 10 s a break would wait.
        self.assertLess(second.conn.accepted_at - closed_at, 8.0)
        self.assertIn("Graceful connection close", probe.stderr_text())
        self.assertQuits(probe)

    def test_a_second_ok_counts_one_login(self):
        peer, probe = self.start_with_account()
        chat = peer.wait_chat("alice", WAIT)
        chat.login("ok")
        chat.login("ok")
        chat.wait_get(WAIT)
        probe.wait_dump(0, lambda d: d["connected"])
        # Shut-down completes once no adapter counts as logged in; a login
        # counted twice would hold the quit until the 10 s deadline.
        seconds, status = probe.quit()
        self.assertEqual(status, 0)
        self.assertLess(seconds, 8.0)
        self.assertEqual(len(peer.chats_of("alice")), 1)

    def test_breaks_wait_ten_then_twenty_seconds(self):
        peer, probe = self.start_with_account()
        first = peer.wait_chat("alice", WAIT)
        first.login("ok")
        first.wait_get(WAIT)
        first.conn.close()
        second = self.wait_sessions(peer, "alice", 2, 10 + 3 + BACKOFF_SLACK + WAIT)[1]
        # The second attempt breaks before its login, so the wait grows.
        second.conn.close()
        third = self.wait_sessions(peer, "alice", 3, 20 + 3 + BACKOFF_SLACK + WAIT)[2]
        gaps = [second.conn.accepted_at - first.conn.accepted_at, third.conn.accepted_at - second.conn.accepted_at]
        self.assertGreaterEqual(gaps[0], 10.0)
        self.assertLess(gaps[0], 13.0 + BACKOFF_SLACK)
        self.assertGreaterEqual(gaps[1], 20.0)
        self.assertLess(gaps[1], 23.0 + BACKOFF_SLACK)
        self.assertIn("Reconnect blocked,", probe.stderr_text())
        self.assertQuits(probe)


if __name__ == "__main__":
    unittest.main()
