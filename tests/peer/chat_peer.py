#!/usr/bin/env python3
"""Loopback chat server for the console's tests, built on the MUXV2 peer.

As a program: python3 chat_peer.py --listen 127.0.0.1:0 --cert C --key K
--grid-name N [switches]; see README.md ("The chat peer"). As a library:

    from chat_peer import ChatConfig, ChatPeer
    with ChatPeer(ChatConfig(cert=c, key=k, grid_name="g")) as peer:
        chat = peer.wait_chat("alice", 20)
        chat.login("ok")
        chat.send_lines(["!clear", "me", "", "11", "chat"])
        chat.expect(["!software-info", ANY, ANY, ANY], 20)

ChatPeer is a MuxPeer whose session hook serves the channels "KVOTOVANI",
"KVOTOVANITR" and "KVOTOVANIFL" of each connection with one ChatSession, so
every switch and scripting command of the MUXV2 peer works as before. It adds
the translation table, the update offer, the program catalogue and a timer
thread for the delayed answers. All methods are thread-safe; every wait is
bounded.
"""

import argparse
import dataclasses
import sys
import threading
import time

import chat_script
import muxv2_peer
import peer_config
from chat_session import ANY, CHANNEL_NAMES, ChatSession  # noqa: F401  (ANY is for library users)
from chat_tr import FAULTS, TrSet
from programs import ProgramServer
from session import PeerError


@dataclasses.dataclass
class ChatConfig(peer_config.PeerConfig):
    accounts: dict = dataclasses.field(default_factory=dict)
    refusal: str = "login refused"
    keep_alive: float = 60.0
    keep_open: bool = False
    tr: str = ""
    tr_fault: str = ""
    catalogue: dict = dataclasses.field(default_factory=dict)
    demo: bool = False
    # A callable taking each session that logged in and returning its scene
    # (an object with logged_in() and block(block), as chat_demo.Scene),
    # for a test that plays a help desk of its own.
    scene: object = None


class ChatPeer(muxv2_peer.MuxPeer):
    def __init__(self, config, out=None):
        super().__init__(config, out)
        self.sessions = []
        self.tr_set = None
        if config.tr:
            self.set_tr(_read_bytes(config.tr), config.tr_fault or None)
        self.offer = None
        self.hold_downloads = False
        self.catalogue = {}
        if self.programs:
            self.catalogue[config.program_name.encode()] = self.programs
        for name, specs in config.catalogue.items():
            self.catalogue[name.encode()] = ProgramServer(specs, config.program_key, name, config.program_end,
                                                          config.program_error_text, config.program_piece_size)
        if self.signing_key_ss is None and self.catalogue:
            self.signing_key_ss = next(iter(self.catalogue.values())).key_ss
        self._timers = []
        self._timer_thread = threading.Thread(target=self._run_timers, name="chat-timers", daemon=True)

    # -- library -------------------------------------------------------------

    def wait_chat(self, user, timeout):
        """The next connection not yet handed out whose login names user."""
        with self.cond:
            def found():
                return next((s for s in self.sessions if s.user == user and not s.handed_out), None)
            deadline = time.monotonic() + timeout
            while found() is None:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise PeerError(f"timed out waiting for a login as {user!r}")
                self.cond.wait(left)
            chat = found()
            chat.handed_out = True
            return chat

    def chats_of(self, user):
        """Every connection that logged in as user, in accept order."""
        with self.cond:
            return [s for s in self.sessions if s.user == user]

    def accept_times(self, user):
        """When each connection of user was accepted (time.monotonic()), for back-off checks."""
        return [s.conn.accepted_at for s in self.chats_of(user)]

    def set_tr(self, data, fault=None):
        """Serves this translation table set from now on; fault spoils the bytes sent (FAULTS)."""
        table = TrSet(data, fault)
        with self.cond:
            self.tr_set = table

    def set_offer(self, name, text, delay=0.0):
        """Answers every later "program-update" with name and text after delay seconds; None stops it."""
        with self.cond:
            self.offer = None if name is None else (name, text, delay)

    def set_hold_downloads(self, hold):
        """Leaves every later "program-download" unanswered, for a test that sends its own transfer."""
        with self.cond:
            self.hold_downloads = hold
        self.emit("chat-hold-downloads", None, hold=hold)

    def schedule(self, delay, action):
        """Runs action under the peer's lock on the timer thread after delay seconds."""
        with self.cond:
            self._timers.append((time.monotonic() + delay, action))
            self.cond.notify_all()

    # -- the hook and the lifetime -----------------------------------------------

    def channel_handler(self, conn, channel, name):
        if name not in CHANNEL_NAMES:
            return None
        chat = next((s for s in self.sessions if s.conn is conn), None)
        if chat is None:
            chat = ChatSession(self, conn)
            self.sessions.append(chat)
        chat.channels[name] = channel
        return chat.handler(name)

    def start(self):
        super().start()
        self._timer_thread.start()

    def stop(self):
        super().stop()
        self._timer_thread.join(5)

    def _run_timers(self):
        with self.cond:
            while not self.stopping:
                now = time.monotonic()
                due = [t for t in self._timers if t[0] <= now]
                self._timers = [t for t in self._timers if t[0] > now]
                for _, action in due:
                    try:
                        action()
                    except (PeerError, OSError) as error:
                        self.emit("error", None, text=f"timer: {error}")
                wait = min((t[0] for t in self._timers), default=now + 1.0) - time.monotonic()
                self.cond.wait(max(0.0, min(wait, 1.0)))


