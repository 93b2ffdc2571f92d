/*
 * Keeps an audit log as a hash chain: each event's SHA-256 covers the previous event's hash plus a
 * canonical JSON text of its own fields, so editing an event breaks the chain from that point.
 * agregar builds an event and, inside the store's callback, checks the events it is handed before
 * linking the new one to the resulting head. verificar replays the whole file from GENESIS with
 * the same checks. ejecutar writes a started and completed pair under one request id, while
 * cerrar_fallida records a failure.
 */
#include "auditoria.hpp"

#include <openssl/evp.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "base/hex.hpp"
#include "base/paralelo.hpp"
#include "base/reloj.hpp"

namespace auditoria {

using registro::Json;

using registro::cadena_json;

namespace {

// Appends the one canonical text of a value: no spaces, object keys in byte order, so
// {"b":1,"a":[true,null]} gives {"a":[true,null],"b":1}. On false, s is left with partial text and
// must be discarded.
bool canonico_en(const Json& v, std::string& s) {
  switch (v.type()) {
    case Json::value_t::null: s += "null"; return true;
    case Json::value_t::boolean: s += v.get<bool>() ? "true" : "false"; return true;
    case Json::value_t::number_integer: s += std::to_string(v.get<std::int64_t>()); return true;
    case Json::value_t::number_unsigned: s += std::to_string(v.get<std::uint64_t>()); return true;
    case Json::value_t::string: s += cadena_json(v.get_ref<const std::string&>()); return true;
    case Json::value_t::array: {
      s.push_back('[');
      bool primero = true;
      for (const auto& e : v) {
        if (!primero) s.push_back(',');
        primero = false;
        if (!canonico_en(e, s)) return false;
      }
      s.push_back(']');
      return true;
    }
    case Json::value_t::object: {
      // Sorting pointers avoids copying keys and subtrees; they stay valid because v is not
      // modified here.
      std::vector<std::pair<const std::string*, const Json*>> entradas;
      entradas.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) entradas.emplace_back(&it.key(), &it.value());
      // std::string compares as unsigned bytes, and a prefix sorts first.
      std::sort(entradas.begin(), entradas.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
      s.push_back('{');
      bool primero = true;
      for (const auto& [clave, valor] : entradas) {
        if (!primero) s.push_back(',');
        primero = false;
        s += cadena_json(*clave);
        s.push_back(':');
        if (!canonico_en(*valor, s)) return false;
      }
      s.push_back('}');
      return true;
    }
    default: return false;  // fractions, exponents, binary
  }
}

using registro::es_utf8;
std::string sano(std::string_view t) { return registro::utf8_sano(t); }

// Rebuilds the tree with every string and key repaired. Keys that become equal after repair share
// one entry, which keeps the value visited last.
Json sanear(const Json& v) {
  if (v.is_string()) return Json(sano(v.get_ref<const std::string&>()));
  if (v.is_array()) {
    Json a = Json::array();
    for (const auto& e : v) a.push_back(sanear(e));
    return a;
  }
  if (v.is_object()) {
    Json o = Json::object();
    for (auto it = v.begin(); it != v.end(); ++it) o[sano(it.key())] = sanear(it.value());
    return o;
  }
  return v;
}

bool fase_valida(std::string_view f) { return f == FASE_INICIADA || f == FASE_COMPLETADA || f == FASE_FALLIDA; }

}  // namespace

Resultado<std::string> valor_canonico(const Json& valor) {
  std::string s;
  if (!canonico_en(valor, s)) return fallo(std::string(TEXTO_ENTEROS));
  return s;
}

// Hashes the 32 raw bytes of hash_anterior, not their hex text, followed by the event as a JSON
// object. The hash field itself is not read, so this can run before it is filled in.
Resultado<std::string> calcular_hash(const EventoAuditoria& e) {
  auto anterior = hex::de_hex(e.hash_anterior);
  if (!anterior) return fallo(std::string(TEXTO_HASH_HEX));
  if (anterior->size() != 32) return fallo(std::string(TEXTO_HASH_LARGO));
  std::string pre;
  pre.reserve(256 + e.datos_canonicos.size());
  auto campo = [&](std::string_view clave, std::string_view valor_escrito) {
    pre += pre.empty() ? "{" : ",";
    pre += cadena_json(clave);
    pre += ':';
    pre += valor_escrito;
  };
  // The names go in byte order, as canonico_en would sort them. Reordering or renaming one changes
  // the digest, and events already stored would no longer verify.
  campo("accion", cadena_json(e.accion));
  // Inserted as it stands because it is already JSON; quoting it would turn the object into a
  // string.
  campo("datos", e.datos_canonicos);
  campo("entidad", cadena_json(e.entidad));
  campo("entidad_id", cadena_json(e.entidad_id));
  campo("fase", cadena_json(e.fase));
  campo("id", cadena_json(e.id));
  campo("negocio_id", cadena_json(e.negocio_id));
  campo("ocurrido_en", std::to_string(e.ocurrido_en));
  campo("solicitud_id", cadena_json(e.solicitud_id));
  campo("terminal_id", cadena_json(e.terminal_id));
  campo("usuario_id", cadena_json(e.usuario_id));
  pre += '}';

  std::string entrada(anterior->begin(), anterior->end());
  entrada += pre;
  std::uint8_t digesto[32];
  unsigned int largo = 0;
  if (EVP_Digest(entrada.data(), entrada.size(), digesto, &largo, EVP_sha256(), nullptr) != 1 || largo != 32)
    return fallo(std::string(TEXTO_HASH_HEX));  // not reached: SHA-256 of memory does not fail
  return hex::a_hex(std::span<const std::uint8_t>(digesto, largo));
}

// Continues a check from a known point: cabeza is the hash the first event must link to, and
// previas counts the events before it. Positions refer to the whole log, so with previas 100 a bad
// third event gives primer_error 102. On failure cabeza stays at the last good event's hash.
IntegridadAuditoria verificar_eventos_desde(const std::vector<EventoAuditoria>& eventos, std::string_view cabeza,
                                            std::uint64_t previas) {
  // Each event carries its own hash and the one before it: every event is checked on its own
  // across the cores, and only the links are followed in order.
  std::vector<std::uint8_t> bien(eventos.size(), 0);
  // Each task writes only the entries of its own range, and these are separate bytes, so no lock
  // is needed; a vector<bool> would pack neighbours into shared words.
  paralelo::repartir(
      eventos.size(),
      [&](std::size_t desde, std::size_t hasta) {
        for (std::size_t i = desde; i < hasta; ++i) {
          const auto& e = eventos[i];
          auto datos = registro::analizar(e.datos_canonicos);
          if (!datos) continue;
          auto canon = valor_canonico(*datos);
          // The stored text must already be canonical: {"a": 1} with its space parses well but is
          // rejected.
          if (!canon || *canon != e.datos_canonicos) continue;
          auto h = calcular_hash(e);
          bien[i] = h && *h == e.hash;
        }
      },
      1024);
  IntegridadAuditoria r;
  r.total = previas + eventos.size();
  r.cabeza = std::string(cabeza);
  for (std::size_t i = 0; i < eventos.size(); ++i) {
    if (!bien[i] || eventos[i].hash_anterior != r.cabeza) {
      r.valida = false;
      r.primer_error = previas + i;
      return r;
    }
    r.cabeza = eventos[i].hash;
  }
  return r;
}

IntegridadAuditoria verificar_eventos(const std::vector<EventoAuditoria>& eventos) {
  return verificar_eventos_desde(eventos, GENESIS, 0);
}

Resultado<EventoAuditoria> agregar(almacen::Almacen& almacen, std::string_view solicitud_id,
                                   const ContextoAuditoria& contexto, std::string_view accion, std::string_view fase,
                                   std::string_view entidad, std::string_view entidad_id, const Json& datos) {
  if (!fase_valida(fase)) return fallo(std::string(TEXTO_FASE));
  VK_TOMAR(std::string canon, valor_canonico(datos));
  // The repaired copy is built only when needed. It is made canonical again from the tree, since
  // repairing the finished text could leave keys out of order.
  if (!es_utf8(canon)) {
    VK_TOMAR(std::string limpio, valor_canonico(sanear(datos)));
    canon = std::move(limpio);
  }

  EventoAuditoria e;
  e.solicitud_id = sano(solicitud_id);
  e.negocio_id = sano(contexto.negocio_id);
  e.usuario_id = sano(contexto.usuario_id);
  e.terminal_id = sano(contexto.terminal_id);
  e.accion = sano(accion);
  e.fase = std::string(fase);
  e.entidad = sano(entidad);
  e.entidad_id = sano(entidad_id);
  e.datos_canonicos = std::move(canon);

  using Par = std::pair<EventoAuditoria, almacen::Resumen>;
  // With a summary, only the events after it are checked; without one, the check starts at
  // GENESIS. A broken chain refuses the append, so nothing is linked onto damaged history.
  return almacen.agregar_encadenado<EventoAuditoria>(
      ARCHIVO, ETIQUETA,
      [&](const almacen::Resumen* previo, const std::vector<EventoAuditoria>& siguientes) -> Resultado<Par> {
        IntegridadAuditoria r = previo ? verificar_eventos_desde(siguientes, previo->estado, previo->cuenta)
                                       : verificar_eventos(siguientes);
        if (!r.valida) return fallo(std::string(TEXTO_DANADA));
        e.id = reloj::identificador(16);
        e.ocurrido_en = reloj::ahora_ms();
        e.hash_anterior = r.cabeza;
        // Must come after id, ocurrido_en and hash_anterior are set, because the digest covers all
        // three.
        VK_TOMAR(e.hash, calcular_hash(e));
        // The new summary names this event as head and counts it: 41 events before give 42.
        return Par{e, almacen::Resumen{e.hash, r.total + 1}};
      });
}

Resultado<IntegridadAuditoria> verificar(const almacen::Almacen& almacen) {
  VK_TOMAR(auto datos, almacen.leer_archivo(ARCHIVO));
  // An absent file counts as an empty log, with total 0 and GENESIS as head.
  if (!datos) return verificar_eventos({});
  VK_TOMAR(auto eventos, almacen.descifrar_todos_estricto_paralelo<EventoAuditoria>(*datos, ETIQUETA));
  return verificar_eventos(eventos);
}

// Counts code points rather than bytes, so a multibyte character is not split: "año" with n = 2
// gives "añ", three bytes. A shorter text comes back whole.
std::string primeros_caracteres(std::string_view texto, std::size_t n) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(texto.data());
  const auto largo = static_cast<std::int32_t>(texto.size());
  std::int32_t i = 0;
  for (std::size_t k = 0; k < n && i < largo; ++k) U8_FWD_1(s, i, largo);
  return std::string(texto.substr(0, static_cast<std::size_t>(i)));
}

