/*
 * Checks the storage of the station's two secrets, the Stripe key and the reader identifier: which
 * values are accepted, how they are read back, forgotten and reported, and what reaches the audit
 * log. The first three tests call secretos directly on a temporary store; the last goes through
 * the command table of a full station. There it also checks who may change a secret, and that
 * values appear neither in replies about state, nor in audit data, nor in clear on disk.
 */
#include "base/reloj.hpp"
#include "secretos.hpp"

#include <gtest/gtest.h>

#include "almacen.hpp"
#include "apoyo/carpeta.hpp"
#include "apoyo/estacion.hpp"
#include "equipo.hpp"

namespace {

// Exactly the shortest key accepted: 8 bytes of prefix plus 12. One byte less is refused below as
// incomplete.
const std::string CLAVE_VALIDA = "sk_live_" + std::string(12, 'K');  // 20 bytes

// Runs one list of values against a single store. Where a value breaks several rules, the expected
// text shows which check comes first.
TEST(Secretos, ComprobacionesEnOrden) {
  CarpetaTemporal c;
  auto a = almacen::Almacen::crear(c.ruta(), Secreto(reloj::azar(32)));
  struct Caso {
    std::string nombre, valor, error;  // empty error: stored
  };
  const std::string prefijos = "una clave secreta de Stripe empieza con sk_test_ o sk_live_";
  // The order is name, length, test bench prefix, Stripe prefix, completeness. "sk_test_local_"
  // also begins with "sk_test_", so it must be looked at before the general prefix is accepted. At
  // the upper limit, 8 + 505 = 513 bytes is refused and 8 + 504 = 512 is stored.
  const std::vector<Caso> casos = {
      {"stripe_otro", CLAVE_VALIDA, "ese secreto no existe en este equipo"},
      {"Stripe_clave", CLAVE_VALIDA, "ese secreto no existe en este equipo"},
      {" stripe_clave", CLAVE_VALIDA, "ese secreto no existe en este equipo"},
      {"stripe_clave", "sk_live_" + std::string(505, 'x'), "el valor es demasiado largo"},
      {"stripe_clave", "sk_test_local_" + std::string(20, 'x'), "esa es la clave del banco de pruebas, no una de Stripe"},
      {"stripe_clave", "pk_live_" + std::string(20, 'x'), prefijos},
      {"stripe_clave", "sk_live", prefijos},
      {"stripe_clave", "", prefijos},
      {"stripe_clave", "   ", prefijos},
      {"stripe_clave", "sk_live_" + std::string(11, 'x'), "esa clave está incompleta"},
      {"stripe_clave", CLAVE_VALIDA, ""},
      {"stripe_clave", "sk_test_" + std::string(504, 'x'), ""},  // 512 bytes
      {"stripe_clave", " \t" + CLAVE_VALIDA + "\n\u3000", ""},
      {"stripe_lector", "tmr_", ""},
      {"stripe_lector", "tmr_FAKE123", ""},
      {"stripe_lector", "tm_", "el identificador del lector empieza con tmr_"},
      {"stripe_lector", "reader_1", "el identificador del lector empieza con tmr_"},
  };
  for (const auto& caso : casos) {
    // Shows at most 40 bytes of the value, so the cases of some 500 bytes do not flood a failure
    // message.
    SCOPED_TRACE(caso.nombre + " = [" + caso.valor.substr(0, 40) + "]");
    auto r = secretos::guardar(*a, caso.nombre, Secreto(std::string_view(caso.valor)), "Ana");
    if (caso.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_TRUE(r->configurado);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), caso.error);
    }
  }
  // The blanks around a key are not stored.
  auto v = secretos::leer(*a, "stripe_clave");
  ASSERT_TRUE(v.ok() && v->has_value());
  EXPECT_EQ((*v)->texto(), CLAVE_VALIDA);
}

