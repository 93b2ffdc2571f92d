#pragma once
// Records that cover the strict codec's shapes: every integer kind, defaults and the three field
// modes (`Plana`); Json values, pairs, nested and optional records and vectors of each
// (`Anidada`). The codec's tests and its fuzz target read texts into them.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/registro.hpp"

namespace registros_prueba {

using registro::Json;

struct Linea {
  std::string codigo;
  std::int64_t unidades = 0;
  static constexpr auto campos() {
    return std::tuple{registro::req("codigo", &Linea::codigo), registro::req("unidades", &Linea::unidades)};
  }
};

struct Plana {
  std::string id;
  std::uint16_t puerto = 7317;
  bool activo = true;
  std::optional<std::string> marca;
  std::optional<std::int64_t> visto;
  std::uint8_t u8 = 1;
  std::int8_t i8 = -1;
  std::int32_t i32 = 5;
  std::uint32_t u32 = 6;
  std::uint64_t u64 = 7;
  std::int16_t i16 = 8;
  std::vector<Linea> lineas;
  static constexpr auto campos() {
    return std::tuple{registro::req("id", &Plana::id),       registro::opc("puerto", &Plana::puerto),
                      registro::opc("activo", &Plana::activo), registro::omit("marca", &Plana::marca),
                      registro::opc("visto", &Plana::visto),   registro::opc("u8", &Plana::u8),
                      registro::opc("i8", &Plana::i8),         registro::opc("i32", &Plana::i32),
                      registro::opc("u32", &Plana::u32),       registro::opc("u64", &Plana::u64),
                      registro::opc("i16", &Plana::i16),       registro::opc("lineas", &Plana::lineas)};
  }
};

struct Interna {
  std::string n = "x";
  std::uint32_t k = 3;
  static constexpr auto campos() {
    return std::tuple{registro::opc("n", &Interna::n), registro::req("k", &Interna::k)};
  }
};

struct Anidada {
  Json datos;
  std::pair<std::string, std::int64_t> par{"p", 9};
  Interna interna{"otra", 4};  // not the record's own defaults: a nested record starts from those
  std::optional<Interna> quiza;
  std::vector<std::pair<std::int64_t, bool>> pares;
  std::vector<Json> varios;
  std::optional<Json> tal_vez;
  std::vector<std::vector<std::uint8_t>> matriz;
  static constexpr auto campos() {
    return std::tuple{registro::opc("datos", &Anidada::datos),     registro::opc("par", &Anidada::par),
                      registro::opc("interna", &Anidada::interna), registro::omit("quiza", &Anidada::quiza),
                      registro::opc("pares", &Anidada::pares),     registro::opc("varios", &Anidada::varios),
                      registro::omit("tal_vez", &Anidada::tal_vez), registro::opc("matriz", &Anidada::matriz)};
  }
};

struct Numeros {
  std::int64_t a = 0;
  std::uint64_t b = 0;
  static constexpr auto campos() { return std::tuple{registro::req("a", &Numeros::a), registro::req("b", &Numeros::b)}; }
};

}  // namespace registros_prueba
