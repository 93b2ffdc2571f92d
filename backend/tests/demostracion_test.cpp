/*
 * Checks the sample products that a station loads and removes by command, and the codes they get.
 * Loading uses the category named Demostración, made when there is none, and adds the products not
 * yet in it; removal and the list of codes go by that category, not by who made a product. Each
 * test runs its commands in turn on one station, so the counts a call returns depend on the calls
 * before it.
 */
#include "demostracion.hpp"

#include <gtest/gtest.h>

#include "apoyo/estacion.hpp"
#include "catalogo.hpp"
#include "equipo.hpp"

namespace {

using registro::Json;

// The code is 200, the number padded to nine digits and a check digit, with weights 1 and 3 from
// the left. For 1 the sum is 2 + 3 * 1 = 5, which needs 5 more to reach 10, so the code ends in 5.
// A number of ten digits is not cut but gives a code of 14 digits.
TEST(Demostracion, Codigos) {
  const std::pair<std::uint32_t, const char*> casos[] = {
      {1, "2000000000015"}, {2, "2000000000022"}, {3, "2000000000039"},
      {123456789, "2001234567893"}, {999999999, "2009999999997"}, {1000000000, "20010000000005"}};
  for (const auto& [n, esperado] : casos) EXPECT_EQ(demostracion::codigo(n), esperado) << n;
}

Json pares(std::initializer_list<std::pair<const char*, const char*>> v) {
  Json a = Json::array();
  for (const auto& [c, n] : v) a.push_back(Json::array({c, n}));
  return a;
}

TEST(DemostracionComandos, CargarQuitarYVolverACargar) {
  Estacion e;
  EXPECT_EQ(e.ok("quitar_demostracion"), 0);
  EXPECT_EQ(e.ok("codigos_demostracion"), Json::array());

  auto r = e.ok("cargar_demostracion");
  EXPECT_EQ(r["creados"], 3);
  EXPECT_EQ(r["ya_estaban"], 0);
  const std::string categoria = r["categoria_id"];
  auto productos = e.ok("listar_productos");
  ASSERT_EQ(productos.size(), 3u);
  // Listed by name: water, coffee, charger.
  EXPECT_EQ(productos[0]["nombre"], "Agua mineral 500 ml");
  EXPECT_EQ(productos[0]["codigo"], "2000000000022");
  EXPECT_EQ(productos[0]["orden"], 2);
  EXPECT_EQ(productos[0]["precio_centavos"], 1800);
  EXPECT_EQ(productos[0]["costo_centavos"], 1350);
  EXPECT_EQ(productos[0]["otros_costos_base10000"], 250);
  EXPECT_EQ(productos[0]["stock"], 60);
  EXPECT_EQ(productos[0]["iva_base10000"], 2100);
  // The same rate in two scales: 2100 of 10000 and 210000 of 1000000 are both 21 percent.
  EXPECT_EQ(productos[0]["impuesto_ppm"], 210000);
  EXPECT_EQ(productos[0]["categoria_id"], categoria);
  EXPECT_EQ(productos[1]["codigo"], "2000000000015");
  EXPECT_EQ(productos[2]["codigo"], "2000000000039");
  EXPECT_EQ(e.ok("codigos_demostracion"), pares({{"2000000000022", "Agua mineral 500 ml"},
                                                 {"2000000000015", "Café en grano 340 g"},
                                                 {"2000000000039", "Cargador USB-C 20 W"}}));

  // A second load writes nothing.
  const std::string antes = e.carpeta.leer("productos.vlk") + e.carpeta.leer("categorias.vlk");
  r = e.ok("cargar_demostracion");
  EXPECT_EQ(r["creados"], 0);
  EXPECT_EQ(r["ya_estaban"], 3);
  EXPECT_EQ(e.carpeta.leer("productos.vlk") + e.carpeta.leer("categorias.vlk"), antes);

  // A manager's price change survives; removal then load brings back the same products.
  Json agua = productos[0];
  agua["precio_centavos"] = 1900;
  e.ok("guardar_producto", {{"producto", agua}});
  EXPECT_EQ(e.ok("quitar_demostracion"), 3);
  EXPECT_EQ(e.ok("codigos_demostracion"), Json::array());
  r = e.ok("cargar_demostracion");
  // Removal kept the rows, so the load counts them as already there and makes them active again,
  // with the same ids and codes.
  EXPECT_EQ(r["creados"], 0);
  EXPECT_EQ(r["ya_estaban"], 3);
  auto otra_vez = e.ok("listar_productos");
  ASSERT_EQ(otra_vez.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(otra_vez[i]["id"], productos[i]["id"]);
    EXPECT_EQ(otra_vez[i]["codigo"], productos[i]["codigo"]);
    EXPECT_EQ(otra_vez[i]["activo"], true);
  }
  EXPECT_EQ(otra_vez[0]["precio_centavos"], 1900);
}

TEST(DemostracionComandos, SoloCuentaLaCategoriaDeDemostracion) {
  Estacion e;
  auto bebidas = e.ok("guardar_categoria", {{"id", ""}, {"nombre", "Bebidas"}, {"activa", true}});
  auto demo = e.ok("guardar_categoria", {{"id", ""}, {"nombre", "Demostración"}, {"activa", false}});
  auto producto = [&](const std::string& nombre, const std::string& codigo, const Json& cat) {
    catalogo::Producto p;
    p.codigo = codigo;
    p.nombre = nombre;
    p.categoria_id = cat["id"];
    p.precio_centavos = 500;
    p.iva_base10000 = 2100;
    p.activo = true;
    p.orden = 0;
    return e.ok("guardar_producto", {{"producto", registro::escribir(p)}});
  };
  producto("Agua mineral 500 ml", "7790000000010", bebidas);
  producto("Yerba 1 kg", "7790000000027", demo);  // a user's own product in the demo category

  auto r = e.ok("cargar_demostracion");
  EXPECT_EQ(r["categoria_id"], demo["id"]);  // the existing one, inactive as it is
  // The water in Bebidas shares its name with a sample product but is in another category, so it
  // does not stand in for it.
  EXPECT_EQ(r["creados"], 3);
  EXPECT_EQ(e.ok("listar_productos").size(), 5u);
  EXPECT_EQ(e.ok("codigos_demostracion").size(), 4u);
  // Three samples and the user's own product: removal takes what the category holds, while the
  // category itself stays.
  EXPECT_EQ(e.ok("quitar_demostracion"), 4);
  EXPECT_EQ(e.ok("codigos_demostracion"), Json::array());
  EXPECT_EQ(e.ok("listar_categorias").size(), 2u);
}

TEST(DemostracionComandos, CategoriaConOtrasMayusculas) {
  Estacion e;
  e.ok("guardar_categoria", {{"id", ""}, {"nombre", "demostración"}, {"activa", true}});
  // The lookup by exact name finds nothing, so a new category is tried and refused, because there
  // names clash whatever their case. The empty list below shows that no product was written before
  // the refusal.
  EXPECT_EQ(e.error("cargar_demostracion"), "ya hay una categoría con ese nombre");
  EXPECT_EQ(e.ok("quitar_demostracion"), 0);
  EXPECT_TRUE(e.ok("listar_productos").empty());
}

TEST(DemostracionComandos, Guardas) {
  Estacion e;
  e.ok("cargar_demostracion");
  e.crear("beto", "cajero", "246813579024");
  e.entrar("246813579024");
  for (const char* c : {"cargar_demostracion", "quitar_demostracion"})
    EXPECT_EQ(e.error(c), "hace falta ser gerente para esto") << c;
  // A cashier may read the codes, and the count of 3 shows that the refused removal changed
  // nothing.
  EXPECT_EQ(e.ok("codigos_demostracion").size(), 3u);

  e.entrar(Estacion::CODIGO_GERENTE);
  equipo::Equipo eq = equipo::leer_equipo(*e.almacen());
  eq.rol = "terminal";
  ASSERT_TRUE(equipo::guardar_equipo(*e.almacen(), eq).ok());
  for (const char* c : {"cargar_demostracion", "quitar_demostracion"})
    EXPECT_EQ(e.error(c), "esto se administra desde la caja central; esta caja cobra y consulta") << c;
  EXPECT_EQ(e.ok("codigos_demostracion").size(), 3u);

  e.ok("cerrar_sesion");
  for (const char* c : {"cargar_demostracion", "quitar_demostracion", "codigos_demostracion"})
    EXPECT_EQ(e.error(c), "no hay sesión abierta en este equipo") << c;
}

}  // namespace
