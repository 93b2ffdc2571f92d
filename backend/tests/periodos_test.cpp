// The two listings asked for a period: the sales by their `momento`, the movements by their
// `ocurrido_en`, from `desde` on and before `hasta`, newest stored first; with no period the
// whole history as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apoyo/estacion.hpp"
#include "movimientos.hpp"
#include "ventas.hpp"

namespace {

constexpr std::uint64_t DICIEMBRE = 1764547200000;  // 2025-12-01T00:00:00Z
constexpr std::uint64_t ENERO = 1767225600000;      // 2026-01-01T00:00:00Z

// Stored in this order; the last one is late news of an earlier instant (a till's movement that
// reached the central station days after it happened), so log order and time order differ.
const std::vector<std::pair<std::string, std::uint64_t>> GUARDADOS = {
    {"noviembre", DICIEMBRE - 1}, {"primero", DICIEMBRE}, {"medio", DICIEMBRE + 5},
    {"ultimo", ENERO - 1},        {"enero", ENERO},       {"tardio", DICIEMBRE + 2},
};

class Periodos : public ::testing::Test {
 protected:
  void SetUp() override {
    auto a = e.almacen();
    for (const auto& [id, t] : GUARDADOS) {
      ventas::Venta v;
      v.id = id;
      v.movimiento_id = id;
      v.momento = t;
      ASSERT_TRUE(a->agregar(ventas::ARCHIVO, ventas::ETIQUETA, v).ok());
      movimientos::Movimiento m;
      m.id = id;
      m.monto_centavos = 100;
      m.ocurrido_en = t;
      m.registrado_en = t;
      ASSERT_TRUE(a->agregar(movimientos::ARCHIVO, movimientos::ETIQUETA, m).ok());
    }
  }

  std::vector<std::string> ids(const char* comando, const registro::Json& args) {
    std::vector<std::string> salida;
    const auto lista = e.ok(comando, args);
    if (lista.is_array())
      for (const auto& x : lista) salida.push_back(x["id"].get<std::string>());
    return salida;
  }

  Estacion e;
};

TEST_F(Periodos, CadaListadoDaSoloSuPeriodo) {
  using J = registro::Json;
  const std::vector<std::string> todos = {"tardio", "enero", "ultimo", "medio", "primero", "noviembre"};
  const struct {
    const char* caso;
    J args;
    std::vector<std::string> esperados;
  } casos[] = {
      {"no period", J::object(), todos},
      {"both ends null", {{"desde", nullptr}, {"hasta", nullptr}}, todos},
      {"the month: its first instant in, the next month's first out",
       {{"desde", DICIEMBRE}, {"hasta", ENERO}},
       {"tardio", "ultimo", "medio", "primero"}},
      {"open end", {{"desde", DICIEMBRE + 3}}, {"enero", "ultimo", "medio"}},
      {"open start", {{"hasta", DICIEMBRE + 1}}, {"primero", "noviembre"}},
      {"one instant wide", {{"desde", DICIEMBRE + 5}, {"hasta", DICIEMBRE + 6}}, {"medio"}},
      {"equal ends: empty", {{"desde", DICIEMBRE}, {"hasta", DICIEMBRE}}, {}},
      {"a period with nothing in it", {{"desde", DICIEMBRE + 6}, {"hasta", ENERO - 1}}, {}},
      {"after everything", {{"desde", ENERO + 1}}, {}},
      {"from zero", {{"desde", 0}}, todos},
  };
  for (const auto& c : casos)
    for (const char* comando : {"listar_ventas", "listar_movimientos"})
      EXPECT_EQ(ids(comando, c.args), c.esperados) << comando << ": " << c.caso;
}

TEST_F(Periodos, UnPeriodoEnteroEsElListadoDeSiempre) {
  // The whole-history answer is the same text with or without the open ends.
  for (const char* comando : {"listar_ventas", "listar_movimientos"}) {
    const auto sin = e.llamar(comando);
    const auto abierto = e.llamar(comando, {{"desde", nullptr}, {"hasta", nullptr}});
    ASSERT_TRUE(sin.ok && abierto.ok) << comando;
    EXPECT_EQ(abierto.texto, sin.texto) << comando;
    // And one element as it is written alone.
    const auto uno = e.llamar(comando, {{"desde", DICIEMBRE + 5}, {"hasta", DICIEMBRE + 6}});
    ASSERT_TRUE(uno.ok);
    const std::string medio = std::string(comando) == "listar_ventas"
                                  ? registro::a_texto(e.almacen()->leer<ventas::Venta>(ventas::ARCHIVO, ventas::ETIQUETA)->at(2))
                                  : registro::a_texto(movimientos::leer(*e.almacen())->at(2));
    EXPECT_EQ(uno.texto, "[" + medio + "]") << comando;
  }
}

TEST_F(Periodos, ArgumentosQueNoSonUnPeriodo) {
  using J = registro::Json;
  const struct {
    J args;
    const char* error;  // `{}` stands for the command's name
  } casos[] = {
      {{{"desde", ENERO}, {"hasta", DICIEMBRE}}, "el período termina antes de empezar"},
      {{{"desde", DICIEMBRE + 1}, {"hasta", DICIEMBRE}}, "el período termina antes de empezar"},
      {{{"desde", -1}}, "invalid args `desde` for command `{}`: invalid value: integer `-1`, expected u64"},
      {{{"hasta", 1.5}}, "invalid args `hasta` for command `{}`: invalid type: floating point `1.5`, expected u64"},
      {{{"desde", "2025-12-01"}},
       "invalid args `desde` for command `{}`: invalid type: string \"2025-12-01\", expected u64"},
  };
  for (const auto& c : casos)
    for (const std::string comando : {"listar_ventas", "listar_movimientos"}) {
      std::string esperado = c.error;
      if (auto i = esperado.find("{}"); i != std::string::npos) esperado.replace(i, 2, comando);
      EXPECT_EQ(e.error(comando, c.args), esperado) << c.args.dump();
    }
  // The session comes after the arguments, and is still asked for.
  e.ok("cerrar_sesion");
  for (const char* comando : {"listar_ventas", "listar_movimientos"})
    EXPECT_EQ(e.error(comando, {{"desde", DICIEMBRE}}), "no hay sesión abierta en este equipo");
}

}  // namespace
