"""The keyboard of a chat pane in the console on a private X desktop against the chat peer, with
real mouse clicks and keys (xdotool), read as the lines the peer receives:

- a line sent with a click on Send leaves the keyboard in the input: "abc" and "def" typed next,
  each with Return, are sent as typed, never the canned response that the completion list offered
  for the line before;
- words dragged over at the end of the transcript stay the selection when the client's next line
  arrives: a copy pasted into the input sends those words alone;
- a click on the typing line, or between it and the input (the splitter's handle, the space of the
  rows), gives the input the keyboard, also when a selection in the transcript had it.

Nothing here reads the window's widget tree: the script finds the input, the Send button, the
transcript's last line and the typing line by what changes on the screen when text comes to
them. Screenshots go to the build folder (SCREENSHOT_DIR)."""

import subprocess
import time

from e2e_case import ProbeCase
from e2e_console_start import WAIT, ConsoleCase, headless_env
from e2e_desktop import START_WAIT, Desktop, wait_for

TITLE = "Kvo Tovani"
LOGIN = ["!clear", "me", "", "11", "chat", "!domain-user", "me", "nick", "Tom", "status", "available", ""]
CANNED_TEXT = "Let me look up your order, one moment please."
CANNED = ["!canned-clear", "!canned-data", "k2", "category", "Orders", "keyword", "order;wait", "text", CANNED_TEXT,
          ""]
CLIENT = ["!start-chat", "ch1", "", "!client-data", "c1", "nick", "Anna Berg", "chatsid", "ch1", ""]


def line(text):
    return ["!chat-line", "ch1", f"<b>Anna Berg</b>: <--!TXTS!--><--!CNS!-->{text}<--!CNE!--><--!TXTE!-->",
            str(int(time.time())), "c1", "0"]


def pixels(desktop):
    """The whole screen: (width, rows of RGB bytes)."""
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=desktop.env(), check=True,
                          timeout=30, capture_output=True).stdout
    header = data.split(b"\n", 3)
    width, _ = (int(word) for word in header[1].split())
    return width, header[3]


