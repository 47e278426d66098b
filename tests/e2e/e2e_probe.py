"""tovani-probe as a child process: JSON commands in, JSON lines out.

    probe = Probe(env, ["--password", "pw"])
    probe.send("dump", 0)
    dump = probe.expect(lambda line: "dump" in line)["dump"]
    probe.quit()            # ["quit"], then {"quit":true} and exit status 0

Standard output is read on a thread into `lines` (each parsed; a line that
is not a JSON object goes to `bad_lines`); standard error goes to a file,
read by `stderr_text()`. `expect` takes lines in order from a cursor, so a
sequence of expects checks the order of the output. Every wait is bounded.
"""

import json
import os
import subprocess
import tempfile
import threading
import time

WAIT = 20.0
QUIT_LIMIT = 10.0


def probe_path():
    path = os.environ.get("TOVANI_PROBE")
    if not path:
        raise RuntimeError("TOVANI_PROBE names no probe program")
    return path


def matches(line, pattern):
    """A line matches a dict when it has each key with that value, a callable when it says so."""
    if callable(pattern):
        return pattern(line)
    return all(key in line and line[key] == value for key, value in pattern.items())


class Probe:
    def __init__(self, env, args=(), program=None):
        self._stderr = tempfile.TemporaryFile()
        self.process = subprocess.Popen([program or probe_path(), *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self._stderr, env=env)
        self.lines = []
        self.bad_lines = []
        self.cursor = 0
        self._cond = threading.Condition()
        self._eof = False
        self._reader = threading.Thread(target=self._read, name="probe-stdout", daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.process.stdout:
            try:
                line = json.loads(raw)
                good = isinstance(line, dict)
            except ValueError:
                good = False
            with self._cond:
                if good:
                    self.lines.append(line)
                else:
                    self.bad_lines.append(raw)
                self._cond.notify_all()
        with self._cond:
            self._eof = True
            self._cond.notify_all()

    def send(self, *command):
        self.send_raw(json.dumps(list(command)) + "\n")

    def send_raw(self, text):
        self.process.stdin.write(text.encode("utf-8"))
        self.process.stdin.flush()

    def close_input(self):
        self.process.stdin.close()

    def expect(self, pattern, timeout=WAIT):
        """The next line at or after the cursor that matches; the cursor moves past it."""
        with self._cond:
            deadline = time.monotonic() + timeout
            while True:
                for index in range(self.cursor, len(self.lines)):
                    if matches(self.lines[index], pattern):
                        self.cursor = index + 1
                        return self.lines[index]
                left = deadline - time.monotonic()
                if left <= 0 or self._eof:
                    raise AssertionError(f"no probe line matching {pattern!r}; lines after the cursor: "
                                         f"{self.lines[self.cursor:][-20:]}; stderr tail: {self.stderr_tail()}")
                self._cond.wait(min(left, 1.0))

    def answer(self, *command, timeout=WAIT):
        """Sends a command and returns its direct answer: the next ok, error, added, request or dump line."""
        self.send(*command)
        return self.expect(lambda line: any(key in line for key in ("ok", "error", "added", "request", "dump")),
                           timeout)

    def dump(self, connection):
        line = self.answer("dump", connection)
        if "dump" not in line:
            raise AssertionError(f"dump {connection}: {line}")
        return line["dump"]

    def wait_dump(self, connection, ready, timeout=WAIT):
        """Dumps until ready(dump) holds; the last dump."""
        deadline = time.monotonic() + timeout
        while True:
            dump = self.dump(connection)
            if ready(dump) or time.monotonic() > deadline:
                return dump
            time.sleep(0.2)

    def all_lines(self, pattern):
        with self._cond:
            return [line for line in self.lines if matches(line, pattern)]

    def quit(self, timeout=QUIT_LIMIT + 5):
        """["quit"]; returns (seconds until exit, exit status)."""
        started = time.monotonic()
        self.send("quit")
        status = self.wait_exit(timeout)
        return time.monotonic() - started, status

    def wait_exit(self, timeout):
        """The exit status, once the probe has ended and its output is read."""
        status = self.process.wait(timeout)
        self._reader.join(5)
        return status

    def stderr_text(self):
        self._stderr.seek(0)
        return self._stderr.read().decode("utf-8", "replace")

    def stderr_tail(self, count=15):
        return self.stderr_text().splitlines()[-count:]

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        for stream in (self.process.stdin, self.process.stdout):
            try:
                stream.close()
            except OSError:
                pass
        self._stderr.close()
