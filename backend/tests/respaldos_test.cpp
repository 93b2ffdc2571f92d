/*
 * Checks backup creation, listing and verification against a throwaway data directory, first by
 * calling respaldos directly and then through the station's command table. The fixture fills the
 * directory with files a backup must take and files it must leave out. Tests then make a backup,
 * alter its folder or the store beneath it, and look at the returned result, the event appended to
 * the backup event log and the state shown by the listing. The listing takes that state from the
 * last event logged for a backup, so the order of creating, damaging and verifying matters.
 */
#include "base/hex.hpp"
#include "respaldos.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <atomic>

#include "almacen.hpp"
#include "apoyo/carpeta.hpp"
#include "apoyo/estacion.hpp"
#include "auditoria.hpp"
#include "base/reloj.hpp"

namespace fs = std::filesystem;
using respaldos::ArchivoManifiesto;
using respaldos::EventoRespaldo;
using respaldos::Manifiesto;

namespace {

// Smallest record the store can seal: campos() tells registro the two required fields, which is
// enough to give the test logs real sealed content.
struct Nota {
  std::string id;
  std::string texto;
  static constexpr auto campos() {
    return std::tuple{registro::req("id", &Nota::id), registro::req("texto", &Nota::texto)};
  }
};

// Reads the whole file as raw bytes. A file that cannot be opened reads as an empty string rather
// than an error, so a caller that indexes into the result has to check it first.
std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
// Creates the parent folders on the way and replaces any earlier content, which lets the damage
// cases write into subfolders that do not exist yet.
void escribir(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << s;
}
// The struct starts zeroed, so a path that stat cannot read gives 0 and fails a comparison with
// 0600 or 0700 instead of matching by chance.
unsigned bits(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// A data directory with sealed logs, a receipt, the key file, and every kind of file a backup
// must leave out.
class Respaldos : public ::testing::Test {
 protected:
  // Builds the source directory. The first five files (three logs, one receipt, the key file)
  // belong in a backup; what follows them differs in one respect each: extension, letter case,
  // bare name, subfolder or file type.
  void SetUp() override {
    a = almacen::Almacen::crear(dir(), Secreto(reloj::azar(32)));
    for (const char* log : {"ventas.vlk", "deducciones.vlk", "equipo.vlk"})
      ASSERT_TRUE(a->agregar(log, "velkora:prueba:v1", Nota{"1", log}).ok());
    ASSERT_TRUE(a->guardar_nuevo("documentos-cifrados/" + std::string(32, 'a') + ".vlk",
                                 "velkora:documento-interno:v1:" + std::string(32, 'a'), Nota{"r", "recibo"})
                    .ok());
    // Plain text rather than a sealed record: the backup must take it by its name, without being
    // able to open it as a log.
    escribir(dir() / "clave.vlk", "{\n  \"version\": 1\n}");
    escribir(dir() / "intentos.json", "{}");
    escribir(dir() / "MAYUSCULAS.VLK", "x");
    // In std::filesystem a name that is just a leading dot and letters has no extension, so ".vlk"
    // does not count as a .vlk file.
    escribir(dir() / ".vlk", "sin extensión");
    escribir(dir() / "imagenes-cifradas" / "foto.vlk", "foto");
    escribir(dir() / "otra" / "dentro.vlk", "subcarpeta");
    // The link points at a file that is itself backed up, so following it would yield a readable
    // extra copy under the name enlace.vlk.
    fs::create_symlink(dir() / "ventas.vlk", dir() / "enlace.vlk");
  }
  // An empty function drops the clock a test installed. One test's clock captures a local variable
  // by reference, so leaving it in place would read a dead variable later.
  void TearDown() override { reloj::fijar_reloj({}); }

  const fs::path& dir() const { return carpeta.ruta(); }
  fs::path carpeta_de(const std::string& id) const { return dir() / "respaldos-cifrados" / id; }
  // Events in file order, oldest first. The result is dereferenced unchecked, so this is for tests
  // where the log can be read; with no event written yet it gives an empty list.
  std::vector<EventoRespaldo> eventos() const {
    return *a->leer<EventoRespaldo>(respaldos::EVENTOS, respaldos::ETIQUETA_EVENTO);
  }
  // Makes a backup that is expected to succeed. On failure it records the error and returns an
  // empty record, so the calling test goes on with an empty id.
  respaldos::RespaldoVisible crear() {
    auto r = respaldos::crear(*a, "gerente-1", std::string(64, 'e'));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : respaldos::RespaldoVisible{};
  }
  // Asks the listing, not the event log, for the state, so the tests also cover how the listing
  // joins backups with events. The text "no listado" tells a missing backup apart from one in a
  // bad state.
  std::string integridad(const std::string& id) const {
    auto l = respaldos::listar(*a);
    for (const auto& v : *l)
      if (v.id == id) return v.integridad;
    return "no listado";
  }

  // Declared before the store, so it is built first and destroyed last: the directory is still
  // there while the store is being released.
  CarpetaTemporal carpeta;
  std::shared_ptr<almacen::Almacen> a;
};

// Relative path of the receipt that SetUp stores, written the way the manifest lists it, with a
// forward slash.
const std::string RECIBO = "documentos-cifrados/" + std::string(32, 'a') + ".vlk";

// Compares a fresh backup with its source from both sides: what the manifest lists, and what is
// really on disk in the backup folder.
TEST_F(Respaldos, CopiaExactamenteLosArchivosSelladosYLosRecibos) {
  auto v = crear();
  auto m = respaldos::leer_manifiesto(*a, v.id);
  ASSERT_TRUE(m.ok()) << m.error();

  std::vector<std::string> rutas;
  for (const auto& e : m->archivos) rutas.push_back(e.ruta);
  // Byte order: the receipt sorts among the top-level names, after "deducciones" and before "equipo".
  EXPECT_EQ(rutas, (std::vector<std::string>{"clave.vlk", "deducciones.vlk", RECIBO, "equipo.vlk", "ventas.vlk"}));

  // The size and digest in the manifest are checked against the live file, and the copy against
  // the same bytes, so an entry that describes some other content cannot pass. The digest is
  // recomputed here with OpenSSL instead of being taken from the backup code.
  for (const auto& e : m->archivos) {
    const std::string original = leer(dir() / e.ruta), copia = leer(carpeta_de(v.id) / e.ruta);
    EXPECT_EQ(copia, original) << e.ruta;
    EXPECT_EQ(e.bytes, original.size());
    std::uint8_t d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const std::uint8_t*>(original.data()), original.size(), d);
    EXPECT_EQ(e.sha256, hex::a_hex(std::span<const std::uint8_t>(d, sizeof d)));
    EXPECT_EQ(bits(carpeta_de(v.id) / e.ruta), 0600u) << e.ruta;
  }
  // Folders need the execute bit for their owner to enter them, hence 0700 where the files have
  // 0600.
  EXPECT_EQ(bits(dir() / "respaldos-cifrados"), 0700u);
  EXPECT_EQ(bits(carpeta_de(v.id)), 0700u);
  EXPECT_EQ(bits(carpeta_de(v.id) / "documentos-cifrados"), 0700u);
  // Nothing else was copied: no link, no other extension, no photo, no other subfolder.
  std::set<std::string> presentes;
  // The iterator also yields directories, so seven names are expected: the five listed files, the
  // receipts folder and the manifest, which does not list itself.
  for (const auto& e : fs::recursive_directory_iterator(carpeta_de(v.id)))
    presentes.insert(fs::relative(e.path(), carpeta_de(v.id)).generic_string());
  EXPECT_EQ(presentes, (std::set<std::string>{"clave.vlk", "deducciones.vlk", "documentos-cifrados", RECIBO,
                                              "equipo.vlk", "manifiesto.vlk", "ventas.vlk"}));

  EXPECT_EQ(v.integridad, "pendiente");
  EXPECT_EQ(v.cantidad_archivos, 5u);
  EXPECT_EQ(v.creado_por, "gerente-1");
  auto ev = eventos();
  // The event is written after the copies are made, which is why this first backup does not
  // contain the event log while a second one would.
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].estado, "pendiente");
  EXPECT_EQ(ev[0].detalle, "respaldo creado; verificación integral pendiente");
  // Before any verification, verificado_en already carries the time of the "pendiente" event,
  // because it follows the last event whatever its state.
  EXPECT_EQ(v.verificado_en, ev[0].momento);
  // Greater or equal, since both times can fall in the same millisecond.
  EXPECT_GE(ev[0].momento, v.creado_en);
}

