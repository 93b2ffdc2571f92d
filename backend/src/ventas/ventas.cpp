/*
 * Checks an order against the catalog and its own arithmetic, adds it up, works out what to
 * charge, and reads recorded sales back from the log. `comprobar` gathers the products an order
 * names and hands them to `comprobar_en`, which takes each line first through `comprobar_propio`
 * and then through `comprobar_contra`. Amounts are integers, and the first rule that fails ends
 * the check with its message. `de_operacion` asks the store's view for an offset and falls back to
 * the whole log. `listar_ventas` uses the store's reversed listing, or the records of a period
 * turned round.
 */
#include "ventas.hpp"

#include <algorithm>
#include <limits>
#include <memory>

#include <unordered_map>
#include <unordered_set>

#include "almacen.hpp"
#include "catalogo.hpp"
#include "base/indice.hpp"
#include "base/texto.hpp"
#include "comandos.hpp"

namespace ventas {

namespace {

// Starts with a space because it is glued to the name of an amount, as in "el bruto está
// fuera...".
constexpr std::string_view FUERA_DE_RANGO = " está fuera del rango exacto admitido";

// The name comes from the line itself, so a message can be built even when the product is not in
// the catalog.
std::string con_nombre(const RenglonVenta& r, std::string_view texto) { return r.nombre + ": " + std::string(texto); }

}  // namespace

std::optional<std::int64_t> impuesto_esperado(std::int64_t gravado, std::int64_t tasa) {
  return dinero::aplicar_tasa_ppm(gravado, tasa);
}

// Compares against the rounding of this line alone. With 210 expected, 209, 210 and 211 pass and
// 212 is refused.
Resultado<void> comprobar_impuesto(const RenglonVenta& r, std::int64_t tasa) {
  const auto q = impuesto_esperado(r.gravado, tasa);
  if (!q) return fallo("el impuesto está fuera de rango");
  // Widened before subtracting: two 64-bit values of opposite sign can lie further apart than 64
  // bits hold.
  const dinero::Ancho diferencia = static_cast<dinero::Ancho>(r.impuesto) - *q;
  if (diferencia > 1 || diferencia < -1)
    return fallo(con_nombre(r, "el impuesto no corresponde a la alícuota del producto"));
  return {};
}

// Items that need no product: repetition, units, exact range.
static Resultado<void> comprobar_propio(const RenglonVenta& r, std::unordered_set<std::string>& vistos) {
  // `vistos` is shared by the lines of one order, so the second line with the same product fails
  // here, before its amounts are looked at.
  if (!vistos.insert(r.producto_id).second) return fallo(con_nombre(r, "el producto está repetido en la venta"));
  if (r.unidades < 1) return fallo(con_nombre(r, "las unidades tienen que ser mayores que cero"));
  if (r.unidades > dinero::EXACTO) return fallo(con_nombre(r, "las unidades" + std::string(FUERA_DE_RANGO)));
  const std::pair<std::int64_t, std::string_view> montos[] = {
      {r.precio_unitario, "el precio unitario"},
      {r.costo_unitario, "el costo unitario"},
      {r.bruto, "el bruto"},
      {r.impuesto, "el impuesto"},
      {r.gravado, "el gravado"},
      {r.costo_mercaderia, "el costo de mercadería"},
      {r.otros_costos, "los otros costos"},
      {r.ganancia, "la ganancia"},
  };
  // The amounts are tried in the order of the table, so a line with several out of range is
  // reported for the first of them.
  for (const auto& [valor, palabras] : montos)
    if (!dinero::exacto(valor)) return fallo(con_nombre(r, std::string(palabras) + std::string(FUERA_DE_RANGO)));
  return {};
}

// The line against its product and its own arithmetic.
static Resultado<void> comprobar_contra(const RenglonVenta& r, const catalogo::Producto& p, bool impuesto_agregado) {
  // Both sides are turned into one rate before they are compared: line and product must give the
  // same rate, not hold the same pair of fields.
  const auto tasa = catalogo::tasa_ppm(r.impuesto_ppm, r.iva_base10000);
  const auto tasa_producto = catalogo::tasa_ppm(p);
  // The two tests for a missing rate have to come before `*tasa != *tasa_producto`, which reads
  // both values.
  if (r.precio_unitario != p.precio_centavos || r.costo_unitario != p.costo_centavos || !tasa || !tasa_producto ||
      *tasa != *tasa_producto || r.otros_costos_base10000 != p.otros_costos_base10000)
    return fallo(con_nombre(r, "el precio o los costos cambiaron mientras se armaba la venta"));

  std::int64_t importe = 0;
  if (__builtin_mul_overflow(r.precio_unitario, r.unidades, &importe))
    return fallo(con_nombre(r, "el importe está fuera de rango"));
  // Price by units is the taxed base when tax is added on top, and the gross when the price
  // includes it. Two units at 1000 with 21% added give gravado 2000, impuesto 420, bruto 2420; two
  // at 1210 with tax included give bruto 2420 and the same split.
  if (importe != (impuesto_agregado ? r.gravado : r.bruto))
    return fallo(con_nombre(r, "el importe no es el precio por las unidades"));

  // The tax always comes from the taxed base, in both modes.
  VK_PROBAR(comprobar_impuesto(r, *tasa));

  std::int64_t suma = 0;
  if (__builtin_add_overflow(r.gravado, r.impuesto, &suma)) return fallo(con_nombre(r, "el impuesto está fuera de rango"));
  // No tolerance here: a cent allowed in the tax has to show up in the other amounts. With gravado
  // 2000 and impuesto 421, bruto must be 2421.
  if (suma != r.bruto) return fallo(con_nombre(r, "el gravado y el impuesto no dan el importe"));

  std::int64_t costo = 0;
  if (__builtin_mul_overflow(r.costo_unitario, r.unidades, &costo))
    return fallo(con_nombre(r, "el costo está fuera de rango"));
  if (costo != r.costo_mercaderia) return fallo(con_nombre(r, "el costo no es el costo unitario por las unidades"));

  std::int64_t ganancia = 0;
  // The second subtraction starts from the result of the first and runs only if that one did not
  // overflow: 2000 - 1200 - 100 = 700. No test here refuses a negative result.
  if (__builtin_sub_overflow(r.gravado, r.costo_mercaderia, &ganancia) ||
      __builtin_sub_overflow(ganancia, r.otros_costos, &ganancia))
    return fallo(con_nombre(r, "la ganancia está fuera de rango"));
  if (ganancia != r.ganancia) return fallo(con_nombre(r, "la ganancia no cierra con sus componentes"));
  return {};
}

Resultado<void> comprobar_en(std::span<const catalogo::Producto> catalogo, std::span<const RenglonVenta> renglones,
                             bool impuesto_agregado) {
  if (renglones.empty()) return fallo("la venta no tiene renglones");
  if (renglones.size() > MAXIMO_RENGLONES) return fallo("demasiados renglones en una sola venta");
  std::unordered_set<std::string> vistos;
  vistos.reserve(renglones.size());
  for (const auto& r : renglones) {
    // The line's own checks go before the search, so a repeated product is reported as repeated
    // whether or not the catalog has it.
    VK_PROBAR(comprobar_propio(r, vistos));
    auto p = std::find_if(catalogo.begin(), catalogo.end(), [&](const auto& x) { return x.id == r.producto_id; });
    if (p == catalogo.end()) return fallo(con_nombre(r, "ese producto no está en el catálogo"));
    VK_PROBAR(comprobar_contra(r, *p, impuesto_agregado));
  }
  return {};
}

Resultado<void> comprobar(almacen::Almacen& almacen, std::span<const RenglonVenta> renglones, bool impuesto_agregado) {
  // Tested here as well as in `comprobar_en`, so that an empty or oversized order is refused
  // before any product is looked up.
  if (renglones.empty()) return fallo("la venta no tiene renglones");
  if (renglones.size() > MAXIMO_RENGLONES) return fallo("demasiados renglones en una sola venta");
  // Only the order's own products are looked up; a catalog that cannot be read lists none.
  std::vector<catalogo::Producto> listados;
  listados.reserve(renglones.size());
  for (const auto& r : renglones) {
    auto p = catalogo::buscar_por_id(almacen, r.producto_id);
    // A failed read also discards the products already found, so the order is judged against an
    // empty catalog and not half of one.
    if (!p) {
      listados.clear();
      break;
    }
    // A product that does not exist is just left out; `comprobar_en` then refuses its line by
    // name, in the order of the lines.
    if (*p) listados.push_back(std::move(**p));
  }
  return comprobar_en(listados, renglones, impuesto_agregado);
}

Resultado<TotalesVenta> sumar(std::span<const RenglonVenta> renglones) {
  TotalesVenta t;
  for (const auto& r : renglones) {
    // The first element of each tuple is a reference into `t`, so the additions below write
    // straight into the totals.
    const std::tuple<std::int64_t&, std::int64_t, const char*> pasos[] = {
        {t.bruto, r.bruto, "el bruto total está fuera de rango"},
        {t.impuesto, r.impuesto, "el impuesto total está fuera de rango"},
        {t.gravado, r.gravado, "el gravado total está fuera de rango"},
        {t.costo_mercaderia, r.costo_mercaderia, "el costo total está fuera de rango"},
        {t.otros_costos, r.otros_costos, "los otros costos están fuera de rango"},
        {t.ganancia, r.ganancia, "la ganancia total está fuera de rango"},
    };
    for (const auto& [total, valor, texto] : pasos)
      if (__builtin_add_overflow(total, valor, &total)) return fallo(texto);
    // Tested after each line and not just at the end: a total that leaves the range fails even if
    // a later negative amount would bring it back.
    for (std::int64_t v : {t.bruto, t.impuesto, t.gravado, t.costo_mercaderia, t.otros_costos, t.ganancia})
      if (!dinero::exacto(v)) return fallo("los totales de la venta están fuera del rango exacto admitido");
  }
  return t;
}

Resultado<std::int64_t> a_cobrar(std::int64_t bruto, const Pedido& pedido) {
  const std::int64_t d = pedido.descuento_centavos;
  if (d < 0) return fallo("el descuento no puede ser negativo");
  // Without a discount the name is not looked at and the gross passes through unchanged, even when
  // it is zero.
  if (d == 0) return bruto;
  if (texto::recorte(pedido.descuento_nombre).empty()) return fallo("un descuento sin nombre no se puede auditar");
  // At least one cent must remain: on 1000, a discount of 999 leaves 1 and 1000 is refused. It
  // also means 0 < d < bruto below, so the subtraction cannot overflow.
  if (d >= bruto) return fallo("el descuento no puede llevarse la venta entera");
  if (d > dinero::EXACTO) return fallo("el descuento" + std::string(FUERA_DE_RANGO));
  return bruto - d;
}

namespace {

// Searched on every sale: through the store's read view, which decrypts only what it has not
// seen. It keeps where the newest sale of each operation lies in the log, not the sales.
struct Registradas {
  using Registro = Venta;
  indice::Posiciones ultima;
  // Of the whole sale just the operation id is used, as the key to the record's offset.
  void sumar(Venta&& v, std::uint64_t en) { ultima.poner(v.operacion_id, en); }
  bool valido() const { return ultima.valido(); }
  static constexpr std::string_view PUNTO = "operaciones";
  static constexpr auto campos() { return std::tuple{registro::req("ultima", &Registradas::ultima)}; }
};

// Every readable sale, read from the log: a listing is not kept between calls, so memory does
// not grow with the history.
std::shared_ptr<const std::vector<Venta>> leidas(const almacen::Almacen& almacen) {
  auto r = almacen.leer<Venta>(ARCHIVO, ETIQUETA);
  // A failed read becomes an empty list, so callers cannot tell it from a log without sales.
  if (!r) return std::make_shared<const std::vector<Venta>>();
  return std::make_shared<const std::vector<Venta>>(std::move(r).valor());
}

}  // namespace

std::vector<Venta> todas(const almacen::Almacen& almacen) { return *leidas(almacen); }

std::optional<Venta> de_operacion(const almacen::Almacen& almacen, std::string_view operacion_id) {
  if (auto v = almacen.plegar<Registradas>(ARCHIVO, ETIQUETA)) {
    // Three outcomes: no answer falls through to the whole log, an answer without an offset means
    // the operation has no sale, and an offset is read back and checked against the id.
    if (const auto en = (*v)->ultima.buscar(operacion_id)) {
      if (!*en) return std::nullopt;
      auto r = almacen.leer_hallado<Venta>(ARCHIVO, ETIQUETA, **en,
                                            [&](const Venta& x) { return x.operacion_id == operacion_id; });
      if (r) return std::move(r).valor();
    }
  }
  // The view could not be read or the log changed under it: the whole log, as a fresh store reads it.
  const auto l = leidas(almacen);
  // Walks from the end so that the newest sale of the operation wins, as it does in the view.
  for (auto it = l->rbegin(); it != l->rend(); ++it)
    if (it->operacion_id == operacion_id) return *it;
  return std::nullopt;
}

// ---- commands ----

Resultado<registro::ListaEscrita> listar_ventas(std::optional<std::uint64_t> desde, std::optional<std::uint64_t> hasta,
                                                ::comandos::Contexto& c) {
  // A reversed period returns its error here, before the log is read.
  VK_TOMAR(const Periodo p, periodo(desde, hasta));
  const auto& almacen = *c.sesion().almacen;
  if (p.entero()) return almacen.listar_al_reves<Venta>(ARCHIVO, ETIQUETA);
  // `del_periodo` keeps file order and `AlReves` turns it round when writing. From 1000 to 2000
  // takes in 1000 and 1999 but not 2000.
  return registro::ListaEscrita{
      registro::a_texto(registro::AlReves<Venta>{del_periodo<Venta, &Venta::momento>(almacen, ARCHIVO, ETIQUETA, p)})};
}

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  // Static because the returned span points into it after the call ends.
  static const Fila filas[] = {fila<&listar_ventas>("listar_ventas", S, "desde", "hasta")};
  return filas;
}

}  // namespace ventas
