#include "terminales.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apoyo/estacion.hpp"
#include "base/reloj.hpp"
#include "estado.hpp"

namespace {

using cobros::Autorizacion;
using cobros::SolicitudCobro;

constexpr const char* REFERENCIA = "0123abcd0123abcd0123abcd0123abcd";

bool es_hex_minuscula(std::string_view t) {
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

class Simulador : public ::testing::Test {
 protected:
  void TearDown() override { reloj::fijar_azar({}); }
  Resultado<Autorizacion> cobrar(std::int64_t monto = 1000, std::string_view referencia = REFERENCIA) {
    terminales::SimuladorCompartido t(simulador);
    return t.cobrar(SolicitudCobro{"ARS", referencia, monto});
  }
  std::shared_ptr<terminales::Simulador> simulador = std::make_shared<terminales::Simulador>();
};

TEST_F(Simulador, CadaTarjetaContesta) {
  struct Caso {
    const char* clave;
    bool aprobada;
    const char* tipo;
    const char* ultimos;
    const char* motivo;
  };
  const Caso casos[] = {{"debito_ok", true, "debito", "5556", ""},
                        {"credito_ok", true, "credito", "4242", ""},
                        {"debito_sin_fondos", false, "debito", "9995", "fondos_insuficientes"}};
  for (const auto& c : casos) {
    ASSERT_TRUE(simulador->acercar(c.clave).ok());
    auto r = cobrar(1000);
    ASSERT_TRUE(r.ok()) << c.clave << ": " << r.error();
    EXPECT_EQ(r->proveedor, "simulador");
    EXPECT_EQ(r->aprobada, c.aprobada) << c.clave;
    EXPECT_EQ(r->motivo, c.motivo) << c.clave;
    EXPECT_EQ(r->monto_centavos, 1000);
    EXPECT_EQ(r->moneda, "ARS");
    EXPECT_EQ(r->marca, "visa");
    EXPECT_EQ(r->tipo, c.tipo) << c.clave;
    EXPECT_EQ(r->ultimos_cuatro, c.ultimos) << c.clave;
    EXPECT_EQ(r->presentacion, "contactless");
    EXPECT_EQ(r->lector, "simulador-mostrador");
    if (c.aprobada) {
      EXPECT_EQ(r->codigo_autorizacion.size(), 6u) << c.clave;
      EXPECT_EQ(r->codigo_autorizacion.find_first_not_of("0123456789"), std::string::npos) << c.clave;
    } else {
      EXPECT_EQ(r->codigo_autorizacion, "") << c.clave;
    }
    // "sim_", the reference's first 8 characters, "_", 16 lower-case hexadecimal digits.
    ASSERT_EQ(r->id_externo.size(), 29u) << r->id_externo;
    EXPECT_EQ(r->id_externo.substr(0, 13), "sim_0123abcd_");
    EXPECT_TRUE(es_hex_minuscula(r->id_externo.substr(13))) << r->id_externo;
  }
  // A short reference is taken whole.
  ASSERT_TRUE(simulador->acercar("debito_ok").ok());
  auto corta = cobrar(1000, "abcde");
  ASSERT_EQ(corta->id_externo.size(), 26u);
  EXPECT_EQ(corta->id_externo.substr(0, 10), "sim_abcde_");
}

TEST_F(Simulador, ElCodigoYElIdentificadorSalenDelAzar) {
  struct Caso {
    std::vector<std::uint8_t> bytes;  // 8 for the identifier, then the three of the code, one at a time
    const char* id_externo;
    const char* codigo;
  };
  const Caso casos[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8, 0x09, 0x0a, 0x0b}, "sim_0123abcd_0102030405060708", "592395"},  // 0x090a0b
      {{0, 0, 0, 0, 0, 0, 0, 0xff, 0x00, 0x00, 0x07}, "sim_0123abcd_00000000000000ff", "000007"},
      {{0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5, 0x06, 0x17, 0xff, 0xff, 0xff}, "sim_0123abcd_a0b1c2d3e4f50617",
       "777215"},  // 16777215 mod 1000000
  };
  for (const auto& c : casos) {
    auto fuente = std::make_shared<std::vector<std::uint8_t>>(c.bytes);
    auto pos = std::make_shared<std::size_t>(0);
    reloj::fijar_azar([fuente, pos](std::span<std::uint8_t> b) {
      for (auto& x : b) x = (*fuente)[(*pos)++ % fuente->size()];
    });
    ASSERT_TRUE(simulador->acercar("credito_ok").ok());
    auto r = cobrar();
    reloj::fijar_azar({});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->id_externo, c.id_externo);
    EXPECT_EQ(r->codigo_autorizacion, c.codigo);
    EXPECT_EQ(*pos, 11u) << "the code takes one byte at a time, after the identifier";
  }
}

