"""What the peer serves and which faults it plays, and the command line that sets it."""

import argparse
import dataclasses
import ipaddress

HEAD_FAULTS = ("malformed", "oversized", "too-many-fields")
FAULT_FLAGS = [
    ("--no-protocol", 'leave out the "Protocol" header'),
    ("--no-answer", "never answer the client's head"),
    ("--silent-after-head", "answer the head, then ignore everything (no TLS, no pong)"),
    ("--close-mid-frame", "after the reply head send part of a frame and close"),
    ("--reset", "after the reply head reset the connection"),
    ("--oversized-frame", "after the reply head send the frame length 80 80 80 08"),
    ("--long-varint", "after the reply head send an 11-byte varint"),
    ("--split-bytes", "write every byte on its own"),
    ("--batch", "write everything one delivery or command produces at once"),
    ("--clear-frames", "send application payloads outside TLS, also on TLS channels"),
    ("--keys-in-clear", 'answer "connection-keys" outside TLS'),
]


@dataclasses.dataclass
class PeerConfig:
    cert: str
    key: str
    grid_name: str
    host: str = "127.0.0.1"
    port: int = 0
    grid_id: str = ""
    cp_protocol: str = "chat"
    server: str = ""
    public_ip: str = ""
    additional: str = ""
    georeconnect: str = ""
    key_ss: str = "peer-test-signing-key"
    keys: dict = dataclasses.field(default_factory=dict)
    key_hash: str = ""
    alt_cert: str = ""
    alt_key: str = ""
    alt_from: int = 2
    echo: bool = False
    lifetime: float = 60.0
    status: int = 200
    no_protocol: bool = False
    head_fault: str = ""
    no_answer: bool = False
    silent_after_head: bool = False
    close_mid_frame: bool = False
    reset: bool = False
    oversized_frame: bool = False
    long_varint: bool = False
    split_bytes: bool = False
    batch: bool = False
    clear_frames: bool = False
    keys_in_clear: bool = False
    program_parts: list = dataclasses.field(default_factory=list)
    program_key: str = ""
    program_name: str = "program"
    program_end: str = "done"
    program_error_text: str = "no such program"
    program_piece_size: int = 65536
    program_flip_part: int = None
    tunnel_get_length: int = 1000000
    tunnel_no_length: bool = False
    tunnel_close_get: int = 0
    tunnel_close_post: int = 0
    tunnel_post_status: int = 200
    tunnel_stall_post: bool = False
    tunnel_empty_gets: int = 0
    tunnel_drip: str = ""
    tunnel_drip_interval: float = 1.0
    send_buffer: int = 0
    receive_buffer: int = 0


def _listen_address(text):
    host, sep, port = text.rpartition(":")
    host = host.strip("[]")
    try:
        if not sep or not ipaddress.ip_address(host).is_loopback:
            raise ValueError
        return host, int(port)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a loopback address with a port") from None


def _positive(kind):
    def convert(text):
        value = kind(text)
        if value <= 0:
            raise argparse.ArgumentTypeError(f"{text!r} is not positive")
        return value
    return convert


def _key_entry(text):
    name, sep, value = text.partition("=")
    if not sep or not name.startswith("key_") or name == "key_hash":
        raise argparse.ArgumentTypeError(f"{text!r} is not key_NAME=VALUE (key_hash has its own switch)")
    return name, value


