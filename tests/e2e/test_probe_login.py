"""The probe against the chat peer: the login, lines both ways, the long
poll, batches in clear, and the password question."""

import time
import unittest

from e2e_case import WAIT, ProbeCase
from chat_lines import encode_batch  # tests/peer is on the path through e2e_case
from packet import message

PASSWORD = "pw-9f3Kq"

# Texts that a sloppy codec would change: blanks, the codec's own escape and
# plus signs, CR, non-ASCII, an empty text and a text that reads as a command.
TRICKY_TEXTS = ["plain", "two words", "100% + 1", "a\rb", "héllo wörld ☃", "", "!reply-end", "a\tb", "%0A", "+"]


class ProbeLogin(ProbeCase):
    def logged_in(self, args=(), accounts=None, password=PASSWORD):
        peer = self.start_peer(accounts=accounts or {})
        home = self.make_home()
        home.write_settings([self.entry(peer, "alice", password)])
        probe = self.start_probe(home, args)
        chat = peer.wait_chat("alice", WAIT)
        if not accounts:
            chat.login("ok")
        chat.wait_get(WAIT)
        return peer, home, probe, chat

    def test_init_names_the_host_protocol_language_and_status(self):
        peer, home, probe, chat = self.logged_in()
        init = chat.init
        self.assertEqual(init["username"], "alice")
        self.assertEqual(init["password"], PASSWORD)
        self.assertEqual(init["address"], "127.0.0.1")
        self.assertEqual(init["protocol"], "11")
        self.assertEqual(init["features"], "a")
        self.assertEqual(init["status"], "available")
        self.assertIn("lang", init)
        self.assertTrue(probe.wait_dump(0, lambda d: d["connected"])["connected"])
        self.assertQuits(probe)
        self.assertNotIn(PASSWORD, probe.stderr_text())

    def test_posted_lines_arrive_in_order_byte_for_byte(self):
        peer, home, probe, chat = self.logged_in()
        for skipped in ("!set-domain-data", "!status", "!software-info", "!get-canned"):
            chat.skip(skipped)
        self.assertEqual(probe.answer("call", "joinChat", 0, "ch1", False), {"ok": "joinChat"})
        for text in TRICKY_TEXTS:
            self.assertEqual(probe.answer("call", "sendChatLine", 0, "ch1", text), {"ok": "sendChatLine"})
        probe.answer("call", "sendChatComment", 0, "ch1", "last")
        chat.expect(["!join-chat", "ch1"], WAIT)
        for text in TRICKY_TEXTS:
            chat.expect(["!chat-line", "ch1", text], WAIT)
        chat.expect(["!chat-comment", "ch1", "last"], WAIT)
        self.assertQuits(probe)

    def test_each_get_reply_brings_one_new_get(self):
        peer, home, probe, chat = self.logged_in()
        self.assertEqual(chat.gets, 1)
        batches = 4
        for number in range(batches):
            chat.send_lines([f"!e2e-unknown-{number}", "x"])
        chat.wait_get(WAIT, count=batches + 1)
        # Once every batch is answered no further get may follow: the console
        # holds exactly one poll open.
        deadline = time.monotonic() + 2.0
        while time.monotonic() < deadline:
            self.assertLessEqual(chat.gets, batches + 1)
            time.sleep(0.1)
        self.assertEqual(chat.gets, batches + 1)
        received = [line for line in probe.stderr_text().splitlines() if "Received line" in line]
        seen = [n for n in range(batches) if any(f"!e2e-unknown-{n}" in line for line in received)]
        self.assertEqual(seen, list(range(batches)))
        self.assertQuits(probe)

    def test_a_batch_in_clear_never_runs(self):
        peer, home, probe, chat = self.logged_in()
        main = chat.channels["KVOTOVANI"]
        chat.conn.send(main, message("get", ("bytes", encode_batch(["!e2e-in-clear", "x"]))), via="clear")
        chat.send_lines(["!e2e-inside-tls", "y"])
        chat.wait_get(WAIT, count=2)
        deadline = time.monotonic() + WAIT
        while "!e2e-inside-tls" not in probe.stderr_text() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertIn("!e2e-inside-tls", probe.stderr_text())
        self.assertNotIn("!e2e-in-clear", probe.stderr_text())
        self.assertEqual(len(peer.chats_of("alice")), 1)
        self.assertQuits(probe)
    def test_requests_print_their_one_outcome(self):
        peer, home, probe, chat = self.logged_in()
        chat.send_lines(["!clear", "me", "", "11", "chat"])
        self.assertTrue(probe.wait_dump(0, lambda d: d["loggedIn"])["loggedIn"])
        self.assertEqual(probe.answer("request", 0, "chatText", "ch1"), {"request": "chatText", "started": True})
        request = chat.wait_request("?chat-text", WAIT)
        self.assertEqual(request.args[1:], ["ch1"])
        self.assertEqual(probe.dump(0)["requests"], [request.args[0]])
        chat.reply("?chat-text", ["1", "text", "hi", "from", "c1", ""], WAIT)
        self.assertEqual(probe.expect(lambda line: "reply" in line or "failed" in line),
                         {"reply": "chatText", "chat": "ch1", "value": [{"text": "hi", "from": "c1"}]})

        self.assertEqual(probe.answer("request", 0, "chatHtml4", "ch2"), {"request": "chatHtml4", "started": True})
        chat.reply_error("?chat-html4", "no such chat", WAIT)
        self.assertEqual(probe.expect(lambda line: "reply" in line or "failed" in line),
                         {"failed": "chatHtml4", "chat": "ch2", "text": "no such chat"})

        self.assertEqual(probe.answer("request", 0, "chatHistory", 1700000000, 1700086400),
                         {"request": "chatHistory", "started": True})
        request = chat.wait_request("?chat-history-from-to", WAIT)
        self.assertEqual(request.args[1:], ["1700000000", "1700086400"])
        chat.reply("?chat-history-from-to", ["1", "id", "ch1", ""], WAIT)
        self.assertEqual(probe.expect(lambda line: "reply" in line or "failed" in line),
                         {"reply": "chatHistory", "chat": None, "value": [{"id": "ch1"}]})
        self.assertEqual(probe.dump(0)["requests"], [])
        self.assertQuits(probe)
        self.assertEqual(len(probe.all_lines(lambda line: "reply" in line or "failed" in line)), 3)

    def test_server_lines_print_the_registry_signals_and_window_hooks(self):
        peer, home, probe, chat = self.logged_in()
        chat.send_lines(["!clear", "me", "", "11", "chat", "!client-data", "c1", "nick", "Bob", "", "!message", "m1",
                         "Hello <b>all</b>", "http://example.test/x"])
        probe.expect({"signal": "clientNew", "args": [0, "c1"]})
        probe.expect({"hook": "eventClientWaiting", "args": [0, "c1"]})
        probe.expect({"hook": "eventServerMessage", "args": [0, "m1", "Hello <b>all</b>", "http://example.test/x"]})
        probe.expect({"signal": "changed"})
        dump = probe.dump(0)
        self.assertEqual(dump["my_id"], "me")
        self.assertEqual(dump["clients"], {"c1": {"nick": "Bob"}})
        self.assertIs(dump["loggedIn"], True)
        self.assertQuits(probe)


