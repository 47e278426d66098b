"""The text heads of the handshake: the client's request head and the reply.

Reading is bounded (MAX_HEAD bytes, MAX_LINES lines) so that a runaway client
cannot grow the peer without end.
"""

MAX_HEAD = 64 * 1024
MAX_LINES = 100

REASONS = {200: "OK", 400: "Bad Request", 403: "Forbidden", 404: "Not Found",
           500: "Internal Server Error", 503: "Service Unavailable"}


class HeadError(Exception):
    """The client's head is too large."""


class HeadReader:
    """Takes bytes until the empty line; keeps the head's lines without their line ends."""

    def __init__(self):
        self.buffer = bytearray()
        self.parsed = []
        self.lines = None

    def feed(self, data):
        """Returns the bytes after the head once it is complete, else None."""
        self.buffer += data
        while True:
            end = self.buffer.find(b"\n")
            if end < 0:
                if len(self.buffer) > MAX_HEAD:
                    raise HeadError("client head too large")
                return None
            line = bytes(self.buffer[:end])
            del self.buffer[:end + 1]
            if line.endswith(b"\r"):
                line = line[:-1]
            if not line:
                self.lines = self.parsed
                rest = bytes(self.buffer)
                self.buffer = bytearray()
                return rest
            self.parsed.append(line.decode("latin-1"))
            if len(self.parsed) > MAX_LINES or sum(map(len, self.parsed)) > MAX_HEAD:
                raise HeadError("client head too large")

    def field(self, name):
        """First value of a field, names compared ignoring case; None when absent."""
        for line in (self.lines or [])[1:]:
            key, sep, value = line.partition(":")
            if sep and key.strip().lower() == name.lower():
                return value.strip(" ")
        return None


def response(status, fields, reason=None):
    """A response head; fields is a list of (name, value) written in that order."""
    lines = [f"HTTP/1.1 {status} {reason or REASONS.get(status, 'Error')}"]
    lines += [f"{name}: {value}" for name, value in fields]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
