/*
 * Drives the QR terminal over two transports and checks the QR encoder. In the first group a
 * scripted transport hands out prepared replies and notes what was sent, searched and waited, so a
 * charge can be followed from the order through the polling to its authorization or error. The
 * local group runs the same terminal over a simulated service, whose answer is set with responder
 * before a charge and stays until it is changed. The matrix group compares the encoder's modules
 * with symbols stored in a JSON file and tries the limits of the text length.
 */
#include "mercadopago.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using cobros::Autorizacion;
using cobros::SolicitudCobro;
using mercadopago::Json;

constexpr const char* REF = "0123abcd0123abcd0123abcd0123abcd";

// Wraps one payment the way a search reply carries it, inside elements and then payments.
// Json::array is spelt out because braces around a single value may copy that value instead of
// making a list of it.
Json pago(Json p) { return Json{{"elements", Json::array({Json{{"payments", Json::array({std::move(p)})}}})}}; }

// The defaults describe a charge that succeeds: the payment of 10.0 units matches the 1000 cents
// that cobrar_qr asks for by default. A test changes only the reply it is about.
struct GuionMp {
  Resultado<Json> orden = Json{{"in_store_order_id", "mo_1"}, {"qr_data", "QRDATA"}};
  std::vector<Resultado<Json>> busquedas{
      Resultado<Json>(pago({{"id", 555}, {"status", "approved"}, {"transaction_amount", 10.0}, {"payment_method_id", "visa"}}))};
};

// Kept outside the transport because the terminal owns the transport, and both are gone when
// cobrar_qr returns; the test reads the notes afterwards.
struct Registro {
  std::vector<std::pair<std::string, Json>> puestos;
  std::vector<std::string> buscados;
  std::vector<std::chrono::nanoseconds> pausas;
};

class GuionadoMp : public mercadopago::TransporteMp {
 public:
  // The log is held by reference and has to outlive the transport, while the script is moved in.
  GuionadoMp(GuionMp g, Registro& r) : g_(std::move(g)), r_(r) {}
  Resultado<Json> poner(std::string_view ruta, const Json& cuerpo) override {
    r_.puestos.emplace_back(std::string(ruta), cuerpo);
    return g_.orden;
  }
  Resultado<Json> obtener(std::string_view ruta) override {
    r_.buscados.emplace_back(ruta);
    // The search just noted already counts, so the first one reads index 0. Once the script runs
    // out its last reply repeats: with two replies the third search takes min(2, 1) = 1. The
    // script therefore needs at least one reply.
    return g_.busquedas[std::min(r_.buscados.size() - 1, g_.busquedas.size() - 1)];
  }
  // Nothing sleeps; the pause is only noted, so the case that polls 90 times ends at once.
  void esperar(std::chrono::nanoseconds p) override { r_.pausas.push_back(p); }

 private:
  GuionMp g_;
  Registro& r_;
};

// A new terminal is built for each charge, so nothing carries over between charges except the log,
// when the caller passes the same one again.
Resultado<Autorizacion> cobrar_qr(GuionMp g, Registro& r, std::int64_t monto = 1000, std::string_view ref = REF) {
  auto t = mercadopago::TerminalQr::nuevo(std::make_unique<GuionadoMp>(std::move(g), r), "col", "suc", "caja");
  return t->cobrar(SolicitudCobro{"ARS", ref, monto});
}

