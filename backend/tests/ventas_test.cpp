/*
 * Checks sales from the arithmetic of a line up to the stored record and the command that lists
 * them. Valid lines are built from a small catalog, one thing is altered, and the exact refusal
 * text shows which control answered. Further tests add up totals, apply discounts and run the
 * money table shared with the interface through the backend's tax checks. The record tests write a
 * complete sale to text and read it back in object and array form. The last test stores sales
 * through a station and reads them with listar_ventas, which needs an open session.
 */
#include "ventas.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <variant>

#include "apoyo/almacen_prueba.hpp"
#include "apoyo/estacion.hpp"
#include "apoyo/venta_prueba.hpp"
#include "base/dinero.hpp"
#include "catalogo.hpp"

namespace {

using catalogo::Producto;
using ventas::RenglonVenta;
using venta_prueba::producto;
using venta_prueba::renglon;
// The largest magnitude accepted for an amount in an order, with both ends included. The tests
// step one past it to trigger range errors, and use MAX64 to overflow the arithmetic itself.
constexpr std::int64_t EXACTO = dinero::EXACTO;
constexpr std::int64_t MAX64 = std::numeric_limits<std::int64_t>::max();

// Product A: 21 % given in ppm; B: 10.5 % given only in hundredths of a percent.
const std::vector<Producto> CATALOGO = [] {
  std::vector<Producto> c{producto("A", 100, 60, 210000), producto("B", 1000, 400, std::nullopt)};
  // 1050 hundredths of a percent equal 105000 ppm, the factor being 100. This product has no ppm
  // value, so the conversion has to be used for it.
  c[1].iva_base10000 = 1050;
  Producto retirado = producto("R", 500, 100, 0);
  // A product that is inactive but still listed can be sold: the comparison looks for presence in
  // the catalog, not for this flag.
  retirado.activo = false;
  c.push_back(retirado);
  c.push_back(producto("T", 2000000, 0, MAX64));  // a rate no real tax reaches
  return c;
}();

// Returns a reference into the constant catalog, which stays valid for the whole run. A mistyped
// id throws, so a test cannot go on with the wrong product.
const Producto& de(std::string_view id) {
  for (const auto& p : CATALOGO)
    if (p.id == id) return p;
  throw std::logic_error("no product");
}

// Each case starts from two valid lines and changes as little as possible, so that the control
// under test is the first to fail. Where one change would upset a later sum, the case adjusts the
// dependent figures too.
TEST(VentasComprobar, CadaControlConSuTexto) {
  struct Caso {
    std::string nombre;
    // Alters the freshly built lines in place, before they are checked.
    std::function<void(std::vector<RenglonVenta>&)> cambio;
    std::string error;  // empty: passes
    // False means the price already contains the tax; true means the tax is added on top. The same
    // value must be used to build the lines and to check them.
    bool agregado = false;
  };
  // Builds a change that sets one integer field through a member pointer, on the first line unless
  // another index is given. Capturing by value matters because the returned function runs after
  // this call has ended.
  auto fijar = [](auto miembro, std::int64_t v, std::size_t i = 0) {
    return [=](std::vector<RenglonVenta>& rs) { rs[i].*miembro = v; };
  };
  // Recomputes the profit so that only the tax split is in question. At 21 %, 82 net gives 17.22,
  // rounded to 17, so a tax of 18 is one cent off and passes. With 84 net the expected tax is 18
  // and 16 is two cents off, so it fails.
  auto tres = [](std::int64_t gravado, std::int64_t impuesto) {
    // Price 100, one unit of A, tax included.
    return [=](std::vector<RenglonVenta>& rs) {
      rs[0].gravado = gravado;
      rs[0].impuesto = impuesto;
      rs[0].ganancia = gravado - rs[0].costo_mercaderia;
    };
  };
  // Moves the gross together with the tax, so net plus tax still matches. The net is 2000 and the
  // expected tax 210, which makes 209 and 211 acceptable and 208 and 212 not.
  auto agregado = [](std::int64_t impuesto) {
    // Price 1000, two units of B, tax added: expected tax 210 at 10.5 %.
    return [=](std::vector<RenglonVenta>& rs) {
      rs[1].impuesto = impuesto;
      rs[1].bruto = rs[1].gravado + impuesto;
    };
  };
  // The order of the controls is part of what is tested. For a repeated product whose first line
  // has zero units, the units are reported, because that line is examined before the duplicate is
  // reached. The texts carry the name stored in the line, not the one in the catalog.
  const std::vector<Caso> casos = {
      {"las dos líneas tal como las arma la caja", [](auto&) {}, ""},
      {"sin renglones", [](auto& rs) { rs.clear(); }, "la venta no tiene renglones"},
      {"repetido", [](auto& rs) { rs.push_back(rs[0]), rs[2].nombre = "Otra A"; },
       "Otra A: el producto está repetido en la venta"},
      {"repetido, pero la primera falla antes", [](auto& rs) { rs.push_back(rs[0]), rs[0].unidades = 0; },
       "Producto A: las unidades tienen que ser mayores que cero"},
      {"unidades 0", fijar(&RenglonVenta::unidades, 0), "Producto A: las unidades tienen que ser mayores que cero"},
      {"unidades negativas", fijar(&RenglonVenta::unidades, -3), "Producto A: las unidades tienen que ser mayores que cero"},
      {"unidades fuera de rango", fijar(&RenglonVenta::unidades, EXACTO + 1),
       "Producto A: las unidades está fuera del rango exacto admitido"},
      {"precio fuera de rango", fijar(&RenglonVenta::precio_unitario, -EXACTO - 1),
       "Producto A: el precio unitario está fuera del rango exacto admitido"},
      {"costo fuera de rango", fijar(&RenglonVenta::costo_unitario, EXACTO + 1),
       "Producto A: el costo unitario está fuera del rango exacto admitido"},
      {"bruto fuera de rango", fijar(&RenglonVenta::bruto, MAX64), "Producto A: el bruto está fuera del rango exacto admitido"},
      {"impuesto fuera de rango", fijar(&RenglonVenta::impuesto, EXACTO + 1),
       "Producto A: el impuesto está fuera del rango exacto admitido"},
      {"gravado fuera de rango", fijar(&RenglonVenta::gravado, EXACTO + 1),
       "Producto A: el gravado está fuera del rango exacto admitido"},
      {"costo de mercadería fuera de rango", fijar(&RenglonVenta::costo_mercaderia, EXACTO + 1),
       "Producto A: el costo de mercadería está fuera del rango exacto admitido"},
      {"otros costos fuera de rango", fijar(&RenglonVenta::otros_costos, EXACTO + 1),
       "Producto A: los otros costos está fuera del rango exacto admitido"},
      {"ganancia fuera de rango", fijar(&RenglonVenta::ganancia, std::numeric_limits<std::int64_t>::min()),
       "Producto A: la ganancia está fuera del rango exacto admitido"},
      {"en el borde del rango exacto pasa la comprobación de rango",
       [](auto& rs) { rs[0].otros_costos = -EXACTO, rs[0].ganancia = EXACTO; },
       "Producto A: la ganancia no cierra con sus componentes"},
      {"producto que no está", [](auto& rs) { rs[0].producto_id = "Z"; }, "Producto A: ese producto no está en el catálogo"},
      {"producto retirado pero listado", [](auto& rs) { rs[0] = renglon(de("R"), 2); }, ""},
      {"precio cambiado", fijar(&RenglonVenta::precio_unitario, 101),
       "Producto A: el precio o los costos cambiaron mientras se armaba la venta"},
      {"costo cambiado", fijar(&RenglonVenta::costo_unitario, 61),
       "Producto A: el precio o los costos cambiaron mientras se armaba la venta"},
      {"otros costos cambiados", fijar(&RenglonVenta::otros_costos_base10000, 5),
       "Producto A: el precio o los costos cambiaron mientras se armaba la venta"},
      {"alícuota cambiada", [](auto& rs) { rs[0].impuesto_ppm = 105000; },
       "Producto A: el precio o los costos cambiaron mientras se armaba la venta"},
      {"sin ppm, 2100 centésimos equivalen a 210000 ppm", [](auto& rs) { rs[0].impuesto_ppm.reset(), rs[0].iva_base10000 = 2100; },
       ""},
      {"línea con ppm y producto solo con centésimos", [](auto& rs) { rs[1].impuesto_ppm = 105000; }, ""},
      {"sin ppm, centésimos que desbordan al pasar a ppm",
       [](auto& rs) { rs[0].impuesto_ppm.reset(), rs[0].iva_base10000 = MAX64 / 50; },
       "Producto A: el precio o los costos cambiaron mientras se armaba la venta"},
      {"importe distinto del precio por las unidades", [](auto& rs) { rs[0].unidades = 2; },
       "Producto A: el importe no es el precio por las unidades"},
      {"incluido 83 + 17", tres(83, 17), ""},
      {"incluido 82 + 18, un centavo de tolerancia", tres(82, 18), ""},
      {"incluido 84 + 16, esperado 18", tres(84, 16), "Producto A: el impuesto no corresponde a la alícuota del producto"},
      {"incluido 81 + 19, esperado 17", tres(81, 19), "Producto A: el impuesto no corresponde a la alícuota del producto"},
      {"agregado: el gravado es precio por unidades", [](auto&) {}, "", true},
      {"agregado 209", agregado(209), "", true},
      {"agregado 211", agregado(211), "", true},
      {"agregado 208", agregado(208), "Producto B: el impuesto no corresponde a la alícuota del producto", true},
      {"agregado 212", agregado(212), "Producto B: el impuesto no corresponde a la alícuota del producto", true},
      {"agregado con la línea armada como incluido", [](auto& rs) { rs[0] = renglon(de("A"), 1, false); },
       "Producto A: el importe no es el precio por las unidades", true},
      {"impuesto esperado fuera de 64 bits",
       [](auto& rs) {
         // Price, costs and rate are copied from T so the line gets past the comparison with the
         // catalog and reaches the tax calculation. There, 2000000 times MAX64 divided by 1000000
         // is twice MAX64, which does not fit in 64 bits.
         const Producto& t = de("T");
         rs[0].producto_id = t.id, rs[0].precio_unitario = t.precio_centavos, rs[0].costo_unitario = 0;
         rs[0].impuesto_ppm = t.impuesto_ppm, rs[0].gravado = t.precio_centavos;
       },
       "el impuesto está fuera de rango", true},
      {"gravado e impuesto no dan el bruto", [](auto& rs) { rs[0].gravado = 84, rs[0].ganancia = 24; },
       "Producto A: el gravado y el impuesto no dan el importe"},
      {"costo de mercadería distinto", [](auto& rs) { rs[0].costo_mercaderia = 61, rs[0].ganancia = 22; },
       "Producto A: el costo no es el costo unitario por las unidades"},
      {"ganancia que no cierra", [](auto& rs) { rs[0].ganancia += 1; }, "Producto A: la ganancia no cierra con sus componentes"},
      {"otros costos que no siguen su porcentaje, con la ganancia cerrada",
       [](auto& rs) { rs[0].otros_costos = 7, rs[0].ganancia -= 7; }, ""},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    // Rebuilt for every case, so no change leaks into the next: one unit of A and two units of B.
    std::vector<RenglonVenta> rs{renglon(de("A"), 1, caso.agregado), renglon(de("B"), 2, caso.agregado)};
    caso.cambio(rs);
    auto r = ventas::comprobar_en(CATALOGO, rs, caso.agregado);
    // The error is read only from a failed result. A sale that should have been refused shows up
    // as pasó next to the expected text.
    if (caso.error.empty())
      EXPECT_TRUE(r.ok()) << r.error();
    else
      EXPECT_EQ(r.ok() ? "pasó" : r.error(), caso.error);
  }
}

// The overflow texts of the line arithmetic, with products that make them reachable.
TEST(VentasComprobar, DesbordesDeLaAritmetica) {
  // Price and cost sit exactly on the permitted limit, so the range check lets them through and
  // the failure has to come from the multiplication by the units.
  const std::vector<Producto> catalogo{producto("G", EXACTO, 0, 0), producto("C", 1, EXACTO, 0)};
  auto g = renglon(catalogo[0], 1);
  // 1025 units are themselves in range, but 1025 times EXACTO no longer fits in 64 bits. The gross
  // stays at the figure for one unit, and the overflow is reported instead of a mismatch.
  g.unidades = 1025;
  auto r = ventas::comprobar_en(catalogo, std::vector{g}, false);
  EXPECT_EQ(r.error(), "Producto G: el importe está fuera de rango");

  auto c = renglon(catalogo[1], 1);
  // Price 1 times 1025 units gives 1025, and with a zero rate the net is the same. The amounts
  // therefore agree, and the first thing to fail is the cost, EXACTO times 1025.
  c.unidades = 1025, c.bruto = 1025, c.gravado = 1025, c.ganancia = 0;
  r = ventas::comprobar_en(catalogo, std::vector{c}, false);
  EXPECT_EQ(r.error(), "Producto C: el costo está fuera de rango");
}

TEST(VentasComprobar, LimiteDeRenglonesYCatalogoDelAlmacen) {
  AlmacenDePrueba a;
  std::vector<RenglonVenta> rs;
  for (int i = 0; i < 201; ++i) {
    auto p = producto("p" + std::to_string(i), 100, 10, 210000);
    p.nombre = "n" + std::to_string(i);
    // The last of the 201 products is left out of the store, so its line could not pass a lookup.
    if (i < 200) {
      ASSERT_TRUE(a->agregar(catalogo::ARCHIVO_PRODUCTOS, catalogo::ETIQUETA_PRODUCTO, p).ok());
    }
    rs.push_back(renglon(p, 1));
  }
  // 201 lines are refused before the catalog is read (the missing product would answer otherwise).
  EXPECT_EQ(ventas::comprobar(*a, rs, false).error(), "demasiados renglones en una sola venta");
  // Removing the last line leaves exactly 200, the largest number accepted, and each of them has
  // its product stored.
  rs.pop_back();
  EXPECT_TRUE(ventas::comprobar(*a, rs, false).ok());

  // A deleted product is no longer in the catalog.
  ASSERT_TRUE(catalogo::eliminar(*a, "p7", "Ana", "ya no se vende").ok());
  // Lines n0 to n6 still find their products, so the first complaint is about n7.
  EXPECT_EQ(ventas::comprobar(*a, rs, false).error(), "n7: ese producto no está en el catálogo");

  // An unreadable catalog reads as empty.
  std::filesystem::remove(a.dir.ruta() / catalogo::ARCHIVO_PRODUCTOS);
  // A directory under the file's name makes reading fail. No product is found then, and the very
  // first line is refused: the sale is still stopped, with the text for a missing product.
  std::filesystem::create_directory(a.dir.ruta() / catalogo::ARCHIVO_PRODUCTOS);
  EXPECT_EQ(ventas::comprobar(*a, rs, false).error(), "n0: ese producto no está en el catálogo");
}

TEST(VentasTotales, SumarYACobrar) {
  // Sets only the two amounts that these sums look at; the other fields keep their defaults.
  auto linea = [](std::int64_t bruto, std::int64_t ganancia = 0) {
    RenglonVenta r;
    r.bruto = bruto;
    r.ganancia = ganancia;
    return r;
  };
  auto t = ventas::sumar(std::vector{linea(100, 5), linea(250, -2)});
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->bruto, 350);
  EXPECT_EQ(t->ganancia, 3);
  // No lines add up to default totals, not to an error; refusing a sale without lines belongs to
  // the check of the order.
  EXPECT_EQ(*ventas::sumar({}), ventas::TotalesVenta{});
  // Leaving the exact range after one line fails even if a later line brings the total back.
  EXPECT_EQ(ventas::sumar(std::vector{linea(EXACTO), linea(1), linea(-5)}).error(),
            "los totales de la venta están fuera del rango exacto admitido");
  // Both limits are inclusive, for the gross upwards and for the profit downwards.
  EXPECT_EQ(ventas::sumar(std::vector{linea(EXACTO), linea(0, -EXACTO)}).ok(), true);
  // Overflow of the 64-bit addition has its own text, different from the one for a total that fits
  // but leaves the exact range.
  EXPECT_EQ(ventas::sumar(std::vector{linea(EXACTO), linea(MAX64)}).error(), "el bruto total está fuera de rango");
  EXPECT_EQ(ventas::sumar(std::vector{linea(0, -EXACTO), linea(0, std::numeric_limits<std::int64_t>::min())}).error(),
            "la ganancia total está fuera de rango");

