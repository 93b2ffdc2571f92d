/*
 * Keeps discounts as an append-only list of versions: a save and a deletion both add a row, and
 * listing folds the rows into one current version per id. The lookup by code, the uniqueness check
 * and the deletion all work from that folded list, so a deleted id is gone for each of them. The
 * command functions below take the store and the user's name from the session, and both ways of
 * deleting pass through one audited function.
 */
#include "descuentos.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "almacen.hpp"
#include "auditoria.hpp"
#include "base/reloj.hpp"
#include "base/texto.hpp"
#include "catalogo.hpp"
#include "comandos.hpp"
#include "usuarios.hpp"

namespace descuentos {

std::string normalizar_codigo(std::string_view codigo) { return texto::mayusculas(texto::recorte(codigo)); }

Resultado<std::vector<Descuento>> listar(almacen::Almacen& almacen) {
  VK_TOMAR(const auto todos, almacen.vista<Descuento>(ARCHIVO, ETIQUETA));
  std::unordered_map<std::string, Descuento> ultimos;
  // A later row replaces the earlier one of the same id, so the result depends on the view giving
  // rows in the order they were appended.
  for (const auto& d : *todos) ultimos.insert_or_assign(d.id, d);
  std::vector<Descuento> vigentes;
  vigentes.reserve(ultimos.size());
  // Tombstones are dropped only after the fold: skipping them in the loop above would bring back
  // the version before the deletion.
  for (auto& [id, d] : ultimos)
    if (!d.eliminado) vigentes.push_back(std::move(d));
  // The map has no order of its own; without the sort the list, and the first match of a lookup,
  // could change between calls.
  return catalogo::ordenados_por_nombre(std::move(vigentes));
}

Resultado<std::optional<Descuento>> buscar_por_codigo(almacen::Almacen& almacen, std::string_view codigo) {
  const std::string buscado = normalizar_codigo(codigo);
  // Discounts without a code store an empty one, so a blank search would otherwise match the first
  // of them.
  if (buscado.empty()) return std::optional<Descuento>();
  VK_TOMAR(auto todos, listar(almacen));
  for (auto& d : todos)
    if (d.activo && d.codigo == buscado) return std::optional<Descuento>(std::move(d));
  return std::optional<Descuento>();
}

Resultado<Descuento> guardar(almacen::Almacen& almacen, Descuento d, std::string_view usuario) {
  // Both texts are cleaned before the checks, so limits and comparisons apply to what is stored: a
  // name of blanks counts 0 characters and is refused.
  d.nombre = texto::recortar(d.nombre);
  d.codigo = normalizar_codigo(d.codigo);
  const std::size_t largo = texto::caracteres(d.nombre);
  if (largo < 1 || largo > 60) return fallo(std::string(TEXTO_NOMBRE));
  if (d.tipo != TIPO_PORCENTAJE && d.tipo != TIPO_IMPORTE) return fallo(std::string(TEXTO_TIPO));
  if (d.valor <= 0) return fallo(std::string(TEXTO_VALOR));
  // In parts per million 150000 is 15 percent and 1000000 is the whole price; a fixed amount has
  // no upper limit here.
  if (d.tipo == TIPO_PORCENTAJE && d.valor > 1000000) return fallo(std::string(TEXTO_CIEN));
  if (d.minimo_centavos < 0) return fallo(std::string(TEXTO_MINIMO));
  if (texto::caracteres(d.codigo) > 24) return fallo(std::string(TEXTO_CODIGO));
  if (!d.codigo.empty()) {
    VK_TOMAR(const auto todos, listar(almacen));
    for (const auto& otro : todos)
      if (otro.id != d.id && otro.activo && otro.codigo == d.codigo) return fallo(std::string(TEXTO_CODIGO_USADO));
  }
  // An empty id means a new discount; with an id given, the row becomes that id's next version.
  if (d.id.empty()) {
    d.id = reloj::identificador(8);
    d.creado_por = std::string(usuario);
  }
  d.momento = reloj::ahora_ms();
  VK_PROBAR(almacen.agregar(ARCHIVO, ETIQUETA, d));
  return d;
}

Resultado<Descuento> eliminar(almacen::Almacen& almacen, std::string_view id, std::string_view usuario) {
  VK_TOMAR(auto todos, listar(almacen));
  // The folded list has no tombstones, so deleting the same id twice answers "no existe" and adds
  // no second row.
  auto it = std::find_if(todos.begin(), todos.end(), [&](const Descuento& d) { return d.id == id; });
  if (it == todos.end()) return fallo(std::string(TEXTO_NO_EXISTE));
  Descuento lapida = std::move(*it);
  lapida.activo = false;
  lapida.eliminado = true;
  lapida.creado_por = std::string(usuario);
  lapida.momento = reloj::ahora_ms();
  VK_PROBAR(almacen.agregar(ARCHIVO, ETIQUETA, lapida));
  return lapida;
}

}  // namespace descuentos

namespace descuentos::comandos {

namespace {

using ::comandos::Contexto;

Resultado<std::vector<Descuento>> listar_descuentos(Contexto& c) { return descuentos::listar(*c.sesion().almacen); }

Resultado<std::optional<Descuento>> buscar_descuento(std::string codigo, Contexto& c) {
  return descuentos::buscar_por_codigo(*c.sesion().almacen, codigo);
}

// Deleting is a manager's, away from terminal stations, and audited, by whichever command.
constexpr ::comandos::Requisito REQUISITOS_ELIMINAR = ::comandos::G | ::comandos::T;

Resultado<Descuento> eliminar_auditado(const std::string& id, Contexto& c) {
  estado::Sesion& s = c.sesion();
  return auditoria::ejecutar(*s.almacen, c.actor(), "eliminar", "descuento", id, registro::Json::object(),
                             [&] { return descuentos::eliminar(*s.almacen, id, s.usuario.nombre); });
}

// Open to any signed-in user; a save with `eliminado` true is a deletion and goes the deletion's way,
// so that no guard or audit event of `eliminar_descuento` can be stepped around through it.
Resultado<Descuento> guardar_descuento(Descuento descuento, Contexto& c) {
  // Only the id of the incoming discount is used from here; its other fields are dropped, and the
  // tombstone is built from the stored version.
  if (descuento.eliminado) {
    VK_PROBAR(::comandos::exigir_en_sesion(REQUISITOS_ELIMINAR, c));
    return eliminar_auditado(descuento.id, c);
  }
  estado::Sesion& s = c.sesion();
  return descuentos::guardar(*s.almacen, std::move(descuento), s.usuario.nombre);
}

Resultado<void> eliminar_descuento(std::string id, Contexto& c) {
  VK_PROBAR(eliminar_auditado(id, c));
  return {};
}

}  // namespace

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  static const Fila filas[] = {
      fila<&listar_descuentos>("listar_descuentos", S),
      fila<&buscar_descuento>("buscar_descuento", S, "codigo"),
      fila<&guardar_descuento>("guardar_descuento", S, "descuento"),
      fila<&eliminar_descuento>("eliminar_descuento", REQUISITOS_ELIMINAR, "id"),
  };
  return filas;
}

}  // namespace descuentos::comandos
