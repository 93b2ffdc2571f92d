/*
 * Checks the fields of a station record and gives the station its Ed25519 identity. desde_secreta
 * turns a 32-byte secret into a key held in memory and its public half in hex; firmar signs with
 * that key, and firma_valida checks a signature from nothing but hex text and the message. Keys
 * and signatures cross this interface as hex, so both directions pass through the two helpers at
 * the top. Failed OpenSSL calls that return to the caller clear the thread's error queue first.
 */
#include "equipo.hpp"

#include <openssl/err.h>

#include <initializer_list>
#include <optional>
#include <vector>

#include "base/texto.hpp"

namespace equipo {

namespace {

// Writes two lowercase digits per byte, high half first: 0xAF gives 10 and 15, hence "af". A
// 32-byte key becomes 64 characters and a 64-byte signature 128.
std::string hex(std::span<const std::uint8_t> b) {
  static constexpr char d[] = "0123456789abcdef";
  std::string s;
  s.reserve(b.size() * 2);
  for (auto x : b) {
    s.push_back(d[x >> 4]);
    s.push_back(d[x & 15]);
  }
  return s;
}

// Accepts either letter case and ignores blanks at the ends, but not inside. Empty text gives an
// empty vector rather than a failure, so callers must check the length themselves, as firma_valida
// does.
std::optional<std::vector<std::uint8_t>> de_hex(std::string_view t) {
  auto blanco = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!t.empty() && blanco(t.front())) t.remove_prefix(1);
  while (!t.empty() && blanco(t.back())) t.remove_suffix(1);
  // An odd count has no full last pair; refusing it here also keeps t[i + 1] within the text.
  if (t.size() % 2) return std::nullopt;
  auto valor = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> r;
  for (std::size_t i = 0; i < t.size(); i += 2) {
    int a = valor(t[i]), b = valor(t[i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    // For "4F" this is 4 * 16 + 15 = 79.
    r.push_back(static_cast<std::uint8_t>(a * 16 + b));
  }
  return r;
}

// Lets unique_ptr free the digest context on every return path.
struct LiberarMd {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Station record

Resultado<void> validar(const Equipo& e) {
  // The match is exact, so "Central" or a value with a blank at the end is refused.
  auto uno_de = [](const std::string& v, std::initializer_list<std::string_view> l) {
    for (auto x : l)
      if (v == x) return true;
    return false;
  };
  // The checks run in order and stop at the first failure, so a record with several bad fields
  // reports just one.
  if (texto::caracteres(e.nombre) > 60 || texto::caracteres(e.negocio) > 80) return fallo("el nombre es demasiado largo");
  if (!uno_de(e.rol, {"central", "terminal", "sin-definir"})) return fallo("rol desconocido");
  if (e.puerto < 1024) return fallo("el puerto tiene que estar por encima de 1024");
  if (!uno_de(e.idioma, {"es", "en"})) return fallo("idioma desconocido");
  if (!uno_de(e.moneda, {"ARS", "USD", "EUR"})) return fallo("moneda desconocida");
  if (!uno_de(e.modo_impuesto, {"incluido", "agregado"})) return fallo("modo de impuesto desconocido");
  if (!uno_de(e.modo_pantalla, {"si", "no", "auto"})) return fallo("modo de pantalla desconocido");
  if (texto::caracteres(e.lector_marca) > 60) return fallo("la marca del lector es demasiado larga");
  // Zero passes, since only 1 to 1023 are refused.
  if (e.lector_puerto >= 1 && e.lector_puerto <= 1023)
    return fallo("el puerto del lector tiene que estar por encima de 1024");
  if (!uno_de(e.terminal_pago, {"stripe", "ninguno", "mercadopago_qr"})) return fallo("terminal de pago desconocido");
  return {};
}

// ---------------------------------------------------------------------------------------------
// Station identity

Resultado<Identificacion> Identificacion::desde_secreta(std::span<const std::uint8_t> secreta) {
  // The length is checked apart from the key's creation so that a wrong size gets its own text.
  if (secreta.size() != 32) return fallo("la identidad local no tiene el largo esperado");
  EVP_PKEY* k = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secreta.data(), secreta.size());
  if (!k) {
    ERR_clear_error();
    return fallo("la identidad local está dañada");
  }
  // The public half is derived from the secret, so the two cannot disagree.
  std::uint8_t pub[32];
  std::size_t n = sizeof pub;
  if (EVP_PKEY_get_raw_public_key(k, pub, &n) != 1 || n != 32) {
    // Nothing owns the key yet, so this path must free it by hand.
    EVP_PKEY_free(k);
    ERR_clear_error();
    return fallo("la identidad local está dañada");
  }
  Identificacion id;
  id.publica = hex(pub);
  // From here the key is shared: copies of the identity use the same one, and the last to go frees
  // it.
  id.clave_ = std::shared_ptr<EVP_PKEY>(k, EVP_PKEY_free);
  return id;
}

// The digest argument is null because Ed25519 does its own hashing, and the message must be passed
// whole in one call.
std::string Identificacion::firmar(std::span<const std::uint8_t> mensaje) const {
  std::unique_ptr<EVP_MD_CTX, LiberarMd> ctx(EVP_MD_CTX_new());
  std::uint8_t firma[64];
  std::size_t n = sizeof firma;
  // Ed25519 signing of an in-memory key does not fail; abort rather than hand out a bad signature.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, clave_.get()) != 1 ||
      EVP_DigestSign(ctx.get(), firma, &n, mensaje.data(), mensaje.size()) != 1 || n != 64)
    std::abort();
  return hex(firma);
}

std::string Identificacion::firmar(std::string_view mensaje) const {
  // The length comes from the view, so zero bytes inside the message are signed too.
  return firmar(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(mensaje.data()), mensaje.size()));
}

// Malformed hex, a wrong length and a signature that does not match all give plain false; the
// caller cannot tell them apart.
bool firma_valida(std::string_view publica, std::span<const std::uint8_t> mensaje, std::string_view firma) {
  auto pub = de_hex(publica);
  if (!pub || pub->size() != 32) return false;
  auto sig = de_hex(firma);
  if (!sig || sig->size() != 64) return false;
  EVP_PKEY* k = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub->data(), pub->size());
  if (!k) {
    ERR_clear_error();
    return false;
  }
  // Owns the key from here on, so no later return has to free it.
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
