/*
 * Checks internal receipts from their text to their printing record. `efectivo()` and `tarjeta()`
 * build two sales whose composed text is compared in full with the constants below. The `Emision`
 * tests then issue receipts into a store of their own under a fixed clock: issuing saves the
 * document and a first "pendiente" event, and reporting the print dialog adds the next one. The
 * final test goes through the station command, which adds the session check and the audit trail.
 */
#include "documentos.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "almacen.hpp"
#include "apoyo/almacen_prueba.hpp"
#include "apoyo/estacion.hpp"
#include "auditoria.hpp"

namespace {

using documentos::EventoImpresion;

// 32 hexadecimal digits, the form an operation identifier must have. The same value becomes the
// document's id and part of its stored name.
const std::string OP = "0123456789abcdef0123456789abcdef";

ventas::RenglonVenta linea(std::int64_t unidades, std::string nombre, std::string codigo, std::int64_t bruto) {
  ventas::RenglonVenta r;
  // Copied before `nombre` is moved from two lines below; after the move its content could no
  // longer be relied on.
  r.producto_id = nombre;
  r.unidades = unidades;
  r.nombre = std::move(nombre);
  r.codigo = std::move(codigo);
  // The amount of the whole line, not of one unit: 2 units with 2500 print as "ARS 25.00".
  r.bruto = bruto;
  return r;
}

ventas::Venta efectivo() {
  ventas::Venta v;
  v.id = "a1b2c3d4e5f60718";
  v.movimiento_id = v.operacion_id = OP;
  // The tab, the double space and the line break in the first name must come out as "Yerba 1kg",
  // or one product would spread over several lines of the receipt.
  v.renglones = {linea(2, "Yerba\t  1kg\n", "7790000000017", 2500), linea(1, "Galletitas", "7790000000024", 123456)};
  // The figures agree with each other: 2500 + 123456 = 125956, less 956 is 125000, and 130000
  // received leaves 5000 in change.
  v.bruto = 125956;
  v.descuento_centavos = 956;
  v.descuento_nombre = "Promo";
  v.medio = "Efectivo";
  v.moneda = "ARS";
  v.usuario_nombre = "Ana Gerente";
  v.terminal_nombre = "Caja 1";
  v.tipo_tarjeta = "cash";
  v.pago_token = OP;
  v.importe_recibido_centavos = 130000;
  v.cambio_centavos = 5000;
  v.momento = 1700000000123;
  return v;
}

// Starts from the cash sale and replaces what differs. The identifiers, time, till and operator
// stay the same, which lets both sales share the header and footer constants.
ventas::Venta tarjeta() {
  ventas::Venta v = efectivo();
  v.renglones = {linea(1, "Yerba 1kg", "7790000000017", 1000)};
  v.bruto = 1000;
  v.descuento_centavos = 0;
  v.descuento_nombre.clear();
  v.medio = "Crédito";
  v.moneda = "USD";
  v.tipo_tarjeta = "credito";
  v.marca_tarjeta = "visa";
  v.ultimos_cuatro = "4242";
  v.codigo_autorizacion = "A1B2";
  v.presentacion = "contactless";
  v.pago_token = "pi_123";
  v.cuenta_destino = "tmr_1";
  v.cuotas = 1;
  v.importe_recibido_centavos = 1000;
  v.cambio_centavos = 0;
  return v;
}

// What every receipt of the two sales starts and ends with, by language.
const std::string CABECERA_ES =
    "VELKORA\n"
    "COMPROBANTE INTERNO NO FISCAL\n"
    "Comercio: Kiosco Sur\n"
    "Momento UTC (ms): 1700000000123\n"
    "Operación: 0123456789abcdef0123456789abcdef\n"
    "Caja: Caja 1\n"
    "Responsable: Ana Gerente\n"
    "\n"
    "DETALLE\n";
// Ends without a line break, so a receipt with one added at the end would fail the comparison.
const std::string PIE_ES =
    "Venta: a1b2c3d4e5f60718\n"
    "Este documento registra la operación dentro del comercio.\n"
    "No reemplaza una factura ni un comprobante fiscal autorizado por ARCA.";
const std::string CABECERA_EN =
    "VELKORA\n"
    "INTERNAL NON-FISCAL RECEIPT\n"
    "Merchant: Kiosco Sur\n"
    "UTC timestamp (ms): 1700000000123\n"
    "Operation: 0123456789abcdef0123456789abcdef\n"
    "Till: Caja 1\n"
    "Operator: Ana Gerente\n"
    "\n"
    "DETAIL\n";
const std::string PIE_EN =
    "Sale: a1b2c3d4e5f60718\n"
    "This document records the operation inside the merchant.\n"
    "It does not replace an invoice or a tax receipt authorized by ARCA.";

// Joined from the header and footer when the program starts. Constants in one source file are
// initialised from top to bottom, so those pieces must stay above. The discount has no line of its
// own: the lines add up to 1259.56 and the total shows 1250.00.
const std::string EFECTIVO_ES = CABECERA_ES +
                                "2 x Yerba 1kg | 7790000000017 | ARS 25.00\n"
                                "1 x Galletitas | 7790000000024 | ARS 1234.56\n"
                                "\n"
                                "Total: ARS 1250.00\n"
                                "Medio: Efectivo\n"
                                "Recibido: ARS 1300.00\n"
                                "Cambio: ARS 50.00\n" +
                                PIE_ES;

// Labels are translated but values from the sale are not, so the payment method still reads
// "Efectivo".
const std::string EFECTIVO_EN = CABECERA_EN +
                                "2 x Yerba 1kg | 7790000000017 | ARS 25.00\n"
                                "1 x Galletitas | 7790000000024 | ARS 1234.56\n"
                                "\n"
                                "Total: ARS 1250.00\n"
                                "Payment method: Efectivo\n"
                                "Received: ARS 1300.00\n"
                                "Change: ARS 50.00\n" +
                                PIE_EN;

// A card sale shows the terminal's data in place of the amounts received and returned. Brand and
// type share the "Tarjeta" line.
const std::string TARJETA_ES = CABECERA_ES +
                               "1 x Yerba 1kg | 7790000000017 | USD 10.00\n"
                               "\n"
                               "Total: USD 10.00\n"
                               "Medio: Crédito\n"
                               "\n"
                               "DATOS DEL TERMINAL\n"
                               "Tarjeta: visa credito\n"
                               "Terminación: 4242\n"
                               "Autorización: A1B2\n"
                               "Lectura: contactless\n"
                               "Operación: pi_123\n"
                               "Lector: tmr_1\n"
                               "Cuotas: 1\n" +
                               PIE_ES;

const std::string TARJETA_EN = CABECERA_EN +
                               "1 x Yerba 1kg | 7790000000017 | USD 10.00\n"
                               "\n"
                               "Total: USD 10.00\n"
                               "Payment method: Crédito\n"
                               "\n"
                               "TERMINAL DATA\n"
                               "Card: visa credito\n"
                               "Ending in: 4242\n"
                               "Authorization: A1B2\n"
                               "Entry mode: contactless\n"
                               "Operation: pi_123\n"
                               "Reader: tmr_1\n"
                               "Installments: 1\n" +
                               PIE_EN;

TEST(Comprobante, TextosExactos) {
  struct Caso {
    ventas::Venta venta;
    std::string idioma;
    std::string esperado;
  };
  // English needs exactly "en". "EN", "en-US", an empty language and "fr" all fall back to Spanish
  // without an error.
  const std::vector<Caso> casos = {
      {efectivo(), "es", EFECTIVO_ES}, {efectivo(), "en", EFECTIVO_EN}, {tarjeta(), "es", TARJETA_ES},
      {tarjeta(), "en", TARJETA_EN},   {tarjeta(), "EN", TARJETA_ES},   {tarjeta(), "en-US", TARJETA_ES},
      {tarjeta(), "", TARJETA_ES},     {efectivo(), "fr", EFECTIVO_ES},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.venta.medio + " / [" + c.idioma + "]");
    // The merchant's name is cleaned like the product names: the control character turns into a
    // space and the final blank goes, which leaves "Kiosco Sur".
    EXPECT_EQ(documentos::componer(c.venta, "Kiosco\x01Sur ", c.idioma), c.esperado);
  }
}

