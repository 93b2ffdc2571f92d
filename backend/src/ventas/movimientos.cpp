/*
 * Appends cash movements to a log and finds them again by the pair of station and id. Searches go
 * through Guardados, an index folded from the log, so that a sale need not scan the whole history.
 * Single entries pass through registrar_con_id, which returns an equal stored movement or refuses
 * a differing one; batches pass through ingerir, which sorts items into accepted, duplicate and
 * refused before one joint append. Both hold the same turn from the lookup to the append. The
 * commands at the end wrap the single entry in an audit and list movements by period.
 */
#include "movimientos.hpp"

#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "almacen.hpp"
#include "auditoria.hpp"
#include "base/directorios.hpp"
#include "base/hex.hpp"
#include "base/indice.hpp"
#include "base/reloj.hpp"
#include "base/texto.hpp"
#include "comandos.hpp"
#include "limites.hpp"
#include "periodo.hpp"

namespace movimientos {

namespace {

// registrar_con_id and ingerir must use this same name: under different turns, one could append a
// pair between the other's lookup and its append.
constexpr std::string_view TURNO = "movimientos";

bool id_valido(std::string_view id) { return id.size() == 32 && hex::de_hex(id).has_value(); }

// The movement log as every sale searches it, kept by the store's read view: how many records
// it holds and where the first of each (station, id) pair lies in it.
struct Guardados {
  using Registro = Movimiento;
  std::size_t cuenta = 0;
  // The first position wins, so a pair that occurs twice in the log resolves to its earliest
  // record, as a forward read would. cuenta still grows by one for each record, repeats included.
  indice::Posiciones primero{indice::Gana::primera};
  void sumar(Movimiento&& m, std::uint64_t en) {
    primero.poner(almacen::clave_de_par(m.terminal_id, m.id), en);
    ++cuenta;
  }
  bool valido() const { return primero.valido(); }
  static constexpr std::string_view PUNTO = "pares";
  static constexpr auto campos() {
    return std::tuple{registro::req("cuenta", &Guardados::cuenta), registro::req("primero", &Guardados::primero)};
  }
};

Resultado<std::shared_ptr<const Guardados>> guardados(const almacen::Almacen& almacen) {
  return almacen.plegar<Guardados>(ARCHIVO, ETIQUETA);
}

}  // namespace

Resultado<void> valido(std::int64_t monto_centavos, std::string_view medio, std::string_view origen) {
  if (monto_centavos <= 0) return fallo(std::string(TEXTO_IMPORTE));
  VK_PROBAR(limites::validar_entero_exacto_ipc(monto_centavos, "el importe"));
  // The limit counts characters, not bytes: "crédito" is 7 characters though it takes 8 bytes in
  // UTF-8.
  if (texto::caracteres(medio) > LARGO_TEXTO || texto::caracteres(origen) > LARGO_TEXTO)
    return fallo(std::string(TEXTO_TEXTOS));
  return {};
}

Resultado<std::vector<Movimiento>> leer(const almacen::Almacen& almacen) {
  return almacen.leer<Movimiento>(ARCHIVO, ETIQUETA);
}

Resultado<std::optional<Movimiento>> buscar(const almacen::Almacen& almacen, std::string_view id,
                                            std::string_view terminal_id) {
  VK_TOMAR(auto g, guardados(almacen));
  // A failed lookup is passed on as an error and not as an empty result, because registrar_con_id
  // takes empty as permission to append and would store a second copy.
  VK_TOMAR(const auto en, g->primero.buscar(almacen::clave_de_par(terminal_id, id)));
  if (!en) return std::optional<Movimiento>();
  VK_TOMAR(Movimiento m, almacen.leer_hallado<Movimiento>(ARCHIVO, ETIQUETA, *en, [&](const Movimiento& x) {
    return x.id == id && x.terminal_id == terminal_id;
  }));
  return std::optional<Movimiento>(std::move(m));
}

Resultado<Movimiento> registrar_con_id(almacen::Almacen& almacen, std::string_view id, std::string_view terminal_id,
                                       std::string_view terminal_nombre, std::string_view moneda,
                                       std::int64_t monto_centavos, std::string_view medio, std::string_view origen) {
  VK_PROBAR(valido(monto_centavos, medio, origen));
  if (!id_valido(id)) return fallo(std::string(TEXTO_ID));
  directorios::Turno turno(TURNO, almacen.directorio());
  VK_TOMAR(auto previo, buscar(almacen, id, terminal_id));
  if (previo) {
    // With 1500 stored under this pair, a repeat with 1500 and the same texts and currency gets
    // the stored movement back with its original times; one with 1600 is refused.
    const Movimiento& m = *previo;
    // The station name and the times are not compared: a repeat of a sale finds its movement.
    if (m.monto_centavos == monto_centavos && m.medio == medio && m.origen == origen && m.moneda == moneda)
      return std::move(*previo);
    return fallo(std::string(TEXTO_OTRO));
  }
  const std::uint64_t ahora = reloj::ahora_ms();
  Movimiento nuevo{std::string(id), monto_centavos,           std::string(medio),        std::string(origen), ahora,
                   ahora,           std::string(terminal_id), std::string(terminal_nombre), std::string(moneda)};
  VK_PROBAR(almacen.agregar(ARCHIVO, ETIQUETA, nuevo));
  return nuevo;
}

Resultado<Movimiento> registrar(almacen::Almacen& almacen, std::string_view terminal_id,
                                std::string_view terminal_nombre, std::string_view moneda,
                                std::int64_t monto_centavos, std::string_view medio, std::string_view origen) {
  return registrar_con_id(almacen, reloj::identificador(16), terminal_id, terminal_nombre, moneda, monto_centavos,
                          medio, origen);
}

Resultado<Ingesta> ingerir(almacen::Almacen& almacen, std::string_view terminal_id, std::string_view terminal_nombre,
                           std::string_view moneda, std::span<const MovimientoEntrante> lote) {
  // Held from the read to the last append: without it two copies of one batch arriving at once
  // both find the log without them and both store every item.
  directorios::Turno turno(TURNO, almacen.directorio());
  VK_TOMAR(auto vista, guardados(almacen));
  // A reference into the view, so vista has to stay alive through the loop.
  const auto& pares = vista->primero;
  const std::uint64_t ahora = reloj::ahora_ms();
  // The sum stops at the largest value instead of wrapping round to a small one, which would
  // refuse nearly everything. Normally a clock of 1700000000000 accepts times up to 1700000300000.
  const std::uint64_t limite = ahora > UINT64_MAX - ADELANTO_MAXIMO ? UINT64_MAX : ahora + ADELANTO_MAXIMO;

  Ingesta salida;
  std::vector<Movimiento> nuevos;
  std::unordered_set<std::string_view> del_lote;
  for (const auto& item : lote) {
    // A bad item is set aside and the loop goes on. Its id does not enter del_lote, so a later
    // valid item with the same id can still be accepted, and the id then appears in both lists.
    if (!id_valido(item.id) || !valido(item.monto_centavos, item.medio, item.origen).ok() ||
        item.ocurrido_en < OCURRIDO_MINIMO || item.ocurrido_en > limite) {
      salida.rechazados.push_back(item.id);
      continue;
    }
    VK_TOMAR(const bool guardado, pares.contiene(almacen::clave_de_par(terminal_id, item.id)));
    // Duplicates are judged by id alone, without comparing contents as registrar_con_id does. For
    // a batch A, A, B with B already stored, A is accepted once and duplicados holds A and B.
    if (guardado || !del_lote.insert(item.id).second) {
      salida.duplicados.push_back(item.id);
      continue;
    }
    // The terminal's own time is kept as the moment it happened, while this station's clock gives
    // the time of recording, shared by the whole batch.
    nuevos.push_back({item.id, item.monto_centavos, item.medio, item.origen, item.ocurrido_en, ahora,
                      std::string(terminal_id), std::string(terminal_nombre), std::string(moneda)});
    salida.aceptados.push_back(item.id);
  }
  // One write and one flush for the whole batch: none of it is taken unless all of it is.
  VK_PROBAR(almacen.agregar_todos(ARCHIVO, ETIQUETA, nuevos));
  // aceptados was filled before the write, so it holds true only from here on; a failed append has
  // already returned its error instead.
  return salida;
}

// ---- commands ----

Resultado<Recibo> registrar_movimiento(std::int64_t monto_centavos, std::string medio, std::string origen,
                                       ::comandos::Contexto& c) {
  estado::Sesion& s = c.sesion();
  const registro::Json datos = {{"monto_centavos", monto_centavos}, {"medio", medio}, {"origen", origen}};
  // The audit is given "nuevo" as the object because the id is drawn later, inside registrar.
  return auditoria::ejecutar(*s.almacen, c.actor(), "registrar", "movimiento", "nuevo", datos,
                             [&]() -> Resultado<Recibo> {
                               const equipo::Equipo e = equipo::leer_equipo(*s.almacen);
                               VK_TOMAR(Movimiento m, registrar(*s.almacen, s.identificacion.publica, e.nombre,
                                                                e.moneda, monto_centavos, medio, origen));
                               // Folded after the append so that the count includes the new
                               // movement. The turn is released by then, so movements of other
                               // callers may be counted too.
                               VK_TOMAR(auto g, guardados(*s.almacen));
                               return Recibo{std::move(m.id), g->cuenta};
                             });
}

Resultado<registro::ListaEscrita> listar_movimientos(std::optional<std::uint64_t> desde,
                                                     std::optional<std::uint64_t> hasta, ::comandos::Contexto& c) {
  VK_TOMAR(const ventas::Periodo p, ventas::periodo(desde, hasta));
  const auto& almacen = *c.sesion().almacen;
  // An open period lists the log straight from its end. Otherwise movements are chosen by
  // ocurrido_en, so a batch that arrived late is listed under the time its movements happened.
  if (p.entero()) return almacen.listar_al_reves<Movimiento>(ARCHIVO, ETIQUETA);
  return registro::ListaEscrita{registro::a_texto(registro::AlReves<Movimiento>{
      ventas::del_periodo<Movimiento, &Movimiento::ocurrido_en>(almacen, ARCHIVO, ETIQUETA, p)})};
}

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  // The argument names follow the parameter order of each handler, leaving out the final Contexto.
  static const Fila filas[] = {
      fila<&registrar_movimiento>("registrar_movimiento", S, "montoCentavos", "medio", "origen"),
      fila<&listar_movimientos>("listar_movimientos", S, "desde", "hasta"),
  };
  return filas;
}

}  // namespace movimientos