def changes(before, after):
    """The points (x, y) where two screens differ."""
    width, old = before
    _, new = after
    found = []
    for offset in range(0, min(len(old), len(new)), 3):
        if old[offset:offset + 3] != new[offset:offset + 3]:
            y, x = divmod(offset // 3, width)
            found.append((x, y))
    return found


def bands(points):
    """The rows of text the points form, from the top down: (top, bottom, [(left, right), ...]),
    the runs within a row split where more than 30 pixels are left blank."""
    rows = []
    for x, y in sorted(points, key=lambda p: p[1]):
        if rows and y - rows[-1][1] <= 3:
            rows[-1][1] = y
            rows[-1][2].append(x)
        else:
            rows.append([y, y, [x]])
    found = []
    for top, bottom, xs in rows:
        runs = []
        for x in sorted(xs):
            if runs and x - runs[-1][1] <= 30:
                runs[-1][1] = x
            else:
                runs.append([x, x])
        found.append((top, bottom, [tuple(run) for run in runs]))
    return found


def settled(desktop):
    """The screen once two looks a third of a second apart agree but for a blinking text cursor (a
    few hundred bits): on a loaded machine the console may still be painting what came before,
    which would read as a change of what comes next."""
    last = pixels(desktop)
    deadline = time.monotonic() + WAIT
    while True:
        time.sleep(0.3)
        now = pixels(desktop)
        differing = bin(int.from_bytes(last[1], "big") ^ int.from_bytes(now[1], "big")).count("1")
        if differing <= 2000 or time.monotonic() > deadline:
            return now
        last = now


def dark_runs(screen, top, bottom, left):
    """The runs of dark (text) pixels of the rows top to bottom right of x = left, split where
    more than 30 pixels are left blank; runs narrower than 15 pixels (frames) are passed over."""
    width, data = screen
    columns = sorted({x for y in range(top, bottom + 1) for x in range(left + 1, width)
                      if sum(data[(y * width + x) * 3:(y * width + x) * 3 + 3]) < 330})
    runs = []
    for x in columns:
        if runs and x - runs[-1][1] <= 30:
            runs[-1][1] = x
        else:
            runs.append([x, x])
    # The desktop's black background beside the window reaches the screen's edge.
    return [tuple(run) for run in runs if 15 <= run[1] - run[0] <= 120 and run[1] < width - 1]


class ConsoleChatKeys(ConsoleCase, ProbeCase):
    def next_of(self, command, timeout=WAIT):
        """The first block the console sends for command, passing over the others."""
        deadline = time.monotonic() + timeout
        while True:
            block = self.chat.next_block(max(0.1, deadline - time.monotonic()))
            if block.command == command:
                return block

    def typed(self, text):
        """Waits for the typing notice that carries text: the keys before it have all arrived."""
        deadline = time.monotonic() + WAIT
        while self.next_of("!i-am-typing", max(0.1, deadline - time.monotonic())).args[1] != text:
            pass

    def click(self, x, y):
        # Moving with --sync waits for a motion, which never comes when the pointer is there already.
        self.desktop.xdotool("mousemove", str(x), str(y))
        self.desktop.xdotool("click", "1")

    def drag(self, start, end):
        self.desktop.xdotool("mousemove", str(start[0]), str(start[1]))
        self.desktop.xdotool("mousedown", "1")
        self.desktop.xdotool("mousemove", str((start[0] + end[0]) // 2), str(end[1]))
        self.desktop.xdotool("mousemove", str(end[0]), str(end[1]))
        self.desktop.xdotool("mouseup", "1")

    def type(self, text):
        self.desktop.xdotool("type", "--delay", "30", text)

    def key(self, *keys):
        self.desktop.xdotool("key", "--clearmodifiers", *keys)

    def band_of(self, what, before, choose):
        """choose(bands)'s first band of the screen's changes since `before`, waited for."""
        try:
            return wait_for(what, lambda: choose(bands(changes(before, pixels(self.desktop)))), WAIT)
        except AssertionError:
            self.desktop.screenshot("console_chat_keys_failed.png")
            raise

    def input_row(self, typed):
        """Where the input's row is once the typed text has arrived and the screen settled:
        (its top, the Send label's centre, a point in the input).
        Selecting the text changes nothing but that text; the Send label is the last run of
        dark pixels right of it on the same rows. Leaves the text selected."""
        self.typed(typed)
        shown = settled(self.desktop)
        self.key("shift+Home")
        top, bottom, runs = self.band_of("the typed text selected", shown, lambda found: next(
            (band for band in found if band[2][-1][1] - band[2][0][0] > 30), None))
        label = dark_runs(settled(self.desktop), top, bottom, runs[-1][1])
        self.assertTrue(label, "no Send label right of the input")
        send = ((label[-1][0] + label[-1][1]) // 2, (top + bottom) // 2)
        return top, send, (runs[0][0] + 10, send[1])

    def lines(self, *texts):
        """Sends each text as the client's chat line."""
        self.chat.send_lines([word for text in texts for word in line(text)])

    def sent(self, *texts):
        """The console sends these chat lines next."""
        for text in texts:
            self.assertEqual(self.next_of("!chat-line").args, ["ch1", text])

    def test_clicks_and_new_lines_keep_the_keys_and_the_selection(self):
        self.desktop = Desktop(WAIT)
        self.addCleanup(self.desktop.close)
        peer = self.start_peer()
        home, env = self.peer_login_env(peer)
        console = self.start_instance(home, env=self.desktop.env(env))

        self.chat = peer.wait_chat("tom", WAIT)
        self.chat.login("ok")
        self.chat.wait_get(WAIT)
        self.chat.send_lines(LOGIN)
        self.next_of("!get-canned")
        self.chat.send_lines(CANNED)
        window = self.desktop.window_of(console.process.pid, TITLE, START_WAIT)
        self.chat.send_lines(CLIENT)
        self.lines("Hello! My order 4711 has not arrived yet.")
        self.desktop.xdotool("windowactivate", "--sync", window)
        self.wait_until(lambda: self.desktop.active_window() == window, what="the console in front")

        # The typed line brings the completion list under the input, which moves the input's row.
        self.type("Checking your order")
        top, send, entry = self.input_row("Checking your order")
        self.desktop.screenshot("console_chat_keys_completion.png")

        # Clicked, Send takes the keyboard from the input and then is disabled; the list still
        # offers the canned response for "order".
        self.click(*send)
        self.sent("Checking your order")
        self.type("abc")
        self.key("Return")
        self.type("def")
        self.key("Return")
        self.sent("abc", "def")

        # With nothing to complete the list is gone and the input's row is back at the bottom.
        self.type("xxxxxxxx")
        top, send, entry = self.input_row("xxxxxxxx")
        self.key("BackSpace")

        # The client's next line ends the transcript, and her typing notice shows under it.
        before = settled(self.desktop)
        self.lines("It should have come on Monday")
        last = self.band_of("the client's line", before, lambda found: max(
            (band for band in found if band[1] < top - 10), default=None))
        middle = ((last[2][0][0] + last[2][-1][1]) // 2, (last[0] + last[1]) // 2)
        beyond = (send[0], middle[1])
        before = settled(self.desktop)
        self.chat.send_lines(["!client-typing", "ch1", "c1", "Could you send"])
        typing = self.band_of("the typing notice", before, lambda found: next(
            (band for band in found if last[1] < band[0] and band[1] < top), None))
        self.desktop.screenshot("console_chat_keys_typing.png")

        # Her words dragged over to beyond the line's end, then her next line, then a copy.
        self.drag(middle, beyond)
        self.lines("Could you send the invoice?")
        self.key("ctrl+c")
        self.click(*entry)
        self.key("ctrl+v")
        self.type(" (copied)")
        self.key("Return")
        copied = self.next_of("!chat-line").args
        self.assertEqual(copied[0], "ch1")
        self.assertTrue(copied[1].endswith("Monday (copied)"), copied)
        self.assertIn(copied[1][:-len(" (copied)")], "It should have come on Monday")

        # A click on the typing line (her notice ended with her line), on the splitter's handle or
        # on the space of the rows under it, each after a selection in the transcript took the
        # keyboard; then one on the input itself.
        between = range(typing[1] + 3, top - 3, 3)
        self.assertTrue(between, (typing, top))
        for number, y in enumerate([(typing[0] + typing[1]) // 2, *between]):
            self.drag(middle, beyond)
            self.click(entry[0], y)
            self.type(f"at {y}")
            self.key("Return")
            self.click(*entry)
            self.type(f"then {number}")
            self.key("Return")
            self.sent(f"at {y}", f"then {number}")
        self.desktop.screenshot("console_chat_keys_end.png")

        status, _, err = self.run_console(home, ["quit"], headless_env(home))
        self.assertEqual(status, 0, err)
        self.assertEqual(console.wait_exit(WAIT), 0, console.stderr()[-2000:])
