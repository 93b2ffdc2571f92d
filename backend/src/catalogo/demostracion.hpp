#pragma once
// Demo products: three ready-made products in the category "Demostración", loaded, taken off
// sale and listed by code through the ordinary catalog saves, so they are ordinary products in
// every other respect. Loading is repeatable: a demo product that exists is reactivated or left
// as it is (a price a manager changed stays), never made twice.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/registro.hpp"
#include "base/resultado.hpp"

namespace almacen { class Almacen; }
namespace comandos { class Contexto; struct Fila; }

namespace demostracion {

// Compared byte for byte: another spelling or letter case is another category.
inline constexpr std::string_view CATEGORIA = "Demostración";

struct ResumenDemostracion {
  std::string categoria_id;
  std::uint64_t creados = 0;
  std::uint64_t ya_estaban = 0;
  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("categoria_id", &ResumenDemostracion::categoria_id),
                      req("creados", &ResumenDemostracion::creados),
                      req("ya_estaban", &ResumenDemostracion::ya_estaban)};
  }
};

// The in-store code of a demo product with sequence number n: "200", n in 9 digits, and the
// EAN-13 check digit. From 10^9 on the code is too long and the product save refuses it.
std::string codigo(std::uint32_t orden);

Resultado<ResumenDemostracion> cargar(almacen::Almacen& almacen);
// Takes every active product of the demo category off sale; the number taken.
Resultado<std::uint64_t> quitar(almacen::Almacen& almacen);
// (code, name) of every active product of the demo category, in listing order.
std::vector<std::pair<std::string, std::string>> codigos(almacen::Almacen& almacen);

// ---- commands ----
Resultado<ResumenDemostracion> cargar_demostracion(::comandos::Contexto& c);
Resultado<std::uint64_t> quitar_demostracion(::comandos::Contexto& c);
Resultado<std::vector<std::pair<std::string, std::string>>> codigos_demostracion(::comandos::Contexto& c);

std::span<const ::comandos::Fila> tabla();

}  // namespace demostracion
