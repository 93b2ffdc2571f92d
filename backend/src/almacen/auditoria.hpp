#pragma once
// The audit log: a hash chain of events in "auditoria.vlk", each carrying the hash of the one
// before, and the wrapper that brackets a changing command with its events.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "almacen.hpp"
#include "base/registro.hpp"
#include "base/resultado.hpp"

namespace auditoria {

inline constexpr std::string_view ARCHIVO = "auditoria.vlk";
inline constexpr std::string_view ETIQUETA = "velkora:auditoria:v1";
inline constexpr std::string_view GENESIS = "0000000000000000000000000000000000000000000000000000000000000000";

inline constexpr std::string_view FASE_INICIADA = "iniciada";
inline constexpr std::string_view FASE_COMPLETADA = "completada";
inline constexpr std::string_view FASE_FALLIDA = "fallida";

inline constexpr std::string_view TEXTO_DANADA = "la cadena de auditoría está dañada; se bloqueó la acción";
inline constexpr std::string_view TEXTO_FASE = "la fase de auditoría no es válida";
inline constexpr std::string_view TEXTO_ENTEROS = "la auditoría solo admite números enteros";
inline constexpr std::string_view TEXTO_HASH_HEX = "el hash anterior no es hexadecimal";
inline constexpr std::string_view TEXTO_HASH_LARGO = "el hash anterior no tiene el largo esperado";
// Only the check in the background after a sign-in is stopped, and its answer is not shown.
inline constexpr std::string_view TEXTO_DETENIDA = "la revisión de la auditoría se detuvo";

// How much of a failure's text its audit event keeps, in characters.
inline constexpr std::size_t LARGO_ERROR = 160;

struct EventoAuditoria {
  std::string id;
  std::string solicitud_id;
  std::string negocio_id;
  std::string usuario_id;
  std::string terminal_id;
  std::string accion;
  std::string fase;
  std::string entidad;
  std::string entidad_id;
  std::string datos_canonicos;
  std::uint64_t ocurrido_en = 0;
  std::string hash_anterior;
  std::string hash;
  static constexpr auto campos() {
    using E = EventoAuditoria;
    return std::tuple{registro::req("id", &E::id),
                      registro::req("solicitud_id", &E::solicitud_id),
                      registro::req("negocio_id", &E::negocio_id),
                      registro::req("usuario_id", &E::usuario_id),
                      registro::req("terminal_id", &E::terminal_id),
                      registro::req("accion", &E::accion),
                      registro::req("fase", &E::fase),
                      registro::req("entidad", &E::entidad),
                      registro::req("entidad_id", &E::entidad_id),
                      registro::req("datos_canonicos", &E::datos_canonicos),
                      registro::req("ocurrido_en", &E::ocurrido_en),
                      registro::req("hash_anterior", &E::hash_anterior),
                      registro::req("hash", &E::hash)};
  }
};

// The actor of an audited action (borrowed for the call).
struct ContextoAuditoria {
  std::string_view negocio_id;
  std::string_view usuario_id;
  std::string_view terminal_id;
};

struct IntegridadAuditoria {
  bool valida = true;
  std::uint64_t total = 0;
  std::optional<std::uint64_t> primer_error;
  std::string cabeza = std::string(GENESIS);
  static constexpr auto campos() {
    using I = IntegridadAuditoria;
    return std::tuple{registro::req("valida", &I::valida), registro::req("total", &I::total),
                      registro::opc("primer_error", &I::primer_error), registro::req("cabeza", &I::cabeza)};
  }
};

// The canonical text of a value: no white space, object keys in byte order, integers only.
Resultado<std::string> valor_canonico(const registro::Json& valor);
// Whether a text is exactly the canonical text of the value it holds (what parsing it and
// writing it back with `valor_canonico` gives), checked without building the value.
bool es_canonico(std::string_view texto);
// The event's hash: SHA-256 of the previous hash's 32 bytes and the event's preimage.
Resultado<std::string> calcular_hash(const EventoAuditoria& evento);

// Appends one event after checking the chain, under the store lock: the part this store has not
// checked yet, or after a start what follows the checkpoint beside the log (see the store's
// `agregar_encadenado`).
Resultado<EventoAuditoria> agregar(almacen::Almacen& almacen, std::string_view solicitud_id,
                                   const ContextoAuditoria& contexto, std::string_view accion, std::string_view fase,
                                   std::string_view entidad, std::string_view entidad_id,
                                   const registro::Json& datos);

// Reads and checks the whole chain without appending; a damaged record fails the call. A damaged
// or broken chain also makes the store forget its checkpoint, so appends check it whole again
// and refuse. A stop requested through `alto` ends the check early with TEXTO_DETENIDA, nothing
// forgotten.
Resultado<IntegridadAuditoria> verificar(const almacen::Almacen& almacen, std::stop_token alto = {});


// The first n characters (code points) of a text.
std::string primeros_caracteres(std::string_view texto, std::size_t n);

namespace detalle {
std::string nueva_solicitud();
// Appends the "fallida" event of a failed work and gives the text to answer.
std::string cerrar_fallida(almacen::Almacen& almacen, std::string_view solicitud_id, const ContextoAuditoria& contexto,
                           std::string_view accion, std::string_view entidad, std::string_view entidad_id,
                           const std::string& error);
}  // namespace detalle

// Runs `trabajo() -> Resultado<R>` between a "iniciada" event and a "completada" (same data) or
// "fallida" event, all under one request identifier. The work does not run if the first event
// cannot be appended.
template <class F>
auto ejecutar(almacen::Almacen& almacen, const ContextoAuditoria& contexto, std::string_view accion,
              std::string_view entidad, std::string_view entidad_id, const registro::Json& datos, F&& trabajo)
    -> std::invoke_result_t<F&> {
  const std::string solicitud = detalle::nueva_solicitud();
  VK_PROBAR(agregar(almacen, solicitud, contexto, accion, FASE_INICIADA, entidad, entidad_id, datos));
  auto r = trabajo();
  if (!r.ok()) return fallo(detalle::cerrar_fallida(almacen, solicitud, contexto, accion, entidad, entidad_id, r.error()));
  VK_PROBAR(agregar(almacen, solicitud, contexto, accion, FASE_COMPLETADA, entidad, entidad_id, datos));
  return r;
}

// For work already done by the caller: "iniciada" and "completada" back to back.
Resultado<void> ejecutar(almacen::Almacen& almacen, const ContextoAuditoria& contexto, std::string_view accion,
                         std::string_view entidad, std::string_view entidad_id, const registro::Json& datos);

}  // namespace auditoria
