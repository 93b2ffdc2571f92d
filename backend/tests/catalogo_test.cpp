/*
 * Checks the rules of the product and category catalogue through its public functions, each test
 * on its own AlmacenDePrueba. The catalogue is kept as a log: a change appends a new version of a
 * product under the same id, and the listing and the lookups work from those versions. The tests
 * therefore look at two things, the value or error text a call returns and how many versions the
 * log holds afterwards. Where a state could not be reached by saving, because the checks would
 * refuse it, a test appends the version straight to the store with agregar and then calls the
 * catalogue on it.
 */
#include "catalogo.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "almacen.hpp"
#include "apoyo/almacen_prueba.hpp"

namespace {

using catalogo::Producto;

// Gives a product that passes the checks of guardar_producto, so a test changes only what it is
// about. The id stays empty, which makes each save a new product; two saves in one store therefore
// need different codes.
Producto producto(std::string codigo = "7790000000011", std::string nombre = "Yerba 1 kg") {
  Producto p;
  p.codigo = std::move(codigo);
  p.nombre = std::move(nombre);
  p.precio_centavos = 250000;
  p.costo_centavos = 180000;
  p.impuesto_ppm = 210000;
  p.stock = 10;
  p.activo = true;
  p.orden = 1;
  return p;
}

// Reads the raw log rather than the listing: superseded and deleted versions are included, in the
// order they were written. The size tells whether a call wrote anything, and back() is the latest
// write.
std::vector<Producto> versiones(AlmacenDePrueba& a) {
  return *a->leer<Producto>(catalogo::ARCHIVO_PRODUCTOS, catalogo::ETIQUETA_PRODUCTO);
}

// Each case spoils one valid product and expects one exact text, so cases with two faults pin down
// which check runs first.
TEST(Catalogo, ChequeosDelGuardadoEnOrden) {
  AlmacenDePrueba a;
  // Takes the code that the "código usado" case asks for later.
  ASSERT_TRUE(catalogo::guardar_producto(*a, producto("7790000000028", "Usado")).ok());
  const std::string ochenta(80, 'x');
  std::string ochenta_acentos;
  // "á" takes two bytes in UTF-8, so this name is 160 bytes long but 80 characters. Its acceptance
  // shows that the limit counts characters.
  for (int i = 0; i < 80; ++i) ochenta_acentos += "á";
  struct Caso {
    const char* nombre;
    // Applied to a fresh valid product just before saving, so an error can come only from this
    // change.
    std::function<void(Producto&)> cambio;
    std::string error;  // empty: accepted
  };
  const std::string rango = " está fuera del rango exacto admitido";
  // Two cases carry a second fault to fix the order: an empty name with the code "1" must report
  // the name, and a cost of -1 with a price of 2^60 must report the negative amount, not the
  // range. The amounts and the stock end at 9007199254740991, which is 2^53 - 1, the last value
  // before a double starts to skip integers. A wrong check digit is accepted.
  const std::vector<Caso> casos = {
      {"nombre vacío", [](Producto& p) { p.nombre = " \t\u00a0"; }, std::string(catalogo::TEXTO_NOMBRE)},
      {"81 caracteres", [&](Producto& p) { p.nombre = ochenta + "y"; }, std::string(catalogo::TEXTO_NOMBRE)},
      {"80 acentos", [&](Producto& p) { p.nombre = ochenta_acentos; }, ""},
      {"el nombre gana al código", [](Producto& p) { p.nombre = ""; p.codigo = "1"; }, std::string(catalogo::TEXTO_NOMBRE)},
      {"12 dígitos", [](Producto& p) { p.codigo = "779000000001"; }, std::string(catalogo::TEXTO_CODIGO)},
      {"14 dígitos", [](Producto& p) { p.codigo = "77900000000111"; }, std::string(catalogo::TEXTO_CODIGO)},
      {"espacio", [](Producto& p) { p.codigo = " 779000000001"; }, std::string(catalogo::TEXTO_CODIGO)},
      {"letra", [](Producto& p) { p.codigo = "779000000001a"; }, std::string(catalogo::TEXTO_CODIGO)},
      {"dígito no ASCII", [](Producto& p) { p.codigo = "77900000000\u0661"; }, std::string(catalogo::TEXTO_CODIGO)},
      {"dígito verificador falso", [](Producto& p) { p.codigo = "7790000000019"; }, ""},
      {"precio negativo", [](Producto& p) { p.precio_centavos = -1; }, std::string(catalogo::TEXTO_NEGATIVOS)},
      {"costo negativo", [](Producto& p) { p.costo_centavos = -1; p.precio_centavos = 1LL << 60; }, std::string(catalogo::TEXTO_NEGATIVOS)},
      {"precio exacto máximo", [](Producto& p) { p.precio_centavos = 9007199254740991; p.costo_centavos = 9007199254740991; }, ""},
      {"precio fuera", [](Producto& p) { p.precio_centavos = 9007199254740992; }, "el precio" + rango},
      {"costo fuera", [](Producto& p) { p.costo_centavos = 9007199254740992; }, "el costo" + rango},
      {"stock mínimo", [](Producto& p) { p.stock = -9007199254740991; }, ""},
      {"stock fuera", [](Producto& p) { p.stock = -9007199254740992; }, "el stock" + rango},
      {"ppm 0", [](Producto& p) { p.impuesto_ppm = 0; }, ""},
      {"ppm máximo", [](Producto& p) { p.impuesto_ppm = 1000000; }, ""},
      {"ppm de más", [](Producto& p) { p.impuesto_ppm = 1000001; }, std::string(catalogo::TEXTO_ALICUOTA)},
      {"ppm negativo", [](Producto& p) { p.impuesto_ppm = -1; }, std::string(catalogo::TEXTO_ALICUOTA)},
      {"iva máximo", [](Producto& p) { p.impuesto_ppm.reset(); p.iva_base10000 = 10000; }, ""},
      {"iva de más", [](Producto& p) { p.impuesto_ppm.reset(); p.iva_base10000 = 10001; }, std::string(catalogo::TEXTO_ALICUOTA)},
      {"iva negativo", [](Producto& p) { p.impuesto_ppm.reset(); p.iva_base10000 = -1; }, std::string(catalogo::TEXTO_ALICUOTA)},
      // x 100 wraps around to 84 parts per million, inside the range.
      {"iva que desborda", [](Producto& p) { p.impuesto_ppm.reset(); p.iva_base10000 = 184467440737095517; }, std::string(catalogo::TEXTO_ALICUOTA)},
      {"otros costos máximo", [](Producto& p) { p.otros_costos_base10000 = 10000; }, ""},
      {"otros costos de más", [](Producto& p) { p.otros_costos_base10000 = 10001; }, std::string(catalogo::TEXTO_OTROS_COSTOS)},
      {"otros costos negativos", [](Producto& p) { p.otros_costos_base10000 = -1; }, std::string(catalogo::TEXTO_OTROS_COSTOS)},
      {"código usado", [](Producto& p) { p.codigo = "7790000000028"; }, std::string(catalogo::TEXTO_CODIGO_USADO)},
      {"categoría inexistente", [](Producto& p) { p.categoria_id = "0011223344556677"; }, std::string(catalogo::TEXTO_SIN_CATEGORIA)},
  };
  int i = 0;
  for (const auto& c : casos) {
    // Eleven fixed digits plus a two-digit counter make a 13-digit code. Counting from 10 keeps
    // the suffix at two digits, which leaves room for 90 cases; past that, the codes would be
    // refused for their length.
    Producto p = producto("77911111111" + std::to_string(10 + i++));
    c.cambio(p);
    // Taken anew in each round, since accepted cases leave their version in the log.
    const auto antes = versiones(a).size();
    auto r = catalogo::guardar_producto(*a, p);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.nombre << ": " << (r.ok() ? "" : r.error());
      EXPECT_EQ(versiones(a).size(), antes + 1) << c.nombre;
    } else {
      EXPECT_EQ(r.ok() ? std::string("aceptado") : r.error(), c.error) << c.nombre;
      // A refused save must leave the log as it was.
      EXPECT_EQ(versiones(a).size(), antes) << c.nombre;
    }
  }
}

