"""The settings dialog of the console on a private X desktop against the chat peer's demo help desk,
driven by keys: "Public information" edits reach the server as "!set-domain-data", and OK after a
new user name logs the connection in again as that user, the password staying in the keyring and
out of the settings file. Leaves a screenshot in the build folder (SCREENSHOT_DIR)."""

import re

from e2e_console_start import WAIT, ConsoleCase, headless_env
from e2e_desktop import START_WAIT, Desktop, PeerProcess, wait_for
from e2e_keyring import KeyringSession

import testcerts  # noqa: E402  (tests/peer is on the path once e2e_console_start is imported)

TITLE = "Kvo Tovani"
PASSWORD = "pw-Settings-4Rk"
FILLED_PASSWORD = re.compile(r"^[^=]*password=.+$", re.IGNORECASE | re.MULTILINE)


class SettingsOnDesktop(ConsoleCase):
    def setUp(self):
        self.desktop = Desktop(WAIT)
        self.addCleanup(self.desktop.close)
        self.peer = PeerProcess(["--demo"], *testcerts.pair("chat"), WAIT)
        self.addCleanup(self.peer.close)
        self.home = self.make_home()
        self.keyring = KeyringSession(self.home)
        self.addCleanup(self.keyring.close)
        self.server = f"127.0.0.1:{self.peer.port}/direct"
        self.home.write_settings([dict(server=self.server, user="tom", password=PASSWORD)])
        self.answer_language(self.home)
        env = headless_env(self.home)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.keyring.address
        self.env = self.desktop.env(env)

    def keys(self, *keys):
        for key in keys:
            self.desktop.xdotool("key", "--clearmodifiers", key)

    def open_settings(self, console, window):
        self.desktop.xdotool("windowactivate", "--sync", window)
        wait_for("the console in front", lambda: self.desktop.active_window() == window, WAIT)
        self.keys("alt+f", "s")
        # The modal dialog takes the focus from the window that opened it.
        wait_for("the settings in front", lambda: self.desktop.active_window() not in (None, window)
                 and self.desktop.window_name(self.desktop.active_window()) == "Settings", WAIT)

    def replace_field(self, mnemonic, text):
        self.keys(mnemonic, "ctrl+a")
        self.desktop.xdotool("type", "--delay", "20", text)

    def test_public_information_and_a_new_user_reach_the_server(self):
        console = self.start_console(self.home, env=self.env)
        self.peer.wait_event("chat-command", WAIT, command="!status", arg1="available")
        window = self.desktop.window_of(console.process.pid, TITLE, START_WAIT)

        # The demo desk sent the account record at login, so the page is filled and editable.
        self.open_settings(console, window)
        self.keys("Home", "Down")
        self.replace_field("alt+e", "tom@desk.example")
        self.desktop.screenshot("console_settings_public_information.png")
        self.keys("Return")
        self.peer.wait_event("chat-command", WAIT, command="!set-domain-data", arg1="email",
                             arg2="tom@desk.example")
        self.peer.wait_event("chat-command", WAIT, command="!status", arg1="available")

        self.open_settings(console, window)
        self.keys("Home")
        self.replace_field("alt+u", "jane")
        self.keys("Return")
        self.peer.wait_event("chat-init", WAIT, user="jane")

        wait_for("the password under the new user",
                 lambda: self.keyring.lookup(server="Kvo Tovani", user=f"account:jane@{self.server}") == PASSWORD,
                 WAIT)
        settings = self.home.settings_text()
        self.assertIn("user=jane", settings)
        self.assertIsNone(FILLED_PASSWORD.search(settings), settings)
        self.assertNotIn(PASSWORD, settings)
        self.assertIsNone(console.process.poll())
