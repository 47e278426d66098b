"""The CPU-time watchdog of "debug_options.txt": which values start it, and
that a ratio of 0 ends the process by SIGSEGV at the first sample."""

import resource
import signal

from e2e_console_start import WAIT, ConsoleCase

STARTED = "[debug] monitor_process_time with ratio ="
IGNORED = "monitor_process_time in debug_options.txt ignored, not a whole number from 0 to 99:"
MISSING = "Could not read debug_options.txt, installation not done properly?"
# The first sample is compared 10 s after the start; a slow machine gets more.
KILL_WAIT = 10.0 + WAIT


def no_core_dumps():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class Watchdog(ConsoleCase):
    def start(self, options):
        home = self.make_home()
        self.mark_language_chosen(home)
        files = {} if options is None else {"debug_options.txt": options}
        program = self.install_copy(files)
        return self.start_instance(home, program=program, preexec=no_core_dumps)

    def wait_line(self, console, text):
        self.wait_until(lambda: text in console.stderr() or console.process.poll() is not None, WAIT,
                        f"the line {text!r}")
        self.assertIn(text, console.stderr())

    def test_ratio_line_only_for_whole_numbers_0_to_99(self):
        cases = [
            ("monitor_process_time=99", f"{STARTED} 0.99"),
            ("other=1&monitor_process_time=50", f"{STARTED} 0.5"),
            ("monitor_process_time=%35%30", f"{STARTED} 0.5"),
            ("unused&monitor_process_time=7", f"{STARTED} 0.07"),
            ("monitor_process_time=42\n", f"{STARTED} 0.42"),
            ("monitor_process_time=%2042%0D%0A", f"{STARTED} 0.42"),
            ("monitor_process_time=100", f'{IGNORED} "100"'),
            ("monitor_process_time=-1", f'{IGNORED} "-1"'),
            ("monitor_process_time=abc", f'{IGNORED} "abc"'),
            ("monitor_process_time=50abc", f'{IGNORED} "50abc"'),
            ("monitor_process_time=5%200", f'{IGNORED} "5 0"'),
            ("monitor_process_time=99999999999999999999", f'{IGNORED} "99999999999999999999"'),
        ]
        for options, line in cases:
            with self.subTest(options=options):
                console = self.start(options)
                self.wait_line(console, line)
                self.assertIsNone(console.process.poll())
                if not line.startswith(STARTED):
                    self.assertNotIn(STARTED, console.stderr())
                self.assertNotIn(MISSING, console.stderr())
                console.kill()

    def test_zero_ends_the_process_by_sigsegv(self):
        console = self.start("monitor_process_time=0")
        self.wait_line(console, f"{STARTED} 0")
        status = console.wait_exit(KILL_WAIT)
        self.assertEqual(status, -signal.SIGSEGV, console.stderr()[-2000:])