// The rate is stored in two units, parts per million and parts per 10000, and saving makes them
// agree. When the first is given it decides and the second is ignored.
TEST(Catalogo, NormalizaLaAlicuotaYElNombre) {
  AlmacenDePrueba a;
  RelojFijo reloj(1234);
  struct Caso {
    std::optional<std::int64_t> ppm;
    std::int64_t iva;
    std::int64_t ppm_guardado, iva_guardado;
  };
  // Traced: 210000 ppm gives 210000 / 100 = 2100 whatever came in the other field, be it 21 or the
  // otherwise refused -5. Without ppm, 2100 x 100 = 210000. For 123456 the division drops the
  // remainder, 1234 and not 1235, while the ppm value stays exact.
  const Caso casos[] = {{210000, 21, 210000, 2100}, {std::nullopt, 2100, 210000, 2100}, {123456, 0, 123456, 1234},
                        {210000, -5, 210000, 2100}};
  int i = 0;
  for (const auto& c : casos) {
    // The counter adds one digit to twelve, so this table can grow to ten cases before the codes
    // become too long.
    Producto p = producto("779222222221" + std::to_string(i++), "  Agua  ");
    p.impuesto_ppm = c.ppm;
    p.iva_base10000 = c.iva;
    auto r = catalogo::guardar_producto(*a, p);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->impuesto_ppm, c.ppm_guardado);
    EXPECT_EQ(r->iva_base10000, c.iva_guardado);
    EXPECT_EQ(r->nombre, "Agua");
    EXPECT_EQ(r->momento, 1234u);
    EXPECT_EQ(r->id.size(), 16u);
    // What the call returns is the version as written, with its id, time and normalized fields,
    // not the caller's input.
    EXPECT_EQ(versiones(a).back(), *r);
  }
}

