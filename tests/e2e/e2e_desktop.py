"""A private X desktop and the chat peer as a process, for the end-to-end tests of the console's windows.

    desktop = Desktop(WAIT)                              # Xvfb on a free display, openbox on it
    small = Desktop(WAIT, "1024x600x24")                 # the same on a screen of that size
    peer = PeerProcess(["--demo"], cert, key, WAIT)      # chat_peer.py as a child, its event lines read on a thread
    window = desktop.window_of(pid, "Kvo Tovani", WAIT)  # a visible window of that process, once it is mapped
    desktop.screenshot("console_start.png")              # under SCREENSHOT_DIR

Every process started here is ended by close(); every wait is bounded by the
caller's timeout (about 20 s for what must arrive), except the start of the
window manager, bounded by START_WAIT.
"""

import os
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, "..", "peer", "chat_peer.py")
SCREEN = "1600x900x24"
POLL = 0.05
# Starting a program beside several sanitized ones on a loaded two-core
# machine has taken over 20 s; what is tested only begins once it runs.
START_WAIT = 60.0


def screenshot_dir():
    path = os.environ.get("SCREENSHOT_DIR") or os.path.join(tempfile.gettempdir(), "kvotovani-screenshots")
    os.makedirs(path, exist_ok=True)
    return path


def wait_for(what, check, timeout):
    """check()'s first true value within timeout seconds; AssertionError naming what otherwise."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(POLL)


def _end(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(5)


class DesktopStartFailed(RuntimeError):
    """The X server or the window manager ended before the screen was managed."""


class Desktop:
    """A private X server with the openbox window manager."""

    def __init__(self, timeout, screen=SCREEN):
        # On a loaded machine openbox has once ended before managing a fresh
        # server (what it printed was not kept then). A second server is
        # tried once, and what both programs printed goes with the error if
        # that fails too.
        for attempt in (1, 2):
            try:
                self._start(timeout, screen)
                return
            except DesktopStartFailed as failure:
                if attempt == 2:
                    raise
                print(f"the private desktop did not start, starting another: {failure}", file=sys.stderr)

    def _start(self, timeout, screen):
        read_end, write_end = os.pipe()
        self._processes = []
        outputs = []

        def output(name):
            file = tempfile.TemporaryFile()
            outputs.append((name, file))
            return file

        def printed():
            texts = []
            for name, file in outputs:
                file.seek(0)
                texts.append(f"{name}: {file.read(2000).decode(errors='replace').strip() or '(nothing)'}")
            return "; ".join(texts)

        try:
            self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten",
                                          "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                         stderr=output("Xvfb"))
            self._processes.append(self.xvfb)
            os.close(write_end)
            # Xvfb writes the number and its line end apart; a pipe closed in between kills the server.
            with os.fdopen(read_end) as answer:
                ready, _, _ = select.select([answer], [], [], timeout)
                number = answer.readline().strip() if ready else ""
            if not number.isdigit():
                raise RuntimeError("Xvfb gave no display number")
            self.display = f":{number}"
            window_manager = subprocess.Popen(["openbox"], env=self.env(), stdout=subprocess.DEVNULL,
                                              stderr=output("openbox"))
            self._processes.append(window_manager)

            def managed():
                if window_manager.poll() is not None:
                    server = "running" if self.xvfb.poll() is None else f"ended with {self.xvfb.returncode}"
                    raise DesktopStartFailed(f"openbox ended with {window_manager.returncode} before it managed "
                                             f"the screen {self.display} (the X server {server}); {printed()}")
                return "window id" in self._tool(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])

            wait_for("the window manager", managed, max(timeout, START_WAIT))
        except BaseException:
            self.close()
            raise
        finally:
            for _, file in outputs:
                file.close()

    def env(self, base=None):
        """base (or this process's environment) on this display, with Qt's X11 platform."""
        env = dict(os.environ if base is None else base)
        env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb")
        return env

    def close(self):
        for process in reversed(self._processes):
            _end(process)

    def start(self, args):
        """Another X client on this desktop, ended by close()."""
        process = subprocess.Popen(args, env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._processes.append(process)
        return process

    def _tool(self, args):
        try:
            return subprocess.run(args, env=self.env(), capture_output=True, text=True, timeout=10).stdout
        except subprocess.TimeoutExpired:
            return ""

    def xdotool(self, *args):
        return self._tool(["xdotool", *args]).strip()

    def visible_window(self, pid, title):
        """The id of a visible window of process pid whose title starts with title, or None."""
        # --all: xdotool matches any one of the conditions by default.
        for window in self.xdotool("search", "--all", "--onlyvisible", "--pid", str(pid), "--name",
                                   "^" + title).split():
            return window
        return None

    def window_of(self, pid, title, timeout):
        return wait_for(f"a visible window {title!r} of process {pid}", lambda: self.visible_window(pid, title),
                        timeout)

    def active_window(self):
        """The id of the window that has the focus, or None."""
        return self.xdotool("getactivewindow") or None

    def window_name(self, window):
        return self.xdotool("getwindowname", window)

    def is_iconic(self, window):
        return "Iconic" in self._tool(["xprop", "-id", window, "WM_STATE"])

    def stacking(self):
        """The ids of the managed windows from the bottom of the stack to its top."""
        listed = self._tool(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"]).partition("#")[2]
        return [int(word, 16) for word in listed.replace(",", " ").split()]

    def screenshot(self, name):
        path = os.path.join(screenshot_dir(), name)
        subprocess.run(["import", "-window", "root", path], env=self.env(), check=True, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path


class PeerProcess:
    """chat_peer.py as a child process (so that it can be frozen), its event lines kept in order."""

    def __init__(self, args, cert, key, timeout):
        self.process = subprocess.Popen([sys.executable, "-B", PEER, "--listen", "127.0.0.1:0", "--cert", cert,
                                         "--key", key, "--grid-name", "E2E Grid", "--lifetime", "600", *args],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.lines = []
        self._cond = threading.Condition()
        self._reader = threading.Thread(target=self._read, name="peer-stdout", daemon=True)
        self._reader.start()
        try:
            first = self.wait_line(lambda words: words[0] == "listening", timeout)
        except AssertionError:
            self.close()
            raise
        self.port = int(next(word for word in first if word.startswith("port=")).split("=", 1)[1])

    def _read(self):
        for line in self.process.stdout:
            words = line.split()
            if words:
                with self._cond:
                    self.lines.append(words)
                    self._cond.notify_all()

    def wait_line(self, check, timeout):
        """The words of the first event line for which check(words) holds."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                found = next((words for words in self.lines if check(words)), None)
                if found is not None:
                    return found
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    raise AssertionError(f"the peer printed no such line within {timeout} s")
                self._cond.wait(min(left, 0.5))

    def wait_event(self, name, timeout, **fields):
        """The first event line called name with these field values."""
        return self.wait_line(lambda words: words[0] == name and all(f"{k}={v}" in words for k, v in fields.items()),
                              timeout)

    def freeze(self):
        self.process.send_signal(signal.SIGSTOP)

    def close(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGCONT)
        _end(self.process)
        self._reader.join(5)
        self.process.stdout.close()
