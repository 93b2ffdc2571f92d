// Certificate, local address, the signed-request check, the route handlers and the commands.
// The server itself (Beast/Asio) is in central_servidor.cpp.
#include "central.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "acceso.hpp"
#include "almacen.hpp"
#include "auditoria.hpp"
#include "base/hex.hpp"
#include "base/reloj.hpp"
#include "comandos.hpp"
#include "equipo.hpp"
#include "intentos.hpp"
#include "movimientos.hpp"
#include "vinculos.hpp"

namespace central {

using registro::Json;

// ---- certificate ----

namespace {

// Reports the oldest error in OpenSSL's queue for this thread and empties the rest, so a later
// failure is not explained by a stale one.
std::string causa_openssl() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "error desconocido";
  char b[256];
  ERR_error_string_n(e, b, sizeof b);
  return b;
}

std::string texto_bio(BIO* bio) {
  char* datos = nullptr;
  // The pointer goes into the BIO's own memory, which has no closing zero: the text is copied by
  // length, before the BIO is freed.
  const long n = BIO_get_mem_data(bio, &datos);
  return std::string(datos, static_cast<std::size_t>(n));
}

bool agregar_nombre(GENERAL_NAMES* nombres, const std::string& valor) {
  GENERAL_NAME* g = GENERAL_NAME_new();
  if (!g) return false;
  unsigned char ip[4];
  if (inet_pton(AF_INET, valor.c_str(), ip) == 1) {
    ASN1_OCTET_STRING* o = ASN1_OCTET_STRING_new();
    if (!o || !ASN1_OCTET_STRING_set(o, ip, 4)) {
      // The free functions accept null, so one branch serves both a failed allocation and a failed
      // copy.
      ASN1_OCTET_STRING_free(o);
      GENERAL_NAME_free(g);
      return false;
    }
    // From here `g` owns the string, and freeing `g` frees both; freeing `o` as well would free it
    // twice.
    GENERAL_NAME_set0_value(g, GEN_IPADD, o);
  } else {
    ASN1_IA5STRING* s = ASN1_IA5STRING_new();
    if (!s || !ASN1_STRING_set(s, valor.data(), static_cast<int>(valor.size()))) {
      ASN1_IA5STRING_free(s);
      GENERAL_NAME_free(g);
      return false;
    }
    GENERAL_NAME_set0_value(g, GEN_DNS, s);
  }
  // Once pushed, the entry belongs to the list; only a failed push leaves it to be freed here.
  if (!sk_GENERAL_NAME_push(nombres, g)) {
    GENERAL_NAME_free(g);
    return false;
  }
  return true;
}

// Makes a P-256 key and a certificate signed with that same key. Names, dates and extensions must
// be in place before the signature, which covers them all; the fingerprint and the PEM texts are
// taken after it.
Resultado<Certificado> generar() {
  const auto error = [] { return fallo("no se pudo generar el certificado: " + causa_openssl()); };
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> clave(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"),
                                                            &EVP_PKEY_free);
  if (!clave) return error();
  std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), &X509_free);
  // The version field counts from zero: 2 means X.509 version 3, the one that allows the
  // extensions added below.
  if (!x || !X509_set_version(x.get(), 2)) return error();
  const auto serie = reloj::azar(16);
  // Fifteen of the sixteen random bytes are used, a number of up to 120 bits, well within the 20
  // bytes a serial number may take.
  std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(serie.data(), 15, nullptr), &BN_free);  // positive
  if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(x.get()))) return error();
  // Fixed dates make the validity independent of this station's clock. The function picks the
  // encoding certificates require: UTCTime for years up to 2049, GeneralizedTime for later ones.
  if (!ASN1_TIME_set_string_X509(X509_getm_notBefore(x.get()), "19750101000000Z") ||
      !ASN1_TIME_set_string_X509(X509_getm_notAfter(x.get()), "40960101000000Z"))
    return error();
  X509_NAME* nombre = X509_get_subject_name(x.get());
  // The issuer is copied from the subject, so it has to be set after the common name is added;
  // equal names are what marks the certificate as self-issued.
  if (!X509_NAME_add_entry_by_txt(nombre, "CN", MBSTRING_UTF8,
                                  reinterpret_cast<const unsigned char*>("VELKORA caja central"), -1, -1, 0) ||
      !X509_set_issuer_name(x.get(), nombre) || !X509_set_pubkey(x.get(), clave.get()))
    return error();
  // The deleter frees the entries along with the list, so a return halfway through the loop below
  // leaks nothing already pushed.
  std::unique_ptr<GENERAL_NAMES, void (*)(GENERAL_NAMES*)> nombres(
      sk_GENERAL_NAME_new_null(), [](GENERAL_NAMES* g) { sk_GENERAL_NAME_pop_free(g, GENERAL_NAME_free); });
  if (!nombres) return error();
  // The address is the one this station has at the moment of generation; a certificate already
  // stored keeps the names it was made with.
  for (const std::string& n : {std::string("velkora.local"), std::string("localhost"), direccion_local()})
    if (!agregar_nombre(nombres.get(), n)) return error();
  if (!X509_add1_ext_i2d(x.get(), NID_subject_alt_name, nombres.get(), 0, X509V3_ADD_DEFAULT)) return error();
  std::unique_ptr<BASIC_CONSTRAINTS, decltype(&BASIC_CONSTRAINTS_free)> bc(BASIC_CONSTRAINTS_new(),
                                                                           &BASIC_CONSTRAINTS_free);
  // The structure is left as created, which says that this is not a certificate authority; the 1
  // marks the extension as critical, while the names above are not.
  if (!bc || !X509_add1_ext_i2d(x.get(), NID_basic_constraints, bc.get(), 1, X509V3_ADD_DEFAULT)) return error();
  // The return value is the signature's length, with 0 for failure, hence the comparison instead
  // of a plain test.
  if (X509_sign(x.get(), clave.get(), EVP_sha256()) <= 0) return error();

  Certificado c;
  unsigned char digesto[EVP_MAX_MD_SIZE];
  unsigned int largo = 0;
  if (!X509_digest(x.get(), EVP_sha256(), digesto, &largo)) return error();
  // The digest covers the whole signed certificate, so any new certificate has another
  // fingerprint, even with the same names. SHA-256 gives 32 bytes, 64 hexadecimal characters.
  c.huella = hex::a_hex(std::span<const std::uint8_t>(digesto, largo));
  std::unique_ptr<BIO, decltype(&BIO_free)> b1(BIO_new(BIO_s_mem()), &BIO_free), b2(BIO_new(BIO_s_mem()), &BIO_free);
  // No cipher and no password are given, so the key comes out as plain PEM: `clave_pem` is a
  // secret as it stands and must not be logged or answered.
  if (!b1 || !b2 || !PEM_write_bio_X509(b1.get(), x.get()) ||
      !PEM_write_bio_PrivateKey(b2.get(), clave.get(), nullptr, nullptr, 0, nullptr, nullptr))
    return error();
  c.cert_pem = texto_bio(b1.get());
  c.clave_pem = texto_bio(b2.get());
  c.creado_en = reloj::ahora_ms();
  return c;
}

}  // namespace