def _read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def _account(text):
    user, sep, password = text.partition(":")
    if not sep or not user:
        raise argparse.ArgumentTypeError(f"{text!r} is not USER:PASSWORD")
    return user, password


def _catalogue_entry(text):
    name, sep, specs = text.partition("=")
    if not sep or not name or not specs:
        raise argparse.ArgumentTypeError(f"{text!r} is not NAME=[nocache:]FILE[,[nocache:]FILE...]")
    return name, specs.split(",")


def _not_negative(text):
    value = float(text)
    if value < 0:
        raise argparse.ArgumentTypeError(f"{text!r} is negative")
    return value


def parser():
    p = peer_config.parser("chat_peer.py")
    p.description = ("Loopback chat server for the console's tests: the MUXV2 peer with the chat channels "
                     "KVOTOVANI, KVOTOVANITR and KVOTOVANIFL served.")
    chat = p.add_argument_group("chat")
    chat.add_argument("--account", dest="accounts", type=_account, action="append", default=[],
                      metavar="USER:PASSWORD", help="answer logins by this account list (repeatable); "
                      "without it the test answers each login")
    chat.add_argument("--refusal", default="login refused", help="login-result text of a refused account")
    chat.add_argument("--keep-alive", type=_not_negative, default=60.0, metavar="SECONDS",
                      help="answer a held get with an empty batch after this long (0: never)")
    chat.add_argument("--keep-open", action="store_true", help='keep the connection open after "terminate"')
    chat.add_argument("--tr", default="", metavar="FILE", help="translation table set to serve (LZMA-alone)")
    chat.add_argument("--tr-fault", choices=FAULTS, default="", help="spoil the translation table bytes sent")
    chat.add_argument("--catalogue", type=_catalogue_entry, action="append", default=[],
                      metavar="NAME=[nocache:]FILE[,...]",
                      help="a program served by name or file_name, in parts (repeatable; needs --program-key)")
    chat.add_argument("--demo", action="store_true",
                      help="play a help desk at work for every console that logs in (see chat_demo.py)")
    return p


def from_args(argv):
    p = parser()
    args = p.parse_args(argv)
    if args.catalogue and not args.program_key:
        p.error("--catalogue needs --program-key")
    if args.tr_fault and not args.tr:
        p.error("--tr-fault needs --tr")
    config, script = peer_config.from_args(argv, p, ChatConfig)
    return dataclasses.replace(config, accounts=dict(config.accounts), catalogue=dict(config.catalogue)), script


def main(argv):
    return muxv2_peer.main(argv, from_args, ChatPeer, chat_script.COMMANDS, "chat_peer.py")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