  struct Caso {
    std::int64_t bruto, descuento;
    std::string nombre;
    // Holds the amount to charge when the discount is accepted, or the refusal text when it is
    // not.
    std::variant<std::int64_t, std::string> esperado;
  };
  // A blank name is fine without a discount but not with one, and the wide space U+3000 counts as
  // blank. A discount must leave at least one cent: 499 off 500 is accepted, 500 is not. The last
  // two rows show that the exact range is applied to the discount and not to the gross, which is
  // MAX64 there.
  const std::vector<Caso> casos = {
      {500, 0, "", 500},
      {500, 0, "   ", 500},
      {500, -1, "x", "el descuento no puede ser negativo"},
      {500, 1, " \t\u3000", "un descuento sin nombre no se puede auditar"},
      {500, 500, "Promo", "el descuento no puede llevarse la venta entera"},
      {500, 499, "Promo", 1},
      {MAX64, EXACTO + 1, "Promo", "el descuento está fuera del rango exacto admitido"},
      {MAX64, EXACTO, "Promo", MAX64 - EXACTO},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.bruto) + " - " + std::to_string(c.descuento));
    ventas::Pedido p;
    p.descuento_centavos = c.descuento;
    p.descuento_nombre = c.nombre;
    auto r = ventas::a_cobrar(c.bruto, p);
    // The value -999 matches none of the expected amounts, so an unexpected refusal fails the
    // comparison and prints its error.
    if (std::holds_alternative<std::int64_t>(c.esperado))
      EXPECT_EQ(r.ok() ? *r : -999, std::get<std::int64_t>(c.esperado)) << (r.ok() ? "" : r.error());
    else
      EXPECT_EQ(r.ok() ? "pasó" : r.error(), std::get<std::string>(c.esperado));
  }
}

