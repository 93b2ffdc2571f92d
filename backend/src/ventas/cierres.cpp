#include "cierres.hpp"

#include <optional>
#include <span>
#include <unordered_map>

#include "almacen.hpp"
#include "base/indice.hpp"
#include "base/reloj.hpp"

namespace cierres {

namespace {

bool identificador_valido(std::string_view id) {
  if (id.size() != 32) return false;
  for (char ch : id)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) return false;
  return true;
}

const PasoCierre* primero(const Diario& diario, std::string_view operacion_id, std::string_view paso) {
  for (const auto& p : diario)
    if (p.operacion_id == operacion_id && p.paso == paso) return &p;
  return nullptr;
}

PasoCierre simple(std::string_view operacion_id, std::string_view paso) {
  PasoCierre p;
  p.operacion_id = std::string(operacion_id);
  p.paso = std::string(paso);
  return p;
}

Resultado<void> marcar_simple_en(almacen::Almacen& almacen, const Diario& diario, std::string_view operacion_id,
                                 std::string_view paso) {
  if (tiene_paso(diario, operacion_id, paso)) return {};
  return agregar(almacen, simple(operacion_id, paso));
}

}  // namespace

namespace {

// Where each operation's steps are: a step looks only at its own operation's steps, not at the
// whole journal. An operation still open keeps its steps decoded (every step of its closing reads
// them); once completed only where they lie in the journal is kept, in a few bytes a step, so
// memory does not grow with the history beyond that index, and read from a checkpoint that index
// stays in its blocks.
//
// An operation's steps are, in journal order: those its entry in the checkpoint's blocks names,
// then those of its entry put in memory since, then its open steps. So a step of an operation
// that memory does not know starts it open without asking the disk (a step after the completion
// does not happen on the sale road), and the next checkpoint joins the two entries into one.
struct Indice {
  using Registro = PasoCierre;
  std::unordered_map<std::string, std::vector<std::pair<std::uint64_t, PasoCierre>>> abiertas;
  // A completed operation's entry in `donde`: its count of steps, then where each lies.
  indice::Posiciones cerradas;
  indice::Tira<1> donde;

  void sumar(PasoCierre&& p, std::uint64_t en) {
    if (auto it = abiertas.find(p.operacion_id); it != abiertas.end()) {
      const bool completa = p.paso == COMPLETADO;
      it->second.emplace_back(en, std::move(p));
      if (completa) cerrar(it);
      return;
    }
    if (auto c = cerradas.en_memoria(p.operacion_id)) {
      // A step after a completion memory holds: the entry moves to the end, one step longer (the
      // old one stays unused until the next checkpoint).
      const std::uint64_t inicio = donde.size();
      const std::uint64_t n = donde.en_memoria(*c)[0];
      donde.agregar({n + 1});
      for (std::uint64_t i = 0; i < n; ++i) donde.agregar({donde.en_memoria(*c + 1 + i)[0]});
      donde.agregar({en});
      cerradas.poner(p.operacion_id, inicio);
      return;
    }
    auto [it, nueva] = abiertas.try_emplace(p.operacion_id);
    const bool completa = p.paso == COMPLETADO;
    it->second.emplace_back(en, std::move(p));
    if (completa) cerrar(it);
  }
  // The offsets of the steps of an operation not open, in journal order.
  Resultado<std::vector<std::uint64_t>> pasos_cerrada(std::string_view id) const {
    std::vector<std::uint64_t> salida;
    VK_TOMAR(const auto en_disco, cerradas.en_disco(id));
    for (auto inicio : {en_disco, cerradas.en_memoria(id)}) {
      if (!inicio) continue;
      VK_TOMAR(const auto n, donde.en(*inicio));
      if (*inicio + 1 + n[0] > donde.size()) return fallo(std::string(almacen::TEXTO_LEER));
      VK_PROBAR(donde.recorrer(*inicio + 1, [&](std::uint64_t i, const std::uint64_t* e) {
        if (i > *inicio + n[0]) return false;
        salida.push_back(e[0]);
        return true;
      }));
    }
    return salida;
  }
  bool valido() const { return cerradas.valido(); }
  static constexpr std::string_view PUNTO = "operaciones";

