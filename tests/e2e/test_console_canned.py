"""The canned responses panel of the console on a private X desktop against the chat peer: the
panel lists the peer's four responses under their category headers; a query typed into its search
line narrows it to one; "Edit response" from the response's context menu and Save send
"!update-canned" with the whole record, "Remove response" sends "!remove-canned"; the panel stays
as it was until the peer reports the change with "!canned-data", and changes then.

Nothing here can read the window's widget tree, so the script finds the panel's rows by the colours
the panel draws its category (blue, bold and underlined) and keyword (green) buttons in, and clicks
relative to them. Screenshots go to the build folder (SCREENSHOT_DIR)."""

import re
import subprocess
import time

from e2e_case import ProbeCase
from e2e_console_start import WAIT, ConsoleCase, headless_env
from e2e_desktop import START_WAIT, Desktop, wait_for

from chat_demo import CANNED  # noqa: E402  (tests/peer is on the path once e2e_case is imported)

TITLE = "Kvo Tovani"
EDITOR = "Canned response properties"
LOGIN = ["!clear", "me", "", "11", "chat", "!domain-user", "me", "nick", "Tom", "status", "available", ""]

# Pixels of the text of a category button, (0, 102, 153), whose underline gives it whole lines of
# that colour, and of a keyword button, (0, 153, 0), with room for the edges that anti-aliasing
# blends into the white background (the thin letters have few pixels of the exact colour).
CATEGORY = re.compile(rb"(?=\x00\x66\x99)")
KEYWORD = re.compile(rb"(?=[\x00-\x40][\x80-\xb0][\x00-\x40])")


def canned_lines(key, record):
    return ["!canned-data", key] + [line for item in sorted(record.items()) for line in item] + [""]


