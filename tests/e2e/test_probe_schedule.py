"""Schedule rules against the chat peer: a connection's own rules switch its
status before the login, and rules that the server sends switch a logged-in
supporter within one enforcement pass (at most 10 s)."""

import time
import unittest

from e2e_case import WAIT, ProbeCase
from chat_session import ANY  # tests/peer is on the path through e2e_case

LOGIN = ["!clear", "alice-id", "unused", "11", "3"]
# Every moment of every day, whatever the time zone: the second rule wraps
# over midnight.
ALWAYS = "1-7=00:00-12:00;1-7=11:00-01:00"


def never():
    """A rule for a weekday three days away: it covers no moment of today in any time zone."""
    day = (time.localtime().tm_wday + 3) % 7 + 1
    return f"{day}=00:00-23:59"


class ProbeSchedule(ProbeCase):
    def login(self, peer, user):
        chat = peer.wait_chat(user, WAIT)
        chat.login("ok")
        chat.wait_get(WAIT)
        chat.skip("!set-domain-data")
        chat.skip("!get-canned")
        chat.send_lines(LOGIN)
        chat.expect(["!software-info", "2.0.0", "linux-x86_64", ANY], WAIT)
        return chat

    def test_own_rules_set_the_status_the_login_announces(self):
        peer = self.start_peer()
        home = self.make_home()
        home.write_settings([
            self.entry(peer, "alice", "pw", status="invisible", scheduleDomain="false", scheduleRules=f'"{ALWAYS}"'),
            self.entry(peer, "bob", "pw", status="available", scheduleDomain="false", scheduleRules=f'"{never()}"'),
        ])
        probe = self.start_probe(home)
        alice = self.login(peer, "alice")
        bob = self.login(peer, "bob")
        self.assertEqual(alice.init["status"], "available")
        self.assertEqual(bob.init["status"], "invisible")
        self.assertEqual(probe.wait_dump(0, lambda d: d["loggedIn"])["status"], "available")
        self.assertEqual(probe.wait_dump(1, lambda d: d["loggedIn"])["status"], "invisible")
        self.assertIn('Current schedule rule: "0=-"', probe.stderr_text())
        self.assertQuits(probe)

    def test_server_rules_switch_a_logged_in_supporter(self):
        peer = self.start_peer()
        home = self.make_home()
        home.write_settings([self.entry(peer, "alice", "pw")])
        probe = self.start_probe(home)
        chat = self.login(peer, "alice")
        chat.expect(["!status", "available"], WAIT)

        chat.send_lines(["!domain-data", "schedule::rules", never(), ""])
        chat.expect(["!status", "invisible"], WAIT)
        self.assertEqual(probe.dump(0)["status"], "invisible")

        chat.send_lines(["!domain-data", "schedule::rules", ALWAYS, ""])
        chat.expect(["!status", "available"], WAIT)
        self.assertEqual(probe.dump(0)["status"], "available")
        self.assertIn("Setting status to available, schedule rule:", probe.stderr_text())
        self.assertQuits(probe)


if __name__ == "__main__":
    unittest.main()
