"""One console logged in to the chat peer: its three channels and what a test does with them.

"KVOTOVANI" carries the login ("init", answered with "login-result"), the long
poll ("get", answered with one queued batch, or an empty one after the
keep-alive period), the posted lines ("post", split into command blocks), the
update check ("program-update") and program requests ("program-download").
"KVOTOVANITR" carries "check-tr-engine", answered with "tr-engine".
"KVOTOVANIFL" carries the peer's file requests and the console's replies.

All state lives under the peer's condition lock: the connection thread
delivers payloads, and a test may call any public method from any thread.
Every wait is bounded by its timeout.
"""

import collections
import hashlib
import threading
import time

import chat_demo
import chat_files
import chat_lines
import programs
from packet import Packet, message
from session import PeerError

MAIN, TR, FILES = "KVOTOVANI", "KVOTOVANITR", "KVOTOVANIFL"
CHANNEL_NAMES = (MAIN, TR, FILES)
# A batch must fit in one frame once TLS has wrapped it.
MAX_BATCH_MESSAGE = 16_000_000
ANY = object()


class ChatSession:
    def __init__(self, peer, conn):
        self.peer = peer
        self.conn = conn
        self.number = conn.number
        self.channels = {}
        self.init = None
        self.gets = 0
        self.held = 0
        self.quiet = False
        self.terminated = False
        self.blocks = []
        self.skipped = set()
        self.updates = []
        self.tr_checks = []
        self.downloads = []
        self.handed_out = False
        self.scene = None
        self._batches = collections.deque()
        self._answered = 0
        self._expect_at = 0
        self._file_ids = 0
        self._file_words = {}
        self._file_replies = {}

    @property
    def user(self):
        return None if self.init is None else self.init.get("username", "")

    def handler(self, name):
        return {MAIN: self._on_main, TR: self._on_tr, FILES: self._on_files}[name]

    # -- what a test does (any thread) -------------------------------------

    def login(self, answer):
        """Answers the login: "ok", a refusal text, or None to stay silent."""
        with self.peer.cond:
            if answer is None:
                self.peer.emit("chat-login", self.number, result="", silent=True)
                return
            self._send(MAIN, message("login-result", ("bytes", answer)))
            self.peer.emit("chat-login", self.number, result=answer)

    def send_lines(self, lines):
        """Queues one batch of text lines; it answers the held "get" or the next one."""
        self.send_batch(chat_lines.encode_batch(lines), len(lines), "lines")

    def send_batch(self, data, lines=None, reason="raw"):
        """Queues one batch of bytes exactly as given."""
        self.send_framed(frame_batch(data), len(data), lines, reason)

    def send_framed(self, framed, length, lines=None, reason="raw"):
        """Queues one batch framed by frame_batch, of length bytes of data: a sender that
        times the console frames its batches before it starts the clock (a batch of
        megabytes takes the peer a tenth of a second to frame)."""
        with self.peer.cond:
            self._batches.append((framed, length, lines, reason))
            self._pump()

    def flood(self, count, per_batch, words):
        """Queues count copies of a block in batches of per_batch blocks; "%{n}" in a
        word becomes the copy's number."""
        for start in range(0, count, per_batch):
            lines = [word.replace("%{n}", str(n)) for n in range(start, min(count, start + per_batch))
                     for word in words]
            self.send_lines(lines)

    def push(self, count, size, timeout, files=False, read=None):
        """Sends count batches nobody asked for, each the lines "!push", its number and a line
        of size letters x (with files: count "name" requests on the file channel whose file id
        is size letters x; with read, a (chat, file id) pair: count requests for the file's first
        READ_STEP bytes), on a thread of its own, without ever waiting inside a write: one
        goes once the system took all of the one before. Prints chat-push for each sent,
        chat-push-blocked when the system kept some of it back (the client is not reading), and
        chat-push-done once the system took them all, or chat-push-failed. Returns the thread."""
        def make(number):
            if not files:
                data = chat_lines.encode_batch(["!push", str(number), "x" * size])
                return MAIN, message("get", ("bytes", data))
            self._file_ids += 1
            if read is not None:
                self._file_words[self._file_ids] = "read"
                return FILES, chat_files.request(self._file_ids, "read", *read, 0, chat_files.READ_STEP)
            self._file_words[self._file_ids] = "name"
            return FILES, chat_files.request(self._file_ids, "name", "push", "x" * size)

        def run():
            with self.peer.cond:
                try:
                    for number in range(count):
                        self._wait(lambda: not self.conn.backlog or self.conn.closed, timeout,
                                   f"room for pushed batch {number}")
                        channel, payload = make(number)
                        waiting = self.conn.send_unblocked(self.channels[channel], payload)
                        self.peer.emit("chat-push", self.number, n=number, length=len(payload))
                        if waiting:
                            self.peer.emit("chat-push-blocked", self.number, n=number, waiting=waiting)
                    self._wait(lambda: not self.conn.backlog or self.conn.closed, timeout, "the pushed batches out")
                    if self.conn.closed:
                        raise PeerError(f"connection {self.number} ended while pushing")
                    self.peer.emit("chat-push-done", self.number, count=count)
                except (PeerError, OSError) as error:
                    self.peer.emit("chat-push-failed", self.number, text=str(error))
        pusher = threading.Thread(target=run, name=f"chat-push-{self.number}", daemon=True)
        pusher.start()
        return pusher

    def be_quiet(self):
        """From now on no "get" is answered, not even by the keep-alive."""
        with self.peer.cond:
            self.quiet = True
            self.peer.emit("chat-quiet", self.number)

    def skip(self, command):
        """next_block and expect pass over blocks that start with command."""
        with self.peer.cond:
            self.skipped.add(command)

    def next_block(self, timeout):
        """The next command block from the console not yet taken and not skipped."""
        with self.peer.cond:
            def ready():
                while self._expect_at < len(self.blocks) and self.blocks[self._expect_at].command in self.skipped:
                    self._expect_at += 1
                return self._expect_at < len(self.blocks) or self.conn.closed
            self._wait(ready, timeout, "a command block")
            if self._expect_at >= len(self.blocks):
                raise PeerError(f"connection {self.number} ended ({self.conn.closed}) before a command block")
            block = self.blocks[self._expect_at]
            self._expect_at += 1
            return block

    def expect(self, lines, timeout):
        """Takes the next block and checks its lines; ANY matches any line."""
        block = self.next_block(timeout)
        if len(block.lines) != len(lines) or any(w is not ANY and w != got for w, got in zip(lines, block.lines)):
            shown = ["*" if w is ANY else w for w in lines]
            raise PeerError(f"connection {self.number}: expected {shown}, got {block.lines}")
        self.peer.emit("chat-expect-ok", self.number, command=block.command)
        return block

    def wait_request(self, kind, timeout):
        """The last request block of that kind ("?chat-text", ...), waited for when none came yet."""
        with self.peer.cond:
            def last():
                return next((b for b in reversed(self.blocks) if b.command == kind and b.known), None)
            self._wait(last, timeout, f"a {kind} request")
            return last()

    def reply(self, kind, body, timeout):
        """Answers the last request of that kind with "!reply-begin", id, body, "!reply-end"."""
        request = self.wait_request(kind, timeout)
        self.send_lines(["!reply-begin", _request_id(request)] + list(body) + ["!reply-end"])

    def reply_error(self, kind, text, timeout):
        request = self.wait_request(kind, timeout)
        self.send_lines(["!reply-error", _request_id(request), text])

    def offered_file(self, chat):
        """The file id of the last "!send-file" block for chat."""
        with self.peer.cond:
            offers = [b.args[1] for b in self.blocks if b.command == "!send-file" and b.args[:1] == [chat]
                      and len(b.args) > 1]
            if not offers:
                raise PeerError(f"connection {self.number}: no file offered in chat {chat!r}")
            return offers[-1]

    def wait_get(self, timeout, count=1):
        """Waits until the console has sent count "get"s on this connection."""
        with self.peer.cond:
            self._wait(lambda: self.gets >= count, timeout, f"get number {count}")

    def file_request(self, word, chat, file, timeout, offset=0, length=0):
        """Asks the console for an offered file's size, name or bytes; returns its Reply."""
        return self._file_exchange(lambda pid: (chat_files.request(pid, word, chat, file, offset, length), True),
                                   word, timeout, chat=chat, file=file, offset=offset, length=length)

    def file_burst(self, requests, timeout):
        """Sends every (word, chat, file, offset, length) request at once; the Replies in the order they came."""
        with self.peer.cond:
            ids = []
            for word, chat, file, offset, length in requests:
                self._file_ids += 1
                ids.append(self._file_ids)
                self._file_words[self._file_ids] = word
                self.peer.emit("file-request", self.number, id=self._file_ids, word=word, chat=chat, file=file,
                               offset=offset, length=length)
                self._send(FILES, chat_files.request(self._file_ids, word, chat, file, offset, length))
            self._wait(lambda: all(i in self._file_replies for i in ids) or self.conn.closed, timeout,
                       f"the replies to file requests {ids[0]} to {ids[-1]}")
            arrived = [i for i in self._file_replies if i in ids]
            if len(arrived) != len(ids):
                raise PeerError(f"connection {self.number} ended before its file requests were answered")
            return [self._file_replies.pop(i) for i in arrived]

    def bad_file_request(self, kind, timeout):
        """Sends a malformed request; the Reply, or None for the one no answer is due to."""
        return self._file_exchange(lambda pid: chat_files.bad_request(pid, kind), kind, timeout)

    def read_file(self, chat, file, timeout):
        """The whole offered file, read in steps of READ_STEP bytes."""
        size = self._must(self.file_request("size", chat, file, timeout))
        data = bytearray()
        while len(data) < size:
            piece = self._must(self.file_request("read", chat, file, timeout, len(data), chat_files.READ_STEP))
            if not piece:
                raise PeerError(f"file {chat}/{file} ended at {len(data)} of {size} bytes")
            data += piece
        self.peer.emit("file-whole", self.number, chat=chat, file=file, length=len(data),
                       sha256=hashlib.sha256(data).hexdigest())
        return bytes(data)

    # -- deliveries (connection thread, lock held) ---------------------------

    def _on_main(self, payload, via):
        msg = Packet(payload)
        word = msg.pop_bytes().decode("latin-1")
        if word == "init":
            self._on_init({k.decode("utf-8", "replace"): v.decode("utf-8", "replace")
                           for k, v in msg.pop_str_map().items()})
        elif word == "get":
            self.gets += 1
            self.held += 1
            self.peer.emit("chat-get", self.number, count=self.gets)
            self._pump()
        elif word == "post":
            self._on_post(msg.pop_bytes())
        elif word == "terminate":
            self.terminated = True
            self.peer.emit("chat-terminate", self.number)
            if not self.peer.config.keep_open:
                self.conn.close()
        elif word == "program-update":
            self._on_update(msg.pop_str_map(), msg.pop_str_set(), msg.pop_str_set())
        elif word == "program-download":
            self._on_download(programs.Request(msg.pop_long_long(), msg.pop_str_map()))
        else:
            self.peer.emit("chat-message", self.number, channel=MAIN, word=word, known=False)

    def _on_init(self, init):
        self.init = init
        shown = {k: v for k, v in sorted(init.items()) if k not in ("username", "password")}
        self.peer.emit("chat-init", self.number, user=self.user, **shown)
        config = self.peer.config
        ok = not config.accounts or config.accounts.get(self.user) == init.get("password")
        if config.accounts or config.demo:
            self.login("ok" if ok else config.refusal)
        if config.scene is not None and ok:
            self.scene = config.scene(self)
        elif config.demo and ok:
            self.scene = chat_demo.Scene(self, chat_demo.REPLY_DELAY)
        if self.scene is not None:
            self.scene.logged_in()

    def _on_post(self, data):
        for block in chat_lines.split_blocks(chat_lines.decode_lines(data)):
            self.blocks.append(block)
            fields = {f"arg{i}": line for i, line in enumerate(block.args, start=1)}
            if not block.known:
                fields["known"] = False
            if not block.complete:
                fields["complete"] = False
            self.peer.emit("chat-command", self.number, command=block.command, **fields)
            if self.scene is not None:
                self.scene.block(block)

    def _on_update(self, query, cp_protocols, protocols):
        texts = {k.decode("utf-8", "replace"): v.decode("utf-8", "replace") for k, v in sorted(query.items())}
        self.updates.append((texts, cp_protocols, protocols))
        self.peer.emit("chat-update", self.number, cp_protocols=_joined(cp_protocols),
                       protocols=_joined(protocols), **texts)
        offer = self.peer.offer
        if offer is not None:
            name, text, delay = offer
            self.peer.schedule(delay, lambda: self._send_offer(name, text))

    def _send_offer(self, name, text):
        self._send(MAIN, message("program-update", ("bytes", name), ("bytes", text)))
        self.peer.emit("chat-offer", self.number, name=name, text=text)

    def _on_download(self, request):
        name = request.params.get(b"name") or request.params.get(b"file_name") or b""
        self.downloads.append(request)
        self.peer.emit("chat-download", self.number, programs=request.channel, name=name.decode("utf-8", "replace"),
                       signed=request.signed)
        if self.peer.hold_downloads:
            return
        server = self.peer.catalogue.get(name)
        if server is None:
            self._send(MAIN, message("download-not-found", ("int", request.channel)))
            self.peer.emit("chat-download-not-found", self.number, programs=request.channel)
        else:
            self.conn.serve_program(request, server, self.channels[MAIN])

    def _on_tr(self, payload, via):
        msg = Packet(payload)
        word = msg.pop_bytes().decode("latin-1")
        if word != "check-tr-engine":
            self.peer.emit("chat-message", self.number, channel=TR, word=word, known=False)
            return
        version, form, product = (msg.pop_bytes().decode("utf-8", "replace") for _ in range(3))
        self.tr_checks.append(version)
        self.peer.emit("chat-tr-check", self.number, version=version, format=form, product=product)
        table = self.peer.tr_set
        data = b"" if table is None or table.version == version else table.data
        self._send(TR, message("tr-engine", ("bytes", data)))
        self.peer.emit("chat-tr-sent", self.number, length=len(data), fault=table.fault if data and table.fault else "")

    def _on_files(self, payload, via):
        reply = chat_files.parse_reply(payload, self._file_words.get)
        word = self._file_words.pop(reply.id, "")
        fields = {"value": reply.value} if not isinstance(reply.value, bytes) else \
            {"length": len(reply.value), "bytes": reply.value[:64]}
        self.peer.emit("file-reply", self.number, id=reply.id, word=word, status=reply.status, **fields)
        self._file_replies[reply.id] = reply

    # -- inner workings (lock held) ------------------------------------------

    def _pump(self):
        if self.quiet or self.conn.closed:
            return
        while self.held and self._batches:
            framed, length, lines, reason = self._batches.popleft()
            self._answer_get(framed, length, lines, reason)
        if self.held and self.peer.config.keep_alive > 0:
            answered = self._answered
            self.peer.schedule(self.peer.config.keep_alive, lambda: self._keep_alive(answered))

    def _keep_alive(self, answered):
        if answered == self._answered and self.held and not self.quiet and not self.conn.closed:
            self._answer_get(frame_batch(b""), 0, 0, "keep-alive")
            self._pump()

    def _answer_get(self, framed, length, lines, reason):
        """Answers a held "get" with a batch framed as message("get", ("bytes", data)) of
        length bytes of data."""
        self.held -= 1
        self._answered += 1
        self._send(MAIN, framed)
        fields = {} if lines is None else {"lines": lines}
        self.peer.emit("chat-batch", self.number, reason=reason, length=length, **fields)

    def _file_exchange(self, make, word, timeout, **shown):
        with self.peer.cond:
            self._file_ids += 1
            packet_id = self._file_ids
            payload, answered = make(packet_id)
            self._file_words[packet_id] = word
            self.peer.emit("file-request", self.number, id=packet_id, word=word, **shown)
            self._send(FILES, payload)
            if not answered:
                return None
            self._wait(lambda: packet_id in self._file_replies or self.conn.closed, timeout,
                       f"the reply to file request {packet_id}")
            if packet_id not in self._file_replies:
                raise PeerError(f"connection {self.number} ended before file request {packet_id} was answered")
            return self._file_replies.pop(packet_id)

    def _must(self, reply):
        if reply.status != "reply":
            raise PeerError(f"connection {self.number}: file request {reply.id} answered {reply.status!r}")
        return reply.value

    def _send(self, name, payload):
        if name not in self.channels:
            raise PeerError(f"connection {self.number} has no {name} channel open")
        self.conn.send(self.channels[name], payload)

    def _wait(self, ready, timeout, what):
        deadline = time.monotonic() + timeout
        while not ready():
            left = deadline - time.monotonic()
            if left <= 0:
                raise PeerError(f"connection {self.number}: timed out waiting for {what}")
            self.peer.cond.wait(left)


def frame_batch(data):
    """The answer to a "get" that carries the batch data, checked to fit in one frame."""
    framed = message("get", ("bytes", data))
    if len(framed) > MAX_BATCH_MESSAGE:
        raise PeerError(f"a batch of {len(framed)} bytes does not fit in one frame; split it")
    return framed


def _request_id(block):
    return block.args[0] if block.args else ""


def _joined(values):
    return ",".join(sorted(v.decode("utf-8", "replace") for v in values))