TEST_F(Respaldos, IdentificadorYManifiestoLigadoASuCarpeta) {
  // A frozen clock makes the time part of the identifier predictable and forces the next backup
  // into the same millisecond.
  reloj::fijar_reloj([] { return reloj::Instante(std::chrono::milliseconds(1765000000123)); });
  auto v = crear();
  // Thirty characters: 13 digits of milliseconds, a dash and 16 lowercase hexadecimal digits. With
  // equal times, the last 16 are what keeps two identifiers apart.
  ASSERT_EQ(v.id.size(), 30u);
  EXPECT_EQ(v.id.substr(0, 14), "1765000000123-");
  EXPECT_TRUE(std::all_of(v.id.begin() + 14, v.id.end(), [](char c) { return std::isxdigit(c) && !std::isupper(c); }));

  // Another backup in the same millisecond gets its own folder.
  auto otro = crear();
  EXPECT_NE(otro.id, v.id);

  // A backup folder renamed by hand to another valid identifier no longer opens.
  const std::string falso = "1765000000999-0123456789abcdef";
  // The new name has the right length and characters, so it passes the identifier check and the
  // refusal has to come from opening the manifest under a different identifier.
  fs::rename(carpeta_de(v.id), carpeta_de(falso));
  const auto antes = eventos().size();
  auto r = respaldos::verificar(*a, falso, "u", "t");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "el documento protegido está dañado");
  // When the manifest cannot be opened no "danada" event is written, unlike the damage cases
  // further down, where the manifest opens and the files do not match it.
  EXPECT_EQ(eventos().size(), antes);
  // One entry, the second backup: the listing leaves out the renamed folder instead of failing as
  // a whole.
  EXPECT_EQ(respaldos::listar(*a)->size(), 1u);
}