TEST(Comprobante, BloqueDelTerminalConCamposVacios) {
  ventas::Venta v = tarjeta();
  v.medio = "QR";
  v.marca_tarjeta = v.tipo_tarjeta = v.ultimos_cuatro = v.codigo_autorizacion = v.presentacion = "";
  v.pago_token = v.cuenta_destino = "";
  v.cuotas = 0;
  const std::string t = documentos::componer(v, "Kiosco", "es");
  // The card and operation lines are printed even when empty; "Tarjeta:" keeps two spaces, one
  // after the label and one between brand and type. The ending, authorization, entry mode, reader
  // and installments lines disappear when their field is empty or zero.
  EXPECT_NE(t.find("Medio: QR\n\nDATOS DEL TERMINAL\nTarjeta:  \nOperación: \nVenta: "), std::string::npos) << t;
  // A field that is only blanks is not empty before it is made one line: its line stays.
  v.ultimos_cuatro = " \t";
  v.cuotas = 3;
  const std::string u = documentos::componer(v, "Kiosco", "es");
  EXPECT_NE(u.find("Tarjeta:  \nTerminación: \nOperación: \nCuotas: 3\nVenta: "), std::string::npos) << u;
  // This sale still has an amount received, but it is not shown because the payment method isn't
  // cash.
  EXPECT_EQ(u.find("Recibido"), std::string::npos);
  // The cash sale has `tipo_tarjeta` and `pago_token` filled in, so having those fields set is not
  // enough to bring up the terminal block.
  EXPECT_EQ(documentos::componer(efectivo(), "K", "es").find("DATOS DEL TERMINAL"), std::string::npos);
}

