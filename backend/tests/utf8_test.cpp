#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each case: the bytes, and what the decoder must make of the first character.
struct Caso {
  std::string bytes;
  char32_t punto;
  std::size_t largo;
  bool cortado;
};

TEST(Utf8, UnCaracterPorCaso) {
  const Caso casos[] = {
      {"A", U'A', 1, false},
      {"\x7f", 0x7f, 1, false},
      {"\xc2\x80", 0x80, 2, false},
      {"\xc3\xb1", 0xf1, 2, false},              // ñ
      {"\xdf\xbf", 0x7ff, 2, false},
      {"\xe0\xa0\x80", 0x800, 3, false},
      {"\xe2\x82\xac", 0x20ac, 3, false},        // €
      {"\xed\x9f\xbf", 0xd7ff, 3, false},        // just below the surrogates
      {"\xee\x80\x80", 0xe000, 3, false},        // just above them
      {"\xef\xbf\xbf", 0xffff, 3, false},
      {"\xf0\x90\x80\x80", 0x10000, 4, false},
      {"\xf0\x9f\x98\x80", 0x1f600, 4, false},
      {"\xf4\x8f\xbf\xbf", 0x10ffff, 4, false},
      // Not characters: a lone continuation, bytes that start nothing, overlong forms, surrogates,
      // past U+10FFFF, a continuation missing in the middle.
      {"\x80", 0, 0, false},
      {"\xbf", 0, 0, false},
      {"\xc0\x80", 0, 0, false},
      {"\xc1\xbf", 0, 0, false},
      {"\xe0\x9f\xbf", 0, 0, false},
      {"\xf0\x8f\xbf\xbf", 0, 0, false},
      {"\xed\xa0\x80", 0, 0, false},
      {"\xed\xbf\xbf", 0, 0, false},
      {"\xf4\x90\x80\x80", 0, 0, false},
      {"\xf5\x80\x80\x80", 0, 0, false},
      {"\xff", 0, 0, false},
      {"\xe2\x28\xac", 0, 0, false},
      {"\xe2\x82\"", 0, 0, false},
      // A well-formed start that the text ends in the middle of.
      {"\xc3", 0, 0, true},
      {"\xe2\x82", 0, 0, true},
      {"\xf0\x9f\x98", 0, 0, true},
      {"\xe0", 0, 0, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const utf8::Caracter r = utf8::leer(c.bytes.data(), c.bytes.data() + c.bytes.size());
    EXPECT_EQ(r.largo, c.largo);
    EXPECT_EQ(r.cortado, c.cortado);
    if (c.largo) {
      EXPECT_EQ(static_cast<std::uint32_t>(r.punto), static_cast<std::uint32_t>(c.punto));
    }
  }
}

}  // namespace
