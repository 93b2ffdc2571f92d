// The codec's binary form, which the store's checkpoints are kept in: every field type comes back
// as it went, and bytes that are not a whole value of the type (cut anywhere, left over, a bad
// bool, a key twice, a count past what is left) are refused without reading past them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/registro.hpp"
#include "base/registro_binario.hpp"

namespace {

struct Interno {
  std::string nombre;
  std::optional<std::int32_t> cantidad;
  bool operator==(const Interno&) const = default;
  static constexpr auto campos() {
    return std::tuple{registro::req("nombre", &Interno::nombre), registro::opc("cantidad", &Interno::cantidad)};
  }
};

struct Todo {
  std::string texto;
  bool bandera = false;
  std::int8_t i8 = 0;
  std::uint16_t u16 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  std::optional<std::string> quizas;
  std::vector<std::string> textos;
  std::vector<std::uint64_t> numeros;
  std::vector<Interno> internos;
  std::map<std::string, std::int64_t> mapa;
  std::unordered_map<std::string, std::vector<std::uint32_t>> desordenado;
  std::pair<std::string, std::uint32_t> par;
  Interno uno;
  registro::Json json;
  bool operator==(const Todo&) const = default;
  static constexpr auto campos() {
    return std::tuple{registro::req("texto", &Todo::texto),         registro::req("bandera", &Todo::bandera),
                      registro::req("i8", &Todo::i8),               registro::req("u16", &Todo::u16),
                      registro::req("i64", &Todo::i64),             registro::req("u64", &Todo::u64),
                      registro::omit("quizas", &Todo::quizas),      registro::req("textos", &Todo::textos),
                      registro::req("numeros", &Todo::numeros),     registro::req("internos", &Todo::internos),
                      registro::req("mapa", &Todo::mapa),           registro::req("desordenado", &Todo::desordenado),
                      registro::req("par", &Todo::par),             registro::req("uno", &Todo::uno),
                      registro::req("json", &Todo::json)};
  }
};

Todo lleno() {
  Todo t;
  t.texto = std::string("ñandú \0 fin", 12);
  t.bandera = true;
  t.i8 = std::numeric_limits<std::int8_t>::min();
  t.u16 = std::numeric_limits<std::uint16_t>::max();
  t.i64 = std::numeric_limits<std::int64_t>::min();
  t.u64 = std::numeric_limits<std::uint64_t>::max();
  t.quizas = "";
  t.textos = {"", "a", std::string(300, 'x')};
  t.numeros = {0, 1, std::numeric_limits<std::uint64_t>::max()};
  t.internos = {{"uno", std::nullopt}, {"dos", -7}};
  t.mapa = {{"a", -1}, {"b", 2}};
  t.desordenado = {{"x", {1, 2, 3}}, {"y", {}}};
  t.par = {"clave", 42};
  t.uno = {"solo", 0};
  t.json = registro::Json{{"k", {1, "dos", nullptr}}};
  return t;
}

TEST(RegistroBinario, CadaTipoVuelveComoFue) {
  for (const Todo& t : {Todo{}, lleno()}) {
    const std::string b = registro::binario::a_bytes(t);
    Todo leido;
    ASSERT_TRUE(registro::binario::leer_bytes_en(b, leido));
    EXPECT_EQ(leido, t);
  }
}

TEST(RegistroBinario, LoQueNoEsUnValorEnteroSeRechaza) {
  const std::string b = registro::binario::a_bytes(lleno());
  // Cut at every length: never a value, never a read past the end (the sanitizers watch).
  for (std::size_t n = 0; n < b.size(); ++n) {
    Todo t;
    EXPECT_FALSE(registro::binario::leer_bytes_en(std::string_view(b).substr(0, n), t)) << n;
  }
  Todo t;
  EXPECT_FALSE(registro::binario::leer_bytes_en(b + '\0', t));  // a byte left over

  auto u64 = [](std::uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); };
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // Each read as the type named, from bytes that are one byte or one count away from a value.
  auto como = [](auto tipo) {
    return [](std::string_view b) {
      decltype(tipo) v{};
      return registro::binario::leer_bytes_en(b, v);
    };
  };
  struct Caso {
    const char* nombre;
    std::string bytes;
    std::function<bool(std::string_view)> leer;
  };
  const std::vector<Caso> casos = {
      {"un bool que no es 0 ni 1", u32(1) + "a" + "\x02", como(Interno{})},
      {"una cuenta más larga que lo que queda", u64(UINT64_MAX) + "abc", como(std::vector<std::string>{})},
      {"una cuenta de números más larga que lo que queda", u64(UINT64_MAX / 4) + "abcdefgh",
       como(std::vector<std::uint64_t>{})},
      {"un largo de cadena más largo que lo que queda", u32(1000) + "abc", como(std::string{})},
      {"una clave dos veces", u64(2) + u32(1) + "k" + u64(1) + u32(1) + "k" + u64(2),
       como(std::map<std::string, std::uint64_t>{})},
  };
  for (const auto& c : casos) EXPECT_FALSE(c.leer(c.bytes)) << c.nombre;
}

}  // namespace