TEST(Comprobante, UnaLineaEImportes) {
  // Runs of blanks and control characters shrink to one space and the ends are trimmed, including
  // U+0085, U+00A0, U+3000 and U+2028. The literal with "\x01" is split into pieces because a
  // hexadecimal escape takes in all the hex digits after it and would swallow the "b", "c" and
  // "d".
  const std::pair<std::string, std::string> lineas[] = {
      {"", ""},
      {" \t\n ", ""},
      {"Yerba\t  1kg\n", "Yerba 1kg"},
      {"a\x01" "b\x1f" "c\x7f" "d", "a b c d"},
      {"a\u0085b\u009fc", "a b c"},
      {"\u00a0x\u3000\u3000y\u2028", "x y"},
      {"  ñandú   é ", "ñandú é"},
  };
  for (const auto& [entrada, salida] : lineas) EXPECT_EQ(documentos::una_linea(entrada), salida) << entrada;

  // The sign goes before the currency and survives when the whole part is zero: -5 gives "-EUR
  // 0.05". The smallest value has no positive counterpart in 64 bits, so simply negating it would
  // overflow.
  const std::tuple<std::int64_t, std::string, std::string> importes[] = {
      {123456, "ARS", "ARS 1234.56"},
      {5, "ARS", "ARS 0.05"},
      {-250, "ARS", "-ARS 2.50"},
      {-5, "EUR", "-EUR 0.05"},
      {0, "USD", "USD 0.00"},
      {100, "", " 1.00"},
      {std::numeric_limits<std::int64_t>::max(), "ARS", "ARS 92233720368547758.07"},
      {std::numeric_limits<std::int64_t>::min(), "ARS", "-ARS 92233720368547758.08"},
  };
  for (const auto& [centavos, moneda, texto] : importes) EXPECT_EQ(documentos::importe(centavos, moneda), texto);

  // The total is the gross less the discount, without overflowing.
  ventas::Venta v = efectivo();
  // One less than the smallest 64-bit value can't be held in 64 bits, yet the text must end in
  // 58.09, one cent beyond the 58.08 expected above.
  v.bruto = std::numeric_limits<std::int64_t>::min();
  v.descuento_centavos = 1;
  EXPECT_NE(documentos::componer(v, "K", "es").find("Total: -ARS 92233720368547758.09\n"), std::string::npos);

  // The published SHA-256 digest of "abc", which pins both the algorithm and the lower-case
  // hexadecimal form.
  EXPECT_EQ(documentos::hash_texto("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Googletest builds a new fixture for each test, so stored documents and events don't carry over
// between them.
struct Emision : ::testing::Test {
  AlmacenDePrueba a;
  // `emitir` takes no time argument; the times it stores come from this clock, and the tests move
  // it with `poner` to tell a new record from an old one.
  RelojFijo reloj{1700000005000};
  std::vector<EventoImpresion> eventos() {
    return *a->leer<EventoImpresion>(documentos::ARCHIVO_IMPRESIONES, documentos::ETIQUETA_IMPRESIONES);
  }
  // The failure probe is not part of the fixture. Disarming it here matters when an assertion ends
  // a test early, since a failure still pending would strike the next test.
  void TearDown() override { almacen::sonda::desarmar(); }
};

TEST_F(Emision, UnaVezPorVenta) {
  auto d = documentos::emitir(*a, efectivo(), "Kiosco Sur", "es", "u1", "t1");
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->id, OP);
  EXPECT_EQ(d->tipo, "comprobante_interno_no_fiscal");
  EXPECT_EQ(d->venta_id, "a1b2c3d4e5f60718");
  EXPECT_EQ(d->texto, EFECTIVO_ES);
  EXPECT_EQ(d->texto_hash, documentos::hash_texto(EFECTIVO_ES));
  EXPECT_EQ(d->creado_en, 1700000005000u);
  EXPECT_EQ(d->estado_impresion, "pendiente");
  auto ev = eventos();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].id.size(), 32u);
  EXPECT_EQ(ev[0].documento_id, OP);
  EXPECT_EQ(ev[0].estado, "pendiente");
  EXPECT_EQ(ev[0].usuario_id, "u1");
  EXPECT_EQ(ev[0].terminal_id, "t1");
  EXPECT_EQ(ev[0].detalle, "documento interno listo para el sistema de impresión");

  // Stored under its own name and label, with its operation identifier inside.
  auto guardado = a->leer_unico<documentos::DocumentoGuardado>("documentos-cifrados/" + OP + ".vlk",
                                                               "velkora:documento-interno:v1:" + OP);
  ASSERT_TRUE(guardado.ok()) << guardado.error();
  EXPECT_EQ(guardado->operacion_id, OP);
  // The stored record carries the operation identifier, but the receipt handed to the caller does
  // not expose it under that name.
  EXPECT_EQ(registro::a_texto(*d).find("operacion_id"), std::string::npos);

  // Again, even in another language and at another time: the stored receipt, nothing added.
  reloj.poner(1700000009000);
  auto otra = documentos::emitir(*a, efectivo(), "Otro", "en", "u2", "t2");
  ASSERT_TRUE(otra.ok());
  // Full equality means the receipt keeps its Spanish text and its first creation time; the new
  // merchant, language, user and terminal are ignored.
  EXPECT_EQ(*otra, *d);
  EXPECT_EQ(eventos().size(), 1u);

  // Same operation, different sale: returning the stored receipt here would hand over another
  // sale's document, so the call is refused.
  ventas::Venta ajena = efectivo();
  ajena.id = "ffffffffffffffff";
  EXPECT_EQ(documentos::emitir(*a, ajena, "K", "es", "u", "t").error(),
            "el identificador del documento ya pertenece a otra venta");
}

