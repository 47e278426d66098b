"""A normal run of the console against the chat peer: it logs in with the
password from the keyring and tells its status, and a later "quit" ends it
with status 0 and removes its login item."""

import os
import time

from e2e_case import ProbeCase
from e2e_console_start import WAIT, ConsoleCase, autostart_file, headless_env
from chat_session import ANY  # tests/peer is on the path through e2e_case

PASSWORD = "kr-Console-5Tx"
LOGIN = ["!clear", "alice-id", "unused", "11", "3"]
QUIT_LIMIT = 15.0


class ConsoleLogin(ConsoleCase, ProbeCase):
    def test_logs_in_tells_its_status_and_quits(self):
        peer = self.start_peer()
        home = self.make_home()
        keyring = self.start_keyring(home)
        home.write_settings([self.entry(peer, "alice", PASSWORD)])
        self.answer_language(home)
        env = home.env(keyring.address)
        console = self.start_instance(home, env=env)

        chat = peer.wait_chat("alice", WAIT)
        self.assertEqual(chat.init["password"], PASSWORD)
        chat.login("ok")
        chat.wait_get(WAIT)
        chat.send_lines(LOGIN)
        chat.expect(["!software-info", "2.0.0", "linux-x86_64", ANY], WAIT)
        chat.expect(["!get-canned"], WAIT)
        chat.expect(["!status", "available"], WAIT)
        self.assertTrue(os.path.exists(autostart_file(home)))
        self.assertNotIn(PASSWORD, home.settings_text())

        started = time.monotonic()
        quit_env = headless_env(home)
        status, _, err = self.run_console(home, ["quit"], quit_env)
        self.assertEqual(status, 0, err)
        self.assertEqual(console.wait_exit(QUIT_LIMIT), 0, console.stderr()[-2000:])
        self.assertLess(time.monotonic() - started, QUIT_LIMIT)
        self.assertFalse(os.path.exists(autostart_file(home)))
        self.assertNotIn(PASSWORD, console.stderr())
