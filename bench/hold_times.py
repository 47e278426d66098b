#!/usr/bin/env python3
"""How long what a server or visitor sends holds the console's GUI thread, and
how much memory it leaves behind.

On one private X server (Xvfb with openbox), each input of INPUTS gets a fresh
console (`kvotovani`, in a private home, logged in to the chat peer
tests/peer/chat_peer.py in this process, its window 1200x800, one chat open)
left to settle; then the input's steps run one after the other. Each step
sends its lines through the peer (or acts on the window) and is measured
alone:

- held: the longest time the GUI thread took to answer a single-instance
  command while the step was processed. A prober sends, every PROBE_EVERY
  seconds, the message a second start hands to the running console (the empty
  command list of an automatic start, which changes nothing) over its
  instance socket, and times it until the console has read it and hung up;
  the listener and its readers live on the GUI thread, so an answer waits for
  whatever holds it.
- growth: the console's resident memory once the step has settled (no more
  than SETTLE_TICKS clock ticks spent in SETTLE_SECONDS beyond what answering
  the prober cost before the step) less before it.
- peak: the highest resident memory the prober saw during the step (it reads
  it with each question) less before it.
- shown (some steps): how long after a red word was sent to the open chat (its
  batch and those before it encoded, handed to the peer) its red first showed
  in a screenshot of the window; kept (some steps): whether the red newest
  line of the open chat still shows once the step settled.

A step that has not settled within --cap seconds is cut there: its figures
are then lower bounds ("≥"), and the input's later steps are not reached. A
console that ends during a step is reported with its exit status in place of
figures.

Usage: bench/hold_times.py CONSOLE [--only TEXT] [--cap SECONDS] [--json]
Prints the table (or, with --json, a list of {name, held_ms, growth_mb, peak_mb, cut},
with "shown_ms" or "kept" added where a step looks, "ended" for a console that ended).
"""

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "peer"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "tr"))

import chat_lines  # noqa: E402
import chat_session  # noqa: E402
from chat_peer import ChatConfig, ChatPeer  # noqa: E402
from e2e_desktop import Desktop, wait_for  # noqa: E402
from e2e_home import PrivateHome  # noqa: E402
from e2e_keyring import KeyringSession  # noqa: E402
from x_area import XArea  # noqa: E402
from receive_lines import CONSOLE_LOGIN, CONSOLE_TITLE, LINE_FORM, clock_ticks, end, rss_bytes  # noqa: E402
from trset_encode import lzma_alone, table_set  # noqa: E402

MB = 1024 * 1024
PROBE_EVERY = 0.1
# Settled: at most 2 % of a core, as an idle console with the debug window open spends.
SETTLE_SECONDS = 2.0
SETTLE_TICKS = 4
START_WAIT = 60.0
DEFAULT_CAP = 20.0
WINDOW_SIZE = ("1200", "800")
RESIZED = ("1000", "700")
# A batch stays well inside the peer's frame (16,000,000 bytes as a message).
BATCH_BYTES = 4 * MB
INSTANCE_SOCKET = ".Kvo Tovani.InstanceIPC"
# The encoded empty string list: its count, zero.
EMPTY_COMMAND = b"\0\0\0\0"


# -- what is sent: each a list of command blocks (lists of lines) ------------

def line(text, chat="ch1", ago=0):
    return ["!chat-line", chat, LINE_FORM % text, str(int(time.time()) - ago), "v1", "0"]


def lines(texts):
    return [line(text) for text in texts]


def record(command, key, fields):
    return [command, key] + [word for pair in fields.items() for word in pair] + [""]


def visitor(number, chat, **fields):
    return record("!client-data", "v%d" % number, {"nick": "Visitor %d" % number, "chatsid": chat, **fields})


def open_chat(number, **fields):
    chat = "ch%d" % number
    return [visitor(number, chat, **fields), ["!start-chat", chat, ""]]


def supporter(number, status="available"):
    return record("!domain-user", "u%d" % number, {"nick": "Supporter %d" % number, "status": status})


def canned(number, text="Let me look up your order, one moment please."):
    return record("!canned-data", "k%d" % number, {"category": "Orders:Group %d" % (number % 40),
                                                   "keyword": "order%d;wait" % number, "text": text})


def domain_data(**fields):
    return ["!domain-data"] + [word for pair in fields.items() for word in pair] + [""]


def schedule_rules(count):
    # Distinct rules: a day range and a time range each.
    return ";".join("%d=%02d:%02d-%02d:%02d" % (1 + n % 7, n // 7 // 60 % 24, n // 7 % 60, (n // 7 // 1440) % 24,
                                                 n % 60) for n in range(count))


def marks(letters, per_letter):
    return ("a" + "\u0301" * per_letter) * letters


def translation_set(texts, languages=1000):
    sources = texts // languages
    spec = {"version": "9.9.9-bench", "translations": {"main": {"ctx": {
        "s%d" % n: {"lang%03d" % k: "x" for k in range(languages)} for n in range(sources)}}}}
    return lzma_alone(table_set(spec))


# -- steps: what a step does to the session ----------------------------------

def send(blocks):
    return lambda session: session.send(blocks())


def one_batch(blocks):
    """The blocks as one payload, however large (the peer's frame holds 16,000,000 bytes)."""
    def step(session):
        session.chat.send_lines([word for block in blocks() for word in block])
        session.batches[0] += 1
    return step


