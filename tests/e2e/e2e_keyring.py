"""A Secret Service for one test: a private session bus (dbus-run-session) with
an unlocked gnome-keyring-daemon, and secret-tool to read it back.

    with KeyringSession(home) as keyring:
        env = home.env(keyring.address)
        keyring.lookup(service="Kvo Tovani", key="account:alice@127.0.0.1")
        keyring.stop(); keyring.resume()      # the daemon stopped and continued
"""

import os
import selectors
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
START_WAIT = 30


# A session bus that starts no service on demand: without the desktop's
# service folders nothing can own the Secret Service's name.
BARE_BUS = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class KeyringSession:
    """with_keyring False: a private session bus alone, on which no Secret Service is or can be started."""

    def __init__(self, home, with_keyring=True):
        self.home = home
        command = ["dbus-run-session"]
        extra = []
        if not with_keyring:
            config = os.path.join(home.home, "bare-bus.conf")
            with open(config, "w", encoding="utf-8") as out:
                out.write(BARE_BUS)
            command.append(f"--config-file={config}")
            extra = ["--bus-only"]
        self._process = subprocess.Popen(
            command + ["--", sys.executable, os.path.join(HERE, "keyring_session.py")] + extra,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=home.env(), text=True)
        line = _read_line(self._process, START_WAIT)
        if not line.startswith("unix:"):
            self.close()
            raise RuntimeError(f"no keyring session: {line!r}")
        self.address, _, daemon = line.partition(" ")
        self.daemon = int(daemon) if with_keyring else None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self._process.poll() is None:
            self._process.stdin.close()
            try:
                self._process.wait(10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait(5)

    def _tool(self, args, stdin=None):
        return subprocess.run(["secret-tool"] + args, input=stdin, capture_output=True, text=True, timeout=20,
                              env=self.home.env(self.address))

    def lookup(self, **attributes):
        """The secret stored under these attributes, or None."""
        answer = self._tool(["lookup"] + _pairs(attributes))
        return answer.stdout if answer.returncode == 0 else None

    def search(self, **attributes):
        """secret-tool's listing of every item with these attributes (its text)."""
        answer = self._tool(["search", "--all", "--unlock"] + _pairs(attributes))
        return answer.stdout + answer.stderr

    def lock(self):
        """Locks the keyring's default collection, as a locked screen or a fresh login leaves it."""
        answer = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                                 "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                                 "array:objpath:/org/freedesktop/secrets/aliases/default"],
                                capture_output=True, text=True, timeout=20, env=self.home.env(self.address))
        if answer.returncode != 0:
            raise RuntimeError(f"the keyring did not lock: {answer.stderr}")

    def stop(self):
        """Stops the keyring's daemon (SIGSTOP): every call waits, as with a daemon that hangs."""
        os.kill(self.daemon, signal.SIGSTOP)

    def resume(self):
        os.kill(self.daemon, signal.SIGCONT)

    def store(self, secret, label="e2e", **attributes):
        answer = self._tool(["store", f"--label={label}"] + _pairs(attributes), stdin=secret)
        if answer.returncode != 0:
            raise RuntimeError(f"secret-tool store failed: {answer.stderr}")


def _pairs(attributes):
    return [word for key, value in attributes.items() for word in (key, value)]


def _read_line(process, timeout):
    with selectors.DefaultSelector() as selector:
        selector.register(process.stdout, selectors.EVENT_READ)
        if not selector.select(timeout):
            return ""
    return process.stdout.readline().strip()
