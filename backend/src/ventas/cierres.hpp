#pragma once
// The closing journal of the sales, "cierres-venta.vlk": for each sale operation, which steps of
// its closing are already stored, so an interrupted closing is finished later without doing any
// step twice and without losing the order that was charged. Steps are only appended; the
// journal is always read strictly and whole, in file order.
//
// The commands that write it hold the write lock from start to end: reading, deciding and
// appending are not one atomic step, and "each step is written once" rests on that lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/registro.hpp"
#include "base/resultado.hpp"
#include "ventas.hpp"

namespace almacen { class Almacen; }

namespace cierres {

inline constexpr std::string_view ARCHIVO = "cierres-venta.vlk";
inline constexpr std::string_view ETIQUETA = "velkora:cierre-venta:v1";

inline constexpr std::string_view PREPARADO = "preparado";
inline constexpr std::string_view MOVIMIENTO_GUARDADO = "movimiento_guardado";
inline constexpr std::string_view STOCK_INTENCION = "stock_intencion";
inline constexpr std::string_view STOCK_CONFIRMADO = "stock_confirmado";
inline constexpr std::string_view VENTA_GUARDADA = "venta_guardada";
inline constexpr std::string_view DOCUMENTO_GUARDADO = "documento_guardado";
inline constexpr std::string_view COMPLETADO = "completado";

// The sale's context, kept so a resumed closing records the sale as it was started.
struct ContextoGuardado {
  std::string moneda;
  bool impuesto_agregado = false;
  std::string usuario_id;
  std::string usuario_nombre;
  std::string terminal_id;
  std::string terminal_nombre;

  static constexpr auto campos() {
    using registro::opc;
    using registro::req;
    using C = ContextoGuardado;
    return std::tuple{req("moneda", &C::moneda),           opc("impuesto_agregado", &C::impuesto_agregado),
                      req("usuario_id", &C::usuario_id),   req("usuario_nombre", &C::usuario_nombre),
                      req("terminal_id", &C::terminal_id), req("terminal_nombre", &C::terminal_nombre)};
  }
  bool operator==(const ContextoGuardado&) const = default;
};

// One journal step. It has no identifier of its own.
struct PasoCierre {
  std::string operacion_id;
  std::string paso;
  std::optional<ventas::Pedido> pedido;
  std::optional<ContextoGuardado> contexto;
  std::string evidencia_id;
  std::string producto_id;
  std::int64_t stock_antes = 0;
  std::int64_t stock_despues = 0;
  std::uint64_t momento = 0;

  static constexpr auto campos() {
    using registro::opc;
    using registro::req;
    using P = PasoCierre;
    return std::tuple{req("operacion_id", &P::operacion_id), req("paso", &P::paso),
                      opc("pedido", &P::pedido),             opc("contexto", &P::contexto),
                      opc("evidencia_id", &P::evidencia_id), opc("producto_id", &P::producto_id),
                      opc("stock_antes", &P::stock_antes),   opc("stock_despues", &P::stock_despues),
                      req("momento", &P::momento)};
  }
  bool operator==(const PasoCierre&) const = default;
};

// A prepared (or loaded) closing; in memory only.
struct PreparacionCierre {
  std::string operacion_id;
  ventas::Pedido pedido;
  ContextoGuardado contexto;
  std::string evidencia_id;
  std::uint64_t momento = 0;
};

// A product's stock step of one operation: its intent and whether a matching confirmation exists.
struct EstadoStock {
  std::int64_t stock_antes = 0;
  std::int64_t stock_despues = 0;
  bool confirmado = false;
};

using Diario = std::vector<PasoCierre>;

// The whole journal, strictly, in file order (a missing file is an empty journal). Every
// operation below reads through here.
Resultado<std::shared_ptr<const Diario>> leer(const almacen::Almacen& almacen);
// The steps of one operation, in file order, read as `leer` reads (the per-step reads of a sale).
Resultado<Diario> leer_de(const almacen::Almacen& almacen, std::string_view operacion_id);
// Appends one step, stamped now.
Resultado<void> agregar(almacen::Almacen& almacen, PasoCierre paso);

// The steps of one operation, in file order.
std::vector<PasoCierre> pasos_de(const Diario& diario, std::string_view operacion_id);

Resultado<PreparacionCierre> preparar(almacen::Almacen& almacen, std::string_view operacion_id,
                                      const ventas::Pedido& pedido, const ContextoGuardado& contexto,
                                      std::string_view evidencia_id);
Resultado<PreparacionCierre> cargar(const almacen::Almacen& almacen, std::string_view operacion_id);
Resultado<void> marcar_simple(almacen::Almacen& almacen, std::string_view operacion_id, std::string_view paso);
Resultado<std::optional<EstadoStock>> estado_stock(const almacen::Almacen& almacen, std::string_view operacion_id,
                                                   std::string_view producto_id);
Resultado<void> confirmar_stock(almacen::Almacen& almacen, std::string_view operacion_id, std::string_view producto_id);
Resultado<void> marcar_venta(almacen::Almacen& almacen, std::string_view operacion_id);
Resultado<void> marcar_documento(almacen::Almacen& almacen, std::string_view operacion_id);
Resultado<void> completar(almacen::Almacen& almacen, std::string_view operacion_id);

// The same lookups over a journal already read.
Resultado<PreparacionCierre> cargar_en(const Diario& diario, std::string_view operacion_id);
std::optional<EstadoStock> estado_stock_en(const Diario& diario, std::string_view operacion_id,
                                           std::string_view producto_id);
bool tiene_paso(const Diario& diario, std::string_view operacion_id, std::string_view paso);
// Unfinished: a "preparado" step and no "completado" one.
bool inconcluso(const Diario& diario, std::string_view operacion_id);

}  // namespace cierres
