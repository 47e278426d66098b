#!/usr/bin/env python3
"""A random search for what a server and its visitors can send that holds the console's window.

Each mix is drawn from a grammar of what reaches the console from outside,
from a seed of its own: how many connections (1 to 3) and open chats on each
(1 to 300), then a few acts one after the other, sent while the console is
still busy with those before:

- lines: a number of chat lines (1 to 1,800, in batches of up to 4 MB, as one
  batch of up to the peer's frame, or one a batch) to the focused chat, one
  other chat, all others or all, from the visitor, a colleague or the
  supporter himself;
- typing: typing notices (1 to 2,000) of visitors or colleagues, one or
  several typists a chat, to the same choice of chats;
- past: a past chat of 1 to 3,000 lines asked for in the history panel and
  shown in the details pane (with one connection; before any resize, as
  the panel's places are those of the window's first layout);
- resize: the main window to another size (300 to 1,600 pixels wide);
- switch: Ctrl+Tab or Ctrl+Shift+Tab pressed once or more (the tabs in the
  order their chats opened);
- pause: up to 3 s.

A text (of a line or a typing notice) is drawn from scripts and their
mixtures (Latin, Hebrew, Arabic, Thai, CJK, letters under combining marks,
emoji and their sequences, digits), mixed one letter, one word or a run of
each at a time; with a break opportunity (space, no-break space, zero-width
space or line feed) every so many characters or none; with bidi controls
(embeddings and overrides U+202A-U+202E, isolates U+2066-U+2069) around
words, left open, nested deep or after every letter; and with markup in
layers over pieces of it (bold, italic, underline, links, fonts, styles of
size and family, pictures, tables nested, lists, line breaks, paragraphs,
preformatted text, the chat line's markers, tags of many attributes or one
long value, start tags left open). Its length lies around a bound of the
console where one is near (the line bounds of model/tovani_html_bounds.cpp:
characters, tags, elements, cells, tag length, attributes and value length,
the run without a break, marks of a cluster; the plainly cheap 2,048, the
parts of 4,096 and probes of 8,192 of model/tovani_layout_gate.cpp and the
look-ahead of 4,096 of model/tovani_bounds_ahead.h), otherwise anywhere up
to 524,288. What one mix sends is bounded (MIX_BYTES encoded).

Every mix gets a fresh console as bench/hold_times.py starts one (its
machinery is used here: a private home, the chat peer in this process, one
private X server for the run, the window 1200x800), with its chats opened and
settled. Then its acts run, the window goes back to its first size, and a red
word is sent at once to the chat focused then. Measured, for the whole mix
until the console settles (at most --cap seconds for the acts and as many
again from the word, then "cut"): held, the
longest the GUI thread took to answer (the single-instance prober of
hold_times.py), at which act and when; shown, how long until the red word
showed in the focused chat's transcript (looked for anywhere below the chat
tabs: after a resize the docks keep their new sizes); peak, the highest
resident memory less before the mix; growth, the same once settled.

A mix fails when the window was held 1 s or more, the red word showed 2 s
or more after it was sent, plus the time the peer and the transport need to
carry what went before it on its connection (at CARRIED_MB_PER_S; judged only
where the focused chat itself got no more than OWN_LINES_JUDGED of the mix's
lines, which come first), or the memory grew by 100 MB or more at its peak,
or the console ended. How long the word waited at the peer (until the console
asked for the batch that carries it) is shown too.

Usage:
  bench/hold_search.py CONSOLE [--minutes M] [--seed N] [--mixes K] [--cap S] [--log FILE]
      mixes from seed N on (N, N+1, ...) until M minutes or K mixes; each
      mix's line is printed as it ends, the worst at the end; with --log each
      mix's figures and spec are appended as a JSON line
  bench/hold_search.py CONSOLE --seed N --mixes 1      one mix again
  bench/hold_search.py CONSOLE --spec JSON              a mix as a spec (a logged "spec")
  bench/hold_search.py CONSOLE --shrink (--seed N | --spec JSON) [--tries T]
      a failing mix made smaller, one step at a time, while it still fails in one of the
      same ways (each try a run of its own); the smallest is printed with its spec
  bench/hold_search.py --describe N                     the mix of seed N, without running it
"""

import argparse
import copy
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

import hold_times
from chat_session import frame_batch  # noqa: E402  (hold_times puts the peer's folder on the path)
from e2e_desktop import Desktop  # noqa: E402
from receive_lines import rss_bytes  # noqa: E402
from session import PeerError  # noqa: E402

MB = 1024 * 1024
DEFAULT_CAP = 40.0
HELD_LIMIT_MS = 1000
SHOWN_LIMIT_MS = 2000
PEAK_LIMIT_MB = 100
OWN_LINES_JUDGED = 10
# What the peer and the transport carry to the console in a second here (238 MB of lines the
# console ignores in 1.5 to 1.75 s): the red word may show that much later for each MB that went
# before it on its connection.
CARRIED_MB_PER_S = 150
# What one mix sends at most, percent-encoded: what the console is asked to
# take in, and what this process holds at once.
MIX_BYTES = 256 * MB
# The peer's frame holds 16,000,000 bytes of a batch.
ONE_BATCH_BYTES = 15_500_000
BATCH_BYTES = hold_times.BATCH_BYTES
SIZES = [(1200, 800), (1000, 700), (800, 600), (1600, 900), (640, 480), (400, 300), (300, 700)]
# Where the chat input lies in the window at its first size: a click there gives the chat's pane
# the keys again after the history panel had them.
CHAT_INPUT = (733, 437)
# Where the red word is looked for: the window below the chat tabs (whose chats with unread lines
# are red too, as is the button that closes a tab). The docks keep the sizes a resize gave them,
# so after one the transcript no longer stands where it did at first; nothing else there is red.
BELOW_TABS = "1190x680+5+108"

# -- the texts ----------------------------------------------------------------

