/*
 * Makes, lists and verifies backups of the store's sealed files. `crear` copies them into a folder
 * with the incomplete prefix, writes a manifest of sizes and SHA-256 digests beside them, renames
 * the folder to its identifier and appends a pending event. `verificar` compares the folder with
 * its manifest and appends a verified or damaged event. `listar` joins each readable manifest with
 * the last event of its backup, so the state shown comes from the event log and not from a fresh
 * look at the copies. Creating and verifying run between audit events; listing does not.
 */
#include "respaldos.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "almacen.hpp"
#include "auditoria.hpp"
#include "equipo.hpp"
#include "base/hex.hpp"
#include "base/reloj.hpp"
#include "comandos.hpp"

namespace respaldos {

namespace fs = std::filesystem;

namespace {

std::string sistema(int e) { return std::strerror(e); }

// A file descriptor closed on every path.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // A copy would close the same number twice, the second time perhaps after the system had given
  // it to another file.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valido() const { return fd_ >= 0; }

 private:
  int fd_;
};

// An incremental SHA-256, so a file is hashed piece by piece without being held whole in memory.
// `hex` finalizes the context: call it once, after the last `agregar`.
struct Resumen {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  Resumen() { EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr); }
  void agregar(const std::uint8_t* p, std::size_t n) { EVP_DigestUpdate(ctx.get(), p, n); }
  std::string hex() {
    std::uint8_t d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx.get(), d, &n);
    return hex::a_hex(std::span<const std::uint8_t>(d, n));
  }
};

