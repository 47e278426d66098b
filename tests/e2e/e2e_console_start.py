"""kvotovani as a child process in a private home, for the start-up tests.

    home = self.make_home()                   # ConsoleCase: a PrivateHome
    run = self.run_console(home, ["quit"])    # a mode that ends: status, out, err
    console = self.start_console(home)        # a normal run (langChosen set)
    self.wait_until(lambda: os.path.exists(instance_socket(home)))
    console.wait_exit(WAIT)

The build lays the executable out in its install folder; a test that needs
other data files there (debug options) gets a private copy of that folder
under the build tree (install_copy), with the executable hard linked, so the
tests never write into the build's own folder. An `xdg-open` stub on PATH
records its arguments (opener_stub). Every wait is bounded.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "peer"))

from e2e_home import PrivateHome  # noqa: E402

WAIT = 20.0
APPLICATION = "Kvo Tovani"
TRSET_ENCODE = os.path.join(HERE, "..", "tr", "trset_encode.py")


def console_path():
    path = os.environ.get("KVOTOVANI")
    if not path:
        raise RuntimeError("KVOTOVANI names no console program")
    return path


def instance_socket(home):
    return os.path.join(home.runtime, f".{APPLICATION}.InstanceIPC")


def autostart_file(home):
    return os.path.join(home.config, "autostart", f"{APPLICATION}.desktop")


def left_behind(home):
    """Every file the console could have left in the private home."""
    found = []
    for top in (home.home, home.config, home.data, home.cache, home.runtime):
        for folder, _, files in os.walk(top):
            found += [os.path.join(folder, name) for name in files]
    return sorted(found)


def headless_env(home):
    """The private home's environment with no display and no platform chosen."""
    env = home.env()
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    return env


def write_trset(path, spec):
    """A translation table set written from its JSON description (tests/tr/trset_encode.py)."""
    subprocess.run([sys.executable, "-B", TRSET_ENCODE, path], input=json.dumps(spec).encode("utf-8"), check=True)


def trset_bytes(spec):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "set")
        write_trset(path, spec)
        with open(path, "rb") as data:
            return data.read()


def settings_bytes(data):
    """A byte array value as the settings file writes it: every byte escaped."""
    return '"@ByteArray(' + "".join(f"\\x{byte:02x}" for byte in data) + ')"'


class Console:
    """A running kvotovani; standard output and error go to files."""

    def __init__(self, env, args=(), program=None, preexec=None):
        self._out = tempfile.TemporaryFile()
        self._err = tempfile.TemporaryFile()
        self.process = subprocess.Popen([program or console_path(), *args], stdin=subprocess.DEVNULL,
                                        stdout=self._out, stderr=self._err, env=env, preexec_fn=preexec)

    def wait_exit(self, timeout=WAIT):
        return self.process.wait(timeout)

    def _text(self, stream):
        stream.seek(0)
        return stream.read().decode("utf-8", "replace")

    def stdout(self):
        return self._text(self._out)

    def stderr(self):
        return self._text(self._err)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        self._out.close()
        self._err.close()


