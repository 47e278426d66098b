"""The chat peer's demo help desk, seen through a console written apart from it (chat_client.py):
what a login finds, what joining a chat, writing in it, asking for canned responses and
changing the status bring, and the --demo switch of the program."""

import os
import subprocess
import sys
import time
import unittest
import urllib.parse

import test_cli
import test_peer
from chat_client import MAIN, ChatClient
from chat_peer import ChatConfig, ChatPeer
from test_peer import ARRIVE

HERE = os.path.dirname(os.path.abspath(__file__))

# The argument shapes of the server words the demo sends, as the console's dispatcher reads them.
LINE, LIST, MAP = "line", "list", "map"
SHAPES = {
    "!clear": [LINE] * 4, "!domain-name": [LINE], "!domain-data": [MAP], "!domain-user": [LINE, MAP],
    "!filter-names": [MAP], "!domain-user-filters": [LINE, LIST], "!domain-user-chats": [LINE, LIST],
    "!client-data": [LINE, MAP], "!chat-meta": [LINE, MAP], "!chat-supporter": [LINE] * 2,
    "!chat-line": [LINE] * 5, "!canned-clear": [], "!canned-data": [LINE, MAP],
}


def commands(lines):
    """[(word, [arguments])] of a batch's lines; a map argument is a dict, a list a list."""
    out = []
    lines = list(lines)
    if lines and lines[-1] == "":
        lines.pop()  # the piece after the batch's last line end
    i = 0
    while i < len(lines):
        word = lines[i]
        if word not in SHAPES:
            raise AssertionError(f"unexpected line {word!r} at {i} in {lines}")
        i += 1
        args = []
        for kind in SHAPES[word]:
            if kind == LINE:
                args.append(lines[i])
                i += 1
            else:
                end = lines.index("", i) if kind == LIST else next(j for j in range(i, len(lines), 2) if lines[j] == "")
                args.append(lines[i:end] if kind == LIST else dict(zip(lines[i:end:2], lines[i + 1:end:2])))
                i = end + 1
        out.append((word, args))
    return out


def custom_fields(text):
    """(title, value) of each field, read the way the console reads "custom_fields"."""
    fields = []
    for piece in filter(None, text.split("#")):
        pairs = dict(urllib.parse.parse_qsl(urllib.parse.unquote_plus(piece), keep_blank_values=True))
        fields.append((pairs.get("title", ""), pairs.get("value", "")))
    return fields


class DemoCase(test_peer.PeerCase):
    peer_type, config_type = ChatPeer, ChatConfig

    def enter(self, user=b"tom", password=b"any", **overrides):
        """A console logged in to a demo peer, and the commands of its first batch."""
        if not hasattr(self, "peer"):
            self.start(demo=True, **overrides)
        client = ChatClient(self.peer.port, user=user, password=password, status=b"available")
        self.addCleanup(client.close)
        word, reader = client.next_message(MAIN)
        self.assertEqual(word, b"login-result")
        return client, reader.str()

    def poll(self, client):
        return commands(client.poll())


