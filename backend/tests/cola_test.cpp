// What the store may cut at the end of a log. Only a torn tail, what a crash leaves of a record
// that was never acknowledged, is cut: a last record whose declared length runs past the end of
// the file, or zero bytes only. A whole record that does not open, the last one included, is
// damage; a log sealed under another key is damage too. Damage is never cut: the append is
// refused and every byte stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "almacen.hpp"
#include "apoyo/estacion.hpp"
#include "auditoria.hpp"
#include "base/registro.hpp"
#include "cierres.hpp"
#include "prueba_comun.hpp"
#include "usuarios.hpp"

namespace {

namespace fs = std::filesystem;
using almacen::Almacen;
using almacen::Bytes;
using registro::Json;

constexpr std::string_view TEXTO_DANADO_LOG = "el registro protegido está dañado; no se escribe para no perder lo que sigue";
constexpr std::string_view TEXTO_AUTENTICACION = "el registro protegido no supera autenticación";
constexpr std::string_view TEXTO_TRUNCADO = "el registro protegido está truncado";

// File times come from a coarse clock: wait until it has moved past the file's last change, so
// a change in place shows as new times, as a person's later edit would.
void esperar_otro_instante(const fs::path& p) {
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  for (;;) {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    if (t.tv_sec > st.st_mtim.tv_sec || (t.tv_sec == st.st_mtim.tv_sec && t.tv_nsec > st.st_mtim.tv_nsec)) return;
  }
}

// Writes the whole file again in place: same file, same size when the bytes are as many.
void reescribir_en_sitio(const fs::path& p, const Bytes& b) {
  esperar_otro_instante(p);
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::uint32_t largo(const Bytes& b, std::size_t r) {
  return std::uint32_t{b[r + 13]} << 24 | std::uint32_t{b[r + 14]} << 16 | std::uint32_t{b[r + 15]} << 8 | b[r + 16];
}

// Where each record starts, by the headers alone.
std::vector<std::size_t> inicios(const Bytes& b) {
  std::vector<std::size_t> v;
  for (std::size_t p = 0; p + 17 <= b.size(); p += 17 + largo(b, p)) v.push_back(p);
  return v;
}

// Every plaintext that opens, in file order: what the lenient reader sees.
std::vector<std::string> claros(const Almacen& a, std::string_view archivo, std::string_view etiqueta) {
  std::vector<std::string> v;
  auto r = a.recorrer(archivo, etiqueta, [&](std::string_view c) { v.emplace_back(c); });
  EXPECT_TRUE(r.ok()) << r.error();
  return v;
}

main::Respuesta llamar(main::Estado& estado, std::string_view nombre, const Json& args = Json::object()) {
  return main::despachar(estado, nombre, args.dump()).value_or(main::Respuesta{false, "sin comando"});
}

std::shared_ptr<Almacen> almacen_de(main::Estado& estado) {
  auto s = estado.sesion.tomar();
  if (!s || !**s) return nullptr;
  return (**s)->almacen;
}

Json usuario_nuevo(int n) {
  const std::string u = "user" + std::to_string(n);
  return {{"usuario", u}, {"nombre", "Persona " + u}, {"rol", "cajero"},
          {"contrasena", "5792468" + std::to_string(10000 + n)}, {"cajaAsignada", ""}};
}

// ---------------------------------------------------------------- a changed byte, log by log

enum class Log { auditoria, usuarios, diario };
enum class Donde { nonce_del_ultimo, cifrado_del_ultimo, etiqueta_del_ultimo, uno_del_medio };

struct CasoLog {
  Log log;
  const char* nombre;
  std::string_view archivo, etiqueta;
};
const CasoLog LOGS[] = {
    {Log::auditoria, "the audit log", auditoria::ARCHIVO, auditoria::ETIQUETA},
    {Log::usuarios, "a record log", usuarios::ARCHIVO, usuarios::ETIQUETA},
    {Log::diario, "the closing journal", cierres::ARCHIVO, cierres::ETIQUETA},
};

// One station's data directory, driven either by the station that set it up (the same process)
// or by a new state on the same directory after the first one signed out (as at a later start).
class ColaDanada : public ::testing::Test {
 protected:
  void SetUp() override { nueva(); }
  void TearDown() override { fresco.reset(); }
  void nueva() {
    fresco.reset();
    e = std::make_unique<Estacion>();
    clave = e->almacen()->clave().copia();
  }
  main::Estado& activo() { return fresco ? *fresco : e->estado; }
  std::shared_ptr<Almacen> lector() { return Almacen::crear(e->dir(), clave.copia()); }

  // Afresh: the station that set the directory up signs out, letting its store go, and a new
  // state on the same directory takes over (as at a later start). It signs in, itself an audited
  // command, before the change, except for the audit log, where that sign-in is the append tried.
  void cambiar_de_estado(const CasoLog& c) {
    EXPECT_TRUE(llamar(e->estado, "cerrar_sesion").ok);
    fresco = std::make_unique<main::Estado>(e->dir());
    if (c.log != Log::auditoria) {
      EXPECT_TRUE(entrar_fresco().ok);
    }
  }
  main::Respuesta entrar_fresco() { return llamar(*fresco, "abrir_sesion", {{"codigo", Estacion::CODIGO_GERENTE}}); }

  // The append to the log under test: the audited command for the audit log and the users, the
  // journal's own append for the journal.
  main::Respuesta agregar(const CasoLog& c) {
    if (fresco && !almacen_de(*fresco)) return entrar_fresco();
    if (c.log == Log::diario) {
      cierres::PasoCierre p;
      p.operacion_id = "op-" + std::to_string(++n);
      p.paso = std::string(cierres::PREPARADO);
      auto r = cierres::agregar(*almacen_de(activo()), p);
      return {r.ok(), r.ok() ? "" : r.error()};
    }
    return llamar(activo(), "crear_usuario", usuario_nuevo(++n));
  }
  // Back to the station that set the directory up, signed in.
  void volver() {
    if (!fresco) return;
    EXPECT_TRUE(llamar(*fresco, "cerrar_sesion").ok);
    fresco.reset();
    e->entrar(Estacion::CODIGO_GERENTE);
  }

  std::unique_ptr<Estacion> e;
  std::unique_ptr<main::Estado> fresco;
  Secreto clave;
  int n = 0;
};

TEST_F(ColaDanada, UnByteCambiadoNoSeCortaNiSeEscribeDetras) {
  const std::pair<Donde, const char*> lugares[] = {{Donde::nonce_del_ultimo, "the last record's nonce"},
                                                   {Donde::cifrado_del_ultimo, "the last record's ciphertext"},
                                                   {Donde::etiqueta_del_ultimo, "the last record's tag"},
                                                   {Donde::uno_del_medio, "a middle record"}};
  for (const auto& c : LOGS)
    for (bool afresh : {false, true}) {
      nueva();
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(agregar(c).ok);
      for (const auto& [donde, lugar] : lugares) {
        SCOPED_TRACE(std::string(c.nombre) + ", " + lugar + (afresh ? ", afresh" : ", same process"));
        if (afresh) cambiar_de_estado(c);
        const fs::path ruta = e->dir() / c.archivo;
        const Bytes sano = prueba::leer_bytes(ruta);
        const auto r = inicios(sano);
        ASSERT_GE(r.size(), 3u);
        const std::size_t k = donde == Donde::uno_del_medio ? r.size() / 2 : r.size() - 1;
        const std::size_t s = r[k], l = largo(sano, s);
        std::size_t pos = 0;
        switch (donde) {
          case Donde::nonce_del_ultimo: pos = s + 1 + 5; break;
          case Donde::cifrado_del_ultimo:
          case Donde::uno_del_medio: pos = s + 17 + 2; break;
          case Donde::etiqueta_del_ultimo: pos = s + 17 + l - 3; break;
        }
        std::vector<std::string> otros = claros(*lector(), c.archivo, c.etiqueta);
        ASSERT_EQ(otros.size(), r.size());
        otros.erase(otros.begin() + static_cast<std::ptrdiff_t>(k));

        Bytes danado = sano;
        danado[pos] ^= 0x20;
        reescribir_en_sitio(ruta, danado);
        const std::string disco_antes = e->todo_el_disco();

        auto rechazo = agregar(c);
        EXPECT_FALSE(rechazo.ok);
        EXPECT_EQ(rechazo.texto, c.log == Log::auditoria ? TEXTO_AUTENTICACION : TEXTO_DANADO_LOG);
        EXPECT_EQ(prueba::leer_bytes(ruta), danado);
        if (c.log == Log::auditoria) {
          // Refused before any work: not one byte was written anywhere.
          EXPECT_EQ(e->todo_el_disco(), disco_antes);
          if (afresh) {
            // Nobody can sign in to ask; the check itself, on a store of the same key.
            auto v = auditoria::verificar(*lector());
            ASSERT_FALSE(v.ok());
            EXPECT_EQ(v.error(), TEXTO_AUTENTICACION);
          } else {
            auto v = llamar(activo(), "verificar_auditoria");
            EXPECT_FALSE(v.ok) << v.texto;
            EXPECT_EQ(v.texto, TEXTO_AUTENTICACION);
          }
        }
        EXPECT_EQ(claros(*lector(), c.archivo, c.etiqueta), otros);
        if (c.log == Log::diario) {
          auto estricto = lector()->leer_estricto<cierres::PasoCierre>(c.archivo, c.etiqueta);
          ASSERT_FALSE(estricto.ok());
          EXPECT_EQ(estricto.error(), TEXTO_AUTENTICACION);
        }

        // The byte put back: the log is sound again and the next append goes on.
        reescribir_en_sitio(ruta, sano);
        auto bien = agregar(c);
        EXPECT_TRUE(bien.ok) << bien.texto;
        const auto despues = claros(*lector(), c.archivo, c.etiqueta);
        EXPECT_GT(despues.size(), r.size());
        const Bytes ahora = prueba::leer_bytes(ruta);
        ASSERT_GT(ahora.size(), sano.size());
        EXPECT_TRUE(std::equal(sano.begin(), sano.end(), ahora.begin()));
        auto v = auditoria::verificar(*lector());
        ASSERT_TRUE(v.ok()) << v.error();
        EXPECT_TRUE(v->valida);
        volver();
      }
    }
}

// A log sealed under another station's key in place of this one's: none of it opens, so none of
// it is a torn tail. Nothing is cut or appended; the chain check fails.
TEST_F(ColaDanada, UnLogDeOtraEstacionQuedaComoEsta) {
  Estacion otra;
  otra.crear("zoe", "cajero", "864213579086");
  for (const auto& c : LOGS) {
    if (c.log == Log::diario) continue;
    for (bool afresh : {false, true}) {
      SCOPED_TRACE(std::string(c.nombre) + (afresh ? ", afresh" : ", same process"));
      nueva();
      const fs::path ruta = e->dir() / c.archivo;
      if (afresh) cambiar_de_estado(c);
      esperar_otro_instante(ruta);
      fs::copy_file(otra.dir() / c.archivo, ruta, fs::copy_options::overwrite_existing);
      const Bytes ajeno = prueba::leer_bytes(ruta);
      ASSERT_FALSE(ajeno.empty());

      auto r = agregar(c);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.texto, c.log == Log::auditoria ? TEXTO_AUTENTICACION : TEXTO_DANADO_LOG);
      EXPECT_EQ(prueba::leer_bytes(ruta), ajeno);
      EXPECT_TRUE(claros(*lector(), c.archivo, c.etiqueta).empty());
      if (c.log == Log::auditoria) {
        auto v = auditoria::verificar(*lector());
        ASSERT_FALSE(v.ok());
        EXPECT_EQ(v.error(), TEXTO_AUTENTICACION);
      }
    }
  }
}

// ---------------------------------------------------------------- a real torn tail

struct Nota {
  std::string id;
  static constexpr auto campos() { return std::tuple{registro::req("id", &Nota::id)}; }
};
constexpr std::string_view NOTAS = "notas.vlk";
constexpr std::string_view ETIQUETA_NOTAS = "velkora:prueba:v1";

// Appends the way each kind of log is appended: a record log through `agregar`, the audit chain
// through its derived append (a walk of its own that finds where the sound records end).
Resultado<void> agregar_a(Almacen& a, bool cadena, const std::string& id) {
  if (!cadena) return a.agregar(NOTAS, ETIQUETA_NOTAS, Nota{id});
  auditoria::ContextoAuditoria ctx{"n", "u", "t"};
  auto r = auditoria::agregar(a, "s", ctx, id, auditoria::FASE_INICIADA, "e", "1", Json::object());
  if (!r) return fallo(r.error());
  return {};
}

class ColaRota : public prueba::ConDirectorio {};

// A crash mid-append leaves the start of a record nobody was told about: any prefix of it, or
// zeros the file system had given the file. Either is cut, in the same process and afresh, and
// the append goes on behind the sound records.
TEST_F(ColaRota, SeCortaALoLargoQueSeaYElAgregadoSigue) {
  for (bool cadena : {false, true}) {
    const std::string_view archivo = cadena ? auditoria::ARCHIVO : NOTAS;
    const std::string_view etiqueta = cadena ? auditoria::ETIQUETA : ETIQUETA_NOTAS;
    // Each case starts from a log this store wrote itself: "a" and "b", acknowledged.
    auto sano = [&] {
      tienda.reset();
      fs::remove(dir / archivo);
      tienda = Almacen::crear(dir, prueba::clave_fija());
      EXPECT_TRUE(agregar_a(*tienda, cadena, "a").ok());
      EXPECT_TRUE(agregar_a(*tienda, cadena, "b").ok());
      return prueba::leer_bytes(dir / archivo);
    };
    // A record of the log's own kind, never acknowledged: as the crashed append sealed it.
    auto perdido = [&] { return *tienda->cifrar(etiqueta, claros(*tienda, archivo, etiqueta).back()); };
    (void)sano();
    const std::size_t entero = perdido().size();
    struct Cola {
      bool ceros;
      std::size_t n;
    };
    std::vector<Cola> colas;
    for (std::size_t n = 1; n < entero; ++n) colas.push_back({false, n});
    for (std::size_t n : {std::size_t{1}, std::size_t{16}, std::size_t{17}, entero, std::size_t{4096}})
      colas.push_back({true, n});

    for (bool afresh : {false, true})
      for (const auto& cola : colas) {
        SCOPED_TRACE(std::string(cadena ? "audit chain, " : "record log, ") +
                     (cola.ceros ? std::to_string(cola.n) + " zero bytes"
                                 : "the first " + std::to_string(cola.n) + " bytes of a record") +
                     (afresh ? ", afresh" : ", same process"));
        const Bytes antes = sano();
        const Bytes p = perdido();
        const Bytes resto = cola.ceros ? Bytes(cola.n, 0) : Bytes(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(cola.n));
        if (afresh) tienda.reset();  // no store on the directory: as at a later start
        std::ofstream(dir / archivo, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(resto.data()), static_cast<std::streamsize>(resto.size()));
        if (afresh) tienda = Almacen::crear(dir, prueba::clave_fija());

        auto r = agregar_a(*tienda, cadena, "c");
        ASSERT_TRUE(r.ok()) << r.error();
        const Bytes ahora = prueba::leer_bytes(dir / archivo);
        ASSERT_GT(ahora.size(), antes.size());
        EXPECT_TRUE(std::equal(antes.begin(), antes.end(), ahora.begin()));
        const auto r_inicios = inicios(ahora);
        ASSERT_EQ(r_inicios.size(), 3u);
        EXPECT_EQ(r_inicios[2], antes.size()) << "the new record starts where the sound ones end";
        EXPECT_EQ(claros(*tienda, archivo, etiqueta).size(), 3u);
        if (cadena) {
          auto v = auditoria::verificar(*tienda);
          ASSERT_TRUE(v.ok()) << v.error();
          EXPECT_TRUE(v->valida);
          EXPECT_EQ(v->total, 3u);
        } else {
          auto estricto = tienda->leer_estricto<Nota>(archivo, etiqueta);
          ASSERT_TRUE(estricto.ok()) << estricto.error();
          EXPECT_EQ(estricto->back().id, "c");
        }
      }
  }
}

// What this store flushed and acknowledged is never cut, whatever the bytes look like later: a
// record it wrote, cut short in place by someone else, looks like a torn tail, yet the cut is
// refused and the file left as it is. A later start knows nothing of that append and cuts it.
TEST_F(ColaRota, LoQueEsteProcesoConfirmoNoSeCorta) {
  for (bool cadena : {false, true}) {
    SCOPED_TRACE(cadena ? "audit chain" : "record log");
    const std::string_view archivo = cadena ? auditoria::ARCHIVO : NOTAS;
    ASSERT_TRUE(agregar_a(*tienda, cadena, "a").ok());
    const auto fin_a = fs::file_size(dir / archivo);
    ASSERT_TRUE(agregar_a(*tienda, cadena, "b").ok());
    const Bytes completo = prueba::leer_bytes(dir / archivo);
    const Bytes cortado(completo.begin(), completo.end() - 5);
    esperar_otro_instante(dir / archivo);
    fs::resize_file(dir / archivo, cortado.size());

    auto r = agregar_a(*tienda, cadena, "c");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), cadena ? TEXTO_TRUNCADO : TEXTO_DANADO_LOG);
    EXPECT_EQ(prueba::leer_bytes(dir / archivo), cortado);

    tienda.reset();
    tienda = Almacen::crear(dir, prueba::clave_fija());
    ASSERT_TRUE(agregar_a(*tienda, cadena, "c").ok());
    EXPECT_EQ(inicios(prueba::leer_bytes(dir / archivo)), (std::vector<std::size_t>{0, fin_a}));
  }
}

}  // namespace