// ---- the shared money table: the interface's figures must pass the backend's checks ----

dinero::Ancho entero(const registro::Json& v) {
  // Amounts in the table are JSON strings, not numbers, so large values reach this point with
  // their digits intact.
  const std::string& s = v.get_ref<const std::string&>();
  dinero::Ancho r = 0;
  bool negativo = !s.empty() && s[0] == '-';
  // Accumulates digit by digit after skipping the sign: "-150" goes through 1, 15 and 150 and is
  // negated at the end. Characters are not validated, so the table must hold plain decimal
  // integers.
  for (std::size_t i = negativo; i < s.size(); ++i) r = r * 10 + (s[i] - '0');
  return negativo ? -r : r;
}

TEST(VentasTablaCompartida, ImpuestosIgualQueLaInterfaz) {
  std::ifstream f(std::string(VELKORA_RAIZ) + "/ui/packages/dinero/casos.json");
  ASSERT_TRUE(f) << "no se encontró la tabla compartida";
  auto tabla = registro::analizar(std::string(std::istreambuf_iterator<char>(f), {}));
  ASSERT_TRUE(tabla.ok());
  // Lists every function name the table may use, including those that are not calculated here. A
  // name outside this set stops the test, so a new kind of case cannot be skipped unnoticed.
  const std::set<std::string> conocidas = {"dividirRedondeoBancario", "aplicarTasa", "aplicarTasaPpm", "quitarTasaPpm",
                                           "repartirPorPesos", "repartir", "deduccion", "grupoDeImpuesto"};
  int grupos = 0, tasas = 0;
  for (const auto& caso : (*tabla)["casos"]) {
    const std::string funcion = caso["funcion"];
    SCOPED_TRACE(caso.dump());
    ASSERT_TRUE(conocidas.count(funcion)) << "función desconocida en la tabla: " << funcion;
    const auto& x = caso["entrada"];
    if (funcion == "dividirRedondeoBancario") {
      // Compared as decimal text, which avoids narrowing the wide result to 64 bits.
      EXPECT_EQ(dinero::decimal(dinero::dividir_redondeo_bancario(entero(x["numerador"]), entero(x["denominador"]))),
                caso["esperado"].get<std::string>());
    } else if (funcion == "aplicarTasaPpm") {
      ++tasas;
      auto q = ventas::impuesto_esperado(static_cast<std::int64_t>(entero(x["monto"])),
                                         static_cast<std::int64_t>(entero(x["tasa"])));
      ASSERT_TRUE(q.has_value());
      EXPECT_EQ(std::to_string(*q), caso["esperado"].get<std::string>());
    } else if (funcion == "grupoDeImpuesto") {
      // Each label is one line of the group as the till splits it; every line must pass.
      ++grupos;
      const bool agregado = x["modo"] == "agregado";
      const auto tasa = static_cast<std::int64_t>(entero(x["tasaPpm"]));
      std::vector<Producto> cat;
      std::vector<RenglonVenta> rs;
      bool exactos = true;
      for (std::size_t i = 0; i < x["etiquetas"].size(); ++i) {
        const auto etiqueta = static_cast<std::int64_t>(entero(x["etiquetas"][i]));
        // The label becomes the price and the cost is zero, so the profit of the line is simply
        // its net amount.
        cat.push_back(producto("p" + std::to_string(i), etiqueta, 0, tasa));
        RenglonVenta r = renglon(cat.back(), 1, agregado);
        // Replaces the split made by the helper with the interface's own figures. In a group,
        // cents may be distributed differently from line to line, and those are the amounts that
        // must be accepted.
        r.gravado = static_cast<std::int64_t>(entero(caso["esperado"]["gravados"][i]));
        r.impuesto = static_cast<std::int64_t>(entero(caso["esperado"]["impuestos"][i]));
        r.bruto = r.gravado + r.impuesto;
        r.ganancia = r.gravado;
        auto impuesto = ventas::comprobar_impuesto(r, tasa);
        EXPECT_TRUE(impuesto.ok()) << impuesto.error();
        // One line outside the range is enough to skip the check of the whole order, while the tax
        // of each line has already been checked on its own.
        exactos = exactos && dinero::exacto(r.bruto);
        rs.push_back(r);
      }
      // The whole order as well, where the amounts stay inside the range an order may carry.
      if (exactos) {
        auto r = ventas::comprobar_en(cat, rs, agregado);
        EXPECT_TRUE(r.ok()) << r.error();
      }
    }
  }
  // Without these counters, a table that had lost its groups or rates would pass with nothing
  // checked.
  EXPECT_GT(grupos, 0);
  EXPECT_GT(tasas, 0);
}

