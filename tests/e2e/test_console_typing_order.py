"""A supporter's keys in the order typed, in the console on a private X desktop against the chat
peer, with real keys (xdotool), judged by the lines the peer receives:

- a suggestion taken with Down and Return goes into the input before the keys typed right after
  it, also when the console's threads are held (stopped) while those keys are typed, so that all
  of them wait together when it runs again;
- a server's message box that comes while the supporter types the rest of a sentence takes none of
  its keys: the sentence is sent whole, and the box opens once the typing has paused; so also when
  the box and the keys of a line come while the console is held; nor does a box shown at a stop of a
  few seconds in the middle of a sentence or before its Return: every key of the draft, Return too,
  goes on to the input, and Return answers the box once the input is empty;
- a chat the server opens while the supporter types the rest of a sentence takes none of its keys
  either: the sentence goes to the chat it was typed in, and the new chat has the keys once the
  typing has paused; a stop in the middle of a sentence or before its Return is no such pause, the
  new chat comes in front once the sentence was sent.

Nothing here reads the window's widget tree. Screenshots go to the build folder (SCREENSHOT_DIR)."""

import os
import signal
import time

from e2e_case import ProbeCase
from e2e_chat_screen import ChatScreen, settled
from e2e_console_start import WAIT, ConsoleCase
from e2e_desktop import wait_for

PARCELS = "Parcels usually arrive within two working days."
CANNED = ["!canned-clear", "!canned-data", "k3", "category", "Delivery", "keyword", "parcel;delivery", "text",
          PARCELS, ""]
NOTE = "The depot in Brno is closed today."
# Sentences with a stop where a supporter thinks, the rest typed after it.
ORDER, ORDER_REST = "I have checked order 4711 and", " it left our warehouse this morning."
STATUS, STATUS_REST = "I will check the delivery status", " for you right away."
SECOND_CLIENT = ["!start-chat", "ch2", "", "!client-data", "c2", "nick", "Bo Lind", "chatsid", "ch2", ""]
# The console's pause in the typing (1 s), and a little more.
TYPING_PAUSE = 1.5


