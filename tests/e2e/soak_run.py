#!/usr/bin/env python3
"""Soak and resync: tovani-probe logged in to five chat peers under churn, by hand only (not a CTest entry).

    TOVANI_PROBE=build/rel/tools/tovani-probe/tovani-probe \\
        python3 tests/e2e/soak_run.py --minutes 30 --restarts 10 [--report soak.json]
    (a short run to try it: --minutes 2 --restarts 2)

Build the probe without sanitizers for it (their quarantine and shadow memory
hide what the resident memory does). Each peer plays a help desk of its own
(soak_desk.py): clients arriving and leaving, chat lines in the chats the
console joined, canned responses changing, at the rates given for all peers
together. At random moments each peer is killed (every connection reset,
the listener closed) and started again on its port after a short pause,
while its desk goes on changing; after each login the desk stands still
until the probe's dump equals it and every open chat holds exactly its lines,
or 20 s have passed (a mismatch).

What it checks and reports, and exits 1 when one fails: the probe's resident
memory at the end within 5 % of the mark (minute 10, or a third of a shorter
run); no error line (an error or failed answer, a line that is not JSON, a
hook other than the expected notifications, a debug line of failure while no
peer was down); every chat line delivered once and in order (each line a
chat pane takes is the next of that chat, counted from the last clear); every
check after a login matched.
"""

import argparse
import json
import os
import queue
import random
import re
import subprocess
import sys
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "peer"))

import testcerts  # noqa: E402
from chat_peer import ChatConfig, ChatPeer  # noqa: E402
from e2e_home import PrivateHome  # noqa: E402
from e2e_probe import probe_path  # noqa: E402
from soak_desk import Desk, SoakScene, line_number  # noqa: E402

USER, PASSWORD = "sup", "pw"
TICK = 0.05
CHECK_LIMIT = 20.0
ANSWER_LIMIT = 20.0
# A login whose desk is not whole by then is checked as it stands (and fails).
READY_LIMIT = 40.0
EXPECTED_HOOKS = {"eventClientWaiting", "eventChatMessage"}
# Debug lines of the console that tell of a failure; while a peer is down they are expected.
FAILURE_LINE = re.compile(r"fail|error|broken|timeout|abort|dropped|warning|sanitizer|leak", re.IGNORECASE)
DUMP_MEMBERS = ("my_id", "domain_name", "clients", "users", "user_filters", "user_chats", "filter_names", "canned",
                "mychats", "was_client_chat", "chat_client_nick", "chat_supporter", "logged_in", "connected",
                "loggedIn", "requests")


class Panes:
    """The chat panes the window side would show, rebuilt from the probe's signals."""

    def __init__(self):
        self.lock = threading.Lock()
        self.panes = {}
        self.delivered = 0
        self.untabbed = 0
        self.order_faults = []

    def feed(self, signal, args):
        with self.lock:
            if signal in ("chatJoined", "chatJoinedBackground", "chatJoinedAlready"):
                self.panes.setdefault((args[0], args[1]), [])
            elif signal == "chatLeft":
                self.panes.pop((args[0], args[1]), None)
            elif signal == "clearChat" and (args[0], args[1]) in self.panes:
                self.panes[(args[0], args[1])] = []
            elif signal == "chatLine":
                self._line(args[0], args[1], args[3])

    def _line(self, connection, chat, text):
        self.delivered += 1
        pane = self.panes.get((connection, chat))
        if pane is None:
            self.untabbed += 1
            return
        number = line_number(text)
        wanted = line_number(pane[-1]) + 1 if pane else 0
        if number != wanted and len(self.order_faults) < 50:
            self.order_faults.append({"connection": connection, "chat": chat, "wanted": wanted, "got": number})
        pane.append(text)

    def of(self, connection):
        with self.lock:
            return {chat: list(lines) for (conn, chat), lines in self.panes.items() if conn == connection}