TEST(VentasRedondeo, MitadAlPar) {
  // -150 at 1 % is -1.5: the even neighbour is -2.
  EXPECT_EQ(ventas::impuesto_esperado(-150, 10000), -2);
  // -250 at 1 % is -2.5, whose even neighbour is -2. The two cases together tell this rounding
  // apart from always going up or always going down.
  EXPECT_EQ(ventas::impuesto_esperado(-250, 10000), -2);
  // A tax that does not fit in 64 bits gives no value instead of a wrapped number.
  EXPECT_EQ(ventas::impuesto_esperado(EXACTO, MAX64), std::nullopt);
}

// ---- the records ----

ventas::Venta venta_completa() {
  ventas::Venta v;
  v.id = "00112233445566aa";
  v.movimiento_id = v.operacion_id = std::string(32, 'b');
  v.renglones = {renglon(de("A"), 1)};
  v.bruto = 100, v.impuesto = 17, v.gravado = 83, v.costo_mercaderia = 60, v.otros_costos = 0, v.ganancia = 23;
  v.medio = "Crédito";
  v.descuento_centavos = 10, v.descuento_nombre = "Promo";
  // The net follows from the other figures: 100 less the discount of 10 leaves 90, and taking off
  // 3, 1 and 2 gives 84.
  v.comision_centavos = 3, v.impuesto_comision_centavos = 1, v.retenciones_centavos = 2, v.neto_real_centavos = 84;
  v.neto_configurado = true, v.impuesto_agregado = false;
  v.moneda = "ARS", v.usuario_id = "u1", v.usuario_nombre = "Ana", v.terminal_id = std::string(64, 'c');
  v.terminal_nombre = "Caja 1", v.evidencia_id = "e1", v.pago_token = "pi_1", v.cuenta_destino = "tmr_1";
  v.tipo_tarjeta = "credito", v.marca_tarjeta = "visa", v.ultimos_cuatro = "4242";
  v.codigo_autorizacion = "A1B2", v.presentacion = "contactless", v.cuotas = 1;
  v.importe_recibido_centavos = 90, v.cambio_centavos = 0, v.momento = 1700000000000;
  return v;
}

