/*
 * Trims, case-maps and counts UTF-8 text with ICU. Trimming and counting walk the bytes in place,
 * while case mapping goes through a UTF-16 string and back. A login passes through both trimming
 * and lower-casing.
 */
#include "base/texto.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace texto {

namespace {
icu::UnicodeString desde(std::string_view s) {
  // Ill-formed bytes become U+FFFD here, so case mapping does not preserve them.
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}
std::string hacia(const icu::UnicodeString& u) {
  std::string r;
  u.toUTF8String(r);
  return r;
}
bool es_blanco(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }
}  // namespace

std::string_view recorte(std::string_view s) {
  // Works on the UTF-8 bytes directly, so text that is not touched comes back byte for byte.
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  int32_t inicio = 0;
  while (inicio < n) {
    int32_t i = inicio;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // An ill-formed sequence decodes as negative and ends the trimming, so it is kept.
    if (c < 0 || !es_blanco(c)) break;
    inicio = i;
  }
  int32_t fin = n;
  // Stops at inicio, so all-blank text gives an empty view; for " a " the bounds end at 1 and 2.
  while (fin > inicio) {
    int32_t i = fin;
    UChar32 c;
    U8_PREV(p, inicio, i, c);
    if (c < 0 || !es_blanco(c)) break;
    fin = i;
  }
  return s.substr(static_cast<std::size_t>(inicio), static_cast<std::size_t>(fin - inicio));
}

std::string recortar(std::string_view s) { return std::string(recorte(s)); }

std::string minusculas(std::string_view s) {
  auto u = desde(s);
  // The root locale keeps the result independent of the machine's language: "I" becomes "i" even
  // under Turkish settings.
  u.toLower(icu::Locale::getRoot());
  return hacia(u);
}

std::string mayusculas(std::string_view s) {
  auto u = desde(s);
  u.toUpper(icu::Locale::getRoot());
  return hacia(u);
}

// A precomposed "ñ" is two bytes but counts 1; "n" with a combining tilde counts 2.
std::size_t caracteres(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  std::size_t cuenta = 0;
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);  // an ill-formed sequence counts as one character, as its replacement would
    ++cuenta;
  }
  return cuenta;
}

std::string normalizar_login(std::string_view s) { return minusculas(recortar(s)); }

}  // namespace texto
