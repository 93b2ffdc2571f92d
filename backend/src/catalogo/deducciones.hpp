#pragma once
// Payment deductions: per payment method and instalment count, the fee, the tax on the fee and
// the withholdings that an electronic payment loses before it reaches the shop. Kept in the
// record log "deducciones.vlk"; saving appends a whole new version and nothing is deleted. The
// key of a deduction is "medio:cuotas"; of the versions of one key the last appended is current
// (the id plays no part in that).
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
namespace comandos { class Contexto; struct Fila; }

namespace deducciones {

inline constexpr std::string_view ARCHIVO = "deducciones.vlk";
inline constexpr std::string_view ETIQUETA = "velkora:deduccion:v1";

inline constexpr std::uint32_t CUOTAS_MAXIMAS = 24;
inline constexpr std::int64_t PPM_MAXIMO = 1000000;
inline constexpr std::uint32_t DIAS_MAXIMOS = 365;

inline constexpr std::string_view TEXTO_SIN_CUOTAS = "solo el crédito tiene plan de cuotas";
inline constexpr std::string_view TEXTO_CUOTAS = "el plan de cuotas es demasiado largo";
inline constexpr std::string_view TEXTO_MEDIO = "el medio de pago no es válido";
inline constexpr std::string_view TEXTO_DIAS = "el plazo de acreditación es demasiado largo";
inline constexpr std::string_view TEXTO_CALCULO = "el cálculo está fuera de rango";
inline constexpr std::string_view TEXTO_NETO = "el neto está fuera de rango";

struct Deduccion {
  std::string id;
  std::string medio;
  std::uint32_t cuotas = 0;
  std::int64_t comision_ppm = 0;
  std::int64_t impuesto_comision_ppm = 0;
  std::int64_t retenciones_ppm = 0;
  std::uint32_t dias_acreditacion = 0;
  bool activa = false;
  std::string cargada_por;
  std::uint64_t momento = 0;
  static constexpr auto campos() {
    using D = Deduccion;
    using registro::req;
    return std::tuple{req("id", &D::id),
                      req("medio", &D::medio),
                      req("cuotas", &D::cuotas),
                      req("comision_ppm", &D::comision_ppm),
                      req("impuesto_comision_ppm", &D::impuesto_comision_ppm),
                      req("retenciones_ppm", &D::retenciones_ppm),
                      req("dias_acreditacion", &D::dias_acreditacion),
                      req("activa", &D::activa),
                      req("cargada_por", &D::cargada_por),
                      req("momento", &D::momento)};
  }
  bool operator==(const Deduccion&) const = default;
};

// An amount split into its deductions and what is left, in cents.
struct Calculo {
  std::int64_t comision = 0;
  std::int64_t impuesto_comision = 0;
  std::int64_t retenciones = 0;
  std::int64_t neto = 0;
  bool operator==(const Calculo&) const = default;
};

// "medio:cuotas".
std::string clave(std::string_view medio, std::uint32_t cuotas);

// Checks, gives an empty id a new one, stamps who and when, appends; refusals write nothing.
Resultado<Deduccion> guardar(almacen::Almacen& almacen, Deduccion d, std::string_view nombre_usuario);
// The current version of every key, active or not, by medio (bytewise) and then cuotas.
Resultado<std::vector<Deduccion>> listar(const almacen::Almacen& almacen);
// Whether any current version is active.
Resultado<bool> configurado(const almacen::Almacen& almacen);
// The deduction in force at the instant (versions saved at or before it): the active row of the
// exact count, else the active row of count 0 of that method, else none.
Resultado<std::optional<Deduccion>> para_en(const almacen::Almacen& almacen, std::string_view medio,
                                            std::uint32_t cuotas, std::uint64_t instante);
// Fee on the amount, tax on the rounded fee, withholdings on the amount, then the net. Every
// share is the exact product over a million, rounded half to even; nothing wraps around.
Resultado<Calculo> calcular(std::int64_t monto_centavos, const Deduccion& d);

// ---- commands ----
Resultado<Deduccion> guardar_deduccion(Deduccion deduccion, ::comandos::Contexto& c);
Resultado<std::vector<Deduccion>> listar_deducciones(::comandos::Contexto& c);
Resultado<bool> neto_configurado(::comandos::Contexto& c);

std::span<const ::comandos::Fila> tabla();

}  // namespace deducciones