// Fixes the stored text byte by byte. The array form carries no names and depends on position
// alone, so moving a field would change the meaning of such records.
TEST(VentasRegistro, OrdenDeCamposYFormaDeArreglo) {
  const auto v = venta_completa();
  const std::string texto = registro::a_texto(v);
  const std::string renglon_texto =
      R"({"producto_id":"A","codigo":"7790000000017","nombre":"Producto A","categoria_id":"cat","unidades":1,)"
      R"("precio_unitario":100,"costo_unitario":60,"iva_base10000":2100,"impuesto_ppm":210000,)"
      R"("otros_costos_base10000":0,"bruto":100,"impuesto":17,"gravado":83,"costo_mercaderia":60,"otros_costos":0,"ganancia":23})";
  EXPECT_EQ(texto,
            R"({"id":"00112233445566aa","movimiento_id":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","renglones":[)" + renglon_texto +
                R"(],"bruto":100,"impuesto":17,"gravado":83,"costo_mercaderia":60,"otros_costos":0,"ganancia":23,)"
                R"("medio":"Crédito","descuento_centavos":10,"descuento_nombre":"Promo","comision_centavos":3,)"
                R"("impuesto_comision_centavos":1,"retenciones_centavos":2,"neto_real_centavos":84,"neto_configurado":true,)"
                R"("impuesto_agregado":false,"moneda":"ARS","usuario_id":"u1","usuario_nombre":"Ana","terminal_id":")" +
                std::string(64, 'c') +
                R"(","terminal_nombre":"Caja 1","operacion_id":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","evidencia_id":"e1",)"
                R"("pago_token":"pi_1","cuenta_destino":"tmr_1","tipo_tarjeta":"credito","marca_tarjeta":"visa",)"
                R"("ultimos_cuatro":"4242","codigo_autorizacion":"A1B2","presentacion":"contactless","cuotas":1,)"
                R"("importe_recibido_centavos":90,"cambio_centavos":0,"momento":1700000000000})");
  // Reading the text back must give an equal sale, which also covers the fields whose value is
  // zero or false.
  EXPECT_EQ(*registro::leer_texto<ventas::Venta>(texto), v);

  // The array form: exactly its 36 values, in the writer's order.
  registro::Json arreglo = registro::Json::array();
  const auto objeto = registro::escribir(v);
  // Dropping the keys gives the array form, because iterating the object follows the order in
  // which the writer put the fields.
  for (const auto& [k, valor] : objeto.items()) arreglo.push_back(valor);
  ASSERT_EQ(arreglo.size(), 36u);
  EXPECT_EQ(*registro::leer<ventas::Venta>(arreglo), v);
  auto corto = arreglo;
  // Takes off the last value, leaving 35. Unlike an object, an array may not omit optional fields,
  // since a gap could not be located.
  corto.erase(corto.end() - 1);
  EXPECT_FALSE(registro::leer<ventas::Venta>(corto).ok());
  auto largo = arreglo;
  largo.push_back(0);
  EXPECT_FALSE(registro::leer<ventas::Venta>(largo).ok());

  registro::Json linea = registro::Json::array();
  const auto objeto_linea = registro::escribir(v.renglones[0]);
  for (const auto& [k, valor] : objeto_linea.items()) linea.push_back(valor);
  // A line follows the same rule with 16 values: 15 and 17 are refused.
  ASSERT_EQ(linea.size(), 16u);
  EXPECT_EQ(*registro::leer<RenglonVenta>(linea), v.renglones[0]);
  auto linea15 = linea;
  linea15.erase(linea15.end() - 1);
  EXPECT_FALSE(registro::leer<RenglonVenta>(linea15).ok());
  auto linea17 = linea;
  linea17.push_back(1);
  EXPECT_FALSE(registro::leer<RenglonVenta>(linea17).ok());
  // The position is kept and only the value is null, so the count is still 16 and the optional
  // rate reads as absent.
  linea[8] = nullptr;  // impuesto_ppm
  EXPECT_EQ(registro::leer<RenglonVenta>(linea)->impuesto_ppm, std::nullopt);
}

