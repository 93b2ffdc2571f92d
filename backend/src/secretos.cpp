/*
 * Keeps named secret settings as sealed versions appended to the store: saving and forgetting both
 * append, and readers walk the records so that the last one seen for a name wins. An empty value
 * marks a name as forgotten. Changes enter through the commands at the end, which take the session
 * lock, pass the guards and run guardar or olvidar inside the audit. Callers that only need to
 * show the state get a SecretoVisible, which tells whether a value is set, by whom and when.
 * Plaintext held in records, parsed JSON and the sealing buffer is wiped with borrar.
 */
#include "secretos.hpp"

#include <openssl/crypto.h>

#include "acceso.hpp"
#include "base/texto.hpp"
#include "almacen.hpp"
#include "auditoria.hpp"
#include "equipo.hpp"
#include "guardias.hpp"
#include "main.hpp"

namespace secretos {

Registro::Registro(Registro&& o) noexcept
    : nombre(std::move(o.nombre)),
      valor(std::move(o.valor)),
      actualizado_por(std::move(o.actualizado_por)),
      momento(o.momento) {
  // A short string is moved by copying its characters, so the source may still hold the value in
  // its own inline buffer; it is wiped now and not when that object dies.
  borrar(o.valor);
}

Registro& Registro::operator=(Registro&& o) noexcept {
  // Without this test a self-assignment would wipe the value it is meant to keep.
  if (this != &o) {
    // The old value goes first, since the move below may release its buffer with the bytes still
    // in it.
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

void borrar(std::string& s) {
  // Growing to the capacity reaches bytes a shorter value left behind, without reallocating.
  s.resize(s.capacity());
  // A plain memset on memory that is not read again may be optimized away; OPENSSL_cleanse is not.
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

namespace {

bool es_conocido(std::string_view nombre) {
  for (auto n : NOMBRES)
    if (n == nombre) return true;
  return false;
}


// JSON text of a string, escaped as the record writer does it, appended without reallocating
// when the caller reserved enough.
void agregar_cadena(std::string& salida, std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  salida.push_back('"');
  for (char ch : s) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test for
    // control characters below; as unsigned they are copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': salida += "\\\""; break;
      case '\\': salida += "\\\\"; break;
      case '\b': salida += "\\b"; break;
      case '\f': salida += "\\f"; break;
      case '\n': salida += "\\n"; break;
      case '\r': salida += "\\r"; break;
      case '\t': salida += "\\t"; break;
      default:
        if (c < 0x20) {
          salida += "\\u00";
          salida.push_back(HEX[c >> 4]);
          salida.push_back(HEX[c & 15]);
        } else {
          salida.push_back(ch);
        }
    }
  }
  salida.push_back('"');
}

// Seals and appends one version. The plaintext is built in one buffer that is wiped after, so
// the value passes through no copy of ours that outlives the call.
Resultado<void> anotar(almacen::Almacen& almacen, std::string_view nombre, std::string_view valor,
                       std::string_view por, std::uint64_t momento) {
  std::string claro;
  claro.reserve(64 + 6 * (nombre.size() + valor.size() + por.size()));
  claro += "{\"nombre\":";
  agregar_cadena(claro, nombre);
  claro += ",\"valor\":";
  agregar_cadena(claro, valor);
  claro += ",\"actualizado_por\":";
  agregar_cadena(claro, por);
  claro += ",\"momento\":";
  claro += std::to_string(momento);
  claro += "}";
  auto r = almacen.agregar_claro(ARCHIVO, ETIQUETA, claro);
  borrar(claro);
  return r;
}

// Wipes every string value in the tree, going down through arrays and objects. Object keys are
// left as they are.
void borrar_textos(registro::Json& j) {
  if (j.is_string()) {
    borrar(j.get_ref<std::string&>());
  } else if (j.is_structured()) {
    for (auto& e : j) borrar_textos(e);
  }
}

SecretoVisible a_visible(std::string_view nombre, const Registro* r) {
  // No record means the name was never set; a forgotten one has a record with an empty value, and
  // so still shows who removed it and when.
  if (!r) return SecretoVisible{std::string(nombre), false, "", 0};
  return SecretoVisible{std::string(nombre), !r->valor.empty(), r->actualizado_por, r->momento};
}

}  // namespace

Resultado<void> validar(std::string_view nombre, std::string_view v) {
  if (!es_conocido(nombre)) return fallo(std::string(TEXTO_DESCONOCIDO));
  if (v.size() > LARGO_MAXIMO) return fallo(std::string(TEXTO_LARGO));
  if (nombre == CLAVE) {
    // Tested before the prefixes so that a value with this mark gets its own message.
    if (v.starts_with(MARCA_LOCAL)) return fallo(std::string(TEXTO_BANCO));
    if (!v.starts_with(PREFIJO_PRUEBA) && !v.starts_with(PREFIJO_REAL))
      return fallo("una clave secreta de Stripe empieza con " + std::string(PREFIJO_PRUEBA) + " o " +
                   std::string(PREFIJO_REAL));
    if (v.size() < LARGO_MINIMO_CLAVE) return fallo(std::string(TEXTO_INCOMPLETA));
  } else if (!v.starts_with(PREFIJO_LECTOR)) {
    // Reached for every known name other than CLAVE, so a name added to NOMBRES falls under this
    // prefix rule until it gets a branch of its own.
    return fallo("el identificador del lector empieza con " + std::string(PREFIJO_LECTOR));
  }
  return {};
}

Resultado<std::map<std::string, Registro, std::less<>>> actuales(const almacen::Almacen& almacen) {
  std::map<std::string, Registro, std::less<>> ultimos;
  VK_PROBAR(almacen.recorrer(ARCHIVO, ETIQUETA, [&](std::string_view claro) {
    auto j = registro::analizar(claro);
    if (!j) return;
    auto r = registro::leer<Registro>(*j);
    // Wiped before the result is checked, so a record that parses as JSON but does not read as a
    // Registro leaves no value behind either.
    borrar_textos(*j);
    if (!r) return;
    std::string nombre = r->nombre;
    // A later record replaces the earlier one of the same name, whose value the move assignment
    // wipes. The key is a separate copy because the record's own name is moved away in the same
    // call.
    ultimos.insert_or_assign(std::move(nombre), std::move(*r));
  }));
  return ultimos;
}

Resultado<std::optional<Secreto>> leer(const almacen::Almacen& almacen, std::string_view nombre) {
  VK_TOMAR(auto todos, actuales(almacen));
  auto it = todos.find(nombre);
  // Never set and forgotten look the same to the caller: success with no secret. An error means
  // the store could not be walked.
  if (it == todos.end() || it->second.valor.empty()) return std::optional<Secreto>();
  return std::optional<Secreto>(Secreto(std::string_view(it->second.valor)));
}

Resultado<std::vector<SecretoVisible>> estado(const almacen::Almacen& almacen) {
  VK_TOMAR(auto todos, actuales(almacen));
  std::vector<SecretoVisible> salida;
  // Walking NOMBRES and not the map gives one entry per known name in a fixed order, and leaves
  // out records under names no longer known.
  for (auto n : NOMBRES) {
    auto it = todos.find(n);
    salida.push_back(a_visible(n, it == todos.end() ? nullptr : &it->second));
  }
  return salida;
}

Resultado<SecretoVisible> guardar(almacen::Almacen& almacen, std::string_view nombre, Secreto valor,
                                  std::string_view actualizado_por) {
  // Trimmed before validation, so the prefix and length rules judge exactly the text that is
  // stored.
  Secreto recortado(texto::recorte(valor.texto()));
  valor = Secreto();
  VK_PROBAR(validar(nombre, recortado.texto()));
  // One reading of the clock serves both the record and the answer, so the caller sees the same
  // moment a later estado will report.
  const std::uint64_t momento = almacen::ahora_ms();
  VK_PROBAR(anotar(almacen, nombre, recortado.texto(), actualizado_por, momento));
  return SecretoVisible{std::string(nombre), true, std::string(actualizado_por), momento};
}

Resultado<SecretoVisible> olvidar(almacen::Almacen& almacen, std::string_view nombre, std::string_view actualizado_por) {
  if (!es_conocido(nombre)) return fallo(std::string(TEXTO_DESCONOCIDO));
  const std::uint64_t momento = almacen::ahora_ms();
  // The empty value is what leer and a_visible take as not set. validar is not used here because
  // its prefix rules would refuse it.
  VK_PROBAR(anotar(almacen, nombre, "", actualizado_por, momento));
  return SecretoVisible{std::string(nombre), false, std::string(actualizado_por), momento};
}

// ---- commands ----

Resultado<std::vector<SecretoVisible>> estado_secretos(main::Estado& estado) {
  VK_TOMAR(auto sesion, estado.sesion.tomar());
  VK_TOMAR(acceso::Sesion * s, guardias::abierta(*sesion));
  // Qualified because the parameter `estado` hides the function of that name.
  return secretos::estado(*s->almacen);
}

namespace {

// The guards of both changing commands, then the change inside the audit; the session lock is
// held to the end and no write lock is taken. `cambio(store, user's name)`.
template <class F>
Resultado<SecretoVisible> configurar(main::Estado& estado, std::string_view nombre, bool cargado, F&& cambio) {
  VK_TOMAR(auto sesion, estado.sesion.tomar());
  VK_TOMAR(acceso::Sesion * s, guardias::gerente(*sesion));
  if (equipo::leer_equipo(*s->almacen).rol == "terminal") return fallo(std::string(main::TEXTO_TERMINAL));
  // The audit data says only whether a value is being set or removed, never the value itself.
  const registro::Json datos = {{"cargado", cargado}};
  const equipo::Equipo eq = equipo::leer_equipo(*s->almacen);
  const auditoria::ContextoAuditoria actor{eq.negocio, s->usuario.id, s->identificacion.publica};
  return auditoria::ejecutar(*s->almacen, actor, "configurar", "secreto", nombre, datos,
                             [&] { return cambio(*s->almacen, s->usuario.nombre); });
}

}  // namespace

Resultado<SecretoVisible> guardar_secreto(std::string nombre, std::string valor, main::Estado& estado) {
  Secreto v(valor);
  // Wiped before configurar, which may wait for the session lock, so the plain argument does not
  // stay in memory meanwhile.
  borrar(valor);
  return configurar(estado, nombre, true, [&](almacen::Almacen& a, std::string_view por) {
    // The secret is moved out of the capture, so this change can run only once.
    return guardar(a, nombre, std::move(v), por);
  });
}

Resultado<SecretoVisible> olvidar_secreto(std::string nombre, main::Estado& estado) {
  return configurar(estado, nombre, false,
                    [&](almacen::Almacen& a, std::string_view por) { return olvidar(a, nombre, por); });
}

}  // namespace secretos