class PasswordQuestion(ProbeCase):
    def test_a_refused_login_asks_and_the_given_password_logs_in(self):
        peer = self.start_peer(accounts={"alice": "right"}, refusal="wrong password")
        home = self.make_home()
        home.write_settings([self.entry(peer, "alice", "wrong")])
        probe = self.start_probe(home, ["--password", "right"])
        probe.expect({"dialog": "password", "conn": 0})
        refused_at = time.monotonic()
        peer.wait_event("chat-login", WAIT, result="ok")
        chats = peer.chats_of("alice")
        self.assertEqual([c.init["password"] for c in chats], ["wrong", "right"])
        delay = chats[1].conn.accepted_at - refused_at
        self.assertGreaterEqual(delay, 0.9)
        self.assertLess(delay, 8.0)
        self.assertEqual(len(probe.all_lines({"dialog": "password"})), 1)
        probe.expect({"signal": "updateUsernameAndPassword", "args": [0]})
        self.assertQuits(probe)
        self.assertNotIn("right", probe.stderr_text())

    def test_a_cancelled_question_takes_the_connection_offline_also_after_a_restart(self):
        peer = self.start_peer(accounts={"alice": "right"})
        home = self.make_home()
        home.write_settings([self.entry(peer, "alice", "wrong")])
        probe = self.start_probe(home)
        probe.expect({"dialog": "password", "conn": 0})
        dump = probe.wait_dump(0, lambda d: d["status"] == "offline")
        self.assertEqual(dump["status"], "offline")
        self.assertEqual(dump["effective"], ["offline", 0])
        self.assertQuits(probe)
        self.assertIn("1\\status=offline", home.settings_text())
        accepted = len(peer.accept_times("alice"))

        again = self.start_probe(home)
        self.assertEqual(again.dump(0)["status"], "offline")
        time.sleep(3.0)
        self.assertEqual(len(peer.accept_times("alice")), accepted)
        self.assertEqual(again.all_lines({"dialog": "password"}), [])
        self.assertQuits(again)

    def test_two_refusals_at_once_ask_once_each(self):
        peer = self.start_peer(accounts={"alice": "right", "bob": "right"})
        home = self.make_home()
        home.write_settings([self.entry(peer, "alice", "wrong"), self.entry(peer, "bob", "wrong")])
        probe = self.start_probe(home, ["--password", "right"])
        peer.wait_event("chat-login", WAIT, result="ok")
        for user in ("alice", "bob"):
            deadline = time.monotonic() + WAIT
            while not any(c.init["password"] == "right" for c in peer.chats_of(user)):
                self.assertLess(time.monotonic(), deadline, f"{user} never logged in again")
                time.sleep(0.1)
        asked = sorted(line["conn"] for line in probe.all_lines({"dialog": "password"}))
        self.assertEqual(asked, [0, 1])
        self.assertQuits(probe)


if __name__ == "__main__":
    unittest.main()
