#!/usr/bin/env python3
"""What receiving 10,000 chat lines costs the console and two IRC programs.

On one private X server (Xvfb with openbox), each program in turn is started
afresh in a private home, with one chat open, and left to settle; then the
same 10,000 one-line messages arrive at the same pace, and the program's
whole-process processor time (user and system, from /proc) is read from just
before the first line until the last one has arrived and the program is idle
again, with its resident memory growth over the same span, per line.

- The console (`kvotovani`) logs in to the chat peer (tests/peer/chat_peer.py,
  in this process), which opens one chat and answers each held "get" with the
  lines that came due since the last answer, as a live server does.
- HexChat and Konversation join #bench on a local ngircd (its own
  configuration, in the foreground on a free loopback port) with their
  scrollback unlimited, as the console keeps every line of a chat, and
  logging off; a socket client in this process sends the lines to #bench.

The last line has arrived when the console asks for the next batch after it,
or when an IRC program answers a CTCP PING sent after it (a program reads its
socket in order); idle is no processor tick for IDLE_SECONDS.

Usage: bench/receive_lines.py CONSOLE [--programs console,hexchat,konversation]
Prints one JSON object: per program, cpu_s, bytes_per_line, seconds.
"""

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "peer"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from chat_peer import ChatConfig, ChatPeer  # noqa: E402
from e2e_desktop import Desktop, wait_for  # noqa: E402
from e2e_home import PrivateHome  # noqa: E402
from e2e_keyring import KeyringSession  # noqa: E402

LINES = 10_000
# The lines come PER_TICK at a time every TICK seconds: 2,000 a second.
PER_TICK = 50
TICK = 0.025
# Idle: no processor tick (10 ms) for this long, polled every POLL seconds.
IDLE_SECONDS = 2.0
POLL = 0.05
# Every main window gets this size, so that each program lays out lines of the same width.
WINDOW_SIZE = ("1200", "800")
# Starting a program, logging in or joining; settling; the lines' arrival.
START_WAIT = 60.0
SETTLE_WAIT = 60.0
ARRIVAL_WAIT = 300.0
CHANNEL = "#bench"
SENDER = "visitor"
PROGRAMS = ("console", "hexchat", "konversation")
# Debian packages that bring what is compared here.
PACKAGES = {"ngircd": "ngircd", "hexchat": "hexchat", "konversation": "konversation"}


def text_of(n):
    return "%05d chat line from a visitor: where is my parcel, it was due on Monday" % n


