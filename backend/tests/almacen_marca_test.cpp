// The sealed mark of where a log's sound records end: the first append of a run trusts what a mark
// that still describes the log vouches for and walks only what follows it; any other mark is
// ignored and the log is walked whole, as without one.
//
// Each case damages a record the mark covers (a whole record that no longer authenticates): a
// whole walk finds it and refuses the append, a trusted mark spares that walk and the append goes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "almacen.hpp"
#include "base/hex.hpp"
#include "prueba_comun.hpp"

namespace {

namespace fs = std::filesystem;

struct Nota {
  std::string id;
  static constexpr auto campos() { return std::tuple{registro::req("id", &Nota::id)}; }
};

constexpr std::string_view LOG = "notas.vlk";
constexpr std::string_view ETIQUETA = "velkora:prueba:v1";
constexpr std::string_view MARCA = "notas.vlk.sano.punto";

Secreto otra_clave() {
  Secreto s(32);
  for (int i = 0; i < 32; ++i) s.datos()[i] = static_cast<std::uint8_t>(200 - 3 * i);
  return s;
}

class MarcaDeLog : public prueba::ConDirectorio {
 public:
  using ConDirectorio::dir;

  void SetUp() override {
    ConDirectorio::SetUp();
    almacen::fijar_marca_minima(1);  // every append and walk leaves its mark
  }
  void TearDown() override {
    almacen::fijar_marca_minima(almacen::MARCA_MINIMA);
    ConDirectorio::TearDown();
  }

  std::shared_ptr<almacen::Almacen> nueva(Secreto clave = prueba::clave_fija()) {
    return almacen::Almacen::crear(dir, std::move(clave));
  }
  almacen::Bytes sellar(std::string_view id) { return *nueva()->cifrar(ETIQUETA, registro::a_texto(Nota{std::string(id)})); }

  std::vector<almacen::Bytes> registros() { return prueba::registros(dir / LOG); }
  void escribir(const std::vector<almacen::Bytes>& rs) { prueba::escribir_registros(dir / LOG, rs); }
  void agregar_crudo(const almacen::Bytes& extra) {
    auto b = prueba::leer_bytes(dir / LOG);
    b.insert(b.end(), extra.begin(), extra.end());
    prueba::escribir_bytes(dir / LOG, b);
  }

  // A mark written out by hand for the log as it is now, its last record the last one, sealed
  // under `clave` for the log `de_log`.
  void forjar(Secreto clave, std::string_view de_log) {
    const auto rs = registros();
    const auto& u = rs.back();
    std::uint64_t fin = 0;
    for (const auto& r : rs) fin += r.size();
    almacen::Bytes sello(u.begin() + 1, u.begin() + 1 + almacen::NONCE);
    sello.insert(sello.end(), u.end() - almacen::ETIQUETA_GCM, u.end());
    struct stat st {};
    ASSERT_EQ(::stat((dir / LOG).c_str(), &st), 0);
    const std::string texto = "{\"dispositivo\":" + std::to_string(st.st_dev) + ",\"nodo\":" +
                              std::to_string(st.st_ino) + ",\"fin\":" + std::to_string(fin) + ",\"ultimo\":" +
                              std::to_string(fin - u.size()) + ",\"sello\":\"" + hex::a_hex(sello) + "\"}";
    const std::string aad = "velkora:sano:v1\n" + std::string(de_log) + "\n" + std::string(ETIQUETA);
    prueba::escribir_bytes(dir / MARCA, *nueva(std::move(clave))->cifrar(aad, texto));
  }

  // Five notes appended by this run, which leaves their mark; then the run ends (no store holds
  // the folder) and the second note is damaged in place, inside what the mark covers.
  void sembrar() {
    for (const char* id : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{id}).ok());
    ASSERT_TRUE(fs::exists(dir / MARCA));
    tienda.reset();
    auto rs = registros();
    rs[1][almacen::CABECERA + 2] ^= 0x01;
    escribir(rs);
  }
  // Each case on a fresh folder, seeded as above.
  void empezar() {
    fs::remove_all(dir);
    fs::create_directory(dir);
    tienda = nueva();
    sembrar();
  }

  // What a new run's first append answers, then the notes a lenient read finds.
  std::string agregar_y_leer() {
    auto a = nueva();
    auto r = a->agregar(LOG, ETIQUETA, Nota{"f"});
    std::string s = r ? "agregada:" : r.error() + ":";
    const auto notas = a->leer<Nota>(LOG, ETIQUETA);
    for (const auto& n : *notas) s += n.id;
    return s;
  }
};

