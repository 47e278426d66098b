"""A notice that a limit was reached, on a private X desktop against the chat peer, with real keys
(xdotool): while the supporter types a chat line, the server sends more schedule rules than the
console keeps; the notice shows, the keys typed after it still reach the input, and Return sends the
whole line. Judged by what the peer receives; a click on the main window leaves the notice over it."""

import time

from e2e_case import ProbeCase
from e2e_chat_screen import ChatScreen
from e2e_console_start import WAIT, ConsoleCase
from e2e_desktop import wait_for

# One more than the console keeps (ProtocolLimits::scheduleRules).
RULES = ";".join("%d=%02d:%02d-%02d:%02d" % (1 + n % 7, n // 7 // 60 % 24, n // 7 % 60, 23, n % 60)
                 for n in range(1001))


class ConsoleLimitNotice(ChatScreen, ConsoleCase, ProbeCase):
    def test_the_notice_leaves_the_keys_in_the_input(self):
        window = self.open_chat()
        self.type_proven("Thanks for")
        self.chat.send_lines(["!domain-data", "nick", "Tom", "schedule::rules", RULES, ""])
        notice = wait_for("the limit's notice", lambda: self.desktop.visible_window(self.console.process.pid,
                                                                                    "Message from"), WAIT)
        try:
            self.assertEqual(self.desktop.active_window(), window, "the notice took the focus")
            # The supporter clicks the main window's title, as to bring it forward, and goes on typing.
            place = dict(line.split("=") for line in
                         self.desktop.xdotool("getwindowgeometry", "--shell", window).splitlines())
            self.click(int(place["X"]) + int(place["WIDTH"]) // 3, int(place["Y"]) - 8)
            # And stops mid-word to think, as people do.
            self.type(" wait")
            time.sleep(2)
            self.type("ing.")
            self.key("Return")
            self.sent("Thanks for waiting.")
            stack = self.desktop.stacking()
            self.assertIn(int(notice), stack, "the notice is not a managed window")
            self.assertGreater(stack.index(int(notice)), stack.index(int(window)), "the notice lies under the window")
        finally:
            self.desktop.screenshot("console_limit_notice.png")
        self.desktop.xdotool("windowclose", notice)
        self.quit_console()