// Names sort by the bytes of their lower-case form, not by the alphabet of a language.
TEST(Catalogo, OrdenPorMinusculasComoBytes) {
  AlmacenDePrueba a;
  // Accented and Greek letters start with bytes above every ASCII letter in UTF-8, so "árbol" (C3
  // A1) comes after "Zapallo", then "Ébano" (lower-cased to C3 A9), then the Greek name (CE BF).
  const char* nombres[] = {"zanahoria", "árbol", "ab", "Yerba", "Zapallo", "a", "agua", "Agua", "ΟΔΟΣ", "Ébano"};
  int i = 0;
  for (const char* n : nombres)
    ASSERT_TRUE(catalogo::guardar_producto(*a, producto("779333333331" + std::to_string(i++), n)).ok());
  auto lista = *catalogo::listar_productos(*a);
  std::vector<std::string> orden;
  for (const auto& p : lista) orden.push_back(p.nombre);
  // "Agua" and "agua" have equal keys: either order.
  ASSERT_EQ(orden.size(), 10u);
  EXPECT_EQ(orden[0], "a");
  EXPECT_EQ(orden[1], "ab");
  EXPECT_TRUE((orden[2] == "agua" && orden[3] == "Agua") || (orden[2] == "Agua" && orden[3] == "agua"));
  const std::vector<std::string> resto(orden.begin() + 4, orden.end());
  EXPECT_EQ(resto, (std::vector<std::string>{"Yerba", "zanahoria", "Zapallo", "árbol", "Ébano", "ΟΔΟΣ"}));
  // The full mapping: a final sigma lower-cases to "ς".
  EXPECT_EQ(catalogo::clave_orden("ΟΔΟΣ"), "οδος");
}