  // Written whole: the open operations, then every completed one's steps joined into one entry
  // (its steps in the blocks first), the entries in the order of the index's keys.
  void escribir_binario(registro::binario::Escritura& e) const {
    registro::binario::escribir_en(e, abiertas);
    indice::Posiciones::Escritor claves(e, indice::Gana::ultima);
    indice::EscritorTira<1> pasos(e);
    std::vector<std::uint64_t> todos;
    auto r = cerradas.unir([&](indice::Posiciones::Clave k, std::optional<std::uint64_t> disco,
                               std::optional<std::uint64_t> memoria) {
      todos.clear();
      for (auto inicio : {disco, memoria}) {
        if (!inicio || !e.bien) continue;
        auto n = donde.en(*inicio);
        if (!n || *inicio + 1 + (*n)[0] > donde.size()) {
          e.bien = false;
          continue;
        }
        auto leidos = donde.recorrer(*inicio + 1, [&](std::uint64_t i, const std::uint64_t* x) {
          if (i > *inicio + (*n)[0]) return false;
          todos.push_back(x[0]);
          return true;
        });
        if (!leidos) e.bien = false;
      }
      claves.agregar(k, pasos.size());
      const std::uint64_t cuantos = todos.size();
      pasos.agregar(&cuantos);
      for (std::uint64_t en : todos) pasos.agregar(&en);
    });
    if (!r) e.bien = false;
    claves.terminar();
    pasos.terminar();
  }
  bool leer_binario(registro::binario::Lector& l) {
    return registro::binario::leer_valor(l, abiertas) && registro::binario::leer_valor(l, cerradas) &&
           registro::binario::leer_valor(l, donde);
  }

 private:
  void cerrar(decltype(abiertas)::iterator it) {
    cerradas.poner(it->first, donde.size());
    donde.agregar({it->second.size()});
    for (const auto& [d, q] : it->second) donde.agregar({d});
    abiertas.erase(it);
  }
};

// The whole bytes of the journal: a last record that runs past the end of the file or is zeros from
// its tag on, or zero bytes after the last record, is what a crash left of a write never
// acknowledged (the next append cuts it): it is not damage and must not stop every closing.
std::size_t enteros(const almacen::Bytes& datos) {
  std::size_t n = 0;
  while (n + almacen::CABECERA <= datos.size()) {
    const auto* r = datos.data() + n;
    if (r[0] != almacen::VERSION) break;  // the zero tail
    const std::size_t largo = std::size_t(r[13]) << 24 | std::size_t(r[14]) << 16 | std::size_t(r[15]) << 8 | r[16];
    if (n + almacen::CABECERA + largo > datos.size()) break;
    if (almacen::cortado_en_ceros(std::span<const std::uint8_t>(datos).subspan(n))) break;
    n += almacen::CABECERA + largo;
  }
  return n;
}

Resultado<std::shared_ptr<const Indice>> leer_indice(const almacen::Almacen& almacen) {
  // Read on every step of every sale: the store's strict fold decrypts only what it has not seen.
  auto indice = almacen.plegar_estricto<Indice>(ARCHIVO, ETIQUETA);
  if (indice || indice.error() != almacen::TEXTO_TRUNCADO) return indice;
  VK_TOMAR(auto datos, almacen.leer_archivo(ARCHIVO));
  auto entero = std::make_shared<Indice>();
  if (!datos) return std::shared_ptr<const Indice>(std::move(entero));
  VK_PROBAR(almacen.recorrer_estricto_en(std::span<const std::uint8_t>(datos->data(), enteros(*datos)), ETIQUETA,
                                         [&](std::string_view claro, std::uint64_t en) {
                                           auto p = registro::leer_texto<PasoCierre>(claro);
                                           if (!p) return false;
                                           entero->sumar(std::move(*p), en);
                                           return true;
                                         }));
  return std::shared_ptr<const Indice>(std::move(entero));
}

}  // namespace

