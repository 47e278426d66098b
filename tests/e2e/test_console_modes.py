"""The console's command line: which mode each argument list selects, its
exit status and output, and what each mode leaves behind (the single-instance
socket, the autostart entry, the settings file)."""

import os
import signal
import subprocess

from e2e_console_start import (WAIT, ConsoleCase, autostart_file, headless_env, instance_socket, left_behind,
                               opener_calls, write_trset)

GERMAN_AND_ENGLISH = {
    "version": "7",
    "languages": {
        "en": {"NAME": "English", "NATIVE": "English", "MATCH_MAC": "en"},
        "de": {"NAME": "German", "NATIVE": "Deutsch", "MATCH_MAC": "de"},
        "pt-BR": {"NAME": "Portuguese (Brazil)", "NATIVE": "Português", "MATCH_MAC": "pt-BR"},
    },
}


class LanguageQuery(ConsoleCase):
    """system_language and user_language FILE print the matched code with no line end, exit 0, and
    start nothing, with or without a display."""

    def setUp(self):
        self.home = self.make_home()
        self.table = os.path.join(self.home.root, "table set")
        write_trset(self.table, GERMAN_AND_ENGLISH)

    def query(self, mode, path, language=None):
        env = headless_env(self.home)
        if language is not None:
            env["LANGUAGE"] = language
        return self.run_console(self.home, [mode, path], env)

    def test_codes_for_the_users_languages(self):
        cases = [
            ("de_DE.UTF-8", "de"),
            ("de", "de"),
            ("pt_BR", "pt-BR"),
            ("fr_FR", "en"),       # no match: the default
            ("", "en"),            # no preference at all
        ]
        for mode in ("system_language", "user_language"):
            for language, code in cases:
                with self.subTest(mode=mode, language=language):
                    status, out, err = self.query(mode, self.table, language)
                    self.assertEqual((status, out), (0, code), err)
        self.assertEqual(left_behind(self.home), [])

    def test_unreadable_sets_answer_the_default(self):
        missing = os.path.join(self.home.root, "no such file")
        garbage = os.path.join(self.home.root, "garbage")
        with open(garbage, "wb") as out:
            out.write(b"\xff\x13not a table set")
        for path in (missing, garbage):
            with self.subTest(path=os.path.basename(path)):
                status, out, err = self.query("system_language", path, "de_DE")
                self.assertEqual((status, out), (0, "en"), err)
        self.assertEqual(left_behind(self.home), [])

    def test_extra_arguments_are_ignored(self):
        env = headless_env(self.home)
        env["LANGUAGE"] = "de_DE"
        status, out, _ = self.run_console(self.home, ["user_language", self.table, "quit", "more"], env)
        self.assertEqual((status, out), (0, "de"))


class WithoutRunningConsole(ConsoleCase):
    """Hand-overs with nobody to take them exit 1; a normal run without a display says so and
    exits 1; none of them leaves anything behind."""

    def test_hand_overs_fail(self):
        home = self.make_home()
        for args in (["quit"], ["showGui"], ["system_language"], ["webBrowser"], ["automaticStartup", "quit"],
                     ["user_language"]):
            with self.subTest(args=args):
                status, out, err = self.run_console(home, args, headless_env(home))
                self.assertEqual((status, out), (1, ""), err)
        self.assertEqual(left_behind(home), [])

    def test_normal_run_without_display(self):
        home = self.make_home()
        for args in ([], ["automaticStartup"]):
            with self.subTest(args=args):
                status, _, err = self.run_console(home, args, headless_env(home))
                self.assertEqual(status, 1)
                self.assertIn("needs a display", err)
        self.assertEqual(left_behind(home), [])


class BrowserMode(ConsoleCase):
    """webBrowser URL hands the URL to the desktop's opener and ends; only web and mail links
    reach it."""

    def test_urls(self):
        cases = [
            ("https://example.com/page?a=1&b=2", True),
            ("http://example.com/", True),
            ("mailto:someone@example.com?subject=Hi", True),
            ("file:///etc/passwd", False),
            ("javascript:alert(1)", False),
            ("-help", False),
            ("", False),
        ]
        home = self.make_home()
        for url, opened in cases:
            with self.subTest(url=url):
                env = headless_env(home)
                record = self.opener_stub(env)
                status, out, err = self.run_console(home, ["webBrowser", url, "extra"], env)
                self.assertEqual((status, out), (0, ""), err)
                self.wait_until(lambda: not opened or opener_calls(record), WAIT, "the opener's call")
                self.assertEqual(opener_calls(record), [[url]] if opened else [])
        self.assertEqual(left_behind(home), [])


class SecondStart(ConsoleCase):
    """A running console takes the command lines of later starts."""

    def setUp(self):
        self.home = self.make_home()
        self.mark_language_chosen(self.home)
        self.console = self.start_instance(self.home)

    def test_hand_overs_reach_the_running_console(self):
        cases = [
            ([], 1),                          # "showGui" handed over
            (["automaticStartup"], 1),        # the empty command handed over
            (["automaticStartup", "x"], 0),   # only "x" handed over, and ignored
            (["system_language"], 0),         # one word: a hand-over, not the query
            (["something", "else"], 0),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                status, out, err = self.run_console(self.home, args, headless_env(self.home))
                self.assertEqual((status, out), (expected, ""), err)
        self.assertIsNone(self.console.process.poll())
        self.assertTrue(os.path.exists(autostart_file(self.home)))

    def test_quit_ends_the_console_and_removes_the_login_item(self):
        self.wait_until(lambda: os.path.exists(autostart_file(self.home)), WAIT, "the autostart entry")
        with open(autostart_file(self.home), encoding="utf-8") as entry:
            self.assertIn("automaticStartup", entry.read())
        status, _, err = self.run_console(self.home, ["quit"], headless_env(self.home))
        self.assertEqual(status, 0, err)
        self.assertEqual(self.console.wait_exit(WAIT), 0, self.console.stderr()[-2000:])
        self.assertFalse(os.path.exists(autostart_file(self.home)))
        # With the console gone, the next hand-over finds nobody.
        status, _, _ = self.run_console(self.home, ["quit"], headless_env(self.home))
        self.assertEqual(status, 1)

    def test_stopped_console_keeps_its_socket_and_a_second_start_ends(self):
        socket_file = os.stat(instance_socket(self.home)).st_ino
        os.kill(self.console.process.pid, signal.SIGSTOP)
        try:
            # With a display, so that only the running console can keep it from starting.
            second = self.start_console(self.home)
            try:
                status = second.wait_exit(WAIT)
            except subprocess.TimeoutExpired:
                self.fail("a second console runs beside the stopped one")
        finally:
            os.kill(self.console.process.pid, signal.SIGCONT)
        self.assertEqual(status, 1, second.stderr()[-2000:])
        self.assertIn("running but does not answer", second.stderr())
        self.assertEqual(os.stat(instance_socket(self.home)).st_ino, socket_file)
        status, _, err = self.run_console(self.home, ["quit"], headless_env(self.home))
        self.assertEqual(status, 0, err)
        self.assertEqual(self.console.wait_exit(WAIT), 0, self.console.stderr()[-2000:])

    def test_normal_start_logs_its_data_files(self):
        # The translations file is read before the debug options.
        self.wait_until(lambda: "debug_options.txt" in self.console.stderr(), WAIT, "the debug options line")
        err = self.console.stderr()
        self.assertIn("Could not read debug_options.txt, installation not done properly?", err)
        self.assertNotIn("Could not read translations file", err)