// The refused values cover a wrong length (19 and 65) and a wrong character in an otherwise valid
// length. The last three are 30 characters long, so a slash, a dot or a "g" is the sole reason for
// their refusal.
TEST_F(Respaldos, IdentificadoresQueNoSeAceptan) {
  auto v = crear();
  for (const std::string& id : std::vector<std::string>{".incompleto-" + v.id, std::string(19, '1'), std::string(65, '1'),
                                "1765000000123-01234/6789abcdef", "1765000000123-..23456789abcdef",
                                "1765000000123-0123456789abcdeg"}) {
    auto r = respaldos::verificar(*a, id, "u", "t");
    ASSERT_FALSE(r.ok()) << id;
    EXPECT_EQ(r.error(), "el identificador del respaldo no es válido") << id;
  }
  // The limits 20 and 64 are themselves accepted. Uppercase digits and a row of dashes pass too:
  // the check covers length and character set, not the time-dash-digits layout that crear
  // produces.
  EXPECT_TRUE(respaldos::identificador_valido(std::string(20, 'F')));
  EXPECT_TRUE(respaldos::identificador_valido(std::string(64, '-')));
  // Still the one event from crear: a refused identifier is not written to the event log.
  EXPECT_EQ(eventos().size(), 1u);
}

TEST_F(Respaldos, ListaDelMasNuevoAlMasViejoConElUltimoEvento) {
  EXPECT_TRUE(respaldos::listar(*a)->empty());  // no backups folder yet

  std::uint64_t ms = 1765000000000;
  // Every reading of this clock moves it one millisecond on, so the second backup gets a strictly
  // later time and the expected order is certain.
  reloj::fijar_reloj([&] { return reloj::Instante(std::chrono::milliseconds(ms++)); });
  auto viejo = crear();
  auto nuevo = crear();
  // A folder with the prefix of an unfinished creation must not show up, nor disturb the order of
  // the others.
  fs::create_directories(dir() / "respaldos-cifrados" / (".incompleto-" + std::string(30, '1')));
  auto l = respaldos::listar(*a);
  ASSERT_EQ(l->size(), 2u);
  EXPECT_EQ((*l)[0].id, nuevo.id);
  EXPECT_EQ((*l)[1].id, viejo.id);

  // File order decides, not the time inside the event.
  EventoRespaldo e1{"a", viejo.id, "verificada", "u", "t", 500, "x"};
  // Appended after e1 but with an earlier time, 100 against 500. Choosing by time would give
  // "verificada"; choosing by position gives "danada" and 100.
  EventoRespaldo e2{"b", viejo.id, "danada", "u", "t", 100, "y"};
  ASSERT_TRUE(a->agregar(respaldos::EVENTOS, respaldos::ETIQUETA_EVENTO, e1).ok());
  ASSERT_TRUE(a->agregar(respaldos::EVENTOS, respaldos::ETIQUETA_EVENTO, e2).ok());
  l = respaldos::listar(*a);
  EXPECT_EQ((*l)[1].integridad, "danada");
  EXPECT_EQ((*l)[1].verificado_en, 100u);
  // The events name the older backup, so the newer one keeps its own state.
  EXPECT_EQ((*l)[0].integridad, "pendiente");
}

