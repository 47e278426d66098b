"""Screenshots of the console at work, for people to look at: the console runs on a private X desktop
(Xvfb, openbox, the tray trayer) against the chat peer's demo help desk and is driven as a supporter
would drive it, with the keyboard and the mouse (xdotool). Called by scripts/screens with the
console's path and the folder for the pictures.

Every wait is bounded; a step that does not come leaves a picture of what was there instead
("failed-STEP.png") and ends the run with status 1.
"""

import argparse
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "peer"))

import chat_demo  # noqa: E402
import testcerts  # noqa: E402
from chat_peer import ChatConfig, ChatPeer  # noqa: E402
from e2e_console_start import Console, headless_env  # noqa: E402
from e2e_desktop import Desktop, wait_for  # noqa: E402
from e2e_home import PrivateHome  # noqa: E402
from e2e_keyring import KeyringSession  # noqa: E402

WAIT = 30.0
# The main window's title carries the version; a pop-up just made can bear the program's name alone
# for a moment.
TITLE = "Kvo Tovani [0-9]"
TRAY_HEIGHT = 32
# Long enough for the model's throttled refresh (a tenth of a second) and a repaint.
SETTLE = 0.8
WIDTH, HEIGHT = 1560, 820
SCREEN_HEIGHT = 900
# A word of one past chat's lines, in no chat's record.
HISTORY_WORD = "refund"


class Failed(Exception):
    pass