def pushed(count, size, files=False, first=None):
    """count batches no "get" asked for, each a line of size letters (with files: count file
    requests with file ids of size letters), pushed as fast as the console reads them, after
    the blocks first."""
    def step(session):
        if first is not None:
            session.send(first())
        session.chat.push(count, size, START_WAIT, files=files).join(2 * START_WAIT)
    return step


def resize(session):
    session.desktop.xdotool("windowsize", "--sync", session.window, *RESIZED)


def restart(session):
    session.restart()


def open_debug_window(session):
    session.desktop.xdotool("windowactivate", "--sync", session.window)
    # The window opens on the letter's release while both modifiers are still held.
    session.desktop.xdotool("keydown", "ctrl", "shift", "d")
    session.desktop.xdotool("keyup", "d")
    session.desktop.xdotool("keyup", "shift", "ctrl")
    wait_for("the debug window", lambda: session.desktop.visible_window(session.process.pid, "Debug window"),
             START_WAIT)


def word_of(number):
    """A distinct word of eight letters."""
    letters = []
    for _ in range(8):
        number, digit = divmod(number, 26)
        letters.append(chr(ord("a") + digit))
    return "".join(letters)


def history_search(session):
    """A search word typed into the history panel and Retrieve clicked (the places of both in a
    window of WINDOW_SIZE); the listed chat of the reply then has its lines asked for."""
    session.click(*HISTORY_SEARCH)
    session.desktop.xdotool("type", "--delay", "30", HISTORY_WORD)
    session.click(*HISTORY_RETRIEVE)
    listed = {"httpSid": "h1", "createdTime": str(int(time.time()) - 60), "nick": "Ann", "supporter_nick": "Tom",
              "is_client": "1"}
    session.chat.reply("?chat-history-from-to", ["1"] + record("", "", listed)[2:], START_WAIT)
    session.chat.wait_request("?chat-text", START_WAIT)