TEST_F(Emision, OperacionInvalidaNoEscribeNada) {
  // One digit short, one too many, a letter outside the hexadecimal range, and no identifier at
  // all.
  for (const std::string& id : {std::string(31, 'a'), std::string(33, 'a'), std::string(31, 'a') + "g", std::string()}) {
    ventas::Venta v = efectivo();
    v.operacion_id = id;
    EXPECT_EQ(documentos::emitir(*a, v, "K", "es", "u", "t").error(),
              "la venta no tiene una operación válida para documentar")
        << id;
  }
  // An empty directory shows that the identifier is checked before the first write.
  EXPECT_TRUE(std::filesystem::is_empty(a.dir.ruta()));
  ventas::Venta v = efectivo();
  // Upper-case digits are valid and are kept as given, not turned to lower case.
  v.operacion_id = "0123456789ABCDEF0123456789ABCDEF";
  auto d = documentos::emitir(*a, v, "K", "es", "u", "t");
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->id, v.operacion_id);
}

TEST_F(Emision, SiFallaElPrimerEventoElDocumentoQueda) {
  almacen::sonda::armar(almacen::sonda::Falla::escribir, 2);  // the document is written, the event is not
  auto d = documentos::emitir(*a, efectivo(), "K", "es", "u", "t");
  ASSERT_FALSE(d.ok());
  // Disarmed before going on, so the next calls run against a store that works again.
  almacen::sonda::desarmar();
  EXPECT_TRUE(eventos().empty());
  auto otra = documentos::emitir(*a, efectivo(), "K", "es", "u", "t");
  ASSERT_TRUE(otra.ok()) << otra.error();
  EXPECT_EQ(otra->estado_impresion, "pendiente");
  // The stored receipt that never got its print event gets it now, once.
  ASSERT_EQ(eventos().size(), 1u);
  EXPECT_EQ(eventos()[0].estado, "pendiente");
  // A third call finds the event already there, so the repair is not repeated.
  ASSERT_TRUE(documentos::emitir(*a, efectivo(), "K", "es", "u", "t").ok());
  EXPECT_EQ(eventos().size(), 1u);
  // Its dialog can still be reported.
  EXPECT_EQ(documentos::registrar_dialogo_impresion(*a, OP, "u", "t")->estado, "dialogo_presentado");
}