// Gives the last stored certificate, so the fingerprint stays the same from one start to the next.
// A new one is handed out only once its append has succeeded.
Resultado<Certificado> certificado(almacen::Almacen& almacen) {
  auto previos = almacen.leer<Certificado>(ARCHIVO_CERTIFICADO, ETIQUETA_CERTIFICADO);
  if (previos && !previos->empty()) return std::move(previos->back());
  VK_TOMAR(Certificado c, generar());
  VK_PROBAR(almacen.agregar(ARCHIVO_CERTIFICADO, ETIQUETA_CERTIFICADO, c));
  return c;
}

// Finds the address this station uses on its network by asking the system for a route: connecting
// a datagram socket sends no packet, but it fixes the source address, which is then read back.
// There is one destination for each private range, and the first that gives an address wins.
std::string direccion_local() {
  for (const char* destino : {"10.255.255.255", "192.168.255.255", "172.31.255.255"}) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) continue;
    sockaddr_in propia{};
    propia.sin_family = AF_INET;
    sockaddr_in remota{};
    remota.sin_family = AF_INET;
    remota.sin_port = htons(9);
    inet_pton(AF_INET, destino, &remota.sin_addr);
    sockaddr_in local{};
    socklen_t largo = sizeof local;
    std::string salida;
    if (::bind(s, reinterpret_cast<sockaddr*>(&propia), sizeof propia) == 0 &&
        ::connect(s, reinterpret_cast<sockaddr*>(&remota), sizeof remota) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &largo) == 0 && local.sin_addr.s_addr != 0) {
      char b[INET_ADDRSTRLEN];
      if (inet_ntop(AF_INET, &local.sin_addr, b, sizeof b)) salida = b;
    }
    ::close(s);
    if (!salida.empty()) return salida;
  }
  // With no route at all the answer is a fixed text rather than a failure, and callers use it like
  // any address.
  return std::string(SIN_DIRECCION);
}