Resultado<std::shared_ptr<const Diario>> leer(const almacen::Almacen& almacen) {
  VK_TOMAR(auto datos, almacen.leer_archivo(ARCHIVO));
  if (!datos) return std::make_shared<const Diario>();
  VK_TOMAR(auto pasos, almacen.descifrar_todos_estricto<PasoCierre>(
                           std::span<const std::uint8_t>(datos->data(), enteros(*datos)), ETIQUETA));
  return std::make_shared<const Diario>(std::move(pasos));
}

Resultado<Diario> leer_de(const almacen::Almacen& almacen, std::string_view operacion_id) {
  VK_TOMAR(auto indice, leer_indice(almacen));
  const std::string id(operacion_id);
  // Its completed steps first (they came before any open one), read back from the journal.
  VK_TOMAR(const auto pasos, indice->pasos_cerrada(id));
  Diario salida;
  salida.reserve(pasos.size());
  for (std::uint64_t en : pasos) {
    VK_TOMAR(PasoCierre p, almacen.leer_hallado<PasoCierre>(
                               ARCHIVO, ETIQUETA, en, [&](const PasoCierre& x) { return x.operacion_id == id; }));
    salida.push_back(std::move(p));
  }
  if (auto it = indice->abiertas.find(id); it != indice->abiertas.end())
    for (const auto& [en, p] : it->second) salida.push_back(p);
  return salida;
}

Resultado<void> agregar(almacen::Almacen& almacen, PasoCierre paso) {
  paso.momento = reloj::ahora_ms();
  return almacen.agregar(ARCHIVO, ETIQUETA, paso);
}

std::vector<PasoCierre> pasos_de(const Diario& diario, std::string_view operacion_id) {
  std::vector<PasoCierre> salida;
  for (const auto& p : diario)
    if (p.operacion_id == operacion_id) salida.push_back(p);
  return salida;
}

bool tiene_paso(const Diario& diario, std::string_view operacion_id, std::string_view paso) {
  return primero(diario, operacion_id, paso) != nullptr;
}

bool inconcluso(const Diario& diario, std::string_view operacion_id) {
  return tiene_paso(diario, operacion_id, PREPARADO) && !tiene_paso(diario, operacion_id, COMPLETADO);
}

Resultado<PreparacionCierre> preparar(almacen::Almacen& almacen, std::string_view operacion_id,
                                      const ventas::Pedido& pedido, const ContextoGuardado& contexto,
                                      std::string_view evidencia_id) {
  if (!identificador_valido(operacion_id)) return fallo("el identificador del cierre no es válido");
  VK_TOMAR(const Diario diario, leer_de(almacen, operacion_id));
  if (const PasoCierre* p = primero(diario, operacion_id, PREPARADO)) {
    if (!p->pedido) return fallo("el cierre preparado no conserva el pedido");
    if (!p->contexto) return fallo("el cierre preparado no conserva el contexto");
    if (*p->pedido != pedido || *p->contexto != contexto || p->evidencia_id != evidencia_id)
      return fallo("esa operación ya preparó otro cierre");
    return PreparacionCierre{std::string(operacion_id), *p->pedido, *p->contexto, std::string(evidencia_id),
                             p->momento};
  }
  PasoCierre nuevo = simple(operacion_id, PREPARADO);
  nuevo.pedido = pedido;
  nuevo.contexto = contexto;
  nuevo.evidencia_id = std::string(evidencia_id);
  nuevo.momento = reloj::ahora_ms();
  VK_PROBAR(almacen.agregar(ARCHIVO, ETIQUETA, nuevo));
  return PreparacionCierre{std::string(operacion_id), pedido, contexto, std::string(evidencia_id), nuevo.momento};
}

Resultado<PreparacionCierre> cargar_en(const Diario& diario, std::string_view operacion_id) {
  const PasoCierre* p = primero(diario, operacion_id, PREPARADO);
  if (!p) return fallo("esa operación no tiene un cierre preparado");
  if (!p->pedido) return fallo("el cierre no conserva el pedido");
  if (!p->contexto) return fallo("el cierre no conserva el contexto");
  return PreparacionCierre{std::string(operacion_id), *p->pedido, *p->contexto, p->evidencia_id, p->momento};
}

