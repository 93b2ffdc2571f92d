#pragma once
// Sales: the order the till sends (`Pedido`), its lines (`RenglonVenta`), the recorded sale
// (`Venta`) in "ventas.vlk", the checks an order must pass before anything is charged, and the
// listing of sales.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/dinero.hpp"
#include "base/registro.hpp"
#include "base/resultado.hpp"
#include "cobros.hpp"
#include "periodo.hpp"

namespace almacen { class Almacen; }
namespace catalogo { struct Producto; }
namespace comandos { class Contexto; struct Fila; }

namespace ventas {

inline constexpr std::string_view ARCHIVO = "ventas.vlk";
inline constexpr std::string_view ETIQUETA = "velkora:venta:v1";

inline constexpr std::size_t MAXIMO_RENGLONES = 200;

// The six amounts of a line, and of a sale as the sum of its lines. Both store them as one run
// of fields in this order, so the records that carry them declare them once, here.
struct TotalesVenta {
  std::int64_t bruto = 0;
  std::int64_t impuesto = 0;
  std::int64_t gravado = 0;
  std::int64_t costo_mercaderia = 0;
  std::int64_t otros_costos = 0;
  std::int64_t ganancia = 0;

  static constexpr auto campos() {
    using registro::req;
    using T = TotalesVenta;
    return std::tuple{req("bruto", &T::bruto),
                      req("impuesto", &T::impuesto),
                      req("gravado", &T::gravado),
                      req("costo_mercaderia", &T::costo_mercaderia),
                      req("otros_costos", &T::otros_costos),
                      req("ganancia", &T::ganancia)};
  }
  bool operator==(const TotalesVenta&) const = default;
};

struct RenglonVenta : TotalesVenta {
  std::string producto_id;
  std::string codigo;
  std::string nombre;
  std::string categoria_id;
  std::int64_t unidades = 0;
  std::int64_t precio_unitario = 0;
  std::int64_t costo_unitario = 0;
  std::int64_t iva_base10000 = 0;
  std::optional<std::int64_t> impuesto_ppm;
  std::int64_t otros_costos_base10000 = 0;

  static constexpr auto campos() {
    using registro::opc;
    using registro::req;
    using R = RenglonVenta;
    return std::tuple_cat(std::tuple{req("producto_id", &R::producto_id),
                                     req("codigo", &R::codigo),
                                     req("nombre", &R::nombre),
                                     req("categoria_id", &R::categoria_id),
                                     req("unidades", &R::unidades),
                                     req("precio_unitario", &R::precio_unitario),
                                     req("costo_unitario", &R::costo_unitario),
                                     req("iva_base10000", &R::iva_base10000),
                                     opc("impuesto_ppm", &R::impuesto_ppm),
                                     req("otros_costos_base10000", &R::otros_costos_base10000)},
                          TotalesVenta::campos());
  }
  bool operator==(const RenglonVenta&) const = default;
};

struct Pedido {
  std::vector<RenglonVenta> renglones;
  std::string medio;
  std::int64_t descuento_centavos = 0;
  std::string descuento_nombre;
  std::uint32_t cuotas = 0;

  static constexpr auto campos() {
    using registro::opc;
    using registro::req;
    return std::tuple{req("renglones", &Pedido::renglones), req("medio", &Pedido::medio),
                      opc("descuento_centavos", &Pedido::descuento_centavos),
                      opc("descuento_nombre", &Pedido::descuento_nombre), opc("cuotas", &Pedido::cuotas)};
  }
  bool operator==(const Pedido&) const = default;
};

struct Venta : TotalesVenta {
  std::string id;
  std::string movimiento_id;
  std::vector<RenglonVenta> renglones;
  std::string medio;
  std::int64_t descuento_centavos = 0;
  std::string descuento_nombre;
  std::int64_t comision_centavos = 0;
  std::int64_t impuesto_comision_centavos = 0;
  std::int64_t retenciones_centavos = 0;
  std::int64_t neto_real_centavos = 0;
  bool neto_configurado = false;
  bool impuesto_agregado = false;
  std::string moneda;
  std::string usuario_id;
  std::string usuario_nombre;
  std::string terminal_id;
  std::string terminal_nombre;
  std::string operacion_id;
  std::string evidencia_id;
  std::string pago_token;
  std::string cuenta_destino;
  std::string tipo_tarjeta;
  std::string marca_tarjeta;
  std::string ultimos_cuatro;
  std::string codigo_autorizacion;
  std::string presentacion;
  std::uint32_t cuotas = 0;
  std::int64_t importe_recibido_centavos = 0;
  std::int64_t cambio_centavos = 0;
  std::uint64_t momento = 0;

