/*
 * Protects one random data key by storing it sealed: each wrapping in the key file holds that key
 * encrypted under another key, derived with Argon2id from a person's code or from the recovery
 * code. Setup calls preparar, which works in memory, and then confirmar, which writes the file.
 * Opening tries a code on each person's wrapping until one yields the data key, which also tells
 * whose code it was. Access changes read the file, edit the list of wrappings and replace the file
 * whole; the data key itself stays the same.
 */
#include "acceso.hpp"

#include <argon2.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "base/plano.hpp"
#include "base/texto.hpp"

namespace acceso {

namespace fs = std::filesystem;

namespace {

// Two lower-case digits per byte, high half first: 0x4f gives "4f". de_hex reads this form back.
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

// Tolerates blanks around the text and either letter case. An odd number of digits or a foreign
// character gives no value, while empty text gives an empty vector, so a caller that needs a given
// length must check it.
std::optional<std::vector<std::uint8_t>> de_hex(std::string_view t) {
  auto blanco = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!t.empty() && blanco(t.front())) t.remove_prefix(1);
  while (!t.empty() && blanco(t.back())) t.remove_suffix(1);
  if (t.size() % 2) return std::nullopt;
  auto valor = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> r;
  r.reserve(t.size() / 2);
  for (std::size_t i = 0; i < t.size(); i += 2) {
    int a = valor(t[i]), b = valor(t[i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    // For "4f", a is 4 and b is 15, so the byte is 4 * 16 + 15 = 79, that is 0x4f.
    r.push_back(static_cast<std::uint8_t>(a * 16 + b));
  }
  return r;
}

void azar(std::span<std::uint8_t> destino) {
  // Salts, nonces and keys are filled here, so a failing generator stops the process rather than
  // leave a predictable buffer in use.
  if (RAND_bytes(destino.data(), static_cast<int>(destino.size())) != 1) std::abort();
}

struct LiberarCtx {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, LiberarCtx>;

// The label is authenticated along with the sealed key but not stored in the wrapping: changing
// ETIQUETA would stop existing wrappings from opening.
const std::uint8_t* etiqueta_bytes() { return reinterpret_cast<const std::uint8_t*>(ETIQUETA.data()); }

// AES-256-GCM over the data key; the tag follows the ciphertext.
std::optional<std::vector<std::uint8_t>> sellar(const Secreto& clave_envoltura, std::span<const std::uint8_t> nonce,
                                                const Secreto& texto) {
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  // GCM ciphertext is as long as its input, so a 32-byte key takes 32 + 16 = 48 bytes.
  std::vector<std::uint8_t> salida(texto.size() + 16);
  int n = 0, m = 0;
  // The order matters: cipher, nonce length, key and nonce, associated data (null output), text,
  // and the tag only after the final step. The second update overwrites n, so the label's length
  // does not shift where the output ends.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, clave_envoltura.datos(), nonce.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &n, etiqueta_bytes(), static_cast<int>(ETIQUETA.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), salida.data(), &n, texto.datos(), static_cast<int>(texto.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), salida.data() + n, &m) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, salida.data() + texto.size()) != 1)
    return std::nullopt;
  return salida;
}

// Opens a sealed data key; no value when authentication fails.
std::optional<Secreto> abrir(const Secreto& clave_envoltura, std::span<const std::uint8_t> nonce,
                             std::span<const std::uint8_t> sellado) {
  // With fewer bytes than a tag, the unsigned subtraction below would wrap to a huge size.
  if (sellado.size() < 16) return std::nullopt;
  const std::size_t largo = sellado.size() - 16;
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  Secreto texto(largo + 16);  // room for a final block, wiped whatever happens
  int n = 0, m = 0;
  std::uint8_t tag[16];
  std::memcpy(tag, sellado.data() + largo, 16);
  // The tag must be set before the final call, which is the one that compares it. Until then texto
  // holds unauthenticated bytes; a failure at any step returns no value, so they stay inside this
  // function.
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, clave_envoltura.datos(), nonce.data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &n, etiqueta_bytes(), static_cast<int>(ETIQUETA.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), texto.datos(), &n, sellado.data(), static_cast<int>(largo)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), texto.datos() + n, &m) != 1)
    return std::nullopt;
  // Cuts off the spare 16 bytes, because desenvolver compares the exact length.
  return Secreto(texto.bytes().first(static_cast<std::size_t>(n + m)));
}

std::string error_sistema(int e) { return std::strerror(e); }

// Keeps the wrappings that `conservar` accepts, in order.
template <class F>
std::vector<Envoltura> filtrar(const std::vector<Envoltura>& v, F conservar) {
  std::vector<Envoltura> r;
  for (const auto& e : v)
    if (conservar(e)) r.push_back(e);
  return r;
}

// The type is compared too, so a recovery wrapping does not match whatever reference it carries.
bool es_de(const Envoltura& e, const std::string& ref) { return e.tipo == TIPO_USUARIO && e.referencia == ref; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Key file

bool configurado(const fs::path& dir) {
  // lstat examines the name itself, so a symbolic link counts even when its target is gone. A
  // failed call of any kind reads as not set up.
  struct stat st {};
  return ::lstat((dir / ARCHIVO).c_str(), &st) == 0;
}

Resultado<ArchivoClave> leer_archivo(const fs::path& dir) {
  auto bytes = plano::leer_todo(dir / ARCHIVO);
  if (!bytes) return fallo("no se pudo leer la clave: " + bytes.error());
  auto j = registro::analizar(*bytes);
  if (!j || !j->is_object()) return fallo(std::string(TEXTO_DANADO));
  auto it = j->find("envolturas");
  // Every entry must be an object before the typed read below; a missing list, or one that is not
  // an array, is left for that read to judge.
  if (it != j->end() && it->is_array())
    for (const auto& e : *it)
      if (!e.is_object()) return fallo(std::string(TEXTO_DANADO));
  auto a = registro::leer<ArchivoClave>(*j);
  if (!a) return fallo(std::string(TEXTO_DANADO));
  return std::move(*a);
}

std::string texto_archivo(const ArchivoClave& archivo) {
  // Invalid UTF-8 is replaced in the output instead of making dump throw.
  return registro::escribir(archivo).dump(2, ' ', false, registro::Json::error_handler_t::replace);
}

Resultado<void> escribir_archivo(const fs::path& dir, const ArchivoClave& a) {
  auto r = plano::reemplazar(dir / ARCHIVO, texto_archivo(a));
  if (!r) return fallo("no se pudo escribir la clave: " + r.error());
  return {};
}

// Renames the key file instead of deleting it: configurado then reports false while the wrappings
// stay on disk under another name.
Resultado<void> descartar_huerfana(const fs::path& dir) {
  const fs::path origen = dir / ARCHIVO;
  struct stat st {};
  if (::lstat(origen.c_str(), &st) != 0) return fallo("no se pudo descartar la clave a medias: " + error_sistema(errno));
  for (int intento = 0;; ++intento) {
    std::uint8_t r[4];
    azar(r);
    fs::path destino = dir / ("clave.vlk.huerfana-" + hex(r));
    // RENAME_NOREPLACE makes an existing target fail with EEXIST instead of being overwritten.
    // Only that error is retried, with a new random suffix; intento runs from 0 to 9, ten tries in
    // all.
    if (::renameat2(AT_FDCWD, origen.c_str(), AT_FDCWD, destino.c_str(), RENAME_NOREPLACE) == 0) break;
    if (errno != EEXIST || intento > 8) return fallo("no se pudo descartar la clave a medias: " + error_sistema(errno));
  }
  plano::sincronizar_directorio(dir);
  return {};
}

// ---------------------------------------------------------------------------------------------
// Derivation and wrapping

std::string referencia(std::string_view login) {
  // Normalising first makes different spellings of one login reach the same reference. The result
  // is the SHA-256 digest as 64 hex digits, so the key file does not show the login itself.
  const std::string normal = texto::normalizar_login(login);
  std::uint8_t d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(normal.data()), normal.size(), d);
  return hex(d);
}

// The same inputs give the same key, which is how desenvolver recomputes the key that envolver_con
// sealed under. AES-256 reads 32 bytes from the result, so LARGO_CLAVE may not be smaller.
Resultado<Secreto> derivar(std::string_view codigo, std::span<const std::uint8_t> sal, std::uint32_t memoria_kib,
                           std::uint32_t iteraciones, std::uint32_t paralelismo) {
  Secreto salida(LARGO_CLAVE);
  // Argon2's context takes non-const pointers, hence the copies of code and salt.
  Secreto clave(codigo);
  std::vector<std::uint8_t> sal_copia(sal.begin(), sal.end());
  argon2_context ctx{};
  ctx.out = salida.datos();
  ctx.outlen = static_cast<uint32_t>(salida.size());
  ctx.pwd = clave.datos();
  ctx.pwdlen = static_cast<uint32_t>(clave.size());
  ctx.salt = sal_copia.data();
  ctx.saltlen = static_cast<uint32_t>(sal_copia.size());
  ctx.t_cost = iteraciones;
  ctx.m_cost = memoria_kib;
  ctx.lanes = paralelismo;
  // The lane count is part of the hash but the thread count is not: one thread works through the
  // lanes and gets the same key.
  ctx.threads = 1;
  // The version also enters the hash and is not recorded in the wrapping, so changing it would
  // lock out existing ones.
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  const int r = argon2_ctx(&ctx, Argon2_id);
  switch (r) {
    case ARGON2_OK: return salida;
    case ARGON2_MEMORY_TOO_LITTLE:
    case ARGON2_MEMORY_TOO_MUCH:
    case ARGON2_TIME_TOO_SMALL:
    case ARGON2_TIME_TOO_LARGE:
    case ARGON2_LANES_TOO_FEW:
    case ARGON2_LANES_TOO_MANY:
      return fallo(std::string("parámetros de derivación inválidos: ") + argon2_error_message(r));
    default: return fallo("no se pudo derivar la clave");
  }
}

Resultado<Envoltura> envolver_con(std::string_view tipo, std::string_view ref, std::string_view codigo,
                                  const Secreto& clave, Parametros p) {
  std::uint8_t sal[16];
  azar(sal);
  VK_TOMAR(Secreto clave_envoltura, derivar(codigo, sal, p.memoria_kib, p.iteraciones, p.paralelismo));
  std::uint8_t nonce[12];
  azar(nonce);
  auto sellado = sellar(clave_envoltura, nonce, clave);
  if (!sellado) return fallo("no se pudo envolver la clave de datos");
  // The costs travel with the salt, so a wrapping can still be opened after the default parameters
  // change.
  return Envoltura{std::string(tipo), std::string(ref), hex(sal), p.memoria_kib, p.iteraciones, p.paralelismo,
                   hex(nonce), hex(*sellado)};
}

Resultado<Envoltura> envolver(std::string_view tipo, std::string_view ref, std::string_view codigo,
                              const Secreto& clave) {
  // The cost for people is paid again for each person tried in abrir_con_codigo; the other one is
  // paid once per recovery attempt.
  return envolver_con(tipo, ref, codigo, clave, tipo == TIPO_USUARIO ? PARAMETROS_USUARIO : PARAMETROS_OTROS);
}

Resultado<Secreto> desenvolver(const Envoltura& e, std::string_view codigo) {
  auto sal = de_hex(e.sal);
  // Each field is decoded only if the one before it was, so testing cifrado alone covers all
  // three.
  auto nonce = sal ? de_hex(e.nonce) : std::nullopt;
  auto cifrado = nonce ? de_hex(e.cifrado) : std::nullopt;
  if (!cifrado) return fallo("la envoltura está dañada");
  // These costs come from the file, so they are bounded before any memory is committed. The
  // product needs 64 bits: 65536 * 65536 is 2^32, which would wrap to 0 in 32. Costs that are too
  // low are left for Argon2 to reject.
  if (e.memoria_kib > MEMORIA_MAXIMA_KIB || e.iteraciones > ITERACIONES_MAXIMAS ||
      std::uint64_t{e.memoria_kib} * e.iteraciones > COSTO_MAXIMO || e.paralelismo > PARALELISMO_MAXIMO)
    return fallo("la envoltura pide una derivación fuera de los límites");
  // Checked before deriving: a damaged wrapping should not cost a derivation.
  if (nonce->size() != 12) return fallo("la envoltura está dañada");
  VK_TOMAR(Secreto clave_envoltura, derivar(codigo, *sal, e.memoria_kib, e.iteraciones, e.paralelismo));
  auto texto = abrir(clave_envoltura, *nonce, *cifrado);
  if (!texto) return fallo("el código no abre la envoltura");
  if (texto->size() != LARGO_CLAVE) return fallo("la clave de datos está dañada");
  return std::move(*texto);
}

// Runs one derivation per person until a wrapping opens, so a wrong code costs the most. A damaged
// wrapping is passed over like one that does not match, and with equal codes the first in file
// order wins.
Resultado<Apertura> abrir_con_codigo(const fs::path& dir, std::string_view codigo) {
  VK_TOMAR(ArchivoClave a, leer_archivo(dir));
  for (const auto& e : a.envolturas) {
    if (e.tipo != TIPO_USUARIO) continue;
    auto clave = desenvolver(e, codigo);
    if (clave) return Apertura{std::move(*clave), e.referencia};
  }
  return fallo(std::string(TEXTO_NO_ABRE));
}

// The caller must pass the data key the other wrappings hold; it is not compared with them here.
// Any earlier wrapping of this login is replaced, so the old code stops working.
Resultado<void> dar_acceso(const fs::path& dir, std::string_view login, std::string_view codigo,
                           const Secreto& clave) {
  VK_PROBAR(validar_codigo(codigo));
  VK_TOMAR(ArchivoClave a, leer_archivo(dir));
  const std::string ref = referencia(login);
  a.envolturas = filtrar(a.envolturas, [&](const Envoltura& e) { return !es_de(e, ref); });
  VK_TOMAR(Envoltura nueva, envolver(TIPO_USUARIO, ref, codigo, clave));
  a.envolturas.push_back(std::move(nueva));
  return escribir_archivo(dir, a);
}

Resultado<void> quitar_acceso(const fs::path& dir, std::string_view login) {
  VK_TOMAR(ArchivoClave a, leer_archivo(dir));
  const std::size_t antes = a.envolturas.size();
  const std::string ref = referencia(login);
  a.envolturas = filtrar(a.envolturas, [&](const Envoltura& e) { return !es_de(e, ref); });
  bool queda_alguien = false;
  for (const auto& e : a.envolturas) queda_alguien = queda_alguien || e.tipo == TIPO_USUARIO;
  // The recovery wrapping does not count as a person. Returning before the write leaves the last
  // person's access in place.
  if (!queda_alguien) return fallo(std::string(TEXTO_SIN_PERSONAS));
  // An unknown login is a success without a write.
  if (a.envolturas.size() == antes) return {};
  return escribir_archivo(dir, a);
}

// Touches no disk: the caller can still give up, and the key is lost with the Preparacion.
Resultado<Preparacion> preparar(std::string_view codigo) {
  VK_PROBAR(validar_codigo(codigo));
  Secreto clave(LARGO_CLAVE);
  azar({clave.datos(), clave.size()});
  return Preparacion{codigo_de_recuperacion(), std::move(clave)};
}

// Seals the same data key twice before writing, so a failed derivation leaves the disk untouched.
// The file is replaced whole, along with any wrappings it held.
Resultado<void> confirmar(const fs::path& dir, std::string_view login, std::string_view codigo,
                          const Preparacion& p) {
  VK_TOMAR(Envoltura propia, envolver(TIPO_USUARIO, referencia(login), codigo, p.clave));
  VK_TOMAR(Envoltura recuperacion, envolver(TIPO_RECUPERACION, "", p.codigo_recuperacion.texto(), p.clave));
  ArchivoClave a;
  a.version = 1;
  a.envolturas.push_back(std::move(propia));
  a.envolturas.push_back(std::move(recuperacion));
  return escribir_archivo(dir, a);
}

// Writes nothing. The caller receives the new file contents and decides when to store them; until
// then the old codes stay valid.
Resultado<RecuperacionPreparada> preparar_recuperacion(const fs::path& dir, std::string_view codigo_recuperacion_dado,
                                                       std::string_view login, std::string_view codigo_nuevo) {
  VK_PROBAR(validar_codigo(codigo_nuevo));
  VK_TOMAR(ArchivoClave a, leer_archivo(dir));
  const Envoltura* recuperacion = nullptr;
  for (const auto& e : a.envolturas)
    if (e.tipo == TIPO_RECUPERACION) { recuperacion = &e; break; }
  if (!recuperacion) return fallo(std::string(TEXTO_SIN_RECUPERACION));
  // The alphabet of recovery codes is upper case, so a code typed in lower case still works. The
  // dashes were part of the derived text and must be typed.
  Secreto tecleado(texto::mayusculas(texto::recortar(codigo_recuperacion_dado)));
  auto clave = desenvolver(*recuperacion, tecleado.texto());
  if (!clave) return fallo(std::string(TEXTO_RECUPERACION_NO_ABRE));
  Secreto nuevo_codigo = codigo_de_recuperacion();
  const std::string ref = referencia(login);
  ArchivoClave nuevo;
  nuevo.version = 1;
  // Keeps the other people and drops the old recovery wrapping, so the used code opens nothing
  // once this list is written.
  nuevo.envolturas = filtrar(a.envolturas, [&](const Envoltura& e) { return e.tipo == TIPO_USUARIO && e.referencia != ref; });
  VK_TOMAR(Envoltura propia, envolver(TIPO_USUARIO, ref, codigo_nuevo, *clave));
  VK_TOMAR(Envoltura nueva_rec, envolver(TIPO_RECUPERACION, "", nuevo_codigo.texto(), *clave));
  nuevo.envolturas.push_back(std::move(propia));
  nuevo.envolturas.push_back(std::move(nueva_rec));
  return RecuperacionPreparada{std::move(nuevo_codigo), std::move(nuevo), std::move(*clave)};
}

// ---------------------------------------------------------------------------------------------
// Codes

Resultado<void> validar_codigo(std::string_view codigo) {
  // Equal character and byte counts rule out multi-byte text; past this check every char is '0' to
  // '9'.
  bool forma = texto::caracteres(codigo) == LARGO_CODIGO && codigo.size() == LARGO_CODIGO;
  for (char c : codigo) forma = forma && c >= '0' && c <= '9';
  if (!forma) return fallo("el código son " + std::to_string(LARGO_CODIGO) + " dígitos, sin letras ni espacios");
  bool iguales = true, sube = true, baja = true;
  for (std::size_t i = 1; i < codigo.size(); ++i) {
    const int antes = codigo[i - 1] - '0', ahora = codigo[i] - '0';
    iguales = iguales && ahora == antes;
    // Runs wrap around: 8, 9, 0, 1 counts as rising because (9 + 1) % 10 is 0. Adding 9 stands for
    // subtracting 1 without going negative, so 0 is followed by 9 when falling.
    sube = sube && ahora == (antes + 1) % 10;
    baja = baja && ahora == (antes + 9) % 10;
  }
  if (iguales) return fallo("ese código es el mismo dígito repetido; poné otro");
  if (sube || baja) return fallo("ese código es una secuencia seguida; poné otro");
  return {};
}

Secreto codigo_de_recuperacion() {
  // Leaves out I, L, O, 0 and 1, which are easily confused when copied by hand.
  static constexpr std::string_view ALFABETO = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
  static_assert(ALFABETO.size() == 31);
  Secreto bytes(24);
  azar({bytes.datos(), bytes.size()});
  // 24 letters plus a dash before positions 4, 8, 12, 16 and 20 make 29: six groups of four.
  Secreto codigo(29);
  std::size_t k = 0;
  for (std::size_t i = 0; i < 24; ++i) {
    if (i > 0 && i % 4 == 0) codigo.datos()[k++] = '-';
    codigo.datos()[k++] = static_cast<std::uint8_t>(ALFABETO[bytes.datos()[i] % 31]);
  }
  return codigo;
}

Resultado<std::string> hashear(std::string_view codigo) {
  std::uint8_t sal[16];
  azar(sal);
  const auto p = PARAMETROS_OTROS;
  VK_TOMAR(Secreto salida, derivar(codigo, sal, p.memoria_kib, p.iteraciones, p.paralelismo));
  // Only salt and hash are kept, so whoever checks a code against this text must derive with the
  // same PARAMETROS_OTROS.
  return hex(sal) + ":" + hex(salida.bytes());
}

}  // namespace acceso
