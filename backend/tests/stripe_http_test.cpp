#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "apoyo/carpeta.hpp"
#include "apoyo/https_prueba.hpp"
#include "stripe.hpp"

namespace {

using https_prueba::http;
using https_prueba::Respuesta;
using stripe::Json;

constexpr const char* CLAVE = "sk_test_51abcDEF0123456789";

class StripeHttp : public ::testing::Test {
 protected:
  StripeHttp() { carpeta.escribir("ca.pem", https_prueba::pem(autoridad.ca.get())); }

  std::unique_ptr<stripe::TransporteHttp> transporte(const std::string& base, stripe::OpcionesHttp o = {}) {
    o.ca = (carpeta.ruta() / "ca.pem").string();
    auto t = stripe::TransporteHttp::nuevo(Secreto(std::string_view(CLAVE)), base, o);
    EXPECT_TRUE(t.ok()) << t.error();
    return t.ok() ? std::move(*t) : nullptr;
  }

  CarpetaTemporal carpeta;
  https_prueba::Autoridad autoridad;
};

TEST_F(StripeHttp, ElPedidoLlevaLaClaveYElFormulario) {
  https_prueba::Servidor s(autoridad, [](const std::string&) { return Respuesta{http(200, R"({"id":"pi_1"})")}; });
  // Trailing slashes of the base address are dropped.
  auto t = transporte(s.base() + "///");
  testing::internal::CaptureStderr();
  auto r = t->publicar("/v1/payment_intents",
                       {{"amount", "1000"}, {"currency", "ars"}, {"payment_method_types[]", "card_present"},
                        {"metadata[operacion]", "a b&c=d/é"}},
                       "velkora-0123");
  auto g = t->obtener("/v1/terminal/readers/tmr_1");
  const std::string salida = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (Json{{"id", "pi_1"}}));
  ASSERT_TRUE(g.ok()) << g.error();

  const auto pedidos = s.pedidos();
  ASSERT_EQ(pedidos.size(), 2u);
  const std::string& post = pedidos[0];
  EXPECT_TRUE(post.starts_with("POST /v1/payment_intents HTTP/1.1\r\n")) << post;
  EXPECT_NE(post.find("\r\nAuthorization: Bearer sk_test_51abcDEF0123456789\r\n"), std::string::npos) << post;
  EXPECT_NE(post.find("\r\nIdempotency-Key: velkora-0123\r\n"), std::string::npos) << post;
  EXPECT_NE(post.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos) << post;
  // Names and values percent-encoded, in the given order.
  EXPECT_TRUE(post.ends_with("\r\n\r\namount=1000&currency=ars&payment_method_types%5B%5D=card_present&"
                             "metadata%5Boperacion%5D=a%20b%26c%3Dd%2F%C3%A9"))
      << post;
  const std::string& get = pedidos[1];
  EXPECT_TRUE(get.starts_with("GET /v1/terminal/readers/tmr_1 HTTP/1.1\r\n")) << get;
  EXPECT_NE(get.find("\r\nAuthorization: Bearer sk_test_51abcDEF0123456789\r\n"), std::string::npos);
  EXPECT_EQ(get.find("Idempotency-Key"), std::string::npos);
  EXPECT_TRUE(get.ends_with("\r\n\r\n")) << get;
  // Nothing of the exchange is written out, the key least of all.
  EXPECT_EQ(salida.find("sk_test_"), std::string::npos) << salida;
}

