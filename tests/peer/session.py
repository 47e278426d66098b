"""One client connection served by the peer: the server side of the handshake,
the frame streams, the TLS session of channel 1 and the control channel.

A Connection runs its own receive thread. Everything it does to its state or
its socket happens under the peer's condition lock, so the scripting calls
(send, expect, wait_*) may come from any thread. Every wait is bounded by the
timeout the caller gives.
"""

import base64
import hashlib
import select
import socket
import struct
import threading
import time

import frames
import http_head
import packet
import programs
from tls_end import TlsError, TlsServerEnd

CLEAR, TLS = "clear", "tls"
POLL_SECONDS = 0.05
SEND_TIMEOUT = 5.0


class PeerError(Exception):
    """A scripted expectation failed or timed out."""


def key_map(config, key_ss=None):
    """The connection keys the peer hands out, with their hash; key_ss, when
    given, replaces the configured signing key."""
    keys = {"key_ss": config.key_ss if key_ss is None else key_ss, **config.keys}
    digest = config.key_hash or hashlib.sha256(packet.pack_str_map(keys)).hexdigest()
    return {**keys, "key_hash": digest}


def connection_data(config, cert_pem):
    entries = {"cp_protocol": config.cp_protocol, "grid_id": config.grid_id or config.grid_name,
               "grid_name": config.grid_name, "key_cs": cert_pem}
    return packet.pack_str_map(entries)


