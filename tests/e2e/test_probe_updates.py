"""Translation tables and update checks against the chat peer: a newer table
stored per connection and put in use, its version sent at the next login, bad
tables that leave the stored one alone, the update query with "branch.txt",
the protocol sets without offline connections, and the manual check's
notice."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from e2e_case import WAIT, ProbeCase, wait_until
from e2e_probe import probe_path
from chat_session import ANY  # tests/peer is on the path through e2e_case

HERE = os.path.dirname(os.path.abspath(__file__))
ENCODER = os.path.join(HERE, "..", "tr", "trset_encode.py")
NOTICE = "There are no updates available."
SAVED = "Saving new translations for connection 0"
REFUSED = "Translations from connection 0 do not decode"
PAST_LIMITS = "Translations from connection 0 are past the limits"
DECODED = "Decoding translations of connection 0"
NO_BRANCH = "Could not read branch parameters from branch.txt, installation not done properly?"


def login(peer, protocol="11", cp_protocol="3"):
    chat = peer.wait_chat("alice", WAIT)
    chat.login("ok")
    chat.wait_get(WAIT)
    chat.send_lines(["!clear", "alice-id", "unused", protocol, cp_protocol])
    chat.expect(["!software-info", "2.0.0", "linux-x86_64", ANY], WAIT)
    return chat


class TrCase(ProbeCase):
    def table(self, version, notice, extra_texts=0):
        """A set whose version is `version` and which shows the notice as `notice`, with `extra_texts` more."""
        sources = {NOTICE: {"": notice}}
        sources.update({f"source {n}": {"": "x"} for n in range(extra_texts)})
        spec = {"version": version, "lzma": True, "translations": {"gui": {"updates": sources}}}
        path = os.path.join(self.dir.name, f"set-{version}")
        subprocess.run([sys.executable, ENCODER, path], input=json.dumps(spec).encode(), check=True)
        with open(path, "rb") as data:
            return data.read()

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.peer = self.start_peer()
        self.home = self.make_home()
        self.home.write_settings([self.entry(self.peer, "alice", "pw")])

    def notice_now(self, probe):
        """The notice's text from a manual check with nobody logged in."""
        before = len(probe.all_lines({"hook": "noUpdatesAvailable"}))
        self.assertEqual(probe.answer("call", "checkForUpdatesManual"), {"ok": "checkForUpdatesManual"})
        notices = probe.all_lines({"hook": "noUpdatesAvailable"})
        self.assertEqual(len(notices), before + 1)
        return notices[-1]["args"][1]


class Translations(TrCase):
    def test_a_newer_table_is_stored_used_and_its_version_sent_next_time(self):
        self.peer.set_tr(self.table("2", "Nothing new."))
        probe = self.start_probe(self.home)
        self.assertEqual(self.notice_now(probe), NOTICE)
        chat = login(self.peer)
        self.assertTrue(wait_until(lambda: SAVED in probe.stderr_text()))
        self.assertEqual(chat.tr_checks, [""])
        self.assertQuits(probe)
        # Checked when it came and then chosen, the table was decoded once.
        self.assertEqual(probe.stderr_text().count(DECODED), 1)

        # The stored table is chosen at start-up and its version goes out.
        # The first run moved the password out of the settings file, and
        # this home has no keyring: the probe answers the password question.
        probe = self.start_probe(self.home, args=["--password", "pw"])
        self.assertEqual(self.notice_now(probe), "Nothing new.")
        chat = login(self.peer)
        self.assertTrue(wait_until(lambda: chat.tr_checks == ["2"]))
        # The peer's empty answer changes nothing.
        self.assertEqual(probe.answer("call", "checkTrEngines"), {"ok": "checkTrEngines"})
        self.assertTrue(wait_until(lambda: chat.tr_checks == ["2", "2"]))
        # A second login reads it again.
        chat.send_lines(["!clear", "alice-id", "unused", "11", "3"])
        self.assertTrue(wait_until(lambda: chat.tr_checks == ["2", "2", "2"]))
        probe.dump(0)
        self.assertNotIn(SAVED, probe.stderr_text())
        # Start-up, the logins and the check read it from one decoding.
        self.assertEqual(probe.stderr_text().count(DECODED), 1)
        self.assertQuits(probe)

    def test_a_bad_table_leaves_the_stored_one(self):
        self.peer.set_tr(self.table("2", "Nothing new."))
        probe = self.start_probe(self.home)
        chat = login(self.peer)
        self.assertTrue(wait_until(lambda: SAVED in probe.stderr_text()))
        newer = self.table("3", "Spoiled.")
        faults = ["unknown-size", "oversize", "not-lzma", "not-a-set"]
        for count, fault in enumerate(faults, start=1):
            with self.subTest(fault=fault):
                self.peer.set_tr(newer, fault)
                probe.answer("call", "checkTrEngines")
                self.assertTrue(wait_until(lambda: probe.stderr_text().count(REFUSED) == count),
                                probe.stderr_tail())
                self.assertEqual(probe.stderr_text().count(SAVED), 1)
        # The table in use and the one stored are still version 2.
        self.peer.set_tr(self.table("2", "Nothing new."))
        probe.answer("call", "checkTrEngines")
        self.assertTrue(wait_until(lambda: chat.tr_checks[-1:] == ["2"] and len(chat.tr_checks) == 6))
        self.assertQuits(probe)

        probe = self.start_probe(self.home)
        self.assertEqual(self.notice_now(probe), "Nothing new.")
        self.assertQuits(probe)


    def test_a_table_past_the_limit_of_texts_is_refused_with_one_notice(self):
        self.peer.set_tr(self.table("2", "Nothing new."))
        probe = self.start_probe(self.home)
        login(self.peer)
        self.assertTrue(wait_until(lambda: SAVED in probe.stderr_text()))
        # The console keeps at most 100,000 texts of one set.
        self.peer.set_tr(self.table("3", "Too many.", extra_texts=100000))
        for count in (1, 2):
            probe.answer("call", "checkTrEngines")
            self.assertTrue(wait_until(lambda: probe.stderr_text().count(PAST_LIMITS) == count),
                            probe.stderr_tail())
        self.assertEqual(len(probe.all_lines({"hook": "limitReached"})), 1)
        self.assertEqual(probe.stderr_text().count(SAVED), 1)
        self.assertQuits(probe)