// Uniqueness of codes covers active and retired products, and leaves out deleted ones and the
// product being saved.
TEST(Catalogo, CodigoUnicoEntreListados) {
  AlmacenDePrueba a;
  auto retirado = *catalogo::guardar_producto(*a, producto("7790000000011", "Retirado"));
  ASSERT_TRUE(catalogo::dar_de_baja(*a, retirado.id, "vencido", "Ana").ok());
  auto borrado = *catalogo::guardar_producto(*a, producto("7790000000028", "Borrado"));
  // The last two arguments are in the opposite order to dar_de_baja: here the person comes before
  // the reason. Both are text, so a swap would still compile.
  ASSERT_TRUE(catalogo::eliminar(*a, borrado.id, "Ana", "duplicado").ok());

  // A retired product keeps its code; a deleted one frees it; a product keeps its own.
  EXPECT_EQ(catalogo::guardar_producto(*a, producto("7790000000011", "Otro")).error(), catalogo::TEXTO_CODIGO_USADO);
  EXPECT_TRUE(catalogo::guardar_producto(*a, producto("7790000000028", "Nuevo")).ok());
  // This copy was returned before the retirement, so it has the id of the stored product but is
  // still active. The id is what lets it pass the check against its own code.
  Producto mismo = retirado;
  mismo.nombre = "Renombrado";
  EXPECT_TRUE(catalogo::guardar_producto(*a, mismo).ok());
  // A new product (empty id) is checked against every listed one.
  EXPECT_EQ(catalogo::guardar_producto(*a, producto("7790000000028", "Nuevo")).error(), catalogo::TEXTO_CODIGO_USADO);
}

TEST(Catalogo, BuscarPorCodigo) {
  AlmacenDePrueba a;
  auto activo = *catalogo::guardar_producto(*a, producto("7790000000011", "Activo"));
  // Spaces, tabs and line ends around the code are ignored in a lookup, whereas saving a code with
  // a space in it is refused.
  auto r = *catalogo::buscar_por_codigo(*a, " \t7790000000011\n");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, activo);
  ASSERT_TRUE(catalogo::dar_de_baja(*a, activo.id, "sin venta", "Ana").ok());
  // A retired product is not found by its code, even though that code stays taken for saving. A
  // miss is a successful result with an empty optional, not an error.
  EXPECT_FALSE(catalogo::buscar_por_codigo(*a, "7790000000011")->has_value());
  EXPECT_FALSE(catalogo::buscar_por_codigo(*a, "7790000000099")->has_value());
}