class ConsoleTypingOrder(ChatScreen, ConsoleCase, ProbeCase):
    def held(self):
        """Stops the console until the returned function is called (and at the latest at the end
        of the test)."""
        pid = self.console.process.pid
        os.kill(pid, signal.SIGSTOP)
        resumed = []

        def resume():
            if not resumed:
                resumed.append(True)
                os.kill(pid, signal.SIGCONT)
        self.addCleanup(resume)
        return resume

    def suggested(self, typed, top):
        """Types text into the emptied input and waits until a suggestion shows below the input's
        row at `top`."""
        self.key("ctrl+a")
        self.key("BackSpace")
        self.typed("")
        before = settled(self.desktop)
        self.type(typed)
        self.typed(typed)
        self.band_of("a suggestion's row", before, lambda found: next(
            (band for band in found if band[0] > top + 15), None))

    def test_a_suggestion_taken_comes_before_the_keys_typed_after_it(self):
        self.open_chat(canned=CANNED)
        self.type_proven("Thanks for waiting.")
        top, _, _ = self.input_row("Thanks for waiting.")
        self.key("End")
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                self.suggested("Hi! Parc", top)
                resume = self.held()
                self.key("Down")
                self.key("Return")
                self.type(" Anything else?")
                self.key("Return")
                resume()
                self.sent(f"Hi! {PARCELS}  Anything else?")
        self.desktop.screenshot("console_typing_order_pick.png")
        self.quit_console()

    def box(self):
        """The window of the server's message box, or None."""
        return self.desktop.visible_window(self.console.process.pid, "Message from ")

    def test_a_server_box_that_comes_mid_sentence_takes_none_of_its_keys(self):
        self.open_chat()
        self.type_proven("I will check the delivery stat")
        self.typed("I will check the delivery stat")
        self.chat.send_lines(["!information", NOTE])
        # Typed at once, as a supporter does who has not seen the box come: long enough for it to
        # arrive meanwhile.
        rest = "us for you right away, the courier has been asked already and will answer soon."
        self.type(rest)
        self.key("Return")
        self.sent("I will check the delivery stat" + rest)

        # Once the typing has paused the box opens; Return answers it once it has been still.
        window = wait_for("the server's box", self.box, WAIT)
        self.desktop.screenshot("console_typing_order_box.png")
        wait_for("the box in front", lambda: self.desktop.active_window() == window, WAIT)
        wait_for("the box closed by Return", lambda: self.key("Return") or wait_for_gone(self.box), WAIT)
        self.type_proven("Done")
        self.key("Return")
        self.sent("Done")

        # The next box comes while the console is held and the supporter types a line: when it runs
        # again, the keys that waited are the input's and the box opens after them.
        resume = self.held()
        self.chat.send_lines(["!information", NOTE])
        self.type("One more thing, please hold on.")
        self.key("Return")
        resume()
        self.sent("One more thing, please hold on.")
        wait_for("the next box", self.box, WAIT)
        self.quit_console()

    def test_a_chat_opened_mid_sentence_takes_none_of_its_keys(self):
        self.open_chat()
        self.type_proven("I will check the delivery stat")
        self.typed("I will check the delivery stat")
        self.chat.send_lines(SECOND_CLIENT)
        rest = "us for you right away, the courier has been asked already and will answer soon."
        self.type(rest)
        self.key("Return")
        self.sent("I will check the delivery stat" + rest)
        self.desktop.screenshot("console_typing_order_chat_opened.png")

        # The new chat comes in front at a pause in the typing: each try is a letter typed after
        # one, and taken back when it reached the old chat.
        deadline = time.monotonic() + WAIT
        while True:
            time.sleep(TYPING_PAUSE)
            self.type("H")
            if self.next_of("!i-am-typing").args[:2] == ["ch2", "H"]:
                break
            self.assertLess(time.monotonic(), deadline, "the opened chat never took the keys")
            self.key("BackSpace")
            self.typed("")
        self.type("ello, Bo.")
        self.key("Return")
        self.assertEqual(self.next_of("!chat-line").args, ["ch2", "Hello, Bo."])
        self.desktop.screenshot("console_typing_order_chat_in_front.png")
        self.quit_console()

    def proven_in(self, chat):
        """Waits until the keys reach chat's input: a letter typed at a pause in the typing until its
        notice comes from that chat, taken back each time it reached another."""
        deadline = time.monotonic() + WAIT
        while True:
            time.sleep(TYPING_PAUSE)
            self.type("H")
            notice = self.next_of("!i-am-typing")
            while notice.args[1] != "H":
                notice = self.next_of("!i-am-typing")
            if notice.args[0] == chat:
                return
            self.assertLess(time.monotonic(), deadline, f"{chat} never took the keys")
            self.key("BackSpace")
            self.typed("")

    def handled(self, marker):
        """Waits until the console has handled what the peer sent before: a line for a chat it is not
        in, which it answers by leaving that chat."""
        self.chat.send_lines(["!chat-line", marker, "?", "0", "", "0"])
        while self.next_of("!leave-chat").args != [marker]:
            pass

    def test_a_chat_the_server_opens_waits_while_the_input_holds_a_draft(self):
        # (the stop, its place: mid-sentence or before Return); the chat comes at the stop's start.
        cases = [(1.6, "mid"), (3.0, "mid"), (1.6, "end")]
        self.open_chat()
        for number, (stop, place) in enumerate(cases, start=2):
            with self.subTest(stop=stop, place=place):
                chat = f"ch{number}"
                first, rest = (ORDER, ORDER_REST) if place == "mid" else (ORDER + ORDER_REST, "")
                self.type_proven(first)
                stopped = time.monotonic()
                self.chat.send_lines(["!start-chat", chat, "", "!client-data", f"c{number}", "nick", "Bo Lind",
                                      "chatsid", chat, ""])
                self.handled(f"m{number}")
                time.sleep(max(0.0, stopped + stop - time.monotonic()))
                if stop > 2:
                    self.desktop.screenshot("console_typing_order_chat_held.png")
                if rest:
                    self.type(rest)
                self.key("Return")
                self.sent(first + rest)
                # Once the line is sent, the chat comes in front at a pause in the typing.
                self.proven_in(chat)
                self.chat.send_lines(["!chat-kick", chat, ""])
                while self.next_of("!leave-chat").args != [chat]:
                    pass
        self.quit_console()

    def test_a_server_box_takes_no_key_of_a_draft(self):
        # (the stop, its place: mid-sentence or before Return); the box comes at the stop's start.
        cases = [(2.0, "mid"), (4.0, "mid"), (2.0, "end")]
        self.open_chat()
        for stop, place in cases:
            with self.subTest(stop=stop, place=place):
                first, rest = (STATUS, STATUS_REST) if place == "mid" else (STATUS + STATUS_REST, "")
                self.type_proven(first)
                stopped = time.monotonic()
                self.chat.send_lines(["!information", NOTE])
                window = wait_for("the server's box", self.box, WAIT)
                wait_for("the box in front", lambda: self.desktop.active_window() == window, WAIT)
                # A key less than half a pause after the box showed is the input's anyway.
                time.sleep(max(TYPING_PAUSE / 2, stopped + stop - time.monotonic()))
                if stop > 3:
                    self.desktop.screenshot("console_typing_order_box_over_draft.png")
                if rest:
                    self.type(rest)
                self.key("Return")
                self.sent(first + rest)
                self.assertEqual(self.box(), window, "the box closed by a key of the sentence")
                # The input empty, Return answers the box.
                wait_for("the box closed by Return", lambda: self.key("Return") or wait_for_gone(self.box), WAIT)
        self.quit_console()


def wait_for_gone(box):
    """Whether the box is gone within a second."""
    try:
        wait_for("the box gone", lambda: box() is None, 1.0)
        return True
    except AssertionError:
        return False