TEST_F(Respaldos, VerificaUnRespaldoIntacto) {
  auto v = crear();
  // A different user from the one who created the backup, to show that the event records who
  // verified.
  auto r = respaldos::verificar(*a, v.id, "gerente-2", "t");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->integridad, "verificada");
  auto ev = eventos();
  EXPECT_EQ(ev.back().estado, "verificada");
  EXPECT_EQ(ev.back().usuario_id, "gerente-2");
  EXPECT_EQ(ev.back().detalle, "todos los archivos coinciden con el manifiesto autenticado");
  // The returned record and the logged event must carry the same time; reading the clock twice
  // could make them differ.
  EXPECT_EQ(r->verificado_en, ev.back().momento);
  EXPECT_EQ(integridad(v.id), "verificada");
}

// Each damage, done to a fresh backup, is found with the right text and recorded as "danada".
TEST_F(Respaldos, DetectaCadaDano) {
  // One way to harm a backup: danar receives the backup's folder, and texto is the exact error
  // expected, which must also be the detail of the event.
  struct Caso {
    const char* nombre;
    std::function<void(const fs::path&)> danar;
    std::string texto;
  };
  // Two kinds of damage with two kinds of message. Changed content under an unchanged name reports
  // that file; a name missing, added or no longer of the right type reports the list as a whole.
  const std::vector<Caso> casos = {
      {"un byte cambiado",
       [](const fs::path& c) {
         std::string s = leer(c / "equipo.vlk");
         // Flipping one bit keeps the size, so a comparison of sizes alone would not notice.
         s[s.size() / 2] ^= 0x01;
         escribir(c / "equipo.vlk", s);
       },
       "el archivo equipo.vlk no supera la verificación"},
      {"un recibo cortado",
       [](const fs::path& c) {
         std::string s = leer(c / RECIBO);
         // One byte shorter, so here the size differs as well as the digest.
         escribir(c / RECIBO, s.substr(0, s.size() - 1));
       },
       "el archivo " + RECIBO + " no supera la verificación"},
      {"una copia quitada", [](const fs::path& c) { fs::remove(c / "ventas.vlk"); },
       "la lista de archivos del respaldo no coincide"},
      {"un recibo quitado", [](const fs::path& c) { fs::remove(c / RECIBO); },
       "la lista de archivos del respaldo no coincide"},
      {"un sellado de más", [](const fs::path& c) { escribir(c / "extra.vlk", "x"); },
       "la lista de archivos del respaldo no coincide"},
      {"una copia cambiada por un enlace",
       [](const fs::path& c) {
         fs::remove(c / "ventas.vlk");
         // The set of names stays the same and the target is a good file, so what gives it away is
         // that the entry is not a regular file.
         fs::create_symlink(c / "equipo.vlk", c / "ventas.vlk");
       },
       "la lista de archivos del respaldo no coincide"},
      // Nothing in a backup but its own regular files: none of these is opened or followed.
      {"un fifo con nombre de registro", [](const fs::path& c) { ASSERT_EQ(::mkfifo((c / "extra.vlk").c_str(), 0600), 0); },
       "la lista de archivos del respaldo no coincide"},
      {"una copia cambiada por un fifo",
       [](const fs::path& c) {
         // Opening a fifo for reading blocks until a writer appears. If verification opened it,
         // this test would hang rather than fail.
         fs::remove(c / "ventas.vlk");
         ASSERT_EQ(::mkfifo((c / "ventas.vlk").c_str(), 0600), 0);
       },
       "la lista de archivos del respaldo no coincide"},
      {"un fifo entre los recibos",
       [](const fs::path& c) { ASSERT_EQ(::mkfifo((c / "documentos-cifrados" / "otro.vlk").c_str(), 0600), 0); },
       "la lista de archivos del respaldo no coincide"},
      {"los recibos cambiados por un enlace a los vivos",
       [this](const fs::path& c) {
         // The live receipts hold the same bytes as the copies, so following this link would find
         // matching digests. The link itself has to be the reason for the refusal; the next case
         // does the same with a single receipt.
         fs::remove_all(c / "documentos-cifrados");
         fs::create_directory_symlink(dir() / "documentos-cifrados", c / "documentos-cifrados");
       },
       "la lista de archivos del respaldo no coincide"},
      {"un recibo cambiado por un enlace al vivo",
       [this](const fs::path& c) {
         fs::remove(c / RECIBO);
         fs::create_symlink(dir() / RECIBO, c / RECIBO);
       },
       "la lista de archivos del respaldo no coincide"},
      {"un nombre de otra extensión", [](const fs::path& c) { escribir(c / "nota.txt", "hola"); },
       "la lista de archivos del respaldo no coincide"},
      {"una subcarpeta de más", [](const fs::path& c) { escribir(c / "otra" / "dentro.vlk", "x"); },
       "la lista de archivos del respaldo no coincide"},
      {"un enlace a una carpeta", [this](const fs::path& c) { fs::create_directory_symlink(dir(), c / "datos"); },
       "la lista de archivos del respaldo no coincide"},
      {"los recibos cambiados por un archivo",
       [](const fs::path& c) {
         fs::remove_all(c / "documentos-cifrados");
         escribir(c / "documentos-cifrados", "no es carpeta");
       },
       "la lista de archivos del respaldo no coincide"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    // A new backup per case keeps one case's damage out of the next. From the second case on, the
    // backups also include the event log.
    auto v = crear();
    caso.danar(carpeta_de(v.id));
    auto r = respaldos::verificar(*a, v.id, "u", "t");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), caso.texto);
    EXPECT_EQ(eventos().back().estado, "danada");
    EXPECT_EQ(eventos().back().detalle, caso.texto);
    EXPECT_EQ(integridad(v.id), "danada");
  }
}

