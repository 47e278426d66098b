"""The server end of the TLS session that channel 1 carries.

The session runs over memory buffers: the caller feeds the records that came
in on channel 1 and sends on whatever records the session produces. It offers
exactly what the client accepts: TLS 1.0 to 1.2 with AES256-SHA or AES128-SHA
(RSA key exchange), no session tickets. OpenSSL 3 refuses these old versions
and SHA-1 suites above security level 0, so that level is set on this context
alone. Not thread-safe: the owning session serialises all calls.
"""

import ssl
import warnings

CIPHERS = "AES256-SHA:AES128-SHA:@SECLEVEL=0"


class TlsError(Exception):
    """The TLS session failed; the connection cannot continue."""


def server_context(cert_file, key_file):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_file, key_file)
    context.set_ciphers(CIPHERS)
    with warnings.catch_warnings():
        # The old versions are deliberate: the client still accepts TLS 1.0.
        warnings.simplefilter("ignore", DeprecationWarning)
        context.minimum_version = ssl.TLSVersion.TLSv1
        context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.options |= ssl.OP_NO_TICKET
    return context


class TlsServerEnd:
    """One server-side session over memory BIOs."""

    def __init__(self, context):
        self._in = ssl.MemoryBIO()
        self._out = ssl.MemoryBIO()
        self._ssl = context.wrap_bio(self._in, self._out, server_side=True)
        self._pending = bytearray()
        self.handshake_done = False
        self.peer_closed = False

    def receive(self, records):
        """Feeds records from the client; returns the plaintext they carried."""
        self._in.write(records)
        try:
            if not self.handshake_done:
                self._ssl.do_handshake()
                self.handshake_done = True
                self._write_pending()
            return self._read_all()
        except ssl.SSLWantReadError:
            return b""
        except ssl.SSLError as error:
            raise TlsError(str(error)) from error

    def send(self, plaintext):
        """Encrypts plaintext; before the handshake completes it waits in the session."""
        if self.handshake_done and not self._pending:
            # Straight to the session: a batch of megabytes is not copied first.
            self._write(plaintext)
            return
        self._pending += plaintext
        if self.handshake_done:
            self._write_pending()

    def records_out(self):
        """The records waiting to go to the client (possibly none)."""
        return self._out.read()

    def version(self):
        return self._ssl.version()

    def cipher(self):
        return self._ssl.cipher()[0]

    def _write_pending(self):
        if self._pending:
            self._write(self._pending)
            self._pending.clear()

    def _write(self, plaintext):
        try:
            self._ssl.write(plaintext)
        except ssl.SSLError as error:
            raise TlsError(str(error)) from error

    def _read_all(self):
        plain = bytearray()
        while True:
            try:
                chunk = self._ssl.read(65536)
            except ssl.SSLWantReadError:
                return bytes(plain)
            except ssl.SSLZeroReturnError:
                self.peer_closed = True
                return bytes(plain)
            if not chunk:
                return bytes(plain)
            plain += chunk
