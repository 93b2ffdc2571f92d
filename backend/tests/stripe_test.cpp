#include "stripe.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cobros.hpp"

namespace {

using cobros::Autorizacion;
using cobros::SolicitudCobro;
using stripe::Json;

constexpr const char* REF = "0123abcd0123abcd0123abcd0123abcd";
constexpr const char* LECTOR = "tmr_Mostrador_1";

Json lector_con(const std::string& estado, const std::string& intento = "pi_1") {
  return {{"object", "terminal.reader"},
          {"action", {{"status", estado}, {"process_payment_intent", {{"payment_intent", intento}}}}}};
}

Json intento_pagado() {
  return {{"id", "pi_1"},
          {"amount", 1000},
          {"status", "succeeded"},
          {"latest_charge",
           {{"payment_method_details",
             {{"card_present",
               {{"brand", "mastercard"},
                {"funding", "debit"},
                {"last4", "4444"},
                {"read_method", "contactless_emv"},
                {"receipt", {{"authorization_code", "123456"}}}}}}}}}};
}

// What the provider answers, request by request; the last reader answer repeats.
struct Guion {
  Resultado<Json> creado = Json{{"id", "pi_1"}, {"status", "requires_payment_method"}};
  Resultado<Json> entrega = Json{{"action", {{"status", "in_progress"}}}};
  std::vector<Resultado<Json>> lector{Resultado<Json>(lector_con("succeeded"))};
  Resultado<Json> intento = intento_pagado();
  Resultado<Json> cancelacion = Json{{"action", nullptr}};
};

struct Pedido {
  std::string metodo, ruta;
  stripe::Campos campos;
  std::string idempotencia;
};

class Guionado : public stripe::Transporte {
 public:
  Guionado(Guion g, std::vector<Pedido>& pedidos, std::vector<std::chrono::nanoseconds>& pausas)
      : g_(std::move(g)), pedidos_(pedidos), pausas_(pausas) {}
  Resultado<Json> publicar(std::string_view ruta, const stripe::Campos& campos, std::string_view idem) override {
    pedidos_.push_back({"POST", std::string(ruta), campos, std::string(idem)});
    if (ruta == "/v1/payment_intents") return g_.creado;
    if (ruta.ends_with("/process_payment_intent")) return g_.entrega;
    if (ruta.ends_with("/cancel_action")) return g_.cancelacion;
    return fallo("ruta inesperada");
  }
  Resultado<Json> obtener(std::string_view ruta) override {
    pedidos_.push_back({"GET", std::string(ruta), {}, ""});
    if (ruta.starts_with("/v1/terminal/readers/")) {
      const std::size_t i = std::min(lecturas_++, g_.lector.size() - 1);
      return g_.lector[i];
    }
    if (ruta.starts_with("/v1/payment_intents/")) return g_.intento;
    return fallo("ruta inesperada");
  }
  void esperar(std::chrono::nanoseconds p) override { pausas_.push_back(p); }

