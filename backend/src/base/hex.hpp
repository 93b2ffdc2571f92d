#pragma once
// Bytes as lowercase hexadecimal text, the form of every identifier, nonce and hash we store.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hex {

using Bytes = std::vector<std::uint8_t>;

// Lowercase hexadecimal, high digit first.
std::string a_hex(std::span<const std::uint8_t> bytes);
// The inverse of a_hex: white space around the text ignored, either case; anything else gives nothing.
std::optional<Bytes> de_hex(std::string_view texto);
// Exactly two digits per byte of `destino`, nothing around them, into `destino` (no allocation);
// `solo_minusculas` also refuses uppercase digits, so only the form a_hex writes passes.
bool de_hex_en(std::string_view texto, std::span<std::uint8_t> destino, bool solo_minusculas);

}  // namespace hex
