/*
 * Packs strings, integers, a bool and a map, checks that a netbuf and a std::string receive the
 * same bytes, and pops the values back from the end of the buffer.
 */
#include "bruk_packet.h"
#include "bruk_varint.h"
#include <gtest/gtest.h>
TEST(smoke, basic) {
  netbuf b; bruk_packet_push(b, std::string("abc"), 300, -300, true);
  std::string s; bruk_packet_push(s, std::string("abc"), 300, -300, true);
  EXPECT_EQ(b.to_string(), s);
  std::map<std::string,std::string> m{{"a","x"},{"b","y"}};
  netbuf mb; bruk_packet<decltype(m)>::push(mb, m);
  // Sizes follow their data: each string precedes its length, and the entry count 2 comes after
  // both entries.
  EXPECT_EQ(mb.to_string(), std::string("a\1\1x\1\1b\1\1y\1\1\2\1"));
  xstd::packet_push(mb, "cmd", std::string("abc"));
  std::string c, a; bruk_packet<std::string>::pop(mb, c); xstd::packet_pop(mb, a); EXPECT_EQ(c,"cmd"); EXPECT_EQ(a,"abc");
  std::map<std::string,std::string> m2; bruk_packet<decltype(m)>::pop(mb, m2); EXPECT_EQ(m, m2); EXPECT_TRUE(mb.empty());
  std::string x; int i1, i2; bool t; bruk_packet_pop(b, x, i1, i2, t); EXPECT_EQ(x,"abc"); EXPECT_EQ(i1,300); EXPECT_EQ(i2,-300); EXPECT_TRUE(t);
  netbuf v; bruk::vint_push(v, 300, true); uint64_t val; int n; EXPECT_TRUE(bruk::vint_read_front(v, val, n)); EXPECT_EQ(val,300u); EXPECT_EQ(n,2);
}