class Run:
    def __init__(self, console_path, out):
        self.out = out
        self.cleanups = []
        self.console_path = console_path

    # -- set-up and tear-down ------------------------------------------------

    def close(self):
        for cleanup in reversed(self.cleanups):
            try:
                cleanup()
            except Exception as error:  # noqa: BLE001  (tear-down goes on)
                print(f"screens: while closing: {error}", file=sys.stderr)

    def start(self):
        self.desktop = Desktop(WAIT)
        self.cleanups.append(self.desktop.close)
        self.desktop.start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                            "--height", str(TRAY_HEIGHT), "--SetDockType", "true", "--transparent", "false"])
        wait_for("the tray", lambda: self.desktop.xdotool("search", "--classname", "trayer"), WAIT)

        cert, key = testcerts.pair("chat")
        self.peer = ChatPeer(ChatConfig(cert=cert, key=key, grid_name="Demo Grid", lifetime=3600, keep_alive=0,
                                        demo=True), out=None)
        self.peer.start()
        self.cleanups.append(self.peer.stop)

        self.home = PrivateHome()
        self.cleanups.append(lambda: self.home.__exit__(None, None, None))
        keyring = KeyringSession(self.home)
        self.cleanups.append(keyring.close)
        self.home.write_settings([{"server": f"127.0.0.1:{self.peer.port}/direct", "user": "Tom",
                                   "password": "demo", "description": "Example Shop"}])
        settings = self.home.settings_text().replace("[General]\n", "[General]\nlangChosen=true\n", 1)
        with open(self.home.settings_file, "w", encoding="utf-8") as out:
            out.write(settings)
        env = headless_env(self.home)
        env["DBUS_SESSION_BUS_ADDRESS"] = keyring.address
        self.console = Console(self.desktop.env(env), program=self.console_path)
        self.cleanups.append(self.console.kill)

        self.chat = self.peer.wait_chat("Tom", WAIT)
        self.window = self.step("the main window", lambda: self.desktop.visible_window(self.console.process.pid,
                                                                                       TITLE))
        self.step("the demo scene", lambda: self.chat.scene is not None)
        # One size for every run, so the layout and the points clicked below (relative to the
        # window) hold.
        self.step("the window's size", self.sized)
        self.desktop.xdotool("windowactivate", "--sync", self.window)
        self.step("the console in front", lambda: self.desktop.active_window() == self.window)
        self.settle()

    # -- helpers ---------------------------------------------------------------

    def step(self, what, check, timeout=WAIT):
        try:
            return wait_for(what, check, timeout)
        except AssertionError as error:
            self.desktop.screenshot(os.path.join(self.out, "failed-" + what.replace(" ", "-") + ".png"))
            raise Failed(str(error)) from None

    def settle(self, seconds=SETTLE):
        until = time.monotonic() + seconds
        wait_for("a quiet moment", lambda: time.monotonic() > until, WAIT)

    def shot(self, name):
        path = self.desktop.screenshot(os.path.join(self.out, name))
        print(path)
        return path

    def geometry(self, window):
        """(x, y, width, height) of the window on the screen, or None."""
        text = self.desktop.xdotool("getwindowgeometry", window)
        position = re.search(r"Position: (-?\d+),(-?\d+)", text)
        size = re.search(r"Geometry: (\d+)x(\d+)", text)
        if not position or not size:
            return None
        return tuple(map(int, position.groups())) + tuple(map(int, size.groups()))

    def sized(self):
        """Whether the main window has its size; asks for it again if not (a request made while the
        window manager still places the window can be lost)."""
        if (self.geometry(self.window) or (0, 0, 0, 0))[2:] == (WIDTH, HEIGHT):
            return True
        self.desktop.xdotool("windowsize", self.window, str(WIDTH), str(HEIGHT))
        time.sleep(0.3)
        return False

    def at(self, point):
        """A point of the main window on the screen (on a loaded machine xdotool can miss a turn)."""
        x, y, _, _ = self.step("the window's place", lambda: self.geometry(self.window))
        return x + point[0], y + point[1]

    def windows(self):
        found = self.desktop.xdotool("search", "--onlyvisible", "--pid", str(self.console.process.pid), "")
        return set(found.split())

    def key(self, *keys):
        self.desktop.xdotool("key", *keys)

    def type(self, text):
        self.desktop.xdotool("type", "--delay", "20", text)

    def click(self, x, y, button=1, repeat=1):
        self.desktop.xdotool("mousemove", str(x), str(y))
        self.desktop.xdotool("click", "--repeat", str(repeat), "--delay", "80", str(button))

    def menu(self, mnemonic, *keys, opens_window=False):
        """Alt+mnemonic opens a menu of the main window, then keys are pressed in it; unless they open a
        window, the menu is waited for to close."""
        before = self.windows()
        deadline = time.monotonic() + WAIT
        while not self.windows() - before:
            if time.monotonic() > deadline:
                self.shot(f"failed-menu-{mnemonic}.png")
                raise Failed(f"the menu Alt+{mnemonic} did not open")
            self.key(f"alt+{mnemonic}")
            opened = time.monotonic() + 3
            while not self.windows() - before and time.monotonic() < opened:
                time.sleep(0.05)
        self.key(*keys)
        if not opens_window:
            self.step("the menu closed", lambda: not self.windows() - before)

    def sent(self, command):
        return [block for block in self.chat.blocks if block.command == command]

    # -- the pictures ------------------------------------------------------------

    # Points of the window at its fixed size after "Reset layout" (see start()).
    FIRST_CLIENT = (37, 660)
    CANNED_TAB = (897, 764)
    CANNED_SEARCH = (1180, 495)
    HISTORY_TAB = (781, 764)
    HISTORY_RETRIEVE = (1504, 502)
    HISTORY_SEARCH = (1107, 550)
    HISTORY_FIRST_CHAT = (820, 595)
    DETAILS = (330, 530)
    TRAY_ICON = (1588, 16)

    def popups(self):
        """The console's visible pop-ups: named windows other than the main window in the lower half
        of the screen (the tray icon's window bears a name too)."""
        found = self.desktop.xdotool("search", "--onlyvisible", "--pid", str(self.console.process.pid), "--name", ".")
        return [window for window in found.split() if window != self.window
                and (self.geometry(window) or (0, 0))[1] > SCREEN_HEIGHT // 2]

    def popup(self):
        # The demo's clients arrive with the login: the last one's pop-up slides up at the bottom right.
        self.step("a pop-up", self.popups)
        self.settle(2.0)
        self.shot("popup.png")
        # The pop-ups lie on top of each other; a click on the top one selects its client and ends it.
        # A client's alert can come back while it waits, so a few clicks more are allowed, then the pictures
        # go on with whatever is left.
        for _ in range(2 * len(chat_demo.CLIENTS)):
            shown = self.popups()
            if not shown:
                break
            place = self.geometry(shown[0])
            if place is None:  # gone meanwhile
                continue
            x, y, width, height = place
            self.click(x + width // 2, y + height // 2)
            self.settle()

    def main_window(self):
        # Reset layout (View menu) gives every dock its size on a first start.
        self.menu("v", "r")
        self.settle()
        self.click(*self.at(self.FIRST_CLIENT))
        self.settle()
        self.shot("main-window.png")

    def chat_tab(self):
        # Activating a waiting client joins the chat; the demo answers with the client's question.
        self.click(*self.at(self.FIRST_CLIENT), repeat=2)
        self.step("the chat joined", lambda: self.sent("!join-chat") or self.sent("!join-take-chat")
                  or self.sent("!take-chat"))
        self.step("the chat's tab", lambda: self.chat.scene.my_chats)
        self.settle()
        self.type("Let me look up your order, one moment please.")
        self.key("Return")
        self.step("the line sent", lambda: self.sent("!chat-line"))
        self.type("//order 4711 left the warehouse on Monday")
        self.key("Return")
        self.step("the comment sent", lambda: self.sent("!chat-comment"))
        # The client's answer comes a second later; then the client types again.
        self.settle(chat_demo.REPLY_DELAY + 0.5)
        chat_id = self.chat.scene.my_chats[0]
        client = next(c for c in chat_demo.CLIENTS if c.chat == chat_id)
        self.chat.send_lines(["!client-typing", chat_id, client.id, "Could you send me the tracking num"])
        # A comment leaves "//" in the input for the next one; this line goes to the client.
        self.key("ctrl+a", "BackSpace")
        self.type("The parcel is on its way")
        self.settle()
        self.shot("chat.png")
        # A line too costly to lay out as sent (pictures between words) shows as its plain text, marked,
        # once it is measured; an ordinary line after it waits for it and follows it.
        pictures = ("the parcel left the warehouse " * 8 + '<img src="x.png">') * 510
        now = str(int(time.time()))
        costly = f"<b>{client.nick}</b> [<--!TIMESTAMP!-->]: <--!TXTS!-->{pictures}<--!TXTE!-->"
        self.chat.send_lines(["!chat-line", chat_id, costly, now, client.id, "0",
                              "!chat-line", chat_id, chat_demo.line_html(client.nick, "Thank you!"), now, client.id,
                              "0"])
        self.settle(15)
        self.shot("chat-simplified.png")

    def canned(self):
        self.click(*self.at(self.CANNED_TAB))
        self.settle()
        self.click(*self.at(self.CANNED_SEARCH))
        self.type("order")
        self.settle()
        self.shot("canned-search.png")

    def history(self):
        """The day's past chats retrieved, then the one whose lines hold a word; the details pane shows the
        chat selected with its lines (scrolled down to them)."""
        self.click(*self.at(self.HISTORY_TAB))
        self.settle()
        self.click(*self.at(self.HISTORY_RETRIEVE))
        self.step("the history retrieved", lambda: self.sent("?chat-history-from-to"))
        self.settle(1.5)
        self.show_past_chat()
        self.shot("history.png")
        self.click(*self.at(self.HISTORY_SEARCH))
        self.type(HISTORY_WORD)
        # The panel fetches the text of every listed chat before the word takes effect.
        listed = len(chat_demo.PAST)
        self.step("the chats' texts asked for",
                  lambda: len({block.args[1] for block in self.sent("?chat-text")}) >= listed)
        self.settle(1.5)
        self.show_past_chat()
        self.shot("history-search.png")

    def show_past_chat(self):
        self.click(*self.at(self.HISTORY_FIRST_CHAT))
        self.settle()
        x, y = self.at(self.DETAILS)
        self.desktop.xdotool("mousemove", str(x), str(y))
        self.desktop.xdotool("click", "--repeat", "10", "--delay", "30", "5")
        self.settle()

    def settings(self):
        """Each page of the settings dialog, in the order of its tree; the dialog alone in each picture."""
        before = self.windows()
        self.menu("f", "s", opens_window=True)
        # The modal dialog takes the keyboard from the window that opened it; its tree has the focus and
        # Home selects the first page.
        dialog = self.step("the settings dialog", lambda: (lambda active: active if active and active != self.window
                           and self.desktop.window_name(active) == "Settings" else None)(self.desktop.active_window()))
        self.settle()
        self.key("Home")
        previous = None
        for number in range(1, 20):
            self.settle(0.5)
            path = os.path.join(self.out, f"settings-{number}.png")
            subprocess.run(["import", "-window", dialog, path], env=self.desktop.env(), check=True, timeout=30,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # The pixels, not the file: the file carries the time it was written.
            content = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True,
                                     timeout=30).stdout
            if content == previous:
                os.remove(path)
                break
            print(path)
            previous = content
            self.key("Down")
        self.key("Escape")
        self.step("the settings dialog closed", lambda: not self.windows() - before)

    def tray_menu(self):
        before = self.windows()
        self.click(*self.TRAY_ICON, button=3)
        self.step("the tray menu", lambda: self.windows() - before)
        self.settle()
        self.shot("tray-menu.png")
        self.key("Escape")

    def run(self):
        self.start()
        self.popup()
        self.main_window()
        self.chat_tab()
        self.canned()
        self.history()
        self.settings()
        self.tray_menu()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("console", help="the console executable in its install folder")
    parser.add_argument("out", help="the folder for the pictures")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    run = Run(os.path.abspath(args.console), os.path.abspath(args.out))
    try:
        run.run()
    except Failed as error:
        print(f"screens: {error}", file=sys.stderr)
        return 1
    finally:
        run.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
