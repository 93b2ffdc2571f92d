#pragma once
// The link register of a central station: which terminal stations asked to be linked and what
// the manager decided. Kept in "vinculos.vlk"; the log only grows (a request, a decision and a
// seen mark each append one whole record). The current view is what the whole log gives: per
// terminal, the record appended last, with the largest `visto_en` of all its records (a
// decision writes 0 there and must not lose when the terminal was last seen). The store's read
// view keeps it between calls, one entry per terminal, and folds in only what was appended since.
//
// Every read-then-append here (a request, a decision, a seen mark) holds the per-directory turn
// "vinculos", so requests arriving at the same moment cannot both pass the pending limit.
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

namespace vinculos {

inline constexpr std::string_view ARCHIVO = "vinculos.vlk";
inline constexpr std::string_view ETIQUETA = "velkora:vinculo:v1";

inline constexpr std::string_view PENDIENTE = "pendiente";
inline constexpr std::string_view APROBADO = "aprobado";
inline constexpr std::string_view RECHAZADO = "rechazado";

inline constexpr std::size_t LARGO_NOMBRE = 60;  // characters
inline constexpr std::size_t TOPE_PENDIENTES = 12;
inline constexpr std::uint64_t INTERVALO_VISTO = 60000;  // ms between two seen marks

inline constexpr std::string_view TEXTO_NOMBRE = "nombre demasiado largo";
inline constexpr std::string_view TEXTO_DEMASIADAS = "hay demasiadas solicitudes sin responder";
inline constexpr std::string_view TEXTO_ESTADO = "estado desconocido";
inline constexpr std::string_view TEXTO_SIN_PEDIDO = "esa caja no pidió vincularse";
inline constexpr std::string_view TEXTO_RELEER = "no se pudo releer el vínculo";

struct Vinculo {
  std::string terminal_id;
  std::string nombre;
  std::string estado;
  std::string motivo;
  std::uint64_t momento = 0;
  std::uint64_t visto_en = 0;
  static constexpr auto campos() {
    using registro::opc;
    using registro::req;
    return std::tuple{req("terminal_id", &Vinculo::terminal_id), req("nombre", &Vinculo::nombre),
                      req("estado", &Vinculo::estado),           opc("motivo", &Vinculo::motivo),
                      req("momento", &Vinculo::momento),         opc("visto_en", &Vinculo::visto_en)};
  }
  bool operator==(const Vinculo&) const = default;
};

// The current view, newest `momento` first.
std::vector<Vinculo> estado_actual(const almacen::Almacen& almacen);
std::optional<Vinculo> buscar(const almacen::Almacen& almacen, std::string_view terminal_id);
// The entry only when its state is exactly "aprobado".
std::optional<Vinculo> aprobado(const almacen::Almacen& almacen, std::string_view terminal_id);
// Appends a record with the time now and no seen mark.
Resultado<void> anotar(almacen::Almacen& almacen, std::string_view terminal_id, std::string_view nombre,
                       std::string_view estado, std::string_view motivo);
// A terminal asks: "pendiente" or "aprobado".
Resultado<std::string> solicitar(almacen::Almacen& almacen, std::string_view terminal_id, std::string_view nombre);
// What `solicitar` answers now when it would append nothing (a name too long, a key already
// pending or approved, no room for another pending request); nothing when it would append.
std::optional<Resultado<std::string>> sin_cambio(const almacen::Almacen& almacen, std::string_view terminal_id,
                                                 std::string_view nombre);
// The manager decides: "aprobado" or "rechazado".
Resultado<Vinculo> resolver(almacen::Almacen& almacen, std::string_view terminal_id, std::string_view estado,
                            std::string_view motivo);
// After the terminal delivered movements; at most one mark a minute, never fails. The mark is
// not flushed on its own (`Almacen::agregar_sin_confirmar`): a crash may lose the last one.
void marcar_visto(almacen::Almacen& almacen, std::string_view terminal_id);

// ---- commands ----
Resultado<std::vector<Vinculo>> listar_vinculos(::comandos::Contexto& c);
Resultado<Vinculo> aprobar_vinculo(std::string terminal_id, ::comandos::Contexto& c);
Resultado<Vinculo> rechazar_vinculo(std::string terminal_id, std::string motivo, ::comandos::Contexto& c);

std::span<const ::comandos::Fila> tabla();

}  // namespace vinculos
