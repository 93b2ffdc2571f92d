/*
 * Keeps two logs in the store, the station's settings and its Ed25519 identity, and signs and
 * verifies messages with such keys. Saving appends a record and reading takes the last one, so
 * nothing is edited in place. Both kinds of reading have to tell a log with nothing in it from one
 * whose records do not open, and each offers a strict and a lenient way to treat the second case.
 * The commands at the end work on the open session's store, and a save passes the role rule, the
 * audit and the validation before it is appended.
 */
#include "equipo.hpp"

#include <openssl/err.h>

#include <initializer_list>
#include <optional>
#include <vector>

#include "almacen.hpp"
#include "auditoria.hpp"
#include "base/hex.hpp"
#include "base/reloj.hpp"
#include "base/texto.hpp"
#include "comandos.hpp"

namespace equipo {

namespace {

struct LiberarMd {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Station record

Resultado<void> validar(const Equipo& e) {
  auto uno_de = [](const std::string& v, std::initializer_list<std::string_view> l) {
    for (auto x : l)
      if (v == x) return true;
    return false;
  };
  if (texto::caracteres(e.nombre) > 60 || texto::caracteres(e.negocio) > 80) return fallo("el nombre es demasiado largo");
  if (!uno_de(e.rol, {"central", "terminal", "sin-definir"})) return fallo("rol desconocido");
  if (e.puerto < 1024) return fallo("el puerto tiene que estar por encima de 1024");
  if (!uno_de(e.idioma, {"es", "en"})) return fallo("idioma desconocido");
  if (!uno_de(e.moneda, {"ARS", "USD", "EUR"})) return fallo("moneda desconocida");
  if (!uno_de(e.modo_impuesto, {"incluido", "agregado"})) return fallo("modo de impuesto desconocido");
  if (!uno_de(e.modo_pantalla, {"si", "no", "auto"})) return fallo("modo de pantalla desconocido");
  if (texto::caracteres(e.lector_marca) > 60) return fallo("la marca del lector es demasiado larga");
  // Zero passes here, unlike for `puerto`: 0 is accepted, 1 to 1023 are refused and 1024 is
  // accepted.
  if (e.lector_puerto >= 1 && e.lector_puerto <= 1023)
    return fallo("el puerto del lector tiene que estar por encima de 1024");
  if (!uno_de(e.terminal_pago, {"stripe", "ninguno", "mercadopago_qr"})) return fallo("terminal de pago desconocido");
  return {};
}

namespace {
// Records are appended, so the last is the newest. It is moved out of the caller's vector, and an
// empty vector gives a record with the default values.
Equipo ultimo(std::vector<Equipo>& leidos) {
  Equipo e;
  if (!leidos.empty()) e = std::move(leidos.back());
  // Kinds of an earlier version that are no longer offered read as no terminal.
  if (e.terminal_pago == "stripe_local" || e.terminal_pago == "simulador") e.terminal_pago = terminal_por_defecto();
  return e;
}
}  // namespace

// A failed read gives the defaults, the same answer as an empty log. A check that must not pass on
// an unreadable record needs leer_equipo_exigente.
Equipo leer_equipo(almacen::Almacen& almacen) {
  auto leidos = almacen.leer<Equipo>(ARCHIVO, ETIQUETA);
  std::vector<Equipo> ninguno;
  return ultimo(leidos ? *leidos : ninguno);
}

// An empty list can mean that nothing was saved or that what was saved did not open, so the raw
// file decides. No file or an empty one gives the defaults; if there are bytes, the strict read
// supplies the error to return.
Resultado<Equipo> leer_equipo_exigente(almacen::Almacen& almacen) {
  VK_TOMAR(auto leidos, almacen.leer<Equipo>(ARCHIVO, ETIQUETA));
  if (leidos.empty()) {
    VK_TOMAR(auto datos, almacen.leer_archivo(ARCHIVO));
    if (datos && !datos->empty()) {
      auto estricto = almacen.leer_estricto<Equipo>(ARCHIVO, ETIQUETA);
      // A first record cut short by a crash was never saved: the station still has its defaults.
      if (!estricto && estricto.error() != almacen::TEXTO_TRUNCADO) return fallo(estricto.error());
    }
  }
  return ultimo(leidos);
}

// Validation comes first, so a refused record never reaches the log. Any time the caller put in
// `guardado_en` is replaced, and the returned copy carries the new one.
Resultado<Equipo> guardar_equipo(almacen::Almacen& almacen, Equipo e) {
  VK_PROBAR(validar(e));
  e.guardado_en = reloj::ahora_ms();
  VK_PROBAR(almacen.agregar(ARCHIVO, ETIQUETA, e));
  return e;
}

// ---------------------------------------------------------------------------------------------
// Station identity

namespace {

// Whether the log holds at least one whole record, readable or not.
Resultado<bool> tiene_registros(almacen::Almacen& almacen) {
  auto datos = almacen.leer_archivo(ARCHIVO_IDENTIDAD);
  // A read failure is passed on as an error; answering false would let the caller create a second
  // identity over one that exists.
  if (!datos) return fallo("la identidad local no se puede leer: " + datos.error());
  if (!*datos) return false;
  const auto& b = **datos;
  if (b.size() < almacen::CABECERA) return false;
  // The payload length is four bytes, high byte first: 0, 0, 1, 44 gives 256 + 44 = 300, and the
  // file must then hold CABECERA + 300 bytes. The 64-bit sum cannot wrap even for the largest
  // length.
  const std::uint64_t largo = (std::uint64_t{b[13]} << 24) | (std::uint64_t{b[14]} << 16) |
                              (std::uint64_t{b[15]} << 8) | std::uint64_t{b[16]};
  return almacen::CABECERA + largo <= b.size();  // a torn first record was never acknowledged
}

// Uses the last identity that opens, and otherwise creates one. The flag matters only when none
// opens: false refuses if the log holds a whole record, true appends a new key anyway, which
// changes the station's public identifier. With an empty log both values create a key.
Resultado<Identificacion> cargar_con(almacen::Almacen& almacen, bool crear_si_no_abre) {
  auto leidas = almacen.leer<Identidad>(ARCHIVO_IDENTIDAD, ETIQUETA_IDENTIDAD);
  if (!leidas) return leidas.fallo();
  if (!leidas->empty()) {
    Identidad& ultima = leidas->back();
    auto secreta = hex::de_hex(ultima.secreta);
    // Every record read holds a private key in hex, so all are wiped, not just the last. This has
    // to follow de_hex, because `ultima` refers into the same list.
    for (auto& i : *leidas) OPENSSL_cleanse(i.secreta.data(), i.secreta.size());
    if (!secreta) return fallo("la identidad local está dañada");
    Secreto bytes{std::span<const std::uint8_t>(*secreta)};
    OPENSSL_cleanse(secreta->data(), secreta->size());
    // The length is checked after the wipe, so a key of the wrong size does not stay behind in the
    // plain buffer either.
    if (bytes.size() != 32) return fallo("la identidad local no tiene el largo esperado");
    return Identificacion::desde_secreta(bytes.bytes());
  }
  if (!crear_si_no_abre) {
    VK_TOMAR(bool hay, tiene_registros(almacen));
    if (hay)
      return fallo("la identidad local no se puede abrir; no se crea otra para no cambiar el identificador de esta caja");
  }
  Secreto secreta(32);
  reloj::azar({secreta.datos(), secreta.size()});
  // The public key is derived before anything is stored, so a key that OpenSSL refuses leaves no
  // record.
  VK_TOMAR(Identificacion id, Identificacion::desde_secreta(secreta.bytes()));
  Identidad nueva{hex::a_hex(secreta.bytes()), id.publica, reloj::ahora_ms()};
  auto r = almacen.agregar(ARCHIVO_IDENTIDAD, ETIQUETA_IDENTIDAD, nueva);
  // Wiped before the result is looked at, so a failed append clears the hex too. The identity is
  // returned only once it has been stored; otherwise the next start would come up with a different
  // one.
  OPENSSL_cleanse(nueva.secreta.data(), nueva.secreta.size());
  if (!r) return r.fallo();
  return id;
}

}  // namespace

Resultado<Identificacion> Identificacion::cargar(almacen::Almacen& almacen) { return cargar_con(almacen, false); }
Resultado<Identificacion> Identificacion::cargar_o_crear(almacen::Almacen& almacen) {
  return cargar_con(almacen, true);
}

Resultado<Identificacion> Identificacion::desde_secreta(std::span<const std::uint8_t> secreta) {
  if (secreta.size() != 32) return fallo("la identidad local no tiene el largo esperado");
  EVP_PKEY* k = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secreta.data(), secreta.size());
  if (!k) {
    ERR_clear_error();
    return fallo("la identidad local está dañada");
  }
  std::uint8_t pub[32];
  std::size_t n = sizeof pub;
  // Nothing owns `k` yet, so this path must free it by hand.
  if (EVP_PKEY_get_raw_public_key(k, pub, &n) != 1 || n != 32) {
    EVP_PKEY_free(k);
    ERR_clear_error();
    return fallo("la identidad local está dañada");
  }
  Identificacion id;
  id.publica = hex::a_hex(std::span<const std::uint8_t>(pub));
  // From here the shared pointer owns the key: copies of an Identificacion share it and the last
  // one frees it.
  id.clave_ = std::shared_ptr<EVP_PKEY>(k, EVP_PKEY_free);
  return id;
}

// The digest is null and the message goes in whole, since Ed25519 in OpenSSL signs in one call and
// not in pieces. The 64 bytes come back as 128 hex characters.
std::string Identificacion::firmar(std::span<const std::uint8_t> mensaje) const {
  std::unique_ptr<EVP_MD_CTX, LiberarMd> ctx(EVP_MD_CTX_new());
  std::uint8_t firma[64];
  std::size_t n = sizeof firma;
  // Ed25519 signing of an in-memory key does not fail; abort rather than hand out a bad signature.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, clave_.get()) != 1 ||
      EVP_DigestSign(ctx.get(), firma, &n, mensaje.data(), mensaje.size()) != 1 || n != 64)
    std::abort();
  return hex::a_hex(std::span<const std::uint8_t>(firma));
}

std::string Identificacion::firmar(std::string_view mensaje) const {
  return firmar(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(mensaje.data()), mensaje.size()));
}