 private:
  Guion g_;
  std::vector<Pedido>& pedidos_;
  std::vector<std::chrono::nanoseconds>& pausas_;
  std::size_t lecturas_ = 0;
};

struct Cobro {
  Resultado<Autorizacion> r = fallo("sin cobrar");
  std::vector<Pedido> pedidos;
  std::vector<std::chrono::nanoseconds> pausas;
  std::size_t cuenta(std::string_view fin) const {
    std::size_t n = 0;
    for (const auto& p : pedidos) n += p.ruta.ends_with(fin) || (fin == "lector" && p.metodo == "GET" && p.ruta.starts_with("/v1/terminal/"));
    return n;
  }
  std::size_t lecturas() const { return cuenta("lector"); }
};

Cobro cobrar(Guion g, std::int64_t monto = 1000, std::string_view ref = REF, std::string_view lector = LECTOR) {
  Cobro c;
  auto t = stripe::TerminalStripe::nuevo(std::make_unique<Guionado>(std::move(g), c.pedidos, c.pausas), lector);
  c.r = t->cobrar(SolicitudCobro{"ARS", ref, monto});
  return c;
}

Json con(Json j, const std::string& puntero, Json valor) {
  j[Json::json_pointer(puntero)] = std::move(valor);
  return j;
}
Json sin(Json j, const std::string& puntero) {
  const auto p = Json::json_pointer(puntero);
  j[p.parent_pointer()].erase(p.back());
  return j;
}

TEST(Stripe, UnCobroAprobadoPideLoQueDebe) {
  Cobro c = cobrar(Guion{});
  ASSERT_TRUE(c.r.ok()) << c.r.error();
  EXPECT_EQ(*c.r, (Autorizacion{"stripe", "pi_1", true, "", 1000, "ARS", "mastercard", "debito", "4444", "123456",
                                "contactless", LECTOR}));
  ASSERT_EQ(c.pedidos.size(), 4u);
  EXPECT_EQ(c.pedidos[0].metodo, "POST");
  EXPECT_EQ(c.pedidos[0].ruta, "/v1/payment_intents");
  EXPECT_EQ(c.pedidos[0].campos, (stripe::Campos{{"amount", "1000"},
                                                 {"currency", "ars"},
                                                 {"payment_method_types[]", "card_present"},
                                                 {"capture_method", "automatic"},
                                                 {"metadata[operacion]", REF}}));
  // The operation is the idempotency key of its intent: a retry cannot make a second one.
  EXPECT_EQ(c.pedidos[0].idempotencia, std::string("velkora-") + REF);
  EXPECT_EQ(c.pedidos[1].ruta, "/v1/terminal/readers/tmr_Mostrador_1/process_payment_intent");
  EXPECT_EQ(c.pedidos[1].campos, (stripe::Campos{{"payment_intent", "pi_1"}}));
  EXPECT_EQ(c.pedidos[2].metodo, "GET");
  EXPECT_EQ(c.pedidos[2].ruta, "/v1/terminal/readers/tmr_Mostrador_1");
  EXPECT_EQ(c.pedidos[3].ruta, "/v1/payment_intents/pi_1?expand[]=latest_charge");
  EXPECT_TRUE(c.pausas.empty());
}

TEST(Stripe, FormasDeLaRespuestaAprobada) {
  const std::string tarjeta = "/latest_charge/payment_method_details/card_present";
  struct Caso {
    const char* nombre;
    Json intento;
    const char* tipo;
    const char* presentacion;
    const char* codigo;
    const char* marca;
  };
  const Caso casos[] = {
      {"prepaga", con(intento_pagado(), tarjeta + "/funding", "prepaid"), "prepaga", "contactless", "123456", "mastercard"},
      {"crédito", con(intento_pagado(), tarjeta + "/funding", "credit"), "credito", "contactless", "123456", "mastercard"},
      {"otro financiamiento", con(intento_pagado(), tarjeta + "/funding", "Debit"), "Debit", "contactless", "123456",
       "mastercard"},
      {"sin financiamiento", sin(intento_pagado(), tarjeta + "/funding"), "", "contactless", "123456", "mastercard"},
      {"banda", con(intento_pagado(), tarjeta + "/read_method", "magnetic_stripe_fallback"), "debito", "banda", "123456",
       "mastercard"},
      {"banda pista 2", con(intento_pagado(), tarjeta + "/read_method", "magnetic_stripe_track2"), "debito", "banda",
       "123456", "mastercard"},
      {"contactless banda", con(intento_pagado(), tarjeta + "/read_method", "contactless_magstripe_mode"), "debito",
       "contactless", "123456", "mastercard"},
      {"chip", con(intento_pagado(), tarjeta + "/read_method", "contact_emv"), "debito", "chip", "123456", "mastercard"},
      {"sin método", sin(intento_pagado(), tarjeta + "/read_method"), "debito", "chip", "123456", "mastercard"},
      {"sin recibo", sin(intento_pagado(), tarjeta + "/receipt"), "debito", "contactless", "", "mastercard"},
      {"marca no textual", con(intento_pagado(), tarjeta + "/brand", 7), "debito", "contactless", "123456", ""},
  };
  for (const auto& c : casos) {
    Guion g;
    g.intento = c.intento;
    Cobro x = cobrar(g);
    ASSERT_TRUE(x.r.ok()) << c.nombre << ": " << x.r.error();
    EXPECT_TRUE(x.r->aprobada) << c.nombre;
    EXPECT_EQ(x.r->tipo, c.tipo) << c.nombre;
    EXPECT_EQ(x.r->presentacion, c.presentacion) << c.nombre;
    EXPECT_EQ(x.r->codigo_autorizacion, c.codigo) << c.nombre;
    EXPECT_EQ(x.r->marca, c.marca) << c.nombre;
  }
}

TEST(Stripe, RechazosDelLector) {
  struct Caso {
    Json lector;
    const char* motivo;
  };
  const Caso casos[] = {
      {con(lector_con("failed"), "/action/failure_code", "insufficient_funds"), "fondos_insuficientes"},
      {con(lector_con("failed"), "/action/failure_code", "fondos_insuficientes"), "fondos_insuficientes"},
      {con(lector_con("failed"), "/action/failure_code", "card_declined"), "card_declined"},
      {con(lector_con("failed"), "/action/failure_code", ""), "el emisor rechazó la operación"},
      {lector_con("failed"), "el emisor rechazó la operación"},
      // A failure that names no intent (as the local simulation words it) is still a refusal.
      {Json{{"action", {{"status", "failed"}, {"failure_code", "expired_card"}}}}, "expired_card"},
  };
  for (const auto& c : casos) {
    Guion g;
    g.lector = {c.lector};
    Cobro x = cobrar(g);
    ASSERT_TRUE(x.r.ok()) << x.r.error();
    EXPECT_EQ(*x.r, (Autorizacion{"stripe", "pi_1", false, c.motivo, 1000, "ARS", "", "", "", "", "", LECTOR}));
    EXPECT_EQ(x.cuenta("/cancel_action"), 0u);  // a refusal is an outcome: nothing to cancel
    EXPECT_EQ(x.cuenta("latest_charge"), 0u);
  }
}

TEST(Stripe, ErroresDelFlujoEnUnaTabla) {
  struct Caso {
    const char* nombre;
    std::function<void(Guion&)> ajustar;
    const char* error;
    std::size_t pedidos;  // requests made in all
    std::size_t cancelaciones;
    std::size_t lecturas;
  };
  const Caso casos[] = {
      {"sin id", [](Guion& g) { g.creado = Json{{"object", "payment_intent"}}; }, "Stripe no devolvió el identificador del cobro", 1, 0, 0},
      {"id vacío", [](Guion& g) { g.creado = Json{{"id", ""}}; }, "Stripe no devolvió el identificador del cobro", 1, 0, 0},
      {"id numérico", [](Guion& g) { g.creado = Json{{"id", 5}}; }, "Stripe no devolvió el identificador del cobro", 1, 0, 0},
      {"creación fallida", [](Guion& g) { g.creado = fallo("no se pudo llegar a Stripe"); }, "no se pudo llegar a Stripe", 1, 0, 0},
      {"entrega fallida", [](Guion& g) { g.entrega = fallo("Reader is offline"); }, "Reader is offline", 3, 1, 0},
      {"lector que no termina",
       [](Guion& g) { g.lector = {Resultado<Json>(lector_con("in_progress"))}; }, "el lector no contestó a tiempo", 43, 1, 40},
      {"lector sin acción",
       [](Guion& g) { g.lector = {Resultado<Json>(Json{{"object", "terminal.reader"}})}; }, "el lector no contestó a tiempo", 43, 1, 40},
      {"error en el quinto sondeo",
       [](Guion& g) {
         g.lector = {lector_con("in_progress"), lector_con("in_progress"), lector_con("in_progress"),
                     lector_con("in_progress"), fallo("no se pudo llegar a Stripe")};
       },
       "no se pudo llegar a Stripe", 8, 1, 5},
      {"la cancelación también falla",
       [](Guion& g) {
         g.lector = {Resultado<Json>(lector_con("in_progress"))};
         g.cancelacion = fallo("no se pudo llegar a Stripe");
       },
       "el lector no contestó a tiempo; no se pudo cancelar la acción del lector: no se pudo llegar a Stripe", 43, 1, 40},
      {"sin datos de tarjeta",
       [](Guion& g) { g.intento = sin(intento_pagado(), "/latest_charge/payment_method_details/card_present"); },
       "Stripe no informó los datos de la tarjeta", 4, 0, 1},
      {"sin importe", [](Guion& g) { g.intento = sin(intento_pagado(), "/amount"); }, "Stripe informó un importe distinto al pedido", 4, 0, 1},
      {"importe con fracción", [](Guion& g) { g.intento = con(intento_pagado(), "/amount", 1000.0); },
       "Stripe informó un importe distinto al pedido", 4, 0, 1},
      {"importe en texto", [](Guion& g) { g.intento = con(intento_pagado(), "/amount", "1000"); },
       "Stripe informó un importe distinto al pedido", 4, 0, 1},
      {"otro importe", [](Guion& g) { g.intento = con(intento_pagado(), "/amount", 999); },
       "Stripe informó un importe distinto al pedido", 4, 0, 1},
      {"lectura fallida", [](Guion& g) { g.intento = fallo("Stripe rechazó la operación"); }, "Stripe rechazó la operación", 4, 0, 1},
      // The reader's word alone does not make a payment: the intent must say it was paid.
      {"intento sin pagar", [](Guion& g) { g.intento = con(intento_pagado(), "/status", "requires_payment_method"); },
       "Stripe no confirmó el cobro", 4, 0, 1},
      {"intento sin estado", [](Guion& g) { g.intento = sin(intento_pagado(), "/status"); }, "Stripe no confirmó el cobro", 4, 0, 1},
  };
  for (const auto& c : casos) {
    Guion g;
    c.ajustar(g);
    Cobro x = cobrar(g);
    ASSERT_FALSE(x.r.ok()) << c.nombre;
    EXPECT_EQ(x.r.error(), c.error) << c.nombre;
    EXPECT_EQ(x.pedidos.size(), c.pedidos) << c.nombre;
    EXPECT_EQ(x.cuenta("/cancel_action"), c.cancelaciones) << c.nombre;
    EXPECT_EQ(x.lecturas(), c.lecturas) << c.nombre;
    if (c.cancelaciones) {
      EXPECT_EQ(x.pedidos.back().ruta, "/v1/terminal/readers/tmr_Mostrador_1/cancel_action") << c.nombre;
    }
    if (c.lecturas == 40) {
      EXPECT_EQ(x.pausas, std::vector<std::chrono::nanoseconds>(40, std::chrono::milliseconds(250))) << c.nombre;
    }
  }
}

TEST(Stripe, PedidosRechazadosAntesDeCualquierPedido) {
  struct Caso {
    std::int64_t monto;
    const char* ref;
    const char* lector;
    const char* error;
  };
  const Caso casos[] = {
      {0, REF, LECTOR, "el terminal recibió una orden sin importe"},
      {-5, "", LECTOR, "el terminal recibió una orden sin importe"},
      {1000, "", LECTOR, "el terminal recibió una orden sin referencia de operación"},
      // The reader goes into request paths: only letters, digits and "_".
      {1000, REF, "tmr_1/../../v1/charges", "el identificador del lector no es válido"},
      {1000, REF, "tmr_1?x=1", "el identificador del lector no es válido"},
      {1000, REF, "tmr 1", "el identificador del lector no es válido"},
      {1000, REF, "", "el identificador del lector no es válido"},
  };
  for (const auto& c : casos) {
    Cobro x = cobrar(Guion{}, c.monto, c.ref, c.lector);
    EXPECT_EQ(x.r.error(), c.error) << c.lector;
    EXPECT_TRUE(x.pedidos.empty()) << c.lector;
  }
}

TEST(Stripe, SoloCuentaLaAccionDeNuestroIntento) {
  // The reader still shows a finished action of another intent, then ours.
  Guion g;
  g.lector = {lector_con("succeeded", "pi_viejo"), lector_con("failed", "pi_viejo"), lector_con("succeeded")};
  Cobro x = cobrar(g);
  ASSERT_TRUE(x.r.ok()) << x.r.error();
  EXPECT_TRUE(x.r->aprobada);
  EXPECT_EQ(x.lecturas(), 3u);
  EXPECT_EQ(x.pausas.size(), 2u);
  // A success without the intent it processed is not ours either.
  Guion anonimo;
  anonimo.lector = {Resultado<Json>(Json{{"action", {{"status", "succeeded"}}}})};
  EXPECT_EQ(cobrar(anonimo).r.error(), "el lector no contestó a tiempo");
}

TEST(Stripe, UnReintentoDeUnIntentoYaCobradoNoVuelveAlLector) {
  // The idempotent creation answers the intent of the first attempt, already paid.
  Guion g;
  g.creado = Json{{"id", "pi_1"}, {"status", "succeeded"}};
  Cobro x = cobrar(g);
  ASSERT_TRUE(x.r.ok()) << x.r.error();
  EXPECT_TRUE(x.r->aprobada);
  EXPECT_EQ(x.r->id_externo, "pi_1");
  ASSERT_EQ(x.pedidos.size(), 2u);
  EXPECT_EQ(x.cuenta("/process_payment_intent"), 0u);
  EXPECT_EQ(x.pedidos[1].ruta, "/v1/payment_intents/pi_1?expand[]=latest_charge");
}

TEST(Stripe, ElTextoDeUnMiembro) {
  const Json j = {{"a", {{"b", "x"}, {"n", nullptr}, {"num", 1}, {"t", true}, {"l", {1}}, {"o", Json::object()}}}};
  EXPECT_EQ(stripe::texto(j, "/a/b"), "x");
  for (const char* p : {"/a/n", "/a/num", "/a/t", "/a/l", "/a/o", "/a/falta", "/z/b", "/a/b/c"})
    EXPECT_EQ(stripe::texto(j, p), "") << p;
}

}  // namespace

