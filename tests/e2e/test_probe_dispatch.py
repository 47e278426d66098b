"""The dispatcher and the chat lifecycle against the chat peer: the login's
answers, a chat taken with a line each way, a foreign chat left again, the
own chats rejoined after a graceful reconnect, a kick, and "!offline" that
keeps the connection down."""

import unittest

from e2e_case import WAIT, ProbeCase, wait_until
from chat_session import ANY  # tests/peer is on the path through e2e_case

LOGIN = ["!clear", "alice-id", "unused", "11", "3"]
DOMAIN = ["!domain-data", "nick", "Alice", "email", "alice@example.org", "",
          "!domain-user", "u2", "nick", "Bob", "",
          "!client-data", "k1", "nick", "Carl", "chatsid", "c1", ""]


class ProbeDispatch(ProbeCase):
    def login(self, peer, batch):
        chat = peer.wait_chat("alice", WAIT)
        chat.login("ok")
        chat.wait_get(WAIT)
        chat.skip("!set-domain-data")
        chat.send_lines(batch)
        chat.expect(["!software-info", "2.0.0", "linux-x86_64", ANY], WAIT)
        return chat

    def test_a_session(self):
        peer = self.start_peer()
        home = self.make_home()
        home.write_settings([self.entry(peer, "alice", "pw")])
        probe = self.start_probe(home)

        # The login: the answers, the translation check, the status.
        chat = self.login(peer, LOGIN + DOMAIN)
        chat.expect(["!get-canned"], WAIT)
        chat.expect(["!status", "available"], WAIT)
        self.assertTrue(wait_until(lambda: len(chat.tr_checks) == 1))
        probe.expect({"hook": "eventClientWaiting", "args": [0, "k1"]})
        dump = probe.wait_dump(0, lambda d: "k1" in d["clients"] and d["account"]["name"] == "Alice")
        self.assertEqual(dump["my_id"], "alice-id")
        self.assertEqual(dump["users"]["u2"]["nick"], "Bob")

        # A chat taken, a line each way.
        self.assertEqual(probe.answer("call", "joinChat", 0, "c1", True), {"ok": "joinChat"})
        chat.expect(["!join-take-chat", "c1"], WAIT)
        probe.answer("call", "sendChatLine", 0, "c1", "hello Carl")
        chat.expect(["!chat-line", "c1", "hello Carl"], WAIT)
        chat.send_lines(["!chat-line", "c1", "<b>Carl</b> <--!TXTS!-->hi<--!TXTE!-->", "1700000000", "k1", "0"])
        probe.expect({"hook": "eventChatMessage", "args": [0, "c1", "hi"]})
        probe.expect({"signal": "chatLine"})

        # A line for a chat that is not own is answered by leaving it.
        chat.send_lines(["!chat-line", "zz", "x", "1", "k1", "0"])
        chat.expect(["!leave-chat", "zz"], WAIT)

        # "!reread": a graceful reconnect, after which the own chat is rejoined.
        chat.send_lines(["!reread"])
        self.assertTrue(wait_until(lambda: chat.terminated))
        chat = self.login(peer, LOGIN)
        chat.expect(["!join-chat", "c1"], WAIT)
        chat.expect(["!get-canned"], WAIT)
        chat.expect(["!status", "available"], WAIT)

        # A kick leaves the chat.
        chat.send_lines(["!chat-kick", "c1", "no-permission"])
        chat.expect(["!leave-chat", "c1"], WAIT)
        probe.expect({"signal": "chatLeft", "args": [0, "c1"]})
        probe.expect({"hook": "chatNoPermission", "args": [0, "c1"]})

        # "!offline": logged out and offline, and no new connection comes.
        chat.send_lines(["!offline"])
        dump = probe.wait_dump(0, lambda d: not d["logged_in"] and d["status"] == "offline")
        self.assertEqual(dump["effective"][0], "offline")
        self.assertFalse(wait_until(lambda: len(peer.chats_of("alice")) > 2, timeout=3))
        self.assertQuits(probe)


if __name__ == "__main__":
    unittest.main()
