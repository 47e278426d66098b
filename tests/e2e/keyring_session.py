"""Runs inside dbus-run-session: starts an unlocked Secret Service
(gnome-keyring-daemon, secrets only) on the private session bus, prints the
bus address and the daemon's process id, one line, once the service
answers, and keeps both alive until its standard input ends. With --bus-only
the bus has no Secret Service (and the line only its address): as on a
desktop without a keyring.

    dbus-run-session -- python3 keyring_session.py [--bus-only]
"""

import os
import signal
import subprocess
import sys
import time

# The keyring's unlock password; the keyring lives in the private XDG_DATA_HOME.
UNLOCK = b"e2e-keyring"
READY_WAIT = 20.0


def service_up():
    answer = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                             "string:org.freedesktop.secrets"], capture_output=True, text=True, timeout=10)
    return "boolean true" in answer.stdout


def main():
    if "--bus-only" in sys.argv[1:]:
        print(os.environ["DBUS_SESSION_BUS_ADDRESS"], flush=True)
        sys.stdin.read()
        return 0
    keyring = subprocess.Popen(["gnome-keyring-daemon", "--unlock", "--components=secrets", "--foreground"],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    keyring.stdin.write(UNLOCK)
    keyring.stdin.close()
    deadline = time.monotonic() + READY_WAIT
    while not service_up():
        if time.monotonic() > deadline or keyring.poll() is not None:
            print("keyring-failed", flush=True)
            keyring.kill()
            return 1
        time.sleep(0.1)
    print(os.environ["DBUS_SESSION_BUS_ADDRESS"], keyring.pid, flush=True)
    sys.stdin.read()
    # A daemon a test stopped ends too.
    keyring.send_signal(signal.SIGCONT)
    keyring.terminate()
    try:
        keyring.wait(5)
    except subprocess.TimeoutExpired:
        keyring.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())