def clock_ticks(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
    return int(fields[11]) + int(fields[12])


def rss_bytes(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmRSS for %d" % pid)


def wait_idle(process, timeout):
    """The process's clock ticks once none was spent for IDLE_SECONDS."""
    deadline = time.monotonic() + timeout
    ticks, since = clock_ticks(process.pid), time.monotonic()
    while True:
        if process.poll() is not None:
            raise RuntimeError("%s ended with %d" % (process.args[0], process.returncode))
        time.sleep(POLL)
        now, latest = time.monotonic(), clock_ticks(process.pid)
        if latest != ticks:
            ticks, since = latest, now
        elif now - since >= IDLE_SECONDS:
            return ticks
        if now > deadline:
            raise RuntimeError("%s did not go idle within %.0f s" % (process.args[0], timeout))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def end(process):
    if process is not None and process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(10)


def paced(count, send):
    """Calls send(first, last) for each tick's share of count lines, on the pace."""
    due = time.monotonic()
    for first in range(0, count, PER_TICK):
        left = due - time.monotonic()
        if left > 0:
            time.sleep(left)
        send(first, min(count, first + PER_TICK))
        due += TICK


class Measured:
    """One program's figures: clock ticks and resident bytes before and after."""

    def __init__(self, process):
        self.process = process
        self.ticks = clock_ticks(process.pid)
        self.rss = rss_bytes(process.pid)
        self.started = time.monotonic()

    def finish(self):
        # A program may still be showing lines it has read.
        ticks = wait_idle(self.process, ARRIVAL_WAIT)
        return {"cpu_s": (ticks - self.ticks) / os.sysconf("SC_CLK_TCK"),
                "bytes_per_line": (rss_bytes(self.process.pid) - self.rss) / LINES,
                "seconds": time.monotonic() - self.started}


class IrcServer:
    """ngircd in the foreground on a free loopback port, everything in a private folder; no penalties
    for fast senders (the sender's lines would otherwise be spread over hours)."""

    def __init__(self, folder):
        self.port = free_port()
        config = os.path.join(folder, "ngircd.conf")
        with open(os.path.join(folder, "motd"), "w") as motd:
            motd.write("bench\n")
        with open(config, "w") as out:
            out.write("[Global]\n\tName = bench.irc.test\n\tInfo = bench\n\tListen = 127.0.0.1\n\tPorts = %d\n"
                      "\tMotdFile = %s\n\tPidFile = %s\n\tHelpFile = %s\n"
                      "[Limits]\n\tMaxConnectionsIP = 0\n\tMaxPenaltyTime = 0\n\tPingTimeout = 600\n"
                      "\tPongTimeout = 600\n[Options]\n\tDNS = no\n\tIdent = no\n\tPAM = no\n"
                      % (self.port, os.path.join(folder, "motd"), os.path.join(folder, "ngircd.pid"),
                         os.path.join(folder, "motd")))
        with open(os.path.join(folder, "ngircd.log"), "wb") as log:
            self.process = subprocess.Popen(["ngircd", "--nodaemon", "--config", config], stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=log)
        try:
            wait_for("ngircd on port %d" % self.port, self._listening, START_WAIT)
        except BaseException:
            self.close()
            raise

    def _listening(self):
        if self.process.poll() is not None:
            raise RuntimeError("ngircd ended with %d" % self.process.returncode)
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            return False

    def close(self):
        end(self.process)


class IrcSender:
    """The second client: registers, joins the channel and sends the lines; what it receives is read
    on a thread (server PINGs answered) and kept as lines."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=START_WAIT)
        # The reader waits as long as the programs take; every wait for a line has its own bound.
        self.sock.settimeout(None)
        self.lines = []
        self.cond = threading.Condition()
        self.sending = threading.Lock()
        self.reader = threading.Thread(target=self._read, name="irc-sender", daemon=True)
        self.reader.start()
        self.send(["NICK " + SENDER, "USER %s 0 * :Visitor" % SENDER])
        self.wait_line(lambda words: words[1:2] in (["376"], ["422"]), START_WAIT)
        self.send(["JOIN " + CHANNEL])
        self.wait_line(lambda words: words[1:2] == ["366"], START_WAIT)

    def _read(self):
        pending = b""
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                data = b""
            if not data:
                with self.cond:
                    self.lines.append(None)
                    self.cond.notify_all()
                return
            pending += data
            *complete, pending = pending.split(b"\r\n")
            with self.cond:
                for raw in complete:
                    line = raw.decode("utf-8", "replace")
                    if line.startswith("PING "):
                        self.send(["PONG " + line[5:]])
                    self.lines.append(line)
                self.cond.notify_all()

    def send(self, lines):
        with self.sending:
            self.sock.sendall("".join(line + "\r\n" for line in lines).encode("utf-8"))

    def wait_line(self, check, timeout):
        """The first line received (split in words) for which check holds."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines:
                    if line is None:
                        raise ConnectionError("the IRC server closed the sender's connection")
                    words = line.split()
                    if words and check(words):
                        return line
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError("the sender received no such line within %.0f s" % timeout)
                self.cond.wait(left)

    def wait_join(self, nick, process):
        def joined(words):
            return len(words) >= 3 and words[0].startswith(":%s!" % nick) and words[1] == "JOIN" \
                and words[2].lstrip(":") == CHANNEL
        deadline = time.monotonic() + START_WAIT
        while True:
            try:
                return self.wait_line(joined, min(1.0, max(0.0, deadline - time.monotonic())))
            except RuntimeError:
                if process.poll() is not None:
                    raise RuntimeError("%s ended with %d before it joined" % (nick, process.returncode))
                if time.monotonic() > deadline:
                    raise RuntimeError("%s did not join %s within %.0f s" % (nick, CHANNEL, START_WAIT))

    def ping_round_trip(self, nick, token):
        """A CTCP PING to nick, answered once it has read everything sent before it."""
        self.send(["PRIVMSG %s :\x01PING %s\x01" % (nick, token)])
        self.wait_line(lambda words: words[0].startswith(":%s!" % nick) and words[1:2] == ["NOTICE"]
                       and token in " ".join(words[3:]), ARRIVAL_WAIT)

    def close(self):
        try:
            self.send(["QUIT :done"])
        except OSError:
            pass
        self.sock.close()
        self.reader.join(5)


def hexchat_start(home, port, nick):
    folder = os.path.join(home.config, "hexchat")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    with open(os.path.join(folder, "hexchat.conf"), "w") as out:
        out.write("version = 2.16.1\n"
                  "irc_nick1 = %s\nirc_nick2 = %s_\nirc_nick3 = %s__\nirc_user_name = %s\nirc_real_name = Bench\n"
                  "gui_slist_skip = 1\ngui_join_dialog = 0\ngui_quit_dialog = 0\n"
                  "irc_logging = 0\ntext_max_lines = 0\n"
                  % (nick, nick, nick, nick))
    return ["hexchat", "--cfgdir", folder, "--no-plugins", "irc://127.0.0.1:%d/%s" % (port, CHANNEL)]


def konversation_start(home, port, nick):
    with open(os.path.join(home.config, "konversationrc"), "w") as out:
        out.write("[General Options]\nScrollbackMax=0\n\n[Flags]\nLog=false\n")
    return ["konversation", "--server", "127.0.0.1", "--port", str(port), "--channel", CHANNEL, "--nick", nick]


# nick, the main window's title (a pattern), the keys that bring the channel in front and the start of
# the title then, the command line. Konversation's pattern is only the start of its title, the server's address
# (its tab is in front at first): with Debian's xdotool and Konversation of 2026-12-15, xdotool's search matched
# no longer pattern of that title, the whole server address and the space after it included.
IRC_PROGRAMS = {"hexchat": ("hexbench", "hexbench @", None, "hexbench @ bench.irc.test / #bench", hexchat_start),
                "konversation": ("konvbench", "127", "ctrl+Next", "#bench — ",
                                 konversation_start)}

CONSOLE_TITLE = "Kvo Tovani"
CONSOLE_LOGIN = ["!clear", "me", "", "11", "chat", "!domain-user", "me", "nick", "Tom", "status", "available", ""]
CHAT = "ch1"
LINE_FORM = "<b>Vic</b> [<--!TIMESTAMP!-->]: <--!TXTS!--><--!CNS!-->%s<--!CNE!--><--!TXTE!-->"


class Bench:
    """The private X server, the IRC server and the sender, shared by the programs of one run."""

    def __init__(self, console_program):
        self.console_program = console_program
        self.folder = tempfile.mkdtemp(prefix="receive-lines-")
        self.desktop = self.irc = self.sender = None
        try:
            self.desktop = Desktop(START_WAIT)
            self.irc = IrcServer(self.folder)
            self.sender = IrcSender(self.irc.port)
        except BaseException:
            self.close()
            raise
        self.cert, self.key = os.path.join(self.folder, "peer.crt"), os.path.join(self.folder, "peer.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key, "-out",
                        self.cert, "-days", "2", "-subj", "/CN=peer.test"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.round = 0

    def __enter__(self):
        return self

    def __exit__(self, kind, *exc):
        if kind is not None and self.irc is not None:
            # What the IRC server saw tells most about a failure of the IRC programs' part.
            with open(os.path.join(self.folder, "ngircd.log"), errors="replace") as log:
                sys.stderr.write("ngircd's log:\n" + "".join(log.readlines()[-20:]))
        self.close()

    def close(self):
        if self.sender is not None:
            self.sender.close()
        if self.irc is not None:
            self.irc.close()
        if self.desktop is not None:
            self.desktop.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, argv, home, keyring):
        env = self.desktop.env(home.env(keyring.address))
        if argv[0] != self.console_program:
            env.pop("QT_QPA_PLATFORM", None)
        log = open(os.path.join(home.root, "output.log"), "wb")
        try:
            return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env)
        finally:
            log.close()

    def measure(self, name):
        self.round += 1
        with PrivateHome() as home, KeyringSession(home) as keyring:
            if name == "console":
                return self._console(home, keyring)
            return self._irc_program(name, home, keyring)

    def _irc_program(self, name, home, keyring):
        nick, title, keys, in_front, argv = IRC_PROGRAMS[name]
        process = self.start(argv(home, self.irc.port, nick), home, keyring)
        try:
            if name == "hexchat" and os.geteuid() == 0:
                # Run as root, HexChat first waits for its warning about that to be acknowledged.
                wait_for("HexChat's warning in front", lambda: self._in_front(process), START_WAIT)
                self.desktop.xdotool("key", "Return")
            self.sender.wait_join(nick, process)
            window = self.resize(process, title)
            if keys:
                self.desktop.xdotool("key", "--clearmodifiers", keys)
            wait_for("%s in front" % CHANNEL, lambda: self.desktop.window_name(window).startswith(in_front),
                     START_WAIT)
            wait_idle(process, SETTLE_WAIT)
            measured = Measured(process)
            paced(LINES, lambda first, last: self.sender.send(
                ["PRIVMSG %s :%s" % (CHANNEL, text_of(n)) for n in range(first, last)]))
            self.sender.ping_round_trip(nick, "%s-%d" % (name, self.round))
            return measured.finish()
        finally:
            end(process)

    def resize(self, process, title):
        window = self.desktop.window_of(process.pid, title, START_WAIT)
        self.desktop.xdotool("windowsize", "--sync", window, *WINDOW_SIZE)
        self.desktop.xdotool("windowactivate", "--sync", window)
        return window

    def _in_front(self, process):
        window = self.desktop.active_window()
        return window is not None and self.desktop.xdotool("getwindowpid", window) == str(process.pid)

    def _console(self, home, keyring):
        config = ChatConfig(cert=self.cert, key=self.key, grid_name="Bench Grid", accounts={"tom": "pw"},
                            keep_alive=60, lifetime=3600)
        peer = ChatPeer(config, out=None)
        peer.start()
        process = None
        try:
            home.write_settings([{"server": "127.0.0.1:%d/direct" % peer.port, "user": "tom", "password": "pw"}])
            with open(home.settings_file, encoding="utf-8") as text:
                settings = text.read()
            with open(home.settings_file, "w", encoding="utf-8") as out:
                out.write(settings.replace("[General]\n", "[General]\nlangChosen=true\n", 1))
            process = self.start([self.console_program], home, keyring)
            chat = peer.wait_chat("tom", START_WAIT)
            chat.wait_get(START_WAIT)
            chat.send_lines(CONSOLE_LOGIN)
            self.resize(process, CONSOLE_TITLE)
            now = int(time.time())
            chat.send_lines(["!start-chat", CHAT, "", "!client-data", "v1", "nick", "Vic", "chatsid", CHAT, ""])
            wait_idle(process, SETTLE_WAIT)
            gets = chat.gets
            feed = ChatFeed(peer, chat)
            measured = Measured(process)
            paced(LINES, lambda first, last: feed.add(
                [word for n in range(first, last)
                 for word in ("!chat-line", CHAT, LINE_FORM % text_of(n), str(now), "v1", "0")]))
            batches = feed.drain()
            # The console asks for the next batch once its transport has taken the last one in.
            chat.wait_get(ARRIVAL_WAIT, count=gets + batches)
            return measured.finish()
        finally:
            end(process)
            peer.stop()


class ChatFeed:
    """The chat peer's side of the lines, as a live server: each held get is answered with every
    line that came due since the last answer."""

    def __init__(self, peer, chat):
        self.peer, self.chat = peer, chat
        self.pending = []
        self.batches = 0

    def add(self, lines):
        with self.peer.cond:
            self.pending += lines
            self._answer()

    def _answer(self):
        if not self.pending or self.chat.held == 0:
            return False
        self.chat.send_lines(self.pending)
        self.pending = []
        self.batches += 1
        return True

    def drain(self):
        """Answers until no line is left; the number of batches sent in all."""
        deadline = time.monotonic() + ARRIVAL_WAIT
        with self.peer.cond:
            while not self._answer() and self.pending:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError("the console asked for no more lines within %.0f s" % ARRIVAL_WAIT)
                self.peer.cond.wait(min(left, 0.5))
        return self.batches


def missing_packages(programs):
    needed = ["ngircd"] if any(p in IRC_PROGRAMS for p in programs) else []
    needed += [p for p in programs if p in IRC_PROGRAMS]
    return [PACKAGES[tool] for tool in needed if shutil.which(tool) is None]


def measure(console_program, programs=PROGRAMS):
    """{program: {"cpu_s", "bytes_per_line", "seconds"}} for each program, one after the other."""
    with Bench(console_program) as bench:
        return {name: bench.measure(name) for name in programs}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("console")
    parser.add_argument("--programs", default=",".join(PROGRAMS))
    args = parser.parse_args()
    programs = args.programs.split(",")
    unknown = [p for p in programs if p not in PROGRAMS]
    if unknown:
        parser.error("unknown programs: %s" % ", ".join(unknown))
    missing = missing_packages(programs)
    if missing:
        parser.error("install %s first (bench/compare does)" % " ".join(missing))
    print(json.dumps(measure(args.console, programs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
