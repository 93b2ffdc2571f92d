#pragma once
// Closing a sale: the road from a checked order to its stored payment, cash movement, stock
// discounts, sale record and receipt (`registrar_venta`), and the resumption of closings that
// stopped half way (`listar_cierres_incompletos`, `reparar_cierre`). Every step is marked in the
// closing journal and finds what an earlier attempt stored, so a repeated call never charges,
// moves cash or discounts stock twice.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/registro.hpp"
#include "base/resultado.hpp"
#include "cobros.hpp"
#include "deducciones.hpp"
#include "documentos.hpp"
#include "ventas.hpp"

namespace almacen { class Almacen; }
namespace comandos { class Contexto; struct Fila; }

namespace ventas {

inline constexpr std::string_view TEXTO_OTRA_VENTA = "esa operación ya cerró otra venta";
inline constexpr std::string_view TEXTO_SUMA_CERO = "una venta tiene que sumar más que cero";
inline constexpr std::string_view TEXTO_EVIDENCIA_AJENA = "la evidencia de cobro no coincide con la venta";
inline constexpr std::string_view TEXTO_EVIDENCIA_MEDIO = "el medio de pago no tiene una evidencia válida";
inline constexpr std::string_view TEXTO_MOVIMIENTO_SUELTO =
    "existe un movimiento anterior sin journal; requiere revisión manual";
inline constexpr std::string_view TEXTO_MOVIMIENTO_DISTINTO = "el movimiento existente no coincide con el cierre";
inline constexpr std::string_view TEXTO_SIN_IMPORTE = "hace falta confirmar el importe recibido";
inline constexpr std::string_view TEXTO_REGISTRADA_SIN_VENTA = "la operación figura registrada pero no tiene venta";
inline constexpr std::string_view TEXTO_VERIFICADA_SIN_EVIDENCIA =
    "la operación figura verificada pero no tiene evidencia";
inline constexpr std::string_view TEXTO_STOCK_REVISION =
    ": el stock no coincide con el estado anterior ni posterior; requiere revisión";

// What the road hands to `registrar`; in memory only.
struct ContextoVenta {
  std::optional<deducciones::Deduccion> deduccion;
  std::string moneda;
  std::string usuario_id;
  std::string usuario_nombre;
  std::string terminal_id;
  std::string terminal_nombre;
  bool impuesto_agregado = false;
};

// The answer of a recorded (or repaired) sale.
struct CierreVenta {
  Venta venta;
  documentos::DocumentoVisible documento;
  cobros::ResumenCobro cobro;

  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("venta", &CierreVenta::venta), req("documento", &CierreVenta::documento),
                      req("cobro", &CierreVenta::cobro)};
  }
};

// Writes the sale of a paid operation, each step once; the caller holds the write lock.
Resultado<Venta> registrar(almacen::Almacen& almacen, const Pedido& pedido, const ContextoVenta& contexto,
                           std::string_view operacion_id, const cobros::EvidenciaCobro& evidencia);
// One line's stock step under the journal.
Resultado<void> aplicar_stock_con_journal(almacen::Almacen& almacen, std::string_view operacion_id,
                                          const RenglonVenta& renglon);

Resultado<CierreVenta> registrar_venta(Pedido pedido, std::string operacion_id,
                                       std::optional<std::int64_t> importe_recibido, ::comandos::Contexto& c);

}  // namespace ventas

namespace cierres {

// One unfinished closing, as the list shows it.
struct CierrePendiente {
  std::string operacion_id;
  std::string paso_actual;
  std::int64_t bruto_centavos = 0;
  std::string moneda;
  std::string usuario_nombre;
  std::string terminal_nombre;
  std::uint64_t iniciado_en = 0;

  static constexpr auto campos() {
    using registro::req;
    using C = CierrePendiente;
    return std::tuple{req("operacion_id", &C::operacion_id),     req("paso_actual", &C::paso_actual),
                      req("bruto_centavos", &C::bruto_centavos), req("moneda", &C::moneda),
                      req("usuario_nombre", &C::usuario_nombre), req("terminal_nombre", &C::terminal_nombre),
                      req("iniciado_en", &C::iniciado_en)};
  }
  bool operator==(const CierrePendiente&) const = default;
};

inline constexpr std::string_view TEXTO_SIN_EVIDENCIA = "el cierre no conserva una evidencia válida";
inline constexpr std::string_view TEXTO_SIN_OPERACION = "la operación de cobro no existe";
inline constexpr std::string_view TEXTO_NO_VERIFICADA = "la operación no está verificada y no puede repararse";

// Every closing prepared and never completed, oldest first.
Resultado<std::vector<CierrePendiente>> listar_incompletos(const almacen::Almacen& almacen);

Resultado<std::vector<CierrePendiente>> listar_cierres_incompletos(::comandos::Contexto& c);
Resultado<ventas::CierreVenta> reparar_cierre(std::string operacion_id, ::comandos::Contexto& c);

}  // namespace cierres

namespace cierre_venta {
std::span<const ::comandos::Fila> tabla();
}  // namespace cierre_venta
