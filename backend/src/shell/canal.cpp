#include "canal.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

#include "base/utf8.hpp"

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

// The code point of the sequence at `i` and its length; U+FFFD and 1 for a byte that starts no
// well-formed character, so the reading goes on after it.
std::pair<char32_t, std::size_t> leer_secuencia(const std::string& s, std::size_t i) {
  const utf8::Caracter c = utf8::leer(s.data() + i, s.data() + s.size());
  if (c.largo == 0) return {0xfffd, 1};
  return {c.punto, c.largo};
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
