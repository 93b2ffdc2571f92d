#pragma once
// Cash movements: money that came into a station's till. Kept in the record log "movimientos.vlk",
// appended once and never changed. A movement is known by the pair (terminal_id, id): the same
// id may be stored once per station. Three roads lead here: a sale (under its operation id), a
// hand-entered movement (a fresh random id), and the central station's intake of the batches
// its terminals send.
//
// Every read-then-append here holds the per-directory intake turn ("movimientos"), so two
// callers with the same pair (the same batch sent twice at once) store it once.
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

namespace movimientos {

inline constexpr std::string_view ARCHIVO = "movimientos.vlk";
inline constexpr std::string_view ETIQUETA = "velkora:movimiento:v1";

inline constexpr std::size_t LARGO_TEXTO = 40;  // medio and origen, in characters
// The intake takes no movement said to have happened before 2020-01-01T00:00:00Z, nor more than
// five minutes ahead of this station's clock.
inline constexpr std::uint64_t OCURRIDO_MINIMO = 1577836800000;
inline constexpr std::uint64_t ADELANTO_MAXIMO = 300000;

inline constexpr std::string_view TEXTO_IMPORTE = "el importe tiene que ser mayor que cero";
inline constexpr std::string_view TEXTO_TEXTOS = "medio u origen fuera de rango";
inline constexpr std::string_view TEXTO_ID = "el identificador del movimiento no es válido";
inline constexpr std::string_view TEXTO_OTRO = "ese identificador ya pertenece a otro movimiento";

struct Movimiento {
  std::string id;
  std::int64_t monto_centavos = 0;
  std::string medio;
  std::string origen;
  std::uint64_t ocurrido_en = 0;
  std::uint64_t registrado_en = 0;
  std::string terminal_id;
  std::string terminal_nombre;
  std::string moneda;
  static constexpr auto campos() {
    using M = Movimiento;
    using registro::opc;
    using registro::req;
    return std::tuple{req("id", &M::id),
                      req("monto_centavos", &M::monto_centavos),
                      req("medio", &M::medio),
                      req("origen", &M::origen),
                      req("ocurrido_en", &M::ocurrido_en),
                      req("registrado_en", &M::registrado_en),
                      opc("terminal_id", &M::terminal_id),
                      opc("terminal_nombre", &M::terminal_nombre),
                      opc("moneda", &M::moneda)};
  }
  bool operator==(const Movimiento&) const = default;
};

// A movement as a terminal sends it to the central station.
struct MovimientoEntrante {
  std::string id;
  std::int64_t monto_centavos = 0;
  std::string medio;
  std::string origen;
  std::uint64_t ocurrido_en = 0;
  static constexpr auto campos() {
    using M = MovimientoEntrante;
    using registro::req;
    return std::tuple{req("id", &M::id), req("monto_centavos", &M::monto_centavos), req("medio", &M::medio),
                      req("origen", &M::origen), req("ocurrido_en", &M::ocurrido_en)};
  }
};

// What became of each item of a batch, by its id as it came and in batch order.
struct Ingesta {
  std::vector<std::string> aceptados;   // stored now
  std::vector<std::string> duplicados;  // already stored for that station, or repeated in the batch
  std::vector<std::string> rechazados;  // refused by a check
  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("aceptados", &Ingesta::aceptados), req("duplicados", &Ingesta::duplicados),
                      req("rechazados", &Ingesta::rechazados)};
  }
  bool operator==(const Ingesta&) const = default;
};

// The reply of a hand-entered movement: its id and how many movements the store now holds.
struct Recibo {
  std::string id;
  std::uint64_t guardados = 0;
  static constexpr auto campos() {
    return std::tuple{registro::req("id", &Recibo::id), registro::req("guardados", &Recibo::guardados)};
  }
};

// The amount (1 to 2^53 - 1) and the two texts (at most 40 characters each; empty is fine).
Resultado<void> valido(std::int64_t monto_centavos, std::string_view medio, std::string_view origen);

// Every stored movement in log order (damaged records left out; a log that cannot be read is an error).
Resultado<std::vector<Movimiento>> leer(const almacen::Almacen& almacen);

// The first stored movement of (id, station), if any: what `leer` would find first.
Resultado<std::optional<Movimiento>> buscar(const almacen::Almacen& almacen, std::string_view id,
                                            std::string_view terminal_id);

// Stores the movement (id, station) once: a repeat with the same amount, medio, origen and
// currency gives back the stored one and appends nothing; a repeat that differs is refused.
Resultado<Movimiento> registrar_con_id(almacen::Almacen& almacen, std::string_view id, std::string_view terminal_id,
                                       std::string_view terminal_nombre, std::string_view moneda,
                                       std::int64_t monto_centavos, std::string_view medio, std::string_view origen);

// The same under a new random id.
Resultado<Movimiento> registrar(almacen::Almacen& almacen, std::string_view terminal_id,
                                std::string_view terminal_nombre, std::string_view moneda,
                                std::int64_t monto_centavos, std::string_view medio, std::string_view origen);

// Takes in a terminal's batch under that terminal's identifier, name and the given currency.
// The caller has established the identifier and bounds the batch. The new items are appended in
// one write and one flush (`Almacen::agregar_todos`): only that append's error fails the call,
// and then none of them is taken, unless a crash during the write kept some of them whole; a
// resend finds those as duplicates.
Resultado<Ingesta> ingerir(almacen::Almacen& almacen, std::string_view terminal_id, std::string_view terminal_nombre,
                           std::string_view moneda, std::span<const MovimientoEntrante> lote);

// ---- commands ----
Resultado<Recibo> registrar_movimiento(std::int64_t monto_centavos, std::string medio, std::string origen,
                                       ::comandos::Contexto& c);
// The movements of the period (by their `ocurrido_en`; the whole history when both ends are
// open), newest first.
Resultado<registro::ListaEscrita> listar_movimientos(std::optional<std::uint64_t> desde,
                                                     std::optional<std::uint64_t> hasta, ::comandos::Contexto& c);

std::span<const ::comandos::Fila> tabla();

}  // namespace movimientos
