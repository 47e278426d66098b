"""The console's tray icon in a real tray: Xvfb with openbox and trayer (an XEmbed tray; the private
session bus has no StatusNotifierItem watcher), two connections to the chat peer, one of them busy.
Only a double click on the icon hides and shows the main window; a single click does nothing. A
screenshot of the tray with both connections' badges is left in the build folder
(SCREENSHOT_DIR)."""

import os
import re
import subprocess
import time

from e2e_case import ProbeCase
from e2e_console_start import WAIT, Console, ConsoleCase, headless_env
from e2e_desktop import START_WAIT, Desktop, screenshot_dir, wait_for

TITLE = "Kvo Tovani"
ICON = 32


class ConsoleTray(ConsoleCase, ProbeCase):
    def setUp(self):
        self.desktop = Desktop(WAIT)
        self.addCleanup(self.desktop.close)
        self.desktop.start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                            "--height", str(ICON), "--SetDockType", "true", "--transparent", "false"])
        wait_for("the tray", self.tray_owned, WAIT)
        self.peer = self.start_peer(accounts={"tom": "pw", "ann": "pw"})
        self.home = self.make_home()
        keyring = self.start_keyring(self.home)
        self.home.write_settings([self.entry(self.peer, "tom", "pw"), self.entry(self.peer, "ann", "pw")])
        with open(self.home.settings_file, encoding="utf-8") as text:
            settings = text.read()
        settings = settings.replace("[General]\n", "[General]\nlangChosen=true\n", 1)
        settings = settings.replace("2\\status=available", "2\\status=busy")
        with open(self.home.settings_file, "w", encoding="utf-8") as text:
            text.write(settings)
        env = headless_env(self.home)
        env["DBUS_SESSION_BUS_ADDRESS"] = keyring.address
        self.console = Console(self.desktop.env(env))
        self.addCleanup(self.console.kill)

    def tray_owned(self):
        return bool(self.desktop.xdotool("search", "--classname", "trayer"))

    def icon(self):
        """The console's embedded tray icon window and its geometry, or None."""
        for window in self.desktop.xdotool("search", "--pid", str(self.console.process.pid), "--name", "").split():
            if window == self.main:
                continue
            shape = self.geometry(window)
            if shape and 8 <= shape[2] <= 2 * ICON and 8 <= shape[3] <= 2 * ICON and shape[1] < ICON:
                return window, shape
        return None

    def geometry(self, window):
        text = self.desktop.xdotool("getwindowgeometry", window)
        position = re.search(r"Position: (-?\d+),(-?\d+)", text)
        size = re.search(r"Geometry: (\d+)x(\d+)", text)
        if not position or not size:
            return None
        return tuple(map(int, position.groups())) + tuple(map(int, size.groups()))

    def visible(self):
        """Whether the main window is mapped (the tray icon's window bears the same name)."""
        return self.main in self.desktop.xdotool("search", "--onlyvisible", "--pid", str(self.console.process.pid),
                                                 "--name", "^" + TITLE).split()

    def test_double_click_hides_and_shows_and_the_icon_shows_both_connections(self):
        sessions = [self.peer.wait_chat(user, WAIT) for user in ("tom", "ann")]
        for session in sessions:
            session.send_lines(["!clear", "me", "", "11", "chat"])
        # Both logged in and reporting their statuses: one available, one busy.
        for session, status in zip(sessions, ("available", "busy")):
            wait_for(f"{session.user} {status}", lambda: any(
                block.command == "!status" and block.args[:1] == [status] for block in session.blocks), WAIT)
        self.main = self.desktop.window_of(self.console.process.pid, TITLE + " ", START_WAIT)
        _, shape = wait_for("the tray icon", self.icon, WAIT)
        x, y = shape[0] + shape[2] // 2, shape[1] + shape[3] // 2
        # The picture follows the model within a tenth of a second; a second is ample.
        settled = time.monotonic() + 1.0
        wait_for("the picture settled", lambda: time.monotonic() > settled, WAIT)
        path = self.desktop.screenshot("console_tray.png")
        subprocess.run(["convert", path, "-crop", f"{ICON * 4}x{ICON * 2}+{1600 - ICON * 4}+0", "-scale", "400%",
                        os.path.join(screenshot_dir(), "console_tray_icon.png")], check=True, timeout=WAIT)

        self.desktop.xdotool("mousemove", "--sync", str(x), str(y))
        self.desktop.xdotool("click", "1")
        quiet_until = time.monotonic() + 1.0
        wait_for("a quiet second", lambda: time.monotonic() > quiet_until, WAIT)
        self.assertTrue(self.visible())

        self.desktop.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        wait_for("the window hidden", lambda: not self.visible(), WAIT)
        self.desktop.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        wait_for("the window shown", self.visible, WAIT)
