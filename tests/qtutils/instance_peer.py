#!/usr/bin/env python3
"""The other end of the single-instance channel, written from its wire format
(a QStringList in Qt 4.6 data-stream encoding, one message per connection,
ended by the sender's end of stream).

  instance_peer.py listen PATH      accept one connection, read it to its
                                    end, close, and print the decoded words
                                    as JSON, then "exact" when they encode
                                    back to the very bytes received
  instance_peer.py hangup PATH      accept one connection and close it unread
  instance_peer.py stall PATH       listen and accept nothing, as a listener
                                    whose process is stopped; ends when its
                                    standard input does
  instance_peer.py send PATH WORD.. send the words as one list; print "sent"
  instance_peer.py raw PATH HEX     send the bytes as given
  instance_peer.py big PATH N       send N bytes: a count of one, then zeros
  instance_peer.py silent PATH      connect, send nothing; print "closed" when
                                    the listener drops the connection

A listener prints "ready" once it listens.
"""
import json
import os
import socket
import struct
import sys

def address(path):
    return os.fsencode(path)


def encode(words):
    out = struct.pack(">I", len(words))
    for word in words:
        data = word.encode("utf-16-be")
        out += struct.pack(">I", len(data)) + data
    return out


def decode(data):
    (count,) = struct.unpack_from(">I", data, 0)
    pos, words = 4, []
    for _ in range(count):
        (length,) = struct.unpack_from(">I", data, pos)
        pos += 4
        words.append(data[pos:pos + length].decode("utf-16-be"))
        pos += length
    return words


def connect(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(20)
    s.connect(address(path))
    return s


def listen(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(address(path))
    s.listen(1)
    print("ready", flush=True)
    s.settimeout(20)
    conn, _ = s.accept()
    return s, conn


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "listen":
        s, conn = listen(path)
        conn.settimeout(20)
        data = b""
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                break
            data += chunk
        conn.close()
        words = decode(data)
        print(json.dumps(words), flush=True)
        print("exact" if encode(words) == data else "inexact", flush=True)
    elif mode == "hangup":
        s, conn = listen(path)
        conn.close()
    elif mode == "stall":
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(address(path))
        s.listen(1)
        print("ready", flush=True)
        sys.stdin.read()
    elif mode in ("send", "raw", "big"):
        if mode == "send":
            data = encode(sys.argv[3:])
        elif mode == "raw":
            data = bytes.fromhex(sys.argv[3])
        else:
            data = struct.pack(">I", 1) + bytes(int(sys.argv[3]) - 4)
        s = connect(path)
        try:
            s.sendall(data)
            s.shutdown(socket.SHUT_WR)
            s.recv(1)
        except (ConnectionResetError, BrokenPipeError):
            pass
        print("sent", flush=True)
    elif mode == "silent":
        s = connect(path)
        print("connected", flush=True)
        s.recv(1)
        print("closed", flush=True)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