TEST(VentasRegistro, VersionesAnterioresYValoresDelTipoEquivocado) {
  auto j = registro::escribir(venta_completa());
  // A sale of an earlier version: only the 16 required fields.
  registro::Json vieja = registro::Json::object();
  for (const char* k : {"id", "movimiento_id", "renglones", "bruto", "impuesto", "gravado", "costo_mercaderia",
                        "otros_costos", "ganancia", "medio", "moneda", "usuario_id", "usuario_nombre", "terminal_id",
                        "terminal_nombre", "momento"})
    vieja[k] = j[k];
  auto leida = registro::leer_texto<ventas::Venta>(vieja.dump());
  ASSERT_TRUE(leida.ok()) << leida.error();
  // Fields missing from the object take their defaults, so old sales remain readable.
  EXPECT_EQ(leida->descuento_centavos, 0);
  EXPECT_EQ(leida->neto_configurado, false);
  EXPECT_EQ(leida->operacion_id, "");
  EXPECT_EQ(leida->cuotas, 0u);
  // Writing such a sale again produces the full set of fields, with the defaults spelled out.
  const std::string reescrita = registro::a_texto(*leida);
  EXPECT_NE(reescrita.find(R"("neto_real_centavos":0,"neto_configurado":false,"impuesto_agregado":false)"),
            std::string::npos);
  EXPECT_NE(reescrita.find(R"("codigo_autorizacion":"","presentacion":"","cuotas":0)"), std::string::npos);

  struct Caso {
    std::string nombre;
    std::function<void(registro::Json&)> cambio;
  };
  // Each change breaks one valid sale. Types are strict: 2.0 is refused as a number of units
  // although it is whole, and 1 does not pass for a flag. 4294967296 is one more than an unsigned
  // 32-bit number can hold.
  const std::vector<Caso> rechazos = {
      {"sin momento", [](auto& x) { x.erase("momento"); }},
      {"momento negativo", [](auto& x) { x["momento"] = -1; }},
      {"cuotas sobre 32 bits", [](auto& x) { x["cuotas"] = 4294967296LL; }},
      {"bruto con fracción", [](auto& x) { x["bruto"] = 100.5; }},
      {"bruto como texto", [](auto& x) { x["bruto"] = "100"; }},
      {"bandera como número", [](auto& x) { x["neto_configurado"] = 1; }},
      {"medio nulo", [](auto& x) { x["medio"] = nullptr; }},
      {"unidades 2.0", [](auto& x) { x["renglones"][0]["unidades"] = 2.0; }},
      {"unidades como texto", [](auto& x) { x["renglones"][0]["unidades"] = "2"; }},
      {"renglón en camel case", [](auto& x) {
         // Renaming the key leaves the required producto_id absent; the other spelling is not
         // accepted in its place.
         auto& r = x["renglones"][0];
         r["productoId"] = r["producto_id"];
         r.erase("producto_id");
       }},
      {"renglón que no es objeto ni arreglo", [](auto& x) { x["renglones"][0] = "A"; }},
      {"impuesto_ppm como texto", [](auto& x) { x["renglones"][0]["impuesto_ppm"] = "210000"; }},
  };
  for (const auto& c : rechazos) {
    SCOPED_TRACE(c.nombre);
    // Works on a copy, so the changes do not add up from one case to the next.
    auto x = j;
    c.cambio(x);
    EXPECT_FALSE(registro::leer_texto<ventas::Venta>(x.dump()).ok());
  }
  // A key repeated in stored text.
  std::string repetida = j.dump();
  // Position 1 is just after the opening brace, so bruto appears twice. Refusing the text avoids
  // having to choose between two amounts for the same sale.
  repetida.insert(1, R"("bruto":1,)");
  EXPECT_FALSE(registro::leer_texto<ventas::Venta>(repetida).ok());

  // Unknown keys are skipped and not kept; a null impuesto_ppm reads as an absent one.
  auto extra = j;
  extra["renglones"][0]["imagen_id"] = {{"x", 1}};
  // Here the key is removed altogether. Reading gives no rate, and writing puts an explicit null
  // back, so the field never disappears from the text.
  extra["renglones"][0].erase("impuesto_ppm");
  auto r = registro::leer_texto<ventas::Venta>(extra.dump());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->renglones[0].impuesto_ppm, std::nullopt);
  EXPECT_EQ(registro::a_texto(r->renglones[0]).find("imagen_id"), std::string::npos);
  EXPECT_NE(registro::a_texto(r->renglones[0]).find(R"("impuesto_ppm":null)"), std::string::npos);
}

