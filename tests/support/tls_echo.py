"""Loopback TLS echo server of the tests, on the test peer's TLS end.

usage: tls_echo.py CERT KEY [CLOSE_AFTER]

Prints "listening host=127.0.0.1 port=P", accepts one connection, prints
"client-hello suites=XXXX,..." (the suites of the ClientHello, hex) and
"established version=V cipher=C", and echoes every plaintext byte. With
CLOSE_AFTER, once it has echoed that many bytes it sends its close
notification, closes and prints "closed" (a client that closes first is an
error); without, it echoes until the client closes. A TLS failure prints
"error text=..." and exits 1. Everything is bounded by a 20-second time-out.
"""

import os
import socket
import ssl
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peer"))

from tls_end import TlsError, TlsServerEnd, server_context  # noqa: E402

CLIENT_HELLO = 1


def hello_suites(message):
    """The cipher suite values of a ClientHello handshake message."""
    at = 4 + 2 + 32
    at += 1 + message[at]
    (length,) = struct.unpack_from("!H", message, at)
    at += 2
    return [struct.unpack_from("!H", message, at + i)[0] for i in range(0, length, 2)]


def main():
    cert, key = sys.argv[1], sys.argv[2]
    close_after = int(sys.argv[3]) if len(sys.argv) > 3 else None
    context = server_context(cert, key)

    def trace(_conn, direction, _version, content_type, msg_type, data):
        if direction == "read" and content_type == ssl._TLSContentType.HANDSHAKE and msg_type == CLIENT_HELLO:
            print("client-hello suites=" + ",".join(f"{s:04x}" for s in hello_suites(data)), flush=True)

    context._msg_callback = trace
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(20)
        print(f"listening host=127.0.0.1 port={listener.getsockname()[1]}", flush=True)
        conn, _ = listener.accept()
    with conn:
        conn.settimeout(20)
        return serve(conn, context, close_after)


def serve(conn, context, close_after):
    end = TlsServerEnd(context)
    echoed = 0
    announced = False
    try:
        while close_after is None or echoed < close_after:
            records = conn.recv(65536)
            if not records and close_after is None:
                return 0
            if not records:
                print("error text=client-closed", flush=True)
                return 1
            plain = end.receive(records)
            if end.handshake_done and not announced:
                announced = True
                print(f"established version={end.version()} cipher={end.cipher()}", flush=True)
            end.send(plain)
            echoed += len(plain)
            conn.sendall(end.records_out())
    except TlsError as error:
        print("error text=" + str(error).replace(" ", "%20"), flush=True)
        conn.sendall(end.records_out())
        return 1
    try:
        end._ssl.unwrap()
    except ssl.SSLWantReadError:
        pass
    conn.sendall(end.records_out())
    print("closed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