class ConsoleCase(unittest.TestCase):
    def make_home(self):
        home = PrivateHome()
        self.addCleanup(home.__exit__)
        return home

    def mark_language_chosen(self, home):
        """Settings in which the first start's language question was answered already."""
        os.makedirs(os.path.dirname(home.settings_file), mode=0o700, exist_ok=True)
        with open(home.settings_file, "w", encoding="utf-8") as out:
            out.write("[General]\nlangChosen=true\n")

    def answer_language(self, home, general=""):
        """Marks the first start's language question answered in the settings written already,
        adding `general` ("key=value" lines, each ending in a newline) to their [General] group."""
        with open(home.settings_file, encoding="utf-8") as text:
            settings = text.read()
        with open(home.settings_file, "w", encoding="utf-8") as out:
            out.write(settings.replace("[General]\n", "[General]\nlangChosen=true\n" + general, 1))

    def peer_login_env(self, peer, user="tom", password="pw"):
        """A private home whose one connection logs in to `peer` as `user`, with its own keyring and
        the language question answered: (home, env), env without a display. For cases that derive
        ProbeCase too, which makes the keyring and the connection's entry."""
        home = self.make_home()
        keyring = self.start_keyring(home)
        home.write_settings([self.entry(peer, user, password)])
        self.answer_language(home)
        env = headless_env(home)
        env["DBUS_SESSION_BUS_ADDRESS"] = keyring.address
        return home, env

    def start_console(self, home, args=(), env=None, program=None, preexec=None):
        console = Console(env or home.env(), args, program, preexec)
        self.addCleanup(console.kill)
        return console

    def run_console(self, home, args=(), env=None, program=None):
        """A mode that ends by itself: (exit status, standard output, standard error)."""
        console = self.start_console(home, args, env, program)
        status = console.wait_exit(WAIT)
        return status, console.stdout(), console.stderr()

    def start_instance(self, home, args=(), env=None, program=None, preexec=None):
        """A normal run, once it listens for a second start."""
        console = self.start_console(home, args, env, program, preexec)
        self.wait_until(lambda: os.path.exists(instance_socket(home)) or console.process.poll() is not None)
        self.assertIsNone(console.process.poll(), f"the console ended: {console.stderr()[-2000:]}")
        return console

    def wait_until(self, ready, timeout=WAIT, what="the condition", console=None):
        """With a console, fails at once when it ends first, and either way with what it printed,
        so a start that went wrong says why."""
        deadline = time.monotonic() + timeout
        while not ready():
            ended = console is not None and console.process.poll() is not None
            if ended or time.monotonic() >= deadline:
                state = f"the console ended with {console.process.returncode}" if ended else "timed out"
                printed = f"; it printed:\n{console.stderr()[-3000:]}" if console is not None else ""
                self.fail(f"{state} waiting for {what}{printed}")
            time.sleep(0.05)

    def install_copy(self, files):
        """A private install folder: the build's, the executable hard linked (copied across file
        systems), with `files` ({name: text or bytes, or None to leave it out}) in place of the
        build's; returns the executable's path."""
        source = os.path.dirname(console_path())
        folder = tempfile.mkdtemp(prefix="e2e-install-", dir=os.path.dirname(source))
        self.addCleanup(shutil.rmtree, folder, True)
        for name in os.listdir(source):
            path = os.path.join(source, name)
            if not os.path.isfile(path):
                continue
            target = os.path.join(folder, name)
            try:
                os.link(path, target)
            except OSError:
                shutil.copy2(path, target)
        for name, content in files.items():
            path = os.path.join(folder, name)
            if os.path.exists(path):
                os.unlink(path)
            if content is not None:
                with open(path, "wb" if isinstance(content, bytes) else "w") as out:
                    out.write(content)
        return os.path.join(folder, os.path.basename(console_path()))

    def opener_stub(self, env):
        """Puts an `xdg-open` first on env's PATH that appends each call's arguments, one line per
        argument and an empty line after, to the returned file."""
        folder = tempfile.mkdtemp(prefix="e2e-opener-")
        self.addCleanup(shutil.rmtree, folder, True)
        record = os.path.join(folder, "calls")
        stub = os.path.join(folder, "xdg-open")
        with open(stub, "w", encoding="utf-8") as out:
            out.write(f'#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a"; done >> "{record}"\necho >> "{record}"\n')
        os.chmod(stub, 0o755)
        env["PATH"] = folder + os.pathsep + env.get("PATH", "")
        return record


def opener_calls(record):
    """The argument lists the stub recorded."""
    try:
        with open(record, encoding="utf-8") as text:
            blocks = text.read().split("\n\n")
    except FileNotFoundError:
        return []
    return [block.split("\n") for block in blocks if block.strip()]


__all__ = ["ConsoleCase", "WAIT", "autostart_file", "headless_env", "instance_socket", "left_behind",
           "opener_calls", "settings_bytes", "trset_bytes", "write_trset"]