class Login(DemoCase):
    def test_any_login_finds_the_domain_two_supporters_and_three_waiting_clients(self):
        client, result = self.enter()
        self.assertEqual(result, b"ok")
        batch = self.poll(client)
        words = [word for word, _ in batch]
        self.assertEqual(words[:2], ["!clear", "!domain-name"])
        my_id = batch[0][1][0]
        users = {args[0]: args[1] for word, args in batch if word == "!domain-user"}
        self.assertEqual(users[my_id]["nick"], "tom")
        self.assertEqual(users[my_id]["status"], "available")
        colleagues = [u for u in users if u != my_id]
        self.assertEqual(len(colleagues), 1)
        self.assertTrue(users[colleagues[0]]["nick"])
        clients = {args[0]: args[1] for word, args in batch if word == "!client-data"}
        self.assertEqual(len(clients), 3)
        self.assertEqual(len({data["chatsid"] for data in clients.values()}), 3)
        for data in clients.values():
            with self.subTest(client=data["nick"]):
                self.assertEqual(data["secondary"], "")
                self.assertTrue(urllib.parse.urlsplit(data["location"]).scheme == "https")
                self.assertLessEqual(int(data["start-time"]), time.time())
                fields = custom_fields(data["custom_fields"])
                self.assertGreaterEqual(len(fields), 2)
                self.assertTrue(all(title and value for title, value in fields), fields)

    def test_custom_fields_survive_characters_of_the_encoding(self):
        client, _ = self.enter()
        clients = [args[1] for word, args in self.poll(client) if word == "!client-data"]
        values = [value for data in clients for _, value in custom_fields(data["custom_fields"])]
        self.assertIn("349.00 EUR", values)
        self.assertIn("li.wei@mail.example", values)
        self.assertIn("https://shop.example/help/login", values)

    def test_accounts_still_decide_and_a_refused_console_gets_no_scene(self):
        self.start(demo=True, accounts={"tom": "secret"}, refusal="wrong password", keep_alive=0.2)
        client, result = self.enter(password=b"guess")
        self.assertEqual(result, b"wrong password")
        self.assertEqual(client.poll(), [""])
        client, result = self.enter(password=b"secret")
        self.assertEqual(result, b"ok")
        self.assertEqual(self.poll(client)[0][0], "!clear")

    def test_a_scene_of_the_tests_own_takes_the_demos_place(self):
        seen = []

        class Own:
            def __init__(self, session):
                self.session = session

            def logged_in(self):
                seen.append(("login", self.session.user))
                self.session.send_lines(["!domain-name", "Own Desk"])

            def block(self, block):
                seen.append((block.command, block.args))

        self.start(demo=True, accounts={"tom": "secret"}, scene=Own, keep_alive=0.2)
        _, result = self.enter(password=b"guess")
        self.assertEqual(result, b"login refused")
        client, result = self.enter(password=b"secret")
        self.assertEqual(result, b"ok")
        self.assertEqual(self.poll(client), [("!domain-name", ["Own Desk"])])
        client.post(["!join-chat", "ch1"])
        self.peer.wait_event("chat-command", ARRIVE, command="!join-chat")
        self.assertEqual(seen, [("login", "tom"), ("!join-chat", ["ch1"])])
        self.assertEqual(client.poll(), [""])

    def test_without_demo_a_login_waits_for_the_test(self):
        self.start(keep_alive=0.2)
        client = ChatClient(self.peer.port, user=b"tom")
        self.addCleanup(client.close)
        self.assertEqual(client.poll(), [""])