TEST_F(Emision, EventosDeImpresion) {
  ASSERT_TRUE(documentos::emitir(*a, efectivo(), "K", "es", "u1", "t1").ok());
  // A second document checks that states are kept apart: reporting the dialog for the first must
  // leave this one "pendiente".
  ventas::Venta segunda = tarjeta();
  segunda.id = "0000000000000002";
  segunda.operacion_id = std::string(32, 'f');
  ASSERT_TRUE(documentos::emitir(*a, segunda, "K", "es", "u1", "t1").ok());
  // A damaged record in the log is skipped.
  ASSERT_TRUE(a->agregar_claro(documentos::ARCHIVO_IMPRESIONES, documentos::ETIQUETA_IMPRESIONES,
                               R"({"documento_id":")" + OP + R"(","estado":"otro"})")
                  .ok());

  reloj.poner(1700000007000);
  auto e = documentos::registrar_dialogo_impresion(*a, OP, "u2", "t2");
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(e->estado, "dialogo_presentado");
  EXPECT_EQ(e->documento_id, OP);
  EXPECT_EQ(e->usuario_id, "u2");
  EXPECT_EQ(e->momento, 1700000007000u);
  EXPECT_EQ(e->detalle, "el sistema presentó el diálogo de impresión; no confirma salida física");
  EXPECT_EQ(documentos::estado_impresion(*a, OP), "dialogo_presentado");
  EXPECT_EQ(documentos::estado_impresion(*a, segunda.operacion_id), "pendiente");

  reloj.poner(1700000008000);
  auto otra_vez = documentos::registrar_dialogo_impresion(*a, OP, "u3", "t3");
  ASSERT_TRUE(otra_vez.ok());
  // Reporting the dialog again returns the first event, with user "u2" and its original time,
  // instead of recording "u3".
  EXPECT_EQ(*otra_vez, *e);
  // Two events from issuing and one for the dialog. The damaged record and the repeated report add
  // nothing.
  EXPECT_EQ(eventos().size(), 3u);

  const std::pair<std::string, std::string_view> rechazos[] = {
      {std::string(31, 'a') + "g", "el documento no es válido"},
      {std::string(33, 'a'), "el documento no es válido"},
      // Differs only in case: a valid form, but no such receipt under that name.
      {"0123456789ABCDEF0123456789ABCDEF", almacen::TEXTO_NO_EXISTE},
      {std::string(32, '9'), almacen::TEXTO_NO_EXISTE},
  };
  for (const auto& [documento, error] : rechazos)
    EXPECT_EQ(documentos::registrar_dialogo_impresion(*a, documento, "u", "t").error(), error) << documento;

  // A state this system does not move out of.
  EventoImpresion raro{std::string(32, '1'), segunda.operacion_id, "impreso", "u", "t", 1, "?"};
  // Written straight to the log, past the checks of `registrar_dialogo_impresion`, so that
  // "impreso" becomes this document's latest state.
  ASSERT_TRUE(a->agregar(documentos::ARCHIVO_IMPRESIONES, documentos::ETIQUETA_IMPRESIONES, raro).ok());
  EXPECT_EQ(documentos::registrar_dialogo_impresion(*a, segunda.operacion_id, "u", "t").error(),
            "el documento no admite esa transición de impresión");
}