// One byte changed in each file of the manifest in turn, the last one included: each is named.
TEST_F(Respaldos, CadaArchivoDelManifiestoSeComprueba) {
  crear();  // from here on the log of backup events is one of the files backed up
  const std::vector<std::string> rutas = {"clave.vlk",  "deducciones.vlk",       RECIBO,
                                          "equipo.vlk", "respaldos-eventos.vlk", "ventas.vlk"};
  // Each round spoils one file of its own backup. Six rounds cover the key file, a receipt, the
  // event log and the remaining logs.
  for (std::size_t i = 0; i < rutas.size(); ++i) {
    SCOPED_TRACE(rutas[i]);
    auto v = crear();
    auto m = respaldos::leer_manifiesto(*a, v.id);
    ASSERT_TRUE(m.ok()) << m.error();
    std::vector<std::string> en_manifiesto;
    for (const auto& e : m->archivos) en_manifiesto.push_back(e.ruta);
    // Stops the test on a mismatch, because the index below is used to pick the file and to decide
    // whether it is the last one.
    ASSERT_EQ(en_manifiesto, rutas);
    const fs::path archivo = carpeta_de(v.id) / rutas[i];
    std::string s = leer(archivo);
    ASSERT_FALSE(s.empty());
    // The first byte, one inside, the last: a check that reads only part of a file misses one.
    const std::size_t donde = i == 0 ? 0 : i == rutas.size() - 1 ? s.size() - 1 : s.size() / 2;
    // XOR with a non-zero mask changes the byte whatever its value was, while the size stays
    // equal.
    s[donde] = static_cast<char>(s[donde] ^ 0x40);
    escribir(archivo, s);
    auto r = respaldos::verificar(*a, v.id, "u", "t");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "el archivo " + rutas[i] + " no supera la verificación");
    EXPECT_EQ(integridad(v.id), "danada");
  }
}

