/*
 * Checks how a station picks its payment terminal and what a charge on that terminal returns. The
 * first group drives the card simulator directly: a card is put on the reader, a charge takes it
 * off, and the result carries the card's data plus a code and an identifier built from random
 * bytes. The later groups go through a station, where the terminal type, practice mode, saved
 * secrets and the open session decide between a working terminal and an error text. Cards and QR
 * answers live in state shared with the terminals, so they must be set before the charge that uses
 * them.
 */
#include "terminales.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apoyo/estacion.hpp"
#include "base/reloj.hpp"
#include "estado.hpp"
#include "mercadopago.hpp"

namespace {

using cobros::Autorizacion;
using cobros::SolicitudCobro;

// 32 characters long; the simulator's identifiers quote the first 8, and the QR text further down
// ends with the whole of it.
constexpr const char* REFERENCIA = "0123abcd0123abcd0123abcd0123abcd";

// An empty text passes, so callers check the length separately.
bool es_hex_minuscula(std::string_view t) {
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Keeps one simulator per test behind a shared pointer, while cobrar wraps it in a new terminal
// for every charge. A card put on the reader therefore outlives the terminal object that charges
// it.
class Simulador : public ::testing::Test {
 protected:
  // Restores the default random source even when a failed ASSERT leaves a test before its own
  // reset, so fixed bytes cannot leak into the next test.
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
  // The third card is declined for lack of funds. A decline is still an ok result with aprobada
  // false and a motivo; error texts are kept for charges that never took place.
  const Caso casos[] = {{"debito_ok", true, "debito", "5556", ""},
                        {"credito_ok", true, "credito", "4242", ""},
                        {"debito_sin_fondos", false, "debito", "9995", "fondos_insuficientes"}};
  for (const auto& c : casos) {
    // Needed on every pass, because the previous charge used up its card.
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
    // An approval carries six decimal digits, while a decline leaves the code empty.
    if (c.aprobada) {
      EXPECT_EQ(r->codigo_autorizacion.size(), 6u) << c.clave;
      EXPECT_EQ(r->codigo_autorizacion.find_first_not_of("0123456789"), std::string::npos) << c.clave;
    } else {
      EXPECT_EQ(r->codigo_autorizacion, "") << c.clave;
    }
    // "sim_", the reference's first 8 characters, "_", 16 lower-case hexadecimal digits.
    ASSERT_EQ(r->id_externo.size(), 29u) << r->id_externo;
    // The prefix is 4 + 8 + 1 = 13 characters, so the random part starts at index 13. The size
    // check above stops the test before substr could be given a position past the end.
    EXPECT_EQ(r->id_externo.substr(0, 13), "sim_0123abcd_");
    EXPECT_TRUE(es_hex_minuscula(r->id_externo.substr(13))) << r->id_externo;
  }
  // A short reference is taken whole.
  ASSERT_TRUE(simulador->acercar("debito_ok").ok());
  auto corta = cobrar(1000, "abcde");
  // 4 + 5 + 1 + 16 = 26: a reference shorter than 8 is not padded, and the random part keeps its
  // 16 digits.
  ASSERT_EQ(corta->id_externo.size(), 26u);
  EXPECT_EQ(corta->id_externo.substr(0, 10), "sim_abcde_");
}

// Feeds known bytes to the random source to pin down both values. The first 8 bytes become the
// identifier's hexadecimal digits in order. The next three form a big-endian number, reduced
// modulo 1000000 and padded with zeros to six digits.
TEST_F(Simulador, ElCodigoYElIdentificadorSalenDelAzar) {
  struct Caso {
    std::vector<std::uint8_t> bytes;  // 8 for the identifier, then the three of the code, one at a time
    const char* id_externo;
    const char* codigo;
  };
  // First row: 9 × 65536 + 10 × 256 + 11 = 592395. The second row gives 7 and so checks the zero
  // padding; the third exceeds six digits and checks the modulo.
  const Caso casos[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8, 0x09, 0x0a, 0x0b}, "sim_0123abcd_0102030405060708", "592395"},  // 0x090a0b
      {{0, 0, 0, 0, 0, 0, 0, 0xff, 0x00, 0x00, 0x07}, "sim_0123abcd_00000000000000ff", "000007"},
      {{0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5, 0x06, 0x17, 0xff, 0xff, 0xff}, "sim_0123abcd_a0b1c2d3e4f50617",
       "777215"},  // 16777215 mod 1000000
  };
  for (const auto& c : casos) {
    // Bytes and position are held by shared pointers, so copies of the callback advance one
    // counter and the test can still read it after the source is replaced.
    auto fuente = std::make_shared<std::vector<std::uint8_t>>(c.bytes);
    auto pos = std::make_shared<std::size_t>(0);
    reloj::fijar_azar([fuente, pos](std::span<std::uint8_t> b) {
      // The modulo wraps around instead of reading past the end if more than 11 bytes are drawn;
      // the position keeps counting, so the check on pos still notices.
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

// A charge takes the card whether it is approved or refused for a bad request. Each refusal is
// followed by a valid charge, whose missing-card error proves that the reader was emptied.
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
  // Keys are matched exactly: a brand name is not a key, and neither is a known key with a capital
  // letter.
  EXPECT_EQ(simulador->acercar("visa").error(), "esa tarjeta no existe en el simulador");
  EXPECT_EQ(simulador->acercar("Credito_ok").error(), "esa tarjeta no existe en el simulador");
  // Credit rather than debit shows that the second card replaced the first and that the two failed
  // calls did not clear it.
  EXPECT_EQ(cobrar()->tipo, "credito");

  ASSERT_TRUE(simulador->acercar("debito_ok").ok());
  simulador->retirar();
  EXPECT_EQ(cobrar().error(), "no se acercó ninguna tarjeta al lector");
  simulador->retirar();  // an empty reader stays empty
  EXPECT_EQ(cobrar().error(), "no se acercó ninguna tarjeta al lector");
}

// ---- the terminal in effect and the commands ----

registro::Json equipo_con(const std::string& terminal) {
  // Builds a complete station record in which the terminal type is the one field that varies
  // between tests.
  return {{"nombre", "Caja 1"}, {"negocio", "Kiosco Sur"}, {"rol", "sin-definir"}, {"puerto", 7317},
          {"central", ""},      {"huella_central", ""},    {"terminal_pago", terminal}, {"guardado_en", 0}};
}

// Puts the station in or out of practice mode with the station record it has now (a record saved
// inside practice mode is saved on the copy, so it is carried out and saved again).
void poner_en_prueba(Estacion& e, bool prueba) {
  auto eq = e.ok("leer_equipo");
  // Leaves first even when practice mode is wanted again, so entering it starts from the record
  // just saved outside.
  if (e.ok("en_prueba") == true) e.ok("salir_de_prueba");
  e.ok("guardar_equipo", {{"nuevo", eq}});
  if (prueba) e.ok("entrar_en_prueba");
}

// Practice mode reports ninguno as simulador and stripe as stripe_local, but keeps the name
// mercadopago_qr and changes just the simulado flag. The card list is filled when that flag is
// true and empty otherwise.
TEST(TerminalEnEfecto, EstadoDelTerminalPorTipoYModo) {
  struct Caso {
    const char* guardado;
    bool prueba;
    const char* configurado;
    bool simulado;
  };
  // Keep the mercadopago_qr practice row last: the full text compared after the loop is the state
  // that row leaves behind.
  const Caso casos[] = {
      {"ninguno", false, "ninguno", false},          {"stripe", false, "stripe", false},
      {"mercadopago_qr", false, "mercadopago_qr", false}, {"ninguno", true, "simulador", true},
      {"stripe", true, "stripe_local", true},        {"mercadopago_qr", true, "mercadopago_qr", true},
  };
  Estacion e;
  for (const auto& c : casos) {
    // From the fifth row on, this saves inside the practice mode left by the row before, which is
    // why poner_en_prueba has to carry the record out.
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
  // The loop ended on mercadopago_qr, so this covers practice mode with a QR terminal, which has
  // no reader to put a card on.
  poner_en_prueba(e, true);
  EXPECT_EQ(e.error("acercar_tarjeta", {{"clave", "debito_ok"}}), "este equipo no está usando un lector simulado");

  // In practice mode a station without a terminal charges with the simulator.
  e.ok("guardar_equipo", {{"nuevo", equipo_con("ninguno")}});
  EXPECT_EQ(e.error("acercar_tarjeta", {{"clave", "amex"}}), "esa tarjeta no existe en el simulador");
  EXPECT_EQ(e.llamar("acercar_tarjeta", {{"clave", "debito_sin_fondos"}}).texto, "null");
  // The terminal is asked for after the card was put down by command. The decline below shows that
  // both reach the same simulator held by the station.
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
  // A new terminal is requested with the session closed: in practice mode the simulator needs
  // none, so the error is about the missing card and not about the session.
  EXPECT_EQ((*terminales::self_terminal(e.estado, "ninguno"))->cobrar(SolicitudCobro{"ARS", REFERENCIA, 1000}).error(),
            "no se acercó ninguna tarjeta al lector");
  EXPECT_EQ(e.error("acercar_tarjeta", {{"clave", "debito_ok"}}), "no hay sesión abierta en este equipo");
  EXPECT_EQ(e.error("estado_terminal"), "no hay sesión abierta en este equipo");
}

TEST(TerminalEnEfecto, SinSesionUtilizable) {
  Estacion e;
  // Makes the session lock unusable. Commands that consult the session answer that it is busy,
  // while taking the card off still works because it does not depend on it.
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
  // In practice mode an unknown type does not give an error but falls back to the simulator.
  EXPECT_EQ((*terminales::self_terminal(e.estado, "bitcoin"))->nombre(), "simulador");
}

TEST(TerminalEnEfecto, UnaPruebaPuedeCambiarElTerminal) {
  Estacion e;
  std::vector<std::string> pedidos;
  // An installed factory replaces the built-in choice of terminal. It records the types it is
  // asked for and returns an error of its own, which must reach the caller unchanged.
  terminales::instalar_fabrica(e.estado, [&](std::string_view tipo) -> Resultado<std::unique_ptr<cobros::TerminalDePago>> {
    pedidos.emplace_back(tipo);
    return fallo("terminal de prueba");
  });
  // Without the factory this type would fail with the missing key text, so the message proves
  // which path ran.
  EXPECT_EQ(terminales::self_terminal(e.estado, "stripe").error(), "terminal de prueba");
  // One entry means the factory was called a single time, with the type exactly as given.
  EXPECT_EQ(pedidos, std::vector<std::string>{"stripe"});
}

}  // namespace

// ---- every kind of terminal ----

namespace {

TEST(TerminalEnEfecto, CadaTipoDentroYFueraDelModoDePrueba) {
  struct Caso {
    const char* tipo;
    bool prueba;
    const char* resultado;  // the terminal's name, or the error text
    bool error;
  };
  // Practice mode turns the three failing types into working terminals. The provider's simulation
  // also answers to the name stripe, so nombre() does not tell it from the real one;
  // estado_terminal does, through stripe_local.
  const Caso casos[] = {
      {"ninguno", false, "este equipo no tiene terminal de pago configurado", true},
      {"ninguno", true, "simulador", false},
      {"stripe", false, "falta cargar la clave de Stripe en Ajustes", true},
      {"stripe", true, "stripe", false},
      {"mercadopago_qr", false, "mercadopago_qr", false},
      {"mercadopago_qr", true, "mercadopago_qr", false},
      {"simulador", false, "simulador", false},
      {"stripe_local", false, "stripe", false},
      {"bitcoin", false, "terminal de pago desconocido: bitcoin", true},
      {"bitcoin", true, "simulador", false},
  };
  Estacion e;
  for (const auto& c : casos) {
    poner_en_prueba(e, c.prueba);
    // The type is passed in directly, so the rows can vary it without saving a new station record.
    auto t = terminales::self_terminal(e.estado, c.tipo);
    const std::string donde = std::string(c.tipo) + (c.prueba ? " en prueba" : "");
    if (c.error) {
      EXPECT_EQ(t.error(), c.resultado) << donde;
    } else {
      ASSERT_TRUE(t.ok()) << donde << ": " << t.error();
      EXPECT_EQ((*t)->nombre(), c.resultado) << donde;
    }
  }
}

// Walks through the requirements one by one: reader without key, key without reader, both, and
// finally both with no session. Each step must name the first thing that is lacking.
TEST(TerminalEnEfecto, ElProveedorRealNecesitaSusSecretos) {
  Estacion e;
  e.ok("guardar_secreto", {{"nombre", "stripe_lector"}, {"valor", "tmr_ABC123"}});
  // The key is asked for before the reader, even when the reader is set.
  EXPECT_EQ(terminales::self_terminal(e.estado, "stripe").error(), "falta cargar la clave de Stripe en Ajustes");
  // Removes the reader again so that the next check has the key alone.
  e.ok("olvidar_secreto", {{"nombre", "stripe_lector"}});
  e.ok("guardar_secreto", {{"nombre", "stripe_clave"}, {"valor", "sk_test_0123456789abcdefgh"}});
  EXPECT_EQ(terminales::self_terminal(e.estado, "stripe").error(), "falta cargar el identificador del lector en Ajustes");
  e.ok("guardar_secreto", {{"nombre", "stripe_lector"}, {"valor", "tmr_ABC123"}});
  auto t = terminales::self_terminal(e.estado, "stripe");
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ((*t)->nombre(), "stripe");
  e.ok("cerrar_sesion");
  // Both secrets are still saved here, yet a real provider cannot be used without an open session,
  // unlike the simulator in practice mode.
  EXPECT_EQ(terminales::self_terminal(e.estado, "stripe").error(), "no hay sesión abierta en este equipo");
}

TEST(TerminalEnEfecto, EnPruebaStripeCobraContraLaSimulacion) {
  Estacion e;
  // The saved type decides where acercar_tarjeta puts the card, so it must be set before the
  // command is used.
  e.ok("guardar_equipo", {{"nuevo", equipo_con("stripe")}});
  poner_en_prueba(e, true);
  e.ok("acercar_tarjeta", {{"clave", "credito_ok"}});
  // The card rests on the provider's simulation, not on the card simulator.
  EXPECT_EQ((*terminales::self_terminal(e.estado, "ninguno"))->cobrar(SolicitudCobro{"ARS", REFERENCIA, 900}).error(),
            "no se acercó ninguna tarjeta al lector");
  auto r = (*terminales::self_terminal(e.estado, "stripe"))->cobrar(SolicitudCobro{"ARS", REFERENCIA, 900});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->aprobada);
  EXPECT_EQ(r->tipo, "credito");
  // This reader name differs from the card simulator's simulador-mostrador, which confirms who
  // handled the charge.
  EXPECT_EQ(r->lector, "tmr_simulado_mostrador");
  // Taking the card off the simulator leaves the provider simulation's card alone.
  e.ok("acercar_tarjeta", {{"clave", "debito_ok"}});
  e.ok("retirar_tarjeta");
  auto d = (*terminales::self_terminal(e.estado, "stripe"))->cobrar(SolicitudCobro{"ARS", "ffffffffffffffffffffffffffffffff", 900});
  ASSERT_TRUE(d.ok()) << d.error();
  // Debit shows that the second card was still on the provider's simulation after retirar_tarjeta,
  // and that the credit card had been used or replaced.
  EXPECT_EQ(d->tipo, "debito");
}

// Follows the simulated QR from no order to a paid one. The customer's answer is set by command
// before the charge, and estado_qr then describes the order to draw.
TEST(TerminalEnEfecto, ElQrSimuladoDesdeLosComandos) {
  Estacion e;
  EXPECT_EQ(e.ok("estado_qr"), (registro::Json{{"esperando", false}, {"monto_centavos", 0}, {"ancho", 0}, {"modulos", registro::Json::array()}}));
  EXPECT_EQ(e.error("responder_qr", {{"respuesta", "paga"}}), "este equipo no está cobrando con QR simulado");
  e.ok("guardar_equipo", {{"nuevo", equipo_con("mercadopago_qr")}});

  // Asks for a new terminal on each call, so the answer given by command has to be kept by the
  // station and not by the terminal object.
  auto qr = [&] { return terminales::self_terminal(e.estado, "mercadopago_qr"); };
  // Only the exact lower-case words count.
  e.ok("responder_qr", {{"respuesta", "PAGA"}});
  // The command accepts any word, as the capitals show, but an unrecognised one leaves the charge
  // unpaid and it ends in an error, not in a decline.
  EXPECT_EQ((*qr())->cobrar(SolicitudCobro{"ARS", REFERENCIA, 2500}).error(), "el cliente no completó el pago");
  e.ok("responder_qr", {{"respuesta", "rechaza"}});
  // A rejection comes back as a result with a motivo, like a declined card.
  EXPECT_EQ((*qr())->cobrar(SolicitudCobro{"ARS", REFERENCIA, 2500})->motivo, "fondos_insuficientes");
  EXPECT_EQ(e.llamar("responder_qr", {{"respuesta", "paga"}}).texto, "null");
  auto a = (*qr())->cobrar(SolicitudCobro{"ARS", REFERENCIA, 2500});
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_TRUE(a->aprobada);

  // The order of that charge is still shown, drawn from the text the till puts on screen.
  auto estado = e.ok("estado_qr");
  EXPECT_EQ(estado["esperando"], true);
  EXPECT_EQ(estado["monto_centavos"], 2500);
  // A QR symbol of version v has 4 × v + 17 modules a side, so 33 is version 4 without a margin.
  // The encoded text has 36 + 32 = 68 characters.
  EXPECT_EQ(estado["ancho"], 33);
  auto m = mercadopago::matriz_qr(std::string("00020101021243650016COM.MERCADOLIBRE") + REFERENCIA);
  // Compares the modules with a matrix built here from the same text, so both the text and the
  // drawing must agree.
  EXPECT_EQ(estado["modulos"], registro::escribir(m->modulos));

  e.ok("cerrar_sesion");
  EXPECT_EQ(e.error("estado_qr"), "no hay sesión abierta en este equipo");
  EXPECT_EQ(e.error("responder_qr", {{"respuesta", "paga"}}), "no hay sesión abierta en este equipo");
}

}  // namespace
