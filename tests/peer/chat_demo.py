"""A help desk at work, for showing the console without a real server (chat_peer.py --demo).

Every console that logs in (any user name and password, unless --account
lists the accounts) finds the same scene: the domain "Example Shop", itself
and one colleague as supporters, three clients waiting with their pages and
custom fields, and four canned responses. Joining or taking a client's chat
brings the client's question; every line the supporter writes comes back as
his own and gets a short answer from the client a moment later. A status the
console reports shows on its own supporter entry. The chat history holds four
chats that ended earlier the same day; a range request lists those in the
range, and a text request brings a listed chat's lines.

Each console connection has a Scene of its own. The hooks run on the
connection thread with the peer's lock held; delayed answers run on the
peer's timer thread.
"""

import dataclasses
import html
import time
import urllib.parse

ME, COLLEAGUE = "u1", "u2"
COLLEAGUE_NICK = "Maria Lind"
REPLY_DELAY = 1.0


@dataclasses.dataclass(frozen=True)
class Client:
    id: str
    chat: str
    nick: str
    waiting: int
    page: str
    referrer: str
    country: tuple
    custom: tuple
    question: str
    answers: tuple


CLIENTS = (
    Client("c1", "ch1", "Anna Berg", 240, "https://shop.example/orders/4711", "https://shop.example/account",
           ("SE", "Sweden", "Uppsala"),
           (("order", "text", "Order number", "4711"), ("tier", "text", "Customer since", "2019")),
           "Hello! My order 4711 has not arrived yet. Can you check where it is?",
           ("Thank you, I'll wait.", "Great, that helps!", "OK, good to know.")),
    Client("c2", "ch2", "Jonas Weber", 150, "https://shop.example/products/em-200",
           "https://search.example/?q=espresso+machine", ("DE", "Germany", "Leipzig"),
           (("product", "text", "Product", "Espresso machine EM-200"), ("cart", "text", "Cart value", "349.00 EUR")),
           "Does the EM-200 also work with ground coffee, or only with beans?",
           ("Ah, I see.", "Perfect, thanks!", "And how long is the warranty?")),
    Client("c3", "ch3", "Li Wei", 45, "https://shop.example/account/login", "https://shop.example/",
           ("NL", "Netherlands", "Utrecht"),
           (("account", "text", "Account", "li.wei@mail.example"), ("help", "link", "Help page",
                                                                      "https://shop.example/help/login")),
           "I cannot log in, and the password reset mail never comes.",
           ("I checked the spam folder too.", "It works now, thank you!", "OK.")),
)

CANNED = (
    ("k1", {"category": "Greetings", "keyword": "hello;hi", "text": "Hello, how can I help you today?"}),
    ("k2", {"category": "Orders", "keyword": "order;wait", "text": "Let me look up your order, one moment please."}),
    ("k3", {"category": "Orders:Shipping", "keyword": "delivery;parcel",
            "text": "Parcels usually arrive within two to three working days."}),
    ("k4", {"category": "Closing", "keyword": "bye;thanks", "text": "Thank you for contacting us. Have a nice day!"}),
)

JOINS = ("!join-chat", "!join-take-chat", "!take-chat")


@dataclasses.dataclass(frozen=True)
class PastChat:
    chat: str
    nick: str
    email: str
    supporter: str  # a user id
    page: str
    country: tuple
    # (writer is the client, text, seconds after the chat's start)
    lines: tuple