// A "danada" state is not final: verification looks at the files afresh, and the later event
// replaces the earlier one in the listing.
TEST_F(Respaldos, UnaCopiaRepuestaVuelveAVerificar) {
  auto v = crear();
  const std::string s = leer(carpeta_de(v.id) / "ventas.vlk");
  fs::remove(carpeta_de(v.id) / "ventas.vlk");
  EXPECT_FALSE(respaldos::verificar(*a, v.id, "u", "t").ok());
  escribir(carpeta_de(v.id) / "ventas.vlk", s);
  EXPECT_TRUE(respaldos::verificar(*a, v.id, "u", "t").ok());
  EXPECT_EQ(integridad(v.id), "verificada");
}

TEST_F(Respaldos, DetalleCortoYErrorEntero) {
  // A receipt with a very long name makes a failure text over 160 characters.
  const std::string largo = std::string(150, 'b') + ".vlk";
  ASSERT_TRUE(a->guardar_nuevo("documentos-cifrados/" + largo, "velkora:prueba:v1", Nota{"x", "y"}).ok());
  auto v = crear();
  escribir(carpeta_de(v.id) / "documentos-cifrados" / largo, "otro");
  auto r = respaldos::verificar(*a, v.id, "u", "t");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "el archivo documentos-cifrados/" + largo + " no supera la verificación");
  // The full message is 212 bytes: 11 + 20 + 154 + 27. The event keeps the first 160, which end
  // among the letters "b", so the cut does not split the accented letter at the end.
  EXPECT_EQ(eventos().back().detalle, r.error().substr(0, 160));
}

TEST_F(Respaldos, UnaCreacionFallidaDejaSuCarpetaIncompletaYNadaListado) {
  // The manifest is the first durable write of a creation: it fails after every copy was made.
  almacen::sonda::armar(almacen::sonda::Falla::escribir, 1);
  // Called directly, because the crear() helper would report the expected failure as a test
  // failure.
  auto r = respaldos::crear(*a, "u", "t");
  // Disarmed before the first assertion: a failing ASSERT leaves the test at once and would
  // otherwise keep the probe armed for the next one.
  almacen::sonda::desarmar();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("no se pudo escribir el documento protegido: ")) << r.error();

  std::vector<fs::path> carpetas;
  for (const auto& e : fs::directory_iterator(dir() / "respaldos-cifrados")) carpetas.push_back(e.path());
  ASSERT_EQ(carpetas.size(), 1u);
  // The copies are left under the unfinished prefix, which the listing skips, so an interrupted
  // creation cannot be mistaken for a usable backup.
  EXPECT_TRUE(carpetas[0].filename().string().starts_with(".incompleto-"));
  EXPECT_TRUE(fs::exists(carpetas[0] / "ventas.vlk"));
  EXPECT_TRUE(respaldos::listar(*a)->empty());
  EXPECT_TRUE(eventos().empty());

  // The next backup is not disturbed by what was left.
  auto v = crear();
  EXPECT_EQ(respaldos::listar(*a)->size(), 1u);
  EXPECT_TRUE(respaldos::verificar(*a, v.id, "u", "t").ok());
}

TEST_F(Respaldos, SinEventoDeCreacionQuedaPendienteSinFecha) {
  // The manifest is the first durable write, the "pendiente" event the second.
  almacen::sonda::armar(almacen::sonda::Falla::escribir, 2);
  auto r = respaldos::crear(*a, "u", "t");
  almacen::sonda::desarmar();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("no se pudo escribir: ")) << r.error();
  auto l = respaldos::listar(*a);
  // By the time the event fails the folder already has its final name, so the caller gets an error
  // although the backup exists and is listed.
  ASSERT_EQ(l->size(), 1u);
  // Compared as text to pin down that a missing time is sent as null, not as 0 or left out.
  const std::string texto = registro::a_texto((*l)[0]);
  EXPECT_TRUE(texto.ends_with(R"("integridad":"pendiente","verificado_en":null})")) << texto;
}

