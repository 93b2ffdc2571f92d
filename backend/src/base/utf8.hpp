#pragma once
// The one UTF-8 decoder of the backend: the record codec's strict reader and writer, the audit
// log's canonical check and the window's reply channel all read characters through it, so they
// cannot disagree on what is well formed. Well formed means the shortest form, no surrogate
// (U+D800..U+DFFF) and nothing past U+10FFFF.
#include <cstddef>

namespace utf8 {

struct Caracter {
  char32_t punto = 0;      // the code point, when `largo` is not 0
  std::size_t largo = 0;   // bytes of the sequence; 0 when the bytes start no well-formed one
  bool cortado = false;    // the bytes so far are a well-formed start, but the text ends first
};

// The character at `p` (with `p` before `fin`).
inline Caracter leer(const char* p, const char* fin) {
  const auto b = static_cast<unsigned char>(*p);
  if (b < 0x80) return {b, 1, false};
  std::size_t largo;
  unsigned bajo = 0x80, alto = 0xBF;  // the range of the second byte
  char32_t punto;
  if (b >= 0xC2 && b <= 0xDF) {
    largo = 2, punto = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    largo = 3, punto = b & 0x0Fu;
    if (b == 0xE0) bajo = 0xA0;        // shorter forms are overlong
    else if (b == 0xED) alto = 0x9F;   // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    largo = 4, punto = b & 0x07u;
    if (b == 0xF0) bajo = 0x90;        // overlong
    else if (b == 0xF4) alto = 0x8F;   // past U+10FFFF
  } else {
    return {};
  }
  for (std::size_t i = 1; i < largo; ++i) {
    if (p + i == fin) return {0, 0, true};
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < (i == 1 ? bajo : 0x80u) || c > (i == 1 ? alto : 0xBFu)) return {};
    punto = punto << 6 | (c & 0x3Fu);
  }
  return {punto, largo, false};
}

}  // namespace utf8