def parser(prog="muxv2_peer.py"):
    p = argparse.ArgumentParser(
        prog=prog,
        description="Loopback test server for the multiplexed transport: MUXV2 handshake, "
                    "TLS on channel 1, control channel, echo and scripted channels, fault switches.")
    p.add_argument("--listen", type=_listen_address, required=True, metavar="HOST:PORT",
                   help="loopback address to listen on; port 0 picks a free one")
    p.add_argument("--cert", required=True, help="PEM certificate of the TLS server (sent as key_cs)")
    p.add_argument("--key", required=True, help="PEM private key of --cert")
    p.add_argument("--grid-name", required=True, help="grid_name of the connection data")
    p.add_argument("--grid-id", default="", help="grid_id of the connection data (default: the grid name)")
    p.add_argument("--cp-protocol", default="chat", help="cp_protocol of the connection data")
    p.add_argument("--server", default="", help='value of the "Server" header')
    p.add_argument("--public-ip", default="", help='value of the "Public-Ip" header')
    p.add_argument("--additional", default="", help='value of the "Additional" header')
    p.add_argument("--georeconnect", default="", help='value of the "Georeconnect" header')
    p.add_argument("--key-ss", default="peer-test-signing-key", help="key_ss handed out with the keys")
    p.add_argument("--key-entry", type=_key_entry, action="append", default=[], metavar="key_NAME=VALUE",
                   help="a further key handed out with the keys (repeatable)")
    p.add_argument("--key-hash", default="", help="key_hash to hand out and to match (default: SHA-256 of the keys)")
    p.add_argument("--alt-cert", default="", help="certificate served from connection --alt-from on")
    p.add_argument("--alt-key", default="", help="private key of --alt-cert")
    p.add_argument("--alt-from", type=_positive(int), default=2, help="first connection number served with --alt-cert")
    p.add_argument("--echo", action="store_true", help="send application payloads back on their channel")
    p.add_argument("--send-buffer", type=_positive(int), default=0, metavar="BYTES",
                   help="SO_SNDBUF of every accepted connection (default: the system's)")
    p.add_argument("--receive-buffer", type=_positive(int), default=0, metavar="BYTES",
                   help="SO_RCVBUF of every accepted connection, set on the listener (default: the system's)")
    p.add_argument("--lifetime", type=_positive(float), default=60.0, help="seconds until the peer ends by itself")
    p.add_argument("--script", default="", metavar="FILE",
                   help="run scripting commands from FILE ('-' for standard input), then end")
    programs = p.add_argument_group("program download")
    programs.add_argument("--program-part", dest="program_parts", action="append", default=[],
                          metavar="[nocache:]FILE", help="a part of the served program, in order (repeatable)")
    programs.add_argument("--program-key", default="", metavar="PEM",
                          help="RSA key that signs the program; its public form is handed out as key_ss")
    programs.add_argument("--program-name", default="program", help='name in the "start" message')
    programs.add_argument("--program-end", choices=("done", "error", "cancelled"), default="done",
                          help="how a transfer ends")
    programs.add_argument("--program-error-text", default="no such program", help='text of the "error" message')
    programs.add_argument("--program-piece-size", type=_positive(int), default=65536,
                          help='bytes per "data" message')
    programs.add_argument("--program-flip-part", type=int, metavar="N",
                          help="flip a byte of part N (from 0) after signing")
    faults = p.add_argument_group("faults")
    faults.add_argument("--status", type=int, default=200, help="status code of the reply head")
    faults.add_argument("--head-fault", choices=HEAD_FAULTS, default="",
                        help="send a reply head that is malformed, over 64 KiB or over 100 fields")
    for flag, text in FAULT_FLAGS:
        faults.add_argument(flag, action="store_true", help=text)
    tunnel = p.add_argument_group("HTTP tunnel front")
    tunnel.add_argument("--tunnel-get-length", type=_positive(int), default=1000000,
                        help="Content-Length of every GET leg's answer")
    tunnel.add_argument("--tunnel-no-length", action="store_true",
                        help="answer GET legs without Content-Length (the body ends when the session does)")
    tunnel.add_argument("--tunnel-close-get", type=_positive(int), default=0, metavar="N",
                        help="close every GET leg after N body bytes, before its announced end")
    tunnel.add_argument("--tunnel-close-post", type=_positive(int), default=0, metavar="N",
                        help="close a tunnel's first POST leg once N body bytes came and it went quiet")
    tunnel.add_argument("--tunnel-post-status", type=int, default=200,
                        help="status of the answer to every completed POST leg")
    tunnel.add_argument("--tunnel-stall-post", action="store_true",
                        help="never answer a completed POST leg")
    tunnel.add_argument("--tunnel-empty-gets", type=_positive(int), default=0, metavar="N",
                        help="answer a tunnel's first N GET legs at once with an empty body")
    tunnel.add_argument("--tunnel-drip", choices=("head", "body"), default="",
                        help="write the answer heads, or the GET bodies, one byte per drip interval")
    tunnel.add_argument("--tunnel-drip-interval", type=_positive(float), default=1.0, metavar="SECONDS",
                        help="seconds between two dripped bytes")
    return p


def from_args(argv, p=None, make=PeerConfig):
    """(config, script path) from a command line; bad arguments exit with status 2. p and make
    are the parser and the config type of a peer built on this one."""
    p = p or parser()
    args = p.parse_args(argv)
    if bool(args.alt_cert) != bool(args.alt_key):
        p.error("--alt-cert and --alt-key go together")
    if args.program_parts and not args.program_key:
        p.error("--program-part needs --program-key")
    values = vars(args)
    (host, port), script = values.pop("listen"), values.pop("script")
    keys = dict(values.pop("key_entry"))
    return make(host=host, port=port, keys=keys, **values), script