class Updates(TrCase):
    def install_folder(self):
        """A private folder holding the probe, which runs in its program's folder and reads its data files there."""
        folder = tempfile.mkdtemp(prefix="install-", dir=os.path.dirname(probe_path()))
        self.addCleanup(shutil.rmtree, folder)
        program = os.path.join(folder, os.path.basename(probe_path()))
        try:
            os.link(probe_path(), program)
        except OSError:
            shutil.copy2(probe_path(), program)
        return folder, program

    def test_the_query_keeps_its_keys_and_adds_the_branch(self):
        folder, program = self.install_folder()
        with open(os.path.join(folder, "branch.txt"), "w") as out:
            out.write("version=9.9&channel=beta%20one")
        probe = self.start_probe(self.home, program=program)
        chat = login(self.peer)
        probe.answer("call", "checkForUpdates")
        self.assertTrue(wait_until(lambda: len(chat.updates) == 1))
        query, cp_protocols, protocols = chat.updates[0]
        self.assertEqual(query, {"name": "Kvo Tovani", "platform": "linux-x86_64", "version": "2.0.0",
                                 "release_date": "2010-10-27", "channel": "beta one"}, probe.stderr_tail(40))
        self.assertEqual((cp_protocols, protocols), ({b"3"}, {b"11"}))
        self.assertQuits(probe)

    def test_without_branch_file_the_four_keys_go_and_offline_connections_add_no_protocols(self):
        self.home.write_settings([self.entry(self.peer, "alice", "pw"), self.entry(self.peer, "alice", "pw")])
        probe = self.start_probe(self.home, program=self.install_folder()[1])
        first = login(self.peer, "11", "3")
        second = login(self.peer, "12", "4")
        probe.wait_dump(1, lambda d: d["loggedIn"])
        probe.wait_dump(0, lambda d: d["loggedIn"])
        self.assertEqual(probe.answer("status", 1, "offline"), {"ok": "status"})
        probe.wait_dump(1, lambda d: not d["loggedIn"])
        probe.answer("call", "checkForUpdates")
        self.assertTrue(wait_until(lambda: len(first.updates) + len(second.updates) == 1))
        chat = first if first.updates else second
        query, cp_protocols, protocols = chat.updates[0]
        self.assertEqual(sorted(query), ["name", "platform", "release_date", "version"])
        own = ({b"3"}, {b"11"}) if chat is first else ({b"4"}, {b"12"})
        self.assertEqual((cp_protocols, protocols), own)
        self.assertIn(NO_BRANCH, probe.stderr_text())
        self.assertQuits(probe)

    def test_a_manual_check_with_nobody_logged_in_notifies_at_once(self):
        probe = self.start_probe(self.home)
        chat = self.peer.wait_chat("alice", WAIT)
        self.assertEqual(self.notice_now(probe), NOTICE)
        probe.dump(0)
        self.assertEqual(chat.updates, [])
        self.assertQuits(probe)

    def test_the_notice_waits_for_offers(self):
        probe = self.start_probe(self.home)
        login(self.peer)
        # An automatic check never notifies.
        probe.answer("call", "checkForUpdates")
        # An offer after the notice's window comes too late.
        self.peer.set_offer("late.zip", "2.1", delay=14)
        probe.answer("call", "checkForUpdatesManual")
        probe.expect({"hook": "noUpdatesAvailable"}, timeout=30)
        probe.expect({"hook": "eventProgramUpdate", "args": [0, "late.zip", "2.1"]}, timeout=30)
        # One inside the window suppresses it.
        self.peer.set_offer("soon.zip", "2.2")
        probe.answer("call", "checkForUpdatesManual")
        probe.expect({"hook": "eventProgramUpdate", "args": [0, "soon.zip", "2.2"]})
        time.sleep(12)  # the notice's window, passed without a notice
        probe.dump(0)
        self.assertEqual(len(probe.all_lines({"hook": "noUpdatesAvailable"})), 1)
        self.assertQuits(probe)


if __name__ == "__main__":
    unittest.main()