TEST_F(Respaldos, LasCopiasSonUnMismoMomentoDelAlmacen) {
  // Another store on the same directory appends one record to "a.vlk" and then one to "c.vlk",
  // over and over, while backups copy; the large "b.vlk" between them keeps each copy busy. At
  // any one moment "a" holds as many records as "c" or one more, so every backup must too.
  {
    std::ofstream f(dir() / "b.vlk", std::ios::binary);
    const std::string bloque(1 << 20, 'b');
    // Sixteen blocks of 1 MiB make 16 MiB of plain bytes. The file need not be a sealed log, as
    // copying does not open it.
    for (int i = 0; i < 16; ++i) f << bloque;
  }
  // A separate store object on the same directory, so an exclusion that works just inside one
  // object would not be enough to hold the writer back.
  auto otro = almacen::Almacen::crear(dir(), a->clave().copia());
  std::atomic<bool> seguir{true};
  std::atomic<int> pares{0};
  std::thread escritor([&] {
    for (int i = 0; seguir; ++i) {
      (void)otro->agregar("a.vlk", "velkora:prueba:v1", Nota{std::to_string(i), "a"});
      (void)otro->agregar("c.vlk", "velkora:prueba:v1", Nota{std::to_string(i), "c"});
      ++pares;
    }
  });
  // Between two backups the other store appends at least once more, so the backups are taken
  // while it writes and each sees a later moment than the one before.
  auto esperar_pares = [&](int n) {
    while (pares.load() < n) std::this_thread::yield();
  };
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    esperar_pares(pares.load() + 1);
    ids.push_back(crear().id);
  }
  // The thread uses local variables of this test by reference, so it is stopped and joined before
  // they go out of scope and before the results are read.
  seguir = false;
  escritor.join();
  std::vector<std::size_t> vistos;
  for (const auto& id : ids) {
    EXPECT_TRUE(respaldos::verificar(*a, id, "u", "t").ok()) << id;
    // Opens the backup folder as a store of its own with the same key, so the copied logs are read
    // back as records and not just compared by digest.
    auto copia = almacen::Almacen::crear(carpeta_de(id), a->clave().copia());
    auto na = copia->leer_estricto<Nota>("a.vlk", "velkora:prueba:v1");
    auto nc = copia->leer_estricto<Nota>("c.vlk", "velkora:prueba:v1");
    ASSERT_TRUE(na.ok() && nc.ok()) << id;
    // Allowed: a 8 and c 8, or a 8 and c 7, which is the moment between the two appends. With a 8
    // and c 9, "c.vlk" would have been copied at a later moment than "a.vlk".
    EXPECT_TRUE(na->size() == nc->size() || na->size() == nc->size() + 1)
        << id << ": a " << na->size() << ", c " << nc->size();
    vistos.push_back(nc->size());
  }
  for (std::size_t i = 1; i < vistos.size(); ++i) EXPECT_GT(vistos[i], vistos[i - 1]) << "backup " << i;
}

// Copying must create its target, so an existing file makes it fail with the earlier content
// untouched.
TEST(RespaldosArchivos, CopiarNoPisaUnArchivoExistente) {
  CarpetaTemporal c;
  escribir(c.ruta() / "a.vlk", "contenido");
  escribir(c.ruta() / "b" / "a.vlk", "previo");
  auto r = respaldos::copiar_y_hashear(c.ruta() / "a.vlk", c.ruta() / "b" / "a.vlk", "a.vlk");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("no se pudo crear un archivo de respaldo: ")) << r.error();
  EXPECT_EQ(leer(c.ruta() / "b" / "a.vlk"), "previo");

  // On Linux a backslash is an ordinary character in a file name. The copy succeeds, creating the
  // folder "c" on the way, and the recorded path has the backslash turned into a slash. The size 9
  // is the length of "contenido".
  auto vacio = respaldos::copiar_y_hashear(c.ruta() / "a.vlk", c.ruta() / "c" / "x\\y.vlk", "x\\y.vlk");
  ASSERT_TRUE(vacio.ok());
  EXPECT_EQ(vacio->ruta, "x/y.vlk");
  EXPECT_EQ(vacio->bytes, 9u);
}

