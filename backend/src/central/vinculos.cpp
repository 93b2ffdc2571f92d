/*
 * Keeps each terminal's link state by appending whole records to a log and reading them back
 * through one folded view. A request goes through solicitar, which either answers from the view or
 * appends a pending record; a manager's decision goes from the commands through decidir, which
 * hands resolver to the audit; marcar_visto refreshes the last-seen time. These three writers take
 * the same turn before they read and hold it until they have appended, because each new record
 * replaces the terminal's earlier one in the view.
 */
#include "vinculos.hpp"

#include <algorithm>
#include <map>

#include "almacen.hpp"
#include "auditoria.hpp"
#include "base/directorios.hpp"
#include "base/reloj.hpp"
#include "base/texto.hpp"
#include "comandos.hpp"

namespace vinculos {

namespace {

// The writers must share this one name. Under different names, a seen mark could copy an approved
// record and land after a rejection, bringing the approval back.
constexpr std::string_view TURNO = "vinculos";

std::optional<Vinculo> entrada(const std::vector<Vinculo>& vista, std::string_view terminal_id) {
  for (const auto& v : vista)
    if (v.terminal_id == terminal_id) return v;
  return std::nullopt;
}

// The current view as the store's read view keeps it: one entry per terminal, so every request
// of a terminal reads only the records appended since the last one, and nothing more is held.
struct Actual {
  using Registro = Vinculo;
  // The transparent comparison lets buscar look up a string_view without building a string.
  std::map<std::string, Vinculo, std::less<>> ultimo;
  void sumar(Vinculo&& v) {
    auto it = ultimo.find(v.terminal_id);
    if (it == ultimo.end()) {
      // The key is copied before the record is moved, since a pair builds its first member before
      // its second.
      ultimo.emplace(v.terminal_id, std::move(v));
    } else {
      // Requests and decisions arrive with visto_en 0, so a terminal seen at 5000 and then
      // rejected keeps max(5000, 0) = 5000.
      const std::uint64_t visto = std::max(it->second.visto_en, v.visto_en);
      it->second = std::move(v);
      it->second.visto_en = visto;
    }
  }
};

}  // namespace

std::vector<Vinculo> estado_actual(const almacen::Almacen& almacen) {
  auto actual = almacen.plegar<Actual>(ARCHIVO, ETIQUETA);
  if (!actual) return {};  // a register that cannot be read reads as empty
  std::vector<Vinculo> vista;
  vista.reserve((*actual)->ultimo.size());
  for (const auto& [id, v] : (*actual)->ultimo) vista.push_back(v);
  // The map yields entries by terminal_id, and the stable sort keeps that order among equal
  // momento values.
  std::stable_sort(vista.begin(), vista.end(), [](const Vinculo& a, const Vinculo& b) { return a.momento > b.momento; });
  return vista;
}

std::optional<Vinculo> buscar(const almacen::Almacen& almacen, std::string_view terminal_id) {
  auto actual = almacen.plegar<Actual>(ARCHIVO, ETIQUETA);
  if (!actual) return std::nullopt;
  auto it = (*actual)->ultimo.find(terminal_id);
  if (it == (*actual)->ultimo.end()) return std::nullopt;
  // The caller gets a copy, so marcar_visto can edit its entry without touching the kept view.
  return it->second;
}

std::optional<Vinculo> aprobado(const almacen::Almacen& almacen, std::string_view terminal_id) {
  auto v = buscar(almacen, terminal_id);
  if (v && v->estado == APROBADO) return v;
  return std::nullopt;
}

// Takes no turn itself, because solicitar and resolver already hold it, and does not check estado.
Resultado<void> anotar(almacen::Almacen& almacen, std::string_view terminal_id, std::string_view nombre,
                       std::string_view estado, std::string_view motivo) {
  Vinculo v{std::string(terminal_id), std::string(nombre), std::string(estado), std::string(motivo),
            reloj::ahora_ms(), 0};
  return almacen.agregar(ARCHIVO, ETIQUETA, v);
}

namespace {
// What a request answers when it appends nothing, over the register's current view.
std::optional<Resultado<std::string>> sin_cambio_en(const std::vector<Vinculo>& vista, std::string_view terminal_id,
                                                    std::string_view nombre) {
  // The length is checked first, so even an approved terminal gets the error for a name of 61
  // characters.
  if (texto::caracteres(nombre) > LARGO_NOMBRE) return Resultado<std::string>(fallo(std::string(TEXTO_NOMBRE)));
  if (auto v = entrada(vista, terminal_id); v && (v->estado == APROBADO || v->estado == PENDIENTE))
    return Resultado<std::string>(v->estado);  // the stored name stays the first one sent
  // Only terminals that need a new record reach this count: with 12 pending, a thirteenth is
  // refused, while those 12 still get their answer above. A rejected terminal may ask again and
  // counts as new.
  const auto pendientes = std::count_if(vista.begin(), vista.end(), [](const Vinculo& v) { return v.estado == PENDIENTE; });
  if (static_cast<std::size_t>(pendientes) >= TOPE_PENDIENTES)
    return Resultado<std::string>(fallo(std::string(TEXTO_DEMASIADAS)));
  return std::nullopt;
}
}  // namespace

std::optional<Resultado<std::string>> sin_cambio(const almacen::Almacen& almacen, std::string_view terminal_id,
                                                 std::string_view nombre) {
  // Read without the turn, so the answer may soon be out of date; solicitar repeats the check
  // under the turn before it appends.
  return sin_cambio_en(estado_actual(almacen), terminal_id, nombre);
}

Resultado<std::string> solicitar(almacen::Almacen& almacen, std::string_view terminal_id, std::string_view nombre) {
  directorios::Turno turno(TURNO, almacen.directorio());
  if (auto ya = sin_cambio_en(estado_actual(almacen), terminal_id, nombre)) return std::move(*ya);
  VK_PROBAR(anotar(almacen, terminal_id, nombre, PENDIENTE, ""));
  return std::string(PENDIENTE);
}

// The current state is not consulted, only that an entry exists: an approved terminal can be
// rejected later, and a rejected one approved.
Resultado<Vinculo> resolver(almacen::Almacen& almacen, std::string_view terminal_id, std::string_view estado,
                            std::string_view motivo) {
  if (estado != APROBADO && estado != RECHAZADO) return fallo(std::string(TEXTO_ESTADO));
  directorios::Turno turno(TURNO, almacen.directorio());
  auto actual = buscar(almacen, terminal_id);
  if (!actual) return fallo(std::string(TEXTO_SIN_PEDIDO));
  VK_PROBAR(anotar(almacen, terminal_id, actual->nombre, estado, motivo));
  // Read back so that the caller gets the merged record with its kept visto_en. A failure here
  // comes after the decision was appended.
  auto nuevo = buscar(almacen, terminal_id);
  if (!nuevo) return fallo(std::string(TEXTO_RELEER));
  return std::move(*nuevo);
}

void marcar_visto(almacen::Almacen& almacen, std::string_view terminal_id) {
  directorios::Turno turno(TURNO, almacen.directorio());
  const std::uint64_t ahora = reloj::ahora_ms();
  auto v = buscar(almacen, terminal_id);
  if (!v) return;
  // With visto_en at 100000, a call at 159999 gives 59999 and appends nothing; one at 160000 gives
  // 60000 and appends. A clock set back gives 0, where the unsigned subtraction would wrap to a
  // huge value.
  const std::uint64_t transcurrido = ahora > v->visto_en ? ahora - v->visto_en : 0;
  if (transcurrido < INTERVALO_VISTO) return;
  // Only visto_en changes; momento stays, so a seen mark does not move the terminal in the sorted
  // list.
  v->visto_en = ahora;
  // A lost seen mark costs nothing, so it does not wait for its own flush: the movements it
  // follows were flushed, and the next flushed append to the register takes it along.
  (void)almacen.agregar_sin_confirmar(ARCHIVO, ETIQUETA, *v);
}

// ---- commands ----

Resultado<std::vector<Vinculo>> listar_vinculos(::comandos::Contexto& c) { return estado_actual(*c.sesion().almacen); }

namespace {
Resultado<Vinculo> decidir(::comandos::Contexto& c, const std::string& terminal_id, std::string_view estado,
                           std::string_view accion, const std::string& motivo, registro::Json datos) {
  auto& almacen = *c.sesion().almacen;
  return auditoria::ejecutar(almacen, c.actor(), accion, "terminal", terminal_id, datos,
                             [&] { return resolver(almacen, terminal_id, estado, motivo); });
}
}  // namespace

Resultado<Vinculo> aprobar_vinculo(std::string terminal_id, ::comandos::Contexto& c) {
  // The empty motivo also replaces the reason of an earlier rejection, since the whole record is
  // replaced.
  return decidir(c, terminal_id, APROBADO, "vincular", "", registro::Json{{"estado", APROBADO}});
}

Resultado<Vinculo> rechazar_vinculo(std::string terminal_id, std::string motivo, ::comandos::Contexto& c) {
  registro::Json datos{{"estado", RECHAZADO}, {"motivo", motivo}};
  return decidir(c, terminal_id, RECHAZADO, "revocar", motivo, std::move(datos));
}

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  // Static, because the returned span only points at the rows.
  static const Fila filas[] = {
      fila<&listar_vinculos>("listar_vinculos", S),
      fila<&aprobar_vinculo>("aprobar_vinculo", G, "terminalId"),
      fila<&rechazar_vinculo>("rechazar_vinculo", G, "terminalId", "motivo"),
  };
  return filas;
}

}  // namespace vinculos
