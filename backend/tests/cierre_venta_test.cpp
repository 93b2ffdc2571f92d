/*
 * Drives the sale and repair commands against a temporary station, then reads the store to see
 * what was really written. Several tests build an interrupted closing by hand, with its payment
 * evidence stored and its order prepared, and then finish it through a retry or a repair. One
 * operation id is shared by the sale, its movement, its evidence and its journal steps, and that
 * is how the checks notice anything done twice. Tests that depend on the order of stored versions
 * replace the global clock and must put it back before their local time variable goes away.
 */
#include "cierre_venta.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "apoyo/caja_prueba.hpp"
#include "base/reloj.hpp"
#include "cierres.hpp"
#include "deducciones.hpp"
#include "documentos.hpp"
#include "movimientos.hpp"

namespace {

using caja_prueba::Caja;
using caja_prueba::OPERACION;
using caja_prueba::TerminalContado;

// Counts instead of searching, so a movement recorded twice gives 2 and fails the check.
std::size_t movimientos_de(almacen::Almacen& a) {
  std::size_t n = 0;
  for (const auto& m : caja_prueba::valor(movimientos::leer(a))) n += m.id == OPERACION;
  return n;
}
std::size_t ventas_de(almacen::Almacen& a) {
  std::size_t n = 0;
  for (const auto& v : ventas::todas(a)) n += v.operacion_id == OPERACION;
  return n;
}
std::int64_t stock(almacen::Almacen& a, const std::string& id) {
  for (const auto& p : caja_prueba::valor(catalogo::listar_productos(a)))
    if (p.id == id) return p.stock;
  // A missing product gives a value that no test expects, so it cannot pass for a real stock.
  return -1000;
}
std::string estado_operacion(almacen::Almacen& a) {
  auto op = *cobros::operacion_actual(a, OPERACION);
  return op ? op->estado : "";
}

// A paid closing stopped right after it was prepared: what a sale leaves when it dies there.
void preparar_pagada(Caja& caja, const ventas::Pedido& pedido, const std::string& estado = "verificado") {
  auto a = caja.almacen();
  const auto eq = equipo::leer_equipo(*a);
  // The order matters: the operation is opened, its cash evidence is stored, the operation is
  // marked, and only then is the closing prepared with the evidence id. No sale, movement or stock
  // change is made here.
  auto op = *cobros::iniciar_operacion(*a, OPERACION, Caja::total(pedido), eq.moneda, pedido.medio, caja.gerente_id,
                                       caja.terminal_id(), false);
  auto ev = *cobros::verificar_efectivo(*a, op, Caja::total(pedido));
  // `estado` is only compared, never stored: any other text leaves the operation unmarked although
  // its evidence exists.
  if (estado == "verificado") {
    ASSERT_TRUE(cobros::marcar_operacion(*a, op, cobros::VERIFICADO, "x").ok());
  }
  // The names and ids are saved with the closing, so a later repair has them without the original
  // call.
  const cierres::ContextoGuardado ctx{eq.moneda, false, caja.gerente_id, "Ana Gerente", caja.terminal_id(), eq.nombre};
  // A failed assertion returns from this helper only; the calling test goes on.
  ASSERT_TRUE(cierres::preparar(*a, OPERACION, pedido, ctx, ev.id).ok());
}

TEST(RegistrarVenta, VentaEnEfectivoDePuntaAPuntaYRepetida) {
  Caja caja;
  auto a = caja.almacen();
  const auto pedido = caja.pedido(cobros::EFECTIVO);
  auto sin_importe = Caja::argumentos(pedido);
  // Without the confirmed amount the sale is refused, but the operation is already open as
  // pending. The full call below goes on with that same id.
  sin_importe.erase("importeRecibidoCentavos");
  EXPECT_EQ(caja.error("registrar_venta", sin_importe), "hace falta confirmar el importe recibido");
  EXPECT_EQ(estado_operacion(*a), cobros::PENDIENTE);

  const auto r = caja.ok("registrar_venta", Caja::argumentos(pedido));
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["venta"]["operacion_id"], OPERACION);
  EXPECT_EQ(r["venta"]["bruto"], Caja::total(pedido));
  // No deduction is set up in this test, so the net equals the gross and `neto_configurado` is
  // false.
  EXPECT_EQ(r["venta"]["neto_real_centavos"], Caja::total(pedido));
  EXPECT_EQ(r["venta"]["neto_configurado"], false);
  EXPECT_EQ(r["venta"]["cambio_centavos"], 5000);
  EXPECT_EQ(r["venta"]["usuario_nombre"], "Ana Gerente");
  EXPECT_EQ(r["documento"]["estado_impresion"], documentos::PENDIENTE);
  EXPECT_EQ(r["cobro"]["proveedor"], "efectivo");
  // The order takes 2 units of the first product and 1 of the second, from 10 each.
  EXPECT_EQ(stock(*a, caja.productos[0].id), 8);
  EXPECT_EQ(stock(*a, caja.productos[1].id), 9);
  EXPECT_EQ(estado_operacion(*a), cobros::REGISTRADO);