TEST(RespaldosArchivos, ListadoDeSellados) {
  CarpetaTemporal c;
  // A folder that does not exist counts as empty, not as an error.
  EXPECT_TRUE(respaldos::archivos_vlk(c.ruta() / "no-existe")->empty());
  // "..vlk" is a name with the extension ".vlk", unlike the bare ".vlk" of the fixture, so it is
  // listed. It sorts first because a dot comes before the letters in byte order.
  for (const char* n : {"b.vlk", "a.vlk", "..vlk", "x.vlk.tmp", "c.Vlk"}) escribir(c.ruta() / n, "");
  // A folder and a link with the right extension: both must be left out, since the listing takes
  // regular files.
  fs::create_directories(c.ruta() / "carpeta.vlk");
  fs::create_symlink(c.ruta() / "a.vlk", c.ruta() / "d.vlk");
  auto l = respaldos::archivos_vlk(c.ruta());
  ASSERT_TRUE(l.ok());
  std::vector<std::string> nombres;
  for (const auto& p : *l) nombres.push_back(p.filename().string());
  EXPECT_EQ(nombres, (std::vector<std::string>{"..vlk", "a.vlk", "b.vlk"}));
}

// ---- through the command table ----

TEST(RespaldosComandos, GuardasYAuditoria) {
  Estacion e;
  auto creado = e.ok("crear_respaldo");
  const std::string id = creado["id"].get<std::string>();
  EXPECT_EQ(creado["integridad"], "pendiente");
  EXPECT_EQ(creado["creado_por"], e.gerente_id);
  EXPECT_EQ(creado["terminal_id"], e.terminal_id());

  auto lista = e.ok("listar_respaldos");
  ASSERT_EQ(lista.size(), 1u);
  // The key file and the station's own logs are in the backup.
  EXPECT_GE(lista[0]["cantidad_archivos"].get<int>(), 4);
  EXPECT_TRUE(fs::exists(e.dir() / "respaldos-cifrados" / id / "clave.vlk"));
  EXPECT_FALSE(fs::exists(e.dir() / "respaldos-cifrados" / id / "intentos.json"));

  auto verificado = e.ok("verificar_respaldo", {{"id", id}});
  EXPECT_EQ(verificado["integridad"], "verificada");

  auto ev = e.auditoria();
  std::vector<std::tuple<std::string, std::string, std::string>> respaldo;
  // The station's own setup and sign-in events share this log, so they are filtered out before
  // comparing.
  for (const auto& x : ev)
    if (x.entidad == "respaldo") respaldo.emplace_back(x.accion, x.fase, x.entidad_id);
  // Both creation events carry "nuevo" instead of the backup's identifier; verification events
  // carry the identifier they were given.
  EXPECT_EQ(respaldo, (std::vector<std::tuple<std::string, std::string, std::string>>{
                          {"crear", "iniciada", "nuevo"},
                          {"crear", "completada", "nuevo"},
                          {"verificar", "iniciada", id},
                          {"verificar", "completada", id}}));

  // The identifier as received goes into the audit, and its refusal into a "fallida" event.
  EXPECT_EQ(e.error("verificar_respaldo", {{"id", "../x"}}), "el identificador del respaldo no es válido");
  EXPECT_EQ(e.auditoria().back().fase, "fallida");
  EXPECT_EQ(e.auditoria().back().entidad_id, "../x");

  e.crear("beto", "cajero", "246813579024");
  e.entrar("246813579024");
  // Counted after the cashier has signed in, so an event written by one of the refused commands
  // would show as a difference.
  const auto n = e.auditoria().size();
  for (const char* c : {"crear_respaldo", "listar_respaldos"}) EXPECT_EQ(e.error(c), "hace falta ser gerente para esto");
  EXPECT_EQ(e.error("verificar_respaldo", {{"id", id}}), "hace falta ser gerente para esto");
  EXPECT_EQ(e.auditoria().size(), n);

  e.ok("cerrar_sesion");
  for (const char* c : {"crear_respaldo", "listar_respaldos"})
    EXPECT_EQ(e.error(c), "no hay sesión abierta en este equipo");
  EXPECT_EQ(e.error("verificar_respaldo", {{"id", id}}), "no hay sesión abierta en este equipo");
}

}  // namespace
