import unittest

from frames import MAX_FRAME, FrameError, FrameReader, frame, frame_head, read_varint, varint
from http_head import MAX_HEAD, HeadError, HeadReader, response

H = bytes.fromhex


class Varints(unittest.TestCase):
    def test_encoding_vectors(self):
        for value, expected in [(0, "00"), (127, "7F"), (128, "80 01"), (300, "AC 02"),
                                (2**64 - 1, "FF" * 9 + "01")]:
            with self.subTest(value=value):
                self.assertEqual(varint(value), H(expected))
                self.assertEqual(read_varint(H(expected) + b"\x55"), (value, len(H(expected))))

    def test_ten_bytes_reach_two_to_the_63(self):
        self.assertEqual(read_varint(H("80" * 9 + "01")), (2**63, 10))

    def test_incomplete_varint_waits(self):
        self.assertIsNone(read_varint(H("80 80")))

    def test_eleven_byte_varint_is_refused(self):
        with self.assertRaises(FrameError):
            read_varint(H("FF" * 10 + "01"))


class Frames(unittest.TestCase):
    def test_channel_two_abc(self):
        self.assertEqual(frame(2, b"abc"), H("04 02 61 62 63"))

    def test_head_sent_apart_makes_the_same_frame(self):
        # Length and channel varints of one and of several bytes.
        for channel, payload in [(2, b"abc"), (1, b""), (300, bytes(200)), (5, bytes(0x4000))]:
            with self.subTest(channel=channel, length=len(payload)):
                self.assertEqual(frame_head(channel, len(payload)) + payload, frame(channel, payload))
                reader = FrameReader()
                reader.feed(frame_head(channel, len(payload)))
                reader.feed(payload)
                self.assertEqual(list(reader.frames()), [(channel, payload)])

    def test_empty_channel_one_frame(self):
        self.assertEqual(frame(1, b""), H("01 01"))
        reader = FrameReader()
        reader.feed(H("01 01"))
        self.assertEqual(list(reader.frames()), [(1, b"")])

    def test_split_and_batched_deliveries(self):
        stream = frame(2, b"abc") + frame(0, b"") + frame(300, bytes(200)) + frame(1, b"z")
        expected = [(2, b"abc"), (0, b""), (300, bytes(200)), (1, b"z")]
        for name, chunks in [("batched", [stream]),
                             ("single bytes", [stream[i:i + 1] for i in range(len(stream))]),
                             ("uneven", [stream[:3], stream[3:210], stream[210:]])]:
            with self.subTest(name):
                reader, got = FrameReader(), []
                for chunk in chunks:
                    reader.feed(chunk)
                    got += list(reader.frames())
                self.assertEqual(got, expected)
                self.assertEqual(reader.buffer, b"")

    def test_largest_length_waits_and_one_more_is_refused(self):
        reader = FrameReader()
        reader.feed(varint(MAX_FRAME) + b"\x02")
        self.assertEqual(list(reader.frames()), [])
        reader = FrameReader()
        reader.feed(H("80 80 80 08"))
        with self.assertRaises(FrameError):
            list(reader.frames())

    def test_frame_without_channel_is_refused(self):
        for data in ["00", "01 80"]:
            with self.subTest(data=data):
                reader = FrameReader()
                reader.feed(H(data))
                with self.assertRaises(FrameError):
                    list(reader.frames())


class Heads(unittest.TestCase):
    HEAD = b"MUXV2 / HTTP/1.0\r\nConnection-Data: 1\r\nconnection-target: a*b\r\n\r\n"

    def test_head_one_byte_at_a_time_then_rest(self):
        reader = HeadReader()
        data = self.HEAD + b"\x01\x01"
        results = [reader.feed(data[i:i + 1]) for i in range(len(self.HEAD))]
        self.assertEqual(results[:-1], [None] * (len(self.HEAD) - 1))
        self.assertEqual(results[-1], b"")
        reader = HeadReader()
        self.assertEqual(reader.feed(data), b"\x01\x01")
        self.assertEqual(reader.lines[0], "MUXV2 / HTTP/1.0")
        self.assertEqual(reader.field("Connection-Target"), "a*b")
        self.assertIsNone(reader.field("Service"))

    def test_bare_line_feeds_end_the_head(self):
        reader = HeadReader()
        self.assertEqual(reader.feed(b"MUXV2 / HTTP/1.0\nA: 1\n\nrest"), b"rest")
        self.assertEqual(reader.lines, ["MUXV2 / HTTP/1.0", "A: 1"])

    def test_oversized_heads_are_refused(self):
        for name, data in [("one long line", b"x" * (MAX_HEAD + 1)),
                           ("too many lines", b"MUXV2\r\n" + b"A: 1\r\n" * 101)]:
            with self.subTest(name):
                with self.assertRaises(HeadError):
                    HeadReader().feed(data)

    def test_response_keeps_field_order(self):
        self.assertEqual(response(200, [("Protocol", "MUXV2"), ("A", "b")]),
                         b"HTTP/1.1 200 OK\r\nProtocol: MUXV2\r\nA: b\r\n\r\n")
        self.assertTrue(response(404, []).startswith(b"HTTP/1.1 404 Not Found\r\n"))


if __name__ == "__main__":
    unittest.main()