// The till's lookups by code and by id read the product log back through an index; they answer
// what the whole catalog says, step by step through a log written straight (so two products may
// share a code, as saving refuses), in the store that wrote it and in a new one that starts from
// the index's checkpoint.
TEST(Catalogo, LasBusquedasDeLaCajaDicenLoMismoQueElCatalogoEntero) {
  const PuntosEnBloques puntos;  // the index on disk, in several blocks
  AlmacenDePrueba a;
  const std::vector<std::string> codigos = {"7790000000011", "7790000000028", "7790000000035", "7790000000042"};
  const std::vector<std::string> ids = {"a", "b", "c", "d", "e", "b2"};
  // Goes round guardar_producto and its checks, with ids chosen by the test. It returns nothing
  // because ASSERT_TRUE leaves the function with a plain return; a failure ends only this lambda,
  // not the test.
  auto version = [&](const std::string& id, const std::string& codigo, const std::string& nombre,
                     bool activo = true, bool eliminado = false) {
    Producto p = producto(codigo, nombre);
    p.id = id, p.activo = activo, p.eliminado = eliminado;
    ASSERT_TRUE(a->agregar(catalogo::ARCHIVO_PRODUCTOS, catalogo::ETIQUETA_PRODUCTO, p).ok());
  };
  // What the whole catalog says: the listed product by id, and the first active one by name with a code.
  auto esperado_id = [](const std::vector<Producto>& todos, const std::string& id) -> std::optional<Producto> {
    for (const auto& p : todos)
      if (p.id == id) return p;
    return std::nullopt;
  };
  // Takes the first match, so it relies on the listing being sorted by name. While "Café" and
  // "Dulce" are both active with codigos[0], "Café" is expected; once it is deleted, "Dulce" is.
  auto esperado_codigo = [](const std::vector<Producto>& todos, const std::string& c) -> std::optional<Producto> {
    for (const auto& p : todos)
      if (p.codigo == c && p.activo) return p;
    return std::nullopt;
  };
  // Asks for every id and code after each step, including those not yet written or no longer in
  // use, so a stale index entry shows up as well as a missing one.
  auto comparar = [&](almacen::Almacen& tienda) {
    const auto todos = *catalogo::listar_productos(tienda);
    for (const auto& id : ids) EXPECT_EQ(*catalogo::buscar_por_id(tienda, id), esperado_id(todos, id)) << id;
    for (const auto& c : codigos) EXPECT_EQ(*catalogo::buscar_por_codigo(tienda, c), esperado_codigo(todos, c)) << c;
  };
  struct Paso {
    const char* nombre;
    std::function<void()> hacer;
  };
  // The steps build on each other and their order matters. For example, "Especias" takes
  // codigos[0] and then codigos[3] within one step, at a time when the only other holder of
  // codigos[0], "Dulce", is retired: a lookup of codigos[0] must find nothing, and a leftover
  // entry for the passing product would be seen.
  const std::vector<Paso> pasos = {
      {"dos productos", [&] { version("a", codigos[0], "Arroz"), version("b", codigos[1], "Bizcochos"); }},
      {"uno cambia de nombre", [&] { version("a", codigos[0], "Arroz largo"); }},
      {"uno cambia de código", [&] { version("a", codigos[2], "Arroz largo"); }},
      {"otro toma el código libre", [&] { version("c", codigos[0], "Café"); }},
      {"dos con el mismo código", [&] { version("d", codigos[0], "Dulce"); }},
      {"uno de los dos se elimina", [&] { version("c", codigos[0], "Café", false, true); }},
      {"el que queda se da de baja", [&] { version("d", codigos[0], "Dulce", false); }},
      {"uno se elimina y otro toma su código", [&] { version("b", codigos[1], "Bizcochos", false, true), version("b2", codigos[1], "Bocaditos"); }},
      {"uno pasa por un código y sigue a otro", [&] { version("e", codigos[0], "Especias"), version("e", codigos[3], "Especias"); }},
      {"el dado de baja vuelve", [&] { version("d", codigos[0], "Dulce"); }},
  };
  for (const auto& p : pasos) {
    SCOPED_TRACE(p.nombre);
    p.hacer();
    comparar(*a);
    // A store opened afresh on the same directory, with the same key, after every step, so each
    // state of the log is also read by a store that did not write it.
    comparar(*almacen::Almacen::crear(a.dir.ruta(), AlmacenDePrueba::clave(1)));
  }
}

