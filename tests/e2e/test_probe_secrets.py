"""The account password in the desktop's Secret Service: a private session
bus with gnome-keyring, read back with secret-tool; and no keyring at all."""

import time
import unittest

from e2e_case import WAIT, ProbeCase, wait_until

SERVICE = "Kvo Tovani"
PASSWORD = "kr-Secret-7Qz"


def account_key(user, server):
    return f"account:{user}@{server}"


class StoredPasswords:
    """What the case's keyring holds for an account of its peer."""

    def stored(self, user):
        return self.keyring.lookup(server=SERVICE, user=account_key(user, self.server(self.peer)))

    def wait_stored(self, user, value):
        deadline = time.monotonic() + WAIT
        while self.stored(user) != value and time.monotonic() < deadline:
            time.sleep(0.2)
        return self.stored(user)


class KeyringSecrets(StoredPasswords, ProbeCase):
    def setUp(self):
        self.peer = self.start_peer()
        self.home = self.make_home()
        self.keyring = self.start_keyring(self.home)

    def test_a_clear_password_moves_to_the_keyring_once(self):
        self.home.write_settings([self.entry(self.peer, "alice", PASSWORD)])
        probe = self.start_probe(self.home, bus_address=self.keyring.address)
        chat = self.peer.wait_chat("alice", WAIT)
        self.assertEqual(chat.init["password"], PASSWORD)
        self.assertEqual(self.wait_stored("alice", PASSWORD), PASSWORD)
        self.assertQuits(probe)
        settings = self.home.read_settings()["Connections"]
        self.assertEqual(settings["1\\password"], "")
        self.assertNotIn(PASSWORD, self.home.settings_text())
        self.assertNotIn(PASSWORD, probe.stderr_text())

        # The next start reads it from the keyring.
        again = self.start_probe(self.home, bus_address=self.keyring.address)
        chat = self.peer.wait_chat("alice", WAIT)
        self.assertEqual(chat.init["password"], PASSWORD)
        self.assertEqual(again.all_lines({"dialog": "password"}), [])
        self.assertQuits(again)
        self.assertNotIn(PASSWORD, again.stderr_text())

    def test_an_added_connection_keeps_its_password_in_the_keyring(self):
        self.home.write_settings([])
        probe = self.start_probe(self.home, bus_address=self.keyring.address)
        added = probe.answer("add", {"server": self.server(self.peer), "user": "bob", "password": PASSWORD,
                                     "description": "Bob"})
        self.assertEqual(added, {"added": 0})
        self.assertEqual(self.wait_stored("bob", PASSWORD), PASSWORD)
        self.assertEqual(self.peer.wait_chat("bob", WAIT).init["password"], PASSWORD)
        self.assertQuits(probe)
        self.assertEqual(self.home.read_settings()["Connections"]["1\\password"], "")
        self.assertNotIn(PASSWORD, probe.stderr_text())

    def test_a_locked_keyring_at_login_is_logged_and_shown_as_locked(self):
        self.home.write_settings([self.entry(self.peer, "alice", PASSWORD)])
        probe = self.start_probe(self.home, bus_address=self.keyring.address)
        self.assertEqual(self.wait_stored("alice", PASSWORD), PASSWORD)
        self.assertQuits(probe)
        self.keyring.lock()

        again = self.start_probe(self.home, bus_address=self.keyring.address)
        again.expect({"dialog": "password", "conn": 0})
        self.assertQuits(again)
        notices = again.all_lines({"hook": "storageNotice"})
        self.assertEqual(len(notices), 1, notices)
        self.assertIn("The keyring is locked", notices[0]["args"][1])
        self.assertIn("The keyring is locked", again.stderr_text())
        self.assertNotIn(PASSWORD, again.stderr_text())

    def test_a_removed_connection_leaves_nothing_in_the_keyring(self):
        self.home.write_settings([self.entry(self.peer, "alice", PASSWORD)])
        probe = self.start_probe(self.home, bus_address=self.keyring.address)
        self.assertEqual(self.wait_stored("alice", PASSWORD), PASSWORD)
        self.assertEqual(probe.answer("remove", 0), {"ok": "remove"})
        self.assertIsNone(self.wait_stored("alice", None))
        self.assertQuits(probe)


