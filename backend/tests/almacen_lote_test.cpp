// Several records appended in one write and one flush, and the append that waits for no flush:
// what a fault or a crash in the middle of either leaves of the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "almacen.hpp"
#include "prueba_comun.hpp"

namespace {

namespace fs = std::filesystem;
using almacen::sonda::Falla;
using prueba::ConDirectorio;

struct Nota {
  std::string id;
  std::int64_t monto_centavos = 0;
  static constexpr auto campos() {
    return std::tuple{registro::req("id", &Nota::id), registro::req("monto_centavos", &Nota::monto_centavos)};
  }
};

constexpr std::string_view LOG = "notas.vlk";
constexpr std::string_view ETIQUETA = "velkora:prueba:v1";

using Ids = std::vector<std::string>;

Ids ids(const std::vector<Nota>& v) {
  Ids s;
  for (const auto& n : v) s.push_back(n.id);
  return s;
}

Ids estrictos(almacen::Almacen& a) {
  auto r = a.leer_estricto<Nota>(LOG, ETIQUETA);
  EXPECT_TRUE(r.ok()) << r.error();
  return r ? ids(*r) : Ids{};
}

// How long a record of this note is once sealed (the nonce changes, the length does not).
std::size_t sellado(almacen::Almacen& a, const Nota& n) { return a.cifrar(ETIQUETA, registro::a_texto(n))->size(); }

const std::vector<Nota> TRES = {{"b", 2}, {"c", 3}, {"d", 4}};

}  // namespace

TEST_F(ConDirectorio, UnLoteEsUnaEscrituraYUnaConfirmacion) {
  ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"a", 1}).ok());
  // A view taken before the batch learns the batch's records from the bytes it did not read.
  ASSERT_EQ(ids(**tienda->vista<Nota>(LOG, ETIQUETA)), Ids{"a"});

  auto antes = almacen::sonda::cuenta();
  ASSERT_TRUE(tienda->agregar_todos(LOG, ETIQUETA, TRES).ok());
  auto despues = almacen::sonda::cuenta();
  EXPECT_EQ(despues.archivos - antes.archivos, 1u);
  EXPECT_EQ(despues.directorios - antes.directorios, 0u);
  EXPECT_EQ(estrictos(*tienda), (Ids{"a", "b", "c", "d"}));
  EXPECT_EQ(ids(**tienda->vista<Nota>(LOG, ETIQUETA)), (Ids{"a", "b", "c", "d"}));

  // Nothing to append: no write, no flush.
  const auto largo = fs::file_size(dir / LOG);
  antes = almacen::sonda::cuenta();
  ASSERT_TRUE(tienda->agregar_todos(LOG, ETIQUETA, std::vector<Nota>{}).ok());
  despues = almacen::sonda::cuenta();
  EXPECT_EQ(despues.archivos - antes.archivos, 0u);
  EXPECT_EQ(fs::file_size(dir / LOG), largo);

  // The next appends, one or several, go on after the batch's last record.
  ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"e", 5}).ok());
  ASSERT_TRUE(tienda->agregar_todos(LOG, ETIQUETA, std::vector<Nota>{{"f", 6}}).ok());
  EXPECT_EQ(estrictos(*tienda), (Ids{"a", "b", "c", "d", "e", "f"}));

  // A batch that creates its log flushes the folder too, once.
  antes = almacen::sonda::cuenta();
  ASSERT_TRUE(tienda->agregar_todos("otro.vlk", ETIQUETA, TRES).ok());
  despues = almacen::sonda::cuenta();
  EXPECT_EQ(despues.archivos - antes.archivos, 1u);
  EXPECT_EQ(despues.directorios - antes.directorios, 1u);
  EXPECT_EQ(ids(*tienda->leer_estricto<Nota>("otro.vlk", ETIQUETA)), (Ids{"b", "c", "d"}));
}