PAST = (
    PastChat("p1", "Eva Novak", "eva.novak@mail.example", COLLEAGUE, "https://shop.example/products/kettle-k3",
             ("CZ", "Czech Republic", "Brno"),
             ((True, "Is the K3 kettle back in stock?", 0), (False, "Yes, it arrived this morning.", 25),
              (True, "Great, I'll order it now.", 60))),
    PastChat("p2", "Oliver Smith", "oliver@mail.example", ME, "https://shop.example/orders/4690",
             ("GB", "United Kingdom", "Leeds"),
             ((True, "My blender came with a cracked jug.", 0),
              (False, "I'm sorry! I have started a refund for the jug; you will get the money in three days.", 40),
              (True, "Thank you, that was quick.", 75))),
    PastChat("p3", "Sofia Rossi", "sofia.rossi@mail.example", ME, "https://shop.example/help/shipping",
             ("IT", "Italy", "Turin"),
             ((True, "Do you ship to Italy?", 0), (False, "We do, parcels take four to six working days.", 30))),
    PastChat("p4", "Lukas Meier", "lukas.meier@mail.example", COLLEAGUE, "https://shop.example/account/orders",
             ("AT", "Austria", "Graz"),
             ((True, "Can I change the address of order 4702?", 0),
              (False, "Done: it goes to your new address.", 50), (True, "Perfect.", 70))),
)


def line_html(nick, text, comment=False):
    """A chat line's HTML as a server lays it out: the writer, the place of the time, and the text
    proper (for a supporter's comment, which the client never sees, in grey italics) between the
    markers that the console cuts at."""
    body = html.escape(text)
    if comment:
        body = f'<i style="color:#707070">{body}</i>'
    return (f"<b>{html.escape(nick)}</b> [<--!TIMESTAMP!-->]: <--!TXTS!--><--!CNS!-->{body}<--!CNE!-->"
            "<--!TXTE!-->")


def custom_fields(fields):
    """The "custom_fields" text: "#"-separated pieces, each a percent-encoded name=value&... form."""
    def piece(name, kind, title, value):
        form = "&".join(f"{k}={urllib.parse.quote(v, safe='')}"
                        for k, v in (("name", name), ("type", kind), ("title", title), ("value", value)))
        return urllib.parse.quote(form, safe="")
    return "#".join(piece(*field) for field in fields)


def _map(entries):
    return [line for key, value in entries.items() for line in (key, value)] + [""]


def _map_list(records):
    return [str(len(records))] + [line for record in records for line in _map(record)]


