/*
 * Takes one sale's charge from a started operation to stored evidence of payment, with its state
 * kept in three append-only logs of the store passed to each call. A sale starts or resumes its
 * operation, obtains evidence from counted cash or from a terminal, and marks the operation with
 * the outcome. Look-ups go through folded views that give a record's position, and the record is
 * then read back from the log. Terminal answers are logged before they are checked against the
 * operation. Writers look for an existing record before appending, so repeating a completed step
 * returns what is stored. The last functions turn evidence back into a short summary.
 */
#include "cobros.hpp"

#include <openssl/sha.h>

#include <array>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <nlohmann/json.hpp>

#include "almacen.hpp"
#include "auditoria.hpp"
#include "base/hex.hpp"
#include "base/indice.hpp"
#include "base/reloj.hpp"
#include "base/texto.hpp"
#include "limites.hpp"

namespace cobros {

namespace {

bool uno_de(std::string_view v, std::initializer_list<std::string_view> opciones) {
  for (auto o : opciones)
    if (v == o) return true;
  return false;
}

// Accepts exactly 32 hexadecimal digits in either case. The text is not normalised, so the same
// digits in another case make a different identifier when records are compared.
bool es_identificador(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// The whole transition table. A pending or observed operation can become verified or observed, and
// a verified one can only become registered. Pending never jumps straight to registered, and
// nothing goes back to pending. Registered to registered is allowed so that the final mark can be
// repeated. An unknown current state permits nothing.
bool transicion_permitida(std::string_view actual, std::string_view nuevo) {
  if (actual == PENDIENTE || actual == OBSERVADO) return nuevo == VERIFICADO || nuevo == OBSERVADO;
  if (actual == VERIFICADO || actual == REGISTRADO) return nuevo == REGISTRADO;
  return false;
}

// The evidence log as every sale searches it, kept by the store's read view: where the first
// record of each operation and of each (provider, external id) pair lies in the log.
struct Evidencias {
  using Registro = EvidenciaCobro;
  // Both indexes keep the first position because evidence is never superseded: a later record with
  // the same key must not replace the one that already owns the payment.
  indice::Posiciones por_operacion{indice::Gana::primera}, por_pago{indice::Gana::primera};
  void sumar(EvidenciaCobro&& e, std::uint64_t en) {
    por_operacion.poner(e.operacion_id, en);
    por_pago.poner(almacen::clave_de_par(e.proveedor, e.id_externo), en);
  }
  bool valido() const { return por_operacion.valido() && por_pago.valido(); }
  static constexpr std::string_view PUNTO = "operaciones-pagos";
  static constexpr auto campos() {
    return std::tuple{registro::req("por_operacion", &Evidencias::por_operacion),
                      registro::req("por_pago", &Evidencias::por_pago)};
  }
};

Resultado<std::shared_ptr<const Evidencias>> evidencias(const almacen::Almacen& almacen) {
  return almacen.plegar<Evidencias>(ARCHIVO_EVIDENCIAS, ETIQUETA_EVIDENCIA);
}

// The terminal answers already kept, by provider, external id and payload hash.
struct Respuestas {
  using Registro = EventoProveedor;
  std::unordered_set<std::string> claves;
  // Used both to build the set and to query it, so the nesting of the pairs must stay the same for
  // both. Including the hash lets one external payment have several events when its answers
  // differ.
  static std::string clave(std::string_view proveedor, std::string_view id_externo, std::string_view hash) {
    return almacen::clave_de_par(almacen::clave_de_par(proveedor, id_externo), hash);
  }
  void sumar(EventoProveedor&& e) { claves.insert(clave(e.proveedor, e.id_externo, e.payload_hash)); }
};

// Where the latest version of every operation lies in the log, kept by the store's read view.
struct Operaciones {
  using Registro = OperacionCobro;
  // Unlike the evidence indexes this one does not ask for the first position, since a later record
  // of the same operation is its newer version.
  indice::Posiciones actuales;
  void sumar(OperacionCobro&& o, std::uint64_t en) { actuales.poner(o.id, en); }
  bool valido() const { return actuales.valido(); }
  static constexpr std::string_view PUNTO = "actuales";
  static constexpr auto campos() { return std::tuple{registro::req("actuales", &Operaciones::actuales)}; }
};

// The payment method's card type, as a terminal reports it.
std::string_view tipo_del_medio(std::string_view medio) {
  if (medio == CREDITO) return "credito";
  if (medio == DEBITO) return "debito";
  if (medio == QR) return "qr";
  // Cash and unknown methods have no card type. verificar_terminal refuses them before it compares
  // types, so this empty value never reaches that comparison.
  return {};
}

std::string sha256_hex(std::string_view bytes) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> d{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d.data());
  return hex::a_hex(d);
}

}  // namespace

// ---- the operation ----

Resultado<std::map<std::string, OperacionCobro, std::less<>>> operaciones_actuales(const almacen::Almacen& almacen) {
  VK_TOMAR(auto todas, almacen.leer<OperacionCobro>(ARCHIVO_OPERACIONES, ETIQUETA_OPERACION));
  std::map<std::string, OperacionCobro, std::less<>> actuales;
  for (auto& o : todas) {
    // The identifier is copied first because the record is moved in the same call. Moving o.id
    // into the key instead would leave the stored operation with an empty id.
    std::string id = o.id;
    // Records come in file order, so overwriting leaves the last version: pendiente followed by
    // verificado for one id ends as verificado.
    actuales.insert_or_assign(std::move(id), std::move(o));
  }
  return actuales;
}

Resultado<std::optional<OperacionCobro>> operacion_actual(const almacen::Almacen& almacen, std::string_view id) {
  VK_TOMAR(auto operaciones, almacen.plegar<Operaciones>(ARCHIVO_OPERACIONES, ETIQUETA_OPERACION));
  // A failed search and an absent identifier are different outcomes: the first returns an error
  // here, the second an empty optional below.
  VK_TOMAR(const auto en, operaciones->actuales.buscar(id));
  if (!en) return std::optional<OperacionCobro>();
  // The index gives just a position, so the predicate states which operation the record found
  // there has to be.
  VK_TOMAR(OperacionCobro o, almacen.leer_hallado<OperacionCobro>(ARCHIVO_OPERACIONES, ETIQUETA_OPERACION, *en,
                                                                 [&](const OperacionCobro& x) { return x.id == id; }));
  return std::optional<OperacionCobro>(std::move(o));
}

Resultado<OperacionCobro> iniciar_operacion(almacen::Almacen& almacen, std::string_view id, std::int64_t monto,
                                            std::string_view moneda, std::string_view medio,
                                            std::string_view usuario_id, std::string_view terminal_id,
                                            bool por_terminal) {
  // Every argument check comes before the first read of the log, so an invalid request neither
  // reads nor writes anything.
  if (!es_identificador(id)) return fallo(std::string(TEXTO_ID_INVALIDO));
  if (monto <= 0) return fallo(std::string(TEXTO_IMPORTE_CERO));
  VK_PROBAR(limites::validar_entero_exacto_ipc(monto, "el importe"));
  if (!uno_de(moneda, {"ARS", "USD", "EUR"})) return fallo(std::string(TEXTO_MONEDA));
  if (!uno_de(medio, {EFECTIVO, DEBITO, CREDITO, QR})) return fallo(std::string(TEXTO_MEDIO));
  // Together these two checks make cash equivalent to not using a terminal. That is why
  // por_terminal need not be stored or compared on resuming: the method already implies it.
  if (medio == EFECTIVO && por_terminal) return fallo(std::string(TEXTO_EFECTIVO_POR_TERMINAL));
  if (medio != EFECTIVO && !por_terminal) return fallo(std::string(TEXTO_SIN_TERMINAL));

  VK_TOMAR(auto actual, operacion_actual(almacen, id));
  if (actual) {
    // Compares what is fixed at the start and leaves out state, note and times. A retry therefore
    // gets back an operation that may already be verified or registered, and the caller has to
    // look at its state.
    if (actual->monto_centavos == monto && actual->moneda == moneda && actual->medio == medio &&
        actual->usuario_id == usuario_id && actual->terminal_id == terminal_id)
      return std::move(*actual);
    return fallo(std::string(TEXTO_OTRA_OPERACION));
  }

  // One clock reading serves both times, so a first version has creado_en equal to actualizado_en.
  const std::uint64_t ahora = reloj::ahora_ms();
  OperacionCobro nueva{std::string(id),         std::string(PENDIENTE),   monto, std::string(moneda),
                       std::string(medio),      std::string(usuario_id),  std::string(terminal_id),
                       ahora,                   ahora,                    ""};
  VK_PROBAR(almacen.agregar(ARCHIVO_OPERACIONES, ETIQUETA_OPERACION, nueva));
  return nueva;
}

Resultado<OperacionCobro> marcar_operacion(almacen::Almacen& almacen, const OperacionCobro& instantanea,
                                           std::string_view nuevo_estado, std::string_view observacion) {
  // Pending is missing from the list because only iniciar_operacion creates that state.
  if (!uno_de(nuevo_estado, {VERIFICADO, REGISTRADO, OBSERVADO})) return fallo(std::string(TEXTO_ESTADO));
  VK_TOMAR(auto actual, operacion_actual(almacen, instantanea.id));
  if (!actual) return fallo(std::string(TEXTO_NO_EXISTE));
  // Compares every field, times and note included. A caller making two marks in a row must pass
  // the operation returned by the first one to the second, not the one it started with.
  if (!(*actual == instantanea)) return fallo(std::string(TEXTO_CAMBIO));
  // This runs before the repeat check below, so repeating a mark works for observed and
  // registered, while marking a verified operation as verified again is refused.
  if (!transicion_permitida(actual->estado, nuevo_estado)) return fallo(std::string(TEXTO_TRANSICION));
  // Compared as received: a note longer than the cut never matches the stored one.
  if (actual->estado == nuevo_estado && actual->observacion == observacion) return std::move(*actual);

  // Starting from the stored version carries over the identifier, amount, currency, method, user,
  // station and creation time unchanged.
  OperacionCobro nueva = std::move(*actual);
  nueva.estado = std::string(nuevo_estado);
  // The returned operation holds the shortened note, exactly as appended, so it can serve as the
  // snapshot for the next mark.
  nueva.observacion = auditoria::primeros_caracteres(observacion, LARGO_OBSERVACION);
  nueva.actualizado_en = reloj::ahora_ms();
  VK_PROBAR(almacen.agregar(ARCHIVO_OPERACIONES, ETIQUETA_OPERACION, nueva));
  return nueva;
}

// ---- evidence ----

Resultado<std::optional<EvidenciaCobro>> evidencia_existente(const almacen::Almacen& almacen,
                                                             std::string_view proveedor, std::string_view id_externo,
                                                             std::string_view operacion_id) {
  VK_TOMAR(auto todas, evidencias(almacen));
  VK_TOMAR(const auto en, todas->por_pago.buscar(almacen::clave_de_par(proveedor, id_externo)));
  if (!en) return std::optional<EvidenciaCobro>();
  VK_TOMAR(EvidenciaCobro e,
           almacen.leer_hallado<EvidenciaCobro>(ARCHIVO_EVIDENCIAS, ETIQUETA_EVIDENCIA, *en,
                                                [&](const EvidenciaCobro& x) {
                                                  return x.proveedor == proveedor && x.id_externo == id_externo;
                                                }));
  // The pair was found, but its payment may belong to another operation. Failing here, rather than
  // returning none, keeps the caller from storing the same payment a second time.
  if (e.operacion_id != operacion_id) return fallo(std::string(TEXTO_PAGO_AJENO));
  return std::optional<EvidenciaCobro>(e);
}

Resultado<std::optional<EvidenciaCobro>> evidencia_de_operacion(const almacen::Almacen& almacen,
                                                                std::string_view operacion_id) {
  VK_TOMAR(auto todas, evidencias(almacen));
  // The provider plays no part in this key, so cash evidence and terminal evidence both count as
  // the operation's payment.
  VK_TOMAR(const auto en, todas->por_operacion.buscar(operacion_id));
  if (!en) return std::optional<EvidenciaCobro>();
  VK_TOMAR(EvidenciaCobro e, almacen.leer_hallado<EvidenciaCobro>(
                                 ARCHIVO_EVIDENCIAS, ETIQUETA_EVIDENCIA, *en,
                                 [&](const EvidenciaCobro& x) { return x.operacion_id == operacion_id; }));
  return std::optional<EvidenciaCobro>(std::move(e));
}

Resultado<EvidenciaCobro> verificar_efectivo(almacen::Almacen& almacen, const OperacionCobro& operacion,
                                             std::int64_t recibido) {
  if (operacion.medio != EFECTIVO) return fallo(std::string(TEXTO_EFECTIVO_MEDIO));
  if (recibido < operacion.monto_centavos) return fallo(std::string(TEXTO_NO_ALCANZA));
  VK_PROBAR(limites::validar_entero_exacto_ipc(recibido, "el importe recibido"));
  // Cash has no external identifier, so the operation's own id takes that place. This makes the
  // (provider, external id) pair unique per operation and lets cash share the look-up used for
  // terminals.
  VK_TOMAR(auto previa, evidencia_existente(almacen, PROVEEDOR_EFECTIVO, operacion.id, operacion.id));
  if (previa) {
    if (previa->importe_recibido_centavos == recibido) return std::move(*previa);
    return fallo(std::string(TEXTO_OTRO_RECIBIDO));
  }
  std::int64_t cambio = 0;
  // With 1500 due and 2000 received the change is 500. For a positive amount the earlier
  // comparison already keeps the difference in range; overflow would need a negative amount in the
  // operation passed in.
  if (__builtin_sub_overflow(recibido, operacion.monto_centavos, &cambio)) return fallo(std::string(TEXTO_CAMBIO_RANGO));

  // Fields not set below, such as the card brand, the instalments and the payload hash, keep their
  // defaults because cash has none.
  EvidenciaCobro e;
  e.id = reloj::identificador(16);
  e.operacion_id = operacion.id;
  e.proveedor = std::string(PROVEEDOR_EFECTIVO);
  e.id_externo = operacion.id;
  e.estado_externo = std::string(ESTADO_EFECTIVO);
  e.monto_centavos = operacion.monto_centavos;
  e.moneda = operacion.moneda;
  e.tipo_pago = "cash";
  e.importe_recibido_centavos = recibido;
  e.cambio_centavos = cambio;
  e.verificado_en = reloj::ahora_ms();
  VK_PROBAR(almacen.agregar(ARCHIVO_EVIDENCIAS, ETIQUETA_EVIDENCIA, e));
  return e;
}

// ---- a terminal's answer ----

std::string payload(const Autorizacion& a) { return registro::a_texto(a); }

std::string payload_minimizado(std::string_view texto) {
  // A generic value: its objects keep their keys sorted, so they come out in byte order.
  nlohmann::json j = nlohmann::json::parse(texto, nullptr, false);
  // Parsing was asked not to throw, so malformed text arrives as a discarded value and gives the
  // empty result.
  if (j.is_discarded()) return {};
  if (j.is_object()) {
    // Removes top-level members only; erasing a key that is absent does nothing.
    for (const char* k : {"card", "payer", "additional_info", "metadata"}) j.erase(k);
    auto it = j.find("point_of_interaction");
    if (it != j.end() && it->is_object()) it->erase("transaction_data");
  }
  // Writing throws when a string is not valid UTF-8; the caller then gets an empty text instead of
  // an exception.
  try {
    return j.dump();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

Resultado<EvidenciaCobro> verificar_terminal(almacen::Almacen& almacen, const OperacionCobro& operacion,
                                             const Autorizacion& r) {
  // The prefix keeps terminal providers apart from the cash provider in the shared evidence log.
  const std::string proveedor = std::string(PREFIJO_TERMINAL) + r.proveedor;
  const std::string carga = payload(r);
  if (carga.empty()) return fallo(std::string(TEXTO_CONSERVAR));
  // The hash covers the full payload in field order, while the event stores the reduced form with
  // sorted keys. Hashing the stored bytes therefore does not reproduce it.
  const std::string hash = sha256_hex(carga);

  // The answer is kept before it is judged, refusals included.
  VK_TOMAR(auto eventos, almacen.plegar<Respuestas>(ARCHIVO_EVENTOS, ETIQUETA_EVENTO));
  if (!eventos->claves.contains(Respuestas::clave(proveedor, r.id_externo, hash))) {
    const std::string minimo = payload_minimizado(carga);
    EventoProveedor ev{reloj::identificador(16),
                       proveedor,
                       r.id_externo,
                       hex::a_hex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(minimo.data()),
                                                                minimo.size())),
                       hash,
                       0,
                       reloj::ahora_ms()};
    VK_PROBAR(almacen.agregar(ARCHIVO_EVENTOS, ETIQUETA_EVENTO, ev));
  }

  if (!uno_de(operacion.medio, {QR, CREDITO, DEBITO})) return fallo(std::string(TEXTO_TERMINAL_MEDIO));
  // A refusal is an answer without a payment: its event stays in the log, but no evidence is
  // written and the caller receives an error text.
  if (!r.aprobada) {
    if (r.motivo.empty()) return fallo(std::string(TEXTO_RECHAZO));
    if (r.motivo == MOTIVO_SIN_FONDOS) return fallo(std::string(TEXTO_SIN_FONDOS));
    return fallo(std::string(TEXTO_RECHAZO) + ": " + r.motivo);
  }
  // Amount and currency must match exactly. An approval for 1499 on an operation of 1500 is
  // refused, with its event already kept.
  if (r.monto_centavos != operacion.monto_centavos) return fallo(std::string(TEXTO_OTRO_IMPORTE));
  if (r.moneda != operacion.moneda) return fallo(std::string(TEXTO_OTRA_MONEDA));
  if (r.tipo != tipo_del_medio(operacion.medio))
    return fallo("se eligió " + texto::minusculas(operacion.medio) + " y la tarjeta es de " + r.tipo);

  // The same approval verified again for this operation returns the first evidence, and one that
  // belongs to another operation fails inside the call.
  VK_TOMAR(auto previa, evidencia_existente(almacen, proveedor, r.id_externo, operacion.id));
  if (previa) return std::move(*previa);

  EvidenciaCobro e;
  e.id = reloj::identificador(16);
  e.operacion_id = operacion.id;
  e.proveedor = proveedor;
  e.id_externo = r.id_externo;
  // Joins mode and code with colons, for example "aprobada:chip:123456". datos_aprobacion splits
  // this text by position, so the two must change together.
  e.estado_externo = std::string(PREFIJO_APROBADA) + r.presentacion + ":" + r.codigo_autorizacion;
  e.monto_centavos = r.monto_centavos;
  e.moneda = operacion.moneda;
  e.cuenta_destino = r.lector;
  e.tipo_pago = r.tipo;
  e.marca_tarjeta = r.marca;
  e.ultimos_cuatro = r.ultimos_cuatro;
  e.cuotas = 1;
  e.importe_recibido_centavos = r.monto_centavos;
  e.cambio_centavos = 0;
  e.payload_hash = hash;
  e.verificado_en = reloj::ahora_ms();
  VK_PROBAR(almacen.agregar(ARCHIVO_EVIDENCIAS, ETIQUETA_EVIDENCIA, e));
  return e;
}

Resultado<EvidenciaCobro> cobrar_con_terminal(almacen::Almacen& almacen, const OperacionCobro& operacion,
                                              const FabricaTerminal& fabrica) {
  // The evidence may have been stored by an earlier attempt that failed before it could mark
  // the operation: that payment was taken, so it is the payment of this attempt too.
  VK_TOMAR(auto previa, evidencia_de_operacion(almacen, operacion.id));
  if (previa) return std::move(*previa);
  VK_TOMAR(auto terminal, fabrica());
  // The request borrows its texts from operacion, which outlives the call. The operation
  // identifier travels as the reference.
  const SolicitudCobro solicitud{operacion.moneda, operacion.id, operacion.monto_centavos};
  VK_TOMAR(Autorizacion respuesta, terminal->cobrar(solicitud));
  return verificar_terminal(almacen, operacion, respuesta);
}

// ---- summary ----

DatosAprobacion datos_aprobacion(std::string_view estado_externo) {
  std::array<std::string_view, 3> piezas{};
  std::size_t n = 0;
  std::string_view resto = estado_externo;
  // Takes at most three pieces. "aprobada:chip:123456:x" gives aprobada, chip and 123456, and the
  // rest is ignored. Without a further colon the piece is all that remains and the loop ends.
  while (n < piezas.size()) {
    const auto p = resto.find(':');
    piezas[n++] = resto.substr(0, p);
    if (p == std::string_view::npos) break;
    resto.remove_prefix(p + 1);
  }
  // Cash evidence, "confirmado_por_cajero", yields a single piece and so gives an empty result.
  // The word compared is PREFIJO_APROBADA without its colon.
  if (n < 3 || piezas[0] != "aprobada") return {};
  return DatosAprobacion{std::string(piezas[1]), std::string(piezas[2])};
}

ResumenCobro ResumenCobro::de(const EvidenciaCobro& e) {
  auto aprobacion = datos_aprobacion(e.estado_externo);
  // Filled by position with texts of one type, so a swapped pair would still compile. The code
  // comes before the mode here, the reverse of their order in DatosAprobacion.
  return ResumenCobro{e.proveedor,
                      e.marca_tarjeta,
                      e.tipo_pago,
                      e.ultimos_cuatro,
                      std::move(aprobacion.codigo_autorizacion),
                      std::move(aprobacion.presentacion)};
}

}  // namespace cobros
