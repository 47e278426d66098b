"""One chat server's help desk for the soak run (soak_run.py): the state a
server holds, which outlives each of its peers, so that a peer killed and
started again serves the same desk, changed meanwhile.

The desk has clients that come and go, two supporters (the console's own
login and a colleague), canned responses that change, and the chats the
console has joined, each with every line said in it. What the console must
end up holding after a login is `expected()` (as tovani-probe's dump shows
it) and `panes()` (the lines of each open chat, in order).

Threads: the soak's desk thread changes a desk and sends to its session; the
check thread reads it with `lock` held. The session's hooks (SoakScene) only
queue what they see for the desk thread.
"""

import copy
import threading
import time

ME, COLLEAGUE = "u1", "u2"
FILTERS = {"f1": "Sales", "f2": "Support"}
VIP_CHATS = 4


def as_map(entries):
    return [line for key, value in entries.items() for line in (key, value)] + [""]


def line_number(text):
    """The number a soak chat line carries after its "#", or None."""
    _, mark, rest = text.partition("#")
    number = rest.split(" ", 1)[0]
    return int(number) if mark and number.isdigit() else None


class SoakScene:
    """The chat peer's scene for one logged-in session: hands everything to the desk thread."""

    def __init__(self, events, index, session):
        self.events = events
        self.index = index
        self.session = session

    def logged_in(self):
        self.events.put((self.index, "login", self.session, None))

    def block(self, block):
        if block.known and block.complete:
            self.events.put((self.index, "block", self.session, block))


