"""The chat history panel of the console on a private X desktop against the chat peer: Retrieve asks
the peer for the chats of the panel's time range; a word in the search line that occurs only in the
lines of one chat fetches the lines of every listed chat and leaves that chat alone in the list;
selected, "Save the chat" from the panel's chat menu fetches its HTML and writes it to the file
name typed into the real save dialog, which comes to the front and adds ".html", and starts in the
user's documents folder, later in the folder a chat was saved to last; "Send the chat by
e-mail" hands one mail link to the desktop's opener whose body is the chat's plain text.

Nothing here can read the window's widget tree: the panel is reached through the time range, whose
label's mnemonic (Alt+R) it shares with Retrieve, then by the panel's focus order (time range,
search line, Clear, Retrieve, the list, Options, the chat menu's button); each step is checked by
what reaches the peer, the file system or the opener. Screenshots go to the build folder
(SCREENSHOT_DIR)."""

import os
import shutil
import tempfile
import time
import urllib.parse

from e2e_case import ProbeCase, wait_until
from e2e_console_start import WAIT, ConsoleCase, console_path, headless_env, opener_calls
from e2e_desktop import START_WAIT, Desktop, wait_for

TITLE = "Kvo Tovani"
SAVE_TITLE = "Save the chat"
LOGIN = ["!clear", "me", "", "11", "chat", "!domain-user", "me", "nick", "Tom", "status", "available", ""]
WORD = "zeppelin"
# Chat id: created, client's nick, the one line said.
CHATS = {
    "h1": ("1700000000", "Ann", "Where is my parcel?"),
    "h2": ("1700000100", "Bob", f"My {WORD} has not arrived"),
    "h3": ("1700000200", "Cid", "Thanks, that helped"),
}
# A menu that opens or closes is a window of its own; the wait for it is short, the whole step
# is retried within WAIT.
MENU_WAIT = 3.0
# More than the second the panel waits after a retrieval before it allows the next.
PACED = 2.0


def record_lines(record):
    return [line for item in sorted(record.items()) for line in item] + [""]


def history_body():
    body = [str(len(CHATS))]
    for chat, (created, nick, _) in sorted(CHATS.items()):
        body += record_lines({"httpSid": chat, "createdTime": created, "nick": nick, "supporter_nick": "Tom",
                              "is_client": "1"})
    return body


def text_body(chat):
    created, _, said = CHATS[chat]
    return ["1"] + record_lines({"sent": created, "text": f"<--!TXTS!-->{said}<--!TXTE!-->"})


def text_of(path):
    """The file's text, empty while it does not exist."""
    try:
        with open(path, encoding="utf-8") as text:
            return text.read()
    except FileNotFoundError:
        return ""


def mail_body(link):
    """The scheme and the decoded body of a mail link, each field split at its first "=" as the
    link's reader does."""
    url = urllib.parse.urlsplit(link)
    fields = dict(field.split("=", 1) for field in url.query.split("&"))
    return url.scheme, urllib.parse.unquote(fields.get("body", ""), errors="strict")