class SoakProbe:
    """tovani-probe with its output read as it comes; only the answers are kept."""

    def __init__(self, env, panes, down):
        self.process = subprocess.Popen([probe_path()], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env)
        self.panes = panes
        self.down = down
        self.cond = threading.Condition()
        self.answers = []
        self.errors = []
        self.hooks = {}
        self.stderr_lines = 0
        self.expected_failures = 0
        self.command_lock = threading.Lock()
        self._threads = [threading.Thread(target=self._read_out, daemon=True),
                         threading.Thread(target=self._read_err, daemon=True)]
        for thread in self._threads:
            thread.start()

    def _read_out(self):
        for raw in self.process.stdout:
            try:
                line = json.loads(raw)
            except ValueError:
                line = None
            if not isinstance(line, dict):
                self._error({"not json": raw.decode("utf-8", "replace")})
            elif "signal" in line:
                self.panes.feed(line["signal"], line.get("args", []))
            elif "hook" in line:
                self.hooks[line["hook"]] = self.hooks.get(line["hook"], 0) + 1
                if line["hook"] not in EXPECTED_HOOKS:
                    self._error(line)
            elif "dialog" in line or "failed" in line:
                self._error(line)
            else:
                if "error" in line:
                    self._error(line)
                with self.cond:
                    self.answers.append(line)
                    self.cond.notify_all()

    def _read_err(self):
        for raw in self.process.stderr:
            self.stderr_lines += 1
            text = raw.decode("utf-8", "replace").rstrip()
            if FAILURE_LINE.search(text):
                if self.down():
                    self.expected_failures += 1
                else:
                    self._error({"stderr": text})

    def _error(self, line):
        with self.cond:
            if len(self.errors) < 100:
                self.errors.append(dict(line, at=round(time.monotonic(), 1)))

    def answer(self, *command):
        """Sends one command and returns its answer line (the probe answers in order)."""
        with self.command_lock:
            with self.cond:
                self.answers.clear()
            self.process.stdin.write((json.dumps(list(command)) + "\n").encode())
            self.process.stdin.flush()
            with self.cond:
                if not self.cond.wait_for(lambda: self.answers, ANSWER_LIMIT):
                    raise RuntimeError(f"no answer to {command}")
                return self.answers.pop(0)

    def rss_kib(self):
        try:
            with open(f"/proc/{self.process.pid}/status", encoding="ascii") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def cpu_seconds(self):
        """User and system time the probe has used so far."""
        try:
            with open(f"/proc/{self.process.pid}/stat", encoding="ascii") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except (OSError, IndexError, ValueError):
            return None

    def quit(self):
        with self.command_lock:
            self.process.stdin.write(b'["quit"]\n')
            self.process.stdin.flush()
            status = self.process.wait(20)
        for thread in self._threads:
            thread.join(5)
        return status