  static constexpr auto campos() {
    using registro::opc;
    using registro::req;
    using V = Venta;
    return std::tuple_cat(std::tuple{req("id", &V::id), req("movimiento_id", &V::movimiento_id),
                                     req("renglones", &V::renglones)},
                          TotalesVenta::campos(),
                          std::tuple{req("medio", &V::medio),
                                     opc("descuento_centavos", &V::descuento_centavos),
                                     opc("descuento_nombre", &V::descuento_nombre),
                                     opc("comision_centavos", &V::comision_centavos),
                                     opc("impuesto_comision_centavos", &V::impuesto_comision_centavos),
                                     opc("retenciones_centavos", &V::retenciones_centavos),
                                     opc("neto_real_centavos", &V::neto_real_centavos),
                                     opc("neto_configurado", &V::neto_configurado),
                                     opc("impuesto_agregado", &V::impuesto_agregado),
                                     req("moneda", &V::moneda),
                                     req("usuario_id", &V::usuario_id),
                                     req("usuario_nombre", &V::usuario_nombre),
                                     req("terminal_id", &V::terminal_id),
                                     req("terminal_nombre", &V::terminal_nombre),
                                     opc("operacion_id", &V::operacion_id),
                                     opc("evidencia_id", &V::evidencia_id),
                                     opc("pago_token", &V::pago_token),
                                     opc("cuenta_destino", &V::cuenta_destino),
                                     opc("tipo_tarjeta", &V::tipo_tarjeta),
                                     opc("marca_tarjeta", &V::marca_tarjeta),
                                     opc("ultimos_cuatro", &V::ultimos_cuatro),
                                     opc("codigo_autorizacion", &V::codigo_autorizacion),
                                     opc("presentacion", &V::presentacion),
                                     opc("cuotas", &V::cuotas),
                                     opc("importe_recibido_centavos", &V::importe_recibido_centavos),
                                     opc("cambio_centavos", &V::cambio_centavos),
                                     req("momento", &V::momento)});
  }
  bool operator==(const Venta&) const = default;
};

// A sale keeps the entry mode and authorisation code of its payment's evidence.
using cobros::DatosAprobacion;
using cobros::datos_aprobacion;

// The tax a line's `gravado` carries at a rate: round half to even in 128 bits. Nothing when it
// leaves the 64-bit range.
std::optional<std::int64_t> impuesto_esperado(std::int64_t gravado, std::int64_t tasa);

// The tax of a line at its rate: within one cent of its own rounding (the till splits a rate
// group's tax over its lines, so one line may sit a cent away).
Resultado<void> comprobar_impuesto(const RenglonVenta& r, std::int64_t tasa);

// Every line against a catalog listing (deleted products already left out) and its own
// arithmetic; the first failure is the answer.
Resultado<void> comprobar_en(std::span<const catalogo::Producto> catalogo, std::span<const RenglonVenta> renglones,
                             bool impuesto_agregado);
// The same against the store's catalog, read once; an unreadable catalog reads as empty.
Resultado<void> comprobar(almacen::Almacen& almacen, std::span<const RenglonVenta> renglones, bool impuesto_agregado);

// The six totals, each kept inside the exact range after every line.
Resultado<TotalesVenta> sumar(std::span<const RenglonVenta> renglones);
// The amount to charge: the gross less the order's discount, under the discount's rules.
Resultado<std::int64_t> a_cobrar(std::int64_t bruto, const Pedido& pedido);

// Every readable sale, in the order appended; a log that cannot be read lists as empty.
std::vector<Venta> todas(const almacen::Almacen& almacen);
// The most recently appended sale of an operation.
std::optional<Venta> de_operacion(const almacen::Almacen& almacen, std::string_view operacion_id);

// ---- commands ----
// The sales recorded in the period (by their `momento`; the whole history when both ends are
// open), newest first.
Resultado<registro::ListaEscrita> listar_ventas(std::optional<std::uint64_t> desde, std::optional<std::uint64_t> hasta,
                                                ::comandos::Contexto& c);

std::span<const ::comandos::Fila> tabla();

}  // namespace ventas
