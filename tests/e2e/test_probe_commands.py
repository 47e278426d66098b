"""Each probe command, its answer and its errors, on connections that never
reach a server (a closed loopback port), so only the probe and the model
side are at work."""

import unittest

from e2e_case import ProbeCase

DEAD_SERVER = "127.0.0.1:9/direct"
DUMP_FIELDS = ("request_id", "status", "last_reported_status", "logged_in", "mychats", "mychat_ignored", "my_id",
               "domain_name", "clients", "waiting_for", "users", "user_filters", "user_chats", "filter_names",
               "chat_new_text", "no_supporter_for", "chat_http_notification", "was_client_chat", "chat_had_others",
               "canned", "invite_link", "invite_chatsid", "invite_link2", "requests", "chat_client_nick",
               "chat_supporter", "chat_customization", "account", "connected", "loggedIn", "effective")


class ProbeCommands(ProbeCase):
    def setUp(self):
        self.home = self.make_home()
        self.home.write_settings([dict(server=DEAD_SERVER, user="alice", password="pw")])
        self.probe = self.start_probe(self.home)

    def test_call_runs_the_slot_and_prints_its_signals_in_order(self):
        probe = self.probe
        self.assertEqual(probe.answer("call", "joinChat", 0, "ch1", False), {"ok": "joinChat"})
        # The signals print while the slot runs, so before its "ok".
        lines = probe.lines
        ok = lines.index({"ok": "joinChat"})
        joined = lines.index({"signal": "chatJoined", "args": [0, "ch1"]})
        event = lines.index({"signal": "chatEvent", "args": [0, "ch1"]})
        self.assertLess(joined, event)
        self.assertLess(event, ok)
        self.assertEqual(probe.dump(0)["mychats"], ["ch1"])
        probe.answer("call", "joinChat", 0, "ch1", False)
        self.assertEqual(probe.all_lines({"signal": "chatJoinedAlready"}),
                         [{"signal": "chatJoinedAlready", "args": [0, "ch1"]}])
        self.assertEqual(len(probe.all_lines({"signal": "chatJoined"})), 1)
        self.assertQuits(probe)

    def test_call_converts_each_argument_kind(self):
        probe = self.probe
        cases = [
            (["busyInc"], {"ok": "busyInc"}),
            (["updateCanned", 0, "c1", {"title": "Hi", "text": "Hello"}], {"ok": "updateCanned"}),
            (["iAmTyping", 0, "ch1", "typing", True], {"ok": "iAmTyping"}),
            (["terminateConnection", 0], {"ok": "terminateConnection"}),
        ]
        for args, answer in cases:
            with self.subTest(args=args):
                self.assertEqual(probe.answer("call", *args), answer)
        self.assertEqual(probe.dump(0)["effective"], ["offline", 0])
        self.assertQuits(probe)

    def test_call_errors_change_nothing(self):
        probe = self.probe
        cases = [
            ["call", "noSuchSlot"],
            ["call", "joinChat", 0, "ch1"],
            ["call", "joinChat", "0", "ch1", False],
            ["call", "joinChat", 0.5, "ch1", False],
            ["call", "joinChat", 2 ** 40, "ch1", False],
            ["call", "joinChat", 0, 7, False],
            ["call", "joinChat", 0, "ch1", 1],
            ["call", "updateCanned", 0, "c1", {"title": 3}],
            ["call", "qtutils_vdb_inspect", None],
            ["call"],
            ["call", 5],
        ]
        for command in cases:
            with self.subTest(command=command):
                self.assertIn("error", probe.answer(*command))
        self.assertEqual(probe.dump(0)["mychats"], [])
        self.assertQuits(probe)

    def test_status_sets_the_global_and_one_connections_status(self):
        probe = self.probe
        self.assertEqual(probe.answer("status", "busy"), {"ok": "status"})
        dump = probe.dump(0)
        self.assertEqual(dump["status"], "busy")
        self.assertEqual(dump["effective"], ["busy", 0])
        self.assertEqual(probe.answer("status", 0, "invisible"), {"ok": "status"})
        self.assertEqual(probe.dump(0)["status"], "invisible")
        for command in (["status", "sleepy"], ["status", ""], ["status", 0, "Busy"], ["status", 7, "busy"],
                        ["status", "0", "busy"], ["status"], ["status", 0, "busy", 1]):
            with self.subTest(command=command):
                self.assertIn("error", probe.answer(*command))
        self.assertEqual(probe.answer("dump", 7), {"error": "no connection"})
        self.assertQuits(probe)
        self.assertIn("1\\status=invisible", self.home.settings_text())

    def test_dump_names_every_member(self):
        dump = self.probe.dump(0)
        self.assertEqual(sorted(dump), sorted(DUMP_FIELDS))
        self.assertEqual(dump["status"], "available")
        self.assertIs(dump["logged_in"], False)
        self.assertIs(dump["connected"], False)
        self.assertIs(dump["loggedIn"], False)
        self.assertEqual(dump["requests"], [])
        self.assertEqual(dump["effective"], ["available", 0])
        for command in (["dump", 1], ["dump", "0"], ["dump"], ["dump", -1]):
            with self.subTest(command=command):
                self.assertEqual(self.probe.answer(*command), {"error": "no connection"})
        self.assertQuits(self.probe)

    def test_add_and_remove_a_connection(self):
        probe = self.probe
        added = probe.answer("add", {"server": " 127.0.0.1:9/direct ", "user": " bob ", "password": "pw2",
                                     "description": " Second "})
        self.assertEqual(added, {"added": 1})
        self.assertEqual(probe.dump(1)["status"], "available")
        settings = self.home.read_settings()["Connections"]
        self.assertEqual(settings["size"], "2")
        self.assertEqual(settings["2\\server"], "127.0.0.1:9/direct")
        self.assertEqual(settings["2\\user"], "bob")
        self.assertEqual(settings["2\\description"], "Second")
        self.assertEqual(probe.answer("remove", 0), {"ok": "remove"})
        self.assertEqual(probe.answer("dump", 0), {"error": "no connection"})
        for command in (["remove", 0], ["remove", "1"], ["remove"], ["add", []], ["add", {"server": 5}]):
            with self.subTest(command=command):
                self.assertIn("error", probe.answer(*command))
        self.assertQuits(probe)

    def test_a_request_without_a_login_starts_nothing(self):
        probe = self.probe
        for name, args in (("chatText", ["ch1"]), ("chatHtml4", ["ch1"]), ("chatPlain", ["ch1"]),
                           ("chatHistory", [1700000000, 1700086400])):
            with self.subTest(name=name):
                self.assertEqual(probe.answer("request", 0, name, *args), {"request": name, "started": False})
        for command in (["request", 0, "chatFoo", "ch1"], ["request", 0, "chatText"], ["request", 0, "chatText", 5],
                        ["request", 0, "chatHistory", "1", "2"], ["request", 0, "chatHistory", 1],
                        ["request", "0", "chatText", "ch1"], ["request"]):
            with self.subTest(command=command):
                self.assertIn("error", probe.answer(*command))
        self.assertQuits(probe)

    def test_bad_lines_get_an_error_each(self):
        probe = self.probe
        for raw in ("not json\n", "{\"call\": 1}\n", "[]\n", "[\"launch\"]\n", "[\"quit\", 1]\n", "\"quit\"\n"):
            with self.subTest(raw=raw):
                probe.send_raw(raw)
                self.assertIn("error", probe.expect(lambda line: "error" in line or "ok" in line))
        self.assertQuits(probe)

    def test_end_of_input_quits(self):
        probe = self.probe
        probe.dump(0)
        probe.close_input()
        self.assertEqual(probe.wait_exit(15), 0)
        self.assertEqual(probe.lines[-1], {"quit": True})
        self.assertEqual(probe.bad_lines, [])

    def test_changed_fires_after_a_model_change(self):
        probe = self.probe
        probe.answer("call", "busyInc")
        probe.expect({"signal": "changed"})
        self.assertQuits(probe)


if __name__ == "__main__":
    unittest.main()
