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

// The escapes of the bytes [desde, hasta), all above 0x7f, appended to `destino`. A run of such
// bytes reads alone as it reads in the text: the ASCII byte after it is no continuation byte, so a
// sequence the run's end cuts short is malformed either way.
void escapar_tramo(const std::string& s, std::size_t desde, std::size_t hasta, std::string& destino) {
  for (std::size_t i = desde; i < hasta;) {
    const utf8::Caracter c = utf8::leer(s.data() + i, s.data() + hasta);
    const char32_t cp = c.largo == 0 ? 0xfffd : c.punto;
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      escribir_escape(destino, 0xd800 + (v >> 10));
      escribir_escape(destino, 0xdc00 + (v & 0x3ff));
    } else {
      escribir_escape(destino, cp);
    }
    i += c.largo == 0 ? 1 : c.largo;
  }
}

}  // namespace

// In place: the length the escapes add is counted first, the text grows once (within the room a
// long listing is written with), and is rewritten from its end, where what is still to be read
// always lies before what is written. A second buffer would hold the whole answer twice.
void escapar_fuera_de_ascii(std::string& texto) {
  const std::size_t primero = primero_fuera_de_ascii(texto, 0);
  if (primero == texto.size()) return;  // the usual answer: nothing to do, nothing copied
  std::size_t extra = 0;
  for (std::size_t i = primero; i < texto.size(); i = primero_fuera_de_ascii(texto, i)) {
    auto [cp, largo] = leer_secuencia(texto, i);
    extra += (cp >= 0x10000 ? 12 : 6) - largo;
    i += largo;
  }
  std::size_t leido = texto.size();
  std::size_t escrito = leido + extra;
  texto.resize(escrito);
  char* d = texto.data();
  std::string escapes;
  while (escrito > leido) {
    std::size_t a = leido;  // the ASCII before `leido` moves as it is
    while (static_cast<unsigned char>(d[a - 1]) < 0x80) --a;
    std::memmove(d + escrito - (leido - a), d + a, leido - a);
    escrito -= leido - a;
    leido = a;
    while (a > primero && static_cast<unsigned char>(d[a - 1]) >= 0x80) --a;
    escapes.clear();
    escapar_tramo(texto, a, leido, escapes);
    escrito -= escapes.size();
    std::memcpy(d + escrito, escapes.data(), escapes.size());
    leido = a;
  }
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

std::vector<std::pair<std::size_t, std::size_t>> partes_de_lista(std::string_view json, std::size_t tope) {
  std::vector<std::pair<std::size_t, std::size_t>> partes;
  if (json.size() < 3 || json.front() != '[' || json.back() != ']') return partes;
  const std::size_t fin = json.size() - 1;  // the closing bracket
  std::size_t desde = 1;
  std::size_t hondo = 0;
  for (std::size_t i = 1; i < fin; ++i) {
    const char c = json[i];
    if (c == '"') {
      // To the closing quote; an escaped one does not close.
      for (++i; i < fin && json[i] != '"'; ++i)
        if (json[i] == '\\') ++i;
    } else if (c == '[' || c == '{') {
      ++hondo;
    } else if (c == ']' || c == '}') {
      --hondo;
    } else if (c == ',' && hondo == 0 && i - desde >= tope) {
      partes.emplace_back(desde, i);
      desde = i + 1;
    }
  }
  partes.emplace_back(desde, fin);
  return partes;
}

std::string guion_de_parte(std::string_view json, std::pair<std::size_t, std::size_t> parte, std::string_view id) {
  std::string guion;
  guion.reserve(FUNCION_ENTREGA.size() + id.size() + parte.second - parte.first + 20);
  guion.append(FUNCION_ENTREGA).append("({\"i\":\"").append(id).append("\",\"p\":[");
  guion.append(json.substr(parte.first, parte.second - parte.first));
  guion.append("]})");
  return guion;
}

}  // namespace shell