class KeyringWorkOut(StoredPasswords, ProbeCase):
    """What the supporter sets while the keyring's daemon does not answer (stopped, as a daemon that
    hangs): the end of the run waits a while for it, and says what did not land."""

    def setUp(self):
        self.peer = self.start_peer()
        self.home = self.make_home()
        self.keyring = self.start_keyring(self.home)
        self.addCleanup(self.keyring.resume)

    def start_offline(self, user, password):
        """A run whose connection stays offline, so that its end waits for nothing but the keyring."""
        self.home.write_settings([self.entry(self.peer, user, password, status="offline")])
        return self.start_probe(self.home, bus_address=self.keyring.address)

    def go_online(self):
        text = self.home.settings_text()
        self.assertIn("1\\status=offline", text)
        text = text.replace("1\\status=offline", "1\\status=available", 1)
        with open(self.home.settings_file, "w", encoding="utf-8") as out:
            out.write(text)

    def test_a_password_changed_and_quit_at_once_is_waited_for_and_read_next_time(self):
        probe = self.start_offline("alice", "old-" + PASSWORD)
        self.assertEqual(self.wait_stored("alice", "old-" + PASSWORD), "old-" + PASSWORD)
        self.keyring.stop()
        self.assertEqual(probe.answer("edit", 0, {"password": PASSWORD}), {"ok": "edit"})
        probe.send("quit")
        # The keyring comes back while the end waits for it.
        self.assertTrue(wait_until(lambda: "waits up to" in probe.stderr_text()), probe.stderr_tail())
        self.keyring.resume()
        self.assertEqual(probe.wait_exit(WAIT), 0)
        self.assertEqual(probe.lines[-1], {"quit": True})
        self.assertEqual(probe.all_lines({"hook": "storageNotice"}), [])
        self.assertEqual(self.stored("alice"), PASSWORD)
        self.assertNotIn(PASSWORD, self.home.settings_text())

        self.go_online()
        again = self.start_probe(self.home, bus_address=self.keyring.address)
        self.assertEqual(self.peer.wait_chat("alice", WAIT).init["password"], PASSWORD)
        self.assertEqual(again.all_lines({"dialog": "password"}), [])
        self.assertQuits(again)
        self.assertEqual(self.stored("alice"), PASSWORD)

    def test_an_end_the_keyring_does_not_answer_says_what_was_not_confirmed(self):
        probe = self.start_offline("alice", "old-" + PASSWORD)
        self.assertEqual(self.wait_stored("alice", "old-" + PASSWORD), "old-" + PASSWORD)
        self.keyring.stop()
        self.assertEqual(probe.answer("edit", 0, {"password": PASSWORD}), {"ok": "edit"})
        seconds, status = probe.quit()
        self.assertEqual(status, 0)
        self.assertLess(seconds, 15.0)
        notice = probe.expect({"hook": "storageNotice"})
        self.assertIn("did not confirm", notice["args"][1])
        self.assertIn(account_key("alice", self.server(self.peer)), notice["args"][1])
        self.assertNotIn(PASSWORD, probe.stderr_text())
        self.keyring.resume()

        # Whatever the keyring holds now is read, never removed: the new password may have landed
        # after the end.
        held = self.stored("alice")
        self.assertIn(held, ("old-" + PASSWORD, PASSWORD))
        self.go_online()
        again = self.start_probe(self.home, bus_address=self.keyring.address)
        self.assertEqual(self.peer.wait_chat("alice", WAIT).init["password"], held)
        self.assertQuits(again)

    def test_a_user_changed_while_the_start_reads_gets_the_password_typed(self):
        first = self.start_offline("alice", "old-" + PASSWORD)
        self.assertEqual(self.wait_stored("alice", "old-" + PASSWORD), "old-" + PASSWORD)
        self.assertQuits(first)
        self.keyring.stop()
        probe = self.start_probe(self.home, bus_address=self.keyring.address)
        # As the settings' OK saves a new user and password while the start's read is out.
        self.assertEqual(probe.answer("edit", 0, {"user": "bob", "password": PASSWORD}), {"ok": "edit"})
        self.keyring.resume()
        self.assertEqual(self.wait_stored("bob", PASSWORD), PASSWORD)
        self.assertIsNone(self.wait_stored("alice", None))
        self.assertQuits(probe)

        self.go_online()
        again = self.start_probe(self.home, bus_address=self.keyring.address)
        chat = self.peer.wait_chat("bob", WAIT)
        self.assertEqual(chat.init["password"], PASSWORD)
        self.assertEqual(again.all_lines({"dialog": "password"}), [])
        self.assertQuits(again)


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

    def test_without_a_keyring_a_clear_password_stays_in_the_file_and_the_keyring_is_said_absent(self):
        # No session bus at all, and a session bus without a Secret Service.
        for with_bus in (False, True):
            with self.subTest(with_bus=with_bus):
                peer = self.start_peer(accounts={"alice": PASSWORD})
                home = self.make_home()
                home.write_settings([self.entry(peer, "alice", PASSWORD)])
                bus = self.start_keyring(home, with_keyring=False).address if with_bus else None
                probe = self.start_probe(home, bus_address=bus)
                peer.wait_event("chat-login", WAIT, result="ok")
                self.assertEqual(probe.all_lines({"dialog": "password"}), [])
                notice = probe.expect({"hook": "storageNotice"})
                self.assertIn("No keyring is available", notice["args"][1])
                self.assertQuits(probe)
                self.assertEqual(len(probe.all_lines({"hook": "storageNotice"})), 1)
                self.assertNotIn(PASSWORD, probe.stderr_text())
                # Kept for the next start, which may have a keyring.
                self.assertEqual(home.read_settings()["Connections"]["1\\password"], PASSWORD)


if __name__ == "__main__":
    unittest.main()
