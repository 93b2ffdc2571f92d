/*
 * Converts between bytes and hexadecimal text. Both decoders check the length first, then share
 * one digit table and one loop; they differ in what they accept around the digits and in who owns
 * the output.
 */
#include "base/hex.hpp"

#include "base/texto.hpp"

#include <array>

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
// Each byte's value as a hexadecimal digit: 0-15, 16 more for an uppercase one, 255 for none.
constexpr std::array<std::uint8_t, 256> DIGITOS = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(255);
  for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<std::uint8_t>(c);
  for (int c = 0; c < 6; ++c) t['a' + c] = static_cast<std::uint8_t>(10 + c), t['A' + c] = static_cast<std::uint8_t>(26 + c);
  return t;
}();

bool decodificar(std::string_view t, std::uint8_t* b, std::size_t n, bool minusculas) {
  // One bound settles the case rule: 'F' is 31 in the table, so it passes under 32 and fails under
  // 16, while 255 fails under both.
  const std::uint8_t tope = minusculas ? 16 : 32;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t alto = DIGITOS[static_cast<unsigned char>(t[2 * i])];
    const std::uint8_t bajo = DIGITOS[static_cast<unsigned char>(t[2 * i + 1])];
    if (alto >= tope || bajo >= tope) return false;
    // The mask drops the uppercase mark: "fF" reads as 15 and 31, giving 15 << 4 | 15 = 255. Pairs
    // before a bad one have already been written when false is returned.
    b[i] = static_cast<std::uint8_t>((alto & 15) << 4 | (bajo & 15));
  }
  return true;
}
}  // namespace

std::optional<Bytes> de_hex(std::string_view texto) {
  std::string_view t = texto::recorte(texto);
  if (t.size() % 2 != 0) return std::nullopt;
  Bytes b(t.size() / 2);
  if (!decodificar(t, b.data(), b.size(), false)) return std::nullopt;
  return b;
}

bool de_hex_en(std::string_view texto, std::span<std::uint8_t> destino, bool solo_minusculas) {
  return texto.size() == 2 * destino.size() && decodificar(texto, destino.data(), destino.size(), solo_minusculas);
}

}  // namespace hex
