"""The common set-up of the end-to-end tests: the chat peer (tests/peer) as a
library, a private home, and tovani-probe as a child, each cleaned up when
the test ends.

    class LoginTest(ProbeCase):
        def test_x(self):
            peer = self.start_peer(accounts={"alice": "pw"})
            home = self.make_home()
            home.write_settings([self.entry(peer, "alice", "pw")])
            probe = self.start_probe(home)
            chat = peer.wait_chat("alice", WAIT)
"""

import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "peer"))

import testcerts  # noqa: E402
from chat_peer import ChatConfig, ChatPeer  # noqa: E402
from e2e_home import PrivateHome  # noqa: E402
from e2e_keyring import KeyringSession  # noqa: E402
from e2e_probe import WAIT, Probe  # noqa: E402

PEER_LIFETIME = 600


def wait_until(ready, timeout=WAIT):
    """True once ready() holds, polled every 50 ms; False after timeout."""
    deadline = time.monotonic() + timeout
    while not ready():
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.05)
    return True


class ProbeCase(unittest.TestCase):
    def start_peer(self, **fields):
        cert, key = testcerts.pair("chat")
        fields.setdefault("keep_alive", 0)
        config = ChatConfig(cert=cert, key=key, grid_name="E2E Grid", lifetime=PEER_LIFETIME, **fields)
        peer = ChatPeer(config, out=None)
        peer.start()
        self.addCleanup(peer.stop)
        return peer

    def make_home(self):
        home = PrivateHome()
        self.addCleanup(home.__exit__)
        return home

    def start_keyring(self, home, with_keyring=True):
        keyring = KeyringSession(home, with_keyring)
        self.addCleanup(keyring.close)
        return keyring

    def start_probe(self, home, args=(), bus_address=None, program=None):
        probe = Probe(home.env(bus_address), args, program)
        self.addCleanup(probe.kill)
        return probe

    @staticmethod
    def server(peer):
        return f"127.0.0.1:{peer.port}/direct"

    def entry(self, peer, user, password="", **fields):
        """One "Connections" entry that names the peer."""
        return dict(server=self.server(peer), user=user, password=password, **fields)

    def start_with_account(self, user="alice", password="pw"):
        """A peer, and a probe whose settings name one connection to it."""
        peer = self.start_peer()
        home = self.make_home()
        home.write_settings([self.entry(peer, user, password)])
        return peer, self.start_probe(home)

    def wait_sessions(self, peer, user, count, timeout):
        """The user's sessions at the peer, once there are count of them."""
        deadline = time.monotonic() + timeout
        while len(peer.chats_of(user)) < count:
            self.assertLess(time.monotonic(), deadline, f"no session number {count} of {user}")
            time.sleep(0.05)
        return peer.chats_of(user)

    def assertQuits(self, probe):
        seconds, status = probe.quit()
        self.assertEqual(status, 0)
        self.assertLess(seconds, 15.0)
        self.assertEqual(probe.lines[-1], {"quit": True})
        self.assertEqual(probe.bad_lines, [])


__all__ = ["ProbeCase", "WAIT", "KeyringSession"]