TEST(TerminalQr, LaOrdenYUnPagoAprobado) {
  Registro r;
  auto a = cobrar_qr(GuionMp{}, r);
  ASSERT_TRUE(a.ok()) << a.error();
  // The numeric id 555 comes back as text, both as the external id and as the authorization code,
  // and the order's qr_data ends up in the reader field.
  EXPECT_EQ(*a, (Autorizacion{"mercadopago_qr", "555", true, "", 1000, "ARS", "visa", "qr", "", "555", "qr", "QRDATA"}));
  ASSERT_EQ(r.puestos.size(), 1u);
  EXPECT_EQ(r.puestos[0].first, "/instore/orders/qr/seller/collectors/col/stores/suc/pos/caja/qrs");
  const Json item = {{"title", "Venta"}, {"unit_price", 10.0}, {"quantity", 1}, {"unit_measure", "unit"}, {"total_amount", 10.0}};
  EXPECT_EQ(r.puestos[0].second, (Json{{"external_reference", REF},
                                       {"title", "VELKORA"},
                                       {"description", std::string("Operación ") + REF},
                                       {"total_amount", 10.0},
                                       {"items", Json::array({item})}}));
  EXPECT_EQ(r.buscados, std::vector<std::string>{std::string("/merchant_orders/search?external_reference=") + REF});

  // Amounts go as currency units read from their decimal text.
  for (auto [centavos, unidades] : {std::pair{1LL, 0.01}, {100LL, 1.0}, {12345LL, 123.45}, {5LL, 0.05}}) {
    // A fresh log makes puestos[0] the order of this charge. The scripted payment stays at 10.0,
    // which matches none of these amounts, so the result is discarded; only the order sent
    // beforehand is looked at.
    Registro x;
    (void)cobrar_qr(GuionMp{}, x, centavos);
    // The comparison of doubles is exact on purpose: 12345 cents must give the same double as the
    // literal 123.45, not one close to it.
    EXPECT_EQ(x.puestos[0].second["total_amount"].get<double>(), unidades) << centavos;
    EXPECT_EQ(x.puestos[0].second["items"][0]["unit_price"].get<double>(), unidades) << centavos;
  }
}

