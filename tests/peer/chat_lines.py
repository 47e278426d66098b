"""The chat server's line codec and the console's outgoing command blocks.

On the main channel both sides speak text lines. The server writes a line as
the percent-encoded UTF-8 of its text (only letters, digits and "-._~" stay as
they are; a space is %20) followed by CR LF, and a batch is those lines one
after the other. It reads a posted payload by splitting it at LF, dropping one
CR at the end of each piece, and percent-decoding the rest (a "+" stays a
plus sign: the console never sends one unencoded).

The console's lines come in command blocks: a command word ("!..." or, for a
request, "?...") followed by its argument lines as OUTGOING says. A line that
starts no known block is a block of its own marked unknown.
"""

import dataclasses
import urllib.parse

LINE = "line"
MAP = "map"
EMPTY = "empty"

# The console's outgoing commands and the argument lines each one carries.
OUTGOING = {
    "!send-file": [LINE] * 4,
    "!receive-file": [LINE],
    "!i-am-typing": [LINE] * 3,
    "!take-chat": [LINE],
    "!transfer-chat": [LINE] * 2,
    "!close-client": [LINE],
    "!delete-chat": [LINE],
    "!ask-for-join-permission": [LINE],
    "!delete-message": [LINE],
    "!status": [LINE],
    "!join-chat": [LINE],
    "!join-take-chat": [LINE],
    "!leave-chat": [LINE],
    "!start-program-link": [LINE, MAP, EMPTY, LINE],
    "!chat-line": [LINE] * 2,
    "!chat-comment": [LINE] * 2,
    "!start-chat-with-user": [LINE],
    "!invite-user-to-chat": [LINE] * 2,
    "!set-domain-data": [LINE] * 2,
    "!get-canned": [],
    "!update-canned": [LINE, MAP],
    "!remove-canned": [LINE],
    "!software-info": [LINE] * 3,
    "?chat-history-from-to": [LINE] * 3,
    "?chat-text": [LINE] * 2,
    "?chat-html4": [LINE] * 2,
    "?chat-plain": [LINE] * 2,
}


def encode_line(text):
    return urllib.parse.quote(text.encode("utf-8"), safe="").encode("ascii") + b"\r\n"


def encode_batch(lines):
    return b"".join(encode_line(text) for text in lines)


def decode_lines(data):
    """The texts of a posted payload; the empty piece after its final LF is no line."""
    pieces = bytes(data).split(b"\n")
    if pieces and pieces[-1] == b"":
        pieces.pop()
    return [urllib.parse.unquote_to_bytes(_drop_cr(p)).decode("utf-8", "replace") for p in pieces]


def _drop_cr(piece):
    return piece[:-1] if piece.endswith(b"\r") else piece


@dataclasses.dataclass
class Block:
    """One command block: its lines (command word first) and how it was read."""
    lines: list
    known: bool = True
    complete: bool = True

    @property
    def command(self):
        return self.lines[0]

    @property
    def args(self):
        return self.lines[1:]


def split_blocks(lines):
    """The command blocks of one payload's lines, in order. A block the payload
    ends inside is kept with the lines it has and marked incomplete."""
    blocks = []
    i = 0
    while i < len(lines):
        shape = OUTGOING.get(lines[i])
        if shape is None:
            blocks.append(Block([lines[i]], known=False))
            i += 1
            continue
        end, complete = _block_end(lines, i + 1, shape)
        blocks.append(Block(lines[i:end], complete=complete))
        i = end
    return blocks


def _block_end(lines, i, shape):
    """(index after the block's arguments, whether they were all there)."""
    for kind in shape:
        if i >= len(lines):
            return i, False
        if kind == MAP:
            while i < len(lines) and lines[i] != "":
                i += 2
            if i >= len(lines):
                return len(lines), False
        i += 1
    return i, True