Resultado<PreparacionCierre> cargar(const almacen::Almacen& almacen, std::string_view operacion_id) {
  VK_TOMAR(const Diario diario, leer_de(almacen, operacion_id));
  return cargar_en(diario, operacion_id);
}

Resultado<void> marcar_simple(almacen::Almacen& almacen, std::string_view operacion_id, std::string_view paso) {
  VK_TOMAR(const Diario diario, leer_de(almacen, operacion_id));
  return marcar_simple_en(almacen, diario, operacion_id, paso);
}

std::optional<EstadoStock> estado_stock_en(const Diario& diario, std::string_view operacion_id,
                                           std::string_view producto_id) {
  const PasoCierre* intencion = nullptr;
  for (const auto& p : diario)
    if (p.operacion_id == operacion_id && p.paso == STOCK_INTENCION && p.producto_id == producto_id) {
      intencion = &p;
      break;
    }
  if (!intencion) return std::nullopt;
  // Only a confirmation of the first intent's own values counts.
  for (const auto& p : diario)
    if (p.operacion_id == operacion_id && p.paso == STOCK_CONFIRMADO && p.producto_id == producto_id &&
        p.stock_antes == intencion->stock_antes && p.stock_despues == intencion->stock_despues)
      return EstadoStock{intencion->stock_antes, intencion->stock_despues, true};
  return EstadoStock{intencion->stock_antes, intencion->stock_despues, false};
}

Resultado<std::optional<EstadoStock>> estado_stock(const almacen::Almacen& almacen, std::string_view operacion_id,
                                                   std::string_view producto_id) {
  VK_TOMAR(const Diario diario, leer_de(almacen, operacion_id));
  return estado_stock_en(diario, operacion_id, producto_id);
}

Resultado<void> confirmar_stock(almacen::Almacen& almacen, std::string_view operacion_id, std::string_view producto_id) {
  VK_TOMAR(const Diario diario, leer_de(almacen, operacion_id));
  const auto e = estado_stock_en(diario, operacion_id, producto_id);
  if (!e) return fallo("no hay una intención de stock para confirmar");
  if (e->confirmado) return {};
  PasoCierre p = simple(operacion_id, STOCK_CONFIRMADO);
  p.producto_id = std::string(producto_id);
  p.stock_antes = e->stock_antes;
  p.stock_despues = e->stock_despues;
  return agregar(almacen, std::move(p));
}

Resultado<void> marcar_venta(almacen::Almacen& almacen, std::string_view operacion_id) {
  // One reading serves every check: nothing is appended between them.
  VK_TOMAR(const Diario diario, leer_de(almacen, operacion_id));
  VK_TOMAR(auto preparacion, cargar_en(diario, operacion_id));
  if (!tiene_paso(diario, operacion_id, MOVIMIENTO_GUARDADO)) return fallo("el cierre no confirmó el movimiento");
  for (const auto& r : preparacion.pedido.renglones) {
    const auto e = estado_stock_en(diario, operacion_id, r.producto_id);
    if (!e) return fallo("el cierre no registró todo el stock");
    if (!e->confirmado) return fallo("el cierre no confirmó todo el stock");
  }
  return marcar_simple_en(almacen, diario, operacion_id, VENTA_GUARDADA);
}

Resultado<void> marcar_documento(almacen::Almacen& almacen, std::string_view operacion_id) {
  VK_TOMAR(const Diario diario, leer_de(almacen, operacion_id));
  if (!tiene_paso(diario, operacion_id, VENTA_GUARDADA))
    return fallo("el cierre no confirmó la venta antes del documento");
  return marcar_simple_en(almacen, diario, operacion_id, DOCUMENTO_GUARDADO);
}

Resultado<void> completar(almacen::Almacen& almacen, std::string_view operacion_id) {
  VK_TOMAR(const Diario diario, leer_de(almacen, operacion_id));
  if (!tiene_paso(diario, operacion_id, VENTA_GUARDADA) || !tiene_paso(diario, operacion_id, DOCUMENTO_GUARDADO))
    return fallo("el cierre no confirmó venta y documento");
  return marcar_simple_en(almacen, diario, operacion_id, COMPLETADO);
}

}  // namespace cierres
