#!/usr/bin/python3
"""Stands in for the sibling remote-desktop program in the launcher's tests.

It is started through a stub whose interpreter line names it, so its own
path comes first and the stub's (the program the launcher started) second.
It writes the stub's argument vector as JSON to $FAKE_SIBLING_RECORD, then, unless
$FAKE_SIBLING_LINES is "never-open", opens the file after
--notification-file and writes $FAKE_SIBLING_LINES into it (\\n separated)."""
import json
import os
import sys

with open(os.environ["FAKE_SIBLING_RECORD"] + ".part", "w") as record:
    json.dump(sys.argv[1:], record)
os.rename(os.environ["FAKE_SIBLING_RECORD"] + ".part", os.environ["FAKE_SIBLING_RECORD"])

lines = os.environ.get("FAKE_SIBLING_LINES", "")
if lines != "never-open":
    pipe = sys.argv[sys.argv.index("--notification-file") + 1]
    with open(pipe, "w") as out:
        out.write(lines.replace("\\n", "\n"))
