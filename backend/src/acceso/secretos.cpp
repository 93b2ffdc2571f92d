/*
 * Stores credentials as an append-only log of sealed JSON records, where saving and forgetting
 * both add a version and the last one read for a name wins. Reads replay the whole log through
 * `actuales`; `leer` then hands out the value itself, while `estado` reduces it to a flag, an
 * author and a time. The commands at the end work on the open session's store, and the two that
 * change something go through `configurar`, which wraps them in the audit. Plaintext is wiped at
 * each step that lets go of it.
 */
#include "secretos.hpp"

#include <openssl/crypto.h>

#include "almacen.hpp"
#include "auditoria.hpp"
#include "base/reloj.hpp"
#include "base/texto.hpp"
#include "comandos.hpp"

namespace secretos {

// Moving a short string copies its characters, so the source's value is wiped as well.
Registro::Registro(Registro&& o) noexcept
    : nombre(std::move(o.nombre)),
      valor(std::move(o.valor)),
      actualizado_por(std::move(o.actualizado_por)),
      momento(o.momento) {
  borrar(o.valor);
}

// The old value is wiped before it is overwritten, since assignment may free or only partly reuse
// its buffer. The self-check matters: without it, assigning a record to itself would wipe its own
// value.
Registro& Registro::operator=(Registro&& o) noexcept {
  if (this != &o) {
    borrar(valor);
    nombre = std::move(o.nombre);
    valor = std::move(o.valor);
    actualizado_por = std::move(o.actualizado_por);
    momento = o.momento;
    borrar(o.valor);
  }
  return *this;
}

Registro::~Registro() { borrar(valor); }


namespace {

bool es_conocido(std::string_view nombre) {
  for (auto n : NOMBRES)
    if (n == nombre) return true;
  return false;
}


// Seals and appends one version. The plaintext is built in one buffer that is wiped after, so
// the value passes through no copy of ours that outlives the call.
Resultado<void> anotar(almacen::Almacen& almacen, std::string_view nombre, std::string_view valor,
                       std::string_view por, std::uint64_t momento) {
  std::string claro;
  claro.reserve(64 + 6 * (nombre.size() + valor.size() + por.size()));
  claro += "{\"nombre\":";
  registro::agregar_cadena_json(claro, nombre);
  claro += ",\"valor\":";
  registro::agregar_cadena_json(claro, valor);
  claro += ",\"actualizado_por\":";
  registro::agregar_cadena_json(claro, por);
  claro += ",\"momento\":";
  claro += std::to_string(momento);
  claro += "}";
  auto r = almacen.agregar_claro(ARCHIVO, ETIQUETA, claro);
  // Wiped before returning, whether or not the append succeeded.
  borrar(claro);
  return r;
}

// A forgotten secret shows as not configured but keeps who forgot it and when; one without a
// record has an empty author and time 0.
SecretoVisible a_visible(std::string_view nombre, const Registro* r) {
  if (!r) return SecretoVisible{std::string(nombre), false, "", 0};
  return SecretoVisible{std::string(nombre), !r->valor.empty(), r->actualizado_por, r->momento};
}

}  // namespace

// An empty value fails the prefix test for either name, so an empty stored value can only mean
// forgotten.
Resultado<void> validar(std::string_view nombre, std::string_view v) {
  if (!es_conocido(nombre)) return fallo(std::string(TEXTO_DESCONOCIDO));
  if (v.size() > LARGO_MAXIMO) return fallo(std::string(TEXTO_LARGO));
  if (nombre == CLAVE) {
    // Tested before the general prefixes, because MARCA_LOCAL itself begins with PREFIJO_PRUEBA
    // and would otherwise pass as a test key.
    if (v.starts_with(MARCA_LOCAL)) return fallo(std::string(TEXTO_BANCO));
    if (!v.starts_with(PREFIJO_PRUEBA) && !v.starts_with(PREFIJO_REAL))
      return fallo("una clave secreta de Stripe empieza con " + std::string(PREFIJO_PRUEBA) + " o " +
                   std::string(PREFIJO_REAL));
    if (v.size() < LARGO_MINIMO_CLAVE) return fallo(std::string(TEXTO_INCOMPLETA));
  } else if (!v.starts_with(PREFIJO_LECTOR)) {
    return fallo("el identificador del lector empieza con " + std::string(PREFIJO_LECTOR));
  }
  return {};
}

Resultado<std::map<std::string, Registro, std::less<>>> actuales(const almacen::Almacen& almacen) {
  std::map<std::string, Registro, std::less<>> ultimos;
  VK_PROBAR(almacen.recorrer(ARCHIVO, ETIQUETA, [&](std::string_view claro) {
    // Straight from the wiped plaintext into the record, which wipes its value: the tree parser
    // would leave the value in its own scratch text.
    auto r = registro::leer_texto<Registro>(claro);
    // A record that does not parse is skipped, leaving the previous version of that name in place.
    if (!r) return;
    // Copied, not moved: the name serves as the map key and also stays inside the record.
    std::string nombre = r->nombre;
    ultimos.insert_or_assign(std::move(nombre), std::move(*r));
  }));
  return ultimos;
}

// The result is built before the map goes out of scope, which wipes the values of all records
// read.
Resultado<std::optional<Secreto>> leer(const almacen::Almacen& almacen, std::string_view nombre) {
  VK_TOMAR(auto todos, actuales(almacen));
  auto it = todos.find(nombre);
  if (it == todos.end() || it->second.valor.empty()) return std::optional<Secreto>();
  return std::optional<Secreto>(Secreto(std::string_view(it->second.valor)));
}

Resultado<std::vector<SecretoVisible>> estado(const almacen::Almacen& almacen) {
  VK_TOMAR(auto todos, actuales(almacen));
  std::vector<SecretoVisible> salida;
  // Walks NOMBRES rather than the log, so a name never stored still gets an entry and a stored
  // name outside the list gets none.
  for (auto n : NOMBRES) {
    auto it = todos.find(n);
    salida.push_back(a_visible(n, it == todos.end() ? nullptr : &it->second));
  }
  return salida;
}

Resultado<SecretoVisible> guardar(almacen::Almacen& almacen, std::string_view nombre, Secreto valor,
                                  std::string_view actualizado_por) {
  // The trimmed copy must be made before `valor` is emptied on the next line; from there on only
  // the trimmed text is checked and stored.
  Secreto recortado(texto::recorte(valor.texto()));
  valor = Secreto();
  VK_PROBAR(validar(nombre, recortado.texto()));
  const std::uint64_t momento = reloj::ahora_ms();
  VK_PROBAR(anotar(almacen, nombre, recortado.texto(), actualizado_por, momento));
  return SecretoVisible{std::string(nombre), true, std::string(actualizado_por), momento};
}

// Appends a version with an empty value, even if nothing was set before. It checks only the name,
// since `validar` would refuse the empty value.
Resultado<SecretoVisible> olvidar(almacen::Almacen& almacen, std::string_view nombre, std::string_view actualizado_por) {
  if (!es_conocido(nombre)) return fallo(std::string(TEXTO_DESCONOCIDO));
  const std::uint64_t momento = reloj::ahora_ms();
  VK_PROBAR(anotar(almacen, nombre, "", actualizado_por, momento));
  return SecretoVisible{std::string(nombre), false, std::string(actualizado_por), momento};
}

// ---- commands ----

Resultado<std::vector<SecretoVisible>> estado_secretos(::comandos::Contexto& c) {
  return secretos::estado(*c.sesion().almacen);
}

namespace {

// Both changing commands run inside the audit, the session lock held to the end; no write lock.
// `cambio(store, user's name)`.
template <class F>
Resultado<SecretoVisible> configurar(::comandos::Contexto& c, std::string_view nombre, bool cargado, F&& cambio) {
  estado::Sesion& s = c.sesion();
  // The audit data carries only whether a value was loaded, not the value.
  const registro::Json datos = {{"cargado", cargado}};
  return auditoria::ejecutar(*s.almacen, c.actor(), "configurar", "secreto", nombre, datos,
                             [&] { return cambio(*s.almacen, s.usuario.nombre); });
}

}  // namespace

Resultado<SecretoVisible> guardar_secreto(std::string nombre, Secreto valor, ::comandos::Contexto& c) {
  // `valor` is moved out inside the lambda, so the change can run only once.
  return configurar(c, nombre, true, [&](almacen::Almacen& a, std::string_view por) {
    return guardar(a, nombre, std::move(valor), por);
  });
}

Resultado<SecretoVisible> olvidar_secreto(std::string nombre, ::comandos::Contexto& c) {
  return configurar(c, nombre, false,
                    [&](almacen::Almacen& a, std::string_view por) { return olvidar(a, nombre, por); });
}

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  // Static because the returned span points into it.
  static const Fila filas[] = {
      fila<&estado_secretos>("estado_secretos", S),
      fila<&guardar_secreto>("guardar_secreto", G | T, "nombre", "valor"),
      fila<&olvidar_secreto>("olvidar_secreto", G | T, "nombre"),
  };
  return filas;
}

}  // namespace secretos