// A reply without a usable status counts as undecided and leads to another search. An approved
// payment with a wrong or missing amount is an error, while a rejected or cancelled one is a valid
// answer that is not approved.
TEST(TerminalQr, FormasDeLaBusqueda) {
  const Json indeciso = Json{{"elements", Json::array()}};
  struct Caso {
    const char* nombre;
    std::vector<Resultado<Json>> busquedas;
    // Runs after the replies are set and before the charge, for the rows that also need another
    // order reply.
    std::function<void(GuionMp&)> ajustar;
    std::string error;        // empty: an answer
    const char* id_externo;   // of the answer
    bool aprobada;
    const char* motivo;
    const char* codigo;
    // Searches expected: 1 when the first reply decides, 90 when the terminal gives up, 0 when the
    // order itself fails.
    std::size_t sondeos;
  };
  // It carries no payment_method_id, which is why approved rows expect an empty brand further
  // down.
  const Json aprobado = {{"id", 555}, {"status", "approved"}, {"transaction_amount", 10.0}};
  auto nada = [](GuionMp&) {};
  // In "sin id" the order's mo_1 replaces the missing payment id, but the authorization code stays
  // empty. In "sólo el primer pago cuenta" the first payment is pending, so the approved ones
  // behind it are ignored and a second search follows. An unrecognised detail such as
  // "cc_rejected_Insufficient" is passed on as the reason unchanged.
  const Caso casos[] = {
      {"sin elementos, luego aprobado", {indeciso, pago(aprobado)}, nada, "", "555", true, "", "555", 2},
      {"orden sin pagos", {Json{{"elements", Json::array({Json{{"status", "opened"}}})}}, pago(aprobado)}, nada, "", "555", true, "", "555", 2},
      {"pago sin estado", {pago({{"id", 1}}), pago(aprobado)}, nada, "", "555", true, "", "555", 2},
      {"estado no textual", {pago({{"status", 1}}), pago(aprobado)}, nada, "", "555", true, "", "555", 2},
      {"sólo el primer pago cuenta",
       {Json{{"elements", Json::array({Json{{"payments", Json::array({Json{{"status", "pending"}}, aprobado})}}, pago(aprobado)["elements"][0]})}},
        pago(aprobado)},
       nada, "", "555", true, "", "555", 2},
      {"id en texto", {pago({{"id", "p-9"}, {"status", "approved"}, {"transaction_amount", 10}})}, nada, "", "p-9", true, "", "p-9", 1},
      {"sin id", {pago({{"status", "approved"}, {"transaction_amount", 10.0}})}, nada, "", "mo_1", true, "", "", 1},
      {"sin importe", {pago({{"status", "approved"}})}, nada, "Mercado Pago informó un importe distinto al pedido", "", false, "", "", 1},
      {"importe en texto", {pago({{"status", "approved"}, {"transaction_amount", "10.00"}})}, nada,
       "Mercado Pago informó un importe distinto al pedido", "", false, "", "", 1},
      {"otro importe", {pago({{"status", "approved"}, {"transaction_amount", 10.01}})}, nada,
       "Mercado Pago informó un importe distinto al pedido", "", false, "", "", 1},
      {"rechazado sin fondos", {pago({{"status", "rejected"}, {"status_detail", "cc_rejected_insufficient_amount"}})}, nada, "",
       "mo_1", false, "fondos_insuficientes", "", 1},
      {"cancelado", {pago({{"status", "cancelled"}, {"status_detail", "cc_rejected_insufficient_amount"}})}, nada, "", "mo_1",
       false, "fondos_insuficientes", "", 1},
      {"detalle con mayúscula", {pago({{"status", "rejected"}, {"status_detail", "cc_rejected_Insufficient"}})}, nada, "", "mo_1",
       false, "cc_rejected_Insufficient", "", 1},
      {"sin detalle", {pago({{"status", "rejected"}})}, nada, "", "mo_1", false, "el pago fue rechazado", "", 1},
      {"detalle vacío", {pago({{"status", "rejected"}, {"status_detail", ""}})}, nada, "", "mo_1", false, "el pago fue rechazado", "", 1},
      {"orden sin identificador",
       {pago({{"status", "rejected"}})},
       [](GuionMp& g) { g.orden = Json{{"qr_data", "QRDATA"}}; },
       "", "", false, "el pago fue rechazado", "", 1},
      {"nunca decide", {indeciso}, nada, "el cliente no completó el pago", "", false, "", "", 90},
      {"la búsqueda falla", {indeciso, fallo("el simulador está ocupado")}, nada, "el simulador está ocupado", "", false, "", "", 2},
      {"la orden falla", {indeciso}, [](GuionMp& g) { g.orden = fallo("el simulador está ocupado"); }, "el simulador está ocupado", "",
       false, "", "", 0},
  };
  for (const auto& c : casos) {
    GuionMp g;
    g.busquedas = c.busquedas;
    c.ajustar(g);
    Registro r;
    auto a = cobrar_qr(g, r);
    EXPECT_EQ(r.buscados.size(), c.sondeos) << c.nombre;
    if (!c.error.empty()) {
      ASSERT_FALSE(a.ok()) << c.nombre;
      EXPECT_EQ(a.error(), c.error) << c.nombre;
      if (c.sondeos == 90) {
        // A charge that never gets decided pauses one second after each search, the last included,
        // hence 90 pauses for 90 searches.
        EXPECT_EQ(r.pausas, std::vector<std::chrono::nanoseconds>(90, std::chrono::seconds(1)));
      }
      // A failed charge holds no authorization, so the field checks below must not be reached.
      continue;
    }
    ASSERT_TRUE(a.ok()) << c.nombre << ": " << a.error();
    EXPECT_EQ(a->id_externo, c.id_externo) << c.nombre;
    EXPECT_EQ(a->aprobada, c.aprobada) << c.nombre;
    EXPECT_EQ(a->motivo, c.motivo) << c.nombre;
    EXPECT_EQ(a->codigo_autorizacion, c.codigo) << c.nombre;
    EXPECT_EQ(a->tipo, "qr");
    EXPECT_EQ(a->presentacion, "qr");
    EXPECT_EQ(a->marca, c.aprobada ? "" : "mercadopago") << c.nombre;
    // The search that decides is not followed by a pause: two searches leave one pause, and a
    // single search leaves none.
    EXPECT_EQ(r.pausas.size(), c.sondeos - 1) << c.nombre;
  }
  // An order reply without its code leaves the reader empty.
  GuionMp sin_qr;
  // A code that is a number and not text is not converted; the charge goes on with nothing to show
  // in the reader.
  sin_qr.orden = Json{{"in_store_order_id", "mo_1"}, {"qr_data", 5}};
  Registro r;
  EXPECT_EQ(cobrar_qr(sin_qr, r)->lector, "");
}

// Both refusals share one log, so the single check at the end proves that neither of them sent an
// order.
TEST(TerminalQr, PedidosRechazadosSinPonerOrden) {
  Registro r;
  EXPECT_EQ(cobrar_qr(GuionMp{}, r, 0).error(), "el cobro recibió una orden sin importe");
  EXPECT_EQ(cobrar_qr(GuionMp{}, r, 1000, "").error(), "el cobro recibió una orden sin referencia de operación");
  EXPECT_TRUE(r.puestos.empty());
}

