"""A chat in the console on a private X desktop against the chat peer: the peer's lines appear in
the chat's tab; "//hi" typed with xdotool and Return reaches the peer as one comment "hi" and
leaves "//" in the input (the typing notice that follows tells); the connection's first canned
response changes the pane's layout without losing the typed text. Screenshots before and after
the change go to the build folder (SCREENSHOT_DIR)."""

import time

from e2e_case import ProbeCase
from e2e_console_start import WAIT, ConsoleCase, headless_env
from e2e_desktop import START_WAIT, Desktop
from session import PeerError

TITLE = "Kvo Tovani"
LOGIN = ["!clear", "me", "", "11", "chat", "!domain-user", "me", "nick", "Tom", "status", "available", ""]
# How long one look for the typing notice of the first key waits before the key is typed again.
FIRST_KEY_POLL = 2.0
LINE = ("<b>Vic</b> [<--!TIMESTAMP!-->]: <--!TXTS!--><--!CNS!-->Where is my parcel?<--!CNE!--><--!TXTE!-->")


class ConsoleChat(ConsoleCase, ProbeCase):
    def blocks_until(self, chat, command, timeout=WAIT):
        """The blocks the console sends, up to and including the first of command."""
        seen = []
        deadline = time.monotonic() + timeout
        while True:
            block = chat.next_block(max(0.1, deadline - time.monotonic()))
            seen.append(block)
            if block.command == command:
                return seen

    def test_lines_comments_and_the_layout_change(self):
        desktop = Desktop(WAIT)
        self.addCleanup(desktop.close)
        peer = self.start_peer()
        home, env = self.peer_login_env(peer)
        console = self.start_instance(home, env=desktop.env(env))

        chat = peer.wait_chat("tom", WAIT)
        chat.login("ok")
        chat.wait_get(WAIT)
        chat.send_lines(LOGIN)
        self.blocks_until(chat, "!get-canned")
        window = desktop.window_of(console.process.pid, TITLE, START_WAIT)

        chat.send_lines(["!start-chat", "ch1", "", "!client-data", "v1", "nick", "Vic", "chatsid", "ch1", "",
                         "!chat-line", "ch1", LINE, "1700000000", "v1", "0",
                         "!chat-line", "ch1", LINE.replace("Where", "Still, where"), str(int(time.time())), "v1", "0"])
        # The tab's pane is built with the chat; its input has the keyboard once the window has.
        desktop.xdotool("windowactivate", "--sync", window)
        self.wait_until(lambda: desktop.active_window() == window, what="the console in front")
        # A key typed before the chat's pane is built and has the keyboard goes nowhere: the first
        # "/" is typed until its typing notice comes back, then the rest.
        deadline = time.monotonic() + WAIT
        while True:
            desktop.xdotool("key", "ctrl+a")
            desktop.xdotool("type", "/")
            try:
                notice = self.blocks_until(chat, "!i-am-typing", FIRST_KEY_POLL)[-1]
                if notice.lines[:3] == ["!i-am-typing", "ch1", "/"]:
                    break
            except PeerError:
                if time.monotonic() > deadline:
                    raise
        desktop.xdotool("type", "--delay", "30", "/hi")
        desktop.xdotool("key", "Return")
        sent = self.blocks_until(chat, "!chat-comment")
        self.assertEqual(sent[-1].lines, ["!chat-comment", "ch1", "hi"])
        self.assertNotIn("!chat-line", [block.command for block in sent])
        after = self.blocks_until(chat, "!i-am-typing")
        self.assertEqual(after[-1].lines[:3], ["!i-am-typing", "ch1", "//"])
        desktop.screenshot("console_chat_before_canned.png")

        desktop.xdotool("type", "--delay", "30", "ab")
        while self.blocks_until(chat, "!i-am-typing")[-1].lines[:3] != ["!i-am-typing", "ch1", "//ab"]:
            pass
        # The first canned response changes the layout at the model's next refresh; the screenshot
        # of the whole screen takes longer than that.
        gets = chat.gets
        chat.send_lines(["!canned-data", "r1", "text", "Your parcel is on its way.", "category", "shipping", ""])
        chat.wait_get(WAIT, count=gets + 1)
        desktop.screenshot("console_chat_after_canned.png")
        desktop.xdotool("key", "Return")
        sent = self.blocks_until(chat, "!chat-comment")
        self.assertEqual(sent[-1].lines, ["!chat-comment", "ch1", "ab"])

        status, _, err = self.run_console(home, ["quit"], headless_env(home))
        self.assertEqual(status, 0, err)
        self.assertEqual(console.wait_exit(WAIT), 0, console.stderr()[-2000:])