constexpr std::string_view DANADO = almacen::TEXTO_DANADO_LOG;

TEST_F(MarcaDeLog, UnaMarcaQueDescribeElLogAhorraRecorrerLoQueCubreYSeRecorreLoQueSigue) {
  struct Caso {
    const char* nombre;
    std::function<void(MarcaDeLog&)> despues;  // after the damage, before the new run
    std::string esperado;
  };
  const std::vector<Caso> casos = {
      {"nada después de la marca", [](MarcaDeLog&) {}, "agregada:acdef"},
      {"la marca escrita a mano con esta clave",
       [](MarcaDeLog& t) { t.forjar(prueba::clave_fija(), LOG); }, "agregada:acdef"},
      {"un registro entero después", [](MarcaDeLog& t) { t.agregar_crudo(t.sellar("x")); }, "agregada:acdexf"},
      {"una cola rota después",
       [](MarcaDeLog& t) {
         auto x = t.sellar("x");
         x.resize(x.size() - 5);
         t.agregar_crudo(x);
       },
       "agregada:acdef"},
      {"un registro dañado después",
       [](MarcaDeLog& t) {
         auto x = t.sellar("x");
         x[almacen::CABECERA + 1] ^= 0x01;
         t.agregar_crudo(x);
         t.agregar_crudo(t.sellar("y"));
       },
       std::string(DANADO) + ":acdey"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    empezar();
    c.despues(*this);
    EXPECT_EQ(agregar_y_leer(), c.esperado);
    EXPECT_NE(fs::path(MARCA).extension(), ".vlk");  // backups copy the logs only
  }
}

TEST_F(MarcaDeLog, UnaMarcaQueYaNoDescribeElLogSeIgnoraYElLogSeRecorreEntero) {
  struct Caso {
    const char* nombre;
    std::function<void(MarcaDeLog&)> danar;
  };
  auto voltear = [](int donde) {
    return [donde](MarcaDeLog& t) {
      auto b = prueba::leer_bytes(t.dir / MARCA);
      const std::size_t i = donde == 0 ? 0 : donde == 1 ? b.size() / 2 : b.size() - 1;
      b[i] ^= 0x20;
      prueba::escribir_bytes(t.dir / MARCA, b);
    };
  };
  const std::vector<Caso> casos = {
      {"no hay marca", [](MarcaDeLog& t) { fs::remove(t.dir / MARCA); }},
      {"primer byte de la marca dañado", voltear(0)},
      {"byte del medio de la marca dañado", voltear(1)},
      {"último byte de la marca dañado", voltear(2)},
      {"marca cortada",
       [](MarcaDeLog& t) {
         auto b = prueba::leer_bytes(t.dir / MARCA);
         b.resize(b.size() - 7);
         prueba::escribir_bytes(t.dir / MARCA, b);
       }},
      {"marca de otra clave", [](MarcaDeLog& t) { t.forjar(otra_clave(), LOG); }},
      {"marca de otro log", [](MarcaDeLog& t) { t.forjar(prueba::clave_fija(), "otras.vlk"); }},
      {"log más corto que la marca",
       [](MarcaDeLog& t) {
         auto rs = t.registros();
         rs.resize(3);
         t.escribir(rs);
       }},
      {"log restaurado de un respaldo (otro archivo, mismos bytes)",
       [](MarcaDeLog& t) {
         fs::copy_file(t.dir / LOG, t.dir / "copia.vlk");
         fs::rename(t.dir / "copia.vlk", t.dir / LOG);
       }},
      {"el último registro que nombra es otro",
       [](MarcaDeLog& t) {
         auto rs = t.registros();
         rs.back() = t.sellar("e");  // the same length, sealed anew
         t.escribir(rs);
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    empezar();
    c.danar(*this);
    const auto antes = prueba::leer_bytes(dir / LOG);
    auto a = nueva();
    auto r = a->agregar(LOG, ETIQUETA, Nota{"f"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), DANADO);
    EXPECT_EQ(prueba::leer_bytes(dir / LOG), antes);  // left as it is
    // Later in the run the log is not taken from a mark either.
    EXPECT_EQ(a->agregar(LOG, ETIQUETA, Nota{"g"}).error(), DANADO);
  }
}

}  // namespace
