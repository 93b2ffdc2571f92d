/*
 * Guards a station's data key and runs the commands that set the station up, sign people in and
 * out, and change or recover codes. The key file holds that key sealed once per person and once
 * for recovery, each time under an Argon2id key derived from a code. A command opens a wrapping,
 * builds a store over a copy of the data key, does its work as an audited event and, for setup and
 * sign-in, installs a session that owns store and key. Setup writes the key file after the user,
 * identity and business records, since its presence marks the station as configured.
 */
#include "acceso.hpp"

#include "base/hex.hpp"

#include <argon2.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "almacen.hpp"
#include "auditoria.hpp"
#include "base/plano.hpp"
#include "base/reloj.hpp"
#include "base/texto.hpp"
#include "intentos.hpp"
#include "base/sello.hpp"
#include "base/version.hpp"
#include "comandos.hpp"
#include "equipo.hpp"
#include "estado.hpp"

namespace acceso {

namespace fs = std::filesystem;

namespace {

// Calls to hex::a_hex and hex::de_hex still reach the namespace although this function has the
// same name, because lookup before :: ignores functions.
std::string hex(std::span<const std::uint8_t> b) { return hex::a_hex(b); }
void azar(std::span<std::uint8_t> destino) { reloj::azar(destino); }

// AES-256-GCM under the key derived from a code, the file's label as associated data; the tag
// follows the ciphertext.
std::optional<std::vector<std::uint8_t>> sellar(const Secreto& clave_envoltura, std::span<const std::uint8_t> nonce,
                                                const Secreto& texto) {
  // Sized for the ciphertext, as long as the input, plus the tag that gcm.sellar puts behind it.
  std::vector<std::uint8_t> salida(texto.size() + sello::LARGO_ETIQUETA);
  sello::Gcm gcm(clave_envoltura);
  if (!gcm.sellar(nonce, ETIQUETA, texto.bytes(), salida.data())) return std::nullopt;
  return salida;
}

// Opens a sealed data key; no value when authentication fails.
std::optional<Secreto> abrir(const Secreto& clave_envoltura, std::span<const std::uint8_t> nonce,
                             std::span<const std::uint8_t> sellado) {
  // Guards the subtraction below, which is unsigned and would wrap for input shorter than a tag.
  if (sellado.size() < sello::LARGO_ETIQUETA) return std::nullopt;
  Secreto texto(sellado.size() - sello::LARGO_ETIQUETA);  // wiped whatever happens
  sello::Gcm gcm(clave_envoltura);
  if (!gcm.abrir(nonce, ETIQUETA, sellado, texto.datos())) return std::nullopt;
  return texto;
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

// Matching the type as well keeps the recovery wrapping out of edits made for one login.
bool es_de(const Envoltura& e, const std::string& ref) { return e.tipo == TIPO_USUARIO && e.referencia == ref; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Key file

bool configurado(const fs::path& dir) {
  // The name alone decides: lstat does not follow links, and an error of any kind counts as no key
  // file.
  struct stat st {};
  return ::lstat((dir / ARCHIVO).c_str(), &st) == 0;
}

Resultado<ArchivoClave> leer_archivo(const fs::path& dir) {
  auto bytes = plano::leer_todo(dir / ARCHIVO);
  if (!bytes) return fallo("no se pudo leer la clave: " + bytes.error());
  auto j = registro::analizar(*bytes);
  if (!j || !j->is_object()) return fallo(std::string(TEXTO_DANADO));
  auto it = j->find("envolturas");
  // Rejects a list with a non-object entry before the typed read; other shape errors are caught by
  // registro::leer.
  if (it != j->end() && it->is_array())
    for (const auto& e : *it)
      if (!e.is_object()) return fallo(std::string(TEXTO_DANADO));
  auto a = registro::leer<ArchivoClave>(*j);
  if (!a) return fallo(std::string(TEXTO_DANADO));
  return std::move(*a);
}

std::string texto_archivo(const ArchivoClave& archivo) {
  // The replace handler keeps dump from throwing on text that is not valid UTF-8.
  return registro::escribir(archivo).dump(2, ' ', false, registro::Json::error_handler_t::replace);
}

Resultado<void> escribir_archivo(const fs::path& dir, const ArchivoClave& a) {
  auto r = plano::reemplazar(dir / ARCHIVO, texto_archivo(a));
  if (!r) return fallo("no se pudo escribir la clave: " + r.error());
  return {};
}

// Moves a file of the data directory aside under a fresh name (never one ending in ".vlk", which
// backups copy) rather than deleting it.
Resultado<void> apartar(const fs::path& dir, std::string_view nombre, std::string_view sufijo,
                        const std::string& error) {
  const fs::path origen = dir / nombre;
  struct stat st {};
  if (::lstat(origen.c_str(), &st) != 0) return fallo(error + error_sistema(errno));
  for (int intento = 0;; ++intento) {
    std::uint8_t r[4];
    azar(r);
    // With nombre "x.log" and sufijo "huerfano" the target is like "x.log.huerfano-0a1b2c3d": four
    // random bytes give eight hex digits.
    fs::path destino = dir / (std::string(nombre) + "." + std::string(sufijo) + "-" + hex(r));
    // The kernel refuses to overwrite an existing target and reports EEXIST. That case alone draws
    // a new suffix; the tenth collision, or another error, ends the loop with a failure.
    if (::renameat2(AT_FDCWD, origen.c_str(), AT_FDCWD, destino.c_str(), RENAME_NOREPLACE) == 0) break;
    if (errno != EEXIST || intento > 8) return fallo(error + error_sistema(errno));
  }
  plano::sincronizar_directorio(dir);
  return {};
}

// For a key file left without its users file, as configurar_equipo finds it after an interrupted
// setup.
Resultado<void> descartar_huerfana(const fs::path& dir) {
  return apartar(dir, ARCHIVO, "huerfana", "no se pudo descartar la clave a medias: ");
}

// The logs an interrupted setup may have appended to, sealed under a data key no key file holds.
// The store appends behind nothing that does not open, so a new setup sets them aside, whole.
Resultado<void> apartar_restos(const fs::path& dir) {
  for (std::string_view nombre : {usuarios::ARCHIVO, equipo::ARCHIVO_IDENTIDAD, equipo::ARCHIVO}) {
    struct stat st {};
    if (::lstat((dir / nombre).c_str(), &st) != 0) {
      // A log that was not yet created is normal here. It also makes a second run work: names
      // moved aside by a run that failed halfway are simply absent.
      if (errno == ENOENT) continue;
      return fallo("no se pudo apartar un registro a medias: " + error_sistema(errno));
    }
    VK_PROBAR(apartar(dir, nombre, "huerfano", "no se pudo apartar un registro a medias: "));
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Derivation and wrapping

std::string referencia(std::string_view login) {
  // Both spellings of a login must give one reference, hence the normalising before the hash.
  // abrir_sesion later finds the user from this digest alone.
  const std::string normal = texto::normalizar_login(login);
  std::uint8_t d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(normal.data()), normal.size(), d);
  return hex(d);
}

// Deterministic in code, salt and the three costs, so a wrapping can be reopened from its stored
// fields plus the code. The output serves as an AES-256 key.
Resultado<Secreto> derivar(std::string_view codigo, std::span<const std::uint8_t> sal, std::uint32_t memoria_kib,
                           std::uint32_t iteraciones, std::uint32_t paralelismo) {
  Secreto salida(LARGO_CLAVE);
  // Held in a Secreto so that the copy Argon2 needs through a non-const pointer is wiped.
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
  // The number of threads does not enter the hash, only lanes does, so this value does not affect
  // which key comes out.
  ctx.threads = 1;
  // Not stored in the wrapping though it changes the hash: existing wrappings depend on it staying
  // the same.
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

// Salt and nonce are drawn anew on each call, so wrapping the same data key twice under one code
// gives unrelated results.
Resultado<Envoltura> envolver_con(std::string_view tipo, std::string_view ref, std::string_view codigo,
                                  const Secreto& clave, Parametros p) {
  std::uint8_t sal[16];
  azar(sal);
  VK_TOMAR(Secreto clave_envoltura, derivar(codigo, sal, p.memoria_kib, p.iteraciones, p.paralelismo));
  std::uint8_t nonce[12];
  azar(nonce);
  auto sellado = sellar(clave_envoltura, nonce, clave);
  if (!sellado) return fallo("no se pudo envolver la clave de datos");
  return Envoltura{std::string(tipo), std::string(ref), hex(sal), p.memoria_kib, p.iteraciones, p.paralelismo,
                   hex(nonce), hex(*sellado)};
}

// Being weak, this definition gives way at link time to a strong one elsewhere in the program.
// Existing wrappings are not affected, since they carry their own costs; hashear is, because its
// text records none.
[[gnu::weak]] Parametros parametros_nuevos(bool de_usuario) {
  return de_usuario ? PARAMETROS_USUARIO : PARAMETROS_OTROS;
}

Resultado<Envoltura> envolver(std::string_view tipo, std::string_view ref, std::string_view codigo,
                              const Secreto& clave) {
  return envolver_con(tipo, ref, codigo, clave, parametros_nuevos(tipo == TIPO_USUARIO));
}

Resultado<Secreto> desenvolver(const Envoltura& e, std::string_view codigo) {
  auto sal = hex::de_hex(e.sal);
  // The chain stops at the first field that does not decode, which leaves cifrado empty and lets
  // one test cover all three.
  auto nonce = sal ? hex::de_hex(e.nonce) : std::nullopt;
  auto cifrado = nonce ? hex::de_hex(e.cifrado) : std::nullopt;
  if (!cifrado) return fallo("la envoltura está dañada");
  // Limits what a wrapping read from disk can demand in memory and time. The product is taken in
  // 64 bits because 65536 * 65536 would be 0 in 32 bits and pass the limit.
  if (e.memoria_kib > MEMORIA_MAXIMA_KIB || e.iteraciones > ITERACIONES_MAXIMAS ||
      std::uint64_t{e.memoria_kib} * e.iteraciones > COSTO_MAXIMO || e.paralelismo > PARALELISMO_MAXIMO)
    return fallo("la envoltura pide una derivación fuera de los límites");
  // Checked before deriving: a damaged wrapping should not cost a derivation.
  if (nonce->size() != 12) return fallo("la envoltura está dañada");
  VK_TOMAR(Secreto clave_envoltura, derivar(codigo, *sal, e.memoria_kib, e.iteraciones, e.paralelismo));
  // A wrong code yields a different key, which shows up here as a failed authentication; the same
  // result comes from altered ciphertext.
  auto texto = abrir(clave_envoltura, *nonce, *cifrado);
  if (!texto) return fallo("el código no abre la envoltura");
  if (texto->size() != LARGO_CLAVE) return fallo("la clave de datos está dañada");
  return std::move(*texto);
}

// The code alone identifies the person: each TIPO_USUARIO wrapping is tried in file order, one
// derivation apiece, and the first that opens supplies the reference. Recovery wrappings are
// skipped, so a recovery code does not sign anyone in.
Resultado<Apertura> abrir_con_codigo(const fs::path& dir, std::string_view codigo) {
  VK_TOMAR(ArchivoClave a, leer_archivo(dir));
  for (const auto& e : a.envolturas) {
    if (e.tipo != TIPO_USUARIO) continue;
    auto clave = desenvolver(e, codigo);
    if (clave) return Apertura{std::move(*clave), e.referencia};
  }
  return fallo(std::string(TEXTO_NO_ABRE));
}

// Filtering out the login's earlier wrapping before appending keeps one per login. The data key
// must be the one already in use, which the caller holds from its session or an opened wrapping.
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
  // Tested before the unchanged case below, so a file with no people left fails even when this
  // login was not in it.
  if (!queda_alguien) return fallo(std::string(TEXTO_SIN_PERSONAS));
  // Nothing was removed, so the file is not rewritten.
  if (a.envolturas.size() == antes) return {};
  return escribir_archivo(dir, a);
}

// Key and recovery code exist only in memory until confirmar seals them; the code is validated
// first, so a refused one draws no key.
Resultado<Preparacion> preparar(std::string_view codigo) {
  VK_PROBAR(validar_codigo(codigo));
  Secreto clave(LARGO_CLAVE);
  azar({clave.datos(), clave.size()});
  return Preparacion{codigo_de_recuperacion(), std::move(clave)};
}

// Both wrappings are made before the file is touched. It overwrites whatever key file is there, so
// the caller must first rule out an existing setup.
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

// Leaves the disk as it is and returns the file to write, the data key and the next recovery code.
// recuperar_acceso uses the key to check the user before it commits anything.
Resultado<RecuperacionPreparada> preparar_recuperacion(const fs::path& dir, std::string_view codigo_recuperacion_dado,
                                                       std::string_view login, std::string_view codigo_nuevo) {
  VK_PROBAR(validar_codigo(codigo_nuevo));
  VK_TOMAR(ArchivoClave a, leer_archivo(dir));
  // Points into a.envolturas, so that vector must stay unchanged until desenvolver has read it;
  // the new list is built separately in nuevo.
  const Envoltura* recuperacion = nullptr;
  for (const auto& e : a.envolturas)
    if (e.tipo == TIPO_RECUPERACION) { recuperacion = &e; break; }
  if (!recuperacion) return fallo(std::string(TEXTO_SIN_RECUPERACION));
  // Trimmed as a view and upper-cased once: the one copy of ours on the way is wiped.
  std::string en_mayusculas = texto::mayusculas(texto::recorte(codigo_recuperacion_dado));
  Secreto tecleado{std::string_view(en_mayusculas)};
  borrar(en_mayusculas);
  auto clave = desenvolver(*recuperacion, tecleado.texto());
  if (!clave) return fallo(std::string(TEXTO_RECUPERACION_NO_ABRE));
  Secreto nuevo_codigo = codigo_de_recuperacion();
  const std::string ref = referencia(login);
  ArchivoClave nuevo;
  nuevo.version = 1;
  // The old recovery wrapping fails this test as well, which makes each recovery code good for one
  // completed recovery. Other people keep their wrappings, as the data key does not change.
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
  // Requiring bytes and characters to agree excludes multi-byte text, so the subtractions of '0'
  // below give 0 to 9.
  bool forma = texto::caracteres(codigo) == LARGO_CODIGO && codigo.size() == LARGO_CODIGO;
  for (char c : codigo) forma = forma && c >= '0' && c <= '9';
  if (!forma) return fallo("el código son " + std::to_string(LARGO_CODIGO) + " dígitos, sin letras ni espacios");
  bool iguales = true, sube = true, baja = true;
  for (std::size_t i = 1; i < codigo.size(); ++i) {
    const int antes = codigo[i - 1] - '0', ahora = codigo[i] - '0';
    iguales = iguales && ahora == antes;
    // 9 is followed by 0, so 8, 9, 0, 1 is refused as rising; with + 9 in place of - 1, 1, 0, 9, 8
    // is refused as falling.
    sube = sube && ahora == (antes + 1) % 10;
    baja = baja && ahora == (antes + 9) % 10;
  }
  if (iguales) return fallo("ese código es el mismo dígito repetido; poné otro");
  if (sube || baja) return fallo("ese código es una secuencia seguida; poné otro");
  return {};
}

Secreto codigo_de_recuperacion() {
  static constexpr std::string_view ALFABETO = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
  static_assert(ALFABETO.size() == 31);
  Secreto bytes(24);
  azar({bytes.datos(), bytes.size()});
  Secreto codigo(29);
  std::size_t k = 0;
  for (std::size_t i = 0; i < 24; ++i) {
    // i = 4, 8, 12, 16 and 20 get a dash in front: 24 letters + 5 dashes fill the 29 bytes
    // exactly.
    if (i > 0 && i % 4 == 0) codigo.datos()[k++] = '-';
    // A byte of 35 gives 35 % 31 = 4, the letter E.
    codigo.datos()[k++] = static_cast<std::uint8_t>(ALFABETO[bytes.datos()[i] % 31]);
  }
  return codigo;
}

Resultado<std::string> hashear(std::string_view codigo) {
  std::uint8_t sal[16];
  azar(sal);
  const auto p = parametros_nuevos(false);
  VK_TOMAR(Secreto salida, derivar(codigo, sal, p.memoria_kib, p.iteraciones, p.paralelismo));
  // The form is salt, colon, hash, all in hex; the 16-byte salt takes the first 32 characters.
  return hex(sal) + ":" + hex(salida.bytes());
}

// ---------------------------------------------------------------------------------------------
// The session and its commands

namespace {

using registro::Json;

// A setup writes a new data key: the events of an earlier audit log would no longer open
// under it and every later audited command would fail, the one recovery code shown by then.
Resultado<void> auditoria_vacia(const fs::path& dir) {
  struct stat st {};
  if (::lstat((dir / auditoria::ARCHIVO).c_str(), &st) != 0) {
    // Only a log that is absent, or a regular file of size zero, lets setup go on. Another lstat
    // error falls through to the refusal, since it does not show that the log is empty.
    if (errno == ENOENT) return {};
  } else if (S_ISREG(st.st_mode) && st.st_size == 0) {
    return {};
  }
  return fallo("este equipo ya tiene un registro de auditoría; no se puede configurar de nuevo sin perderlo");
}

// The session it replaces is dropped under the lock; practice mode ends with it.
Resultado<void> instalar(estado::Estado& estado, estado::Sesion sesion) {
  return estado::instalar_sesion(estado, std::move(sesion));
}

}  // namespace

Resultado<EstadoAcceso> estado_acceso(::comandos::Contexto& c) {
  EstadoAcceso r;
  auto guardia = c.estado.sesion.tomar();  // an unusable lock reads as no session
  if (guardia && **guardia) {
    r.abierto = true;
    r.usuario = (**guardia)->usuario;
  }
  // Both files are required, the same test that makes configurar_equipo refuse. A key file without
  // users, or users without a key file, is an unfinished setup and reads as not configured.
  r.configurado = configurado(c.estado.directorio) && usuarios::hay_archivo(c.estado.directorio);
  return r;
}

Resultado<Configuracion> configurar_equipo(std::string negocio, std::string nombre, std::string usuario,
                                           Secreto contrasena, ::comandos::Contexto& c) {
  const fs::path& dir = c.estado.directorio;
  // A view into contrasena, which must therefore live and stay unmoved until confirmar has used
  // it.
  const std::string_view codigo = contrasena.texto();
  VK_PROBAR(usuarios::validar(usuario, nombre, usuarios::ROL_GERENTE));
  VK_PROBAR(validar_codigo(codigo));
  const std::string negocio_recortado = texto::recortar(negocio);
  // Emptiness is judged on the trimmed name but length on the name as given: 79 letters with a
  // space at each end count as 81 and are refused.
  if (negocio_recortado.empty() || texto::caracteres(negocio) > 80)
    return fallo("el nombre del negocio es obligatorio y va hasta 80 caracteres");
  const bool hay_clave = configurado(dir);
  if (hay_clave && usuarios::hay_archivo(dir)) return fallo("este equipo ya está configurado");
  // Comes before anything is moved, so a refusal over the audit log leaves the directory as it
  // was.
  VK_PROBAR(auditoria_vacia(dir));
  if (hay_clave) VK_PROBAR(descartar_huerfana(dir));
  VK_PROBAR(apartar_restos(dir));

  VK_TOMAR(Preparacion preparada, preparar(codigo));
  // The store gets its own copy, because confirmar still has to wrap this key and the session
  // takes it over at the end.
  auto almacen = almacen::Almacen::crear(dir, preparada.clave.copia());
  VK_TOMAR(usuarios::UsuarioVisible gerente,
           usuarios::crear(*almacen, {usuario, nombre, std::string(usuarios::ROL_GERENTE), codigo, "",
                                      std::string(usuarios::CREADO_EN_CONFIGURACION)}));
  VK_TOMAR(equipo::Identificacion id, equipo::Identificacion::cargar_o_crear(*almacen));
  equipo::Equipo e = equipo::leer_equipo(*almacen);
  e.negocio = negocio_recortado;
  VK_PROBAR(equipo::guardar_equipo(*almacen, std::move(e)));
  // The key file goes last: until it exists the station still reads as not set up.
  VK_PROBAR(confirmar(dir, usuario, codigo, preparada));
  // Follows the key file, so the first event of the log is sealed under a key that can be opened
  // again later.
  VK_PROBAR(auditoria::ejecutar(*almacen, {negocio_recortado, gerente.id, id.publica}, "configurar", "equipo",
                                id.publica, Json{{"rol_inicial", "gerente"}}));

  // Built before gerente is moved into the session. The recovery code is handed out here in
  // readable form; the key file holds only the wrapping derived from it.
  Configuracion respuesta{std::string(preparada.codigo_recuperacion.texto()), gerente};
  VK_PROBAR(instalar(c.estado,
                     estado::Sesion{std::move(id), std::move(gerente), std::move(almacen), std::move(preparada.clave)}));
  return respuesta;
}

Resultado<usuarios::UsuarioVisible> abrir_sesion(Secreto codigo, ::comandos::Contexto& c) {
  const fs::path dir = c.estado.directorio;
  // The whole attempt goes to intentos::probar as a callback, so it is made under that function's
  // control rather than directly.
  VK_TOMAR(Apertura apertura, intentos::probar(dir, [&] { return abrir_con_codigo(dir, codigo.texto()); }));
  auto almacen = almacen::Almacen::crear(dir, apertura.clave.copia());
  // The opened wrapping tells only the login's digest; the user record, with role and assigned
  // till, is looked up by it.
  VK_TOMAR(usuarios::UsuarioVisible usuario, usuarios::por_referencia(*almacen, apertura.referencia));
  VK_TOMAR(equipo::Identificacion id, equipo::Identificacion::cargar(*almacen));
  // Managers may use any till, and so may a user with none assigned. Anyone else must match this
  // station's public identity: a cashier assigned to "A" is refused where id.publica is "B".
  if (usuario.rol != usuarios::ROL_GERENTE && !usuario.caja_asignada.empty() && usuario.caja_asignada != id.publica)
    return fallo("ese usuario no tiene habilitada esta caja");
  const equipo::Equipo e = equipo::leer_equipo(*almacen);
  // Written before the session is installed, so if the event cannot be recorded nobody is signed
  // in.
  VK_PROBAR(auditoria::ejecutar(*almacen, {e.negocio, usuario.id, id.publica}, "login", "sesion", usuario.id,
                                Json{{"resultado", "permitido"}}));
  VK_PROBAR(instalar(c.estado, estado::Sesion{std::move(id), usuario, std::move(almacen), std::move(apertura.clave)}));
  return usuario;
}

Resultado<void> cerrar_sesion(::comandos::Contexto& c) {
  // The central server is stopped first, whatever that gives: it must not go on serving with
  // this session's data key after sign-out.
  (void)central::detener(c.estado.control_central);
  // Signing out with no session open is a success and leaves no event.
  if (!c.ranura()) return {};
  estado::Sesion& s = c.sesion();
  // Must run before the reset: s refers to the session inside the slot, and its store writes the
  // event.
  auto r = auditoria::ejecutar(*s.almacen, c.actor(), "logout", "sesion", s.usuario.id, Json::object());
  c.ranura().reset();  // dropped whether or not the event was written
  return r;
}

Resultado<std::string> recuperar_acceso(Secreto codigo, std::string usuario, Secreto contrasena,
                                        ::comandos::Contexto& c) {
  const fs::path& dir = c.estado.directorio;
  // Validates the new code and opens the recovery wrapping, with no write so far, so a wrong code
  // ends here with nothing changed.
  VK_TOMAR(RecuperacionPreparada preparada, preparar_recuperacion(dir, codigo.texto(), usuario, contrasena.texto()));
  auto almacen = almacen::Almacen::crear(dir, preparada.clave.copia());
  // The stored logins are compared in normalised form, so the typed one is brought to it first.
  // preparar_recuperacion takes it raw, as referencia normalises by itself.
  const std::string login = texto::normalizar_login(usuario);
  std::optional<usuarios::UsuarioVisible> quien;
  VK_TOMAR(auto lista, usuarios::listar(*almacen));
  for (auto& u : lista)
    if (u.usuario == login && u.activo) {
      quien = std::move(u);
      break;
    }
  // A valid recovery code is not enough: the login must belong to an active user. Stopping here
  // leaves the key file and the old recovery code in force.
  if (!quien) return fallo("el código no corresponde a un usuario activo");
  VK_TOMAR(equipo::Identificacion id, equipo::Identificacion::cargar(*almacen));
  const equipo::Equipo e = equipo::leer_equipo(*almacen);
  // Both changes run as the body of one audited event. The user record is changed first, and a
  // failure there returns before the key file is replaced.
  auto hecho = auditoria::ejecutar(*almacen, {e.negocio, quien->id, id.publica}, "recuperar_acceso", "usuario",
                                  quien->id, Json::object(), [&]() -> Resultado<void> {
                                    VK_PROBAR(usuarios::cambiar_contrasena(*almacen, quien->id, contrasena.texto()));
                                    return escribir_archivo(dir, preparada.archivo);
                                  });
  if (!hecho) return hecho.fallo();
  // The replacement recovery code, needed for the next recovery. No session is installed; the
  // person signs in afterwards with the new code.
  return std::string(preparada.codigo_recuperacion.texto());
}

// The old code is proved by opening the caller's own wrapping, not by comparing it with the
// session. Everything, the checks included, runs inside the audited callback, and the key file is
// written last.
Resultado<void> cambiar_mi_contrasena(Secreto actual, Secreto nueva, ::comandos::Contexto& c) {
  estado::Sesion& s = c.sesion();
  const fs::path& dir = c.estado.directorio;
  almacen::Almacen& almacen = *s.almacen;
  return auditoria::ejecutar(
      almacen, c.actor(), "cambiar_contrasena", "usuario", s.usuario.id, Json{{"propia", true}},
      [&]() -> Resultado<void> {
        // One text serves both a missing wrapping and a wrong current code, so the answer does not
        // tell them apart.
        const std::string incorrectos = "usuario o contraseña incorrectos";
        VK_PROBAR(validar_codigo(nueva.texto()));
        const std::string ref = referencia(s.usuario.usuario);
        VK_TOMAR(ArchivoClave leido, leer_archivo(dir));
        const Envoltura* propia = nullptr;
        for (const auto& x : leido.envolturas)
          if (es_de(x, ref)) { propia = &x; break; }
        if (!propia) return fallo(incorrectos);
        auto clave = desenvolver(*propia, actual.texto());
        if (!clave) return fallo(incorrectos);
        // Read again after the derivation, so the list that is edited and written back is the
        // newer one. propia keeps pointing into leido, which is left alone.
        VK_TOMAR(ArchivoClave nuevo, leer_archivo(dir));
        nuevo.envolturas = filtrar(nuevo.envolturas, [&](const Envoltura& x) { return !es_de(x, ref); });
        VK_TOMAR(Envoltura envuelta, envolver(TIPO_USUARIO, ref, nueva.texto(), *clave));
        nuevo.envolturas.push_back(std::move(envuelta));
        VK_PROBAR(usuarios::cambiar_contrasena(almacen, s.usuario.id, nueva.texto()));
        return escribir_archivo(dir, nuevo);
      });
}

// Reads the open session without checking for one, so it must be called with a session in place.
Resultado<Entorno> entorno(::comandos::Contexto& c) {
  const estado::Sesion& s = c.sesion();
  return Entorno{"linux", std::string(version::VERSION), (s.almacen->directorio() / "movimientos.vlk").string(),
                 s.identificacion.publica};
}

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  // Static because the returned span only points at the rows. The names after the flags match each
  // function's parameters in order, leaving out the context, so reordering a signature means
  // reordering its row: recuperar_acceso takes codigo, usuario, contrasena in both.
  static const Fila filas[] = {
      fila<&entorno>("entorno", S),
      fila<&estado_acceso>("estado_acceso", NINGUNO),
      fila<&configurar_equipo>("configurar_equipo", NINGUNO, "negocio", "nombre", "usuario", "contrasena"),
      fila<&abrir_sesion>("abrir_sesion", NINGUNO, "codigo"),
      fila<&cerrar_sesion>("cerrar_sesion", SESION_TOMADA),
      fila<&recuperar_acceso>("recuperar_acceso", W, "codigo", "usuario", "contrasena"),
      fila<&cambiar_mi_contrasena>("cambiar_mi_contrasena", W | S | FUERA_DE_PRUEBA, "actual", "nueva"),
  };
  return filas;
}

}  // namespace acceso