class Work(DemoCase):
    def setUp(self):
        self.client, _ = self.enter()
        batch = self.poll(self.client)
        self.my_id = batch[0][1][0]
        self.clients = {args[1]["chatsid"]: (args[0], args[1]) for word, args in batch if word == "!client-data"}

    def test_canned_responses_come_on_request(self):
        self.client.post(["!get-canned"])
        batch = self.poll(self.client)
        self.assertEqual(batch[0], ("!canned-clear", []))
        records = [args for word, args in batch[1:]]
        self.assertEqual([word for word, _ in batch[1:]], ["!canned-data"] * len(records))
        self.assertGreaterEqual(len(records), 3)
        self.assertTrue(all(record["text"] and record["category"] for _, record in records))

    def test_each_way_of_joining_brings_the_clients_question(self):
        for word, chat in zip(["!join-chat", "!join-take-chat", "!take-chat"], sorted(self.clients)):
            with self.subTest(word=word):
                client_id, data = self.clients[chat]
                self.client.post([word, chat])
                batch = self.poll(self.client)
                by_word = {w: args for w, args in batch}
                self.assertEqual(by_word["!domain-user-chats"][0], self.my_id)
                self.assertIn(chat, by_word["!domain-user-chats"][1])
                self.assertEqual(by_word["!chat-meta"], [chat, {"is_client": "1", "nick": data["nick"]}])
                self.assertEqual(by_word["!chat-supporter"], [chat, self.my_id])
                line_chat, question, at, sender, kind = by_word["!chat-line"]
                self.assertEqual((line_chat, sender, kind), (chat, client_id, "0"))
                self.assertTrue(question.strip())
                self.assertEqual(int(at), int(data["start-time"]))

    def test_a_supporter_line_comes_back_as_his_and_the_client_answers(self):
        chat = sorted(self.clients)[0]
        client_id = self.clients[chat][0]
        self.client.post(["!join-chat", chat])
        self.poll(self.client)
        answers = []
        # Lines come back laid out as a server does, the text proper escaped between its markers.
        for text, proper in [("Hello, let me check.", "Hello, let me check."),
                             ("It is <b>4 & 5</b>", "It is &lt;b&gt;4 &amp; 5&lt;/b&gt;")]:
            self.client.post(["!chat-line", chat, text])
            (word, echo), = self.poll(self.client)
            self.assertEqual((word, echo[0], echo[3]), ("!chat-line", chat, self.my_id))
            self.assertIn("<--!TIMESTAMP!-->", echo[1])
            self.assertIn(f"<--!TXTS!--><--!CNS!-->{proper}<--!CNE!--><--!TXTE!-->", echo[1])
            (word, answer), = self.poll(self.client)
            self.assertEqual((word, answer[0], answer[3]), ("!chat-line", chat, client_id))
            self.assertIn("<--!TXTS!-->", answer[1])
            answers.append(answer[1])
        self.assertNotEqual(answers[0], answers[1])

    def test_a_comment_comes_back_as_his_line(self):
        chat = sorted(self.clients)[0]
        self.client.post(["!join-chat", chat])
        self.poll(self.client)
        self.client.post(["!chat-comment", chat, "called the warehouse"])
        (word, echo), = self.poll(self.client)
        self.assertEqual((word, echo[0], echo[3]), ("!chat-line", chat, self.my_id))
        self.assertIn("called the warehouse</i><--!CNE!--><--!TXTE!-->", echo[1])

    def test_lines_in_a_chat_not_joined_and_joins_of_unknown_chats_bring_nothing(self):
        chat = sorted(self.clients)[1]
        self.client.post(["!chat-line", chat, "hello?", "!join-chat", "ch-none", "!status", "busy"])
        (word, args), = self.poll(self.client)
        self.assertEqual((word, args[0], args[1]["status"]), ("!domain-user", self.my_id, "busy"))

    def test_joining_twice_brings_the_question_once_and_leaving_empties_the_chat_list(self):
        chat = sorted(self.clients)[2]
        self.client.post(["!join-chat", chat, "!join-chat", chat, "!leave-chat", chat])
        self.assertEqual(sum(word == "!chat-line" for word, _ in self.poll(self.client)), 1)
        self.assertEqual(self.poll(self.client), [("!domain-user-chats", [self.my_id, []])])


def reply(lines, request):
    """The maps of a "!reply-begin" block answering request, read as the console reads a map list;
    a "!reply-error" block gives its text instead."""
    lines = list(lines)
    if lines[:2] == ["!reply-error", request]:
        return lines[2]
    if lines[:2] != ["!reply-begin", request] or "!reply-end" not in lines:
        raise AssertionError(f"no reply to request {request} in {lines}")
    body = lines[2:lines.index("!reply-end")]
    maps, i = [], 1
    for _ in range(int(body[0])):
        end = next(j for j in range(i, len(body), 2) if body[j] == "")
        maps.append(dict(zip(body[i:end:2], body[i + 1:end:2])))
        i = end + 1
    if i != len(body):
        raise AssertionError(f"lines after the maps of request {request}: {body[i:]}")
    return maps


