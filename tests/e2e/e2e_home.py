"""A private home for one probe run: HOME and the XDG folders in a temporary
directory, a fixed time zone and locale, no display and no session bus (so no
keyring unless a test starts one), and the console's settings file.

    with PrivateHome() as home:
        home.write_settings([{"server": f"127.0.0.1:{port}/direct", "user": "alice", "password": "pw"}])
        env = home.env()
        home.read_settings()["Connections"]["1\\server"]
"""

import configparser
import os
import tempfile

SETTINGS_PATH = ("QUOR", "Kvo Tovani.conf")

# Every variable a probe could take from the caller's session; the private
# home sets its own or leaves them out.
_DROPPED = ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG",
            "XDG_CONFIG_DIRS", "XDG_DATA_DIRS", "SESSION_MANAGER", "http_proxy", "https_proxy", "HTTP_PROXY",
            "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy")


class PrivateHome:
    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="e2e-home-")
        self.root = self._dir.name
        self.home = self._folder("home")
        self.config = self._folder("config")
        self.data = self._folder("data")
        self.cache = self._folder("cache")
        self.runtime = self._folder("runtime")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._dir.cleanup()

    def _folder(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path, mode=0o700)
        return path

    @property
    def settings_file(self):
        return os.path.join(self.config, *SETTINGS_PATH)

    def env(self, bus_address=None):
        env = {k: v for k, v in os.environ.items() if k not in _DROPPED and not k.startswith("QT_")}
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_DATA_HOME=self.data,
                   XDG_CACHE_HOME=self.cache, XDG_RUNTIME_DIR=self.runtime, TZ="UTC", LC_ALL="C.UTF-8",
                   LANG="C.UTF-8", QT_QPA_PLATFORM="offscreen")
        if bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = bus_address
        return env

    def write_settings(self, connections, status="available"):
        """The settings file with these connections (dicts of the entry's keys, in entry order)."""
        os.makedirs(os.path.dirname(self.settings_file), mode=0o700, exist_ok=True)
        lines = ["[General]", f"status={status}", "", "[Connections]"]
        for number, entry in enumerate(connections, start=1):
            fields = {"connectionId": number - 1, "description": f"peer {number}", "status": "available"}
            fields.update(entry)
            lines += [f"{number}\\{key}={value}" for key, value in sorted(fields.items())]
        lines.append(f"size={len(connections)}")
        with open(self.settings_file, "w", encoding="utf-8") as out:
            out.write("\n".join(lines) + "\n")

    def read_settings(self):
        """The settings file as {section: {key: raw value}}; keys keep their case."""
        parser = configparser.ConfigParser(interpolation=None, strict=False)
        parser.optionxform = str
        with open(self.settings_file, encoding="utf-8") as text:
            parser.read_file(text)
        return {name: dict(parser[name]) for name in parser.sections()}

    def settings_text(self):
        with open(self.settings_file, encoding="utf-8") as text:
            return text.read()