TEST(Secretos, OlvidarYLeer) {
  CarpetaTemporal c;
  auto a = almacen::Almacen::crear(c.ruta(), Secreto(reloj::azar(32)));
  // A secret that was not set is a successful read without a value, not an error.
  EXPECT_FALSE(secretos::leer(*a, "stripe_lector")->has_value());
  // Forgetting what was never set is recorded too.
  ASSERT_TRUE(secretos::olvidar(*a, "stripe_lector", "Ana").ok());
  // Success for a secret never set does not extend to names the station does not know.
  EXPECT_FALSE(secretos::olvidar(*a, "nada", "Ana").ok());
  ASSERT_TRUE(secretos::guardar(*a, "stripe_lector", Secreto(std::string_view("tmr_1")), "Ana").ok());
  EXPECT_EQ((*secretos::leer(*a, "stripe_lector"))->texto(), "tmr_1");
  // Forgotten by a different person than the one who saved it, so the state below can show whose
  // name is kept.
  auto o = secretos::olvidar(*a, "stripe_lector", "Beto");
  ASSERT_TRUE(o.ok());
  EXPECT_FALSE(o->configurado);
  EXPECT_FALSE(secretos::leer(*a, "stripe_lector")->has_value());
  auto e = secretos::estado(*a);
  // Index 1 is the reader: the state lists both names in a fixed order, key first. Forgetting
  // updates the name on the entry instead of removing the entry.
  EXPECT_EQ((*e)[1].actualizado_por, "Beto");
  EXPECT_FALSE((*e)[1].configurado);
}

// The record of a value is written by hand into one wiped buffer: whatever the value holds, it
// must come back exactly, and so must the name of who saved it.
TEST(Secretos, ValoresConComillasBarrasControlesYAcentosVuelvenIguales) {
  CarpetaTemporal c;
  auto a = almacen::Almacen::crear(c.ruta(), Secreto(reloj::azar(32)));
  // Quotes, backslashes, control characters and multi-byte UTF-8 are what a hand-written JSON
  // string can get wrong. The values still obey the prefix and length rules, and the awkward bytes
  // sit where trimming does not reach them; the last value ends in 0x7f, which must not be taken
  // for a blank.
  const std::string valores[] = {
      std::string("sk_test_\"comillas\"_y_\\barras\\_0123456789"),
      std::string("sk_live_control\x01\x1f\b\f\n\r\t_fin_abcdefghij"),
      std::string("sk_test_ñandú_€_😀_ß_ok_0123456789"),
      std::string("tmr_\"\\\u00e9\x7f"),
  };
  for (const auto& v : valores) {
    SCOPED_TRACE(v);
    const char* nombre = v.starts_with("tmr_") ? "stripe_lector" : "stripe_clave";
    ASSERT_TRUE(secretos::guardar(*a, nombre, Secreto(std::string_view(v)), "Ana \"la\" \\ Gerente").ok());
    auto leido = secretos::leer(*a, nombre);
    ASSERT_TRUE(leido.ok() && leido->has_value());
    EXPECT_EQ((*leido)->texto(), v);
    auto todos = secretos::actuales(*a);
    ASSERT_TRUE(todos.ok());
    EXPECT_EQ(todos->at(nombre).actualizado_por, "Ana \"la\" \\ Gerente");
    // A strict read as general JSON, so a record that is badly escaped gives an error here instead
    // of being passed over.
    auto estricto = a->leer_estricto<registro::Json>(secretos::ARCHIVO, secretos::ETIQUETA);
    ASSERT_TRUE(estricto.ok()) << estricto.error();
  }
}