TEST_F(Simulador, CadaCobroGastaLaTarjeta) {
  EXPECT_EQ(cobrar().error(), "no se acercó ninguna tarjeta al lector");
  ASSERT_TRUE(simulador->acercar("debito_ok").ok());
  ASSERT_TRUE(cobrar().ok());
  EXPECT_EQ(cobrar().error(), "no se acercó ninguna tarjeta al lector");

  // A bad request still takes the card off the reader.
  ASSERT_TRUE(simulador->acercar("debito_ok").ok());
  EXPECT_EQ(cobrar(1000, "").error(), "el terminal recibió una orden sin referencia de operación");
  EXPECT_EQ(cobrar().error(), "no se acercó ninguna tarjeta al lector");
  ASSERT_TRUE(simulador->acercar("debito_ok").ok());
  EXPECT_EQ(cobrar(0).error(), "el terminal recibió una orden sin importe");
  EXPECT_EQ(cobrar().error(), "no se acercó ninguna tarjeta al lector");
}

TEST_F(Simulador, PonerYSacarTarjetas) {
  // The last card put there is the one charged; an unknown key leaves it where it was.
  ASSERT_TRUE(simulador->acercar("debito_ok").ok());
  ASSERT_TRUE(simulador->acercar("credito_ok").ok());
  EXPECT_EQ(simulador->acercar("visa").error(), "esa tarjeta no existe en el simulador");
  EXPECT_EQ(simulador->acercar("Credito_ok").error(), "esa tarjeta no existe en el simulador");
  EXPECT_EQ(cobrar()->tipo, "credito");

  ASSERT_TRUE(simulador->acercar("debito_ok").ok());
  simulador->retirar();
  EXPECT_EQ(cobrar().error(), "no se acercó ninguna tarjeta al lector");
  simulador->retirar();  // an empty reader stays empty
  EXPECT_EQ(cobrar().error(), "no se acercó ninguna tarjeta al lector");
}

// ---- the terminal in effect and the commands ----

registro::Json equipo_con(const std::string& terminal) {
  return {{"nombre", "Caja 1"}, {"negocio", "Kiosco Sur"}, {"rol", "sin-definir"}, {"puerto", 7317},
          {"central", ""},      {"huella_central", ""},    {"terminal_pago", terminal}, {"guardado_en", 0}};
}

// Practice mode as the payment terminals see it.
void poner_en_prueba(Estacion& e, bool prueba) { e.estado.prueba_provisional = prueba; }

TEST(TerminalEnEfecto, EstadoDelTerminalPorTipoYModo) {
  struct Caso {
    const char* guardado;
    bool prueba;
    const char* configurado;
    bool simulado;
  };
  const Caso casos[] = {
      {"ninguno", false, "ninguno", false},          {"stripe", false, "stripe", false},
      {"mercadopago_qr", false, "mercadopago_qr", false}, {"ninguno", true, "simulador", true},
      {"stripe", true, "stripe_local", true},        {"mercadopago_qr", true, "mercadopago_qr", true},
  };
  Estacion e;
  for (const auto& c : casos) {
    e.ok("guardar_equipo", {{"nuevo", equipo_con(c.guardado)}});
    poner_en_prueba(e, c.prueba);
    auto r = e.ok("estado_terminal");
    const std::string donde = std::string(c.guardado) + (c.prueba ? " en prueba" : "");
    EXPECT_EQ(r["configurado"], c.configurado) << donde;
    EXPECT_EQ(r["simulado"], c.simulado) << donde;
    if (c.simulado) {
      EXPECT_EQ(r["tarjetas"], registro::escribir(terminales::tarjetas_simuladas())) << donde;
    } else {
      EXPECT_EQ(r["tarjetas"], registro::Json::array()) << donde;
    }
  }
  // The cards as the interface receives them.
  EXPECT_EQ(e.llamar("estado_terminal").texto,
            R"({"configurado":"mercadopago_qr","simulado":true,"tarjetas":[)"
            R"({"clave":"debito_ok","etiqueta":"Débito con fondos","marca":"visa","tipo":"debito",)"
            R"("numero_visible":"4000 0566 5566 5556","ultimos_cuatro":"5556","rechazo":""},)"
            R"({"clave":"credito_ok","etiqueta":"Crédito","marca":"visa","tipo":"credito",)"
            R"("numero_visible":"4242 4242 4242 4242","ultimos_cuatro":"4242","rechazo":""},)"
            R"({"clave":"debito_sin_fondos","etiqueta":"Débito sin fondos","marca":"visa","tipo":"debito",)"
            R"("numero_visible":"4000 0000 0000 9995","ultimos_cuatro":"9995","rechazo":"fondos_insuficientes"}]})");
}

