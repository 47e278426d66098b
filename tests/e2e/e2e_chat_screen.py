"""A chat pane of the console on a private X desktop, against the chat peer, read from the screen:
the peer's login, canned responses and client, the screen's pixels and the bands of text that change,
and the keys and clicks of a supporter (xdotool). Used by the tests of the chat pane's keys and
input; nothing here reads the window's widget tree."""

import subprocess
import time

import e2e_case  # noqa: F401 (puts the peer's modules on the path)
from e2e_console_start import WAIT, headless_env
from e2e_desktop import START_WAIT, Desktop, wait_for
from session import PeerError

TITLE = "Kvo Tovani"
LOGIN = ["!clear", "me", "", "11", "chat", "!domain-user", "me", "nick", "Tom", "status", "available", ""]
CANNED_TEXT = "Let me look up your order, one moment please."
CANNED = ["!canned-clear", "!canned-data", "k2", "category", "Orders", "keyword", "order;wait", "text", CANNED_TEXT,
          ""]
# How long one look for the typing notice of a first key waits before the key is typed again.
FOCUS_POLL = 2.0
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


class ChatScreen:
    """What a test of a chat pane does on the desktop, mixed into a ConsoleCase and ProbeCase."""

    def open_chat(self, screen=None, canned=CANNED, history=("Hello! My order 4711 has not arrived yet.",),
                  client=True):
        """A private desktop (of the given size), the console logged in to the chat peer with the
        canned responses, a client's chat open with her lines (unless not client: open_client() does
        that later) and the console in front; the console's window id."""
        self.desktop = Desktop(WAIT) if screen is None else Desktop(WAIT, screen)
        self.addCleanup(self.desktop.close)
        self.peer = self.start_peer()
        self.home, env = self.peer_login_env(self.peer)
        self.console = self.start_instance(self.home, env=self.desktop.env(env))
        self.chat = self.peer.wait_chat("tom", WAIT)
        self.log_in(canned)
        window = self.desktop.window_of(self.console.process.pid, TITLE, START_WAIT)
        if client:
            self.open_client(history)
        self.desktop.xdotool("windowactivate", "--sync", window)
        self.wait_until(lambda: self.desktop.active_window() == window, what="the console in front")
        return window

    def open_client(self, history, meta=False):
        """The client's chat with her lines; with meta, the server names her the chat's client, as a
        help desk does, and the pane shows the bar that names the chat's supporter."""
        self.chat.send_lines(CLIENT + (["!chat-meta", "ch1", "is_client", "1", "nick", "Anna Berg", ""] if meta else []))
        self.lines(*history)

    def log_in(self, canned):
        self.chat.login("ok")
        self.chat.wait_get(WAIT)
        self.chat.send_lines(LOGIN)
        self.next_of("!get-canned")
        self.chat.send_lines(canned)

    def quit_console(self):
        status, _, err = self.run_console(self.home, ["quit"], headless_env(self.home))
        self.assertEqual(status, 0, err)
        self.assertEqual(self.console.wait_exit(WAIT), 0, self.console.stderr()[-2000:])

    def type_proven(self, text):
        """Types text once the input has the keys: its first letter, over whatever the input holds,
        until the typing notice of that letter comes (a key typed before the chat's pane or the
        window's focus is ready is lost), then the rest."""
        deadline = time.monotonic() + WAIT
        while True:
            self.key("ctrl+a")
            self.type(text[0])
            try:
                self.typed(text[0], FOCUS_POLL)
                break
            except PeerError:
                if time.monotonic() > deadline:
                    raise
        self.type(text[1:])

    def next_of(self, command, timeout=WAIT):
        """The first block the console sends for command, passing over the others."""
        deadline = time.monotonic() + timeout
        while True:
            block = self.chat.next_block(max(0.1, deadline - time.monotonic()))
            if block.command == command:
                return block

    def typed(self, text, timeout=WAIT):
        """Waits for the typing notice that carries text: the keys before it have all arrived."""
        deadline = time.monotonic() + timeout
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
