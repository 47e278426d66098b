"""The account password without a keyring: no session bus, so nothing secret is
stored anywhere."""

import unittest

from e2e_case import WAIT, ProbeCase

PASSWORD = "kr-Secret-7Qz"


class NoKeyring(ProbeCase):
    def test_without_a_keyring_the_login_asks_and_nothing_is_stored(self):
        peer = self.start_peer(accounts={"alice": PASSWORD})
        home = self.make_home()
        home.write_settings([self.entry(peer, "alice", "")])
        probe = self.start_probe(home, ["--password", PASSWORD])
        probe.expect({"dialog": "password", "conn": 0})
        peer.wait_event("chat-login", WAIT, result="ok")
        self.assertEqual(peer.chats_of("alice")[-1].init["password"], PASSWORD)
        self.assertQuits(probe)
        self.assertNotIn(PASSWORD, home.settings_text())
        self.assertNotIn(PASSWORD, probe.stderr_text())

    def test_without_a_keyring_a_clear_password_serves_this_run(self):
        peer = self.start_peer(accounts={"alice": PASSWORD})
        home = self.make_home()
        home.write_settings([self.entry(peer, "alice", PASSWORD)])
        probe = self.start_probe(home)
        peer.wait_event("chat-login", WAIT, result="ok")
        self.assertEqual(probe.all_lines({"dialog": "password"}), [])
        self.assertQuits(probe)
        self.assertNotIn(PASSWORD, probe.stderr_text())


if __name__ == "__main__":
    unittest.main()