  // The same call again answers the same sale and writes nothing but its audit pair.
  const auto auditados = caja.auditoria().size();
  EXPECT_EQ(caja.ok("registrar_venta", Caja::argumentos(pedido)), r);
  EXPECT_EQ(caja.auditoria().size(), auditados + 2);
  EXPECT_EQ(ventas_de(*a), 1u);
  EXPECT_EQ(movimientos_de(*a), 1u);
  EXPECT_EQ(stock(*a, caja.productos[0].id), 8);
  EXPECT_TRUE(cierres::listar_incompletos(*a)->empty());
}

TEST(RegistrarVenta, UnaTarjetaRechazadaQuedaObservadaYSeCobraOtraVez) {
  Caja caja;
  auto a = caja.almacen();
  int llamadas = 0;
  // The factory runs once per sale attempt, so `llamadas` picks the terminal: the first declines,
  // later ones approve. It captures locals by reference, and they must outlive the sales below.
  terminales::instalar_fabrica(caja.estado, [&](std::string_view) -> Resultado<std::unique_ptr<cobros::TerminalDePago>> {
    struct Rechazo : cobros::TerminalDePago {
      std::string_view nombre() const override { return "rechazo"; }
      // A decline is a normal answer with `aprobada` false, not an error of the terminal. The text
      // shown to the cashier comes from `motivo`.
      Resultado<cobros::Autorizacion> cobrar(const cobros::SolicitudCobro& s) override {
        cobros::Autorizacion x;
        x.proveedor = "rechazo";
        x.id_externo = "r-" + std::string(s.referencia);
        x.aprobada = false;
        x.motivo = cobros::MOTIVO_SIN_FONDOS;
        return x;
      }
    };
    ++llamadas;
    if (llamadas == 1) return std::unique_ptr<cobros::TerminalDePago>(std::make_unique<Rechazo>());
    return std::unique_ptr<cobros::TerminalDePago>(std::make_unique<TerminalContado>(caja.cobros_hechos()));
  });
  const auto args = Caja::argumentos(caja.pedido(cobros::DEBITO));
  EXPECT_EQ(caja.error("registrar_venta", args), "la tarjeta no tiene fondos suficientes");
  // The declined attempt leaves the operation observed, not closed, so the same id and arguments
  // can be charged again.
  EXPECT_EQ(estado_operacion(*a), cobros::OBSERVADO);
  const auto r = caja.ok("registrar_venta", args);
  EXPECT_EQ(r["venta"]["cuotas"], 1);
  EXPECT_EQ(r["cobro"]["autorizacion"], "A1B2C3");
  EXPECT_EQ(llamadas, 2);
}

