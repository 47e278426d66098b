"""A TLS server on 127.0.0.1:PORT that greets each client with MESSAGE.

The greeting is encrypted before the last handshake flight is sent and both
go out in one write, so the client meets the greeting together with the end
of its handshake. Connections that close before the handshake ends (a
readiness probe) are skipped.

Usage: tls_speaks_first.py PORT CERT KEY MESSAGE
"""

import socket
import ssl
import sys


def serve(conn, context, message):
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    session = context.wrap_bio(incoming, outgoing, server_side=True)
    while True:
        try:
            session.do_handshake()
            break
        except ssl.SSLWantReadError:
            pending = outgoing.read()
            if pending:
                conn.sendall(pending)
            chunk = conn.recv(65536)
            if not chunk:
                return
            incoming.write(chunk)
    session.write(message)
    conn.sendall(outgoing.read())
    while conn.recv(65536):
        pass


def main():
    port, cert, key, message = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4].encode()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = socket.create_server(("127.0.0.1", port))
    while True:
        conn, _ = server.accept()
        conn.settimeout(10)
        try:
            serve(conn, context, message)
        except (OSError, ssl.SSLError):
            pass
        conn.close()


if __name__ == "__main__":
    main()