// ---- protocol ----

std::string sha256_hex(std::string_view datos) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(datos.data()), datos.size(), d);
  return hex::a_hex(std::span<const std::uint8_t>(d, sizeof d));
}

// Builds the text a terminal signs, which both sides must form byte for byte: "POST", "/modo",
// "1700000000000", the nonce and the body's digest, joined by line breaks with none at the end.
// The time is printed from the number, so a header "+5" is signed as "5".
std::string mensaje_firmado(std::string_view metodo, std::string_view ruta, std::uint64_t momento,
                            std::string_view nonce, std::string_view cuerpo) {
  std::string m;
  // The 100 covers four line breaks, up to 20 digits of time and 64 of digest, 88 in all, so the
  // text is built in one allocation.
  m.reserve(metodo.size() + ruta.size() + nonce.size() + 100);
  m.append(metodo).append("\n").append(ruta).append("\n").append(std::to_string(momento)).append("\n");
  m.append(nonce).append("\n").append(sha256_hex(cuerpo));
  return m;
}

namespace {

Respuesta texto(unsigned estado, std::string_view t) { return {estado, std::string(t), false}; }
Respuesta json(const Json& j) { return {200, registro::compacto(j), true}; }

// A rejection leaves the terminal empty, and that is what the caller tests before using the ready
// answer.
Verificacion rechazo(unsigned estado, std::string_view t) { return {std::nullopt, texto(estado, t), std::nullopt}; }

// Reads a decimal time with an optional leading '+'; blanks, signs elsewhere or an empty text give
// nothing instead of a partial number.
std::optional<std::uint64_t> leer_momento(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(ch - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. With v =
    // 1844674407370955161 a final 5 gives exactly the largest value and passes, while a final 6 is
    // refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

// Records a nonce key unless it was already spent. The list keeps the keys by time and the index
// finds them in it, so each change must touch both. Callers hold the cache's lock, which makes
// test and insertion one step.
CacheNonces::Entrada CacheNonces::entrar(std::string clave, std::uint64_t ahora, std::size_t tope) {
  // Oldest first: the first key still inside the retention ends the purge. A key whose time lies
  // after now (the clock went back) counts as aged 0 and stays, as do those behind it.
  while (!orden_.empty()) {
    const std::uint64_t t = orden_.front().momento;
    if ((ahora > t ? ahora - t : 0) < RETENCION_NONCE) break;
    // The index entry goes first, because the key to find it by is read from the list node that
    // the next line destroys.
    indice_.erase(orden_.front().clave);
    orden_.pop_front();
  }
  if (auto it = indice_.find(clave); it != indice_.end()) {
    it->second->momento = ahora;
    // Splicing moves the node without copying it, so the iterator held in the index stays valid.
    orden_.splice(orden_.end(), orden_, it->second);  // its time is now the newest
    return Entrada::repetida;
  }
  // A full cache refuses the new key instead of dropping an old one, since a dropped nonce could
  // be used again. Repeats are looked for first, so they are still recognised when the cache is
  // full.
  if (indice_.size() >= tope) return Entrada::llena;
  orden_.push_back({std::move(clave), ahora});
  // The key was moved into the list just above, so it has to be read from there and no longer from
  // `clave`.
  indice_.emplace(orden_.back().clave, std::prev(orden_.end()));
  return Entrada::nueva;
}

// Decides whether a request comes from the terminal it names and is new. The cheap checks of form
// and time run first, then the signature, then approval, and the nonce is spent last, so a request
// refused earlier does not use up its nonce.
Verificacion verificar(Contexto& contexto, std::string_view metodo, std::string_view ruta, const Cabeceras& c,
                       std::string_view cuerpo, Aprobacion aprobacion) {
  if (c.terminal.size() != 64 || c.firma.size() != 128 || c.nonce.size() != 32) return rechazo(401, TEXTO_SIN_FIRMA);
  // The identifier is the key in lowercase hex, its one spelling: the same key in capitals would
  // be another terminal to the link register (a rejected one could ask again under it).
  for (char ch : c.terminal)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return rechazo(401, TEXTO_SIN_FIRMA);
  const auto momento = leer_momento(c.momento);
  if (!momento) return rechazo(401, TEXTO_MOMENTO);
  const std::uint64_t ahora = reloj::ahora_ms();
  // The values are unsigned, so the smaller is taken from the larger: 1000 against 1500 gives 500
  // either way instead of wrapping round.
  const std::uint64_t distancia = ahora > *momento ? ahora - *momento : *momento - ahora;
  if (distancia > VENTANA_RELOJ) return rechazo(401, TEXTO_RELOJ);
  // The signature before the cache: a request that does not come from the key it names leaves
  // nothing behind, so hosts without a key cannot fill the cache or slow its lookups.
  const std::string mensaje = mensaje_firmado(metodo, ruta, *momento, c.nonce, cuerpo);
  if (!equipo::firma_valida(c.terminal, mensaje, c.firma)) return rechazo(401, TEXTO_FIRMA);
  // The link is filled in only when approval is demanded; a route that reads it must ask for
  // `Aprobacion::exigida`.
  Verificacion v{c.terminal, {}, std::nullopt};
  const auto aprobado =
      contexto.almacen ? vinculos::aprobado(*contexto.almacen, c.terminal) : std::optional<vinculos::Vinculo>();
  if (aprobacion == Aprobacion::exigida) {
    if (!aprobado) return rechazo(403, TEXTO_NO_APROBADA);
    v.vinculo = aprobado;
  }
  // The terminal is part of the key, so two terminals that happen to choose the same nonce do not
  // block each other.
  std::string clave = c.terminal + ":" + c.nonce;
  {
    // A link approved or undone since the key's last requests: a nonce spent under the other cache
    // is spent too.
    auto otra = (aprobado ? contexto.nonces_ajenas : contexto.nonces).tomar();
    if (!otra) return rechazo(500, TEXTO_ESTADO_OCUPADO);
    if ((*otra)->contiene(clave)) return rechazo(401, TEXTO_REPETIDO);
  }
  // The other cache's lock ended with the block above, so the two are not held together and
  // requests taking them in opposite order cannot wait on each other. Approved terminals have a
  // cache of their own, which unapproved keys cannot fill.
  auto g = (aprobado ? contexto.nonces : contexto.nonces_ajenas).tomar();
  if (!g) return rechazo(500, TEXTO_ESTADO_OCUPADO);
  switch ((*g)->entrar(std::move(clave), ahora, contexto.tope_nonces)) {
    case CacheNonces::Entrada::repetida: return rechazo(401, TEXTO_REPETIDO);
    case CacheNonces::Entrada::llena: return rechazo(503, TEXTO_SATURADA);
    case CacheNonces::Entrada::nueva: break;
  }
  return v;
}

// ---- routes ----

namespace {

struct Solicitud {
  std::string nombre;
  static constexpr auto campos() { return std::tuple{registro::req("nombre", &Solicitud::nombre)}; }
};
struct Lote {
  std::vector<movimientos::MovimientoEntrante> movimientos;
  static constexpr auto campos() { return std::tuple{registro::req("movimientos", &Lote::movimientos)}; }
};
struct PedidoModo {
  std::string codigo;
  std::string rol;
  static constexpr auto campos() {
    return std::tuple{registro::req("codigo", &PedidoModo::codigo), registro::req("rol", &PedidoModo::rol)};
  }
  // Wipes the access code however the handler ends, including the early returns for a wrong role
  // or a lock-out.
  ~PedidoModo() { borrar(codigo); }
};

enum class Ruta { salud, solicitar, estado_vinculo, movimientos, modo };
struct Entrada {
  std::string_view ruta;
  std::string_view metodo;
  Ruta cual;
};
// Each path has a single method and is compared whole, so a trailing slash or a query left in the
// path would not match.
constexpr Entrada RUTAS[] = {{"/salud", "GET", Ruta::salud},
                             {"/vinculo/solicitar", "POST", Ruta::solicitar},
                             {"/vinculo/estado", "GET", Ruta::estado_vinculo},
                             {"/movimientos", "POST", Ruta::movimientos},
                             {"/modo", "POST", Ruta::modo}};

const Entrada* buscar_ruta(std::string_view ruta) {
  for (const auto& e : RUTAS)
    if (e.ruta == ruta) return &e;
  return nullptr;
}

// The audit events of one request: its own identifier, the central station's business, the
// terminal as user and station.
struct Auditoria {
  almacen::Almacen& almacen;
  std::string negocio;
  std::string terminal;
  std::string_view accion, entidad;
  std::string entidad_id;
  // Drawn once when the object is made, so the opening event and the closing or failed one carry
  // the same identifier and can be paired in the log.
  std::string solicitud = reloj::identificador(16);
  Resultado<void> agregar(std::string_view fase, const Json& datos) {
    auto r = auditoria::agregar(almacen, solicitud, {negocio, terminal, terminal}, accion, fase, entidad, entidad_id,
                                datos);
    if (!r) return fallo(r.error());
    return {};
  }
  // The text to answer for a failure m: m, or m with the audit's own failure.
  std::string fallida(const std::string& m) {
    auto r = agregar(auditoria::FASE_FALLIDA, Json{{"error", auditoria::primeros_caracteres(m, auditoria::LARGO_ERROR)}});
    if (!r) return m + "; además falló la auditoría del rechazo: " + r.error();
    return m;
  }
};

Respuesta salud() { return json(Json{{"producto", "VELKORA"}, {"rol", "central"}, {"version", "1.2.0"}}); }

Respuesta estado_vinculo(Contexto& ctx, const std::string& terminal) {
  auto v = vinculos::buscar(*ctx.almacen, terminal);
  // A terminal without a link gets a normal answer, not an error, so it can tell "never asked"
  // from a failed request.
  if (!v) return json(Json{{"estado", "sin solicitar"}, {"nombre", ""}});
  return json(Json{{"estado", v->estado}, {"nombre", v->nombre}});
}

Respuesta solicitar(Contexto& ctx, const std::string& terminal, std::string_view cuerpo) {
  auto s = registro::leer_texto<Solicitud>(cuerpo);
  if (!s) return texto(400, TEXTO_ILEGIBLE);
  auto& a = *ctx.almacen;
  // Answered without a write when it would change nothing: any host can make keys and send
  // these, and an audited request adds its events to the log, so only one that adds a pending
  // request (at most a few at a time) is written.
  if (auto ya = vinculos::sin_cambio(a, terminal, s->nombre)) {
    // Three outcomes: an empty result goes on to the write below, a failure inside it is refused
    // here, and a state inside it is answered as it stands.
    if (!*ya) return texto(429, ya->error());
    return json(Json{{"estado", **ya}});
  }
  Auditoria au{a, equipo::leer_equipo(a).negocio, terminal, "solicitar", "vinculo", terminal};
  const Json datos{{"nombre", s->nombre}};
  if (auto r = au.agregar(auditoria::FASE_INICIADA, datos); !r) return texto(429, r.error());
  auto estado = vinculos::solicitar(a, terminal, s->nombre);
  // The opening event is already written, so the failure has to be recorded too or the log would
  // show a request without an end.
  if (!estado) return texto(429, au.fallida(estado.error()));
  if (auto r = au.agregar(auditoria::FASE_COMPLETADA, datos); !r) return texto(429, r.error());
  return json(Json{{"estado", *estado}});
}

// The link was found approved by the check, just before. Three flushes whatever the batch's
// size: the "iniciada" event, the new movements in one append, the "completada" event (the seen
// mark waits for no flush of its own). The answer, given only after the last, names as taken
// only movements already on stable storage.
Respuesta recibir_movimientos(Contexto& ctx, const std::string& terminal, const vinculos::Vinculo& vinculo,
                              std::string_view cuerpo) {
  auto& a = *ctx.almacen;
  auto lote = registro::leer_texto<Lote>(cuerpo);
  if (!lote) return texto(400, TEXTO_ILEGIBLE);
  // The size is tested before the first audit event, so an oversized batch writes nothing.
  if (lote->movimientos.size() > TOPE_LOTE) return texto(413, TEXTO_LOTE);
  const equipo::Equipo propio = equipo::leer_equipo(a);
  // The body's digest serves as the entity's identifier, so a batch sent again byte for byte
  // appears in the log under the same one.
  Auditoria au{a, propio.negocio, terminal, "ingerir", "lote_movimientos", sha256_hex(cuerpo)};
  const Json datos{{"cantidad", lote->movimientos.size()}};
  if (auto r = au.agregar(auditoria::FASE_INICIADA, datos); !r) return texto(500, r.error());
  auto ingesta = movimientos::ingerir(a, terminal, vinculo.nombre, propio.moneda, lote->movimientos);
  if (!ingesta) return texto(500, au.fallida(ingesta.error()));
  vinculos::marcar_visto(a, terminal);
  if (auto r = au.agregar(auditoria::FASE_COMPLETADA, datos); !r) return texto(500, r.error());
  return json(Json{{"aceptados", ingesta->aceptados},
                   {"duplicados", ingesta->duplicados},
                   {"rechazados", ingesta->rechazados}});
}

// The terminal was found approved by the check, just before.
Respuesta cambiar_modo(Contexto& ctx, const std::string& terminal, std::string_view cuerpo) {
  auto& a = *ctx.almacen;
  auto pedido = registro::leer_texto<PedidoModo>(cuerpo);
  if (!pedido) return texto(400, TEXTO_ILEGIBLE);
  const std::string& rol = pedido->rol;
  // The role is tested before the code, so a misspelt role does not count as a failed attempt.
  if (rol != equipo::ROL_SIN_DEFINIR && rol != equipo::ROL_TERMINAL && rol != equipo::ROL_CENTRAL)
    return texto(400, TEXTO_PAPEL);
  {
    // One lock-out turn from the test to the update, shared with the sign-in of this station.
    intentos::Turno turno(ctx.directorio);
    if (auto p = turno.permitir(intentos::ahora()); !p) return texto(429, p.error());
    auto apertura = acceso::abrir_con_codigo(ctx.directorio, pedido->codigo);
    if (!apertura) {
      // A failure to open counts against the limit whatever its cause, and while the turn is still
      // held, so parallel guesses cannot pass the test before this one is counted.
      turno.fallo(intentos::ahora());
      return texto(403, TEXTO_CODIGO);
    }
    // The success is noted before the audit, so a log that cannot be written is not counted as a
    // wrong code.
    turno.acierto();
  }
  // This station only gives permission: nothing but the two audit events is written here, and the
  // answer is positive only if both were.
  Auditoria au{a, equipo::leer_equipo(a).negocio, terminal, "autorizar", "cambio_de_modo", terminal};
  const Json datos{{"rol", rol}};
  if (auto r = au.agregar(auditoria::FASE_INICIADA, datos); !r) return texto(500, r.error());
  if (auto r = au.agregar(auditoria::FASE_COMPLETADA, datos); !r) return texto(500, r.error());
  return json(Json{{"autorizado", true}});
}

}  // namespace

// Answers for an unknown path (404) or a known path with another method (405); nothing returned
// means the request goes on to its handler.
std::optional<Respuesta> encaminar(std::string_view metodo, std::string_view ruta) {
  const Entrada* e = buscar_ruta(ruta);
  if (!e) return Respuesta{404, "", false};
  if (metodo != e->metodo) return Respuesta{405, "", false};
  return std::nullopt;
}

Respuesta atender(Contexto& ctx, Pedido& p) {
  if (auto r = encaminar(p.metodo, p.ruta)) return *r;
  // The lookup cannot be null here, since an unknown path was answered on the line above.
  const Ruta cual = buscar_ruta(p.ruta)->cual;
  if (cual == Ruta::salud) return salud();
  // GET "/vinculo/estado" is signed over the empty body, whatever came with it.
  const std::string_view cuerpo = cual == Ruta::estado_vinculo ? std::string_view() : std::string_view(p.cuerpo);
  // Movements and the mode change are for approved terminals alone; the link routes are how a
  // terminal not yet approved asks and waits.
  const Aprobacion aprobacion =
      cual == Ruta::movimientos || cual == Ruta::modo ? Aprobacion::exigida : Aprobacion::no_hace_falta;
  Verificacion v = verificar(ctx, p.metodo, p.ruta, p.cabeceras, cuerpo, aprobacion);
  if (!v.terminal) return v.rechazo;
  switch (cual) {
    case Ruta::solicitar: return solicitar(ctx, *v.terminal, cuerpo);
    case Ruta::estado_vinculo: return estado_vinculo(ctx, *v.terminal);
    // The link is present because this route demanded approval above; loosening that choice would
    // leave an empty optional to be read here.
    case Ruta::movimientos: return recibir_movimientos(ctx, *v.terminal, *v.vinculo, cuerpo);
    case Ruta::modo: {
      Respuesta r = cambiar_modo(ctx, *v.terminal, cuerpo);
      // The handler reads the body through a view of this same text, so the wipe has to wait until
      // the answer is built.
      borrar(p.cuerpo);  // it carried an access code
      return r;
    }
    case Ruta::salud: break;
  }
  return salud();
}

// ---- control ----

EstadoCentral estado(almacen::Almacen& almacen, Cerrojo<Interno>& control) {
  EstadoCentral e;
  // If the lock cannot be had, port and listening flag keep their initial values and the rest of
  // the state is still given.
  auto g = control.tomar();
  if (g) {
    e.puerto = (*g)->puerto;
    e.escuchando = (*g)->escuchando;
  }
  for (const auto& v : vinculos::estado_actual(almacen)) {
    if (v.estado == vinculos::APROBADO) ++e.aprobadas;
    if (v.estado == vinculos::PENDIENTE) ++e.pendientes;
  }
  // Asking for the state can create the certificate the first time; if that fails, the fingerprint
  // is left unset and the call still succeeds.
  if (auto c = certificado(almacen)) e.huella = c->huella;
  e.direccion = direccion_local();
  return e;
}

// ---- commands ----

Resultado<EstadoCentral> estado_central(::comandos::Contexto& c) {
  return estado(*c.sesion().almacen, c.estado.control_central);
}

Resultado<EstadoCentral> iniciar_central(::comandos::Contexto& c) {
  // It would serve, and take movements and link requests into, the throw-away practice copy.
  if (c.ensayo()) return fallo(std::string(TEXTO_EN_PRACTICA));
  estado::Sesion& s = c.sesion();
  auto& a = *s.almacen;
  return auditoria::ejecutar(a, c.actor(), "conectar", "servidor_local", s.identificacion.publica, Json::object(),
                             [&]() -> Resultado<EstadoCentral> {
                               // Role and port are read inside the audited action, so a refusal
                               // for the wrong role happens within it and not before.
                               const equipo::Equipo e = equipo::leer_equipo(a);
                               if (e.rol != equipo::ROL_CENTRAL) return fallo(std::string(TEXTO_NO_CENTRAL));
                               VK_PROBAR(iniciar(c.estado.directorio, s.almacen, e.puerto, c.estado.control_central));
                               return estado(a, c.estado.control_central);
                             });
}

Resultado<EstadoCentral> detener_central(::comandos::Contexto& c) {
  estado::Sesion& s = c.sesion();
  auto& a = *s.almacen;
  return auditoria::ejecutar(a, c.actor(), "desconectar", "servidor_local", s.identificacion.publica, Json::object(),
                             [&]() -> Resultado<EstadoCentral> {
                               // No role is asked for here, so a station whose role changed while
                               // it was serving can still be stopped.
                               VK_PROBAR(detener(c.estado.control_central));
                               return estado(a, c.estado.control_central);
                             });
}

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  // Static because the returned span only points at the rows, which must outlive the call.
  static const Fila filas[] = {
      fila<&estado_central>("estado_central", S),
      fila<&iniciar_central>("iniciar_central", P | G),
      fila<&detener_central>("detener_central", S),
  };
  return filas;
}

}  // namespace central