class Scene:
    """One console's view of the demo help desk."""

    def __init__(self, chat, reply_delay):
        self.chat = chat
        self.reply_delay = reply_delay
        self.my_chats = []
        self.said = {}
        self.status = chat.init.get("status", "available")
        # Each client's question is as old as its start time says, whenever
        # the chat is joined, so both are fixed once.
        self.asked = {client.chat: int(time.time()) - client.waiting for client in CLIENTS}
        # The past chats started earlier today, spread over the part of the day gone by, so that they fall
        # into "today" whatever the hour.
        now = time.time()
        midnight = time.mktime(time.localtime(now)[:3] + (0, 0, 0, 0, 0, -1))
        self.started = {past.chat: int(midnight + (now - midnight) * (n + 1) / (len(PAST) + 2))
                        for n, past in enumerate(PAST)}

    def logged_in(self):
        me = self.chat.user or "supporter"
        lines = ["!clear", ME, "", "11", "chat", "!domain-name", "Example Shop",
                 "!domain-data"] + _map({"nick": me, "email": f"{me}@shop.example"})
        lines += self._me()
        lines += ["!domain-user", COLLEAGUE] + _map({"nick": COLLEAGUE_NICK, "email": "maria@shop.example",
                                                     "status": "available"})
        lines += ["!filter-names"] + _map({"f1": "Sales", "f2": "Support"})
        lines += ["!domain-user-filters", COLLEAGUE, "f1", ""]
        for client in CLIENTS:
            city_code, country, city = client.country
            lines += ["!client-data", client.id] + _map({
                "nick": client.nick, "chatsid": client.chat, "secondary": "", "start-time": str(self.asked[client.chat]),
                "location": client.page, "referrer": client.referrer, "browser": "Firefox 128 on Linux",
                "ip": "192.0.2.%d" % (10 + int(client.id[1:])), "country_code": city_code, "country": country,
                "city": city, "custom_fields": custom_fields(client.custom)})
        self.chat.send_lines(lines)

    def block(self, block):
        if not block.known or not block.complete:
            return
        if block.command in JOINS:
            self._joined(block.args[0])
        elif block.command == "!leave-chat" and block.args[0] in self.my_chats:
            self.my_chats.remove(block.args[0])
            self.chat.send_lines(self._my_chats())
        elif block.command == "!chat-line":
            self._said(*block.args)
        elif block.command == "!chat-comment":
            self._commented(*block.args)
        elif block.command == "!get-canned":
            self.chat.send_lines(["!canned-clear"] + [line for key, record in CANNED
                                                      for line in ["!canned-data", key] + _map(record)])
        elif block.command == "!status":
            self.status = block.args[0]
            self.chat.send_lines(self._me())
        elif block.command == "?chat-history-from-to":
            self._history(*block.args)
        elif block.command == "?chat-text":
            self._text(*block.args)

    def _history(self, request, start, end):
        try:
            start, end = int(start), int(end)
        except ValueError:
            self.chat.send_lines(["!reply-error", request, "bad time range"])
            return
        records = []
        for past in PAST:
            began = self.started[past.chat]
            if start <= began < end:
                code, country, city = past.country
                records.append({"httpSid": past.chat, "is_client": "1", "createdTime": str(began),
                                "nick": past.nick, "email": past.email,
                                "supporter_nick": self._nick_of(past.supporter),
                                "location": past.page, "country_code": code, "country": country, "city": city,
                                "browser": "Firefox 128 on Linux"})
        self.chat.send_lines(["!reply-begin", request] + _map_list(records) + ["!reply-end"])

    def _text(self, request, chat_id):
        past = next((p for p in PAST if p.chat == chat_id), None)
        if past is None:
            self.chat.send_lines(["!reply-error", request, "no such chat"])
            return
        began = self.started[chat_id]
        supporter = self._nick_of(past.supporter)
        records = [{"sent": str(began + after), "text": line_html(past.nick if client else supporter, text)}
                   for client, text, after in past.lines]
        self.chat.send_lines(["!reply-begin", request] + _map_list(records) + ["!reply-end"])

    def _me(self):
        me = self.chat.user or "supporter"
        return ["!domain-user", ME] + _map({"nick": me, "email": f"{me}@shop.example", "status": self.status})

    def _my_chats(self):
        return ["!domain-user-chats", ME] + self.my_chats + [""]

    def _joined(self, chat_id):
        client = next((c for c in CLIENTS if c.chat == chat_id), None)
        if client is None or chat_id in self.my_chats:
            return
        self.my_chats.append(chat_id)
        asked = self.asked[chat_id]
        question = line_html(client.nick, client.question)
        self.chat.send_lines(self._my_chats() + ["!chat-meta", chat_id] + _map({"is_client": "1", "nick": client.nick})
                             + ["!chat-supporter", chat_id, ME, "!chat-line", chat_id, question, str(asked), client.id,
                                "0"])

    def _my_nick(self):
        return self.chat.user or "supporter"

    def _nick_of(self, user):
        return self._my_nick() if user == ME else COLLEAGUE_NICK

    def _said(self, chat_id, text):
        if chat_id not in self.my_chats:
            return
        client = next(c for c in CLIENTS if c.chat == chat_id)
        self.chat.send_lines(["!chat-line", chat_id, line_html(self._my_nick(), text), str(int(time.time())), ME,
                              "0"])
        count = self.said.get(chat_id, 0)
        self.said[chat_id] = count + 1
        answer = client.answers[count % len(client.answers)]
        self.chat.peer.schedule(self.reply_delay, lambda: self._answer(client, answer))

    def _commented(self, chat_id, text):
        if chat_id in self.my_chats:
            self.chat.send_lines(["!chat-line", chat_id, line_html(self._my_nick(), text, comment=True),
                                  str(int(time.time())), ME, "0"])

    def _answer(self, client, answer):
        if client.chat in self.my_chats and not self.chat.conn.closed:
            self.chat.send_lines(["!chat-line", client.chat, line_html(client.nick, answer), str(int(time.time())),
                                  client.id, "0"])