LATIN = "abcdefghijklmnopqrstuvwxyz"
HEBREW = "".join(chr(c) for c in range(0x05D0, 0x05EB))
ARABIC = "".join(chr(c) for c in range(0x0627, 0x064B) if c not in range(0x063B, 0x0641))
THAI_CONSONANTS = "".join(chr(c) for c in range(0x0E01, 0x0E2F))
THAI_MARKS = "\u0e31\u0e34\u0e35\u0e36\u0e37\u0e38\u0e39\u0e47\u0e48\u0e49\u0e4a\u0e4b\u0e4c"
THAI_VOWELS = "\u0e30\u0e32\u0e33\u0e40\u0e41\u0e42\u0e43\u0e44"
CJK = "".join(chr(c) for c in range(0x4E00, 0x4E00 + 3000)) + "".join(chr(c) for c in range(0x3041, 0x3097))
DIGITS = "0123456789.,;:!?()[]-/'\"%#@*+="
COMBINING = "".join(chr(c) for c in range(0x0300, 0x0370))
EMOJI = ([chr(c) for c in range(0x1F600, 0x1F650)]
         + ["\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", "\U0001F44D\U0001F3FD",
            "\U0001F1EE\U0001F1F1", "\U0001F1EF\U0001F1F5", "1\uFE0F\u20E3", "\u2764\uFE0F",
            "\U0001F3F3\uFE0F\u200D\U0001F308", "\U0001F9D1\U0001F3FF\u200D\U0001F4BB"])
SCRIPTS = ["lat", "heb", "ara", "tha", "cjk", "mrk", "emo", "dig"]
SEPARATORS = {"sp": " ", "nbsp": "\u00a0", "zwsp": "\u200b", "nl": "\n"}
# Embeddings and overrides end with PDF, isolates with PDI.
EMBEDDINGS = ["\u202a", "\u202b", "\u202d", "\u202e"]
ISOLATES = ["\u2066", "\u2067", "\u2068"]
PDF, PDI = "\u202c", "\u2069"
MARKERS = ["<--!CNS!-->", "<--!CNE!-->", "<--!TIMESTAMP!-->", "<--!TXTS!-->", "<--!TXTE!-->"]
COLOURS = ["#0000c0", "#006600", "#555555", "#ff8800", "#8040ff", "#008080"]
FAMILIES = ["serif", "sans-serif", "monospace", "DejaVu Sans", "Nimbus Roman"]
FONT_PX = [6, 12, 20, 48, 100, 400, 5000]

# Bounds a text's length is drawn around: those on the body's characters (a run without a break
# and the look-ahead, a tag's length, the line's characters, drawn twice as often), and those on the
# whole line's HTML (the line's frame of name, time and markers taken off).
BODY_BOUNDS = [2000, 4096, 16 * 1024, 104 * 1024, 104 * 1024]
HTML_BOUNDS = [2048, 4096, 8192, 512 * 1024]
OTHER_LENGTHS = [1, 12, 40, 300, 1000, 1958, 8000, 30_000, 65_536, 100_000, 150_000, 250_000, 524_000]
# Counts the markup is aimed at: cells, elements, tags (model/tovani_html_bounds.cpp).
COUNT_BOUNDS = [4096, 8192, 16384]
LINE_FRAME = len(hold_times.LINE_FORM % "")


def units(rng, script, count, marks):
    """count units (a letter with its marks, an emoji sequence) of a script."""
    alphabet = {"lat": LATIN, "heb": HEBREW, "ara": ARABIC, "cjk": CJK, "dig": DIGITS, "emo": EMOJI}.get(script)
    if alphabet:
        return rng.choices(alphabet, k=count)
    if script == "tha":
        # Consonants with a mark or vowel now and then, as Thai words run without spaces.
        out = rng.choices(THAI_CONSONANTS, k=count)
        for at in range(0, count, 3):
            out[at] += rng.choice(THAI_MARKS) if at % 2 else rng.choice(THAI_VOWELS)
        return out
    if script == "mrk":
        return [letter + "".join(rng.choices(COMBINING, k=marks)) for letter in rng.choices(LATIN, k=count)]
    raise ValueError(script)