class Screen:
    """One screenshot of the whole desktop as rows of RGB bytes."""

    def __init__(self, desktop):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=desktop.env(), check=True,
                              timeout=30, capture_output=True).stdout
        header = data.split(b"\n", 3)
        self.width, self.height = (int(word) for word in header[1].split())
        self.pixels = header[3]

    def points(self, colour, left=0):
        """(x, y) of every pixel of that colour at x >= left."""
        found = []
        for match in colour.finditer(self.pixels):
            if match.start() % 3 == 0:
                y, x = divmod(match.start() // 3, self.width)
                if x >= left:
                    found.append((x, y))
        return found


def bands(points):
    """The rows of text the points form: (top, bottom, left, right) each, from the top down."""
    found = []
    for x, y in sorted(points, key=lambda p: p[1]):
        if found and y - found[-1][1] <= 3:
            top, _, left, right = found[-1]
            found[-1] = (top, y, min(left, x), max(right, x))
        else:
            found.append((y, y, x, x))
    return found


class ConsoleCanned(ConsoleCase, ProbeCase):
    def next_of(self, chat, command, timeout=WAIT):
        """The first block the console sends for command, passing over the others."""
        deadline = time.monotonic() + timeout
        while True:
            block = chat.next_block(max(0.1, deadline - time.monotonic()))
            if block.command == command:
                return block

    def panel(self):
        """The header rows and the keyword rows of the panel as the screen shows them now."""
        screen = Screen(self.desktop)
        # The other docks of the first start's layout, with their green status icons, are left of it.
        headers = bands(screen.points(CATEGORY, screen.width // 3))
        keywords = bands(screen.points(KEYWORD, screen.width // 3))
        return headers, keywords

    def wait(self, what, check):
        """check()'s first true value, waited for; a screenshot shows what was there instead."""
        try:
            return wait_for(what, check, WAIT)
        except AssertionError:
            self.desktop.screenshot("console_canned_failed.png")
            raise

    def wait_panel(self, what, check):
        return self.wait(what, lambda: (lambda rows: rows if check(*rows) else None)(self.panel()))

    def active_name(self):
        return self.desktop.window_name(self.desktop.active_window() or "")

    def click(self, x, y, button):
        # Moving with --sync waits for a motion, which never comes when the pointer is there already.
        self.desktop.xdotool("mousemove", str(x), str(y))
        self.desktop.xdotool("click", str(button))

    def windows(self):
        """The console's visible windows; a menu that pops up adds one."""
        return set(self.desktop.xdotool("search", "--onlyvisible", "--pid", str(self.pid), "").split())

    def view_menu(self, *keys):
        """The keys pressed in the main window's View menu, once it is open; back once it closed. A
        key that comes while a menu closes can be lost, so Alt+V is pressed again while none opens."""
        before = self.windows()
        deadline = time.monotonic() + WAIT
        while not self.windows() - before:
            self.assertLess(time.monotonic(), deadline, "the View menu did not open")
            self.desktop.xdotool("key", "alt+v")
            opened = time.monotonic() + 3
            while not self.windows() - before and time.monotonic() < opened:
                time.sleep(0.05)
        self.desktop.xdotool("key", *keys)
        self.wait("the View menu closed", lambda: not self.windows() - before)

    def context_menu(self, header, row, key):
        """Right click on the response of the keyword row, then the menu action whose mnemonic is key.
        The response's button fills the row from the indent under the header to the first keyword."""
        top, bottom, left, _ = row
        before = self.windows()
        self.click((header[2] + left) // 2, (top + bottom) // 2, 3)
        self.wait("the context menu", lambda: self.windows() - before)
        self.desktop.xdotool("key", key)

    def test_the_panel_follows_the_peer(self):
        self.desktop = Desktop(WAIT)
        self.addCleanup(self.desktop.close)
        peer = self.start_peer()
        home, env = self.peer_login_env(peer)
        console = self.start_instance(home, env=self.desktop.env(env))
        self.pid = console.process.pid

        chat = peer.wait_chat("tom", WAIT)
        chat.login("ok")
        chat.wait_get(WAIT)
        chat.send_lines(LOGIN)
        self.next_of(chat, "!get-canned")
        window = self.desktop.window_of(self.pid, TITLE, START_WAIT)
        self.desktop.xdotool("windowactivate", "--sync", window)
        self.wait_until(lambda: self.desktop.active_window() == window, what="the console in front")
        chat.send_lines(["!canned-clear"] + [line for key, record in CANNED for line in canned_lines(key, record)])

        # The first start's layout has the panel behind the chat history, and does not always get the
        # sizes of its docks right at once: "Reset layout" (View menu, "R") brings them; then hiding
        # the chat history (the fourth entry, the menu opens on the first) shows the panel.
        self.view_menu("r")
        self.view_menu("Down", "Down", "Down", "Return")

        # Groups in the order of their paths: Closing, Greetings, Orders, Orders:Shipping, each a
        # header row above its one response with two keywords.
        headers, keywords = self.wait_panel("the four responses", lambda h, k: len(h) == 4 and len(k) == 4)
        self.desktop.screenshot("console_canned_all.png")
        for header, row in zip(headers, keywords):
            self.assertLess(header[1], row[0])
        self.assertTrue(all(row[1] < header[0] for row, header in zip(keywords, headers[1:])))
        self.assertEqual(len({header[2] for header in headers}), 1)

        # The empty space under the rows belongs to the scroll area, which takes the focus on a
        # click; the search line is the focusable widget before it (the clear button is disabled).
        self.click(headers[0][2], keywords[-1][1] + 40, 1)
        self.desktop.xdotool("key", "shift+Tab")
        self.desktop.xdotool("type", "--delay", "30", "kw=parcel")
        (header,), (parcel,) = self.wait_panel("the one response with the keyword",
                                               lambda h, k: len(h) == 1 and len(k) == 1)
        self.assertEqual(parcel[2:], keywords[3][2:])
        self.desktop.screenshot("console_canned_search.png")

        self.context_menu(header, parcel, "e")
        self.desktop.window_of(self.pid, EDITOR, WAIT)
        self.wait("the editor in front", lambda: self.active_name() == EDITOR)
        self.desktop.xdotool("key", "Tab", "ctrl+a")
        self.desktop.xdotool("type", "--delay", "30", "delivery;parcel;late")
        self.desktop.xdotool("key", "alt+s")
        record = dict(CANNED)["k3"] | {"keyword": "delivery;parcel;late"}
        sent = self.next_of(chat, "!update-canned")
        self.assertEqual(sent.args[0], "k3")
        self.assertEqual(dict(zip(sent.args[1:-1:2], sent.args[2:-1:2])), record)
        self.wait("the console in front again", lambda: self.active_name().startswith(TITLE))
        self.assertEqual(self.panel(), ([header], [parcel]))

        chat.send_lines(canned_lines("k3", record))
        _, (longer,) = self.wait_panel("the third keyword", lambda h, k: len(k) == 1 and k[0] != parcel)
        self.assertEqual(longer[:3], parcel[:3])
        self.assertGreater(longer[3], parcel[3])

        self.context_menu(header, longer, "r")
        self.assertEqual(self.next_of(chat, "!remove-canned").lines, ["!remove-canned", "k3"])
        self.assertEqual(self.panel(), ([header], [longer]))
        chat.send_lines(["!canned-data", "k3", ""])
        self.wait_panel("no response", lambda h, k: not h and not k)
        self.desktop.screenshot("console_canned_removed.png")

        status, _, err = self.run_console(home, ["quit"], headless_env(home))
        self.assertEqual(status, 0, err)
        self.assertEqual(console.wait_exit(WAIT), 0, console.stderr()[-2000:])