// ---- the local simulation through the unchanged flow ----

namespace {

class StripeLocal : public ::testing::Test {
 protected:
  Resultado<Autorizacion> cobrar(std::int64_t monto = 1500, std::string_view ref = REF) {
    auto t = stripe::TerminalStripe::nuevo(std::make_unique<stripe::TransporteCompartido>(local), stripe::LECTOR_LOCAL);
    return t->cobrar(SolicitudCobro{"ARS", ref, monto});
  }
  std::shared_ptr<stripe::TransporteLocal> local = std::make_shared<stripe::TransporteLocal>();
};

TEST_F(StripeLocal, CadaTarjetaDePrueba) {
  struct Caso {
    const char* clave;
    bool aprobada;
    const char* tipo;
    const char* motivo;
  };
  const Caso casos[] = {{"debito_ok", true, "debito", ""},
                        {"credito_ok", true, "credito", ""},
                        {"debito_sin_fondos", false, "", "fondos_insuficientes"}};
  int n = 0;
  for (const auto& c : casos) {
    ASSERT_TRUE(local->acercar(c.clave).ok());
    const std::string ref = std::string(31, '0') + std::to_string(++n);
    auto r = cobrar(1500, ref);
    ASSERT_TRUE(r.ok()) << c.clave << ": " << r.error();
    EXPECT_EQ(r->aprobada, c.aprobada) << c.clave;
    EXPECT_EQ(r->tipo, c.tipo) << c.clave;
    EXPECT_EQ(r->motivo, c.motivo) << c.clave;
    EXPECT_EQ(r->lector, "tmr_simulado_mostrador");
    EXPECT_EQ(r->moneda, "ARS");
    EXPECT_TRUE(r->id_externo.starts_with("pi_local_")) << r->id_externo;
    EXPECT_EQ(r->id_externo.size(), 29u);
    if (c.aprobada) {
      EXPECT_EQ(r->presentacion, "contactless");
      EXPECT_EQ(r->marca, "visa");
      EXPECT_EQ(r->codigo_autorizacion.size(), 6u);
      // The intent as the simulation keeps it: the amount and the currency as sent.
      auto pi = local->obtener("/v1/payment_intents/" + r->id_externo + "?expand[]=latest_charge");
      EXPECT_EQ((*pi)["amount"], 1500);
      EXPECT_EQ((*pi)["currency"], "ars");
      EXPECT_EQ((*pi)["latest_charge"]["payment_method_details"]["card_present"]["funding"],
                std::string(c.tipo) == "debito" ? "debit" : "credit");
    }
  }
  auto rechazo = local->obtener("/v1/terminal/readers/tmr_simulado_mostrador");
  EXPECT_EQ((*rechazo)["action"]["failure_message"], "The card has insufficient funds.");
}

TEST_F(StripeLocal, CadaCobroNecesitaSuTarjeta) {
  EXPECT_EQ((*local->obtener("/v1/terminal/readers/x"))["action"], nullptr);
  EXPECT_EQ(cobrar().error(), "no se acercó ninguna tarjeta al lector");
  // The intent stays without a card: the reader shows it in progress.
  EXPECT_EQ((*local->obtener("/v1/terminal/readers/x"))["action"]["status"], "in_progress");

  ASSERT_TRUE(local->acercar("credito_ok").ok());
  ASSERT_TRUE(local->acercar("debito_ok").ok());
  EXPECT_EQ(local->acercar("amex").error(), "esa tarjeta no existe en el simulador");
  auto r = cobrar(1500, "11111111111111111111111111111111");
  EXPECT_EQ(r->tipo, "debito");
  EXPECT_EQ(cobrar(1500, "22222222222222222222222222222222").error(), "no se acercó ninguna tarjeta al lector");
}

TEST_F(StripeLocal, UnReintentoUsaElMismoIntento) {
  // Refused, then retried with another card: the same intent is charged, no second one is made.
  ASSERT_TRUE(local->acercar("debito_sin_fondos").ok());
  auto rechazo = cobrar();
  ASSERT_FALSE(rechazo->aprobada);
  ASSERT_TRUE(local->acercar("debito_ok").ok());
  auto pago = cobrar();
  ASSERT_TRUE(pago.ok()) << pago.error();
  EXPECT_TRUE(pago->aprobada);
  EXPECT_EQ(pago->id_externo, rechazo->id_externo);
  // Paid, but the answer was lost: a retry reads the payment back and needs no card.
  auto otra_vez = cobrar();
  ASSERT_TRUE(otra_vez.ok()) << otra_vez.error();
  EXPECT_TRUE(otra_vez->aprobada);
  EXPECT_EQ(otra_vez->id_externo, pago->id_externo);
}

TEST_F(StripeLocal, LoQueNoConoce) {
  EXPECT_EQ(local->obtener("/v1/charges").error(), "el Stripe local no conoce /v1/charges");
  EXPECT_EQ(local->publicar("/v1/refunds", {}, "").error(), "el Stripe local no conoce /v1/refunds");
  EXPECT_EQ(local->obtener("/v1/payment_intents/pi_local_nada?expand[]=latest_charge").error(), "ese cobro no existe");
  ASSERT_TRUE(local->acercar("debito_ok").ok());
  EXPECT_EQ(local->publicar("/v1/terminal/readers/r/process_payment_intent", {{"payment_intent", "pi_x"}}, "").error(),
            "ese cobro no existe");
  // That card is gone all the same.
  EXPECT_EQ(local->publicar("/v1/terminal/readers/r/process_payment_intent", {{"payment_intent", "pi_x"}}, "").error(),
            "no se acercó ninguna tarjeta al lector");
  // An amount that is not a decimal integer is 0; a sign is allowed.
  for (auto [texto, monto] : {std::pair{"10.5", 0}, {"", 0}, {"+", 0}, {"+12", 12}, {"-3", -3}, {"99999999999999999999", 0}}) {
    auto pi = local->publicar("/v1/payment_intents", {{"amount", texto}, {"amount", "7"}}, "");
    EXPECT_EQ((*pi)["amount"], monto) << texto;
    auto id = (*pi)["id"].get<std::string>();
    EXPECT_EQ(local->obtener("/v1/payment_intents/" + id).error(), "ese cobro no llegó a leer una tarjeta");
  }
}

}  // namespace