class ConsoleHistory(ConsoleCase, ProbeCase):
    def next_of(self, chat, command, timeout=WAIT):
        """The first block the console sends for command, passing over the others."""
        deadline = time.monotonic() + timeout
        while True:
            block = chat.next_block(max(0.1, deadline - time.monotonic()))
            if block.command == command:
                return block

    def answer(self, chat, request, body):
        """Sends the reply and waits until the console asked for more, having read it."""
        gets = chat.gets
        chat.send_lines(["!reply-begin", request.args[0]] + body + ["!reply-end"])
        chat.wait_get(WAIT, count=gets + 1)

    def keys(self, *keys):
        self.desktop.xdotool("key", "--delay", "100", *keys)

    def windows(self):
        """The console's visible windows; a menu, list or dialog that opens adds one."""
        return set(self.desktop.xdotool("search", "--onlyvisible", "--pid", str(self.pid), "").split())

    def until_popup(self, what, step):
        """Runs step() until a window of the console opens within MENU_WAIT; the new windows."""
        deadline = time.monotonic() + WAIT
        while True:
            before = self.windows()
            step()
            opened = time.monotonic() + MENU_WAIT
            while time.monotonic() < opened:
                new = self.windows() - before
                if new:
                    return new
                time.sleep(0.05)
            self.assertLess(time.monotonic(), deadline, f"{what} did not open")

    def closed(self, windows):
        wait_for("the pop-up closed", lambda: not windows & self.windows(), WAIT)

    def to_time_range(self):
        """The keyboard focus on the time range: Alt+R focuses it or Retrieve (the mnemonic is
        shared, so no button is clicked), in turns, Retrieve only while it is enabled; Alt+Down
        opens the range's list only, Escape closes it again. After the range had it, the next
        press goes to Retrieve while Retrieve is enabled, so two presses come first then."""
        presses = ["alt+r", "alt+r"] if self.on_range else ["alt+r"]

        def step():
            self.keys(*presses, "alt+Down")
            presses[:] = ["alt+r"]
        popup = self.until_popup("the time range's list", step)
        self.keys("Escape")
        self.closed(popup)
        self.on_range = True

    def chat_menu(self, *keys):
        """From the time range to the list (past the search line, Clear and Retrieve), the space
        selecting its current chat, then past Options to the button of the chat menu (enabled
        once a past chat is selected), whose menu opens on the space; the keys pressed in it."""
        def step():
            self.to_time_range()
            self.keys("Tab", "Tab", "Tab", "Tab", "space", "Tab", "Tab", "space")
        menu = self.until_popup("the chat menu", step)
        self.keys(*keys)
        self.closed(menu)

    def save(self, chat, window, typed, saved):
        """Answers the HTML request of "Save the chat" and types the name into the save dialog;
        the text saved to that file."""
        said = CHATS["h2"][2]
        request = self.next_of(chat, "?chat-html4")
        self.assertEqual(request.args[1:], ["h2"])
        self.answer(chat, request, [f"<html><body><!--BEGIN--><p>{said}</p></body></html>"]
                    + record_lines({"nick": "Bob"}))

        dialog = self.desktop.window_of(self.pid, SAVE_TITLE, WAIT)
        wait_for("the save dialog in front", lambda: self.desktop.active_window() == dialog, WAIT)
        # The dialog's file name line takes the keys once the dialog is ready: a "/" typed there
        # lists the root folder under it. The typed name replaces it, and Return saves; a Return
        # that comes while the completion still offers the folder enters it instead, and the
        # next one saves.
        self.until_popup("the file name's completion", lambda: self.keys("slash"))
        self.keys("ctrl+a")
        self.desktop.xdotool("type", "--delay", "30", typed)
        deadline = time.monotonic() + WAIT
        while not text_of(saved):
            self.assertLess(time.monotonic(), deadline, f"the chat was not saved to {saved}")
            if dialog in self.windows():
                self.keys("Return")
            wait_until(lambda: text_of(saved) or dialog not in self.windows(), MENU_WAIT)
        self.wait_until(lambda: self.desktop.active_window() == window, what="the console in front again")
        return text_of(saved)

    def test_retrieve_find_save_and_mail(self):
        self.desktop = Desktop(WAIT)
        self.addCleanup(self.desktop.close)
        peer = self.start_peer()
        home, env = self.peer_login_env(peer)
        opened = self.opener_stub(env)
        console = self.start_instance(home, env=self.desktop.env(env))
        self.pid = console.process.pid
        self.on_range = False
        folder = tempfile.mkdtemp(prefix="e2e-history-")
        self.addCleanup(shutil.rmtree, folder, True)
        # Typed without its suffix: the dialog adds ".html".
        typed = os.path.join(folder, "chat-h2")
        saved = typed + ".html"
        said = CHATS["h2"][2]
        documents = os.path.join(home.home, "Documents")
        os.makedirs(documents)
        self.program = console_path()

        chat = peer.wait_chat("tom", WAIT)
        chat.login("ok")
        chat.wait_get(WAIT)
        chat.send_lines(LOGIN)
        self.next_of(chat, "!get-canned")
        window = self.desktop.window_of(self.pid, TITLE, START_WAIT)
        self.desktop.xdotool("windowactivate", "--sync", window)
        self.wait_until(lambda: self.desktop.active_window() == window, what="the console in front")

        try:
            # From the time range, the search line is next (the range's own editors are hidden);
            # the word typed first finds nothing yet. It applies to what Retrieve, after Clear,
            # brings, once the lines of every listed chat are in.
            self.to_time_range()
            self.keys("Tab")
            self.desktop.xdotool("type", "--delay", "30", WORD)
            self.keys("Tab", "Tab", "space")
            request = self.next_of(chat, "?chat-history-from-to")
            self.assertEqual(len(request.args), 3)
            self.assertLess(int(request.args[1]), int(request.args[2]))
            self.answer(chat, request, history_body())

            asked = {}
            first_text = None
            while len(asked) < len(CHATS):
                request = self.next_of(chat, "?chat-text")
                first_text = first_text or time.monotonic()
                asked[request.args[1]] = request
            self.assertEqual(sorted(asked), sorted(CHATS))
            for name, request in sorted(asked.items()):
                self.answer(chat, request, text_body(name))

            # Retrieve, disabled while the lines are fetched, stays so for a second after the list
            # came (before the first line was asked for); the way to the list passes it. The list
            # holds the one chat found. "Join the chat" is disabled for a chat nobody is in any
            # more, so Down reaches "Save the chat" and then "Send the chat by e-mail".
            time.sleep(max(0.0, first_text + PACED - time.monotonic()))
            self.chat_menu("Down", "Return")
            self.desktop.screenshot("console_history_found.png")
            # A name without a folder goes into the folder the dialog starts in: the user's
            # documents at first, then the one a chat was saved to last.
            self.save(chat, window, "first", os.path.join(documents, "first.html"))
            self.chat_menu("Down", "Return")
            html = self.save(chat, window, typed, saved)
            self.chat_menu("Down", "Return")
            self.save(chat, window, "again", os.path.join(folder, "again.html"))
            self.assertEqual([name for name in os.listdir(os.path.dirname(self.program)) if name.endswith(".html")],
                             [], "a chat saved among the program's files")

            self.chat_menu("Down", "Down", "Return")
            request = self.next_of(chat, "?chat-plain")
            self.assertEqual(request.args[1:], ["h2"])
            self.answer(chat, request, [f"<!--BEGIN-->{said}"] + record_lines({"nick": "Bob"}))
            # The stub ends each call's record with an empty line.
            wait_for("the mail link", lambda: text_of(opened).endswith("\n\n"), WAIT)
        except BaseException:
            self.desktop.screenshot("console_history_failed.png")
            raise
        self.assertIn(f"<p>{said}</p>", html)
        self.assertNotIn("<!--BEGIN-->", html)
        self.assertIn("<td>Bob</td>", html)
        calls = opener_calls(opened)
        self.assertEqual(len(calls), 1, calls)
        self.assertEqual(len(calls[0]), 1, calls)
        scheme, body = mail_body(calls[0][0])
        self.assertEqual(scheme, "mailto")
        self.assertIn(said, body)
        self.assertIn("Bob", body)
        self.assertNotIn("<!--BEGIN-->", body)

        status, _, err = self.run_console(home, ["quit"], headless_env(home))
        self.assertEqual(status, 0, err)
        self.assertEqual(console.wait_exit(WAIT), 0, console.stderr()[-2000:])