def history_words(count, per_line=1000):
    def step(session):
        body = [str(count // per_line)]
        for first in range(0, count, per_line):
            said = " ".join(word_of(n) for n in range(first, first + per_line))
            body += record("", "", {"sent": str(int(time.time()) - 50), "text": "<--!TXTS!-->%s<--!TXTE!-->" % said})[2:]
        session.chat.reply("?chat-text", body, START_WAIT)
        session.batches[0] += 1
    return step


def past_chat(count, text):
    """The listed chat's lines (history_search asked for them): `count` lines of the text."""
    def step(session):
        body = [str(count)]
        for number in range(count):
            body += record("", "", {"sent": str(int(time.time()) - 50 + number),
                                    "text": "<--!TXTS!-->%d %s<--!TXTE!-->" % (number, text)})[2:]
        session.chat.reply("?chat-text", body, START_WAIT)
        session.batches[0] += 1
    return step


def past_chat_opened(count, text):
    """The listed chat's lines (history_search asked for them), each with the search word so that
    the chat stays listed, then the chat clicked in the list, which shows it in the details pane."""
    def step(session):
        before = window_area(session, DETAILS)
        past_chat(count, HISTORY_WORD + " " + text)(session)
        wait_for("the listed chat", lambda: window_area(session, HISTORY_ROW).strip(b"\xff"), START_WAIT)

        def shown():
            # The list is rebuilt as the lines arrive, which may take a click's selection away.
            session.click(*HISTORY_FIRST)
            return window_area(session, DETAILS) != before
        wait_for("the past chat in the details pane", shown, START_WAIT)
    return step


def distinct_words(first, characters):
    """Distinct words of eight letters from word_of(first) on, about `characters` long in all."""
    return " ".join(word_of(n) for n in range(first, first + characters // 9))


# -- what shows: the red of a word in a screenshot of the window -------------

RED = "#c00000"
# The open chat's transcript in a window of WINDOW_SIZE (default layout), as an ImageMagick geometry.
TRANSCRIPT = "880x270+285+115"
# A channel of a pixel at the red's core (#c00000) and not of the text or background around it.
STRONG = bytes(1 if value >= 0xa0 else 0 for value in range(256))
WEAK = bytes(1 if value <= 0x30 else 0 for value in range(256))


def window_area(session, geometry):
    """The RGB bytes of an area of the window (an ImageMagick geometry), row by row: read on a
    connection kept open, so a poll sees a change within milliseconds of its painting."""
    if session.desktop.display not in _X_AREAS:
        _X_AREAS[session.desktop.display] = XArea(session.desktop.display)
    return _X_AREAS[session.desktop.display].rgb(session.window, geometry)


# One reader for each X display, closed before its server ends.
_X_AREAS = {}


def red_pixels(session, area=TRANSCRIPT):
    """The pixels of the open chat's transcript (or another area of the window) at the red's core
    (the tabs of chats with unread lines are red too)."""
    pixels = window_area(session, area)
    end = len(pixels) // 3 * 3
    red = (int.from_bytes(pixels[0:end:3].translate(STRONG), "big")
           & int.from_bytes(pixels[1:end:3].translate(WEAK), "big")
           & int.from_bytes(pixels[2:end:3].translate(WEAK), "big"))
    return bin(red).count("1")


def red(text):
    return '<span style="color:%s">%s</span>' % (RED, text)


def shown_after(blocks, chat, connection=0):
    """The blocks, then a red word to the open chat (of that connection): how long until its red
    shows (none within START_WAIT: shown_ms is None)."""
    def step(session):
        before = red_pixels(session)
        # Timed from when the peer has the batches ready, encoded and framed:
        # that is the sender's work (about a second for 40 lines of 100,000
        # characters in Python), not the console's.
        batches = session.encode(blocks() + [line(red("hello"), chat)])
        started = time.monotonic()
        session.send_encoded(batches, connection)
        try:
            wait_for("the red word", lambda: red_pixels(session) > before, START_WAIT)
            session.found["shown_ms"] = (time.monotonic() - started) * 1000
        except AssertionError:
            session.found["shown_ms"] = None
    return step


def newest_kept(blocks):
    """The blocks, whose last line to the open chat is red: once settled, whether it still shows."""
    def step(session):
        session.red_before = red_pixels(session)
        session.send(blocks())
    step.check = lambda session: session.found.update(kept=red_pixels(session) > session.red_before)
    return step


def serve_translations(texts):
    return lambda session: session.peer.set_tr(translation_set(texts))


# Where the history panel's search line and Retrieve button lie in the main window (window
# coordinates, default layout at WINDOW_SIZE).
HISTORY_SEARCH = (836, 554)
HISTORY_RETRIEVE = (1150, 505)
HISTORY_WORD = "zeppelin"
# The first chat of the history panel's list and its row, and the details pane's text (a window of
# WINDOW_SIZE, default layout; the areas as ImageMagick geometries).
HISTORY_FIRST = (700, 595)
HISTORY_ROW = "600x14+580+588"
DETAILS = "550x120+3+484"

# Every input: (name, setup done before measuring or None, [(step name, step), ...]). A step's name
# that is empty reports under the input's name.
MARKERS = "<--!TIMESTAMP!-->"
# Short lines that an HTML parser built with its assertions on ends the process over.
PARSER_ABORTS = ["<table><svg><desc><![CDATA[x]]>y", "<table><svg><select><desc><select><tr>",
                 "<svg><head><title><select><select></body>",
                 "<template><tr><math><td colspan=3><mtext><select></tr>"]
LONG_FIELD = 500_000
# Each within the line bounds, costly to lay out only together.
PICTURES_BETWEEN_WORDS = ("word " * 40 + '<img src="x.png">') * 510
NESTED_TABLES = "<table><tr><td>" * 8 + ("word " * 20_000)[:100_000] + "</td></tr></table>" * 8
TALL_LINE = '<span style="font-size:48pt">' + "row<br>" * 3999 + "row</span>"
# Words of letters, Latin and Hebrew in turn: each letter a change of direction.
LATIN_HEBREW = ("a\u05e9b\u05dcc\u05d5d\u05dd " * 230)[:2038]
TALL_LINK = '<a href="https://shop.example/" style="font-size:48px">' + "r<br>" * 392 + "</a>"
WORDS_THEN_THAI = (("where is my parcel " * 1500)[:27000]
                   + ('<img src="x.png">' + "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a" * 20) * 380)
# Latin and Arabic letters in turn, a space after each 8,000.
LATIN_ARABIC = " ".join(["a\u0627b\u0644c\u0645d\u0646" * 1000] * 4)[:30_000]
# Hebrew letters with a space after each thousand, each letter and space in a tag of its own.
HEBREW_EACH_TAGGED = "".join("<{0}>{1}</{0}>".format(("b", "i", "u", "em", "strong")[n % 5], letter) for n, letter
                             in enumerate(" ".join(["\u05e9\u05dc\u05d5\u05dd" * 250] * 9)[:8191]))
# Letters of Latin and Hebrew in turn with a blank every 2,000: within every bound, and its plain
# text alone takes seconds to lay out.
TWO_DIRECTIONS = "".join(" " if n % 2000 == 1999 else chr(0x5D0 + n % 27) if n % 2 else chr(0x61 + n % 26)
                         for n in range(100_050))
# Plainly cheap (short, no markup), and some ten milliseconds each to lay out.
CHEAP_TWO_DIRECTIONS = TWO_DIRECTIONS[:1958]
WORDS_AND_PICTURES = ("word " * 40 + '<img src="x.png">') * 483


def coloured(number):
    return '<span style="color:#0000c0">coloured line %d</span>' % number


def typing(number, text, chat="ch1"):
    return ["!client-typing", chat, "v1", "%d %s" % (number, text)]


INPUTS = [
    ("21 unclosed <table><td>x</table> in a chat line", None,
     [("", send(lambda: [line("<table><td>x</table>" * 21)]))]),
    ("100,000 time markers in a chat line", None, [("", send(lambda: [line(MARKERS * 100_000)]))]),
    ("250,000 time markers in a chat line", None, [("", send(lambda: [line(MARKERS * 250_000)]))]),
    ("100,000 time markers as a server !warning", None, [("", send(lambda: [["!warning", MARKERS * 100_000]]))]),
    ("250,000 time markers as a server !warning", None, [("", send(lambda: [["!warning", MARKERS * 250_000]]))]),
    ("120,000 x \"x U+00A0\" in a chat line", None, [("", send(lambda: [line("x\u00a0" * 120_000)]))]),
    ("60 letters x 4,000 U+0301 in a chat line", None,
     [("", send(lambda: [line(marks(60, 4000))])), ("then the window resized", resize)]),
    ("30 lines of 1,490 <table><tr><td></table>", None,
     [("", send(lambda: lines(["<table><tr><td></table>" * 1490] * 30)))]),
    ("a visitor's page address of 500,000 characters, the chat opens", None,
     [("", send(lambda: open_chat(2, location="https://shop.example/" + "p" * 499_979)))]),
    ("a visitor's page address of 1 MB, the chat opens", None,
     [("", send(lambda: open_chat(2, location="https://shop.example/" + "p" * (MB - 21))))]),
    ("a visitor's nick of 1 MB, the chat opens", None,
     [("", send(lambda: [visitor(2, "ch2", nick="N" * MB), ["!start-chat", "ch2", ""]])),
      ("then the nick changes", send(lambda: [["!client-data-update", "v2", "nick", "M" * MB]]))]),
    ("2,000 !information lines", None,
     [("", send(lambda: [["!information", "Server notice %d" % n] for n in range(2000)]))]),
    ("5,000 custom client columns x 400 clients", None,
     [("", send(lambda: [domain_data(nick="Tom", **{"client_info::custom": ";".join(
         "f%d:Column %d" % (n, n) for n in range(5000))})] + [
         visitor(100 + n, "w%d" % n, secondary="1", **{"f%d" % k: "value %d" % k for k in range(10)})
         for n in range(400)]))]),
    ("300,000 schedule rules at !domain-data", None,
     [("", send(lambda: [domain_data(nick="Tom", **{"schedule::rules": schedule_rules(300_000)})])),
      ("then the next !domain-data", send(lambda: [domain_data(nick="Tom", **{
          "schedule::rules": schedule_rules(300_000)})]))]),
    ("a history reply of 518,000 distinct words", history_search, [("", history_words(518_000))]),
    ("a translation set of 3,000,000 one-letter texts", serve_translations(3_000_000),
     [("", send(lambda: [["!clear", "me", "", "11", "chat"]])), ("then the next start", restart)]),
    ("500 lines of combining marks, debug window open", open_debug_window,
     [("", send(lambda: [line("x", chat="gone-" + marks(10, 400)) for _ in range(500)]))]),
    ("the same 500 lines, debug window closed", None,
     [("", send(lambda: [line("x", chat="gone-" + marks(10, 400)) for _ in range(500)]))]),
    ("<img width=100000 height=100000> in a chat line", None,
     [("", send(lambda: [line('<img src="x.png" width=100000 height=100000>')]))]),
    ("style=\"font-size:100000px\" in a chat line", None,
     [("", send(lambda: [line('<span style="font-size:100000px">big</span>')]))]),
    ("10,000 canned responses arrive", None,
     [("", send(lambda: [canned(n) for n in range(10_000)])),
      ("then one changed by a colleague", send(lambda: [canned(5000, "Changed by a colleague.")])),
      ("then one removed by a colleague", send(lambda: [["!canned-data", "k5001", ""]]))]),
    ("30 open chats, then 10,000 supporters arrive", send(lambda: [b for n in range(2, 32) for b in open_chat(n)]),
     [("", send(lambda: [supporter(n) for n in range(10_000)])),
      ("then one supporter changes", send(lambda: [supporter(5000, "busy")]))]),
    ("1,000 open chats", None,
     [("", send(lambda: [b for n in range(2, 1002) for b in open_chat(n)])),
      ("then one visitor renamed", send(lambda: [["!client-data-update", "v500", "nick", "Renamed"]]))]),
    ("4 short lines that abort an HTML parser, in a chat line", None,
     [("", send(lambda: lines(PARSER_ABORTS)))]),
    ("4 short lines that abort an HTML parser, as !information and !message", None,
     [("", send(lambda: [["!information", text] for text in PARSER_ABORTS]
                + [["!message", "m%d" % n, text, ""] for n, text in enumerate(PARSER_ABORTS)]))]),
    ("one tag of 100,000 distinct attribute names in a chat line", None,
     [("", send(lambda: [line("<b " + " ".join("a%d" % n for n in range(100_000)) + ">x</b>")]))]),
    ("1,000 <b> of 170 attributes in a chat line", None,
     [("", send(lambda: [line(("<b " + " ".join("a%d=1" % n for n in range(170)) + ">") * 1000 + "x")]))]),
    ("16,000 <html> start tags with new attribute names in a chat line", None,
     [("", send(lambda: [line("".join("<html a%d=1>" % n for n in range(16_000)) + "x")]))]),
    ("16,383 <b> then 475,000 letters in a chat line", None,
     [("", send(lambda: [line("<b>" * 16_383 + "x" * 475_000)]))]),
    ("<img height=\"9000000\"><br>x in a chat line", None,
     [("", send(lambda: [line('<img height="9000000"><br>x')])), ("then the window resized", resize)]),
    ("75 lines of 8,000 <br>", None,
     [("", send(lambda: lines(["<br>" * 8000] * 75))), ("then the window resized", resize)]),
    ("8,190 list items in a chat line", None,
     [("", send(lambda: [line("<ul>" + "<li>x</li>" * 8190 + "</ul>")]))]),
    ("8,190 <img> in a chat line", None, [("", send(lambda: [line('<img src="x.png">' * 8190)]))]),
    ("8,000 font faces in a chat line", None,
     [("", send(lambda: [line("".join('<font face="Face %d">x</font>' % n for n in range(8000)))]))]),
    ("8,000 font-family styles in a chat line", None,
     [("", send(lambda: [line("".join('<span style="font-family:Family %d">x</span>' % n
                                      for n in range(8000)))]))]),
    ("47,660 <--!CNS!--> in a chat line", None, [("", send(lambda: [line("<--!CNS!-->" * 47_660)]))]),
    ("47,660 <--!CNS!--> as a server !warning", None,
     [("", send(lambda: [["!warning", "<--!CNS!-->" * 47_660]]))]),
    ("43,688 <--!TXTS!--> in a chat line", None, [("", send(lambda: [line("<--!TXTS!-->" * 43_688)]))]),
    ("200 canned responses of 60,000 characters of distinct words", None,
     [("", send(lambda: [canned(n, distinct_words(n * 6700, 60_000)) for n in range(200)]))]),
    ("4,000 clients of 65,000 characters", None,
     [("", send(lambda: [visitor(100 + n, "w%d" % n, secondary="1", note="n" * 65_000) for n in range(4000)]))]),
    ("4,000 supporters of 65,000 characters", None,
     [("", send(lambda: [record("!domain-user", "u%d" % n, {"nick": "Supporter %d" % n, "status": "available",
                                                            "note": "n" * 65_000}) for n in range(4000)]))]),
    ("300 server messages with link addresses of 500,000 characters", None,
     [("", send(lambda: [["!message", "m%d" % n, "Read this",
                          "https://shop.example/" + "p" * (LONG_FIELD - 21)] for n in range(300)]))]),
    ("300 server messages with ids of 500,000 characters", None,
     [("", send(lambda: [["!message", "%d" % n + "m" * LONG_FIELD, "Read this", ""] for n in range(300)]))]),
    ("300 chat invitations with chat names of 500,000 characters", None,
     [("", send(lambda: [["!chat-invitation", "u1", "%d" % n + "c" * LONG_FIELD, ""] for n in range(300)]))]),
    ("300 requests to join chats with names of 500,000 characters", None,
     [("", send(lambda: [["!would-like-to-join-chat", "u1", "%d" % n + "c" * LONG_FIELD] for n in range(300)]))]),
    ("300 chat transfers with chat names of 500,000 characters", None,
     [("", send(lambda: [["!chat-transfer", "%d" % n + "c" * LONG_FIELD, "u1"] for n in range(300)]))]),
    ("a batch of 12 MB: 119 lines of 70,000 characters", None,
     [("", one_batch(lambda: lines(["%d " % n + "word " * 14_000 for n in range(119)])))]),
    ("600 lines of 100,000 characters", None,
     [("", send(lambda: lines(["%d " % n + "word " * 20_000 for n in range(600)])))]),
    ("120,000 short lines", None, [("", send(lambda: lines(["Line %d" % n for n in range(120_000)])))]),
    ("10,000 supporters in chats and 5,000 waiting clients", None,
     [("", send(lambda: [supporter(n) for n in range(10_000)]
                + [["!domain-user-chats", "u%d" % n, "s%d" % n, ""] for n in range(10_000)]
                + [visitor(10_000 + n, "q%d" % n, secondary="") for n in range(5000)])),
      ("then one supporter changes", send(lambda: [supporter(5000, "busy")]))]),
    ("a past chat of 40 lines of 4,000 rows at 48 pt", history_search,
     [("", past_chat(40, TALL_LINE)), ("then the window resized", resize)]),
    ("510 <img> each after 40 words in a chat line", None,
     [("", send(lambda: [line(PICTURES_BETWEEN_WORDS)])), ("then the window resized", resize)]),
    ("510 <img> each after 40 words as a server !information", None,
     [("", send(lambda: [["!information", PICTURES_BETWEEN_WORDS]]))]),
    ("8 nested one-cell tables around 100,000 characters in a chat line", None,
     [("", send(lambda: [line(NESTED_TABLES)])), ("then the window resized", resize)]),
    ("a server !information of 524,287 characters with one <", None,
     [("", send(lambda: [["!information", "x" * 262_143 + "<" + "y" * 262_143]]))]),
    ("1,000 chats each with four texts of 65,000 characters", send(lambda: [b for n in range(2, 1002)
                                                                             for b in open_chat(n)]),
     [("", send(lambda: [block for n in range(2, 1002) for block in (
         ["!chat-http-notification", "ch%d" % n, "h" * 65_000], ["!chat-customization", "ch%d" % n, "c" * 65_000],
         ["!chat-supporter", "ch%d" % n, "s" * 65_000],
         ["!chat-meta", "ch%d" % n, "is_client", "1", "nick", "n" * 65_000, ""])]))]),
    ("one line of 100,000 characters in each of 300 chats", send(lambda: [b for n in range(2, 302)
                                                                           for b in open_chat(n)]),
     [("", send(lambda: [line("%d " % n + "word " * 20_000, "ch%d" % n) for n in range(2, 302)]))]),
    ("40 unasked batches of 10 MB while the window works on one slow line", None,
     [("", pushed(40, 10_000_000, first=lambda: [line("<b>" * 16_383 + "x" * 475_000)]))]),
    ("2,000 unasked file requests of 64 KB", None, [("", pushed(2000, 65_000, files=True))]),
    ("20,000 clients of 64,000 characters", None,
     [("", send(lambda: [visitor(100 + n, "w%d" % n, secondary="1", note="n" * 64_000) for n in range(20_000)]))]),
    ("400 lines of 57 links each naming new font families", None,
     [("", send(lambda: lines(["".join('<a style="font-family:F%d">ab</a>' % (n * 57 + k + 10_000) for k in range(57))
                               for n in range(400)])))]),
    ("100 lines of 2,038 characters of Latin and Hebrew letters in turn", None,
     [("", send(lambda: lines([LATIN_HEBREW] * 100))), ("then the window resized", resize)]),
    ("a past chat of 500 lines, each a 48 px link around 392 <br>", history_search,
     [("", past_chat_opened(500, TALL_LINK)), ("then the window resized", resize)]),
    ("a past chat of 3,000 lines of 2,000 characters", history_search,
     [("", past_chat_opened(3000, ("word " * 400)[:2000]))]),
    ("1,800 lines of 100,000 characters", None,
     [("", send(lambda: lines(["%d " % n + "word " * 20_000 for n in range(1800)])))]),
    ("600 lines of 27,000 characters of words, then 380 <img> each followed by Thai", None,
     [("", send(lambda: lines(["%d " % n + WORDS_THEN_THAI for n in range(600)])))]),
    # The chat started last is the open one.
    ("one line of words then <img> and Thai in each of 40 chats, then a red word to the open one",
     send(lambda: [b for n in range(2, 42) for b in open_chat(n)]),
     [("", shown_after(lambda: [line(WORDS_THEN_THAI, "ch%d" % n) for n in range(1, 41)], "ch41"))]),
    ("one line of 100,050 letters, Latin and Hebrew in turn, a blank every 2,000", None,
     [("", send(lambda: [line(TWO_DIRECTIONS)])), ("then the window resized", resize)]),
    ("four such lines of 100,050 letters in one batch", None,
     [("", one_batch(lambda: lines([TWO_DIRECTIONS] * 4))), ("then the window resized", resize)]),
    ("20 coloured lines, then 1,200 lines of 1,958 Latin and Hebrew letters, in one batch", None,
     [("", one_batch(lambda: lines([coloured(n) for n in range(20)] + [CHEAP_TWO_DIRECTIONS] * 1200)))]),
    ("300 lines of 1,958 Latin and Hebrew letters", None, [("", send(lambda: lines([CHEAP_TWO_DIRECTIONS] * 300)))]),
    # The chat started last is the open one.
    ("60 lines of 100,050 Latin and Hebrew letters in another chat, then a red word to the open one",
     send(lambda: open_chat(2)), [("", shown_after(lambda: lines([TWO_DIRECTIONS] * 60), "ch2"))]),
    ("150 lines of 105,000 characters of words and pictures in another chat, then a red word to the open one",
     send(lambda: open_chat(2)), [("", shown_after(lambda: lines([WORDS_AND_PICTURES] * 150), "ch2"))]),
    ("800 typing notices of 100,000 characters behind 30 slow lines", None,
     [("", send(lambda: lines([NESTED_TABLES] * 30) + [typing(n, "t" * 100_000) for n in range(800)]))]),
    # The open chat's lines come first and are the oldest, so its transcript is the first asked to
    # give way.
    ("10 chats of 800 lines of 40 characters, past the connection's budget", send(lambda: [
        b for n in range(2, 11) for b in open_chat(n)]),
     [("", newest_kept(lambda: [line(text, "ch%d" % n, 60 if n == 10 else 0) for n in (10,) + tuple(range(1, 10))
                                for text in
                                ["%-40d" % k for k in range(799)]
                                + [red("%-40s" % "newest") if n == 10 else "%-40s" % "newest"]]))]),
    # Inputs the hold-time search (bench/hold_search.py) found past its bounds, made smaller.
    ("1,200 lines of a one-cell table to each of 9 other chats, then a red word to the open one",
     send(lambda: [b for n in range(2, 11) for b in open_chat(n)]),
     [("", shown_after(lambda: [line("%d <table><tr><td>x</td></tr></table>" % k, "ch%d" % n) for k in range(1200)
                                for n in range(1, 10)], "ch10"))]),
    ("78 lines of 8,191 Hebrew letters, each in a tag of its own, to another chat, then a red word to the open one",
     send(lambda: open_chat(2)),
     [("", shown_after(lambda: [line("%d %s" % (k, HEBREW_EACH_TAGGED)) for k in range(78)], "ch2"))]),
    ("1,200 lines of 30,000 Latin and Arabic letters in turn to another chat, then a red word to the open one",
     send(lambda: open_chat(2)),
     [("", shown_after(lambda: [line("%d %s" % (k, LATIN_ARABIC)) for k in range(1200)], "ch2"))]),
    ("900 lines of 1,020 Latin and Hebrew letters in turn to another chat, then a red word to the open one",
     send(lambda: open_chat(2)),
     [("", shown_after(lambda: [line("%d %s" % (k, LATIN_HEBREW[:1020])) for k in range(900)], "ch2"))]),
]


def step_names():
    return ["%s: %s" % (name, step_name) if step_name else name for name, _, steps in INPUTS
            for step_name, _ in steps]


# -- measuring ----------------------------------------------------------------

class Prober(threading.Thread):
    """Asks the console every PROBE_EVERY seconds over its instance socket and keeps the longest answer,
    and the highest resident memory read with each question; every answer as (asked at, seconds) in
    answers."""

    def __init__(self, path, pid):
        super().__init__(name="hold-prober", daemon=True)
        self.path, self.pid = path, pid
        self.longest = 0.0
        self.answers = []
        self.peak = rss_bytes(pid)
        self.asked_at = None
        self.lock = threading.Lock()
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.is_set():
            began = time.monotonic()
            with self.lock:
                self.asked_at = began
            try:
                with socket.socket(socket.AF_UNIX) as sock:
                    sock.connect(self.path)
                    sock.sendall(EMPTY_COMMAND)
                    sock.shutdown(socket.SHUT_WR)
                    while sock.recv(64):
                        pass
            except OSError:
                pass
            try:
                resident = rss_bytes(self.pid)
            except (OSError, RuntimeError):
                # The console ended (a restart step) and is not yet reaped, or is gone.
                resident = 0
            with self.lock:
                self.longest = max(self.longest, time.monotonic() - began)
                self.answers.append((began, time.monotonic() - began))
                self.asked_at = None
                self.peak = max(self.peak, resident)
            self.stopping.wait(max(0.0, began + PROBE_EVERY - time.monotonic()))

    def held(self):
        """The longest answer so far, an unanswered question counted as far as it has waited."""
        with self.lock:
            waiting = time.monotonic() - self.asked_at if self.asked_at is not None else 0.0
            return max(self.longest, waiting)

    def stop(self):
        held = self.held()
        self.stopping.set()
        return held


class Cut(Exception):
    pass


# The supporters the console logs in as, one a connection (each a connection of its own to the peer).
USERS = ("tom", "ann", "bob", "eve")


class Session:
    """One console in a private home, logged in to the chat peer over `connections` connections (at
    most len(USERS)), one chat open on the first."""

    def __init__(self, desktop, program, cert, key, connections=1):
        self.desktop, self.program = desktop, program
        self.users = USERS[:connections]
        self.home = PrivateHome()
        self.keyring = KeyringSession(self.home)
        self.peer = ChatPeer(ChatConfig(cert=cert, key=key, grid_name="Bench Grid",
                                        accounts={user: "pw" for user in self.users}, keep_alive=60,
                                        lifetime=3600), out=None)
        self.peer.start()
        self.peer_running = True
        self.process = self.chat = None
        # Each connection's session at the peer, and the batches sent on each in the step measured.
        self.chats = []
        self.batches = [0] * connections
        self.home.write_settings([{"server": "127.0.0.1:%d/direct" % self.peer.port, "user": user,
                                   "password": "pw"} for user in self.users])
        with open(self.home.settings_file, encoding="utf-8") as text:
            settings = text.read()
        with open(self.home.settings_file, "w", encoding="utf-8") as out:
            out.write(settings.replace("[General]\n", "[General]\nlangChosen=true\n", 1))

    def start(self):
        env = self.desktop.env(self.home.env(self.keyring.address))
        with open(os.path.join(self.home.root, "output.log"), "ab") as log:
            self.process = subprocess.Popen([self.program], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                            env=env)

    def log_in(self):
        self.start()
        self.chats = []
        for user in self.users:
            chat = self.peer.wait_chat(user, START_WAIT)
            chat.wait_get(START_WAIT)
            chat.send_lines(CONSOLE_LOGIN)
            self.chats.append(chat)
        self.chat = self.chats[0]
        self.window = self.desktop.window_of(self.process.pid, CONSOLE_TITLE, START_WAIT)
        self.desktop.xdotool("windowsize", "--sync", self.window, *WINDOW_SIZE)
        self.desktop.xdotool("windowactivate", "--sync", self.window)
        self.send(open_chat(1))

    def click(self, x, y):
        self.desktop.xdotool("mousemove", "--window", self.window, str(x), str(y), "click", "1")

    def restart(self):
        """The console ended and started again in the same home, with no server, up to its window."""
        end(self.process)
        self.peer.stop()
        self.peer_running = False
        self.start()
        self.window = self.desktop.window_of(self.process.pid, CONSOLE_TITLE, START_WAIT)

    def send(self, blocks, connection=0):
        self.send_encoded(self.encode(blocks), connection)

    @staticmethod
    def encode(blocks):
        """The blocks as the peer's batches of about BATCH_BYTES, each framed as the answer to
        a "get": (framed bytes, batch bytes, line count) each."""
        batches, batch, size = [], [], 0

        def framed(lines):
            data = chat_lines.encode_batch(lines)
            return chat_session.frame_batch(data), len(data), len(lines)

        for block in blocks:
            batch += block
            size += sum(len(word) for word in block) * 3
            if size > BATCH_BYTES:
                batches.append(framed(batch))
                batch, size = [], 0
        if batch:
            batches.append(framed(batch))
        return batches

    def send_encoded(self, batches, connection=0):
        for framed, length, count in batches:
            self.chats[connection].send_framed(framed, length, count, "lines")
            self.batches[connection] += 1

    def wait_gets(self, gets, deadline):
        """Until each connection's console asked for the next batch after those sent since it had
        asked gets[connection] times (its transport has taken them in), or the deadline."""
        wait_for("the console's next get", lambda: all(
            chat.gets >= asked + sent for chat, asked, sent in zip(self.chats, gets, self.batches))
            or time.monotonic() > deadline, max(0.0, deadline - time.monotonic()) + 1)

    @property
    def socket_path(self):
        return os.path.join(self.home.runtime, INSTANCE_SOCKET)

    def idle_ticks(self):
        """The ticks the console spends in SETTLE_SECONDS as it is (answering the prober, say)."""
        ticks = clock_ticks(self.process.pid)
        time.sleep(SETTLE_SECONDS)
        return clock_ticks(self.process.pid) - ticks

    def settle(self, deadline, allowance=0):
        """Waits until the console spends no more than SETTLE_TICKS ticks (and the allowance) in
        SETTLE_SECONDS."""
        ticks, since = clock_ticks(self.process.pid), time.monotonic()
        while True:
            if self.process.poll() is not None:
                raise RuntimeError("the console ended with %d" % self.process.returncode)
            time.sleep(0.1)
            now = time.monotonic()
            if now - since >= SETTLE_SECONDS:
                latest = clock_ticks(self.process.pid)
                if latest - ticks <= SETTLE_TICKS + allowance:
                    return
                ticks, since = latest, now
            if now > deadline:
                raise Cut()

    def close(self):
        if self.process is not None:
            end(self.process)
        if self.peer_running:
            self.peer.stop()
        self.keyring.close()
        self.home.__exit__(None, None, None)


def measure_step(session, step, cap):
    """(held seconds, growth bytes, peak growth bytes, cut) of one step; what it looked for in
    session.found."""
    session.settle(time.monotonic() + START_WAIT)
    before = rss_bytes(session.process.pid)
    session.found = {}
    prober = Prober(session.socket_path, session.process.pid)
    prober.start()
    # Each answer costs the console a little (with the debug window open, a line shown).
    probing = session.idle_ticks()
    gets = [chat.gets for chat in session.chats]
    session.batches = [0] * len(session.chats)
    started = time.monotonic()
    step(session)
    if step is restart:
        before = session.baseline
    cut = False
    try:
        session.wait_gets(gets, started + cap)
        session.settle(started + cap, probing)
    except Cut:
        cut = True
    held = prober.stop()
    prober.join(cap)
    if hasattr(step, "check"):
        step.check(session)
    return held, rss_bytes(session.process.pid) - before, prober.peak - before, cut


def measure(program, only=None, cap=DEFAULT_CAP, report=print):
    """[{name, held_ms, growth_mb, cut}] for every step of the inputs whose name holds only."""
    folder = tempfile.mkdtemp(prefix="hold-times-")
    cert, key = os.path.join(folder, "peer.crt"), os.path.join(folder, "peer.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=peer.test"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    results = []
    desktop = Desktop(START_WAIT)
    baseline = None
    try:
        for name, setup, steps in INPUTS:
            if only and only.lower() not in name.lower():
                continue
            session = Session(desktop, program, cert, key)
            try:
                session.log_in()
                # Used once it is still, as a supporter uses a window once it has come up: a chat
                # the server opens at the start comes in front at a pause in the typing.
                session.settle(time.monotonic() + START_WAIT)
                if baseline is None:
                    baseline = rss_bytes(session.process.pid)
                session.baseline = baseline
                if setup is not None:
                    setup(session)
                reached = True
                for step_name, step in steps:
                    shown = "%s: %s" % (name, step_name) if step_name else name
                    if not reached:
                        results.append({"name": shown, "held_ms": None, "growth_mb": None, "cut": True})
                        continue
                    try:
                        held, growth, peak, cut = measure_step(session, step, cap)
                    except RuntimeError as ended:
                        # A console that ended is this input's finding, not the end of the run.
                        results.append({"name": shown, "held_ms": None, "growth_mb": None, "cut": True,
                                        "ended": str(ended)})
                        report(row_text(results[-1]))
                        reached = False
                        continue
                    results.append({"name": shown, "held_ms": held * 1000, "growth_mb": growth / MB,
                                    "peak_mb": peak / MB, "cut": cut, **session.found})
                    report(row_text(results[-1]))
                    reached = not cut
            finally:
                session.close()
    finally:
        area = _X_AREAS.pop(desktop.display, None)
        if area:
            area.close()
        desktop.close()
        shutil.rmtree(folder, ignore_errors=True)
    return results


def row_text(result):
    if result.get("ended"):
        return "%-90s %25s" % (result["name"][:90], result["ended"][:25])
    if result["held_ms"] is None:
        return "%-90s %12s %12s" % (result["name"][:90], "not reached", "")
    sign = "≥ " if result["cut"] else ""
    looked = ""
    if "shown_ms" in result:
        looked = " shown %s" % ("after %.0f ms" % result["shown_ms"] if result["shown_ms"] is not None
                                else "not within %.0f s" % START_WAIT)
    if "kept" in result:
        looked = " newest line %s" % ("kept" if result["kept"] else "lost")
    return "%-90s %12s %12s %12s%s" % (result["name"][:90], "%s%.0f ms" % (sign, result["held_ms"]),
                                       "%s%.1f MB" % (sign, result["growth_mb"]), "%.1f MB" % result["peak_mb"],
                                       looked)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("console")
    parser.add_argument("--only", metavar="TEXT", help="only the inputs whose name holds TEXT (any case)")
    parser.add_argument("--cap", type=float, default=DEFAULT_CAP, help="seconds a step may take before it is cut")
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args()
    print("%-90s %12s %12s %12s" % ("input", "held", "growth", "peak"), file=sys.stderr if args.json else sys.stdout)
    results = measure(args.console, args.only, args.cap,
                      report=lambda text: print(text, file=sys.stderr if args.json else sys.stdout, flush=True))
    if args.json:
        print(json.dumps(results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
