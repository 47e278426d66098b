"""Notification pop-ups of the console on a private X desktop (Xvfb and openbox) against the chat
peer, with the alert sounding at once and without a limit: a waiting client's pop-up comes to
rest at the bottom right and a click on it brings the window to the front; when another
supporter takes a waiting client's chat its pop-up goes and the sound stops; a server message's
link opens through the desktop's opener, and the server is asked to delete the message after a
click and after the close button. Screenshots are left in the build folder (SCREENSHOT_DIR).
The two sounds shipped beside the executable read as WAV with sox's soxi."""

import os
import re
import subprocess
import time
import unittest

from e2e_case import ProbeCase
from e2e_console_start import WAIT, Console, ConsoleCase, console_path, headless_env, opener_calls
from e2e_desktop import START_WAIT, Desktop, wait_for

TITLE = "Kvo Tovani"
SCREEN_WIDTH, SCREEN_HEIGHT = 1600, 900
# The alert repeats every 4.9 s; a quiet stretch longer than that shows it stopped.
REPEAT = 4.9


def client(name, chat):
    return ["!client-data", name, "nick", name.upper(), "chatsid", chat, "secondary", "", ""]


class ConsoleEvents(ConsoleCase, ProbeCase):
    def setUp(self):
        self.desktop = Desktop(WAIT)
        self.addCleanup(self.desktop.close)
        self.peer = self.start_peer(accounts={"tom": "pw"})
        self.home = self.make_home()
        keyring = self.start_keyring(self.home)
        self.home.write_settings([self.entry(self.peer, "tom", "pw")])
        self.answer_language(self.home, "Events_startSoundAfter=0\nEvents_disableSoundAfter=0\n")
        env = headless_env(self.home)
        env["DBUS_SESSION_BUS_ADDRESS"] = keyring.address
        self.opened = self.opener_stub(env)
        self.console = Console(self.desktop.env(env))
        self.addCleanup(self.console.kill)
        self.chat = self.peer.wait_chat("tom", WAIT)
        self.window = self.desktop.window_of(self.console.process.pid, TITLE, START_WAIT)
        self.chat.send_lines(["!clear", "me", "", "11", "chat",
                              "!domain-user", "me", "nick", "Tom", "status", "available", "",
                              "!domain-user", "u2", "nick", "Maria", "status", "available", ""])

    def popups(self):
        """The console's visible named windows other than its main window: a pop-up's name is its
        message."""
        found = self.desktop.xdotool("search", "--onlyvisible", "--pid", str(self.console.process.pid), "--name", ".")
        return [window for window in found.split() if window != self.window]

    def geometry(self, window):
        text = self.desktop.xdotool("getwindowgeometry", window)
        position = re.search(r"Position: (-?\d+),(-?\d+)", text)
        size = re.search(r"Geometry: (\d+)x(\d+)", text)
        if not position or not size:
            return None
        return tuple(map(int, position.groups())) + tuple(map(int, size.groups()))

    def at_rest(self, window):
        shape = self.geometry(window)
        return shape and shape[0] == SCREEN_WIDTH - shape[2] - 30 and shape[1] == SCREEN_HEIGHT - shape[3] - 10

    def one_popup(self):
        found = wait_for("a pop-up", lambda: self.popups(), WAIT)
        self.assertEqual(len(found), 1, found)
        return found[0]

    def click(self, window, x=None, y=None):
        shape = self.geometry(window)
        x = shape[0] + (shape[2] // 2 if x is None else x(shape[2]))
        y = shape[1] + (shape[3] // 2 if y is None else y)
        self.desktop.xdotool("mousemove", "--sync", str(x), str(y))
        self.desktop.xdotool("click", "1")

    def sounds(self):
        return self.console.stderr().count("playSound ")

    def deleted(self, message):
        return any(block.command == "!delete-message" and block.args[:1] == [message] for block in self.chat.blocks)

    def test_waiting_clients_and_server_messages(self):
        # A waiting client: the pop-up rises and rests at the bottom right, and the alert sounds.
        self.chat.send_lines(client("c1", "ch1"))
        popup = self.one_popup()
        wait_for("the pop-up at rest", lambda: self.at_rest(popup), WAIT)
        self.desktop.screenshot("console_events_waiting_client.png")
        wait_for("the alert", lambda: self.sounds() >= 1, WAIT)
        self.assertRegex(self.console.stderr(), r"playSound \S*ringin\.wav")

        # A click on it brings the minimised window to the front and ends it.
        self.desktop.xdotool("windowminimize", "--sync", self.window)
        wait_for("the window minimised", lambda: self.desktop.is_iconic(self.window), WAIT)
        self.click(popup)
        wait_for("the console in front", lambda: not self.desktop.is_iconic(self.window)
                 and self.desktop.active_window() == self.window, WAIT)
        wait_for("the pop-up gone", lambda: not self.popups(), WAIT)

        # Another waiting client, whose chat a colleague takes: the pop-up goes, the sound stops.
        self.chat.send_lines(client("c2", "ch2"))
        self.one_popup()
        before = self.sounds()
        wait_for("the alert repeating", lambda: self.sounds() >= before + 2, WAIT)
        self.chat.send_lines(["!domain-user-chats", "u2", "ch2", ""])
        wait_for("the pop-up gone", lambda: not self.popups(), WAIT)
        stopped = self.sounds()
        quiet_until = time.monotonic() + REPEAT + 1.0
        wait_for("a quiet stretch", lambda: time.monotonic() > quiet_until, WAIT)
        self.assertEqual(self.sounds(), stopped)

        # A server message with a link: a click opens the link, and the server deletes it.
        # It is clicked once at rest: a click on the sliding pop-up may land where it just was.
        self.chat.send_lines(["!message", "m1", "Maintenance tonight", "https://example.com/maintenance"])
        popup = self.one_popup()
        wait_for("the pop-up at rest", lambda: self.at_rest(popup), WAIT)
        self.click(popup)
        wait_for("the link opened", lambda: ["https://example.com/maintenance"] in opener_calls(self.opened), WAIT)
        wait_for("!delete-message m1", lambda: self.deleted("m1"), WAIT)
        wait_for("the pop-up gone", lambda: not self.popups(), WAIT)

        # The close button ends it without opening the link; the server still deletes it.
        self.chat.send_lines(["!message", "m2", "Second notice", "https://example.com/second"])
        popup = self.one_popup()
        wait_for("the pop-up at rest", lambda: self.at_rest(popup), WAIT)
        self.desktop.screenshot("console_events_server_message.png")
        self.click(popup, x=lambda width: width - 17, y=17)
        wait_for("!delete-message m2", lambda: self.deleted("m2"), WAIT)
        wait_for("the pop-up gone", lambda: not self.popups(), WAIT)
        self.assertNotIn(["https://example.com/second"], opener_calls(self.opened))


class ShippedSounds(unittest.TestCase):
    def test_both_sounds_are_wav(self):
        folder = os.path.dirname(console_path())
        for name in ("notify.wav", "ringin.wav"):
            with self.subTest(name):
                kind = subprocess.run(["soxi", "-t", os.path.join(folder, name)], capture_output=True, text=True,
                                      timeout=WAIT)
                self.assertEqual((kind.returncode, kind.stdout.strip()), (0, "wav"), kind.stderr)
                seconds = subprocess.run(["soxi", "-D", os.path.join(folder, name)], capture_output=True, text=True,
                                         timeout=WAIT)
                self.assertGreater(float(seconds.stdout), 0.1)


if __name__ == "__main__":
    unittest.main()