class Soak:
    def __init__(self, options):
        self.options = options
        self.rng = random.Random(options.seed)
        self.events = queue.Queue()
        self.tasks = queue.Queue()
        self.home = PrivateHome()
        self.cert, self.key = testcerts.pair("chat")
        count = options.peers
        self.desks = [Desk(k, random.Random(self.rng.random()), options.clients, options.canned, options.chat_lines)
                      for k in range(count)]
        self.peers = [None] * count
        self.ports = [0] * count
        self.down_until = [None] * count
        self.login_at = [None] * count
        self.settled = [False] * count
        self.joined = [False] * count
        self.frozen = [False] * count
        self.rotating = [None] * count
        self.first_chats = [[] for _ in range(count)]
        self.rotations = [0] * count
        self.kills = [0] * count
        self.logins = [0] * count
        self.checks = []
        self.driver_faults = []
        self.rss = []
        self.panes = Panes()
        self.stopping = False
        self.churning = True
        seconds = options.minutes * 60
        self.duration = seconds
        self.kill_plan = [self._plan(seconds, options.restarts) for _ in range(count)]

    def _plan(self, seconds, restarts):
        """Random moments in the run's middle part, at least long enough apart for a reconnect and its check."""
        gap = 45.0
        early, late = 0.1 * seconds, 0.95 * seconds
        if restarts * gap > late - early:
            raise SystemExit(f"{restarts} restarts do not fit in {self.options.minutes} minutes")
        while True:
            moments = sorted(self.rng.uniform(early, late) for _ in range(restarts))
            if all(b - a >= gap for a, b in zip(moments, moments[1:])):
                return moments

    # -- peers ---------------------------------------------------------------

    def _start_peer(self, index):
        config = ChatConfig(cert=self.cert, key=self.key, grid_name=f"Soak Grid {index}", port=self.ports[index],
                            lifetime=self.duration + 600, keep_alive=30, accounts={USER: PASSWORD},
                            scene=lambda session: SoakScene(self.events, index, session))
        peer = ChatPeer(config, out=None)
        peer.start()
        self.peers[index] = peer
        self.ports[index] = peer.port

    def _kill_peer(self, index):
        # Unsettled first: the console's lines about the break come as soon as the connections are reset.
        self.settled[index] = False
        peer = self.peers[index]
        self.peers[index] = None
        with self.desks[index].lock:
            self.desks[index].lost()
        for conn in list(peer.connections):
            conn.reset()
        peer.stop()
        self.kills[index] += 1
        self.down_until[index] = time.monotonic() + self.rng.uniform(0.5, 3.0)

    def any_down(self):
        return not all(self.settled)

    def _guarded(self, loop, *args):
        """Runs a thread's loop; a fault of the soak's own code fails the run instead of quietly ending the churn."""
        try:
            loop(*args)
        except Exception:
            self.driver_faults.append(traceback.format_exc())
            print(self.driver_faults[-1], file=sys.stderr, flush=True)

    # -- the desk thread -----------------------------------------------------------

    def _desk_loop(self, started):
        last = time.monotonic()
        while not self.stopping:
            time.sleep(TICK)
            now = time.monotonic()
            elapsed, last = now - last, now
            self._take_events()
            for index, desk in enumerate(self.desks):
                self._restart_or_kill(index, now - started)
                if self.churning and not self.frozen[index]:
                    with desk.lock:
                        desk.churn(elapsed, self.options.clients_per_second / len(self.desks),
                                   self.options.lines_per_second / len(self.desks),
                                   self.options.canned_per_second / len(self.desks))
                self._maybe_check(index, now)
                self._maybe_rotate(index)

    def _take_events(self):
        while True:
            try:
                index, kind, session, block = self.events.get_nowait()
            except queue.Empty:
                return
            desk = self.desks[index]
            with desk.lock:
                if kind == "login":
                    if self.peers[index] is None or session.conn.closed:
                        continue
                    desk.logged_in(session)
                    self.logins[index] += 1
                    self.login_at[index] = time.monotonic()
                    if not self.joined[index]:
                        self.joined[index] = True
                        self.first_chats[index] = list(desk.vip_chats)
                        self.tasks.put(("join", index, self.first_chats[index]))
                else:
                    desk.on_block(session, block)

    def _restart_or_kill(self, index, run_time):
        if self.peers[index] is None:
            if time.monotonic() >= self.down_until[index]:
                try:
                    self._start_peer(index)
                except OSError:
                    self.down_until[index] = time.monotonic() + 0.5
            return
        plan = self.kill_plan[index]
        if (self.churning and plan and run_time >= plan[0] and self.settled[index] and not self.frozen[index]
                and self.rotating[index] is None):
            plan.pop(0)
            self._kill_peer(index)

    def _maybe_check(self, index, now):
        desk = self.desks[index]
        if self.settled[index] or self.frozen[index] or self.login_at[index] is None or self.peers[index] is None:
            return
        with desk.lock:
            # The first login waits for the chats the soak joins at the start as well.
            whole = desk.ready() and (self.logins[index] > 1 or set(self.first_chats[index]) <= set(desk.own))
        if whole or now - self.login_at[index] > READY_LIMIT:
            self.frozen[index] = True
            self.tasks.put(("check", index, f"login {self.logins[index]}"))

    def _maybe_rotate(self, index):
        """One chat at a time is left for a new one, while the peer is up and no check runs."""
        desk = self.desks[index]
        with desk.lock:
            if self.rotating[index] is not None:
                old, fresh = self.rotating[index]
                if old not in desk.own and fresh in desk.synced:
                    self.rotating[index] = None
                    self.rotations[index] += 1
            elif (self.churning and desk.rotations and self.settled[index] and not self.frozen[index]
                  and self.peers[index]):
                self.rotating[index] = desk.rotations.pop(0)
                self.tasks.put(("rotate", index, self.rotating[index]))

    # -- the check thread ------------------------------------------------------------

    def _task_loop(self):
        while True:
            task = self.tasks.get()
            if task is None:
                return
            kind, index, what = task
            if kind == "join":
                for chat in what:
                    self.probe.answer("call", "joinChat", index, chat, True)
            elif kind == "rotate":
                old, fresh = what
                self.probe.answer("call", "leaveChat", index, old)
                self.probe.answer("call", "joinChat", index, fresh, True)
            else:
                self.checks.append(self.check(index, what))
                self.settled[index] = True
                self.frozen[index] = False

    def check(self, index, what):
        """Waits until the probe holds the desk; the outcome, with what differed at the end."""
        desk = self.desks[index]
        deadline = time.monotonic() + CHECK_LIMIT
        while True:
            with desk.lock:
                expected, panes = desk.expected(), desk.panes()
            dump = self.probe.answer("dump", index).get("dump", {})
            got = {member: dump.get(member) for member in DUMP_MEMBERS}
            held = self.panes.of(index)
            if got == expected and held == panes:
                return {"peer": index, "what": what, "ok": True, "lines": sum(len(v) for v in panes.values())}
            if time.monotonic() > deadline:
                return {"peer": index, "what": what, "ok": False,
                        "members": [m for m in DUMP_MEMBERS if got[m] != expected[m]],
                        "panes": {chat: {"held": len(held.get(chat, [])), "wanted": len(lines)}
                                  for chat, lines in panes.items() if held.get(chat) != lines},
                        "extra panes": sorted(set(held) - set(panes))}
            time.sleep(0.2)

    # -- the run ------------------------------------------------------------------

    def run(self):
        for index in range(len(self.desks)):
            self._start_peer(index)
        self.home.write_settings([{"server": f"127.0.0.1:{port}/direct", "user": USER, "password": PASSWORD}
                                  for port in self.ports])
        self.probe = SoakProbe(self.home.env(), self.panes, self.any_down)
        started = time.monotonic()
        desk_thread = threading.Thread(target=self._guarded, args=(self._desk_loop, started), daemon=True)
        task_thread = threading.Thread(target=self._guarded, args=(self._task_loop,), daemon=True)
        desk_thread.start()
        task_thread.start()
        mark = self.options.mark_minutes * 60
        mark_rss = None
        next_report = 60
        while time.monotonic() - started < self.duration:
            time.sleep(5)
            run_time = time.monotonic() - started
            rss = self.probe.rss_kib()
            self.rss.append((round(run_time), rss))
            if mark_rss is None and run_time >= mark:
                mark_rss = rss
            if run_time >= next_report:
                next_report += 60
                self._progress(run_time, rss)
        end_rss = self.probe.rss_kib()
        self.cpu = self.probe.cpu_seconds()
        self.churn_seconds = time.monotonic() - started
        # The last check: every desk as it stands, with nothing changing any more but the answers to the console.
        self.churning = False
        deadline = time.monotonic() + READY_LIMIT + CHECK_LIMIT
        while time.monotonic() < deadline and not (all(self.settled) and self.rotating == [None] * len(self.desks)):
            time.sleep(0.2)
        final = [self.check(index, "end") for index in range(len(self.desks))]
        self.stopping = True
        desk_thread.join(10)
        self.tasks.put(None)
        task_thread.join(30)
        status = self.probe.quit()
        for peer in self.peers:
            if peer is not None:
                peer.stop()
        self.home.__exit__()
        return self._report(mark_rss, end_rss, final, status)

    def _progress(self, run_time, rss):
        print(f"{run_time / 60:5.1f} min  rss {rss} KiB  lines sent {sum(d.sent_lines for d in self.desks)}"
              f"  delivered {self.panes.delivered}  kills {sum(self.kills)}  logins {sum(self.logins)}"
              f"  checks {len(self.checks)} (failed {sum(not c['ok'] for c in self.checks)})"
              f"  errors {len(self.probe.errors)}", flush=True)

    def _report(self, mark_rss, end_rss, final, status):
        checks = self.checks + final
        growth = None if not mark_rss or not end_rss else (end_rss - mark_rss) / mark_rss
        report = {
            "minutes": self.options.minutes,
            "rates asked": {"clients arriving (and as many leaving) per s": self.options.clients_per_second,
                            "chat lines per s": self.options.lines_per_second,
                            "canned changes per s": self.options.canned_per_second},
            # Lower than asked by the time the desks stood still for the checks.
            "rates made": {"clients arriving per s": self._per_second(d.arrivals for d in self.desks),
                           "chat lines per s": self._per_second(d.sent_lines for d in self.desks),
                           "canned changes per s": self._per_second(d.canned_changes for d in self.desks)},
            "probe cpu seconds": self.cpu,
            "rss_kib": {"mark": mark_rss, "mark_minute": self.options.mark_minutes, "end": end_rss,
                        "growth": None if growth is None else round(growth, 4)},
            "lines": {"said": sum(d.sent_lines for d in self.desks), "chatLine signals": self.panes.delivered,
                      "order faults": self.panes.order_faults, "without a pane": self.panes.untabbed},
            "restarts": self.kills, "logins": self.logins, "chats ended and new ones joined": self.rotations,
            "checks": {"total": len(checks), "failed": [c for c in checks if not c["ok"]]},
            "errors": self.probe.errors, "hooks": self.probe.hooks, "faults of the soak itself": self.driver_faults,
            "debug lines": self.probe.stderr_lines, "failure lines while a peer was down": self.probe.expected_failures,
            "quit status": status,
            "rss samples": self.rss,
        }
        passed = (not self.driver_faults and growth is not None and growth <= 0.05 and not report["checks"]["failed"]
                  and not self.probe.errors and not self.panes.order_faults and not self.panes.untabbed and status == 0
                  and all(k == self.options.restarts for k in self.kills))
        report["passed"] = passed
        return report


    def _per_second(self, counts):
        return round(sum(counts) / self.churn_seconds, 1)


