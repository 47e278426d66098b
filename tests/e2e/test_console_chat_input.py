"""The chat input of the console on a private X desktop against the chat peer, with real keys and
clicks (xdotool), judged by what the peer receives and by the screen:

- a whole sentence typed with suggestions coming and going moves neither the input's row nor the
  transcript, whose newest line stays where it was;
- a single click on a suggestion leaves the keys with the input, so the next letters reach it; Down
  then Return, and a double click, put the suggestion into the input;
- a shown suggestion list follows the canned responses: a changed one offers its new text, a removed
  one is no longer offered;
- after Down into the suggestions, letters, a blank and Backspace go on into the input and Return
  sends it, and when the server removes the highlighted suggestion the next letters and Return
  reach the input too;
- after Down into the suggestions, Tab and Shift+Tab end the list as Escape does: what is typed
  next goes on into the input and Return sends it as one line, and nothing reaches the toolbar
  (no status change) or the Send button;
- after a reconnect while another program was in front, the input has the keys again as soon as the
  console is back in front;
- on a 1024x600 screen the window and the settings dialog lie inside the screen; in the maximised
  window a chat that opens moves no dock, and with the bar naming the chat's supporter the chat
  shows at least eight lines of the transcript and two whole suggestions; the client's pop-up
  waits while the settings dialog is open and comes back once it closes.

Nothing here reads the window's widget tree: rows are found by what changes on the screen when text
comes to them. Screenshots go to the build folder (SCREENSHOT_DIR)."""

import re

from e2e_case import ProbeCase, wait_until
from e2e_chat_screen import CANNED_TEXT, ChatScreen, bands, changes, line, settled
from e2e_console_start import WAIT, ConsoleCase
from e2e_desktop import START_WAIT, wait_for

SMALL = (1024, 600)
# How long a menu that opens takes to show before its key is pressed again.
MENU_WAIT = 3.0
OTHER_TEXT = "Goodbye and thank you for your patience."
# A second response that no word typed here matches: the set never empties, which would change
# the chat pane's layout.
CANNED_TWO = ["!canned-clear", "!canned-data", "k2", "category", "Orders", "keyword", "order;wait", "text",
              CANNED_TEXT, "", "!canned-data", "k9", "keyword", "bye", "text", OTHER_TEXT, ""]
HISTORY = [f"Line {number:02} of what the client wrote before." for number in range(1, 21)]


def region(screen, top, bottom):
    """The bytes of the screen's rows top to bottom."""
    width, data = screen
    return data[top * width * 3:(bottom + 1) * width * 3]


