#include "base/hex.hpp"

#include "base/texto.hpp"

namespace hex {

std::string a_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digitos[] = "0123456789abcdef";
  std::string s;
  s.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    s[2 * i] = digitos[bytes[i] >> 4];
    s[2 * i + 1] = digitos[bytes[i] & 0x0f];
  }
  return s;
}

namespace {
int valor_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<Bytes> de_hex(std::string_view texto) {
  std::string_view t = texto::recorte(texto);
  if (t.size() % 2 != 0) return std::nullopt;
  Bytes b(t.size() / 2);
  for (std::size_t i = 0; i < b.size(); ++i) {
    int alto = valor_hex(t[2 * i]), bajo = valor_hex(t[2 * i + 1]);
    if (alto < 0 || bajo < 0) return std::nullopt;
    b[i] = static_cast<std::uint8_t>(alto << 4 | bajo);
  }
  return b;
}

}  // namespace hex