def body(spec):
    """The text's characters before markup: scripts mixed, breaks, bidi controls."""
    rng = random.Random(spec["seed"])
    length, scripts = spec["len"], spec["scripts"]
    marks = spec.get("marks", 2)
    # Characters a unit of the script takes, on average.
    widths = {"mrk": marks + 1, "emo": 3, "tha": 1.2}

    def run(script, characters):
        return "".join(units(rng, script, int(characters / widths.get(script, 1)) + 1, marks))

    if len(scripts) == 1 or spec["mix"] == "one":
        text = run(scripts[0], length)
    elif spec["mix"] == "letter":
        streams = [units(rng, script, length // len(scripts) + 1, marks) for script in scripts]
        text = "".join(unit for together in zip(*streams) for unit in together)
    else:
        # "word": each word of the next script; "run": runs of 1 to 300 characters of any.
        runs, at, number = [], 0, 0
        while at < length:
            size = spec["gap"] or 8 if spec["mix"] == "word" else rng.randint(1, 300)
            runs.append(run(scripts[number % len(scripts)] if spec["mix"] == "word" else rng.choice(scripts),
                            size)[:size])
            at += size
            number += 1
        text = "".join(runs)
    text = text[:length]
    gap = spec["gap"]
    words = [text[at:at + gap] for at in range(0, len(text), gap)] if gap else [text]
    bidi = spec["bidi"]
    if bidi == "embed":
        words = [EMBEDDINGS[n % len(EMBEDDINGS)] + word + PDF for n, word in enumerate(words)]
    elif bidi == "isolate":
        words = [ISOLATES[n % len(ISOLATES)] + word + PDI for n, word in enumerate(words)]
    elif bidi == "open":
        words = [rng.choice(EMBEDDINGS + ISOLATES) + word for word in words]
    elif bidi == "deep":
        depth = spec.get("depth", 130)
        words[0] = "".join(rng.choice(EMBEDDINGS + ISOLATES) for _ in range(depth)) + words[0]
    elif bidi == "each":
        words = ["".join(c + rng.choice(EMBEDDINGS + ISOLATES + [PDF, PDI]) for c in word) for word in words]
    return SEPARATORS[spec.get("sep", "sp")].join(words)


def grouped(items, size):
    """Consecutive (html, characters) items joined into groups of at least size characters each."""
    groups, html, characters = [], [], 0
    for piece, count in items:
        html.append(piece)
        characters += count
        if characters >= size:
            groups.append(("".join(html), characters))
            html, characters = [], 0
    if html:
        groups.append(("".join(html), characters))
    return groups


def apply_markup(text, layers, rng):
    """The text with each markup layer (kind, piece size) applied over pieces of at least that many
    of its characters, innermost first (an outer layer's piece holds whole pieces of the inner)."""
    # A layer's pieces are at most MOST_PIECES (what a line reads ends well before: 16,384 tags).
    floor = max(1, len(text) // MOST_PIECES)
    layers = [(kind, size if kind in WHOLE else max(size, floor * (10 if kind == "attr" else 1)))
              for kind, size in layers]
    smallest = min([size for kind, size in layers if kind not in WHOLE] or [max(1, len(text))])
    items = [(text[at:at + smallest], len(text[at:at + smallest])) for at in range(0, len(text), smallest)]
    for kind, size in layers:
        if kind in WHOLE:
            whole = "".join(piece for piece, _ in items)
            items = [({"pre": "<pre>%s</pre>",
                       "open": "<b>" * size + "%s",
                       "longtag": '<a href="https://shop.example/' + "p" * size + '">%s</a>'}[kind] % whole,
                      len(text))]
            continue
        groups = grouped(items, size)
        if kind == "table":
            columns = rng.choice([1, 2, 8, 64])
            depth = rng.choice([1, 1, 2, 8, 9])
            rows = ["<tr>" + "".join("<td>%s</td>" % piece for piece, _ in groups[at:at + columns]) + "</tr>"
                    for at in range(0, len(groups), columns)]
            items = [("<table><tr><td>" * (depth - 1) + "<table>" + "".join(rows) + "</table>"
                      + "</td></tr></table>" * (depth - 1), len(text))]
            continue
        if kind == "li":
            items = [("<ul>" + "".join("<li>%s</li>" % piece for piece, _ in groups) + "</ul>", len(text))]
            continue
        items = [(WRAPS[kind](number, piece, rng), count) for number, (piece, count) in enumerate(groups)]
    return "".join(piece for piece, _ in items)


MOST_PIECES = 20_000
# Characters of a text, so that one line, percent-encoded (up to 12 bytes a character), fits in
# one batch.
MOST_HTML = 1_200_000
# Layers over the whole text, their size a count of their own.
WHOLE = ("pre", "open", "longtag")
TAGS = ["b", "i", "u", "em", "strong"]
PICTURES = ['<img src="x.png">', '<img src="x.png" width="16" height="16">',
            '<img src="x.png" width="100000" height="100000">', '<img src=":/tovani_icons/x.png">']
ATTRIBUTES = {count: "<b " + " ".join("a%d=1" % k for k in range(count)) + ">" for count in (31, 32, 33, 170)}
WRAPS = {
    "b": lambda n, p, rng: "<%s>%s</%s>" % (TAGS[n % 5], p, TAGS[n % 5]),
    "a": lambda n, p, rng: '<a href="https://shop.example/p/%d">%s</a>' % (n, p),
    "font": lambda n, p, rng: '<font face="Face %d" size="%d" color="%s">%s</font>'
    % (n, 1 + n % 7, COLOURS[n % len(COLOURS)], p),
    "span": lambda n, p, rng: '<span style="font-size:%dpx; font-family:%s; color:%s">%s</span>'
    % (FONT_PX[n % len(FONT_PX)], FAMILIES[n % len(FAMILIES)] if n % 3 else "Family %d" % n,
       COLOURS[n % len(COLOURS)], p),
    "img": lambda n, p, rng: p + PICTURES[rng.randrange(len(PICTURES))],
    "br": lambda n, p, rng: p + "<br>",
    "p": lambda n, p, rng: "<p>%s</p>" % p,
    "mk": lambda n, p, rng: p + MARKERS[n % len(MARKERS)],
    "attr": lambda n, p, rng: ATTRIBUTES[(31, 32, 33, 170)[n % 4]] + p + "</b>",
}


def text_of(spec):
    """The HTML of a text spec, at most MOST_HTML characters."""
    return apply_markup(body(spec), spec["markup"], random.Random(spec["seed"] + 1))[:MOST_HTML]


def draw_text(rng, for_line=True):
    """A text spec: its length, scripts, breaks, bidi and markup."""
    spec = {"seed": rng.getrandbits(31)}
    kind = rng.random()
    if kind < 0.35:
        spec["len"] = max(1, rng.choice(BODY_BOUNDS) + rng.choice([-2, -1, 0, 1, 2, -40, 40]))
    elif kind < 0.6 and for_line:
        spec["len"] = max(1, rng.choice(HTML_BOUNDS) - LINE_FRAME + rng.choice([-2, -1, 0, 1, 2]))
    else:
        spec["len"] = rng.choice(OTHER_LENGTHS)
    count = rng.choice([1, 1, 1, 2, 2, 3])
    spec["scripts"] = sorted(set(rng.choices(SCRIPTS, weights=[5, 3, 2, 2, 2, 1, 1, 1], k=count)),
                             key=SCRIPTS.index)
    spec["mix"] = rng.choice(["letter", "word", "run"]) if len(spec["scripts"]) > 1 else "one"
    if "mrk" in spec["scripts"]:
        spec["marks"] = rng.choice([1, 2, 3, 15, 16, 17, 100])
    spec["gap"] = rng.choice([0, 1, 4, 8, 12, 100, 1000, 2000, 4095, 4096, 4097, 8000])
    spec["sep"] = rng.choices(list(SEPARATORS), weights=[6, 1, 1, 1])[0]
    spec["bidi"] = rng.choices(["none", "embed", "isolate", "open", "deep", "each"], weights=[6, 1, 1, 1, 1, 1])[0]
    if spec["bidi"] == "deep":
        spec["depth"] = rng.choice([60, 125, 126, 200, 5000])
    layers = []
    if for_line:
        for _ in range(rng.choice([0, 0, 1, 1, 2, 3])):
            kind = rng.choice(["b", "a", "font", "span", "img", "br", "p", "li", "table", "mk", "attr", "pre",
                               "open", "longtag"])
            if kind == "open":
                size = rng.choice([100, 16_383, 16_384, 16_385])
            elif kind == "longtag":
                size = rng.choice([8000, 8191, 8192, 8193, 16_300, 16_384])
            elif kind == "pre":
                size = 0
            elif rng.random() < 0.3:
                # As many pieces as a bound counts (each piece one to three tags or elements).
                size = max(1, spec["len"] // (rng.choice(COUNT_BOUNDS) + rng.choice([-1, 0, 1])))
            else:
                size = rng.choice([1, 5, 40, 200, 2000, 4096])
            layers.append([kind, size])
    spec["markup"] = layers
    return spec


def describe_text(spec):
    """A text spec in a few words: length, scripts and how mixed, breaks, bidi, markup layers."""
    scripts = "+".join(spec["scripts"]) + ("/" + spec["mix"] if spec["mix"] != "one" else "")
    if "marks" in spec:
        scripts += "%dmk" % spec["marks"]
    gap = "%s%d" % (spec.get("sep", "sp"), spec["gap"]) if spec["gap"] else "nobreak"
    bidi = "" if spec["bidi"] == "none" else " " + spec["bidi"] + (str(spec["depth"]) if "depth" in spec else "")
    markup = " [" + ",".join("%s/%d" % (k, s) for k, s in spec["markup"]) + "]" if spec["markup"] else ""
    return "%s %s %s%s%s" % (amount(spec["len"]), scripts, gap, bidi, markup)


def amount(number):
    """A count as the descriptions write it: 104k, 4,096."""
    if number >= 10_000 and number % 1000 == 0:
        return "%dk" % (number // 1000)
    return "{:,}".format(number)


# -- the mixes ------------------------------------------------------------------

LINE_COUNTS = [1, 2, 3, 5, 10, 20, 40, 60, 100, 150, 300, 600, 1200, 1800]
TYPING_COUNTS = [1, 5, 30, 100, 800, 2000]
TARGETS = ["focus", "other", "others", "all"]


def draw_mix(seed):
    """The mix of a seed: connections with their chats, and acts."""
    rng = random.Random(seed)
    connections = rng.choices([1, 2, 3], weights=[7, 2, 1])[0]
    chats = [rng.choices([1, 2, 3, 5, 10, 20, 40, 100, 300], weights=[3, 3, 2, 3, 2, 2, 2, 1, 1])[0]
             for _ in range(connections)]
    acts = []
    for _ in range(rng.choice([1, 2, 2, 3, 3, 4, 5, 6])):
        # The history panel asks the first connection's server, which with several is not sure.
        kind = rng.choices(["lines", "typing", "past", "resize", "switch", "pause"],
                           weights=[8, 3, 1 if connections == 1 else 0, 3, 2, 3])[0]
        if kind == "past" and any(act["do"] == "past" for act in acts):
            # The search word typed once more would find nothing.
            kind = "pause"
        if kind == "lines":
            acts.append({"do": "lines", "conn": rng.randrange(connections), "to": rng.choice(TARGETS),
                         "n": rng.choice(LINE_COUNTS), "text": draw_text(rng),
                         "batch": rng.choices(["4mb", "one", "each"], weights=[6, 2, 1])[0],
                         "from": rng.choices(["visitor", "colleague", "me"], weights=[6, 2, 1])[0]})
        elif kind == "typing":
            text = draw_text(rng, for_line=False)
            if rng.random() < 0.3:
                text["len"] = rng.choice([100_000, 200_000])
            acts.append({"do": "typing", "conn": rng.randrange(connections), "to": rng.choice(TARGETS),
                         "n": rng.choice(TYPING_COUNTS), "who": rng.choice(["client", "supporter"]),
                         "people": rng.choice([1, 1, 2, 5]), "text": text})
        elif kind == "past":
            text = draw_text(rng)
            text["len"] = min(text["len"], rng.choice([40, 2000, 4000, 100_000]))
            acts.append({"do": "past", "n": rng.choice([1, 40, 500, 3000]), "text": text})
        elif kind == "resize":
            acts.append({"do": "resize", "size": list(rng.choice(SIZES[1:])), "times": rng.choice([1, 1, 2, 5])})
        elif kind == "switch":
            acts.append({"do": "switch", "n": rng.choice([1, 1, 2, 3, -1, -2])})
        else:
            acts.append({"do": "pause", "s": rng.choice([0.2, 0.5, 1.0, 2.0, 3.0])})
    # The history panel's places are those of the window's first layout, which a resize changes.
    past = [number for number, act in enumerate(acts) if act["do"] == "past"]
    resizes = [number for number, act in enumerate(acts) if act["do"] == "resize"]
    if past and resizes and resizes[0] < past[0]:
        acts.insert(resizes[0], acts.pop(past[0]))
    return fitted({"seed": seed, "chats": chats, "acts": acts})


def fitted(mix):
    """The mix with its acts' counts lowered until what it sends fits in MIX_BYTES (and a past
    chat in one frame, lines one a batch in 2,000 batches)."""
    total = 0
    for act in mix["acts"]:
        if act["do"] in ("lines", "typing", "past"):
            each = (encoded_length(text_of(act["text"])) + 200) * copies(mix, act)
            if act["do"] == "past":
                act["n"] = max(1, min(act["n"], ONE_BATCH_BYTES // each))
            if act.get("batch") == "each":
                act["n"] = max(1, min(act["n"], 2000 // copies(mix, act)))
            act["n"] = max(1, min(act["n"], (MIX_BYTES - total) // each))
            total += each * act["n"]
    return mix


def copies(mix, act):
    """Chats each of the act's items goes to."""
    if act["do"] == "past":
        return 1
    count = mix["chats"][act["conn"]]
    return {"focus": 1, "other": 1, "others": max(1, count - 1), "all": count}[act["to"]]


def tab_order(mix):
    """The chats (connection, chat) in the order of their tabs: as they opened."""
    return [(connection, "ch%d" % number) for connection, count in enumerate(mix["chats"])
            for number in range(1, count + 1)]


def focus_path(mix):
    """The focused chat's place in tab_order before each act, and after the last."""
    order = tab_order(mix)
    at, path = len(order) - 1, []
    for act in mix["acts"]:
        path.append(at)
        if act["do"] == "switch":
            at = (at + act["n"]) % len(order)
    return path + [at]


def targets(mix, act, focused):
    """The chats an act's items go to, in its connection, by tab_order place focused."""
    order = tab_order(mix)
    own = [number for number, (connection, _) in enumerate(order) if connection == act["conn"]]
    focus_here = focused if order[focused][0] == act["conn"] else None
    if act["to"] == "focus":
        chosen = [focus_here if focus_here is not None else own[-1]]
    elif act["to"] == "other":
        others = [n for n in own if n != focus_here]
        chosen = [others[0] if others else own[0]]
    elif act["to"] == "others":
        chosen = [n for n in own if n != focus_here] or own
    else:
        chosen = own
    return [order[n][1] for n in chosen]


def where(mix, act, focused):
    """Where an act's items go, in words: a chat, or which chats and how many."""
    chosen = targets(mix, act, focused)
    connection = "c%d:" % act["conn"] if len(mix["chats"]) > 1 else ""
    if len(chosen) == 1:
        return connection + chosen[0]
    return "%s%s %d" % (connection, act["to"], len(chosen))


def describe(mix):
    """The mix in a line: its chats on each connection, its acts, and where the red word goes."""
    order = tab_order(mix)
    path = focus_path(mix)
    parts = ["#%s %s chat%s" % (mix["seed"], "+".join(str(n) for n in mix["chats"]),
                                "s" if sum(mix["chats"]) > 1 else "")]
    for act, focused in zip(mix["acts"], path):
        kind = act["do"]
        if kind == "lines":
            extra = "" if act["batch"] == "4mb" else " " + act["batch"] + (" batch" if act["batch"] == "one" else "")
            extra += "" if act["from"] == "visitor" else " from " + act["from"]
            parts.append("%d line%s>%s: %s%s" % (act["n"], "s" if act["n"] > 1 else "", where(mix, act, focused),
                                                 describe_text(act["text"]), extra))
        elif kind == "typing":
            parts.append("%d %s typing%s>%s: %s" % (act["n"], act["who"],
                                                    " of %d" % act["people"] if act["people"] > 1 else "",
                                                    where(mix, act, focused), describe_text(act["text"])))
        elif kind == "past":
            parts.append("past chat %d: %s" % (act["n"], describe_text(act["text"])))
        elif kind == "resize":
            parts.append("resize %dx%d%s" % (act["size"][0], act["size"][1],
                                             " x%d" % act["times"] if act["times"] > 1 else ""))
        elif kind == "switch":
            parts.append("switch %+d" % act["n"])
        else:
            parts.append("pause %gs" % act["s"])
    final = order[path[-1]]
    parts.append("word>%s%s" % ("c%d:" % final[0] if len(mix["chats"]) > 1 else "", final[1]))
    return " | ".join(parts)


# -- encoding what is sent ----------------------------------------------------

class Encoder:
    """Percent-encodes lines as the peer does (chat_lines.encode_line), each long text once: a
    line is a word or a tuple of pieces written one after the other."""

    def __init__(self):
        self._texts = {}

    def quoted(self, text):
        if len(text) < 256:
            return urllib.parse.quote(text.encode("utf-8"), safe="").encode("ascii")
        key = id(text)
        if key not in self._texts:
            # The text is kept with its encoding, so that its id stays its own.
            self._texts[key] = (text, urllib.parse.quote(text.encode("utf-8"), safe="").encode("ascii"))
        return self._texts[key][1]

    def line(self, word):
        pieces = word if isinstance(word, tuple) else (word,)
        return b"".join(self.quoted(piece) for piece in pieces) + b"\r\n"


def encoded_length(text):
    """The text's length percent-encoded."""
    return len(urllib.parse.quote(text.encode("utf-8"), safe=""))


class Batches:
    """Encoded command blocks gathered into framed batches of up to `limit` bytes (a block is never
    split): (framed, bytes, lines) each, as hold_times.Session.encode makes them."""

    def __init__(self, encoder, limit):
        self.encoder, self.limit = encoder, limit
        self.done, self.pending, self.size, self.count = [], [], 0, 0

    def add(self, block):
        encoded = b"".join(self.encoder.line(word) for word in block)
        if self.pending and self.size + len(encoded) > self.limit:
            self.close()
        self.pending.append(encoded)
        self.size += len(encoded)
        self.count += len(block)

    def close(self):
        if self.pending:
            data = b"".join(self.pending)
            self.done.append((frame_batch(data), len(data), self.count))
        self.pending, self.size, self.count = [], 0, 0
        return self.done


SENDERS = {"visitor": "v1", "colleague": "u5", "me": "me"}


def lines_batches(encoder, act, chats, html):
    batches = Batches(encoder, {"4mb": BATCH_BYTES, "one": ONE_BATCH_BYTES, "each": 1}[act["batch"]])
    now = str(int(time.time()))
    # The line's frame of name, time and markers around each, numbered so that no two are alike.
    head, tail = hold_times.LINE_FORM.split("%s")
    for number in range(act["n"]):
        for chat in chats:
            batches.add(["!chat-line", chat, (head + "%d " % number, html, tail), now, SENDERS[act["from"]], "0"])
    return batches.close()


def typing_batches(encoder, act, chats, text):
    client = act["who"] == "client"
    batches = Batches(encoder, BATCH_BYTES)
    for number in range(act["n"]):
        for chat in chats:
            person = "%s%d" % ("v" if client else "u", 10 + number % act["people"])
            # Each notice a little longer than the one before, as a typist's words grow.
            notice = (text, " %d" % number)
            batches.add(["!client-typing", chat, person, notice] if client else
                        ["!supporter-typing", chat, person, notice, ""])
    return batches.close()


def encode_act(encoder, mix, act, focused):
    """(connection, [(framed, bytes, lines)]) the act sends, or None for an act that sends no lines."""
    if act["do"] == "lines":
        return act["conn"], lines_batches(encoder, act, targets(mix, act, focused), text_of(act["text"]))
    if act["do"] == "typing":
        return act["conn"], typing_batches(encoder, act, targets(mix, act, focused), text_of(act["text"]))
    return None


def own_lines(mix):
    """(lines, typing notices) of the mix that go to the chat focused at its end."""
    order = tab_order(mix)
    path = focus_path(mix)
    final = order[path[-1]]
    lines = notices = 0
    for act, focused in zip(mix["acts"], path):
        if act["do"] in ("lines", "typing") and act["conn"] == final[0] and final[1] in targets(mix, act, focused):
            if act["do"] == "lines":
                lines += act["n"]
            else:
                notices += act["n"]
    return lines, notices


def sent_bytes(mix):
    """About what the mix sends, percent-encoded."""
    total = 0
    for act in mix["acts"]:
        if act["do"] in ("lines", "typing", "past"):
            total += (encoded_length(text_of(act["text"])) + 200) * act["n"] * copies(mix, act)
    return total


# -- running a mix ----------------------------------------------------------------

START_WAIT = hold_times.START_WAIT


def open_chats(session, mix):
    """Opens the mix's chats, one connection after the other (the first has ch1 open), each left
    to settle, so that their tabs stand in tab_order and the last is focused."""
    for connection, count in enumerate(mix["chats"]):
        first = 2 if connection == 0 else 1
        if count >= first:
            session.send([block for number in range(first, count + 1) for block in hold_times.open_chat(number)],
                         connection)
            session.settle(time.monotonic() + 3 * START_WAIT)


def keys_to_the_chat(session):
    """The window in front, its keys in the focused chat's input (the window at its first size)."""
    session.desktop.xdotool("windowactivate", "--sync", session.window)
    session.click(*CHAT_INPUT)


def resize_to(session, size):
    session.desktop.xdotool("windowsize", "--sync", session.window, str(size[0]), str(size[1]))


class Run:
    """One mix as it runs: when each act began, the window's size, what went wrong on the way."""

    def __init__(self):
        self.marks = []
        self.notes = []
        self.size = tuple(int(n) for n in hold_times.WINDOW_SIZE)

    def mark(self, label):
        self.marks.append((time.monotonic(), label))


def do_act(session, run, act, sent):
    """One act of the mix; sent is what it sends, encoded, or None."""
    kind = act["do"]
    if sent is not None:
        session.send_encoded(sent[1], sent[0])
    elif kind == "resize":
        first = tuple(int(n) for n in hold_times.WINDOW_SIZE)
        for turn in range(act["times"]):
            run.size = tuple(act["size"]) if turn % 2 == 0 else first
            resize_to(session, run.size)
            if turn + 1 < act["times"]:
                time.sleep(0.2)
    elif kind == "switch":
        if session.desktop.active_window() != session.window:
            session.desktop.xdotool("windowactivate", "--sync", session.window)
        keys = "ctrl+Tab" if act["n"] > 0 else "ctrl+shift+Tab"
        session.desktop.xdotool("key", "--delay", "60", *[keys] * abs(act["n"]))
    elif kind == "pause":
        time.sleep(act["s"])
    elif kind == "past":
        try:
            hold_times.history_search(session)
            hold_times.past_chat_opened(act["n"], text_of(act["text"]))(session)
        except (AssertionError, PeerError) as late:
            run.notes.append("past chat: %s" % late)
        keys_to_the_chat(session)


def red_shown(session, before, deadline, left):
    """(seconds until the focused chat's transcript shows more red than before, or None by the
    deadline; seconds until left() was first true, or None)."""
    started = time.monotonic()
    shown = gone = None
    while time.monotonic() < deadline and shown is None:
        if gone is None and left():
            gone = time.monotonic() - started
        try:
            if hold_times.red_pixels(session, BELOW_TABS) > before:
                shown = time.monotonic() - started
        except RuntimeError:
            # The window is being resized.
            pass
        time.sleep(0.02)
    if gone is None and left():
        gone = time.monotonic() - started
    return shown, gone


def run_mix(desktop, program, cert, key, mix, cap):
    """The figures of one mix on a fresh console (see the head of this file)."""
    encoder = Encoder()
    path = focus_path(mix)
    order = tab_order(mix)
    result = {"seed": mix["seed"], "describe": describe(mix), "spec": mix, "load": os.getloadavg()[0],
              "sent_mb": sent_bytes(mix) / MB}
    began = time.monotonic()
    session = hold_times.Session(desktop, program, cert, key, connections=len(mix["chats"]))
    run = Run()
    try:
        session.log_in()
        session.settle(time.monotonic() + START_WAIT)
        open_chats(session, mix)
        # Encoded before the clock starts: that is the sender's work, not the console's.
        sent = [encode_act(encoder, mix, act, focused) for act, focused in zip(mix["acts"], path)]
        final = order[path[-1]]
        result["ahead_mb"] = sum(length for each in sent if each and each[0] == final[0]
                                 for _, length, _ in each[1]) / MB
        word = session.encode([hold_times.line(hold_times.red("hello"), final[1])])
        session.settle(time.monotonic() + START_WAIT)
        before = rss_bytes(session.process.pid)
        prober = hold_times.Prober(session.socket_path, session.process.pid)
        prober.start()
        probing = session.idle_ticks()
        gets = [chat.gets for chat in session.chats]
        session.batches = [0] * len(session.chats)
        started = time.monotonic()
        for number, (act, encoded) in enumerate(zip(mix["acts"], sent)):
            run.mark("%d %s" % (number + 1, act["do"]))
            do_act(session, run, act, encoded)
        first = tuple(int(n) for n in hold_times.WINDOW_SIZE)
        if run.size != first:
            run.mark("resize back")
            resize_to(session, first)
        red_before = hold_times.red_pixels(session, BELOW_TABS)
        run.mark("word")
        # The word goes out in answer to the console's get after the one the batch before it answered.
        chat, asked = session.chats[final[0]], gets[final[0]] + session.batches[final[0]]
        session.send_encoded(word, final[0])
        # The word has a cap of its own: acts that wait (a past chat) may have used up the mix's.
        word_cap = time.monotonic() + cap
        shown, left = red_shown(session, red_before, word_cap, lambda: chat.gets >= asked)
        result["left_ms"] = left * 1000 if left is not None else None
        cut = False
        try:
            session.wait_gets(gets, word_cap)
            session.settle(word_cap, probing)
        except hold_times.Cut:
            cut = True
        held = prober.stop()
        prober.join(cap)
        result.update(figures(prober, run, held, shown, cut, rss_bytes(session.process.pid) - before,
                              prober.peak - before))
    except RuntimeError as ended:
        # A console that ended is the mix's finding.
        result.update(ended=str(ended), held_ms=None)
    except (hold_times.Cut, AssertionError) as late:
        # The console never settled after its chats opened, or never came up: the mix was not run.
        result.update(not_run="%s" % (late or "its chats did not settle"), held_ms=None)
    except PeerError as failed:
        result.update(not_run="the peer failed: %s" % failed, held_ms=None)
    finally:
        session.close()
    result["own_lines"], result["own_notices"] = own_lines(mix)
    result["notes"] = run.notes
    result["seconds"] = time.monotonic() - began
    result["failed"] = failures(result)
    return result


def figures(prober, run, held, shown, cut, growth, peak):
    """The mix's figures, its longest hold put down to the act during which it was asked and when."""
    def label(asked):
        return next((name for when, name in reversed(run.marks) if when <= asked), "before")

    answers = list(prober.answers)
    asked, longest = max(answers, key=lambda answer: answer[1], default=(time.monotonic(), 0.0))
    if held > longest:
        # Still unanswered when the prober stopped: asked that long before.
        asked = time.monotonic() - held
    first = run.marks[0][0] if run.marks else asked
    resizing = max((took for when, took in answers if "resize" in label(when)), default=0.0)
    return {"held_ms": held * 1000, "held_at": "%s +%.1f s" % (label(asked), asked - first),
            "held_resizing_ms": resizing * 1000, "shown_ms": shown * 1000 if shown is not None else None,
            "cut": cut, "growth_mb": growth / MB, "peak_mb": peak / MB}


def judged(result):
    """Whether the red word's delay counts: its own chat got few lines of the mix."""
    return result["own_lines"] <= OWN_LINES_JUDGED


def shown_limit_ms(result):
    """The red word's delay allowed: SHOWN_LIMIT_MS after what went before it was carried."""
    return SHOWN_LIMIT_MS + result.get("ahead_mb", 0) / CARRIED_MB_PER_S * 1000


def failures(result):
    """The bounds the mix went past: held, shown, peak, or that the console ended."""
    if result.get("ended"):
        return ["ended"]
    if result.get("not_run"):
        return []
    failed = []
    if result["held_ms"] >= HELD_LIMIT_MS:
        failed.append("held")
    if judged(result) and (result["shown_ms"] is None or result["shown_ms"] >= shown_limit_ms(result)):
        failed.append("shown")
    if result["peak_mb"] >= PEAK_LIMIT_MB:
        failed.append("peak")
    return failed


def row_text(result):
    """A mix's verdict and figures, then its description."""
    if result.get("ended") or result.get("not_run"):
        figures_text = ("ended: %s" % result["ended"] if result.get("ended")
                        else "not run (no finding): %s" % result["not_run"])
    else:
        sign = "≥" if result["cut"] else ""
        shown = ("%.0f ms" % result["shown_ms"] if result["shown_ms"] is not None else "never")
        if result.get("left_ms") is None or result["left_ms"] >= 100:
            shown += " (the word left the server %s)" % ("after %.0f ms" % result["left_ms"]
                                                         if result.get("left_ms") is not None else "never")
        if not judged(result):
            shown += " (not judged: after %d own lines)" % result["own_lines"]
        elif result.get("ahead_mb", 0) >= 8:
            shown += " (allowed %.0f ms)" % shown_limit_ms(result)
        figures_text = "held %s%.0f ms at %s, shown %s, peak %s%.0f MB, growth %s%.0f MB" % (
            sign, result["held_ms"], result["held_at"], shown, sign, result["peak_mb"], sign, result["growth_mb"])
    verdict = "FAIL " + ",".join(result["failed"]) if result["failed"] else "ok"
    notes = "; " + "; ".join(result["notes"]) if result["notes"] else ""
    return "%s | %s | %.0f s, load %.1f, %.0f MB sent, %.0f MB before the word on its connection%s\n    %s" % (
        verdict, figures_text, result["seconds"], result["load"], result["sent_mb"], result.get("ahead_mb", 0),
        notes, result["describe"])


# -- a run of mixes, and a mix made smaller -------------------------------------

class Bench:
    """One private X server and a peer certificate for a run."""

    def __init__(self, program, cap):
        self.program, self.cap = program, cap
        self.folder = tempfile.mkdtemp(prefix="hold-search-")
        self.cert, self.key = os.path.join(self.folder, "peer.crt"), os.path.join(self.folder, "peer.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key, "-out",
                        self.cert, "-days", "2", "-subj", "/CN=peer.test"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.desktop = Desktop(START_WAIT)

    def run(self, mix):
        return run_mix(self.desktop, self.program, self.cert, self.key, mix, self.cap)

    def close(self):
        area = hold_times._X_AREAS.pop(self.desktop.display, None)
        if area:
            area.close()
        self.desktop.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def smaller(mix):
    """Mixes one step smaller than mix, the likeliest to matter last: (what changed, mix)."""
    def changed(edit):
        other = copy.deepcopy(mix)
        edit(other)
        other["seed"] = str(mix["seed"]).rstrip("*") + "*"
        return other

    def act_set(number, **fields):
        return changed(lambda other: other["acts"][number].update(fields))

    def text_set(number, **fields):
        return changed(lambda other: other["acts"][number]["text"].update(fields))

    def without_connection(connection):
        def edit(other):
            other["chats"].pop(connection)
            other["acts"] = [act for act in other["acts"] if act.get("conn") != connection]
            for act in other["acts"]:
                if act.get("conn", 0) > connection:
                    act["conn"] -= 1
        return changed(edit)

    def halved_chats(connection):
        return changed(lambda other: other["chats"].__setitem__(connection, max(1, mix["chats"][connection] // 2)))

    def without(number, layer=None):
        if layer is None:
            return changed(lambda other: other["acts"].pop(number))
        return changed(lambda other: other["acts"][number]["text"]["markup"].pop(layer))

    if len(mix["acts"]) > 1:
        for number in range(len(mix["acts"])):
            yield "act %d dropped" % (number + 1), without(number)
    for connection in range(len(mix["chats"]) - 1, 0, -1):
        yield "connection %d dropped" % connection, without_connection(connection)
    for connection, count in enumerate(mix["chats"]):
        if count > 1:
            yield "chats of connection %d halved" % connection, halved_chats(connection)
    for number, act in enumerate(mix["acts"]):
        name = "act %d" % (number + 1)
        if act.get("n", 1) > 1 and act["do"] != "switch":
            yield name + " count halved", act_set(number, n=max(1, act["n"] // 2))
        if act.get("to") in ("all", "others"):
            yield name + " to one chat", act_set(number, to="other")
        if act.get("batch", "4mb") != "4mb":
            yield name + " batched as usual", act_set(number, batch="4mb")
        if act["do"] == "resize" and act["times"] > 1:
            yield name + " resized once", act_set(number, times=1)
        if "text" not in act:
            continue
        text = act["text"]
        for layer, (kind, _) in enumerate(text["markup"]):
            yield "%s markup %s dropped" % (name, kind), without(number, layer)
        if text["bidi"] != "none":
            yield name + " bidi dropped", text_set(number, bidi="none")
        if len(text["scripts"]) > 1:
            for script in text["scripts"]:
                yield "%s %s only" % (name, script), text_set(number, scripts=[script], mix="one")
        if text["len"] > 1:
            yield name + " text halved", text_set(number, len=text["len"] // 2)


def shrink(bench, mix, tries, report):
    """The smallest mix found, within tries runs, that still fails in a way mix fails."""
    result = bench.run(mix)
    report(row_text(result))
    kinds = set(result["failed"])
    if not kinds:
        report("the mix does not fail: nothing to shrink")
        return mix
    runs = 1
    progress = True
    while progress and runs < tries:
        progress = False
        for what, candidate in smaller(mix):
            if runs >= tries:
                break
            tried = bench.run(candidate)
            runs += 1
            report("try %d, %s: %s" % (runs, what, row_text(tried)))
            if kinds & set(tried["failed"]):
                mix, progress = candidate, True
                break
    report("smallest found: %s\nspec: %s" % (describe(mix), json.dumps(mix)))
    return mix


def search(bench, seed, minutes, mixes=None, log=None, report=print):
    """The figures of mixes from seed on, until minutes have passed or mixes were run."""
    report("seeds from %d; load %.1f %.1f %.1f on %d processors" % ((seed,) + os.getloadavg() + (os.cpu_count(),)))
    results, started = [], time.monotonic()
    while (mixes is None or len(results) < mixes) and time.monotonic() - started < minutes * 60:
        result = bench.run(draw_mix(seed + len(results)))
        results.append(result)
        report(row_text(result))
        if log:
            with open(log, "a", encoding="utf-8") as out:
                out.write(json.dumps(result) + "\n")
    return results


def summary(results, elapsed, report):
    failed = [r for r in results if r["failed"]]
    report("\n%d mixes in %.0f min, %d failed (%s)" % (
        len(results), elapsed / 60, len(failed),
        ", ".join("%s %d" % (kind, sum(kind in r["failed"] for r in results))
                  for kind in ("held", "shown", "peak", "ended") if any(kind in r["failed"] for r in results))
        or "none"))
    measured = [r for r in results if r["held_ms"] is not None]
    for title, key in (("longest holds", lambda r: r["held_ms"]),
                       ("latest red words (judged, by how far past what was allowed)",
                        lambda r: (r["shown_ms"] if r["shown_ms"] is not None else float("inf")) - shown_limit_ms(r)
                        if judged(r) else -float("inf")),
                       ("highest peaks", lambda r: r["peak_mb"])):
        report("\n%s:" % title)
        for result in sorted(measured, key=key, reverse=True)[:5]:
            report(row_text(result))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("console", nargs="?")
    parser.add_argument("--minutes", type=float, default=60.0, help="time for the run (default 60)")
    parser.add_argument("--seed", type=int, help="the first mix's seed (default: from the clock)")
    parser.add_argument("--mixes", type=int, help="at most this many mixes")
    parser.add_argument("--cap", type=float, default=DEFAULT_CAP, help="seconds a mix may take before it is cut")
    parser.add_argument("--log", metavar="FILE", help="append each mix's figures and spec as a JSON line")
    parser.add_argument("--spec", metavar="JSON", help="run this mix (a logged spec) once")
    parser.add_argument("--shrink", action="store_true",
                        help="make the failing mix of --seed (or --spec) smaller while it fails the same way")
    parser.add_argument("--tries", type=int, default=30, help="runs a shrink may take (default 30)")
    parser.add_argument("--describe", metavar="SEED", type=int, help="print the mix of SEED and end")
    args = parser.parse_args()
    if args.describe is not None:
        print(describe(draw_mix(args.describe)))
        return 0
    if not args.console:
        parser.error("the console's program is needed")

    def report(text):
        print(text, flush=True)

    # Ended from outside, the run still ends its console, peer and X server.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    bench = Bench(os.path.abspath(args.console), args.cap)
    try:
        if args.shrink or args.spec:
            if args.spec:
                mix = fitted(json.loads(args.spec))
            elif args.seed is not None:
                mix = draw_mix(args.seed)
            else:
                parser.error("--shrink needs --seed or --spec")
            if args.shrink:
                shrink(bench, mix, args.tries, report)
            else:
                report(row_text(bench.run(mix)))
            return 0
        seed = args.seed if args.seed is not None else int(time.time()) % 1_000_000
        started = time.monotonic()
        results = search(bench, seed, args.minutes, args.mixes, args.log, report)
        summary(results, time.monotonic() - started, report)
    finally:
        bench.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
