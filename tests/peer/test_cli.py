"""The peer as a program: its command line, its event lines and its scripting commands."""

import os
import subprocess
import sys
import unittest

from independent_client import MuxClient, Reader, cmd, item_int, item_str
from testcerts import pair

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "muxv2_peer.py")



def run_peer(*extra, script=None):
    args = [sys.executable, "-B", PEER, "--listen", "127.0.0.1:0", "--cert", pair("main")[0],
            "--key", pair("main")[1], "--grid-name", "G", *extra]
    if script is not None:
        args += ["--script", "-"]
    return subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)


def finish(proc):
    if proc.poll() is None:
        proc.kill()
    proc.wait(5)
    for stream in (proc.stdin, proc.stdout, proc.stderr):
        stream.close()


def port_of(proc):
    first = proc.stdout.readline().split()
    assert first[0] == "listening", first
    return int(dict(word.split("=", 1) for word in first[1:])["port"])


class CommandLine(unittest.TestCase):
    def test_script_drives_a_live_connection(self):
        script = "\n".join(["# one session", "wait-connection 5", "wait-keys 5", "wait-open chat 5",
                            "send 2 6869", "expect 2 6f6b 5", "channel-error 2 bad thing", "wait-closed 5"])
        proc = run_peer("--lifetime", "20", script=True)
        self.addCleanup(finish, proc)
        client = MuxClient(port_of(proc))
        _, fields = client.handshake()
        client.start_tls(client.connection_data(fields)[b"key_cs"].decode())
        client.send_secure(0, cmd("connection-keys", item_str(b"")))
        client.next()
        client.send_secure(0, cmd("open", item_int(2), item_str(b"chat"), b"T"))
        proc.stdin.write(script + "\n")
        proc.stdin.close()
        self.assertEqual(client.next(), ("tls", 2, b"hi"))
        client.send_secure(2, b"ok")
        msg = Reader(client.next()[2])
        self.assertEqual((msg.str(), msg.int(), msg.str()), (b"channel-error", 2, b"bad thing"))
        client.close()
        proc.wait(timeout=20)
        out = proc.stdout.read()
        self.assertEqual(proc.returncode, 0, out)
        lines = out.splitlines()
        for expected in ["head-line conn=1 text=MUXV2%20/%20HTTP/1.0", "reply conn=1 status=200",
                         "control-in conn=1 via=tls command=open id=2 name=chat tls=1",
                         "script-opened conn=1 name=chat channel=2", "data-in conn=1 via=tls channel=2 bytes=6f6b",
                         "expect-ok conn=1 channel=2", "closed conn=1 reason=eof", "script-ok"]:
            self.assertIn(expected, lines)
        self.assertTrue(lines[-1] == "stopped")

    def test_failing_script_exits_with_1(self):
        proc = run_peer("--lifetime", "20", script=True)
        self.addCleanup(finish, proc)
        port_of(proc)
        out, _ = proc.communicate("wait-connection 0.2\n", timeout=20)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("script-failed line=1 text=wait-connection%200.2:", out)

    def test_lifetime_ends_the_program(self):
        proc = run_peer("--lifetime", "0.3")
        self.addCleanup(finish, proc)
        out, _ = proc.communicate(timeout=20)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(out.splitlines()[-2:], ["lifetime-over", "stopped"])

    def test_bad_command_lines_exit_with_2(self):
        cases = [("not loopback", ["--listen", "192.0.2.1:5"]),
                 ("no port", ["--listen", "127.0.0.1"]),
                 ("alt cert without key", ["--alt-cert", "x"]),
                 ("key entry without prefix", ["--key-entry", "ss=1"]),
                 ("unknown head fault", ["--head-fault", "odd"]),
                 ("lifetime not positive", ["--lifetime", "0"]),
                 ("missing certificate", ["--cert", "/nonexistent/peer.crt"]),
                 ("missing script", ["--script", "/nonexistent/script"]),
                 ("program part without key", ["--program-part", PEER]),
                 ("missing program part", ["--program-part", "/nonexistent/part", "--program-key", pair("main")[1]]),
                 ("flipped part out of range",
                  ["--program-part", PEER, "--program-key", pair("main")[1], "--program-flip-part", "1"])]
        for name, extra in cases:
            with self.subTest(name):
                proc = run_peer(*extra)
                self.addCleanup(finish, proc)
                out, err = proc.communicate(timeout=20)
                self.assertEqual(proc.returncode, 2, err)
                self.assertEqual(out, "")


if __name__ == "__main__":
    unittest.main()
