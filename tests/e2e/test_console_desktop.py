"""The console on a private X desktop (Xvfb and openbox) against the chat peer's demo help desk:
a normal start logs in and reports its status, "quit" from a second start ends it with status 0
and removes its login item, also while the server is frozen, a second start brings the console
in front, and Ctrl+M minimises it. Each case leaves a screenshot in the build folder
(SCREENSHOT_DIR)."""

import os
import unittest

from e2e_console_start import WAIT, ConsoleCase, autostart_file, headless_env
from e2e_desktop import START_WAIT, Desktop, PeerProcess, wait_for
from e2e_keyring import KeyringSession

import testcerts  # noqa: E402  (tests/peer is on the path once e2e_console_start is imported)

TITLE = "Kvo Tovani"
# The registry gives up waiting for its connections 10 s after a quit; this is the bound beyond that.
GIVE_UP = 10.0


class ConsoleOnDesktop(ConsoleCase):
    def setUp(self):
        self.desktop = Desktop(WAIT)
        self.addCleanup(self.desktop.close)
        self.peer = PeerProcess(["--demo"], *testcerts.pair("chat"), WAIT)
        self.addCleanup(self.peer.close)
        self.home = self.make_home()
        keyring = KeyringSession(self.home)
        self.addCleanup(keyring.close)
        self.home.write_settings([dict(server=f"127.0.0.1:{self.peer.port}/direct", user="tom", password="pw")])
        self.answer_language(self.home)
        env = headless_env(self.home)
        env["DBUS_SESSION_BUS_ADDRESS"] = keyring.address
        self.env = self.desktop.env(env)

    def console(self):
        return self.start_console(self.home, env=self.env)

    def command(self, *args):
        """Exit status of a second start of the console with these arguments."""
        return self.run_console(self.home, args, env=self.env)[0]

    def logged_in(self):
        """A console that logged in and reported its status, and its main window."""
        console = self.console()
        self.peer.wait_event("chat-command", WAIT, command="!status", arg1="available")
        return console, self.desktop.window_of(console.process.pid, TITLE, START_WAIT)

    def test_a_normal_start_logs_in_and_quit_ends_it_with_0_and_removes_the_login_item(self):
        console, _ = self.logged_in()
        self.peer.wait_event("chat-init", WAIT, user="tom")
        wait_for("the login item", lambda: os.path.exists(autostart_file(self.home)), WAIT)
        self.desktop.screenshot("console_desktop_start.png")
        self.assertEqual(self.command("quit"), 0)
        self.assertEqual(console.wait_exit(WAIT), 0, console.stderr()[-2000:])
        self.assertFalse(os.path.exists(autostart_file(self.home)))

    def test_a_quit_while_the_server_is_frozen_still_ends_with_0(self):
        # The adapters of a frozen server are dropped as the connections go offline, so the quit
        # does not wait for the server; the registry's deadline bounds it in any case.
        console, _ = self.logged_in()
        self.peer.freeze()
        self.desktop.screenshot("console_desktop_frozen_server.png")
        self.assertEqual(self.command("quit"), 0)
        self.assertEqual(console.wait_exit(GIVE_UP + WAIT), 0, console.stderr()[-2000:])
        self.assertFalse(os.path.exists(autostart_file(self.home)))

    def test_a_second_start_brings_the_console_in_front(self):
        console, window = self.logged_in()
        other = self.desktop.start(["xmessage", "-geometry", "1600x900+0+0", "another window in front"])
        wait_for("the other window in front",
                 lambda: self.desktop.active_window() not in (None, window)
                 and self.desktop.window_name(self.desktop.active_window()) == "xmessage", WAIT)
        self.assertIsNone(other.poll())
        self.assertEqual(self.command(), 1)
        wait_for("the console in front", lambda: self.desktop.active_window() == window, WAIT)
        self.desktop.screenshot("console_desktop_front.png")
        self.assertIsNone(console.process.poll())

    def test_ctrl_m_minimises_the_window(self):
        console = self.console()
        window = self.desktop.window_of(console.process.pid, TITLE, START_WAIT)
        self.desktop.xdotool("windowactivate", "--sync", window)
        wait_for("the console in front", lambda: self.desktop.active_window() == window, WAIT)
        self.desktop.xdotool("key", "--clearmodifiers", "ctrl+m")
        wait_for("the window minimised", lambda: self.desktop.is_iconic(window), WAIT)
        self.desktop.screenshot("console_desktop_minimised.png")
        self.assertIsNone(console.process.poll())


if __name__ == "__main__":
    unittest.main()
