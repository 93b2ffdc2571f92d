#include "canal.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

namespace shell {

namespace {

// The first byte at or past `desde` above 0x7f, or the size; eight bytes at a time.
std::size_t primero_fuera_de_ascii(const std::string& s, std::size_t desde) {
  std::size_t i = desde;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t bloque;
    std::memcpy(&bloque, s.data() + i, 8);
    if (bloque & 0x8080808080808080ull) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// The code point of the sequence at `i` and its length; U+FFFD and 1 for an ill-formed one.
std::pair<char32_t, std::size_t> leer_secuencia(const std::string& s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const std::size_t resto = s.size() - i;
  const unsigned char c = b(0);
  std::size_t largo;
  char32_t cp;
  if (c >= 0xc2 && c <= 0xdf) largo = 2, cp = c & 0x1f;
  else if (c >= 0xe0 && c <= 0xef) largo = 3, cp = c & 0x0f;
  else if (c >= 0xf0 && c <= 0xf4) largo = 4, cp = c & 0x07;
  else return {0xfffd, 1};
  if (resto < largo) return {0xfffd, 1};
  for (std::size_t k = 1; k < largo; ++k) {
    if ((b(k) & 0xc0) != 0x80) return {0xfffd, 1};
    cp = (cp << 6) | (b(k) & 0x3f);
  }
  // Overlong forms, surrogates and anything past U+10FFFF are not characters.
  if ((largo == 3 && cp < 0x800) || (largo == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff))
    return {0xfffd, 1};
  return {cp, largo};
}

void escribir_escape(std::string& destino, char32_t unidad) {
  static constexpr char HEX[] = "0123456789abcdef";
  const char e[6] = {'\\', 'u', HEX[(unidad >> 12) & 0xf], HEX[(unidad >> 8) & 0xf], HEX[(unidad >> 4) & 0xf], HEX[unidad & 0xf]};
  destino.append(e, 6);
}

}  // namespace

void escapar_fuera_de_ascii(std::string& texto) {
  std::size_t i = primero_fuera_de_ascii(texto, 0);
  if (i == texto.size()) return;  // the usual answer: nothing to do, nothing copied
  std::string r;
  r.reserve(texto.size() + texto.size() / 8);
  r.append(texto, 0, i);
  while (i < texto.size()) {
    auto [cp, largo] = leer_secuencia(texto, i);
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      escribir_escape(r, 0xd800 + (v >> 10));
      escribir_escape(r, 0xdc00 + (v & 0x3ff));
    } else {
      escribir_escape(r, cp);
    }
    i += largo;
    const std::size_t siguiente = primero_fuera_de_ascii(texto, i);
    r.append(texto, i, siguiente - i);
    i = siguiente;
  }
  texto = std::move(r);
}

bool es_id_de_entrega(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

void convertir_en_guion(std::string& json, std::string_view id) {
  static constexpr std::string_view ANTES_ID = "({\"i\":\"";
  static constexpr std::string_view ANTES_VALOR = "\",\"v\":";
  static constexpr std::string_view FIN = "})";
  std::string inicio;
  inicio.reserve(FUNCION_ENTREGA.size() + ANTES_ID.size() + id.size() + ANTES_VALOR.size());
  inicio.append(FUNCION_ENTREGA).append(ANTES_ID).append(id).append(ANTES_VALOR);
  const std::size_t largo = json.size() + inicio.size() + FIN.size();
  if (json.capacity() < largo) json.reserve(largo);
  json.insert(0, inicio);
  json.append(FIN);
}

}  // namespace shell