// A failed write, a short one that already put whole records down, or a failed flush: none of
// the batch counts and the log is left byte for byte as it was.
TEST_F(ConDirectorio, UnLoteQueFallaNoDejaNinguno) {
  ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"a", 1}).ok());
  const std::size_t dos_y_algo = sellado(*tienda, TRES[0]) + sellado(*tienda, TRES[1]) + 5;
  const std::pair<Falla, std::string_view> casos[] = {{Falla::escribir, "no se pudo escribir: "},
                                                       {Falla::cortar, "no se pudo escribir: "},
                                                       {Falla::confirmar, "no se pudo confirmar en disco: "}};
  for (const auto& [falla, texto] : casos) {
    SCOPED_TRACE(texto);
    const auto antes = prueba::leer_bytes(dir / LOG);
    almacen::sonda::armar(falla, 1, dos_y_algo);
    auto r = tienda->agregar_todos(LOG, ETIQUETA, TRES);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind(texto, 0), 0u) << r.error();
    EXPECT_EQ(prueba::leer_bytes(dir / LOG), antes);
    EXPECT_EQ(ids(**tienda->vista<Nota>(LOG, ETIQUETA)), Ids{"a"});
  }
  ASSERT_TRUE(tienda->agregar_todos(LOG, ETIQUETA, TRES).ok());
  EXPECT_EQ(estrictos(*tienda), (Ids{"a", "b", "c", "d"}));
}

// A crash in the middle of the write: the records it put down whole stay, the one it tore is
// cut by the next append, as for a single record.
TEST_F(ConDirectorio, UnLoteCortadoPorUnaCaidaConservaLosRegistrosEnteros) {
  const std::size_t b = sellado(*tienda, TRES[0]), c = sellado(*tienda, TRES[1]);
  struct Caso {
    std::size_t escritos;
    Ids quedan;
  };
  const Caso casos[] = {{0, {}}, {5, {}}, {b - 1, {}}, {b, {"b"}}, {b + 20, {"b"}}, {b + c + 3, {"b", "c"}}};
  for (const auto& k : casos) {
    SCOPED_TRACE(k.escritos);
    fs::remove(dir / LOG);
    ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"a", 1}).ok());
    const auto base = fs::file_size(dir / LOG);
    almacen::sonda::armar(Falla::caer, 1, k.escritos);
    ASSERT_FALSE(tienda->agregar_todos(LOG, ETIQUETA, TRES).ok());
    EXPECT_EQ(fs::file_size(dir / LOG), base + k.escritos);

    ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"z", 9}).ok());
    Ids esperados = {"a"};
    esperados.insert(esperados.end(), k.quedan.begin(), k.quedan.end());
    esperados.push_back("z");
    EXPECT_EQ(estrictos(*tienda), esperados);
  }
}

TEST_F(ConDirectorio, SinConfirmarNoEsperaNiCuentaComoConfirmado) {
  ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"a", 1}).ok());
  const auto base = fs::file_size(dir / LOG);
  auto antes = almacen::sonda::cuenta();
  ASSERT_TRUE(tienda->agregar_sin_confirmar(LOG, ETIQUETA, Nota{"b", 2}).ok());
  auto despues = almacen::sonda::cuenta();
  EXPECT_EQ(despues.archivos - antes.archivos, 0u);
  EXPECT_EQ(despues.directorios - antes.directorios, 0u);
  EXPECT_EQ(estrictos(*tienda), (Ids{"a", "b"}));

  // What a crash can leave of it: a torn record. Never acknowledged as flushed, it is cut like
  // any torn tail, back to the last flushed append and not one byte further.
  fs::resize_file(dir / LOG, base + 10);
  ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"c", 3}).ok());
  EXPECT_EQ(estrictos(*tienda), (Ids{"a", "c"}));
  fs::resize_file(dir / LOG, base - 1);
  EXPECT_EQ(tienda->agregar(LOG, ETIQUETA, Nota{"d", 4}).error(), almacen::TEXTO_DANADO_LOG);

  // The one that creates its log is flushed with its folder: a later flushed append to the log
  // would not flush the folder again.
  antes = almacen::sonda::cuenta();
  ASSERT_TRUE(tienda->agregar_sin_confirmar("otro.vlk", ETIQUETA, Nota{"e", 5}).ok());
  despues = almacen::sonda::cuenta();
  EXPECT_EQ(despues.archivos - antes.archivos, 1u);
  EXPECT_EQ(despues.directorios - antes.directorios, 1u);
}