class Connection:
    def __init__(self, peer, number, sock, identity):
        self.peer = peer
        self.config = peer.config
        self.number = number
        self.sock = sock
        self.cert_pem, context = identity
        self.head = http_head.HeadReader()
        self.outer = frames.FrameReader()
        self.inner = frames.FrameReader()
        self.tls = TlsServerEnd(context)
        self._announced = set()
        self.state = "head"
        self.channels = {}
        self.received = {}
        self.keys_answer = None
        self.transfers = 0
        self.closed = None
        self.accepted_at = time.monotonic()
        self.handlers = {}
        self._out = bytearray()
        # Bytes written without waiting (send_unblocked) that the system did
        # not take yet; every later write goes behind them.
        self.backlog = bytearray()
        self._unblocked = False
        # While deaf nothing is read: the client's writes wait in its own queue.
        self.deaf = False
        self._thread = threading.Thread(target=self._run, name=f"conn-{number}", daemon=True)

    # -- scripting API (any thread) --------------------------------------

    @property
    def head_lines(self):
        return list(self.head.lines or [])

    def head_field(self, name):
        return self.head.field(name)

    def send(self, channel, payload, via=None):
        """Sends payload on an application channel; via defaults to the channel's TLS flag.
        A channel handler calling it during a delivery leaves the write to the delivery's end,
        so --batch still puts all of one delivery's answer in one write."""
        with self.peer.cond:
            self._send_frame(channel, payload, via or self._via_for(channel))
            if threading.current_thread() is not self._thread:
                self._flush()

    def send_unblocked(self, channel, payload, via=None):
        """Sends like send, but never waits for the client to read: what the system does not
        take now stays in backlog and goes out as the client reads. Returns the bytes still
        waiting in backlog."""
        with self.peer.cond:
            self._unblocked = True
            try:
                self._send_frame(channel, payload, via or self._via_for(channel))
                self._flush()
            finally:
                self._unblocked = False
            return len(self.backlog)

    def send_control(self, command, *args, via=TLS):
        """Sends a control message; args are (kind, value) pairs as packet.message takes."""
        with self.peer.cond:
            self._send_control(command, args, via)
            self._flush()

    def channel_closed(self, channel, via=TLS):
        self.send_control("channel-closed", ("int", channel), via=via)

    def channel_error(self, channel, text, via=TLS):
        self.send_control("channel-error", ("int", channel), ("bytes", text), via=via)

    def pong(self, data, via=TLS):
        self.send_control("pong", ("bytes", data), via=via)

    def send_raw(self, data):
        """Writes bytes on the connection as they are, outside any framing."""
        with self.peer.cond:
            self.peer.emit("raw-out", self.number, bytes=data)
            self._queue(data)
            self._flush()

    def set_deaf(self, deaf):
        """Stops (or resumes) reading the connection; writing goes on."""
        with self.peer.cond:
            self.deaf = deaf
            self.peer.emit("deaf" if deaf else "hearing", self.number)

    def close(self):
        with self.peer.cond:
            self._close("local")

    def reset(self):
        with self.peer.cond:
            self._reset()

    def expect(self, channel, payload, timeout):
        """Waits for payload as the next bytes received on channel and consumes them."""
        payload = bytes(payload)
        with self.peer.cond:
            got = self.received.setdefault(channel, bytearray())
            self._wait(lambda: len(got) >= len(payload) or self.closed, timeout,
                       f"{len(payload)} bytes on channel {channel}")
            if got[:len(payload)] != payload:
                raise PeerError(f"channel {channel}: expected {payload.hex()}, got {bytes(got).hex()}")
            del got[:len(payload)]

    def wait_open(self, name, timeout):
        """Waits until the client opens a channel under name; returns its id."""
        with self.peer.cond:
            self._wait(lambda: self._channel_named(name) is not None, timeout, f"channel {name!r}")
            return self._channel_named(name)

    def wait_keys(self, timeout):
        """Waits until the peer has answered the keys request; returns the answer's command."""
        with self.peer.cond:
            self._wait(lambda: self.keys_answer, timeout, "the keys request")
            return self.keys_answer

    def wait_closed(self, timeout):
        """Waits until the connection has ended; returns why."""
        with self.peer.cond:
            self._wait(lambda: self.closed, timeout, "the end of the connection")
            return self.closed

    # -- connection thread -----------------------------------------------

    def start(self):
        self.sock.settimeout(SEND_TIMEOUT)
        self._thread.start()

    def join(self, timeout):
        self._thread.join(timeout)

    def _run(self):
        while True:
            with self.peer.cond:
                if self.closed:
                    return
                if self.peer.stopping:
                    self._close("stopped")
                    return
            try:
                readable, writable, _ = select.select([] if self.deaf else [self.sock],
                                                      [self.sock] if self.backlog else [], [], POLL_SECONDS)
                if writable:
                    with self.peer.cond:
                        self._drain()
                        self.peer.cond.notify_all()
                if not readable:
                    continue
                data = self.sock.recv(65536)
            except (OSError, ValueError) as error:
                # ValueError: another thread closed the socket under our feet.
                with self.peer.cond:
                    self._close("reset" if isinstance(error, ConnectionResetError) else "error")
                return
            with self.peer.cond:
                if self.closed:
                    return
                if not data:
                    self._close("eof")
                    return
                try:
                    self._on_bytes(data)
                    self._flush()
                except Exception as error:  # whatever breaks, the connection ends with a line saying why
                    self.peer.emit("error", self.number, text=f"{type(error).__name__}: {error}")
                    self._close("error")
                self.peer.cond.notify_all()

    def _on_bytes(self, data):
        if self.state == "head":
            rest = self.head.feed(data)
            if rest is None:
                return
            for line in self.head.lines:
                self.peer.emit("head-line", self.number, text=line)
            self.peer.emit("head-end", self.number, lines=len(self.head.lines))
            self._answer_head()
            data = rest
        if self.state == "mute":
            if data:
                self.peer.emit("ignored", self.number, length=len(data))
            return
        if self.closed or not data:
            return
        self.outer.feed(data)
        for channel, payload in self.outer.frames():
            self._on_frame(channel, payload, CLEAR)

    def _answer_head(self):
        cfg = self.config
        if cfg.no_answer:
            self.peer.emit("fault", self.number, name="no-answer")
            self.state = "mute"
            return
        self._queue(self._reply_head())
        self.peer.emit("reply", self.number, status=cfg.status)
        self.state = "frames"
        after_head = [
            (cfg.head_fault, lambda: self._mute(cfg.head_fault)),
            (cfg.silent_after_head, lambda: self._mute("silent-after-head")),
            (cfg.close_mid_frame, self._close_mid_frame),
            (cfg.reset, self._reset),
            (cfg.oversized_frame, lambda: self._fault_bytes("oversized-frame", b"\x80\x80\x80\x08")),
            (cfg.long_varint, lambda: self._fault_bytes("long-varint", b"\x80" * 10 + b"\x01")),
        ]
        for enabled, act in after_head:
            if enabled:
                act()
                return

    def _reply_head(self):
        cfg = self.config
        fault = cfg.head_fault
        if fault == "malformed":
            return b"HTTP/1.1 200 OK\r\nProtocol MUXV2\r\n\r\n"
        fields = [] if cfg.no_protocol else [("Protocol", "MUXV2")]
        fields.append(("Connection-Data", _b64(connection_data(cfg, self.cert_pem))))
        optional = [("Server", cfg.server), ("Public-Ip", cfg.public_ip),
                    ("Additional", cfg.additional), ("Georeconnect", cfg.georeconnect)]
        fields += [(name, value) for name, value in optional if value]
        if fault == "oversized":
            fields.append(("X-Filler", "x" * (http_head.MAX_HEAD + 1)))
        elif fault == "too-many-fields":
            fields += [(f"X-Filler-{i}", "x") for i in range(http_head.MAX_LINES + 1)]
        return http_head.response(cfg.status, fields)

    def _mute(self, name):
        self.peer.emit("fault", self.number, name=name)
        self.state = "mute"

    def _fault_bytes(self, name, data):
        self.peer.emit("fault", self.number, name=name)
        self._queue(data)

    def _close_mid_frame(self):
        self.peer.emit("fault", self.number, name="close-mid-frame")
        self._queue(frames.frame(2, b"abc")[:3])
        self._flush()
        self._close("local")

    def _on_frame(self, channel, payload, via):
        if channel == 1 and via == CLEAR:
            self._on_records(payload)
        elif channel == 1:
            raise frames.FrameError("channel 1 frame inside the TLS stream")
        elif channel == 0:
            self._on_control(payload, via)
        else:
            self._on_data(channel, payload, via)

    def _on_records(self, records):
        try:
            plain = self.tls.receive(records)
        except TlsError:
            self._send_records()  # let the client see the alert
            self._flush()
            raise
        if self.tls.handshake_done:
            self._announce_once("tls-established", version=self.tls.version(), cipher=self.tls.cipher())
        self._send_records()
        if self.tls.peer_closed:
            self._announce_once("tls-closed")
        self.inner.feed(plain)
        for channel, payload in self.inner.frames():
            self._on_frame(channel, payload, TLS)

    def _announce_once(self, event, **fields):
        if event not in self._announced:
            self._announced.add(event)
            self.peer.emit(event, self.number, **fields)

    def _on_control(self, payload, via):
        msg = packet.Packet(payload)
        command = msg.pop_bytes().decode("latin-1")
        if command == "ping-stealth":
            self.peer.emit("control-in", self.number, via=via, command=command)
            self._send_control("pong-stealth", (), via)
        elif command == "open":
            channel, name, flag = msg.pop_long_long(), msg.pop_bytes().decode("latin-1"), msg.pop_bool()
            if self._accept_control(via, command, id=channel, name=name, tls=flag):
                self.channels[channel] = (name, flag)
                self.received.setdefault(channel, bytearray())
                handler = self.peer.channel_handler(self, channel, name)
                if handler is None:
                    self.handlers.pop(channel, None)
                else:
                    self.handlers[channel] = handler
        elif command == "close":
            channel = msg.pop_long_long()
            if self._accept_control(via, command, id=channel):
                self.channels.pop(channel, None)
                self.handlers.pop(channel, None)
        elif command == "connection-keys":
            key_hash = msg.pop_bytes().decode("latin-1")
            if self._accept_control(via, command, hash=key_hash):
                self._answer_keys(key_hash)
        else:
            self.peer.emit("control-in", self.number, via=via, command=command, known=False)

    def _accept_control(self, via, command, /, **fields):
        """Channel and key commands count only inside TLS, as a real server would insist."""
        self.peer.emit("control-in", self.number, via=via, command=command, **fields)
        if via == TLS:
            return True
        self.peer.emit("refused", self.number, via=via, command=command)
        return False

    def _answer_keys(self, client_hash):
        keys = key_map(self.config, self.peer.signing_key_ss)
        via = CLEAR if self.config.keys_in_clear else TLS
        if self.config.keys_in_clear:
            self.peer.emit("fault", self.number, name="keys-in-clear")
        if client_hash and client_hash == keys["key_hash"]:
            self._send_control("connection-keys-cached", (), via)
            self.keys_answer = "connection-keys-cached"
        else:
            self._send_control("connection-keys", (("bytes", packet.pack_str_map(keys)),), via)
            self.keys_answer = "connection-keys"

    def _on_data(self, channel, payload, via):
        handler = self.handlers.get(channel)
        if handler is not None:
            # The handler tells what the payload meant; its bytes would only flood the log.
            self.peer.emit("data-in", self.number, via=via, channel=channel, length=len(payload))
            handler(payload, via)
            return
        self.peer.emit("data-in", self.number, via=via, channel=channel, bytes=payload)
        self.received.setdefault(channel, bytearray()).extend(payload)
        if self.config.echo:
            self._send_frame(channel, payload, self._via_for(channel))
        if self.peer.programs is not None:
            self._on_program_request(channel, payload)

    def _on_program_request(self, channel, payload):
        request = programs.parse_request(payload)
        if request is None:
            return
        self.serve_program(request, self.peer.programs, channel)

    def serve_program(self, request, server, came_on):
        """Answers a program request on the channel it names with the transfer of server's program."""
        name_flag = self.channels.get(request.channel)
        self.peer.emit("program-request", self.number, channel=came_on, programs=request.channel,
                       signed=request.signed, offered=len(request.offered()))
        if name_flag is None or name_flag[0] != programs.CHANNEL_NAME:
            self.peer.emit("program-refused", self.number, programs=request.channel,
                           reason="channel not open as " + programs.CHANNEL_NAME)
            return
        self.transfers += 1
        transfer_id = f"transfer-{self.number}-{self.transfers}"
        messages, cached = server.answer(request, transfer_id)
        for msg in messages:
            self._send_frame(request.channel, msg, self._via_for(request.channel))
        self.peer.emit("program-sent", self.number, programs=request.channel, id=transfer_id, end=server.end,
                       cached=cached)

    # -- output ----------------------------------------------------------

    def _via_for(self, channel):
        if self.config.clear_frames:
            return CLEAR
        name_flag = self.channels.get(channel)
        return TLS if name_flag is None or name_flag[1] else CLEAR

    def _send_control(self, command, args, via):
        self.peer.emit("control-out", self.number, via=via, command=command)
        self._send_inner_or_clear(0, packet.message(command, *args), via)

    def _send_frame(self, channel, payload, via):
        if channel in self.handlers:
            self.peer.emit("data-out", self.number, via=via, channel=channel, length=len(payload))
        else:
            self.peer.emit("data-out", self.number, via=via, channel=channel, bytes=payload)
        self._send_inner_or_clear(channel, payload, via)

    def _send_inner_or_clear(self, channel, payload, via):
        if self.closed:
            raise PeerError(f"connection {self.number} is closed ({self.closed})")
        # A frame's head and payload go on apart: a batch of megabytes is
        # not copied into a frame of its own before it is encrypted and sent.
        if via == TLS:
            self.tls.send(frames.frame_head(channel, len(payload)))
            self.tls.send(payload)
            self._send_records()
        else:
            self._queue(frames.frame_head(channel, len(payload)))
            self._queue(payload)

    def _send_records(self):
        records = self.tls.records_out()
        if records:
            self._queue(frames.frame_head(1, len(records)))
            self._queue(records)

    def _queue(self, data):
        if not self.config.batch and not self._out:
            # Nothing held back: sent as it is, a batch of megabytes not copied twice first.
            self._send_out(data)
            return
        self._out += data
        if not self.config.batch:
            self._flush()

    def _flush(self):
        if not self._out or self.closed:
            return
        data, self._out = bytes(self._out), bytearray()
        self._send_out(data)

    def _send_out(self, data):
        if self.closed:
            return
        if self._unblocked or self.backlog:
            self.backlog += data
            self._drain()
            return
        if self.config.split_bytes:
            for i in range(len(data)):
                self.sock.sendall(data[i:i + 1])
        else:
            self.sock.sendall(data)

    def _drain(self):
        # The socket has a time-out, so a send would wait for room first:
        # it is asked for only while select finds room.
        while self.backlog and not self.closed:
            _, writable, _ = select.select([], [self.sock], [], 0)
            if not writable:
                return
            try:
                written = self.sock.send(self.backlog, socket.MSG_DONTWAIT)
            except BlockingIOError:
                return
            del self.backlog[:written]

    def _reset(self):
        self.peer.emit("fault", self.number, name="reset")
        self._flush()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self._close("reset-by-peer")

    def _close(self, reason):
        if self.closed:
            return
        self._out.clear()
        self.backlog.clear()
        self.closed = reason
        self.sock.close()
        self.peer.emit("closed", self.number, reason=reason)
        self.peer.cond.notify_all()

    def _wait(self, ready, timeout, what):
        deadline = time.monotonic() + timeout
        while not ready():
            left = deadline - time.monotonic()
            if left <= 0:
                raise PeerError(f"connection {self.number}: timed out waiting for {what}")
            self.peer.cond.wait(left)

    def _channel_named(self, name):
        for channel, (channel_name, _) in self.channels.items():
            if channel_name == name:
                return channel
        return None


def _b64(data):
    return base64.b64encode(data).decode("ascii")
