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

from e2e_case import ProbeCase
from e2e_chat_screen import ChatScreen, settled
from e2e_console_start import ConsoleCase


class ConsoleChatKeys(ChatScreen, ConsoleCase, ProbeCase):
    def test_clicks_and_new_lines_keep_the_keys_and_the_selection(self):
        self.open_chat()

        # The typed line brings suggestions to the completion list under the input.
        self.type_proven("Checking your order")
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

        # With nothing to complete the list is empty and the input's row stays where it was.
        self.type("xxxxxxxx")
        self.assertEqual(self.input_row("xxxxxxxx"), (top, send, entry))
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
            # Selected anew from beyond the line's end: a press on the words still selected
            # would drag them as text instead, and until that drop is over the toolkit holds
            # the pointer and eats keys, so a click and keys sent right behind it (faster than
            # a hand) were lost.
            self.drag(beyond, middle)
            self.click(entry[0], y)
            self.type(f"at {y}")
            self.key("Return")
            self.click(*entry)
            self.type(f"then {number}")
            self.key("Return")
            self.sent(f"at {y}", f"then {number}")
        self.desktop.screenshot("console_chat_keys_end.png")

        self.quit_console()