def main(argv):
    p = argparse.ArgumentParser(description="Soak and resync of tovani-probe against chat peers (see the top).")
    p.add_argument("--minutes", type=float, default=30)
    p.add_argument("--restarts", type=int, default=10, help="kills and restarts of each peer")
    p.add_argument("--peers", type=int, default=5)
    p.add_argument("--clients-per-second", type=float, default=50, help="arriving, and as many leaving, in all")
    p.add_argument("--lines-per-second", type=float, default=100, help="chat lines, in all")
    p.add_argument("--canned-per-second", type=float, default=5, help="canned response changes, in all")
    p.add_argument("--clients", type=int, default=200, help="clients waiting at each desk")
    p.add_argument("--chat-lines", type=int, default=1000,
                   help="lines after which a chat ends and the console leaves it for a new one")
    p.add_argument("--canned", type=int, default=30, help="canned responses at each desk at the start")
    p.add_argument("--mark-minutes", type=float, help="when the resident memory is compared with the end's "
                   "(default 10, or a third of a shorter run)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--report", help="write the whole report here as JSON")
    options = p.parse_args(argv)
    if options.mark_minutes is None:
        options.mark_minutes = min(10.0, options.minutes / 3)
    report = Soak(options).run()
    shown = {k: v for k, v in report.items() if k != "rss samples"}
    print(json.dumps(shown, indent=1))
    if options.report:
        with open(options.report, "w", encoding="utf-8") as out:
            json.dump(report, out, indent=1)
    return 0 if report["passed"] else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
