#!/usr/bin/env python3
"""A TLS echo server on loopback for the tunnel's CONNECT mode.

python3 tls_echo.py CERT KEY: prints "port=PORT", then echoes every byte of
every connection inside TLS (suites AES256-SHA and AES128-SHA, TLS 1.0 to
1.2, as the client offers). Ends when its standard input closes.
"""

import os
import socket
import ssl
import sys
import threading
import warnings


def serve(conn, context):
    try:
        with context.wrap_socket(conn, server_side=True) as tls:
            while True:
                data = tls.recv(65536)
                if not data:
                    return
                tls.sendall(data)
    except (OSError, ssl.SSLError):
        return


def main(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    context.set_ciphers("AES256-SHA:AES128-SHA:@SECLEVEL=0")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        context.minimum_version = ssl.TLSVersion.TLSv1
        context.maximum_version = ssl.TLSVersion.TLSv1_2
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(f"port={listener.getsockname()[1]}", flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, context), daemon=True).start()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