// A null pointer stands for an absent field and reads as empty text. identificador turns numbers
// into decimal text, whereas texto accepts strings alone, so 42 gives "42" from the first and ""
// from the second.
TEST(TerminalQr, LectoresDeValores) {
  const Json n = 42, f = 1.5, s = "x", b = true, nul = nullptr, a = Json::array({1}), o = Json::object();
  EXPECT_EQ(mercadopago::identificador(&n), "42");
  EXPECT_EQ(mercadopago::identificador(&f), "1.5");
  EXPECT_EQ(mercadopago::identificador(&s), "x");
  for (const Json* v : {&b, &nul, &a, &o}) EXPECT_EQ(mercadopago::identificador(v), "");
  EXPECT_EQ(mercadopago::identificador(nullptr), "");
  EXPECT_EQ(mercadopago::texto(&s), "x");
  EXPECT_EQ(mercadopago::texto(&n), "");
  EXPECT_EQ(mercadopago::centavos(Json(123.45)), 12345);
  EXPECT_EQ(mercadopago::centavos(Json(0.005)), 1);    // half away from zero
  EXPECT_EQ(mercadopago::centavos(Json(-0.005)), -1);
  // An amount too large for 64 bits stops at the maximum instead of overflowing. Text is not
  // parsed and gives 0, in line with the "importe en texto" row above, where "10.00" does not
  // match the charge.
  EXPECT_EQ(mercadopago::centavos(Json(1e300)), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(mercadopago::centavos(Json("1")), 0);
}

// ---- the local simulation through the unchanged flow ----

class QrLocal : public ::testing::Test {
 protected:
  // The terminal and its CompartidoMp wrapper last for one charge, while the simulated service
  // behind them is the fixture's, so its answer and last order carry over to the next charge.
  Resultado<Autorizacion> cobrar(std::int64_t monto, std::string_view ref = REF) {
    auto t = mercadopago::TerminalQr::nuevo(std::make_unique<mercadopago::CompartidoMp>(local), "colector-simulado",
                                            "sucursal-simulada", "caja-simulada");
    return t->cobrar(SolicitudCobro{"ARS", ref, monto});
  }
  std::shared_ptr<mercadopago::TransporteLocalMp> local = std::make_shared<mercadopago::TransporteLocalMp>();
};

// The order of the steps matters: the first charge must run before any call to responder, since it
// checks the state after start-up.
TEST_F(QrLocal, CadaRespuestaDelCliente) {
  EXPECT_FALSE(local->orden_pendiente().has_value());
  // No answer is the state after start-up.
  EXPECT_EQ(cobrar(500).error(), "el cliente no completó el pago");
  local->responder(mercadopago::RECHAZA);
  auto r = cobrar(700);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->aprobada);
  EXPECT_EQ(r->motivo, "fondos_insuficientes");
  EXPECT_EQ(r->marca, "mercadopago");
  EXPECT_TRUE(r->id_externo.starts_with("mo_local_")) << r->id_externo;
  // The prefix has 9 characters, so 16 more follow it.
  EXPECT_EQ(r->id_externo.size(), 25u);
  EXPECT_TRUE(r->lector.starts_with("00020101021243650016COM.MERCADOLIBRE0201306")) << r->lector;
  // The fixed beginning checked above is 43 characters long and is followed by 20 that belong to
  // the order.
  EXPECT_EQ(r->lector.size(), 43u + 20u);

  local->responder(mercadopago::PAGA);
  auto a = cobrar(12345);
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_TRUE(a->aprobada);
  EXPECT_EQ(a->marca, "account_money");
  EXPECT_EQ(a->monto_centavos, 12345);
  EXPECT_EQ(a->id_externo, a->codigo_autorizacion);
  EXPECT_EQ(a->id_externo.find_first_not_of("0123456789"), std::string::npos) << a->id_externo;
  // The answer stands: the next charge is approved too, with another payment identifier.
  auto b = cobrar(12345, "ffffffffffffffffffffffffffffffff");
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_NE(b->id_externo, a->id_externo);
  EXPECT_NE(b->lector, a->lector);
  // The order placed last stays after its charge.
  auto o = local->orden_pendiente();
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->referencia, "ffffffffffffffffffffffffffffffff");
  EXPECT_EQ(o->monto, 12345);
  // Every amount below 2^51 cents comes back equal.
  auto grande = cobrar(2251799813685247);
  // That amount is 22517998136852.47 units, where neighbouring doubles lie 1/256 apart. The
  // nearest one is off by at most about 0.2 cents, so rounding to cents recovers the amount.
  ASSERT_TRUE(grande.ok()) << grande.error();
  EXPECT_TRUE(grande->aprobada);
}