// Follows one product through its whole life; the stock figures and version counts further down
// depend on the calls before them.
TEST(Catalogo, StockBajaReactivacionYEliminacion) {
  AlmacenDePrueba a;
  RelojFijo reloj(10);
  auto p = *catalogo::guardar_producto(*a, producto());
  // Units must be at least 1 and within the exact range: zero, a negative number and 2^53 are
  // refused in both directions.
  for (std::int64_t u : {0LL, -5LL, 9007199254740992LL}) {
    EXPECT_EQ(catalogo::reponer_stock(*a, p.id, u).error(), catalogo::TEXTO_UNIDADES) << u;
    EXPECT_EQ(catalogo::descontar_stock(*a, p.id, u).error(), catalogo::TEXTO_UNIDADES) << u;
  }
  EXPECT_EQ(catalogo::reponer_stock(*a, "no-esta", 1).error(), catalogo::TEXTO_NO_EXISTE);
  reloj.poner(20);
  // Selling more than there is gets accepted: 10 - 15 = -5.
  auto menos = *catalogo::descontar_stock(*a, p.id, 15);
  EXPECT_EQ(menos.stock, -5);
  EXPECT_EQ(menos.momento, 20u);
  // Comparing the whole product shows that a stock change touches the stock and the time and
  // nothing else.
  Producto esperado = p;
  esperado.stock = -5;
  esperado.momento = 20;
  EXPECT_EQ(menos, esperado);

  // Retired: restocked and still retired; retiring again changes nothing.
  auto baja = *catalogo::dar_de_baja(*a, p.id, "  vencido ", "Ana");
  EXPECT_FALSE(baja.activo);
  EXPECT_EQ(baja.motivo_baja, "vencido");
  EXPECT_EQ(baja.baja_por, "Ana");
  // The product is already retired here, so these errors show that the reason is checked before
  // the shortcut that leaves a retired product unchanged.
  EXPECT_EQ(catalogo::dar_de_baja(*a, p.id, std::string(121, 'm'), "Ana").error(), catalogo::TEXTO_MOTIVO_BAJA);
  EXPECT_EQ(catalogo::dar_de_baja(*a, p.id, " ", "Ana").error(), catalogo::TEXTO_MOTIVO_BAJA);
  auto repuesto = *catalogo::reponer_stock(*a, p.id, 7);
  EXPECT_EQ(repuesto.stock, 2);
  EXPECT_FALSE(repuesto.activo);
  const auto n = versiones(a).size();
  // The new reason and person are dropped: the answer is the stored version, still with "vencido"
  // and "Ana", and nothing is appended.
  EXPECT_EQ(*catalogo::dar_de_baja(*a, p.id, "otra", "Beto"), repuesto);
  EXPECT_EQ(versiones(a).size(), n);

  auto vuelta = *catalogo::reactivar(*a, p.id);
  EXPECT_TRUE(vuelta.activo);
  EXPECT_EQ(vuelta.motivo_baja, "");
  EXPECT_EQ(vuelta.baja_por, "");
  EXPECT_EQ(catalogo::reactivar(*a, p.id)->activo, true);
  // Both calls to reactivar wrote a version, the second on a product that was already active.
  // Retiring twice, by contrast, writes once.
  EXPECT_EQ(versiones(a).size(), n + 2);

  EXPECT_EQ(catalogo::eliminar(*a, p.id, "Ana", "").error(), catalogo::TEXTO_MOTIVO_ELIMINAR);
  ASSERT_TRUE(catalogo::eliminar(*a, p.id, "Ana", " error de carga ").ok());
  // Deleting removes nothing from the log. It appends a last version marked eliminado and
  // inactive, with the trimmed reason in the same field that a retirement uses.
  auto lapida = versiones(a).back();
  EXPECT_TRUE(lapida.eliminado);
  EXPECT_FALSE(lapida.activo);
  EXPECT_EQ(lapida.motivo_baja, "error de carga");
  EXPECT_TRUE(catalogo::listar_productos(*a)->empty());
  // Deleting a second time has its own text, different from the constant that the other operations
  // give for a missing product.
  EXPECT_EQ(catalogo::eliminar(*a, p.id, "Ana", "otra vez").error(), catalogo::TEXTO_NO_ESTA);
  EXPECT_EQ(catalogo::reponer_stock(*a, p.id, 1).error(), catalogo::TEXTO_NO_EXISTE);
  EXPECT_EQ(catalogo::reactivar(*a, p.id).error(), catalogo::TEXTO_NO_EXISTE);
}

