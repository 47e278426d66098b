"""The console's start with something in the way of the settings file's lock (Qt saves under
"<file>.lock" and waits for it without limit): a FIFO there is never opened and the save it
blocks is said, and a lock that another user's run left when it ended is removed; either way the
console comes up and answers a "quit"."""

import os
import socket
import stat
import subprocess
import time

from e2e_console_start import WAIT, ConsoleCase, headless_env

# The user a run under sudo leaves its files to; the console runs as nobody.
NOBODY = 65534


def ended_pid():
    """The id of a process that has ended."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


class SettingsLock(ConsoleCase):
    def quits(self, home, console, env=None, preexec=None):
        """A "quit" handed over (by the console's user) ends the console."""
        hand_over = self.start_console(home, ["quit"], env or headless_env(home), preexec=preexec)
        status = hand_over.wait_exit(WAIT)
        self.assertEqual(status, 0, f"{hand_over.stderr()}\n{console.stderr()[-3000:]}")
        self.assertEqual(console.wait_exit(WAIT), 0, console.stderr()[-3000:])

    def test_a_fifo_at_the_lock_is_never_opened_and_the_save_is_said(self):
        home = self.make_home()
        self.mark_language_chosen(home)
        lock = home.settings_file + ".lock"
        os.mkfifo(lock, 0o600)
        console = self.start_instance(home)
        self.quits(home, console)
        self.assertTrue(stat.S_ISFIFO(os.lstat(lock).st_mode))
        self.assertIn(f"Settings not saved: {home.settings_file} is locked", console.stderr())

    def test_a_lock_another_users_run_left_is_removed(self):
        if os.geteuid() != 0:
            self.skipTest("running the console as another user needs root")
        home = self.make_home()
        self.mark_language_chosen(home)
        lock = home.settings_file + ".lock"
        with open(lock, "w", encoding="utf-8") as out:
            out.write(f"{ended_pid()}\nkvotovani\n{socket.gethostname()}\n\n\n")
        ten_minutes_ago = time.time() - 600
        os.utime(lock, (ten_minutes_ago, ten_minutes_ago))
        for folder, folders, files in os.walk(home.root):
            for name in [folder] + [os.path.join(folder, each) for each in folders + files]:
                if name != lock:
                    os.chown(name, NOBODY, NOBODY)
        os.chmod(home.root, 0o755)

        def as_nobody():
            os.setgid(NOBODY)
            os.setuid(NOBODY)

        env = home.env()
        console = self.start_instance(home, env=env, preexec=as_nobody)
        self.wait_until(lambda: not os.path.lexists(lock), WAIT, "the lock left behind removed", console)
        self.quits(home, console, env, as_nobody)
        self.assertNotIn("is locked", console.stderr())