TEST(SecretosComandos, GuardasValoresYAuditoria) {
  // The station comes with its manager signed in, as the commands below need.
  Estacion e;
  // A new station: both names, unset.
  EXPECT_EQ(e.ok("estado_secretos").dump(),
            R"([{"nombre":"stripe_clave","configurado":false,"actualizado_por":"","momento":0},)"
            R"({"nombre":"stripe_lector","configurado":false,"actualizado_por":"","momento":0}])");

  // The part after the prefix is distinctive, so finding a piece of it in a reply, an audit event
  // or a file can only mean that the value got out.
  const std::string valor = "sk_test_" + std::string("Zq9VxWm3LpR7tYb2Kd");
  auto g = e.ok("guardar_secreto", {{"nombre", "stripe_clave"}, {"valor", "  " + valor + " "}});
  EXPECT_EQ(g["configurado"], true);
  EXPECT_EQ(g["actualizado_por"], "Ana Gerente");  // the person's name, not the id
  ASSERT_TRUE(e.ok("guardar_secreto", {{"nombre", "stripe_lector"}, {"valor", "tmr_Hq7Lk2"}}).is_object());

  auto estado = e.ok("estado_secretos");
  EXPECT_EQ(estado[0]["configurado"], true);
  // The state repeats the time of the saving itself, not the time of the question.
  EXPECT_EQ(estado[0]["momento"], g["momento"]);
  EXPECT_EQ(estado.dump().find("Zq9VxWm3"), std::string::npos);

  // Unknown name: audited as a failure, nothing stored.
  EXPECT_EQ(e.error("guardar_secreto", {{"nombre", "paypal"}, {"valor", valor}}), "ese secreto no existe en este equipo");
  auto ev = e.auditoria();
  // Guards the index size() - 2 below, which would wrap around on an empty list.
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[ev.size() - 2].fase, "iniciada");
  EXPECT_EQ(ev.back().fase, "fallida");
  EXPECT_EQ(ev.back().entidad_id, "paypal");
  // Both known names were set earlier, so two entries mean that the unknown name added none.
  EXPECT_EQ(secretos::actuales(*e.almacen())->size(), 2u);

  // A refused value is not in the failure's audit data either.
  EXPECT_EQ(e.error("guardar_secreto", {{"nombre", "stripe_clave"}, {"valor", "sk_test_Pw4local"}}),
            "esa clave está incompleta");

  std::vector<std::string> datos;
  for (const auto& x : e.auditoria())
    if (x.entidad == "secreto") datos.push_back(x.accion + " " + x.fase + " " + x.datos_canonicos);
  // The audit data says just that a value was loaded, both before and after the operation; the
  // first two entries belong to the first saving.
  EXPECT_EQ(datos[0], R"(configurar iniciada {"cargado":true})");
  EXPECT_EQ(datos[1], R"(configurar completada {"cargado":true})");
  // Goes over the failed attempts too, where the refused value would be easiest to copy into the
  // error data.
  for (const auto& d : datos) EXPECT_EQ(d.find("Pw4local"), std::string::npos) << d;

  auto o = e.ok("olvidar_secreto", {{"nombre", "stripe_clave"}});
  EXPECT_EQ(o["configurado"], false);
  EXPECT_EQ(e.auditoria().back().datos_canonicos, R"({"cargado":false})");
  EXPECT_FALSE(secretos::leer(*e.almacen(), "stripe_clave")->has_value());

  // No value is in clear anywhere on disk.
  const std::string disco = e.todo_el_disco();
  EXPECT_EQ(disco.find("Zq9VxWm3"), std::string::npos);
  EXPECT_EQ(disco.find("tmr_Hq7Lk2"), std::string::npos);
  EXPECT_EQ(disco.find("Pw4local"), std::string::npos);

  // A cashier may look but not change; a terminal station changes nothing; neither is audited.
  e.crear("beto", "cajero", "246813579024");
  e.entrar("246813579024");
  const auto n = e.auditoria().size();
  EXPECT_EQ(e.ok("estado_secretos").size(), 2u);
  EXPECT_EQ(e.error("guardar_secreto", {{"nombre", "stripe_clave"}, {"valor", valor}}), "hace falta ser gerente para esto");
  EXPECT_EQ(e.error("olvidar_secreto", {{"nombre", "stripe_clave"}}), "hace falta ser gerente para esto");
  // Back to the manager, so that the refusals below come from the station's role and not from the
  // person's.
  e.entrar(Estacion::CODIGO_GERENTE);
  auto eq = equipo::leer_equipo(*e.almacen());
  eq.rol = "terminal";
  ASSERT_TRUE(equipo::guardar_equipo(*e.almacen(), eq).ok());
  // A second count, because the manager's sign-in has added events since the first one.
  const auto m = e.auditoria().size();
  const std::string texto = "esto se administra desde la caja central; esta caja cobra y consulta";
  EXPECT_EQ(e.error("guardar_secreto", {{"nombre", "stripe_clave"}, {"valor", valor}}), texto);
  EXPECT_EQ(e.error("olvidar_secreto", {{"nombre", "stripe_clave"}}), texto);
  EXPECT_EQ(e.auditoria().size(), m);
  EXPECT_GT(m, n);  // the manager's sign-in

  e.ok("cerrar_sesion");
  EXPECT_EQ(e.error("estado_secretos"), "no hay sesión abierta en este equipo");
}

}  // namespace