// Two limits are met in turn: a result outside the exact range, and a sum that does not even fit
// in 64 bits.
TEST(Catalogo, StockEnLosBordes) {
  AlmacenDePrueba a;
  Producto p = producto();
  p.stock = 9007199254740991;
  auto lleno = *catalogo::guardar_producto(*a, p);
  EXPECT_EQ(catalogo::reponer_stock(*a, lleno.id, 1).error(), "el stock está fuera del rango exacto admitido");
  // A stored stock outside the exact range (older data): the sum overflows 64 bits.
  Producto viejo = lleno;
  // Saving would refuse this stock, so it is appended directly; with the same id and written
  // later, it becomes the current version.
  viejo.stock = INT64_MAX;
  ASSERT_TRUE(a->agregar(catalogo::ARCHIVO_PRODUCTOS, catalogo::ETIQUETA_PRODUCTO, viejo).ok());
  EXPECT_EQ(catalogo::reponer_stock(*a, lleno.id, 1).error(), catalogo::TEXTO_STOCK_RANGO);
  // The same at the other end, where taking one unit away would go below the smallest 64-bit
  // number.
  viejo.stock = INT64_MIN;
  ASSERT_TRUE(a->agregar(catalogo::ARCHIVO_PRODUCTOS, catalogo::ETIQUETA_PRODUCTO, viejo).ok());
  EXPECT_EQ(catalogo::descontar_stock(*a, lleno.id, 1).error(), catalogo::TEXTO_STOCK_RANGO);
}

// Retiring and reactivating run the checks of a save, while restocking and deleting do not. A
// product stored with a code that is no longer valid can thus still be counted and removed.
TEST(Catalogo, BajaDeUnProductoQueYaNoPasaLosChequeos) {
  AlmacenDePrueba a;
  Producto viejo = producto("123", "Código viejo");
  // Written by hand, since no save assigns an id here.
  viejo.id = "00000000000000aa";
  ASSERT_TRUE(a->agregar(catalogo::ARCHIVO_PRODUCTOS, catalogo::ETIQUETA_PRODUCTO, viejo).ok());
  const auto n = versiones(a).size();
  EXPECT_EQ(catalogo::dar_de_baja(*a, viejo.id, "viejo", "Ana").error(), catalogo::TEXTO_CODIGO);
  EXPECT_EQ(catalogo::reactivar(*a, viejo.id).error(), catalogo::TEXTO_CODIGO);
  EXPECT_EQ(versiones(a).size(), n);
  EXPECT_TRUE(catalogo::reponer_stock(*a, viejo.id, 1).ok());
  EXPECT_TRUE(catalogo::eliminar(*a, viejo.id, "Ana", "viejo").ok());
}

// The next number is one more than the highest ever written, and 1 in an empty store.
TEST(Catalogo, ProximoOrden) {
  AlmacenDePrueba a;
  EXPECT_EQ(*catalogo::proximo_orden(*a), 1u);
  EXPECT_TRUE(catalogo::listar_productos(*a)->empty());
  EXPECT_TRUE(catalogo::listar_categorias(*a)->empty());
  Producto p = producto();
  p.orden = 41;
  auto alto = *catalogo::guardar_producto(*a, p);
  Producto q = producto("7790000000028");
  q.orden = 7;
  ASSERT_TRUE(catalogo::guardar_producto(*a, q).ok());
  EXPECT_EQ(*catalogo::proximo_orden(*a), 42u);
  // Superseded and deleted versions still count.
  alto.orden = 2;
  // From here the highest number still listed is 7, held by the other product. The answer stays 42
  // and not 8, because 41 remains in the log.
  ASSERT_TRUE(catalogo::guardar_producto(*a, alto).ok());
  ASSERT_TRUE(catalogo::eliminar(*a, alto.id, "Ana", "fuera").ok());
  EXPECT_EQ(*catalogo::proximo_orden(*a), 42u);
  // At the top of the range there is no next number: an error, not 0.
  Producto tope = producto("7790000000035");
  tope.orden = UINT32_MAX;
  ASSERT_TRUE(catalogo::guardar_producto(*a, tope).ok());
  EXPECT_EQ(catalogo::proximo_orden(*a).error(), catalogo::TEXTO_SIN_ORDEN);
}

