#!/usr/bin/env python3
"""Python's standard library as a reference peer for the HTTP head tests.

  python_peer.py phrases CODE...      one line per code: CODE PHRASE
  python_peer.py request|response     parses the head on standard input and
                                      prints "start HEX..." (the start line's
                                      parts) and one "field HEXNAME HEXVALUE"
                                      line per header, in order; "error" when
                                      the library refuses the head.
"""
import http
import http.client
import http.server
import io
import sys


def hexed(text):
    return text.encode("latin-1").hex()


def parse_request(data):
    class Handler(http.server.BaseHTTPRequestHandler):
        def __init__(self, rfile):
            self.rfile = rfile
            self.wfile = io.BytesIO()
            self.client_address = ("127.0.0.1", 0)

        def log_message(self, *args):
            pass

    handler = Handler(io.BytesIO(data))
    handler.raw_requestline = handler.rfile.readline(65537)
    if not handler.parse_request():
        return None
    return [handler.command, handler.path, handler.request_version], handler.headers.items()


def parse_response(data):
    class Sock:
        def makefile(self, mode):
            return io.BytesIO(data)

    response = http.client.HTTPResponse(Sock())
    response.begin()
    version = {10: "HTTP/1.0", 11: "HTTP/1.1"}[response.version]
    return [version, str(response.status), response.reason], response.msg.items()


def main():
    if sys.argv[1] == "phrases":
        for code in sys.argv[2:]:
            print(code, http.HTTPStatus(int(code)).phrase)
        return
    data = sys.stdin.buffer.read()
    parse = parse_request if sys.argv[1] == "request" else parse_response
    try:
        parsed = parse(data)
    except (http.client.HTTPException, ValueError, KeyError):
        parsed = None
    if parsed is None:
        print("error")
        return
    start, fields = parsed
    print("start", " ".join(hexed(part) for part in start))
    for name, value in fields:
        print("field", hexed(name), hexed(value))


main()
