// The strict record codec: the tree reader and the direct reader accept and refuse the same texts
// and read equal values; the tree built by the direct reader equals the tree parser's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/registro.hpp"

namespace {

struct Linea {
  std::string codigo;
  std::int64_t unidades = 0;
  static constexpr auto campos() {
    return std::tuple{registro::req("codigo", &Linea::codigo), registro::req("unidades", &Linea::unidades)};
  }
};

struct Registro {
  std::string id;
  std::uint16_t puerto = 7317;
  bool activo = true;
  std::optional<std::string> marca;
  std::optional<std::int64_t> visto;
  std::uint8_t u8 = 1;
  std::int32_t i32 = 5;
  std::uint64_t u64 = 7;
  std::vector<Linea> lineas;
  std::pair<std::string, std::int64_t> par{"p", 9};
  registro::Json datos;
  static constexpr auto campos() {
    return std::tuple{registro::req("id", &Registro::id),        registro::opc("puerto", &Registro::puerto),
                      registro::opc("activo", &Registro::activo), registro::omit("marca", &Registro::marca),
                      registro::opc("visto", &Registro::visto),   registro::opc("u8", &Registro::u8),
                      registro::opc("i32", &Registro::i32),       registro::opc("u64", &Registro::u64),
                      registro::opc("lineas", &Registro::lineas), registro::opc("par", &Registro::par),
                      registro::opc("datos", &Registro::datos)};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  const std::string texto(reinterpret_cast<const char*>(datos), n);
  auto arbol = registro::analizar(texto);
  auto directo_arbol = registro::analizar_directo(texto);
  if (arbol.ok() != directo_arbol.ok()) std::abort();
  if (arbol.ok() && *arbol != *directo_arbol) std::abort();

  Resultado<Registro> por_arbol = arbol.ok() ? registro::leer<Registro>(*arbol) : Resultado<Registro>(arbol.fallo());
  auto directo = registro::leer_texto<Registro>(texto);
  if (por_arbol.ok() != directo.ok()) std::abort();
  if (por_arbol.ok() && registro::a_texto(*por_arbol) != registro::a_texto(*directo)) std::abort();
  if (!por_arbol.ok()) {
    // Syntax errors are worded by each parser; any other refusal is the same text.
    const bool sintaxis = !arbol.ok();
    if (!sintaxis && por_arbol.error() != directo.error()) std::abort();
  }
  // What is written reads back as itself.
  if (directo.ok()) {
    auto otra = registro::leer_texto<Registro>(registro::a_texto(*directo));
    if (!otra.ok() || registro::a_texto(*otra) != registro::a_texto(*directo)) std::abort();
  }
  return 0;
}