TEST_F(QrLocal, LaOrdenTomaLoQueEntiende) {
  // An amount sent as text counts as 0 and a missing reference as empty; the order is still taken.
  ASSERT_TRUE(local->poner(Json{{"total_amount", "12.00"}}).ok());
  EXPECT_EQ(local->orden_pendiente()->monto, 0);
  EXPECT_EQ(local->orden_pendiente()->referencia, "");
  auto uno = local->poner(Json{{"external_reference", "r"}, {"total_amount", 0.125}});
  auto otro = local->poner(Json{{"external_reference", "r"}, {"total_amount", 0.125}});
  // 0.125 is exact in binary and makes 12.5 cents, which rounds away from zero to 13. Two
  // identical orders still get their own id and code.
  EXPECT_EQ(local->orden_pendiente()->monto, 13);
  EXPECT_NE((*uno)["in_store_order_id"], (*otro)["in_store_order_id"]);
  EXPECT_NE((*uno)["qr_data"], (*otro)["qr_data"]);
  // The search is about the order placed last, whatever it asks.
  local->responder(mercadopago::PAGA);
  auto b = local->obtener();
  EXPECT_EQ((*b)["elements"][0]["external_reference"], "r");
  // The payment reports the stored 13 cents, so 0.13 comes back and not the 0.125 that was sent.
  EXPECT_EQ((*b)["elements"][0]["payments"][0]["transaction_amount"], 0.13);
  // A value that is neither PAGA nor RECHAZA acts as no answer: the order stays open, without
  // payments.
  local->responder(7);
  EXPECT_EQ(*local->obtener(), (Json{{"elements", Json::array({Json{{"status", "opened"}, {"order_status", "payment_required"}}})}}));
}

// ---- the QR matrix ----

TEST(MatrizQr, IgualAUnCodificadorIndependiente) {
  // Symbols made by another encoder (tests/datos/matrices_qr.py) over the shortest segmentation,
  // one per mask: which mask the penalty rules pick is read differently by different encoders.
  std::ifstream f(std::string(VELKORA_RAIZ) + "/backend/tests/datos/matrices_qr.json");
  ASSERT_TRUE(f.good());
  const Json casos = Json::parse(std::string(std::istreambuf_iterator<char>(f), {}));
  // With an empty list the loop would compare nothing and the test would pass.
  ASSERT_FALSE(casos.empty());
  for (const auto& c : casos) {
    const std::string texto = c["texto"].get<std::string>();
    auto m = mercadopago::matriz_qr(texto);
    ASSERT_TRUE(m.ok()) << texto << ": " << m.error();
    EXPECT_EQ(m->ancho, c["ancho"].get<std::uint32_t>()) << texto;
    // The modules are flattened to '0' and '1' in the order they are stored, the form in which the
    // file keeps its symbols.
    std::string modulos;
    for (bool b : m->modulos) modulos += b ? '1' : '0';
    bool igual = false;
    // Agreement with the symbol of any one mask is enough.
    for (const auto& mascara : c["mascaras"]) igual = igual || mascara.get<std::string>() == modulos;
    EXPECT_TRUE(igual) << texto << "\n" << modulos;
  }
  // The text the till shows for a pending order fits the 33-module symbol.
  EXPECT_EQ(mercadopago::matriz_qr("00020101021243650016COM.MERCADOLIBRE0123abcd0123abcd0123abcd0123abcd")->ancho, 33u);
  auto uno = mercadopago::matriz_qr("7");
  EXPECT_EQ(uno->ancho, 21u);
  // One entry per module: 21 x 21 = 441.
  EXPECT_EQ(uno->modulos.size(), 441u);
}

// Covers both ends of the accepted length. The widest symbol has 17 + 4 x 40 = 177 modules, and
// one byte beyond its capacity is refused, not cut off.
TEST(MatrizQr, NadaODemasiado) {
  EXPECT_EQ(mercadopago::matriz_qr("").error(), "no hay nada que codificar");
  // Version 40 at level M holds 2331 bytes.
  EXPECT_EQ(mercadopago::matriz_qr(std::string(2331, 'x'))->ancho, 177u);
  EXPECT_EQ(mercadopago::matriz_qr(std::string(2332, 'x')).error(), "no se pudo generar el QR");
}

}  // namespace