namespace detalle {

std::string nueva_solicitud() { return reloj::identificador(16); }

// Returns the text to report: the full original error, even though the event keeps only its first
// LARGO_ERROR characters. If the audit write fails too, that reason is appended instead of
// replacing the first.
std::string cerrar_fallida(almacen::Almacen& almacen, std::string_view solicitud_id, const ContextoAuditoria& contexto,
                           std::string_view accion, std::string_view entidad, std::string_view entidad_id,
                           const std::string& error) {
  Json datos = Json::object();
  datos["error"] = primeros_caracteres(error, LARGO_ERROR);
  auto r = agregar(almacen, solicitud_id, contexto, accion, FASE_FALLIDA, entidad, entidad_id, datos);
  if (!r) return error + "; además falló la auditoría del rechazo: " + r.error();
  return error;
}

}  // namespace detalle

// If the first append fails, the second is not tried; if the second fails, the started event
// remains alone and the error is returned.
Resultado<void> ejecutar(almacen::Almacen& almacen, const ContextoAuditoria& contexto, std::string_view accion,
                         std::string_view entidad, std::string_view entidad_id, const Json& datos) {
  const std::string solicitud = detalle::nueva_solicitud();
  VK_PROBAR(agregar(almacen, solicitud, contexto, accion, FASE_INICIADA, entidad, entidad_id, datos));
  VK_PROBAR(agregar(almacen, solicitud, contexto, accion, FASE_COMPLETADA, entidad, entidad_id, datos));
  return {};
}

}  // namespace auditoria