TEST(VentasRegistro, Pedido) {
  const auto linea = registro::escribir(renglon(de("A"), 1));
  // An order in array form may stop after its first two values, and the rest take defaults. This
  // differs from a stored sale, whose array must be complete.
  auto p = registro::leer<ventas::Pedido>(registro::Json::array({registro::Json::array({linea}), "Efectivo"}));
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->descuento_centavos, 0);
  EXPECT_EQ(p->descuento_nombre, "");
  EXPECT_EQ(p->cuotas, 0u);
  // The last "]," closes the list of lines, so the comparison covers just the fields after it and
  // their order.
  EXPECT_EQ(registro::a_texto(*p).substr(registro::a_texto(*p).rfind("],")),
            R"(],"medio":"Efectivo","descuento_centavos":0,"descuento_nombre":"","cuotas":0})");
  // A discount under another spelling has no effect.
  auto q = registro::leer<ventas::Pedido>(
      {{"renglones", {linea}}, {"medio", "QR"}, {"descuentoCentavos", 50}, {"cuotas", 3}});
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(q->descuento_centavos, 0);
  EXPECT_EQ(q->cuotas, 3u);
  // The number of instalments is unsigned, so -1 is an error and does not wrap to a large number.
  EXPECT_FALSE(registro::leer<ventas::Pedido>({{"renglones", {linea}}, {"medio", "QR"}, {"cuotas", -1}}).ok());
  EXPECT_FALSE(registro::leer<ventas::Pedido>({{"renglones", {linea}}, {"medio", nullptr}}).ok());
  EXPECT_FALSE(registro::leer<ventas::Pedido>({{"medio", "QR"}}).ok());
}

