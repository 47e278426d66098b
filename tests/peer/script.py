"""Line commands that drive the peer from a file or standard input.

One command per line, words separated by spaces; payloads are hex; "#" starts
a comment line. Commands act on the current connection, which is the one the
last "wait-connection" returned. Waits take an optional timeout in seconds
(default DEFAULT_TIMEOUT). The first failing command ends the script.
"""

import time

from session import CLEAR, TLS, PeerError

DEFAULT_TIMEOUT = 10.0


def _timeout(words, index):
    return float(words[index]) if len(words) > index else DEFAULT_TIMEOUT


class _Runner:
    def __init__(self, peer, commands):
        self.peer = peer
        self.commands = commands
        self.conn = None
        self.chat = None

    def current(self):
        if self.conn is None:
            raise PeerError("no connection yet: use wait-connection first")
        return self.conn

    def run(self, words):
        command, args = words[0], words[1:]
        handler = self.commands.get(command)
        if handler is None:
            raise PeerError(f"unknown command {command!r}")
        handler(self, args)


def _wait_connection(r, args):
    r.conn = r.peer.wait_connection(_timeout(args, 0))


def _wait_open(r, args):
    channel = r.current().wait_open(args[0], _timeout(args, 1))
    r.peer.emit("script-opened", r.conn.number, name=args[0], channel=channel)


def _send_via(via):
    return lambda r, args: r.current().send(int(args[0]), bytes.fromhex(args[1]), via)


def channel_of(r, word):
    """A channel given by its number or by the name the client opened it under."""
    if word.isdigit():
        return int(word)
    return r.current().wait_open(word, 0)


def _expect(r, args):
    r.current().expect(int(args[0]), bytes.fromhex(args[1]), _timeout(args, 2))
    r.peer.emit("expect-ok", r.conn.number, channel=int(args[0]))


COMMANDS = {
    "wait-connection": _wait_connection,
    "wait-keys": lambda r, args: r.current().wait_keys(_timeout(args, 0)),
    "wait-open": _wait_open,
    "wait-closed": lambda r, args: r.current().wait_closed(_timeout(args, 0)),
    "send": _send_via(None),
    "send-tls": _send_via(TLS),
    "send-clear": _send_via(CLEAR),
    "expect": _expect,
    "channel-closed": lambda r, args: r.current().channel_closed(channel_of(r, args[0])),
    "channel-error": lambda r, args: r.current().channel_error(channel_of(r, args[0]), " ".join(args[1:])),
    "pong": lambda r, args: r.current().pong(bytes.fromhex(args[0] if args else "")),
    "raw": lambda r, args: r.current().send_raw(bytes.fromhex(args[0])),
    "wait": lambda r, args: time.sleep(float(args[0])),
    "close": lambda r, args: r.current().close(),
    "reset": lambda r, args: r.current().reset(),
}


def run(peer, lines, commands=None):
    """Runs the commands (default: COMMANDS); prints script-ok or script-failed and returns
    whether all passed."""
    runner = _Runner(peer, COMMANDS if commands is None else commands)
    for number, line in enumerate(lines, start=1):
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        try:
            runner.run(words)
        except (PeerError, OSError, ValueError, IndexError) as error:
            peer.emit("script-failed", None, line=number, text=f"{line.strip()}: {error}")
            return False
    peer.emit("script-ok", None)
    return True