// read(2) retried while interrupted.
ssize_t leer_trozo(int fd, std::uint8_t* buf, std::size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// write(2) may take fewer bytes than asked, so the loop advances by what was written until nothing
// is left. On false, `errno` still holds the cause, which the caller puts in its message.
bool escribir_todo(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

std::string ruta_de(const fs::path& p) {
  std::string s = texto_utf8(p);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// The copy of every sealed file of the data directory and of the receipts folder, run while the
// store lock is held.
Resultado<std::vector<ArchivoManifiesto>> copia_estable(const fs::path& datos, const fs::path& incompleta) {
  std::vector<ArchivoManifiesto> archivos;
  VK_TOMAR(auto locales, archivos_vlk(datos));
  for (const auto& p : locales) {
    fs::path nombre = p.filename();
    if (nombre.empty()) return fallo("un archivo local no tiene nombre");
    VK_TOMAR(auto a, copiar_y_hashear(p, incompleta / nombre, nombre));
    archivos.push_back(std::move(a));
  }
  // A store without a receipts folder adds nothing here, because `archivos_vlk` answers a missing
  // folder with an empty list.
  VK_TOMAR(auto documentos, archivos_vlk(datos / DOCUMENTOS));
  for (const auto& p : documentos) {
    fs::path nombre = p.filename();
    if (nombre.empty()) return fallo("un documento local no tiene nombre");
    fs::path relativa = fs::path(DOCUMENTOS) / nombre;
    VK_TOMAR(auto a, copiar_y_hashear(p, incompleta / relativa, relativa));
    archivos.push_back(std::move(a));
  }
  // Data files and receipts become one list ordered by manifest path, whatever order they were
  // copied in.
  std::stable_sort(archivos.begin(), archivos.end(),
                   [](const ArchivoManifiesto& x, const ArchivoManifiesto& y) { return x.ruta < y.ruta; });
  return archivos;
}

std::string nuevo_id_evento() { return reloj::identificador(16); }

struct Entrada {
  fs::path nombre;
  fs::file_type tipo;
};

// Every entry directly in a folder with its own type (links not followed), in name order.
Resultado<std::vector<Entrada>> entradas(const fs::path& carpeta) {
  std::vector<Entrada> salida;
  std::error_code ec;
  fs::directory_iterator it(carpeta, ec);
  if (ec) return fallo("no se pudo recorrer el almacenamiento: " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fallo("no se pudo leer una entrada: " + ec.message());
    auto tipo = it->symlink_status(ec);
    if (ec) return fallo("no se pudo verificar una entrada: " + ec.message());
    salida.push_back({it->path().filename(), tipo.type()});
  }
  // A failed increment turns the iterator into the end, so the loop stops as if the folder were
  // finished. Without this check a partial listing would pass for a complete one.
  if (ec) return fallo("no se pudo leer una entrada: " + ec.message());
  std::sort(salida.begin(), salida.end(), [](const Entrada& x, const Entrada& y) { return x.nombre < y.nombre; });
  return salida;
}

// The found set of a backup folder against its manifest, then every copy's size and digest;
// the first failure's text, or nothing when the backup is whole. A backup holds only its own
// regular files and its receipts folder (a real folder of regular files): a link, a fifo, a
// device, another folder or a name the manifest does not hold makes the lists differ, and is
// never followed or opened.
std::optional<std::string> comprobar(const fs::path& carpeta, const Manifiesto& m) {
  std::set<std::string> esperados;
  for (const auto& a : m.archivos) esperados.insert(a.ruta);

  std::error_code ec;
  // The folder's own status is taken without following links, so a link standing in for the backup
  // is refused here, as is a folder that no longer exists.
  if (fs::symlink_status(carpeta, ec).type() != fs::file_type::directory) return std::string(TEXTO_LISTA);
  std::set<std::string> hallados;
  auto propias = entradas(carpeta);
  if (!propias) return propias.error();
  for (const auto& e : *propias) {
    if (e.nombre.empty()) return std::string("un archivo del respaldo no tiene nombre");
    // Receipts are recorded with their folder as prefix, the same form `copia_estable` gives them
    // in the manifest, so the two sets can be compared directly.
    if (e.nombre.native() == DOCUMENTOS && e.tipo == fs::file_type::directory) {
      auto documentos = entradas(carpeta / DOCUMENTOS);
      if (!documentos) return documentos.error();
      for (const auto& d : *documentos) {
        if (d.nombre.empty()) return std::string("un documento del respaldo no tiene nombre");
        if (d.tipo != fs::file_type::regular) return std::string(TEXTO_LISTA);
        hallados.insert(std::string(DOCUMENTOS) + "/" + ruta_de(d.nombre));
      }
    } else if (e.tipo != fs::file_type::regular) {
      return std::string(TEXTO_LISTA);
    } else if (e.nombre.native() != MANIFIESTO) {
      hallados.insert(texto_utf8(e.nombre));
    }
  }
  // Comparing the sets catches a missing file and an extra one alike, before any content is read.
  if (esperados != hallados) return std::string(TEXTO_LISTA);

  std::vector<std::uint8_t> buf(TROZO);
  for (const auto& a : m.archivos) {
    // Not through a link, and never waiting on a fifo put there since the listing.
    Descriptor fd(::open((carpeta / a.ruta).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valido()) return std::string("falta un archivo del respaldo");
    // The listing judged names; this judges the file actually opened, so one replaced by something
    // else in between is refused before it is read.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string(TEXTO_LISTA);
    Resumen h;
    std::uint64_t cuenta = 0;
    for (;;) {
      ssize_t r = leer_trozo(fd.get(), buf.data(), buf.size());
      if (r < 0) return std::string("no se pudo leer un archivo del respaldo");
      if (r == 0) break;
      h.agregar(buf.data(), static_cast<std::size_t>(r));
      // Checked before adding, since unsigned addition wraps silently. With the count at the
      // maximum minus 10 and 11 more bytes read, the sum would be 0; here the count exceeds the
      // maximum minus 11 and the call fails.
      if (cuenta > std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(r))
        return std::string(TEXTO_FUERA_DE_RANGO);
      cuenta += static_cast<std::uint64_t>(r);
    }
    // Size and digest must both match. The first file that fails ends the check, and the ones
    // after it are not read.
    if (cuenta != a.bytes || h.hex() != a.sha256) return "el archivo " + a.ruta + " no supera la verificación";
  }
  return std::nullopt;
}

}  // namespace

// A 13-digit time and 8 random bytes, at two hex digits each, give 13 + 1 + 16 = 30 characters,
// within the 20 to 64 that `identificador_valido` accepts.
std::string formar_identificador(std::uint64_t ms, const std::vector<std::uint8_t>& azar) {
  return std::to_string(ms) + "-" + hex::a_hex(azar);
}

// The identifier becomes a folder name, so only hex digits and dashes pass. Without dots or
// slashes, a text such as "../" cannot lead a path out of the backups folder.
bool identificador_valido(std::string_view id) {
  if (id.size() < 20 || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
  });
}

// The identifier is part of the label, so a manifest is written and read under the label of its
// own backup.
std::string aad_manifiesto(std::string_view id) { return std::string(PREFIJO_ETIQUETA_MANIFIESTO) + std::string(id); }

// A file name on Linux can hold any bytes. The round trip through ICU replaces invalid UTF-8
// sequences with U+FFFD, so the result can go into the manifest and into replies.
std::string texto_utf8(const fs::path& p) {
  std::string salida;
  icu::UnicodeString::fromUTF8(icu::StringPiece(p.native().data(), static_cast<int32_t>(p.native().size())))
      .toUTF8String(salida);
  return salida;
}

Resultado<std::vector<fs::path>> archivos_vlk(const fs::path& carpeta) {
  std::vector<fs::path> salida;
  std::error_code ec;
  (void)fs::status(carpeta, ec);
  // A folder whose status cannot be read, a missing one above all, gives an empty list. Once the
  // walk has begun, any failure is an error, so a copy is not made from half a listing.
  if (ec) return salida;
  fs::directory_iterator it(carpeta, ec);
  if (ec) return fallo("no se pudo recorrer el almacenamiento: " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fallo("no se pudo leer una entrada: " + ec.message());
    auto tipo = it->symlink_status(ec);
    if (ec) return fallo("no se pudo verificar una entrada: " + ec.message());
    // The type is that of the entry itself, so a link is left out even when it points to a ".vlk"
    // file.
    if (tipo.type() == fs::file_type::regular && it->path().extension() == ".vlk") salida.push_back(it->path());
  }
  if (ec) return fallo("no se pudo leer una entrada: " + ec.message());
  std::sort(salida.begin(), salida.end());
  return salida;
}

// Each piece is hashed as it is copied, so one pass gives both the copy and its digest. `ruta` is
// only the path to record in the manifest; `origen` and `destino` are the ones opened.
Resultado<ArchivoManifiesto> copiar_y_hashear(const fs::path& origen, const fs::path& destino, const fs::path& ruta) {
  fs::path padre = destino.parent_path();
  if (padre.empty()) return fallo("el archivo de respaldo no tiene directorio");
  std::error_code ec;
  fs::create_directories(padre, ec);
  if (ec) return fallo("no se pudo preparar la carpeta de respaldo: " + ec.message());
  ::chmod(padre.c_str(), 0700);

  Descriptor entrada(::open(origen.c_str(), O_RDONLY | O_CLOEXEC));
  if (!entrada.valido()) return fallo("no se pudo leer un archivo para respaldar: " + sistema(errno));
  // O_EXCL makes an existing destination a failure, so a copy never overwrites another one.
  Descriptor salida(::open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!salida.valido()) return fallo("no se pudo crear un archivo de respaldo: " + sistema(errno));

  Resumen h;
  std::uint64_t cuenta = 0;
  std::vector<std::uint8_t> buf(TROZO);
  for (;;) {
    ssize_t r = leer_trozo(entrada.get(), buf.data(), buf.size());
    if (r < 0) return fallo("no se pudo leer el archivo a respaldar: " + sistema(errno));
    if (r == 0) break;
    const auto n = static_cast<std::size_t>(r);
    h.agregar(buf.data(), n);
    if (!escribir_todo(salida.get(), buf.data(), n)) return fallo("no se pudo escribir el respaldo: " + sistema(errno));
    if (cuenta > std::numeric_limits<std::uint64_t>::max() - n) return fallo(std::string(TEXTO_FUERA_DE_RANGO));
    cuenta += n;
  }
  // The content is flushed before the entry is returned, so the manifest built from these entries
  // does not get ahead of the data it describes.
  if (::fsync(salida.get()) != 0) return fallo("no se pudo confirmar el archivo de respaldo: " + sistema(errno));
  ::fchmod(salida.get(), 0600);
  return ArchivoManifiesto{ruta_de(ruta), cuenta, h.hex()};
}

RespaldoVisible visible(const Manifiesto& m, const std::optional<EventoRespaldo>& evento) {
  std::uint64_t total = 0;
  for (const auto& a : m.archivos) {
    // The total stops at the maximum instead of wrapping, so sizes too large to add never show as
    // a small backup.
    total = a.bytes > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                          : total + a.bytes;
  }
  RespaldoVisible v;
  v.id = m.id;
  v.creado_en = m.creado_en;
  v.creado_por = m.creado_por;
  v.terminal_id = m.terminal_id;
  v.cantidad_archivos = m.archivos.size();
  v.bytes = std::to_string(total);
  // Without an event the backup shows as pending and carries no moment.
  v.integridad = evento ? evento->estado : std::string(PENDIENTE);
  if (evento) v.verificado_en = evento->momento;
  return v;
}

// Until the rename, the work stays under the incomplete prefix, so a failure midway leaves no
// half-made folder under a backup's identifier.
Resultado<RespaldoVisible> crear(almacen::Almacen& almacen, std::string_view creado_por, std::string_view terminal_id) {
  const std::string id = formar_identificador(reloj::ahora_ms(), reloj::azar(8));
  const std::string incompleta_nombre = std::string(PREFIJO_INCOMPLETO) + id;
  const fs::path carpeta = almacen.directorio() / CARPETA;
  const fs::path incompleta = carpeta / incompleta_nombre;

  std::error_code ec;
  // Made with only the owner's bits, like each backup in it; one left wider by an older version is narrowed.
  if (::mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST) return fallo("no se pudo crear el respaldo: " + sistema(errno));
  ::chmod(carpeta.c_str(), 0700);
  fs::create_directories(incompleta, ec);
  if (ec) return fallo("no se pudo crear el respaldo: " + ec.message());
  ::chmod(incompleta.c_str(), 0700);

  // Data files and receipts are copied under a single hold of the lock, so they belong to the same
  // moment. The manifest and the event are written after it is released.
  VK_TOMAR(auto archivos, almacen.con_datos_estables([&] { return copia_estable(almacen.directorio(), incompleta); }));

  Manifiesto m;
  m.version = 1;
  m.id = id;
  m.creado_en = reloj::ahora_ms();
  m.creado_por = std::string(creado_por);
  m.terminal_id = std::string(terminal_id);
  m.archivos = std::move(archivos);
  VK_PROBAR(almacen.guardar_nuevo(std::string(CARPETA) + "/" + incompleta_nombre + "/" + std::string(MANIFIESTO),
                                  aad_manifiesto(id), m));

  // Both names are in the same folder, so the rename is a single step: the backup appears under
  // its identifier with its copies and manifest already inside.
  fs::rename(incompleta, carpeta / id, ec);
  if (ec) return fallo("no se pudo confirmar la carpeta de respaldo: " + ec.message());

  EventoRespaldo ev{nuevo_id_evento(),        id, std::string(PENDIENTE), std::string(creado_por),
                    std::string(terminal_id), reloj::ahora_ms(),        std::string(DETALLE_CREADO)};
  // If this append fails the call fails too, yet the renamed folder remains. `listar` then still
  // finds it by its manifest and shows it as pending.
  VK_PROBAR(almacen.agregar(EVENTOS, ETIQUETA_EVENTO, ev));
  return visible(m, ev);
}

Resultado<Manifiesto> leer_manifiesto(const almacen::Almacen& almacen, std::string_view id) {
  // Checked before the text takes part in a path, since it can come straight from a command's
  // argument.
  if (!identificador_valido(id)) return fallo(std::string(TEXTO_ID_INVALIDO));
  return almacen.leer_unico<Manifiesto>(
      std::string(CARPETA) + "/" + std::string(id) + "/" + std::string(MANIFIESTO), aad_manifiesto(id));
}

Resultado<std::vector<RespaldoVisible>> listar(const almacen::Almacen& almacen) {
  VK_TOMAR(auto eventos, almacen.leer<EventoRespaldo>(EVENTOS, ETIQUETA_EVENTO));
  std::map<std::string, EventoRespaldo, std::less<>> ultimos;
  // A later event replaces an earlier one of the same backup: after pending, damaged and verified,
  // in that order, only verified is left.
  for (auto& e : eventos) ultimos.insert_or_assign(e.respaldo_id, std::move(e));

  std::vector<RespaldoVisible> salida;
  std::error_code ec;
  fs::directory_iterator it(almacen.directorio() / CARPETA, ec);
  // Before the first backup the folder may not exist, which is an empty list and not an error.
  if (ec) return salida;
  // A failure to read the next entry ends the walk (the iterator becomes the end).
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code ec_tipo;
    auto tipo = it->symlink_status(ec_tipo);
    if (ec_tipo || tipo.type() != fs::file_type::directory) continue;
    std::string nombre = texto_utf8(it->path().filename());
    if (!identificador_valido(nombre)) continue;
    auto m = leer_manifiesto(almacen, nombre);
    // An entry that is not a folder, whose name is not an identifier or whose manifest cannot be
    // read is skipped, so one bad backup does not hide the others.
    if (!m) continue;
    auto e = ultimos.find(nombre);
    salida.push_back(visible(*m, e == ultimos.end() ? std::nullopt : std::optional<EventoRespaldo>(e->second)));
  }
  std::stable_sort(salida.begin(), salida.end(),
                   [](const RespaldoVisible& a, const RespaldoVisible& b) { return a.creado_en > b.creado_en; });
  return salida;
}

Resultado<RespaldoVisible> verificar(almacen::Almacen& almacen, std::string_view id, std::string_view usuario_id,
                                     std::string_view terminal_id) {
  VK_TOMAR(Manifiesto m, leer_manifiesto(almacen, id));
  // The manifest must name the backup it was found in. A mismatch ends the call before any
  // comparison and leaves no event.
  if (m.version != 1 || m.id != id) return fallo(std::string(TEXTO_NO_CORRESPONDE));

  auto error = comprobar(almacen.directorio() / CARPETA / std::string(id), m);
  EventoRespaldo ev;
  ev.id = nuevo_id_evento();
  ev.respaldo_id = std::string(id);
  ev.estado = error ? std::string(DANADA) : std::string(VERIFICADA);
  ev.usuario_id = std::string(usuario_id);
  ev.terminal_id = std::string(terminal_id);
  ev.momento = reloj::ahora_ms();
  // Only the event's copy of the text is shortened; the caller gets it whole.
  ev.detalle = error ? auditoria::primeros_caracteres(*error, LARGO_DETALLE) : std::string(DETALLE_VERIFICADO);
  // The outcome is appended before a failure is returned, so damage stays on record and later
  // listings show it. If the append itself fails, its error is the answer instead.
  VK_PROBAR(almacen.agregar(EVENTOS, ETIQUETA_EVENTO, ev));
  // Damage is returned as an error, not as a result with a state, so the audit wrapper closes the
  // request with its "fallida" event.
  if (error) return fallo(*error);
  return visible(m, ev);
}

// ---- commands ----

namespace {

// Gives both commands the same entity and an empty data object, so their audit events differ by
// action and `entidad_id`. The work's own result comes back unless an audit append fails.
template <class F>
auto auditado(::comandos::Contexto& c, std::string_view accion, std::string_view entidad_id, F&& trabajo) {
  return auditoria::ejecutar(*c.sesion().almacen, c.actor(), accion, "respaldo", entidad_id, registro::Json::object(),
                             std::forward<F>(trabajo));
}

}  // namespace

Resultado<RespaldoVisible> crear_respaldo(::comandos::Contexto& c) {
  estado::Sesion& s = c.sesion();
  // The new backup's identifier is not known yet when the audit starts.
  return auditado(c, "crear", "nuevo", [&] { return crear(*s.almacen, s.usuario.id, s.identificacion.publica); });
}

Resultado<std::vector<RespaldoVisible>> listar_respaldos(::comandos::Contexto& c) {
  return listar(*c.sesion().almacen);
}

Resultado<RespaldoVisible> verificar_respaldo(std::string id, ::comandos::Contexto& c) {
  estado::Sesion& s = c.sesion();
  // The work captures `id` and the session by reference, which holds because it runs and ends
  // within this call.
  return auditado(c, "verificar", id,
                  [&] { return verificar(*s.almacen, id, s.usuario.id, s.identificacion.publica); });
}

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  // Static, because the returned span only points at the rows and must outlive the call.
  static const Fila filas[] = {
      fila<&crear_respaldo>("crear_respaldo", W | G),
      fila<&listar_respaldos>("listar_respaldos", G),
      fila<&verificar_respaldo>("verificar_respaldo", G, "id"),
  };
  return filas;
}

}  // namespace respaldos
