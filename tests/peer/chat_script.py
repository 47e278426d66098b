"""The chat peer's line commands, added to those of script.py.

Chat commands act on the current chat, the connection the last "chat-wait"
returned (which also becomes the current connection of the MUXV2 commands).
Line words are percent-encoded text, so a line may hold blanks (%20); the word
"" is the empty line, "%{N}" a line of N letters x, and in "expect" "*" any
line. Waits are bounded by WAIT_SECONDS.
"""

import urllib.parse

import chat_files
import script
from chat_session import ANY
from session import PeerError

WAIT_SECONDS = 20.0


def decode_word(word):
    if word == '""':
        return ""
    if word.startswith("%{") and word.endswith("}") and word[2:-1].isdigit():
        return "x" * int(word[2:-1])
    return urllib.parse.unquote(word)


def _seconds(args, index):
    return float(args[index]) if len(args) > index else 60.0


def _current(r):
    if r.chat is None:
        raise PeerError("no chat yet: use chat-wait first")
    return r.chat


def _chat_wait(r, args):
    r.chat = r.peer.wait_chat(decode_word(args[0]), float(args[1]) if len(args) > 1 else WAIT_SECONDS)
    r.conn = r.chat.conn
    r.peer.emit("chat-found", r.chat.number, user=r.chat.user)


def _login(r, args):
    answers = {"ok": lambda: "ok", "silent": lambda: None, "refuse": lambda: " ".join(map(decode_word, args[1:]))}
    if args[0] not in answers:
        raise PeerError(f"login takes ok, refuse TEXT or silent, not {args[0]!r}")
    _current(r).login(answers[args[0]]())


def _expect(r, args):
    if args and args[0].isdigit():
        script.COMMANDS["expect"](r, args)
        return
    lines = [ANY if word == "*" else decode_word(word) for word in args]
    _current(r).expect(lines, WAIT_SECONDS)


def _tr(r, args):
    with open(args[0], "rb") as f:
        r.peer.set_tr(f.read(), args[1] if len(args) > 1 else None)


def _offer(r, args):
    r.peer.set_offer(decode_word(args[0]), decode_word(args[1]), float(args[2]) if len(args) > 2 else 0.0)


def _file(r, args):
    chat = _current(r)
    kind = args[0]
    if kind == "bad":
        chat.bad_file_request(args[1], WAIT_SECONDS)
        return
    if kind not in chat_files.WORDS + ("read-all",):
        raise PeerError(f"file takes size, name, read, read-all or bad, not {kind!r}")
    chat_id = decode_word(args[1])
    # The console draws file ids at random: "*" is the one it offered last in that chat.
    file_id = chat.offered_file(chat_id) if args[2] == "*" else decode_word(args[2])
    if kind == "read-all":
        chat.read_file(chat_id, file_id, WAIT_SECONDS)
    elif kind == "read":
        chat.file_request(kind, chat_id, file_id, WAIT_SECONDS, int(args[3]), int(args[4]))
    else:
        chat.file_request(kind, chat_id, file_id, WAIT_SECONDS)


CHAT_COMMANDS = {
    "chat-wait": _chat_wait,
    "login": _login,
    "lines": lambda r, args: _current(r).send_lines([decode_word(w) for w in args]),
    "raw-batch": lambda r, args: _current(r).send_batch(bytes.fromhex(args[0] if args else "")),
    "push": lambda r, args: _current(r).push(int(args[0]), int(args[1]), _seconds(args, 2)),
    "file-push": lambda r, args: _current(r).push(int(args[0]), int(args[1]), _seconds(args, 2), files=True),
    "file-push-read": lambda r, args: _current(r).push(int(args[0]), 0, _seconds(args, 3), files=True,
                                                    read=(decode_word(args[1]), decode_word(args[2]))),
    "deaf": lambda r, args: _current(r).conn.set_deaf(True),
    "hear": lambda r, args: _current(r).conn.set_deaf(False),
    "flood": lambda r, args: _current(r).flood(int(args[0]), int(args[1]), [decode_word(w) for w in args[2:]]),
    "expect": _expect,
    "skip": lambda r, args: _current(r).skip(decode_word(args[0])),
    "reply": lambda r, args: _current(r).reply(args[0], [decode_word(w) for w in args[1:]], WAIT_SECONDS),
    "reply-error": lambda r, args: _current(r).reply_error(args[0], " ".join(map(decode_word, args[1:])),
                                                           WAIT_SECONDS),
    "tr": _tr,
    "offer": _offer,
    "hold-downloads": lambda r, args: r.peer.set_hold_downloads(True),
    "file": _file,
    "quiet": lambda r, args: _current(r).be_quiet(),
}

COMMANDS = {**script.COMMANDS, **CHAT_COMMANDS}