class ConsoleChatInput(ChatScreen, ConsoleCase, ProbeCase):
    def away(self):
        """The pointer off the window, where it makes no hover action show."""
        width, height = self.screen_size
        self.desktop.xdotool("mousemove", str(width - 1), str(height - 1))

    def open(self, screen=None, canned=CANNED_TWO, history=HISTORY, client=True):
        self.screen_size = SMALL if screen else (1600, 900)
        window = self.open_chat(None if screen is None else f"{screen[0]}x{screen[1]}x24", canned, history, client)
        self.away()
        return window

    def newest_line(self, top, text):
        """The band of the client's line `text`, sent now, above the input's row at `top`."""
        before = settled(self.desktop)
        self.lines(text)
        return self.band_of("the client's newest line", before, lambda found: max(
            (band for band in found if band[1] < top - 10), default=None))

    def list_row(self, before, top):
        """The first band below the input's row that changed since `before`: a suggestion's row."""
        return self.band_of("a suggestion's row", before, lambda found: next(
            (band for band in found if band[0] > top + 15), None))

    def notice(self, ending):
        """Waits for a typing notice whose text ends with `ending`; its text."""
        while True:
            text = self.next_of("!i-am-typing").args[1]
            if text.endswith(ending):
                return text

    def frame(self, window):
        """The window with its frame on the screen: (left, top, right, bottom), right and bottom
        exclusive."""
        info = self.desktop._tool(["xwininfo", "-id", window])
        field = {name: int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))
                 for name in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
        extents = self.desktop._tool(["xprop", "-id", window, "_NET_FRAME_EXTENTS"])
        found = re.findall(r"\d+", extents.split("=", 1)[-1]) if "=" in extents else []
        left, right, top, bottom = (int(number) for number in found) if len(found) == 4 else (0, 0, 0, 0)
        x, y = field["Absolute upper-left X"], field["Absolute upper-left Y"]
        return x - left, y - top, x + field["Width"] + right, y + field["Height"] + bottom, top

    def assertOnScreen(self, window, what):
        """The window is inside the screen once the console has fitted it to its frame, which the
        window manager tells after mapping it."""
        width, height = self.screen_size

        def inside():
            left, top, right, bottom, _ = self.frame(window)
            return 0 <= left and 0 <= top and right <= width and bottom <= height
        try:
            wait_for(f"{what} inside the screen", inside, WAIT)
        except AssertionError:
            self.fail(f"{what} at {self.frame(window)[:4]} is not inside the screen of {width}x{height}")

    def test_a_sentence_moves_neither_the_input_nor_the_newest_line(self):
        self.open()
        typed = "Thanks for waiting."
        self.type_proven(typed)
        top, send, _ = self.input_row(typed)
        self.key("End")
        newest = self.newest_line(top, "And this is the newest line.")
        shown = region(settled(self.desktop), newest[0], newest[1])

        sentence = "Your order will be here soon, please wait a moment"
        try:
            for word in sentence.split(" "):
                self.key("End")
                self.type(" " + word)
                typed += " " + word
                # The list offers something for most words and empties at each blank.
                self.assertEqual(self.input_row(typed)[:2], (top, send), f"the input's row moved at {typed!r}")
                self.assertEqual(region(settled(self.desktop), newest[0], newest[1]), shown,
                                 f"the newest line moved at {typed!r}")
        finally:
            self.desktop.screenshot("console_chat_input_sentence.png")
        self.key("End")
        self.key("Return")
        self.sent(typed)
        self.quit_console()

    def test_a_clicked_suggestion_leaves_the_keys_in_the_input(self):
        self.open()
        self.type_proven("I checked your")
        top, _, _ = self.input_row("I checked your")
        self.key("End")
        self.type(" ")
        self.typed("I checked your ")
        before = settled(self.desktop)
        self.type("ord")
        row = self.list_row(before, top)
        middle = ((row[2][0][0] + row[2][-1][1]) // 2, (row[0] + row[1]) // 2)

        # One click: the row is chosen, and the letters typed next reach the input as they are.
        self.click(*middle)
        self.away()
        self.type("er")
        self.typed("I checked your order")
        # Down moves into the list, Return puts the suggestion in place of the word.
        self.key("Down")
        self.key("Return")
        self.typed(f"I checked your {CANNED_TEXT} ")
        self.key("Return")
        self.sent(f"I checked your {CANNED_TEXT} ")

        # A double click puts it in too.
        before = settled(self.desktop)
        self.type("wait")
        row = self.list_row(before, top)
        self.desktop.xdotool("mousemove", str((row[2][0][0] + row[2][-1][1]) // 2), str((row[0] + row[1]) // 2))
        self.desktop.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        self.typed(f"{CANNED_TEXT} ")
        self.key("Return")
        self.sent(f"{CANNED_TEXT} ")
        self.quit_console()

    def test_a_shown_list_follows_the_canned_responses(self):
        self.open()
        self.type_proven("Please have a")
        top, _, _ = self.input_row("Please have a")
        self.key("End")
        before = settled(self.desktop)
        self.type(" look")
        self.list_row(before, top)

        changed = "Let me look it up at once."
        before = settled(self.desktop)
        self.chat.send_lines(["!canned-data", "k2", "keyword", "order;wait", "text", changed, ""])
        self.list_row(before, top)
        self.key("Down")
        self.key("Return")
        self.typed(f"Please have a {changed} ")
        self.key("ctrl+a")
        self.type("Please have a look")
        self.typed("Please have a look")
        before = settled(self.desktop)
        self.chat.send_lines(["!canned-data", "k2", ""])
        self.list_row(before, top)
        # Nothing is offered: Down leaves the input as it is, and Return sends what was typed.
        self.key("Down")
        self.key("Return")
        self.sent("Please have a look")
        self.quit_console()

    def offered(self, text, top):
        """The input emptied, then text typed; once its suggestion shows (its row, waited for)."""
        self.key("ctrl+a")
        self.key("BackSpace")
        self.typed("")
        before = settled(self.desktop)
        self.type(text)
        self.typed(text)
        return self.list_row(before, top)

    def test_keys_after_down_go_on_into_the_input(self):
        self.open()
        self.type_proven("Please have a")
        top, _, _ = self.input_row("Please have a")
        self.key("End")
        # Down puts the keys on the first suggestion; what is typed then goes to the input.
        for keys, sent in ((["type", "xyz"], "Please have a lookxyz"),
                           (["type", " we"], "Please have a look we"),
                           (["key", "BackSpace"], "Please have a loo")):
            self.offered("Please have a look", top)
            self.key("Down")
            if keys[0] == "type":
                self.type(keys[1])
            else:
                self.key(keys[1])
            self.typed(sent)
            self.key("Return")
            self.sent(sent)

        # The server removes the suggestion the keys are on: the next letters and Return reach the input.
        self.offered("Please have a look", top)
        before = settled(self.desktop)
        self.key("Down")
        self.list_row(before, top)
        before = settled(self.desktop)
        self.chat.send_lines(["!canned-data", "k2", ""])
        self.list_row(before, top)
        self.type("ing")
        self.typed("Please have a looking")
        self.key("Return")
        self.sent("Please have a looking")
        self.quit_console()

    def test_tab_after_down_ends_the_list_and_the_keys_stay_in_the_input(self):
        self.open()
        self.type_proven("Please have a")
        top, _, _ = self.input_row("Please have a")
        self.key("End")
        for tab in ("Tab", "shift+Tab"):
            self.offered("Please have a look", top)
            self.key("Down")
            self.key(tab)
            self.type(" will be right back")
            self.typed("Please have a look will be right back")
            self.key("Return")
            # The draft and what followed it, as one line; nothing else of the supporter's before it.
            while True:
                block = self.chat.next_block(WAIT)
                self.assertNotEqual(block.command, "!status", f"{tab} after Down changed the status")
                if block.command == "!chat-line":
                    self.assertEqual(block.args, ["ch1", "Please have a look will be right back"], tab)
                    break
        self.quit_console()

    def test_the_input_has_the_keys_after_a_reconnect_behind_another_window(self):
        window = self.open()
        self.type_proven("Hello")
        other = self.desktop.start(["xmessage", "-geometry", "600x200+0+0", "another program in front"])
        wait_for("the other program in front", lambda: self.desktop.active_window() not in (None, window), WAIT)

        sessions = len(self.peer.chats_of("tom"))
        self.chat.conn.close()
        wait_for("the console's next login", lambda: len(self.peer.chats_of("tom")) > sessions, START_WAIT)
        self.chat = self.peer.wait_chat("tom", WAIT)
        self.log_in(CANNED_TWO)
        # The chat goes on where it was: the server only passes on the client's next line.
        before = settled(self.desktop)
        self.chat.send_lines(line("Are you still there?"))
        self.band_of("the chat back", before, lambda found: found or None)
        self.assertNotEqual(self.desktop.active_window(), window)

        self.desktop.xdotool("windowactivate", "--sync", window)
        self.wait_until(lambda: self.desktop.active_window() == window, what="the console in front")
        self.type("abc")
        self.notice("abc")
        self.key("ctrl+a")
        self.type("Back again")
        self.key("Return")
        self.sent("Back again")
        other.terminate()
        self.quit_console()

    def test_on_a_small_screen_the_window_and_dialogs_fit_and_show_the_chat(self):
        window = self.open(SMALL, client=False)
        self.assertOnScreen(window, "the window")

        # Maximised with a double click on its title bar, as the window manager offers.
        left, top, right, _, title = self.frame(window)
        self.desktop.xdotool("mousemove", str((left + right) // 2), str(top + max(title, 2) // 2))
        self.desktop.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        wait_for("the window maximised", lambda: "MAXIMIZED_VERT" in self.desktop._tool(
            ["xprop", "-id", window, "_NET_WM_STATE"]), WAIT)
        self.away()
        # The docks below the chats: a strip of the chat history's, left of where pop-ups come.
        width, height = self.screen_size
        docks = (height * 2 // 3, height - 30, 490, 590)

        def strip(screen):
            return [region(screen, y, y)[docks[2] * 3:docks[3] * 3] for y in range(docks[0], docks[1])]
        before = settled(self.desktop)
        self.open_client(HISTORY, meta=True)
        self.band_of("the chat", before, lambda found: found or None)
        self.assertEqual(strip(settled(self.desktop)), strip(before), "the docks moved as the chat opened")

        self.type_proven("Thanks,")
        row, send, _ = self.input_row("Thanks,")
        self.key("End")
        before = settled(self.desktop)
        self.type(" your")
        self.typed("Thanks, your")
        # Both responses are offered, each row whole: rows of changed pixels, apart by a blank row.
        ys = sorted({y for _, y in changes(before, settled(self.desktop)) if y > row + 15})
        offered = []
        for y in ys:
            if offered and y - offered[-1][1] <= 1:
                offered[-1][1] = y
            else:
                offered.append([y, y])
        offered = [band for band in offered if band[1] - band[0] >= 5]
        self.assertGreaterEqual(len(offered), 2, f"suggestion rows shown: {offered}")
        self.assertGreaterEqual(offered[1][1] - offered[1][0], offered[0][1] - offered[0][0] - 3,
                                f"the second suggestion is cut: {offered}")
        before = settled(self.desktop)
        self.lines(*(f"Answer {number:02} from the client, one more line." for number in range(1, 21)))
        self.band_of("the new lines", before, lambda found: found or None)
        after = settled(self.desktop)
        self.desktop.screenshot("console_chat_input_small.png")
        # The rows of text that changed left of the transcript's scroll bar, above the input.
        points = [point for point in changes(before, after) if point[0] < send[0] - 40 and point[1] < row - 10]
        shown = [band for band in bands(points) if band[1] - band[0] >= 5]
        self.assertGreaterEqual(len(shown), 8, f"transcript lines shown: {shown}")

        # The client's pop-up waits while the settings dialog, which blocks it, is open: on this
        # screen it would lie over the dialog's buttons.
        def popup():
            return self.desktop.visible_window(self.console.process.pid, "Client Anna Berg is waiting")
        wait_for("the waiting client's pop-up", popup, WAIT)

        # The settings dialog on its tallest page: File, Settings, then the page before the last.
        def windows():
            return set(self.desktop.xdotool("search", "--onlyvisible", "--pid", str(self.console.process.pid),
                                            "").split())
        shown = windows()
        # The menu is a window of its own; Alt+F is pressed again should it come before the menu bar
        # takes it.
        wait_for("the File menu", lambda: self.key("alt+f") or wait_until(lambda: windows() - shown, MENU_WAIT),
                 WAIT)
        self.key("s")
        dialog = wait_for("the settings dialog", lambda: next(
            (each for each in self.desktop.xdotool("search", "--all", "--onlyvisible", "--pid",
                                                   str(self.console.process.pid), "--name", "^Settings$").split()),
            None), WAIT)
        self.wait_until(lambda: self.desktop.active_window() == dialog, what="the settings dialog in front")
        self.key("End")
        self.key("Up")
        wait_for("the pop-up out of the dialog's way", lambda: popup() is None, WAIT)
        settled(self.desktop)
        self.desktop.screenshot("console_chat_input_settings_small.png")
        self.assertOnScreen(dialog, "the settings dialog")
        self.key("Escape")
        wait_for("the pop-up back once the dialog closed", popup, WAIT)
        self.quit_console()
