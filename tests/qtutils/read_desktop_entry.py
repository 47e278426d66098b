#!/usr/bin/env python3
"""Reads an autostart entry the way the desktop does, with GLib: prints the
Name, then each word of Exec (after GLib's string unescaping, the %%
field-code escape and GLib's shell-quote parsing) as JSON."""
import json
import sys

import gi

gi.require_version("GLib", "2.0")
from gi.repository import GLib  # noqa: E402

entry = GLib.KeyFile()
entry.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)
name = entry.get_string("Desktop Entry", "Name")
command = entry.get_string("Desktop Entry", "Exec").replace("%%", "%")
ok, argv = GLib.shell_parse_argv(command)
print(json.dumps({"name": name, "argv": argv}))