TEST(RegistrarVenta, UnPagoConEvidenciaGuardadaNoSeCobraOtraVez) {
  Caja caja;
  auto a = caja.almacen();
  const auto pedido = caja.pedido(cobros::DEBITO);
  const auto eq = equipo::leer_equipo(*a);
  // The terminal approved and its evidence was stored, but the attempt stopped before the
  // operation was marked: it is still "pendiente".
  auto op = *cobros::iniciar_operacion(*a, OPERACION, Caja::total(pedido), eq.moneda, pedido.medio, caja.gerente_id,
                                       caja.terminal_id(), true);
  caja_prueba::TerminalContado t(caja.cobros_hechos());
  // This charge goes to the same file as those of the installed terminal. One line at the end
  // therefore proves that the sale used the stored evidence and did not ask for a second charge.
  ASSERT_TRUE(cobros::verificar_terminal(*a, op, *t.cobrar({eq.moneda, OPERACION, Caja::total(pedido)})).ok());
  // Confirms the starting point: evidence exists while the operation still looks unpaid, so a
  // check of the state alone would charge again.
  ASSERT_EQ(estado_operacion(*a), cobros::PENDIENTE);
  caja.ok("registrar_venta", Caja::argumentos(pedido));
  EXPECT_EQ(TerminalContado::lineas(caja.cobros_hechos()).size(), 1u);
  EXPECT_EQ(ventas_de(*a), 1u);
  EXPECT_EQ(estado_operacion(*a), cobros::REGISTRADO);
}

TEST(RegistrarVenta, UnCierrePreparadoNoSeComparaConElCatalogoDeAhora) {
  Caja caja;
  auto a = caja.almacen();
  const auto pedido = caja.pedido(cobros::EFECTIVO);
  preparar_pagada(caja, pedido);
  // `p` is a copy, so `caja.productos[0]` keeps the old price for the comparison after the repair.
  auto p = caja.productos[0];
  p.precio_centavos += 100;
  ASSERT_TRUE(catalogo::guardar_producto(*a, p).ok());
  // The till's order no longer matches the catalog: the command refuses it before anything...
  EXPECT_EQ(caja.error("registrar_venta", Caja::argumentos(pedido)),
            p.nombre + ": el precio o los costos cambiaron mientras se armaba la venta");
  // ...but the paid closing is recorded with what was charged, its arithmetic still checked.
  const auto r = caja.ok("reparar_cierre", {{"operacionId", OPERACION}});
  EXPECT_EQ(r["venta"]["renglones"][0]["precio_unitario"], caja.productos[0].precio_centavos);
  EXPECT_EQ(ventas_de(*a), 1u);

  Caja otra;
  auto pedido_roto = otra.pedido(cobros::EFECTIVO);
  // One centavo too much breaks the sum of the line. Preparing does not refuse it, so the repair
  // has to check the arithmetic itself, before it writes the movement.
  pedido_roto.renglones[0].ganancia += 1;
  preparar_pagada(otra, pedido_roto);
  EXPECT_EQ(otra.error("reparar_cierre", {{"operacionId", OPERACION}}),
            pedido_roto.renglones[0].nombre + ": la ganancia no cierra con sus componentes");
  EXPECT_EQ(movimientos_de(*otra.almacen()), 0u);
}