// Category names are trimmed, limited in length and unique without regard to case.
TEST(Catalogo, Categorias) {
  AlmacenDePrueba a;
  EXPECT_EQ(catalogo::guardar_categoria(*a, "", "   ", true).error(), catalogo::TEXTO_NOMBRE_CATEGORIA);
  EXPECT_EQ(catalogo::guardar_categoria(*a, "", std::string(41, 'c'), true).error(), catalogo::TEXTO_NOMBRE_CATEGORIA);
  auto bebidas = *catalogo::guardar_categoria(*a, "", " BEBIDAS ", false);
  EXPECT_EQ(bebidas.nombre, "BEBIDAS");
  EXPECT_EQ(bebidas.id.size(), 16u);
  // "BEBIDAS" is inactive and written differently, and still blocks the name. The next line may
  // use it because it passes the id of that same category.
  EXPECT_EQ(catalogo::guardar_categoria(*a, "", "Bebidas", true).error(), catalogo::TEXTO_CATEGORIA_USADA);
  auto renombrada = *catalogo::guardar_categoria(*a, bebidas.id, "Bebidas", true);
  ASSERT_TRUE(catalogo::guardar_categoria(*a, "", "almacén", true).ok());
  auto lista = *catalogo::listar_categorias(*a);
  ASSERT_EQ(lista.size(), 2u);
  // Lower-casing matters to this order: by raw bytes "Bebidas" would come first, since "B" (0x42)
  // is below "a" (0x61).
  EXPECT_EQ(lista[0].nombre, "almacén");
  EXPECT_EQ(lista[1], renombrada);

  // A product may name an inactive category.
  ASSERT_TRUE(catalogo::guardar_categoria(*a, bebidas.id, "Bebidas", false).ok());
  Producto p = producto();
  p.categoria_id = bebidas.id;
  EXPECT_TRUE(catalogo::guardar_producto(*a, p).ok());
}

// A restock from one thread and a sale's stock discount from another: without the catalog lock
// both read the same version and the later append drops the other's change.
TEST(Catalogo, ReposicionYVentaALaVezNoSePisan) {
  AlmacenDePrueba a;
  auto p = *catalogo::guardar_producto(*a, producto());
  // A second store on the same directory, as a sale and a command may hold.
  auto otro = almacen::Almacen::crear(a.dir.ruta(), AlmacenDePrueba::clave(1));
  constexpr int VUELTAS = 40;
  // Holds both threads at their start until the two exist, so that their loops overlap instead of
  // running one after the other.
  std::atomic<bool> salida{false};
  std::thread reponedor([&] {
    while (!salida.load()) {}
    for (int i = 0; i < VUELTAS; ++i) EXPECT_TRUE(catalogo::reponer_stock(*a, p.id, 3).ok());
  });
  std::thread vendedor([&] {
    while (!salida.load()) {}
    // Goes through the second store, so the lock has to hold between two store objects and not
    // just within one.
    for (int i = 0; i < VUELTAS; ++i) EXPECT_TRUE(catalogo::descontar_stock(*otro, p.id, 1).ok());
  });
  salida = true;
  // Both threads use locals of this test by reference, so they must end before the result is read
  // and the stores go away.
  reponedor.join();
  vendedor.join();
  // 10 + 120 - 40 = 90 for every interleaving: stock may pass below zero, so no discount is
  // refused for coming early. One lost update would change the sum.
  EXPECT_EQ((*catalogo::listar_productos(*a))[0].stock, 10 + VUELTAS * 3 - VUELTAS);
}

}  // namespace