TEST_F(StripeHttp, LasRespuestasYSusTextos) {
  struct Caso {
    const char* nombre;
    std::string respuesta;
    std::string esperado;  // the error text; empty: the JSON `{"ok":true}`
  };
  const Caso casos[] = {
      {"éxito", http(200, R"(  {"ok":true} )"), ""},
      {"rechazo con mensaje", http(402, R"({"error":{"message":"Your card was declined."}})"), "Your card was declined."},
      {"mensaje vacío", http(400, R"({"error":{"message":""}})"), ""},
      {"rechazo sin mensaje", http(402, R"({"error":{"code":"x"}})"), "Stripe rechazó la operación"},
      {"mensaje no textual", http(402, R"({"error":{"message":5}})"), "Stripe rechazó la operación"},
      {"error que no es json", http(500, "<html>fallo</html>"), "Stripe contestó algo que no se pudo interpretar"},
      {"cuerpo vacío", http(200, ""), "Stripe contestó algo que no se pudo interpretar"},
      {"json con sobras", http(200, R"({"ok":true} x)"), "Stripe contestó algo que no se pudo interpretar"},
      // A redirect is not followed: it is read like any other answer that is not a success.
      {"redirección", http(302, R"({"ok":true})", "Location: https://127.0.0.1:1/robar\r\n"), "Stripe rechazó la operación"},
      {"cuerpo cortado",
       "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"ok\":",
       "Stripe contestó algo que no se pudo leer"},
      {"otro juego de caracteres", http(402, "{\"error\":{\"message\":\"tarjeta inv\xe1lida\"}}", "Content-Type: application/json; charset=ISO-8859-1\r\n"),
       "tarjeta inválida"},
  };
  for (const auto& c : casos) {
    https_prueba::Servidor s(autoridad, [&](const std::string&) { return Respuesta{c.respuesta}; });
    auto r = transporte(s.base())->obtener("/v1/x");
    EXPECT_EQ(s.pedidos().size(), 1u) << c.nombre;
    if (c.esperado.empty() && std::string_view(c.nombre) == "éxito") {
      ASSERT_TRUE(r.ok()) << c.nombre << ": " << r.error();
      EXPECT_EQ(*r, (Json{{"ok", true}}));
    } else {
      ASSERT_FALSE(r.ok()) << c.nombre;
      EXPECT_EQ(r.error(), c.esperado) << c.nombre;
    }
  }
}

TEST_F(StripeHttp, UnCertificadoAjenoSeRechaza) {
  https_prueba::Autoridad otra;
  https_prueba::Servidor s(otra, [](const std::string&) { return Respuesta{http(200, "{}")}; });
  EXPECT_EQ(transporte(s.base())->obtener("/v1/x").error(), "no se pudo llegar a Stripe");
  EXPECT_TRUE(s.pedidos().empty());
  // Nor is the key sent where it is not HTTPS.
  auto claro = transporte("http://127.0.0.1:9")->obtener("/v1/x");
  EXPECT_EQ(claro.error(), "no se pudo llegar a Stripe");
}

TEST_F(StripeHttp, LosDosPlazos) {
  // The connect phase (TLS included) never completes: the short connect limit ends it.
  {
    https_prueba::Servidor s(autoridad, [](const std::string&) { return Respuesta{}; }, true);
    auto t = transporte(s.base(), {"", std::chrono::milliseconds(300), std::chrono::milliseconds(60000)});
    EXPECT_EQ(t->obtener("/v1/x").error(), "no se pudo llegar a Stripe");
  }
  // Connected, asked, and no answer: the total limit ends it.
  {
    https_prueba::Servidor s(autoridad, [](const std::string&) { return Respuesta{"", true}; });
    auto t = transporte(s.base(), {"", std::chrono::milliseconds(60000), std::chrono::milliseconds(500)});
    EXPECT_EQ(t->publicar("/v1/x", {{"a", "b"}}, "").error(), "no se pudo llegar a Stripe");
    EXPECT_EQ(s.pedidos().size(), 1u);
  }
}

TEST(StripeClave, LasClavesQueSeMandan) {
  struct Caso {
    const char* clave;
    const char* error;  // empty: accepted
  };
  const Caso casos[] = {
      {"sk_test_", ""},
      {"sk_live_x", ""},
      {"sk_test_local_", "la clave local de prueba no se manda por la red"},
      {"sk_test_local_abc", "la clave local de prueba no se manda por la red"},
      {"sk_test_loca", ""},
      {"sk_tes", "la clave de Stripe no tiene un formato válido"},
      {" sk_test_abc", "la clave de Stripe no tiene un formato válido"},
      {"pk_test_abcdef", "la clave de Stripe no tiene un formato válido"},
      {"", "la clave de Stripe no tiene un formato válido"},
  };
  for (const auto& c : casos) {
    auto t = stripe::TransporteHttp::nuevo(Secreto(std::string_view(c.clave)), "https://127.0.0.1:1");
    if (*c.error) {
      EXPECT_EQ(t.error(), c.error) << c.clave;
    } else {
      EXPECT_TRUE(t.ok()) << c.clave << ": " << t.error();
    }
  }
}

}  // namespace