// An intent in the journal does not tell whether the deduction followed. The two cases have the
// same stock, 10, and differ only in whether the product was stored again after the intent.
TEST(AplicarStock, UnPasoDeStockNuncaSeAplicaDosVeces) {
  struct Caso {
    const char* nombre;
    bool tocado_despues;  // a version of the product stored after the intent, stock back where it was
    bool descuenta;
  };
  const Caso casos[] = {{"intención sola: se descuenta", false, true},
                        {"versión posterior con el mismo stock: revisión", true, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Caja caja;
    auto a = caja.almacen();
    const auto r = caja.pedido(cobros::EFECTIVO).renglones[0];
    // The clock is moved by hand, starting a second ahead so that the intent is later than what
    // the station's setup stored.
    std::uint64_t ms = reloj::ahora_ms() + 1000;
    reloj::fijar_reloj([&] { return reloj::Instante(std::chrono::milliseconds(ms)); });
    cierres::PasoCierre intencion;
    intencion.operacion_id = OPERACION;
    intencion.paso = std::string(cierres::STOCK_INTENCION);
    intencion.producto_id = r.producto_id;
    // The intent of a deduction of 2 units: 10 before, 8 after.
    intencion.stock_antes = 10;
    intencion.stock_despues = 8;
    ASSERT_TRUE(cierres::agregar(*a, intencion).ok());
    // Whatever is stored from here on is later than the intent.
    ms += 5;
    if (c.tocado_despues) {
      // Stock goes 10, 8, 10: the number matches `stock_antes` again, but newer versions exist.
      // Deducting on the number alone could take the units twice, so the step goes to review.
      ASSERT_TRUE(catalogo::descontar_stock(*a, r.producto_id, 2).ok());
      ASSERT_TRUE(catalogo::reponer_stock(*a, r.producto_id, 2).ok());
    }
    auto hecho = ventas::aplicar_stock_con_journal(*a, OPERACION, r);
    // The clock function refers to the local `ms`, so it is removed before that variable goes out
    // of scope.
    reloj::fijar_reloj({});
    EXPECT_EQ(hecho.ok(), c.descuenta);
    if (!hecho) {
      EXPECT_EQ(hecho.error(), r.nombre + std::string(ventas::TEXTO_STOCK_REVISION));
    }
    EXPECT_EQ(stock(*a, r.producto_id), c.descuenta ? 8 : 10);
    // The journal confirms the step only when the stock was really deducted; a step sent to review
    // stays unconfirmed.
    EXPECT_EQ(cierres::estado_stock(*a, OPERACION, r.producto_id)->value().confirmado, c.descuenta);
  }
}

TEST(ReparaCierre, MiraElEstadoDeLaOperacionAntesDeEscribir) {
  Caja caja;
  auto a = caja.almacen();
  // The evidence is stored but the operation is left unmarked, and that alone must stop the
  // repair.
  preparar_pagada(caja, caja.pedido(cobros::EFECTIVO), "pendiente");
  EXPECT_EQ(caja.error("reparar_cierre", {{"operacionId", OPERACION}}),
            "la operación no está verificada y no puede repararse");
  EXPECT_EQ(movimientos_de(*a), 0u);
  EXPECT_EQ(ventas_de(*a), 0u);
  EXPECT_EQ(stock(*a, caja.productos[0].id), 10);
  // The single step is the prepared one: the refusal adds nothing to the journal.
  EXPECT_EQ(cierres::pasos_de(**cierres::leer(*a), OPERACION).size(), 1u);
}

TEST(ReparaCierre, ReintentoYReparacionUsanLaDeduccionDelPreparado) {
  auto deduccion = [](Caja& caja, std::int64_t comision) {
    deducciones::Deduccion d;
    d.medio = cobros::EFECTIVO;
    // Parts per million: 10000 is 1 % and 50000 is 5 %.
    d.comision_ppm = comision;
    d.activa = true;
    auto g = deducciones::guardar(*caja.almacen(), d, "Ana Gerente");
    ASSERT_TRUE(g.ok()) << g.error();
  };
  std::vector<std::int64_t> netos;
  for (const char* via : {"registrar_venta", "reparar_cierre"}) {
    SCOPED_TRACE(via);
    Caja caja;
    std::uint64_t ms = reloj::ahora_ms() + 1000;
    reloj::fijar_reloj([&] { return reloj::Instante(std::chrono::milliseconds(ms)); });
    deduccion(caja, 10000);
    // Each save gets its own time, so it is clear which deduction was in force when the closing
    // was prepared: 1 % before it, 5 % after.
    ms += 10;
    const auto pedido = caja.pedido(cobros::EFECTIVO);
    preparar_pagada(caja, pedido);
    ms += 10;
    deduccion(caja, 50000);
    ms += 10;
    // The retry sends the whole order again, while the repair has only the id and must take
    // everything from the prepared closing.
    const auto r = std::string(via) == "registrar_venta" ? caja.ok(via, Caja::argumentos(pedido))
                                                          : caja.ok(via, {{"operacionId", OPERACION}});
    reloj::fijar_reloj({});
    // 1 % of 375000 is 3750. Using the deduction in force at the time of the resume would give
    // 18750.
    EXPECT_EQ(r["venta"]["comision_centavos"], Caja::total(pedido) / 100);
    netos.push_back(r["venta"]["neto_real_centavos"].get<std::int64_t>());
  }
  EXPECT_EQ(netos[0], netos[1]);
}

// The net of a sale: what is charged (the lines less the order's discount), less the commission,
// the tax on it and the withholdings of the deduction in force for the method and instalments
// (the exact count, else the method's count 0). Amounts worked out by hand: 2 x 1250.00 +
// 1250.00 = 3750.00 charged 3626.55 after a discount of 123.45; each part rounded half to even.
TEST(RegistrarVenta, NetoConDescuentoYDeducciones) {
  // One deduction to store before the sale. Its three rates are in parts per million.
  struct Fila {
    std::string medio;
    std::uint32_t cuotas;
    std::int64_t comision_ppm, impuesto_ppm, retenciones_ppm;
  };
  struct Caso {
    const char* nombre;
    std::string medio;
    std::uint32_t cuotas;
    std::int64_t descuento;
    std::vector<Fila> deducciones;
    std::int64_t comision, impuesto, retenciones, neto;
    bool configurado;
  };
  // The same method with an exact row for 3 instalments and a row for 0, which serves counts
  // without their own row, such as 6.
  const std::vector<Fila> credito = {{"Crédito", 3, 35000, 210000, 12000}, {"Crédito", 0, 50000, 0, 0}};
  // Traced for 3 instalments with discount: 362655 x 3.5 % = 12692.925, so 12693; 21 % of that is
  // 2665.53, so 2666; 1.2 % of 362655 is 4351.86, so 4352. Net: 362655 - 12693 - 2666 - 4352 =
  // 342944. The withholdings are taken on the amount charged, not on what is left after the
  // commission.
  const std::vector<Caso> casos = {
      {"efectivo con descuento, sin deducción", "Efectivo", 0, 12345, {}, 0, 0, 0, 362655, false},
      {"deducción de otro medio solamente", "Efectivo", 0, 12345, credito, 0, 0, 0, 362655, false},
      {"crédito en 3 cuotas con descuento", "Crédito", 3, 12345, credito, 12693, 2666, 4352, 342944, true},
      {"crédito en 6 cuotas: la fila de 0 cuotas", "Crédito", 6, 12345, credito, 18133, 0, 0, 344522, true},
      {"crédito en 3 cuotas sin descuento", "Crédito", 3, 0, credito, 13125, 2756, 4500, 354619, true},
      {"débito con retenciones solamente", "Débito", 0, 12345, {{"Débito", 0, 0, 0, 25000}}, 0, 0, 9066, 353589, true},
  };
  // The fake terminal answers a card of the kind the method asks for.
  struct TerminalDeTipo : TerminalContado {
    TerminalDeTipo(std::filesystem::path registro, std::string de_tipo)
        : TerminalContado(std::move(registro)), tipo(std::move(de_tipo)) {}
    // The base class makes and records the charge; only the card type of a successful answer is
    // changed.
    Resultado<cobros::Autorizacion> cobrar(const cobros::SolicitudCobro& s) override {
      auto a = TerminalContado::cobrar(s);
      if (a) a->tipo = tipo;
      return a;
    }
    std::string tipo;
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Caja caja;
    auto a = caja.almacen();
    const std::string tipo = c.medio == "Crédito" ? "credito" : "debito";
    // `tipo` is captured by value and `caja` by reference, as the factory is installed in that
    // station's own state.
    terminales::instalar_fabrica(caja.estado, [&caja, tipo](std::string_view) -> Resultado<std::unique_ptr<cobros::TerminalDePago>> {
      return std::unique_ptr<cobros::TerminalDePago>(std::make_unique<TerminalDeTipo>(caja.cobros_hechos(), tipo));
    });
    for (const auto& f : c.deducciones) {
      deducciones::Deduccion d;
      d.medio = f.medio;
      d.cuotas = f.cuotas;
      d.comision_ppm = f.comision_ppm;
      d.impuesto_comision_ppm = f.impuesto_ppm;
      d.retenciones_ppm = f.retenciones_ppm;
      d.activa = true;
      ASSERT_TRUE(deducciones::guardar(*a, d, "Ana Gerente").ok());
    }
    auto pedido = caja.pedido(c.medio);
    pedido.cuotas = c.cuotas;
    // Set before the arguments are built from the order, so both carry the same discount.
    pedido.descuento_centavos = c.descuento;
    if (c.descuento) pedido.descuento_nombre = "Promo";
    const auto r = caja.ok("registrar_venta", Caja::argumentos(pedido));
    ASSERT_TRUE(r.is_object());
    // The gross stays at the sum of the lines; the discount is reported apart and lowers only the
    // net and the amount charged.
    EXPECT_EQ(r["venta"]["bruto"], 375000);
    EXPECT_EQ(r["venta"]["descuento_centavos"], c.descuento);
    EXPECT_EQ(r["venta"]["comision_centavos"], c.comision);
    EXPECT_EQ(r["venta"]["impuesto_comision_centavos"], c.impuesto);
    EXPECT_EQ(r["venta"]["retenciones_centavos"], c.retenciones);
    EXPECT_EQ(r["venta"]["neto_real_centavos"], c.neto);
    EXPECT_EQ(r["venta"]["neto_configurado"], c.configurado);
    // As stored, and the movement is of the amount charged.
    const auto ventas = ventas::todas(*a);
    ASSERT_EQ(ventas.size(), 1u);
    EXPECT_EQ(ventas[0].neto_real_centavos, c.neto);
    EXPECT_EQ(ventas[0].descuento_centavos, c.descuento);
    // Stays 0 when no movement is found, so a missing one fails the comparison below. With the
    // discount the expected amount is 375000 - 12345 = 362655: deductions lower the net, not the
    // movement.
    std::int64_t movido = 0;
    for (const auto& m : caja_prueba::valor(movimientos::leer(*a)))
      if (m.id == OPERACION) movido = m.monto_centavos;
    EXPECT_EQ(movido, 375000 - c.descuento);
  }
}

TEST(CierresIncompletos, ListaYRepara) {
  Caja caja;
  auto a = caja.almacen();
  const auto pedido = caja.pedido(cobros::EFECTIVO);
  EXPECT_EQ(caja.ok("listar_cierres_incompletos"), registro::Json::array());
  // A malformed id gets the same answer as an operation that was never prepared.
  EXPECT_EQ(caja.error("reparar_cierre", {{"operacionId", "no-es-hex"}}), "esa operación no tiene un cierre preparado");
  preparar_pagada(caja, pedido);
  const auto lista = caja.ok("listar_cierres_incompletos");
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0]["operacion_id"], OPERACION);
  EXPECT_EQ(lista[0]["paso_actual"], "preparado");
  EXPECT_EQ(lista[0]["bruto_centavos"], Caja::total(pedido));
  EXPECT_EQ(lista[0]["usuario_nombre"], "Ana Gerente");

  // A cashier signs in on the same station: both commands are refused, even for a closing that
  // exists. The manager must sign in again before the repair.
  caja.crear("beto", "cajero", "564738291056");
  caja.entrar("564738291056");
  EXPECT_EQ(caja.error("listar_cierres_incompletos"), "hace falta ser gerente para esto");
  EXPECT_EQ(caja.error("reparar_cierre", {{"operacionId", OPERACION}}), "hace falta ser gerente para esto");
  caja.entrar(Caja::CODIGO_GERENTE);

  const auto r = caja.ok("reparar_cierre", {{"operacionId", OPERACION}});
  EXPECT_EQ(r["venta"]["usuario_id"], caja.gerente_id);
  EXPECT_EQ(stock(*a, caja.productos[0].id), 8);
  EXPECT_EQ(estado_operacion(*a), cobros::REGISTRADO);
  EXPECT_EQ(caja.ok("listar_cierres_incompletos"), registro::Json::array());
  // Repairing a finished closing answers with the same result, and the count below shows that no
  // second movement was written.
  EXPECT_EQ(caja.ok("reparar_cierre", {{"operacionId", OPERACION}}), r);
  EXPECT_EQ(movimientos_de(*a), 1u);
}

}  // namespace