// Malformed input answers false just like a wrong signature, so callers cannot tell them apart.
// The key must be 64 hex characters (32 bytes) and the signature 128 (64 bytes).
bool firma_valida(std::string_view publica, std::span<const std::uint8_t> mensaje, std::string_view firma) {
  auto pub = hex::de_hex(publica);
  if (!pub || pub->size() != 32) return false;
  auto sig = hex::de_hex(firma);
  if (!sig || sig->size() != 64) return false;
  EVP_PKEY* k = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub->data(), pub->size());
  if (!k) {
    ERR_clear_error();
    return false;
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> clave(k, EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, LiberarMd> ctx(EVP_MD_CTX_new());
  // Only exactly 1 is a valid signature; an invalid point shows up here as another value.
  const bool valida = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, clave.get()) == 1 &&
                      EVP_DigestVerify(ctx.get(), sig->data(), sig->size(), mensaje.data(), mensaje.size()) == 1;
  ERR_clear_error();  // the thread's error queue is shared with TLS
  return valida;
}

bool firma_valida(std::string_view publica, std::string_view mensaje, std::string_view firma) {
  return firma_valida(
      publica, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(mensaje.data()), mensaje.size()),
      firma);
}

}  // namespace equipo

namespace equipo::comandos {

Resultado<equipo::Equipo> leer_equipo(::comandos::Contexto& c) { return equipo::leer_equipo(*c.sesion().almacen); }

Resultado<equipo::Equipo> guardar_equipo(equipo::Equipo nuevo, ::comandos::Contexto& c) {
  estado::Sesion& s = c.sesion();
  const equipo::Equipo& guardado = c.equipo();
  // Only the change of role that the central station authorises moves a central or terminal station.
  if (nuevo.rol != guardado.rol && guardado.rol != ROL_SIN_DEFINIR) return fallo(std::string(TEXTO_PAPEL));

  // Copied out before the lambda below moves `nuevo` away; built later, it could hold emptied
  // texts.
  const registro::Json datos = {{"nombre", nuevo.nombre}, {"negocio", nuevo.negocio}, {"rol", nuevo.rol},
                                {"puerto", nuevo.puerto}, {"idioma", nuevo.idioma},   {"moneda", nuevo.moneda}};
  return auditoria::ejecutar(*s.almacen, c.actor(), "configurar", "equipo", s.identificacion.publica, datos,
                             [&] { return equipo::guardar_equipo(*s.almacen, std::move(nuevo)); });
}

std::span<const ::comandos::Fila> tabla() {
  using ::comandos::S;
  // Static because the returned span only points at the rows, which must outlive the call.
  static const ::comandos::Fila filas[] = {
      ::comandos::fila<&leer_equipo>("leer_equipo", S),
      ::comandos::fila<&guardar_equipo>("guardar_equipo", S, "nuevo"),
  };
  return filas;
}

}  // namespace equipo::comandos
