// A terminal's batch of movements at the running central station: what one request costs in
// flushes, whatever its size, and what a disk fault in the middle of it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "almacen_sonda.hpp"
#include "apoyo/central_prueba.hpp"
#include "auditoria.hpp"
#include "enlace.hpp"
#include "movimientos.hpp"
#include "vinculos.hpp"

using namespace prueba_central;
using registro::Json;

namespace {

std::string id_n(int i) {
  char id[33];
  std::snprintf(id, sizeof id, "%032x", i);
  return id;
}

std::vector<std::string> ids(int desde, int cuantos) {
  std::vector<std::string> v;
  for (int i = desde; i < desde + cuantos; ++i) v.push_back(id_n(i));
  return v;
}

std::string lote(int desde, int cuantos) {
  Json m = Json::array();
  for (const auto& id : ids(desde, cuantos))
    m.push_back(Json{{"id", id}, {"monto_centavos", 1500}, {"medio", "efectivo"}, {"origen", "venta"},
                     {"ocurrido_en", reloj::ahora_ms() - 1000}});
  return Json{{"movimientos", m}}.dump();
}

Json respuesta(const std::vector<std::string>& aceptados, const std::vector<std::string>& duplicados) {
  return Json{{"aceptados", aceptados}, {"duplicados", duplicados}, {"rechazados", Json::array()}};
}

// How many times each id is stored.
std::map<std::string, int> veces(const almacen::Almacen& a) {
  std::map<std::string, int> n;
  const auto todos = *movimientos::leer(a);
  for (const auto& m : todos) ++n[m.id];
  return n;
}

struct ConSondaDesarmada : ::testing::Test {
  void TearDown() override { almacen::sonda::desarmar(); }
};

}  // namespace

// The "iniciada" event, the movements in one append, the "completada" event: three flushes for 1
// movement as for 500, fewer when nothing is new. The seen mark adds none.
TEST_F(ConSondaDesarmada, TresConfirmacionesPorPedidoSeaCualSeaElLote) {
  Central c;
  c.iniciar();
  const Firmante t(1);
  c.vincular(t);
  ASSERT_EQ(vinculos::buscar(*c.almacen(), t.id.publica)->visto_en, 0u);
  struct Caso {
    const char* que;
    int desde, cuantos;
    Json esperada;
    unsigned archivos, carpetas;
  };
  const Caso casos[] = {
      {"1 movement, the first: its log is created", 1, 1, respuesta(ids(1, 1), {}), 3, 1},
      {"50 movements", 2, 50, respuesta(ids(2, 50), {}), 3, 0},
      {"500 movements", 52, 500, respuesta(ids(52, 500), {}), 3, 0},
      {"the 50 again: nothing to append", 2, 50, respuesta({}, ids(2, 50)), 2, 0},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.que);
    const auto antes = almacen::sonda::cuenta();
    auto r = c.pedir(t, "POST", "/movimientos", lote(k.desde, k.cuantos));
    const auto despues = almacen::sonda::cuenta();
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    EXPECT_EQ(Json::parse(r.cuerpo), k.esperada);
    EXPECT_EQ(despues.archivos - antes.archivos, k.archivos);
    EXPECT_EQ(despues.directorios - antes.directorios, k.carpetas);
  }
  EXPECT_EQ(movimientos::leer(*c.almacen())->size(), 551u);
  EXPECT_NE(vinculos::buscar(*c.almacen(), t.id.publica)->visto_en, 0u);
}

// The batch's append is the request's second durable write (after its "iniciada" event). Failed
// there, the request acknowledges none of it; the same batch sent again stores each movement
// exactly once, and what a crash kept whole comes back as already held.
TEST_F(ConSondaDesarmada, UnaFallaEnElLoteNoConfirmaNingunoYElReintentoGuardaCadaUnoUnaVez) {
  using almacen::sonda::Falla;
  Central c;
  c.iniciar();
  const Firmante t(1);
  c.vincular(t);
  ASSERT_EQ(c.pedir(t, "POST", "/movimientos", lote(1000, 1)).estado, 200);  // the log exists
  struct Caso {
    const char* que;
    Falla falla;
    std::size_t escritos;
    std::string texto;
  };
  const Caso casos[] = {
      {"a failed write", Falla::escribir, 0, "no se pudo escribir: "},
      {"a short write past whole records", Falla::cortar, 2000, "no se pudo escribir: "},
      {"a failed flush", Falla::confirmar, 0, "no se pudo confirmar en disco: "},
      {"a crash past whole records", Falla::caer, 2000, "no se pudo escribir: "},
  };
  int desde = 1;
  for (const auto& k : casos) {
    SCOPED_TRACE(k.que);
    const std::string cuerpo = lote(desde, 50);
    const auto esperados = ids(desde, 50);
    desde += 50;
    const auto antes = veces(*c.almacen());
    almacen::sonda::armar(k.falla, 2, k.escritos);
    auto r = c.pedir(t, "POST", "/movimientos", cuerpo);
    ASSERT_FALSE(almacen::sonda::pendiente());
    EXPECT_EQ(r.estado, 500);
    EXPECT_EQ(r.cuerpo.rfind(k.texto, 0), 0u) << r.cuerpo;
    const auto ev = c.auditoria().back();
    EXPECT_EQ(ev.accion, "ingerir");
    EXPECT_EQ(ev.fase, auditoria::FASE_FALLIDA);
    // Only a crash may have kept some, and only whole ones from the batch's start.
    auto quedan = veces(*c.almacen());
    std::vector<std::string> guardados;
    for (const auto& id : esperados)
      if (quedan.contains(id)) guardados.push_back(id);
    for (const auto& [id, n] : antes) EXPECT_EQ(quedan[id], n);
    if (k.falla == Falla::caer) {
      EXPECT_FALSE(guardados.empty());
      EXPECT_LT(guardados.size(), esperados.size());
      EXPECT_TRUE(std::equal(guardados.begin(), guardados.end(), esperados.begin()));
    } else {
      EXPECT_TRUE(guardados.empty());
    }

    auto otra = c.pedir(t, "POST", "/movimientos", cuerpo);
    ASSERT_EQ(otra.estado, 200) << otra.cuerpo;
    const std::vector<std::string> resto(esperados.begin() + static_cast<std::ptrdiff_t>(guardados.size()),
                                         esperados.end());
    EXPECT_EQ(Json::parse(otra.cuerpo), respuesta(resto, guardados));
    quedan = veces(*c.almacen());
    for (const auto& id : esperados) EXPECT_EQ(quedan[id], 1) << id;
  }
}