class Desk:
    def __init__(self, index, rng, clients, canned, chat_limit):
        self.index = index
        self.chat_limit = chat_limit
        self.rng = rng
        self.lock = threading.Lock()
        self.domain_name = f"Soak Desk {index}"
        self.status = "available"
        self.clients = {}
        self.canned = {}
        self.own = []
        self.lines = {}
        self.session = None
        self.synced = set()
        self.canned_sent = False
        self.sent_lines = 0
        self.arrivals = 0
        self.canned_changes = 0
        self._numbers = {"client": 0, "canned": 0}
        self._due = {"arrive": 0.0, "line": 0.0, "canned": 0.0}
        self._batch = []
        for _ in range(clients):
            self._add_client()
        for _ in range(canned):
            self._add_canned()
        self.vip_chats = [self.clients[client]["chatsid"] for client in list(self.clients)[:VIP_CHATS]]
        self._vip_clients = set(list(self.clients)[:VIP_CHATS])
        # Chats that reached chat_limit lines: the client has gone quiet and the console is to leave them
        # for a new client's chat, (old, new) in rotations until the soak asks the console to.
        self.ending = set()
        self.rotations = []

    # -- what the console must hold ---------------------------------------------

    def expected(self):
        """The dump's members the desk decides, as the dump prints them."""
        return {
            "my_id": ME,
            "domain_name": self.domain_name,
            "clients": copy.deepcopy(self.clients),
            "users": {ME: self._me(), COLLEAGUE: self._colleague()},
            "user_filters": {COLLEAGUE: ["f1"]},
            "user_chats": {ME: sorted(self.own)},
            "filter_names": dict(FILTERS),
            "canned": copy.deepcopy(self.canned),
            "mychats": sorted(self.own),
            "was_client_chat": sorted(self.own),
            "chat_client_nick": {chat: self._nick(chat) for chat in self.own},
            "chat_supporter": {chat: ME for chat in self.own},
            "logged_in": True,
            "connected": True,
            "loggedIn": True,
            "requests": [],
        }

    def panes(self):
        return {chat: [text for text, _, _ in self.lines[chat]] for chat in self.own}

    def ready(self):
        """The session has had the whole desk: its state, its canned responses, every own chat."""
        return self.session is not None and self.canned_sent and all(chat in self.synced for chat in self.own)

    # -- the session (desk thread) ---------------------------------------------

    def logged_in(self, session):
        self.session = session
        self.synced = set()
        self.canned_sent = False
        lines = ["!clear", ME, "", "11", "chat", "!domain-name", self.domain_name,
                 "!domain-data"] + as_map({"nick": "Soak Supporter", "email": "sup@soak.example"})
        lines += ["!domain-user", ME] + as_map(self._me())
        lines += ["!domain-user", COLLEAGUE] + as_map(self._colleague())
        lines += ["!filter-names"] + as_map(FILTERS)
        lines += ["!domain-user-filters", COLLEAGUE, "f1", ""]
        lines += self._own_chats()
        for client, data in self.clients.items():
            lines += ["!client-data", client] + as_map(data)
        self._send(lines)

    def lost(self):
        self.session = None

    def on_block(self, session, block):
        if session is not self.session:
            return
        command, args = block.command, block.args
        if command in ("!join-chat", "!join-take-chat", "!take-chat") and args:
            self._join(args[0])
        elif command == "!leave-chat" and args and args[0] in self.own:
            self._left(args[0])
        elif command == "!get-canned":
            self.canned_sent = True
            self._send(["!canned-clear"] + [line for key, record in self.canned.items()
                                            for line in ["!canned-data", key] + as_map(record)])
        elif command == "!status" and args:
            self.status = args[0]
            self._send(["!domain-user", ME] + as_map(self._me()))

    # -- churn (desk thread, lock held) -------------------------------------------

    def churn(self, seconds, clients_rate, lines_rate, canned_rate):
        """Changes the desk by what the rates give for that many seconds; sends it as one batch."""
        for _ in range(self._take("arrive", seconds * clients_rate)):
            self.arrivals += 1
            self._add_client()
            self._remove_client()
        for _ in range(self._take("line", seconds * lines_rate)):
            self._say()
        for _ in range(self._take("canned", seconds * canned_rate)):
            self.canned_changes += 1
            self._change_canned()
        self._flush()

    def _take(self, kind, amount):
        self._due[kind] += amount
        whole = int(self._due[kind])
        self._due[kind] -= whole
        return whole

    def _add_client(self):
        self._numbers["client"] += 1
        client = f"d{self.index}c{self._numbers['client']}"
        self.clients[client] = {
            "nick": f"Visitor {self._numbers['client']}", "chatsid": f"ch-{client}", "secondary": "",
            "start-time": str(int(time.time())), "location": f"https://shop.example/p/{self.rng.randrange(1000)}",
            "browser": "Firefox 128 on Linux", "ip": f"192.0.2.{self.rng.randrange(1, 255)}", "country_code": "SE"}
        self._batch += ["!client-data", client] + as_map(self.clients[client])
        return client

    def _remove_client(self):
        leaving = [c for c in self.clients if c not in self._vip_clients]
        if not leaving:
            return
        client = self.rng.choice(leaving)
        del self.clients[client]
        self._batch += ["!client-gone", client]

    def _say(self):
        open_chats = [chat for chat in self.own if chat not in self.ending]
        if not open_chats:
            return
        chat = self.rng.choice(open_chats)
        said = self.lines[chat]
        client = next((c for c, data in self.clients.items() if data["chatsid"] == chat), COLLEAGUE)
        line = (f"{chat} #{len(said)} soak line {self.rng.randrange(10**6)}", str(int(time.time())), client)
        said.append(line)
        self.sent_lines += 1
        if chat in self.synced:
            self._batch += self._chat_line(chat, line)
        if len(said) >= self.chat_limit:
            self._rotate(chat)

    def _rotate(self, chat):
        self.ending.add(chat)
        client = self._add_client()
        self._vip_clients.add(client)
        fresh = self.clients[client]["chatsid"]
        self.vip_chats.append(fresh)
        self.rotations.append((chat, fresh))

    def _left(self, chat):
        """The console left the chat: an ended chat's client goes too."""
        self.own.remove(chat)
        self.synced.discard(chat)
        del self.lines[chat]
        lines = self._own_chats()
        if chat in self.ending:
            self.ending.discard(chat)
            self.vip_chats.remove(chat)
            client = next(c for c, data in self.clients.items() if data["chatsid"] == chat)
            self._vip_clients.discard(client)
            del self.clients[client]
            lines += ["!client-gone", client]
        self._send(lines)

    def _change_canned(self):
        roll = self.rng.random()
        if roll < 0.2 and len(self.canned) < 40 or not self.canned:
            key = self._add_canned()
            self._batch += ["!canned-data", key] + as_map(self.canned[key])
        elif roll < 0.4 and len(self.canned) > 20:
            key = self.rng.choice(list(self.canned))
            del self.canned[key]
            self._batch += ["!canned-data", key, ""]
        elif roll < 0.45:
            # The console asks for the whole list again and gets it with the next "!get-canned".
            self._batch += ["!canned-changed"]
        else:
            key = self.rng.choice(list(self.canned))
            self.canned[key]["text"] = f"Changed answer {self.rng.randrange(10**6)}"
            self._batch += ["!canned-data", key] + as_map(self.canned[key])

    def _add_canned(self):
        self._numbers["canned"] += 1
        key = f"k{self._numbers['canned']}"
        self.canned[key] = {"category": f"Soak:{self._numbers['canned'] % 5}", "keyword": f"word{key};soak",
                            "text": f"Canned answer {key}"}
        return key

    # -- inner workings ------------------------------------------------------------

    def _join(self, chat):
        client = next((c for c, data in self.clients.items() if data["chatsid"] == chat), None)
        if client is None and chat not in self.lines:
            return
        if chat not in self.own:
            self.own.append(chat)
            self.lines[chat] = []
        lines = self._own_chats() + ["!chat-meta", chat] + as_map({"is_client": "1", "nick": self._nick(chat)})
        lines += ["!chat-supporter", chat, ME, "!chat-clear", chat]
        for line in self.lines[chat]:
            lines += self._chat_line(chat, line)
        lines += ["!chat-clear-done", chat]
        self.synced.add(chat)
        self._send(lines)

    def _nick(self, chat):
        return next((data["nick"] for data in self.clients.values() if data["chatsid"] == chat), chat)

    def _me(self):
        return {"nick": "Soak Supporter", "email": "sup@soak.example", "status": self.status}

    @staticmethod
    def _colleague():
        return {"nick": "Maria Lind", "email": "maria@soak.example", "status": "available"}

    def _own_chats(self):
        return ["!domain-user-chats", ME] + self.own + [""]

    @staticmethod
    def _chat_line(chat, line):
        text, seconds, sender = line
        return ["!chat-line", chat, text, seconds, sender, "0"]

    def _flush(self):
        if self._batch:
            self._send(self._batch)
            self._batch = []

    def _send(self, lines):
        session = self.session
        if session is not None and not session.conn.closed:
            session.send_lines(lines)