TEST(TerminalEnEfecto, AcercarSoloAUnLectorSimulado) {
  Estacion e;
  for (const char* tipo : {"ninguno", "stripe", "mercadopago_qr"}) {
    e.ok("guardar_equipo", {{"nuevo", equipo_con(tipo)}});
    EXPECT_EQ(e.error("acercar_tarjeta", {{"clave", "debito_ok"}}), "este equipo no está usando un lector simulado") << tipo;
  }
  poner_en_prueba(e, true);
  EXPECT_EQ(e.error("acercar_tarjeta", {{"clave", "debito_ok"}}), "este equipo no está usando un lector simulado");

  // In practice mode a station without a terminal charges with the simulator.
  e.ok("guardar_equipo", {{"nuevo", equipo_con("ninguno")}});
  EXPECT_EQ(e.error("acercar_tarjeta", {{"clave", "amex"}}), "esa tarjeta no existe en el simulador");
  EXPECT_EQ(e.llamar("acercar_tarjeta", {{"clave", "debito_sin_fondos"}}).texto, "null");
  auto t = terminales::self_terminal(e.estado, "ninguno");
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ((*t)->nombre(), "simulador");
  auto r = (*t)->cobrar(SolicitudCobro{"ARS", REFERENCIA, 1000});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->motivo, "fondos_insuficientes");

  // Taking the card off needs no session and never fails.
  e.ok("acercar_tarjeta", {{"clave", "debito_ok"}});
  e.ok("cerrar_sesion");
  EXPECT_EQ(e.llamar("retirar_tarjeta").texto, "null");
  EXPECT_EQ(e.llamar("retirar_tarjeta").texto, "null");
  EXPECT_EQ((*terminales::self_terminal(e.estado, "ninguno"))->cobrar(SolicitudCobro{"ARS", REFERENCIA, 1000}).error(),
            "no se acercó ninguna tarjeta al lector");
  EXPECT_EQ(e.error("acercar_tarjeta", {{"clave", "debito_ok"}}), "no hay sesión abierta en este equipo");
  EXPECT_EQ(e.error("estado_terminal"), "no hay sesión abierta en este equipo");
}

TEST(TerminalEnEfecto, SinSesionUtilizable) {
  Estacion e;
  e.estado.sesion.envenenar();
  EXPECT_EQ(e.error("acercar_tarjeta", {{"clave", "debito_ok"}}), "sesión ocupada");
  EXPECT_EQ(e.error("estado_terminal"), "sesión ocupada");
  EXPECT_EQ(e.llamar("retirar_tarjeta").texto, "null");
}

TEST(TerminalEnEfecto, SinTerminalOUnTipoDesconocido) {
  Estacion e;
  EXPECT_EQ(terminales::self_terminal(e.estado, "ninguno").error(), "este equipo no tiene terminal de pago configurado");
  EXPECT_EQ(terminales::self_terminal(e.estado, "bitcoin").error(), "terminal de pago desconocido: bitcoin");
  poner_en_prueba(e, true);
  EXPECT_EQ((*terminales::self_terminal(e.estado, "bitcoin"))->nombre(), "simulador");
}

TEST(TerminalEnEfecto, UnaPruebaPuedeCambiarElTerminal) {
  Estacion e;
  std::vector<std::string> pedidos;
  e.estado.fabrica_terminal = [&](std::string_view tipo) -> Resultado<std::unique_ptr<cobros::TerminalDePago>> {
    pedidos.emplace_back(tipo);
    return fallo("terminal de prueba");
  };
  EXPECT_EQ(terminales::self_terminal(e.estado, "stripe").error(), "terminal de prueba");
  EXPECT_EQ(pedidos, std::vector<std::string>{"stripe"});
}

}  // namespace
