/*
 * Calls the catalogue commands by name, with JSON arguments, on a whole station, and checks who
 * may run each one, what is stored and what the audit log keeps. A new Estacion already has a
 * manager's session open, so manager commands work straight away and the scenarios change session
 * or machine role from there. Its ok helper hands back the value of a call expected to succeed,
 * error the text of one expected to fail, and llamar the raw outcome.
 */
#include <gtest/gtest.h>

#include "apoyo/estacion.hpp"
#include "catalogo.hpp"

namespace {

// Literal copies of the texts the guards answer with, so a change of wording there has to be made
// here as well.
const std::string SIN_SESION = "no hay sesión abierta en este equipo";
const std::string NO_GERENTE = "hace falta ser gerente para esto";
const std::string TERMINAL = "esto se administra desde la caja central; esta caja cobra y consulta";
const std::string CAJERO = "246813579024";

// An empty id stands for a new product. The blanks around the name and the rate of 21 are
// deliberate: the tests check that they are stored as "Yerba" and 2100.
registro::Json producto_json(const std::string& id = "", const std::string& codigo = "7790000000011") {
  return {{"id", id},          {"codigo", codigo},   {"nombre", " Yerba "}, {"categoria_id", ""},
          {"precio_centavos", 250000}, {"costo_centavos", 180000}, {"iva_base10000", 21},
          {"impuesto_ppm", 210000}, {"otros_costos_base10000", 0}, {"stock", 5}, {"activo", true},
          {"orden", 1},        {"momento", 0}};
}

// Runs under whatever session is open; the cashier scenario calls it while the manager's session
// is still in place.
void hacer_terminal(Estacion& e) {
  e.ok("guardar_equipo", {{"nuevo",
                           {{"nombre", "Caja 2"}, {"negocio", Estacion::NEGOCIO}, {"rol", "terminal"}, {"puerto", 7317},
                            {"central", ""}, {"huella_central", ""}, {"guardado_en", 0}}}});
}

struct Llamada {
  const char* nombre;
  registro::Json args;
  // Selects which of a scenario's two expected texts applies to the command.
  bool de_gerente;
};

std::vector<Llamada> los_diez() {
  // No product saved in these tests is given this id. The commands that use it are refused by the
  // guards in every scenario, so it never has to exist.
  const std::string id = "0011223344556677";
  return {
      {"listar_productos", registro::Json::object(), false},
      {"buscar_producto", {{"codigo", "7790000000011"}}, false},
      {"listar_categorias", registro::Json::object(), false},
      {"proximo_orden", registro::Json::object(), true},
      {"guardar_producto", {{"producto", producto_json()}}, true},
      {"reponer_stock", {{"id", id}, {"unidades", 1}}, true},
      {"dar_de_baja_producto", {{"id", id}, {"motivo", "m"}}, true},
      {"reactivar_producto", {{"id", id}}, true},
      {"eliminar_producto", {{"id", id}, {"motivo", "m"}}, true},
      {"guardar_categoria", {{"id", ""}, {"nombre", "Bebidas"}, {"activa", true}}, true},
  };
}

// Refused guards write nothing: no record, no audit event.
TEST(CatalogoComandos, GuardasDeLosDiez) {
  struct Escenario {
    const char* nombre;
    std::function<void(Estacion&)> preparar;
    std::string para_lectura, para_gerente;  // empty: the guards let it through
  };
  // The order of the guards shows in the results: without a session that text wins for every
  // command, and a cashier on a terminal is told about the role, not the machine. Only a manager
  // gets as far as the terminal refusal.
  const std::vector<Escenario> escenarios = {
      {"sin sesión", [](Estacion& e) { e.ok("cerrar_sesion"); }, SIN_SESION, SIN_SESION},
      {"cajero", [](Estacion& e) { e.crear("beto", "cajero", CAJERO); e.entrar(CAJERO); }, "", NO_GERENTE},
      {"cajero en terminal",
       [](Estacion& e) { e.crear("beto", "cajero", CAJERO); hacer_terminal(e); e.entrar(CAJERO); }, "", NO_GERENTE},
      {"gerente en terminal", [](Estacion& e) { hacer_terminal(e); }, "", TERMINAL},
  };
  for (const auto& esc : escenarios) {
    // A new station for each scenario, so sessions, roles and files do not carry over.
    Estacion e;
    esc.preparar(e);
    for (const auto& l : los_diez()) {
      const std::string& esperado = l.de_gerente ? esc.para_gerente : esc.para_lectura;
      auto r = e.llamar(l.nombre, l.args);
      if (esperado.empty()) {
        EXPECT_TRUE(r.ok) << esc.nombre << " / " << l.nombre << ": " << r.texto;
      } else {
        EXPECT_FALSE(r.ok) << esc.nombre << " / " << l.nombre;
        EXPECT_EQ(r.texto, esperado) << esc.nombre << " / " << l.nombre;
      }
    }
    // The three reading commands did succeed in these scenarios, so this also shows that listing
    // or searching an empty catalogue creates no file.
    if (esc.para_lectura != SIN_SESION) {
      EXPECT_FALSE(std::filesystem::exists(e.dir() / catalogo::ARCHIVO_PRODUCTOS)) << esc.nombre;
      EXPECT_FALSE(std::filesystem::exists(e.dir() / catalogo::ARCHIVO_CATEGORIAS)) << esc.nombre;
      for (const auto& ev : e.auditoria()) EXPECT_NE(ev.entidad, "producto") << esc.nombre;
    }
  }
}

TEST(CatalogoComandos, AuditoriaConLosArgumentosRecibidos) {
  Estacion e;
  auto args = producto_json();
  args["iva_base10000"] = 21;  // stored as 2100, audited as sent
  auto guardado = e.ok("guardar_producto", {{"producto", args}});
  EXPECT_EQ(guardado["iva_base10000"], 2100);
  EXPECT_EQ(guardado["nombre"], "Yerba");
  const std::string id = guardado["id"];
  EXPECT_EQ(id.size(), 16u);
  auto ev = e.auditoria();
  ASSERT_GE(ev.size(), 2u);
  // Refers into ev, so it must not be used after ev is assigned again below.
  const auto& fin = ev.back();
  EXPECT_EQ(ev[ev.size() - 2].fase, "iniciada");
  EXPECT_EQ(fin.fase, "completada");
  EXPECT_EQ(fin.accion, "configurar");
  EXPECT_EQ(fin.entidad, "producto");
  EXPECT_EQ(fin.entidad_id, "7790000000011");  // a new product: its code
  EXPECT_EQ(fin.negocio_id, Estacion::NEGOCIO);
  EXPECT_EQ(fin.usuario_id, e.gerente_id);
  // Only part of the product is audited: nombre, impuesto_ppm, orden and momento were sent but do
  // not appear, and the rate is still 21.
  EXPECT_EQ(fin.datos_canonicos,
            R"({"activo":true,"categoria_id":"","codigo":"7790000000011","costo_centavos":180000,"iva_base10000":21,"otros_costos_base10000":0,"precio_centavos":250000,"stock":5})");

  // Refused units: "iniciada" then "fallida", stock unchanged.
  EXPECT_EQ(e.error("reponer_stock", {{"id", id}, {"unidades", 0}}), catalogo::TEXTO_UNIDADES);
  ev = e.auditoria();
  EXPECT_EQ(ev[ev.size() - 2].fase, "iniciada");
  EXPECT_EQ(ev.back().fase, "fallida");
  EXPECT_EQ(ev.back().entidad, "stock");
  EXPECT_EQ(ev.back().entidad_id, id);
  EXPECT_EQ(ev.back().datos_canonicos, R"({"error":"las unidades tienen que ser mayores que cero"})");
  EXPECT_EQ(e.ok("listar_productos")[0]["stock"], 5);
  // The refused call left the stock at 5, so adding 4 gives 9.
  EXPECT_EQ(e.ok("reponer_stock", {{"id", id}, {"unidades", 4}})["stock"], 9);
  EXPECT_EQ(e.auditoria().back().datos_canonicos, R"({"unidades":4})");

  // Retiring and reactivating leave no audit event, whatever the outcome.
  auto n = e.auditoria().size();
  EXPECT_EQ(e.ok("dar_de_baja_producto", {{"id", id}, {"motivo", "vencido"}})["baja_por"], "Ana Gerente");
  EXPECT_EQ(e.error("reactivar_producto", {{"id", "nada"}}), catalogo::TEXTO_NO_EXISTE);
  EXPECT_TRUE(e.ok("reactivar_producto", {{"id", id}})["activo"]);
  EXPECT_EQ(e.auditoria().size(), n);

  // A category: "nueva" as entity, the name with its blanks.
  auto cat = e.ok("guardar_categoria", {{"id", ""}, {"nombre", " Bebidas "}, {"activa", true}});
  EXPECT_EQ(cat["nombre"], "Bebidas");
  EXPECT_EQ(e.auditoria().back().entidad_id, "nueva");
  EXPECT_EQ(e.auditoria().back().datos_canonicos, R"({"activa":true,"nombre":" Bebidas "})");
  EXPECT_EQ(e.ok("listar_categorias").size(), 1u);

  // The one product has orden 1, so the next is 2.
  EXPECT_EQ(e.ok("proximo_orden"), 2);
  EXPECT_EQ(e.ok("buscar_producto", {{"codigo", " 7790000000011 "}})["id"], id);
  // Deleting answers null and audits the reason with its blanks. Afterwards the product is gone
  // from the list, and a search for its code gives null, not an error.
  EXPECT_TRUE(e.ok("eliminar_producto", {{"id", id}, {"motivo", " fin "}}).is_null());
  EXPECT_EQ(e.auditoria().back().entidad, "producto");
  EXPECT_EQ(e.auditoria().back().datos_canonicos, R"({"motivo":" fin "})");
  EXPECT_TRUE(e.ok("listar_productos").empty());
  EXPECT_TRUE(e.ok("buscar_producto", {{"codigo", "7790000000011"}}).is_null());
}

TEST(CatalogoComandos, ProductoComoArregloYArgumentosMalos) {
  Estacion e;
  // In field order: id, codigo, nombre, categoria_id, precio, costo, iva, ppm, otros, stock, activo,
  // motivo_baja, baja_por, eliminado, imagen_id, orden, momento.
  const registro::Json arreglo = {"", "7790000000028", "Té", "", 100, 50, 2100, nullptr, 0, 3, true, "", "", false, "", 4, 0};
  // The rate of 2100 is already in base 10000 and is kept. The null impuesto_ppm is filled in from
  // it: 2100 / 10000 = 0.21, which is 210000 parts per million.
  auto r = e.ok("guardar_producto", {{"producto", arreglo}});
  EXPECT_EQ(r["impuesto_ppm"], 210000);
  EXPECT_EQ(r["codigo"], "7790000000028");

  // Arguments that cannot be decoded are refused before the audited operation begins, so the event
  // count does not move. Zero units, in the test above, decode well and are refused later, which
  // leaves an "iniciada" and a "fallida".
  auto n = e.auditoria().size();
  EXPECT_TRUE(e.error("guardar_producto", {{"producto", "texto"}}).starts_with("invalid args `producto`"));
  auto sin_codigo = producto_json();
  sin_codigo.erase("codigo");
  EXPECT_TRUE(e.error("guardar_producto", {{"producto", sin_codigo}}).starts_with("invalid args `producto`"));
  EXPECT_TRUE(e.error("reponer_stock", {{"id", "x"}, {"unidades", 1.5}}).starts_with("invalid args `unidades`"));
  EXPECT_EQ(e.auditoria().size(), n);
}

}  // namespace
