#pragma once
// The shop's discount catalogue in "descuentos.vlk": named discounts, a percentage (parts per
// million) or a fixed amount (cents), with an optional code for the till. Every save appends a
// whole version and a deletion appends a tombstone (`eliminado` true); readers keep the last
// version of each id. No sale consults it: an order carries its own discount.
//
// The uniqueness check of a code and the append that follows run under the session lock the
// commands hold to their end.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/registro.hpp"
#include "base/resultado.hpp"

namespace almacen { class Almacen; }

namespace descuentos {

inline constexpr std::string_view ARCHIVO = "descuentos.vlk";
inline constexpr std::string_view ETIQUETA = "velkora:descuento:v1";
inline constexpr std::string_view TIPO_PORCENTAJE = "porcentaje";
inline constexpr std::string_view TIPO_IMPORTE = "importe";

inline constexpr std::string_view TEXTO_NOMBRE = "el nombre del descuento es obligatorio y va hasta 60 caracteres";
inline constexpr std::string_view TEXTO_TIPO = "el tipo de descuento no es válido";
inline constexpr std::string_view TEXTO_VALOR = "el descuento tiene que ser mayor que cero";
inline constexpr std::string_view TEXTO_CIEN = "un descuento no puede superar el 100 por ciento";
inline constexpr std::string_view TEXTO_MINIMO = "el mínimo no puede ser negativo";
inline constexpr std::string_view TEXTO_CODIGO = "el código va hasta 24 caracteres";
inline constexpr std::string_view TEXTO_CODIGO_USADO = "ya hay un descuento activo con ese código";
inline constexpr std::string_view TEXTO_NO_EXISTE = "ese descuento no existe";

struct Descuento {
  std::string id;
  std::string nombre;
  std::string tipo;
  std::int64_t valor = 0;
  std::string codigo;
  std::int64_t minimo_centavos = 0;
  bool activo = false;
  bool eliminado = false;
  std::string creado_por;
  std::uint64_t momento = 0;
  static constexpr auto campos() {
    using registro::opc;
    using registro::req;
    using D = Descuento;
    return std::tuple{req("id", &D::id),           req("nombre", &D::nombre),
                      req("tipo", &D::tipo),       req("valor", &D::valor),
                      req("codigo", &D::codigo),   req("minimo_centavos", &D::minimo_centavos),
                      req("activo", &D::activo),   opc("eliminado", &D::eliminado),
                      req("creado_por", &D::creado_por), req("momento", &D::momento)};
  }
  bool operator==(const Descuento&) const = default;
};

// A code as stored and compared: trimmed, then in full Unicode upper case ("ß" becomes "SS").
std::string normalizar_codigo(std::string_view codigo);

// The last version of each id, tombstones dropped, inactive ones kept, sorted by lower-cased name.
Resultado<std::vector<Descuento>> listar(almacen::Almacen& almacen);
// The first listed active discount with that code (normalised); nothing for a blank code.
Resultado<std::optional<Descuento>> buscar_por_codigo(almacen::Almacen& almacen, std::string_view codigo);
// Normalises, checks in order (the first failure answers), fills a new id and its author, stamps
// the time and appends. `usuario` is the signed-in user's name.
Resultado<Descuento> guardar(almacen::Almacen& almacen, Descuento descuento, std::string_view usuario);
// Appends the tombstone of a listed discount (its last version, inactive), with the deleting
// user's name as its author; gives the tombstone.
Resultado<Descuento> eliminar(almacen::Almacen& almacen, std::string_view id, std::string_view usuario);

}  // namespace descuentos

namespace comandos { class Contexto; struct Fila; }

// Listing, looking up and saving are open to any signed-in user on any station, and saving is
// not audited. Deleting is a manager's, refused on a terminal station and audited, whether by
// `eliminar_descuento` or by a save with `eliminado` true, which is the same deletion.
namespace descuentos::comandos {

std::span<const ::comandos::Fila> tabla();

}  // namespace descuentos::comandos
