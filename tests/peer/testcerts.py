"""Throw-away certificates for the peer's tests, made by the openssl tool once
per test run in a temporary directory that is removed when the run ends."""

import atexit
import os
import subprocess
import tempfile

_dir = None
_made = {}


def pair(name):
    """(certificate path, key path) of the self-signed RSA certificate CN=<name>.test."""
    global _dir
    if name not in _made:
        if _dir is None:
            _dir = tempfile.TemporaryDirectory(prefix="peer-certs-")
            atexit.register(_dir.cleanup)
        cert, key = (os.path.join(_dir.name, name + ext) for ext in (".crt", ".key"))
        subprocess.run([os.environ.get("OPENSSL", "openssl"), "req", "-x509", "-newkey", "rsa:2048",
                        "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", f"/CN={name}.test"],
                       check=True, capture_output=True, timeout=60)
        _made[name] = cert, key
    return _made[name]