TEST(DocumentosComandos, DialogoDeImpresionAuditado) {
  Estacion e;
  // Issued directly into the station's store, so the command has a document to find.
  ASSERT_TRUE(documentos::emitir(*e.almacen(), efectivo(), "Kiosco Sur", "es", e.gerente_id, e.terminal_id()).ok());
  auto r = e.ok("registrar_dialogo_impresion", {{"documentoId", OP}});
  EXPECT_EQ(r["estado"], "dialogo_presentado");
  EXPECT_EQ(r["usuario_id"], e.gerente_id);
  EXPECT_EQ(r["terminal_id"], e.terminal_id());
  EXPECT_EQ(e.ok("registrar_dialogo_impresion", {{"documentoId", OP}}), r);

  const std::string malo = std::string(31, 'a') + "z";
  EXPECT_EQ(e.error("registrar_dialogo_impresion", {{"documentoId", malo}}), "el documento no es válido");
  auto aud = e.auditoria();
  // Guards the index `aud.size() - 2`, which would wrap around to a huge number with fewer than
  // two events.
  ASSERT_GE(aud.size(), 2u);
  const auto& iniciada = aud[aud.size() - 2];
  const auto& fallida = aud.back();
  EXPECT_EQ(iniciada.fase, "iniciada");
  EXPECT_EQ(fallida.fase, "fallida");
  for (const auto* ev : {&iniciada, &fallida}) {
    EXPECT_EQ(ev->accion, "imprimir");
    EXPECT_EQ(ev->entidad, "documento_interno");
    // The identifier is recorded as it was sent even though it is invalid, so the audit shows what
    // was asked for.
    EXPECT_EQ(ev->entidad_id, malo);
  }
  // The first event holds the state requested and the second the reason it failed. Both exist
  // because the audit starts before the document's identifier is checked.
  EXPECT_NE(iniciada.datos_canonicos.find("dialogo_presentado"), std::string::npos);
  EXPECT_NE(fallida.datos_canonicos.find("el documento no es válido"), std::string::npos);

  e.ok("cerrar_sesion");
  EXPECT_EQ(e.error("registrar_dialogo_impresion", {{"documentoId", OP}}), "no hay sesión abierta en este equipo");
}

}  // namespace