class History(DemoCase):
    def setUp(self):
        self.client, _ = self.enter()
        self.my_id = self.poll(self.client)[0][1][0]
        now = time.time()
        self.midnight = int(time.mktime(time.localtime(now)[:3] + (0, 0, 0, 0, 0, -1)))
        self.now = int(now)

    def ask(self, request, *args):
        self.client.post([request, "7", *args])
        return reply(self.client.poll(), "7")

    def test_todays_range_lists_the_past_chats_each_started_earlier_today(self):
        chats = self.ask("?chat-history-from-to", str(self.midnight), str(self.midnight + 86400))
        self.assertGreaterEqual(len(chats), 3)
        self.assertEqual(len({chat["httpSid"] for chat in chats}), len(chats))
        for chat in chats:
            with self.subTest(chat=chat["httpSid"]):
                self.assertTrue(chat["httpSid"] and chat["is_client"] and chat["nick"] and chat["supporter_nick"])
                self.assertTrue(self.midnight <= int(chat["createdTime"]) <= self.now)
        supporters = {chat["supporter_nick"] for chat in chats}
        self.assertIn("tom", supporters)
        self.assertGreater(len(supporters), 1)

    def test_a_range_lists_only_the_chats_started_in_it(self):
        chats = self.ask("?chat-history-from-to", str(self.midnight), str(self.midnight + 86400))
        first = min(int(chat["createdTime"]) for chat in chats)
        for name, start, end, expected in [
                ("yesterday", self.midnight - 86400, self.midnight, 0),
                ("the first start, inclusive", first, first + 1, 1),
                ("up to the first start, exclusive", self.midnight, first, 0),
                ("after the last start", self.now + 1, self.now + 86400, 0)]:
            with self.subTest(name):
                self.assertEqual(len(self.ask("?chat-history-from-to", str(start), str(end))), expected)

    def test_each_listed_chat_has_its_lines_in_order_and_one_word_only_in_one_chats_lines(self):
        chats = self.ask("?chat-history-from-to", str(self.midnight), str(self.midnight + 86400))
        found = []
        for chat in chats:
            with self.subTest(chat=chat["httpSid"]):
                lines = self.ask("?chat-text", chat["httpSid"])
                self.assertGreaterEqual(len(lines), 2)
                sent = [int(line["sent"]) for line in lines]
                self.assertEqual(sent, sorted(sent))
                self.assertGreaterEqual(sent[0], int(chat["createdTime"]))
                writers = {line["text"].split("</b>")[0] for line in lines}
                self.assertEqual(writers, {"<b>" + chat["nick"], "<b>" + chat["supporter_nick"]})
                for line in lines:
                    self.assertRegex(line["text"], r"\[<--!TIMESTAMP!-->\]: <--!TXTS!-->.+<--!TXTE!-->$")
                if any("refund" in line["text"] for line in lines):
                    found.append(chat)
        # The word a search in the history panel finds: in one chat's lines, in no chat's record.
        self.assertEqual(len(found), 1)
        self.assertFalse([chat for chat in chats if any("refund" in value for value in chat.values())])

    def test_bad_requests_get_an_error_reply(self):
        for name, request, args in [("an unknown chat", "?chat-text", ["ch-none"]),
                                    ("a running chat", "?chat-text", ["ch1"]),
                                    ("a range that is no number", "?chat-history-from-to", ["today", "1"])]:
            with self.subTest(name):
                self.assertIsInstance(self.ask(request, *args), str)


class CommandLine(unittest.TestCase):
    def test_demo_switch_serves_the_scene(self):
        args = [sys.executable, "-B", os.path.join(HERE, "chat_peer.py"), "--listen", "127.0.0.1:0", "--cert",
                test_peer.pair("main")[0], "--key", test_peer.pair("main")[1], "--grid-name", "G",
                "--lifetime", "20", "--demo"]
        proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
        self.addCleanup(test_cli.finish, proc)
        client = ChatClient(test_cli.port_of(proc), user=b"tom")
        self.addCleanup(client.close)
        self.assertEqual(client.next_message(MAIN)[1].str(), b"ok")
        self.assertIn("!client-data", client.poll())
        client.post(["!status", "available"])
        # The peer's lifetime bounds this read.
        for line in proc.stdout:
            if line.startswith("chat-command ") and "command=!status" in line.split():
                self.assertIn("arg1=available", line.split())
                break
        else:
            self.fail("the peer never reported the console's status")


if __name__ == "__main__":
    unittest.main()