TEST(VentasRegistro, DatosDeAprobacion) {
  struct Caso {
    std::string estado, presentacion, codigo;
  };
  // The text is split at colons into state, presentation and code, and further parts are ignored.
  // Both values are given or neither: "aprobada:chip" has no code, so its presentation is dropped
  // too. A state other than aprobada yields nothing.
  for (const auto& c : std::vector<Caso>{{"aprobada:contactless:A1", "contactless", "A1"},
                                         {"aprobada:chip:A1:extra", "chip", "A1"},
                                         {"aprobada:chip", "", ""},
                                         {"aprobada::", "", ""},
                                         {"rechazada:chip:A1", "", ""},
                                         {"confirmado_por_cajero", "", ""}}) {
    auto d = ventas::datos_aprobacion(c.estado);
    EXPECT_EQ(d.presentacion, c.presentacion) << c.estado;
    EXPECT_EQ(d.codigo_autorizacion, c.codigo) << c.estado;
  }
}

TEST(VentasComandos, ListarVentasLaMasNuevaPrimero) {
  Estacion e;
  EXPECT_EQ(e.ok("listar_ventas").dump(), "[]");
  auto a = e.almacen();
  auto v1 = venta_completa();
  auto v2 = venta_completa();
  // Only the id differs. Both sales keep the same operation id, which the lookup further down
  // relies on.
  v2.id = "ffffffffffffffff";
  ASSERT_TRUE(a->agregar(ventas::ARCHIVO, ventas::ETIQUETA, v1).ok());
  // A stored sale that does not read is left out.
  ASSERT_TRUE(a->agregar_claro(ventas::ARCHIVO, ventas::ETIQUETA, R"({"id":"rota"})").ok());
  ASSERT_TRUE(a->agregar(ventas::ARCHIVO, ventas::ETIQUETA, v2).ok());
  auto lista = e.ok("listar_ventas");
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0]["id"], "ffffffffffffffff");
  // The listed sale must match the stored form exactly, field order included.
  EXPECT_EQ(registro::compacto(lista[1]), registro::a_texto(v1));
  // Two sales share this operation id, and the one added last is returned.
  EXPECT_EQ(ventas::de_operacion(*a, v1.operacion_id)->id, "ffffffffffffffff");
  EXPECT_EQ(ventas::de_operacion(*a, "otra"), std::nullopt);

  // A log that is there and cannot be read is an error, not an empty history.
  const auto log = e.estado.directorio / ventas::ARCHIVO;
  // The log is moved aside and a directory takes its name, so the path exists but cannot be read
  // as a log.
  std::filesystem::rename(log, e.estado.directorio / "apartado.vlk");
  std::filesystem::create_directory(log);
  EXPECT_TRUE(e.error("listar_ventas").starts_with("no se pudo leer el registro protegido")) << e.error("listar_ventas");

  e.ok("cerrar_sesion");
  // The unreadable log is still in place, yet the answer is about the session: that check comes
  // before the sales are read.
  EXPECT_EQ(e.error("listar_ventas"), "no hay sesión abierta en este equipo");
}

}  // namespace
