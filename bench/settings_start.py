#!/usr/bin/env python3
"""How long the console takes to its window, and how much memory it holds,
with settings files of different sizes at its path.

On one private X server (Xvfb with openbox), each row starts a fresh console
(`kvotovani`, in a private home without a keyring, its one connection offline
so that nothing goes to the network, the language chosen) whose settings file
is the row's: the file as the console writes it, then padded with
"keyNNNNNNNN=..." lines of 64 bytes up to the row's size. Measured:

- window: seconds from the start to the console's first visible window (the
  main window, or at a first start the language question, which is then
  answered);
- quit: whether `kvotovani quit` (a second start handing the command over) is
  answered within QUIT_WAIT seconds once the window shows;
- rss and peak: the console's resident memory (VmRSS) once settled, and the most
  it held (VmHWM).

Usage: bench/settings_start.py CONSOLE [--json]
"""

import argparse
import json
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_desktop import Desktop  # noqa: E402
from e2e_home import PrivateHome  # noqa: E402
from receive_lines import CONSOLE_TITLE, clock_ticks, end  # noqa: E402

MB = 1024 * 1024
START_WAIT = 120.0
QUIT_WAIT = 10.0
LANGUAGE_TITLE = "Language for Kvo Tovani"
ROWS = (("settings file of one connection", 0), ("settings file of 200 MB", 200 * MB))


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError("no %s for %d" % (field, pid))


def write_home(home, size):
    home.write_settings([{"server": "127.0.0.1:9/direct", "user": "tom", "status": "offline"}], status="offline")
    with open(home.settings_file, encoding="utf-8") as text:
        settings = text.read().replace("[General]\n", "[General]\nlangChosen=true\n", 1)
    with open(home.settings_file, "w", encoding="utf-8") as out:
        out.write(settings)
        if size:
            out.write("[Padding]\n")
            written, number = len(settings), 0
            while written < size:
                line = "key%08d=%s\n" % (number, "v" * 49)
                out.write(line)
                written += len(line)
                number += 1


def settle(process):
    """Waits until the console spends at most 4 clock ticks in 2 s (as hold_times.py settles)."""
    deadline = time.monotonic() + START_WAIT
    ticks = clock_ticks(process.pid)
    while time.monotonic() < deadline:
        time.sleep(2.0)
        latest = clock_ticks(process.pid)
        if latest - ticks <= 4:
            return
        ticks = latest
    raise RuntimeError("the console did not settle within %.0f s" % START_WAIT)


def first_window(desktop, process):
    """Seconds to the console's first visible window; the language question, if it came, answered."""
    started = time.monotonic()
    deadline = started + START_WAIT
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError("the console ended with %d" % process.returncode)
        language = desktop.visible_window(process.pid, LANGUAGE_TITLE)
        main_window = desktop.visible_window(process.pid, CONSOLE_TITLE)
        if language or main_window:
            shown = time.monotonic() - started
            if language:
                desktop.xdotool("windowactivate", "--sync", language)
                desktop.xdotool("key", "--window", language, "Return")
            desktop.window_of(process.pid, CONSOLE_TITLE, START_WAIT)
            return shown
        time.sleep(0.05)
    raise RuntimeError("no window within %.0f s" % START_WAIT)


def start(desktop, program, home):
    env = desktop.env(home.env())
    log = open(os.path.join(home.root, "output.log"), "ab")
    process = subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env)
    log.close()
    return process, env


def run_row(desktop, program, size):
    with PrivateHome() as home:
        write_home(home, size)
        process, env = start(desktop, program, home)
        try:
            window = first_window(desktop, process)
            try:
                answered = subprocess.run([program, "quit"], env=env, timeout=QUIT_WAIT, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL).returncode == 0
            except subprocess.TimeoutExpired:
                answered = False
            if answered:
                process.wait(QUIT_WAIT)
        finally:
            if process.poll() is None:
                end(process)
    # Memory on a console of its own, left running.
    with PrivateHome() as home:
        write_home(home, size)
        process, env = start(desktop, program, home)
        try:
            first_window(desktop, process)
            settle(process)
            rss, peak = status_kib(process.pid, "VmRSS") / 1024, status_kib(process.pid, "VmHWM") / 1024
        finally:
            end(process)
    return {"window_s": window, "quit": answered, "rss_mb": rss, "peak_mb": peak}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("console")
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args()
    desktop = Desktop(START_WAIT)
    results = []
    try:
        for name, size in ROWS:
            row = run_row(desktop, args.console, size)
            row["name"] = name
            results.append(row)
            if not args.json:
                print("%-40s window %6.2f s   quit %-9s rss %7.1f MB   peak %7.1f MB" %
                      (name, row["window_s"], "answered" if row["quit"] else "refused", row["rss_mb"],
                       row["peak_mb"]), flush=True)
    finally:
        desktop.close()
    if args.json:
        print(json.dumps(results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
