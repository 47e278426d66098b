#!/usr/bin/env python3
"""What the console's model side costs while nothing happens.

tovani-probe logs in to five chat peers (tests/peer/chat_peer.py, in this
process), each of which lists 1,000 waiting clients; once every connection's
model holds its clients and a settling pause has passed, nothing changes on
any server (each still answers a held "get" with an empty batch after its
keep-alive period, as a live server does). The probe's processor time over
the measured period (user and system, from /proc) is its idle cost; its
resident memory and the lines it printed meanwhile (each a signal that fired
for nothing) are reported with it.

Usage: bench/idle_console.py PROBE [--seconds N]
Prints one JSON object: cpu_percent (of one core), rss_mb, lines.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "peer"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from chat_peer import ChatConfig, ChatPeer  # noqa: E402
from e2e_home import PrivateHome  # noqa: E402
from e2e_probe import Probe  # noqa: E402

SERVERS = 5
CLIENTS = 1000
SETTLE_SECONDS = 5.0
LOGIN_SECONDS = 60.0


def client_lines(server):
    lines = ["!clear", "u1", "", "11", "chat", "!domain-name", "Shop %d" % server,
             "!domain-user", "u1", "nick", "me", "status", "available", ""]
    now = int(time.time())
    for n in range(CLIENTS):
        lines += ["!client-data", "c%d" % n, "nick", "Client %d" % n, "chatsid", "ch%d" % n, "secondary", "",
                  "start-time", str(now - n), "location", "https://shop.example/page/%d" % n,
                  "referrer", "https://search.example/?q=%d" % n, "browser", "Firefox 128 on Linux",
                  "ip", "192.0.2.%d" % (n % 250 + 1), "country_code", "SE", "country", "Sweden", "city", "Uppsala",
                  ""]
    return lines


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise RuntimeError("no VmRSS for %d" % pid)


def measure(probe_program, seconds):
    with tempfile.TemporaryDirectory(prefix="idle-console-") as scratch, PrivateHome() as home:
        cert, key = os.path.join(scratch, "peer.crt"), os.path.join(scratch, "peer.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=peer.test"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        peers = []
        probe = None
        try:
            for server in range(SERVERS):
                config = ChatConfig(cert=cert, key=key, grid_name="Idle %d" % server, accounts={"me": "pw"},
                                    keep_alive=60, lifetime=seconds + 300)
                peer = ChatPeer(config, out=None)
                peers.append(peer)
                peer.start()
            home.write_settings([{"server": "127.0.0.1:%d/direct" % peer.port, "user": "me"} for peer in peers])
            probe = Probe(home.env(), ["--password", "pw"], program=probe_program)
            for server, peer in enumerate(peers):
                peer.wait_chat("me", LOGIN_SECONDS).send_lines(client_lines(server))
            for server in range(SERVERS):
                dump = probe.wait_dump(server, lambda d: len(d["clients"]) == CLIENTS, LOGIN_SECONDS)
                if len(dump["clients"]) != CLIENTS:
                    raise RuntimeError("connection %d lists %d clients" % (server, len(dump["clients"])))
            time.sleep(SETTLE_SECONDS)
            pid = probe.process.pid
            lines_before, cpu_before, started = len(probe.lines), cpu_seconds(pid), time.monotonic()
            time.sleep(seconds)
            cpu, elapsed = cpu_seconds(pid) - cpu_before, time.monotonic() - started
            result = {"cpu_percent": 100 * cpu / elapsed, "rss_mb": rss_mb(pid),
                      "lines": len(probe.lines) - lines_before}
            probe.quit()
            return result
        finally:
            if probe is not None:
                probe.kill()
            for peer in peers:
                peer.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("probe")
    parser.add_argument("--seconds", type=float, default=60.0)
    args = parser.parse_args()
    print(json.dumps(measure(args.probe, args.seconds)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
