#!/usr/bin/env python3
"""What a key typed into a client's chat costs the console with a large desk's canned responses.

For each count of COUNTS, a fresh console (`kvotovani`, in a private home, on one private X server,
logged in to the chat peer tests/peer/chat_peer.py in this process, its window 1200x800, one
client's chat open, as bench/hold_times.py starts it) gets that many canned responses over a
vocabulary of 40,000 words drawn as real texts draw theirs (a few words in most responses, most
words rare): 12 to 40 words each with an order number of its own, a category of two levels and two
keywords. Once it has settled, a sentence of 42 characters of that vocabulary is typed into the
chat's input (xdotool, KEY_DELAY_MS apart, so that each key runs the completion's search), ROUNDS
times, the input emptied between rounds. A round ends when the typing notice of the whole sentence
has reached the peer and the console has settled again.

Per key: the console's processor time over the round (user and system of all its threads, from
/proc/PID/task/*/schedstat, in nanoseconds) less what it spends idle over as long a time, over the
keys typed. The least of the rounds is reported. The console's windows that are shown (xdotool
search --onlyvisible --pid) are read after the responses arrived and after the last round: beside
the main window, the pop-up notice of the chat's waiting visitor is expected; any other window is a
dialog that opened.

Usage: bench/typing_cost.py CONSOLE [--counts 1000,10000] [--rounds 3] [--json]
Prints one line per count (or, with --json, a list of {responses, ms_per_key, rounds_ms, windows}).
"""

import argparse
import bisect
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

import hold_times  # noqa: E402
from e2e_desktop import Desktop  # noqa: E402  (hold_times puts the test folders on the path)

WORDS = 40_000
SENTENCE_CHARS = 42
ROUNDS = 3
KEY_DELAY_MS = 150
WAIT = 60.0
SYLLABLES = ["ba", "ce", "di", "fo", "gu", "ha", "je", "ki", "lo", "mu", "na", "pe", "qui", "ro", "su", "ta", "ve",
             "wi", "xo", "yu", "za", "an", "el", "in", "on", "ur", "st", "tr", "pl", "gr", "sh", "ch"]


class Vocabulary:
    """Distinct made-up words, the word of rank r drawn in proportion to 1 / (r + 1)."""

    def __init__(self, seed):
        self.random = random.Random(seed)
        seen, self.words = set(), []
        while len(self.words) < WORDS:
            word = "".join(self.random.choice(SYLLABLES) for _ in range(self.random.randint(1, 5)))
            if word in seen:
                continue
            seen.add(word)
            # Some words as a sentence starts them or a name is written.
            self.words.append(word.capitalize() if len(self.words) % 11 == 3 else word)
        self.cumulative, total = [], 0.0
        for rank in range(WORDS):
            total += 1.0 / (rank + 1)
            self.cumulative.append(total)

    def draw(self):
        at = self.random.uniform(0, self.cumulative[-1])
        return self.words[min(bisect.bisect_left(self.cumulative, at), WORDS - 1)]

    def response(self, number):
        words = [self.draw() for _ in range(self.random.randint(12, 40))]
        words[len(words) // 2] += ","
        words.insert(self.random.randint(0, len(words)), "#A%d" % (100_000 + number))
        text = " ".join(words) + "."
        group, part = self.random.randrange(40), self.random.randrange(8)
        return hold_times.record("!canned-data", "r%d" % number, {
            "text": text[0].upper() + text[1:],
            "category": "%s:%s" % (self.words[200 + group], self.words[400 + group * 8 + part]),
            "keyword": "%s;%s" % (self.draw(), self.draw())})

    def sentence(self):
        text = ""
        while len(text) < SENTENCE_CHARS:
            text += self.draw() + " "
        return text[:SENTENCE_CHARS]


def cpu_ns(pid):
    """Processor time of all the process's threads so far."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as stat:
                total += int(stat.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def shown_windows(desktop, pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=desktop.env(),
                           capture_output=True, text=True, timeout=30).stdout.split()
    return sorted(desktop.window_name(window) for window in found)


def typing_notice(session, text, timeout):
    """Waits for the console's typing notice that carries text."""
    deadline = time.monotonic() + timeout
    while True:
        block = session.chat.next_block(max(0.1, deadline - time.monotonic()))
        if block.command == "!i-am-typing" and block.args[1] == text:
            return


def key(desktop, *keys):
    desktop.xdotool("key", "--clearmodifiers", *keys)


def measure_count(desktop, program, cert, key_file, count, rounds):
    session = hold_times.Session(desktop, program, cert, key_file)
    try:
        session.log_in()
        vocabulary = Vocabulary(1)
        session.send([vocabulary.response(n) for n in range(count)])
        session.settle(time.monotonic() + WAIT * 3)
        windows = shown_windows(desktop, session.process.pid)
        sentence = Vocabulary(7).sentence()
        # The first key goes once the input has the keys: typed until its notice comes.
        deadline = time.monotonic() + WAIT
        while True:
            key(desktop, "ctrl+a")
            desktop.xdotool("type", sentence[0])
            try:
                typing_notice(session, sentence[0], 2.0)
                break
            except Exception:
                if time.monotonic() > deadline:
                    raise
        per_round = []
        for _ in range(rounds):
            key(desktop, "ctrl+a")
            desktop.xdotool("type", sentence[0])
            typing_notice(session, sentence[0], WAIT)
            session.settle(time.monotonic() + WAIT)
            began_ns, began = cpu_ns(session.process.pid), time.monotonic()
            desktop.xdotool("type", "--delay", str(KEY_DELAY_MS), sentence[1:])
            typing_notice(session, sentence, WAIT)
            session.settle(time.monotonic() + WAIT)
            spent, took = cpu_ns(session.process.pid) - began_ns, time.monotonic() - began
            idle_began = cpu_ns(session.process.pid)
            time.sleep(took)
            idle = cpu_ns(session.process.pid) - idle_began
            per_round.append((spent - idle) / 1e6 / (len(sentence) - 1))
        windows_after = shown_windows(desktop, session.process.pid)
        return {"responses": count, "ms_per_key": min(per_round), "rounds_ms": per_round,
                "windows": sorted(set(windows + windows_after))}
    finally:
        session.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("console")
    parser.add_argument("--counts", default="1000,10000")
    parser.add_argument("--rounds", type=int, default=ROUNDS)
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="typing-cost-")
    cert, key_file = os.path.join(folder, "peer.crt"), os.path.join(folder, "peer.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key_file, "-out", cert,
                    "-days", "2", "-subj", "/CN=peer.test"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    desktop = Desktop(WAIT)
    results = []
    try:
        for count in (int(word) for word in args.counts.split(",")):
            result = measure_count(desktop, args.console, cert, key_file, count, args.rounds)
            results.append(result)
            if not args.json:
                print("%6d responses: %.2f ms a key (rounds %s); windows shown: %s" % (
                    count, result["ms_per_key"], ", ".join("%.2f" % r for r in result["rounds_ms"]),
                    "; ".join(result["windows"])), flush=True)
    finally:
        desktop.close()
        shutil.rmtree(folder, ignore_errors=True)
    if args.json:
        print(json.dumps(results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
