"""The first start's language question on a real X server (Xvfb): shown on
the first normal start only, answered for good however it is closed, and
worded by the newest table set among the installed file and the sets the
connections stored."""

import os
import shutil
import subprocess
import sys
import unittest

from e2e_console_start import WAIT, ConsoleCase, headless_env, settings_bytes, trset_bytes
from e2e_desktop import START_WAIT

TITLE = "Language for Kvo Tovani"
MAIN_TITLE = "^Kvo Tovani"


class XServer:
    """An Xvfb of its own; the display number comes back on a pipe once it accepts clients."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                         "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as answer:
            number = answer.readline().strip()
        if not number:
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


def titled_set(version, title):
    """A table set of that version whose only text is the language question's title."""
    return {"version": version, "languages": {"en": {"NAME": "English", "NATIVE": "English", "MATCH_MAC": "en"}},
            "translations": {"gui": {"language": {TITLE: {"": title}}}}}


@unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xdotool"), "needs Xvfb and xdotool")
class OnXvfb(ConsoleCase):
    def setUp(self):
        self.x = XServer()
        self.addCleanup(self.x.close)
        self.home = self.make_home()

    def env_for(self, home):
        env = headless_env(home)
        env["DISPLAY"] = self.x.display
        return env

    def env(self):
        return self.env_for(self.home)

    def windows(self, name, env=None):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=env or self.env(),
                               capture_output=True, text=True, timeout=WAIT)
        return found.stdout.split()

    def shown(self, name, env=None):
        """windows() for a wait: a search the X server leaves unanswered for WAIT seconds (seen once,
        on a loaded two-core machine, not reproduced) counts as nothing shown yet, and says so; the
        wait's own deadline still holds."""
        try:
            return self.windows(name, env)
        except subprocess.TimeoutExpired:
            print(f"the X server did not answer a search for {name!r} within {WAIT} s", file=sys.stderr)
            return []

    def settings(self):
        try:
            return self.home.read_settings().get("General", {})
        except FileNotFoundError:
            return {}

    def quit(self, console):
        status = subprocess.run([os.environ["KVOTOVANI"], "quit"], env=self.env(), timeout=WAIT).returncode
        self.assertEqual(status, 0)
        self.assertEqual(console.wait_exit(WAIT), 0, console.stderr()[-2000:])


class LanguageQuestion(OnXvfb):
    def test_shown_on_the_first_start_only(self):
        console = self.start_instance(self.home, env=self.env())
        self.wait_until(lambda: self.shown(TITLE), WAIT, "the language question", console)
        self.assertNotIn("langChosen", self.settings())
        dialog = self.windows(TITLE)[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", dialog], env=self.env(), timeout=WAIT, check=True)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Escape"], env=self.env(), timeout=WAIT, check=True)
        self.wait_until(lambda: self.settings().get("langChosen") == "true", WAIT, "langChosen")
        self.wait_until(lambda: self.shown(MAIN_TITLE), START_WAIT, "the main window", console)
        self.assertEqual(self.windows(TITLE), [])
        self.quit(console)

        console = self.start_instance(self.home, env=self.env())
        self.wait_until(lambda: self.shown(MAIN_TITLE), START_WAIT, "the main window", console)
        self.assertEqual(self.windows(TITLE), [])
        self.quit(console)

    def test_worded_by_the_newest_table_set(self):
        # (installed file's version or None, the connections' versions, the set whose title shows)
        cases = [
            ("10", ["2"], "connection 1"),          # versions compare byte-wise
            ("5", ["10"], "installed file"),
            ("3", ["3"], "installed file"),         # equal: the file first
            (None, ["0"], "connection 1"),
            ("1", ["4", "4"], "connection 1"),      # equal: the lower id first
            ("1", ["4", "5", None], "connection 2"),
            ("9", [None], "installed file"),
            (None, [None], TITLE),                  # no set at all: the source text
        ]
        for file_version, versions, shown in cases:
            with self.subTest(file=file_version, connections=versions):
                home = self.make_home()
                entries = []
                for number, version in enumerate(versions, start=1):
                    entry = {"server": "127.0.0.1:1/direct", "user": "alice", "password": ""}
                    if version is not None:
                        entry["trEngine"] = settings_bytes(
                            trset_bytes(dict(titled_set(version, f"connection {number}"), lzma=True)))
                    entries.append(entry)
                home.write_settings(entries)
                installed = None if file_version is None else trset_bytes(titled_set(file_version, "installed file"))
                program = self.install_copy({"translations": installed})
                env = self.env_for(home)
                console = self.start_instance(home, env=env, program=program)
                self.wait_until(lambda: self.shown(shown, env), WAIT, f"the question titled {shown!r}", console)
                console.kill()

