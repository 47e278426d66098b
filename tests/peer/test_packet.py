import unittest

from packet import PARSE_ERROR, SHORT, TOO_BIG, Packet, PacketError, message

H = bytes.fromhex


class EncodingVectors(unittest.TestCase):
    """Byte vectors of the packet format, string lengths as integer items."""

    CASES = [
        ("int 300", lambda p: p.push_int(300), "2C 01 02"),
        ("int -300", lambda p: p.push_int(-300), "2C 01 82"),
        ("int 0", lambda p: p.push_int(0), "00"),
        ("int -1", lambda p: p.push_int(-1), "01 81"),
        ("uint 255", lambda p: p.push_uint(255), "FF 01"),
        ("uint 65536", lambda p: p.push_uint(65536), "00 00 01 03"),
        ("true", lambda p: p.push_bool(True), "54"),
        ("false", lambda p: p.push_bool(False), "46"),
        ("string abc", lambda p: p.push_bytes(b"abc"), "61 62 63 03 01"),
        ("empty string", lambda p: p.push_bytes(b""), "00"),
        ("pair a b", lambda p: p.push_bytes(b"a").push_bytes(b"b"), "61 01 01 62 01 01"),
        ("set a b", lambda p: p.push_str_set({b"b", b"a"}), "62 01 01 61 01 01 02 01"),
        ("map a>x b>y", lambda p: p.push_str_map({b"b": b"y", b"a": b"x"}),
         "61 01 01 78 01 01 62 01 01 79 01 01 02 01"),
        ("vector 1 2", lambda p: p.push_uint_vector([1, 2]), "02 01 01 01 02 01"),
    ]

    def test_push_gives_the_vector_and_pop_reads_it_back(self):
        for name, push, expected in self.CASES:
            with self.subTest(name):
                pkt = Packet()
                push(pkt)
                self.assertEqual(bytes(pkt), H(expected))

    def test_message_puts_command_last_and_first_argument_next_to_it(self):
        self.assertEqual(message("cmd", ("bytes", b"abc")), H("61 62 63 03 01 63 6D 64 03 01"))
        msg = Packet(message("open", ("int", 2), ("bytes", "x"), ("bool", True)))
        self.assertEqual(bytes(msg), H("54 78 01 01 02 01 6F 70 65 6E 04 01"))
        self.assertEqual((msg.pop_bytes(), msg.pop_long_long(), msg.pop_bytes(), msg.pop_bool()),
                         (b"open", 2, b"x", True))
        self.assertEqual(len(msg), 0)


class RoundTrips(unittest.TestCase):
    def test_values_come_back_and_leave_the_buffer_as_it_was(self):
        cases = [
            ("int", Packet.push_int, Packet.pop_int, [0, 1, -1, 255, -256, 2**31 - 1, -(2**31 - 1)]),
            ("long long", Packet.push_int, Packet.pop_long_long, [2**63 - 1, -(2**63 - 1), 2**40]),
            ("uint", Packet.push_uint, Packet.pop_uint, [0, 127, 128, 2**32 - 1]),
            ("bool", Packet.push_bool, Packet.pop_bool, [True, False]),
            ("bytes", Packet.push_bytes, Packet.pop_bytes, [b"", b"\x00", bytes(range(256)) * 300]),
            ("map", Packet.push_str_map, Packet.pop_str_map, [{}, {b"k": b"", b"": b"v", b"\xff": b"z"}]),
            ("set", Packet.push_str_set, Packet.pop_str_set, [set(), {b"a", b"bb", b""}]),
            ("vector", Packet.push_uint_vector, Packet.pop_uint_vector, [[], [5, 0, 70000]]),
        ]
        for name, push, pop, values in cases:
            for value in values:
                with self.subTest(name, value=value if len(repr(value)) < 60 else "long"):
                    pkt = Packet(b"\x99prefix")
                    push(pkt, value)
                    self.assertEqual(pop(pkt), value)
                    self.assertEqual(bytes(pkt), b"\x99prefix")

    def test_widths_share_one_format(self):
        self.assertEqual(Packet().push_int(-70000).pop_long_long(), -70000)
        self.assertEqual(Packet().push_uint(65535).pop_int(), 65535)


class MalformedInput(unittest.TestCase):
    CASES = [
        ("int count 5 with 5 bytes", lambda p: p.pop_int(), "01 02 03 04 05 05", TOO_BIG),
        ("int count 5 with fewer bytes", lambda p: p.pop_int(), "01 02 03 05", PARSE_ERROR),
        ("int magnitude 2^31", lambda p: p.pop_int(), "00 00 00 80 04", TOO_BIG),
        ("unsigned short from 3 bytes", lambda p: p.pop_uint(SHORT), "00 00 01 03", TOO_BIG),
        ("unsigned with sign bit", lambda p: p.pop_uint(), "00 " * 129 + "81", TOO_BIG),
        ("unsigned with sign bit, short", lambda p: p.pop_uint(), "01 81", PARSE_ERROR),
        ("empty buffer", lambda p: p.pop_int(), "", PARSE_ERROR),
        ("bool 78", lambda p: p.pop_bool(), "78", PARSE_ERROR),
        ("string length 10 with 5 bytes", lambda p: p.pop_bytes(), "61 62 63 64 65 0A 01", PARSE_ERROR),
        ("map count 3 with two entries", lambda p: p.pop_str_map(),
         "61 01 01 78 01 01 62 01 01 79 01 01 03 01", PARSE_ERROR),
    ]

    def test_errors_carry_the_receivers_texts(self):
        for name, pop, data, text in self.CASES:
            with self.subTest(name):
                with self.assertRaises(PacketError) as caught:
                    pop(Packet(H(data)))
                self.assertEqual(str(caught.exception), text)

    def test_failed_integer_pop_leaves_the_buffer_untouched(self):
        pkt = Packet(H("01 02 03 04 05 05"))
        with self.assertRaises(PacketError):
            pkt.pop_int()
        self.assertEqual(bytes(pkt), H("01 02 03 04 05 05"))


if __name__ == "__main__":
    unittest.main()
