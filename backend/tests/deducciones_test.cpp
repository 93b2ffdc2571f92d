/*
 * Checks the deductions taken from a payment (a fee, a tax on that fee and withholdings) at three
 * levels. The arithmetic runs on rates alone, with no store. The history runs on a store in a test
 * folder under a clock set by hand, since the version in force at an instant depends on when each
 * was saved. The commands run through an Estacion, which adds the session, the role guards and the
 * audit events. The helpers build on each other: tasas gives the rates, fila adds a key and
 * como_json turns the row into a command argument.
 */
#include "deducciones.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <set>

#include "apoyo/estacion.hpp"
#include "base/hex.hpp"
#include "base/reloj.hpp"
#include "equipo.hpp"
#include "prueba_comun.hpp"

namespace {

using deducciones::Calculo;
using deducciones::Deduccion;
using registro::Json;
using prueba::ConDirectorio;

constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();

// Rates are in parts per million: 35000 is 3.5 percent and 1000000 is the whole amount. The other
// fields keep their defaults.
Deduccion tasas(std::int64_t comision, std::int64_t impuesto, std::int64_t retenciones) {
  Deduccion d;
  d.comision_ppm = comision;
  d.impuesto_comision_ppm = impuesto;
  d.retenciones_ppm = retenciones;
  return d;
}

// Amounts stand in the table as JSON strings, which keeps 64-bit values exact in readers that hold
// numbers as doubles. A bare JSON number makes get throw here.
std::int64_t entero(const Json& j) { return std::stoll(j.get<std::string>()); }

// The money table shared with the interface. Every kind of case it may hold is named here, so a
// new kind makes this test fail rather than pass unread; the two kinds that are this module's
// arithmetic are checked through `calcular`.
TEST(Deducciones, CalcularSegunLaTablaCompartida) {
  std::ifstream f(std::string(VELKORA_RAIZ) + "/ui/packages/dinero/casos.json");
  ASSERT_TRUE(f) << "no se encontró la tabla de casos";
  const Json tabla = Json::parse(f);
  const std::set<std::string> conocidas = {"dividirRedondeoBancario", "aplicarTasa", "aplicarTasaPpm", "quitarTasaPpm",
                                           "repartirPorPesos",        "repartir",    "deduccion",      "grupoDeImpuesto"};
  // Without these flags a table that lost both kinds of case would pass with no arithmetic
  // checked.
  bool hubo_deduccion = false, hubo_tasa = false;
  for (const auto& caso : tabla["casos"]) {
    const std::string funcion = caso["funcion"];
    ASSERT_TRUE(conocidas.contains(funcion)) << "caso de una función desconocida: " << funcion;
    const Json& x = caso["entrada"];
    if (funcion == "deduccion") {
      hubo_deduccion = true;
      auto r = deducciones::calcular(entero(x["monto"]),
                                     tasas(entero(x["comisionPpm"]), entero(x["impuestoComisionPpm"]),
                                           entero(x["retencionPpm"])));
      ASSERT_TRUE(r.ok()) << caso.dump() << ": " << r.error();
      const Json& e = caso["esperado"];
      EXPECT_EQ(*r, (Calculo{entero(e["comision"]), entero(e["impuestoComision"]), entero(e["retenciones"]),
                             entero(e["neto"])}))
          << caso.dump();
    } else if (funcion == "aplicarTasaPpm") {
      hubo_tasa = true;
      const std::int64_t monto = entero(x["monto"]), tasa = entero(x["tasa"]), esperado = entero(caso["esperado"]);
      // The same rounding serves the fee and the withholdings.
      auto r = deducciones::calcular(monto, tasas(tasa, 0, tasa));
      ASSERT_TRUE(r.ok()) << caso.dump() << ": " << r.error();
      EXPECT_EQ(r->comision, esperado) << caso.dump();
      EXPECT_EQ(r->retenciones, esperado) << caso.dump();
    }
  }
  EXPECT_TRUE(hubo_deduccion && hubo_tasa);
}

// Ties go to the even neighbour: 2.5 to 2, 3.5 to 4. In the first row 35000 ppm of 10000 is 350,
// 210000 ppm of that is 73.5 and goes to 74, and the net is 10000 - 350 - 74 = 9576. Rates outside
// 0 to 1000000 serve to push results past the integer limits.
TEST(Deducciones, CalcularCifrasYDesbordes) {
  struct Caso {
    const char* que;
    std::int64_t monto;
    Deduccion d;
    // In the order fee, tax on the fee, withholdings, net; left at {} and not compared when error
    // is set.
    Calculo esperado;
    const char* error;
  } casos[] = {
      {"comisión con impuesto", 10000, tasas(35000, 210000, 0), {350, 74, 0, 9576}, nullptr},
      {"2,5 centavos van a 2", 250, tasas(10000, 0, 0), {2, 0, 0, 248}, nullptr},
      {"3,5 centavos van a 4", 350, tasas(10000, 0, 0), {4, 0, 0, 346}, nullptr},
      {"-2,5 centavos van a -2", -250, tasas(10000, 0, 0), {-2, 0, 0, -248}, nullptr},
      {"el impuesto va sobre la comisión redondeada", 150, tasas(10000, 500000, 0), {2, 1, 0, 147}, nullptr},
      {"el mayor importe entero", MAX, tasas(1000000, 1000000, 0), {MAX, MAX, 0, -MAX}, nullptr},
      {"comisión fuera de rango", MAX, tasas(1000001, 0, 0), {}, "el cálculo está fuera de rango"},
      {"impuesto fuera de rango", MAX, tasas(1000000, 2000000, 0), {}, "el cálculo está fuera de rango"},
      {"retenciones fuera de rango", MIN, tasas(0, 0, 1000001), {}, "el cálculo está fuera de rango"},
      {"neto fuera de rango", MAX, tasas(-1000000, 0, 0), {}, "el neto está fuera de rango"},
      {"neto fuera de rango al final", MIN, tasas(1000000, 1000000, 0), {}, "el neto está fuera de rango"},
  };
  // MAX less a fee of MAX and a tax of MAX is -MAX, which fits because MIN is -MAX - 1. With MIN
  // as the amount the net is MIN - MIN - MIN, or 2^63, one more than MAX: taken from left to
  // right, just the last subtraction overflows.
  for (const auto& c : casos) {
    auto r = deducciones::calcular(c.monto, c.d);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.que;
      EXPECT_EQ(r.error(), c.error) << c.que;
    } else {
      ASSERT_TRUE(r.ok()) << c.que << ": " << r.error();
      EXPECT_EQ(*r, c.esperado) << c.que;
    }
  }
}

// The tax on the fee is fixed at 21 percent and the withholdings at 0; no id is set, so a new row
// is identified by its method and count.
Deduccion fila(const std::string& medio, std::uint32_t cuotas, std::int64_t comision, bool activa = true) {
  Deduccion d = tasas(comision, 210000, 0);
  d.medio = medio;
  d.cuotas = cuotas;
  d.activa = activa;
  return d;
}

// The clock stands still at this value until it is set again, so a save gets an exact instant. ms
// is captured by value because the function outlives this call.
void fijar_ahora(std::uint64_t ms) {
  reloj::fijar_reloj([ms] { return reloj::Instante(std::chrono::milliseconds(ms)); });
}

TEST_F(ConDirectorio, DeduccionEnVigorPorCuotasEInstante) {
  auto guardar = [&](const Deduccion& d, std::uint64_t cuando) {
    fijar_ahora(cuando);
    auto r = deducciones::guardar(*tienda, d, "Ana");
    ASSERT_TRUE(r.ok()) << r.error();
  };
  // -1 stands for no deduction in force, a fee that none of these rows has. A failed read gives it
  // too, but EXPECT_TRUE reports that first.
  auto comision_en = [&](std::uint32_t cuotas, std::uint64_t instante) -> std::int64_t {
    auto r = deducciones::para_en(*tienda, "Crédito", cuotas, instante);
    EXPECT_TRUE(r.ok());
    return r.ok() && *r ? (*r)->comision_ppm : -1;
  };
  constexpr std::uint64_t SIEMPRE = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(comision_en(6, SIEMPRE), -1);

  guardar(fila("Crédito", 0, 30000), 1000);
  EXPECT_EQ(comision_en(6, SIEMPRE), 30000);  // the 0 row stands in for any count
  guardar(fila("Crédito", 6, 60000), 2000);
  EXPECT_EQ(comision_en(6, SIEMPRE), 60000);
  EXPECT_EQ(comision_en(3, SIEMPRE), 30000);
  guardar(fila("Crédito", 6, 60000, false), 3000);
  EXPECT_EQ(comision_en(6, SIEMPRE), 30000);  // an inactive exact row does not hide the 0 row

  // Before an instant only the versions saved by then count, at the instant included.
  EXPECT_EQ(comision_en(6, 2999), 60000);
  // At 2999 the inactive version of 3000 does not count yet, so the active one of 2000 holds. At
  // 1999 that one is out too and the 0 row of 1000 answers; at 999 nothing had been saved.
  EXPECT_EQ(comision_en(6, 2000), 60000);
  EXPECT_EQ(comision_en(6, 1999), 30000);
  EXPECT_EQ(comision_en(6, 999), -1);

  // Another method, or its spelling, finds nothing.
  auto otro = deducciones::para_en(*tienda, "crédito", 0, SIEMPRE);
  ASSERT_TRUE(otro.ok());
  EXPECT_FALSE(otro->has_value());

  // The current row of every key is listed, active or not, by method and then count.
  guardar(fila("Débito", 0, 8000), 4000);
  guardar(fila("Crédito", 12, 90000), 4000);
  guardar(fila("Crédito", 2, 40000), 4000);
  auto lista = deducciones::listar(*tienda);
  ASSERT_TRUE(lista.ok());
  std::vector<std::string> claves;
  for (const auto& d : *lista) claves.push_back(deducciones::clave(d.medio, d.cuotas) + (d.activa ? "" : " inactiva"));
  // Counts are ordered as numbers: as text, 12 would come before 2 and 6.
  EXPECT_EQ(claves, (std::vector<std::string>{"Crédito:0", "Crédito:2", "Crédito:6 inactiva", "Crédito:12", "Débito:0"}));
}

TEST_F(ConDirectorio, NetoConfiguradoSoloPorVersionesVigentes) {
  EXPECT_FALSE(*deducciones::configurado(*tienda));
  ASSERT_TRUE(deducciones::guardar(*tienda, fila("QR", 0, 8000), "Ana").ok());
  EXPECT_TRUE(*deducciones::configurado(*tienda));
  ASSERT_TRUE(deducciones::guardar(*tienda, fila("QR", 0, 8000, false), "Ana").ok());
  EXPECT_FALSE(*deducciones::configurado(*tienda));  // the older active version no longer counts
}

Json como_json(const Deduccion& d) { return registro::escribir(d); }

// Limits are tried on both sides: 24 and 25 instalments, 1000000 and 1000001 ppm, 365 and 366
// days. A null error means that the row must be accepted.
TEST(DeduccionesComandos, GuardarValidaYAudita) {
  Estacion e;
  struct Caso {
    const char* que;
    std::function<void(Deduccion&)> cambio;
    const char* error;
  } casos[] = {
      {"crédito en 24 cuotas", [](Deduccion& d) { d.cuotas = 24; }, nullptr},
      {"crédito en 25 cuotas", [](Deduccion& d) { d.cuotas = 25; }, "el plan de cuotas es demasiado largo"},
      {"débito en cuotas", [](Deduccion& d) { d.medio = "Débito", d.cuotas = 1; }, "solo el crédito tiene plan de cuotas"},
      {"efectivo en cuotas", [](Deduccion& d) { d.medio = "Efectivo", d.cuotas = 3; }, "solo el crédito tiene plan de cuotas"},
      {"transferencia", [](Deduccion& d) { d.medio = "Transferencia"; }, nullptr},
      {"medio en minúsculas", [](Deduccion& d) { d.medio = "debito"; }, "el medio de pago no es válido"},
      {"comisión del 100 %", [](Deduccion& d) { d.comision_ppm = 1000000; }, nullptr},
      {"comisión sobre el 100 %", [](Deduccion& d) { d.comision_ppm = 1000001; },
       "la comisión no puede superar el 100 por ciento"},
      {"comisión negativa", [](Deduccion& d) { d.comision_ppm = -1; }, "la comisión no puede ser negativa"},
      {"impuesto negativo", [](Deduccion& d) { d.impuesto_comision_ppm = -1; },
       "el impuesto sobre la comisión no puede ser negativa"},
      {"retenciones sobre el 100 %", [](Deduccion& d) { d.retenciones_ppm = 1000001; },
       "las retenciones no puede superar el 100 por ciento"},
      {"365 días", [](Deduccion& d) { d.dias_acreditacion = 365; }, nullptr},
      {"366 días", [](Deduccion& d) { d.dias_acreditacion = 366; }, "el plazo de acreditación es demasiado largo"},
  };
  for (const auto& c : casos) {
    Deduccion d = fila("Crédito", 0, 30000);
    c.cambio(d);
    const auto antes = e.auditoria().size();
    auto r = e.llamar("guardar_deduccion", {{"deduccion", como_json(d)}});
    const auto ev = e.auditoria();
    // Accepted or refused for its values, a call adds two events: the intent, which names the key
    // even when the method is not valid, and then the outcome. A call stopped by a guard adds
    // none.
    ASSERT_EQ(ev.size(), antes + 2) << c.que;
    EXPECT_EQ(ev[antes].accion, "configurar");
    EXPECT_EQ(ev[antes].entidad, "deduccion");
    EXPECT_EQ(ev[antes].entidad_id, deducciones::clave(d.medio, d.cuotas)) << c.que;
    if (c.error) {
      EXPECT_FALSE(r.ok) << c.que;
      EXPECT_EQ(r.texto, c.error) << c.que;
      EXPECT_EQ(ev[antes + 1].fase, "fallida") << c.que;
    } else {
      EXPECT_TRUE(r.ok) << c.que << ": " << r.texto;
      EXPECT_EQ(ev[antes + 1].fase, "completada") << c.que;
    }
  }
}

TEST(DeduccionesComandos, IdClaveYListado) {
  Estacion e;
  EXPECT_EQ(e.ok("neto_configurado"), false);
  Deduccion d = fila("Crédito", 6, 30000);
  // The caller's own name and time are filled in to show that the command replaces both, the name
  // with that of the signed-in user.
  d.cargada_por = "quien sea";
  d.momento = 5;
  auto guardada = e.ok("guardar_deduccion", {{"deduccion", como_json(d)}});
  const std::string id = guardada["id"];
  EXPECT_EQ(id.size(), 16u);
  EXPECT_TRUE(hex::de_hex(id).has_value());
  EXPECT_EQ(guardada["cargada_por"], "Ana Gerente");
  EXPECT_GT(guardada["momento"].get<std::uint64_t>(), 5u);
  EXPECT_EQ(e.auditoria().back().datos_canonicos,
            R"({"activa":true,"comision_ppm":30000,"impuesto_comision_ppm":210000,"retenciones_ppm":0})");

  // The same id and key replaces it; the same id under another key is a second deduction.
  d.id = id;
  d.comision_ppm = 31000;
  e.ok("guardar_deduccion", {{"deduccion", como_json(d)}});
  d.cuotas = 3;
  e.ok("guardar_deduccion", {{"deduccion", como_json(d)}});
  auto lista = e.ok("listar_deducciones");
  // Three saves under one id leave two rows: count 6, now at 31000, and count 3, listed first by
  // its count.
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0]["cuotas"], 3);
  EXPECT_EQ(lista[1]["cuotas"], 6);
  EXPECT_EQ(lista[1]["comision_ppm"], 31000);
  EXPECT_EQ(lista[0]["id"], id);
  EXPECT_EQ(lista[1]["id"], id);
  EXPECT_EQ(e.ok("neto_configurado"), true);

  // The argument needs all ten fields; the array form is read in field order.
  Json falta = como_json(d);
  falta.erase("dias_acreditacion");
  EXPECT_NE(e.error("guardar_deduccion", {{"deduccion", falta}}).find("missing field `dias_acreditacion`"),
            std::string::npos);
  const Json objeto = como_json(fila("QR", 0, 6000));
  // The array carries no names, so a value is matched to its field by place alone. This works only
  // if walking the object gives the fields in their declared order.
  Json arreglo = Json::array();
  for (const auto& v : objeto) arreglo.push_back(v);
  EXPECT_EQ(e.ok("guardar_deduccion", {{"deduccion", arreglo}})["medio"], "QR");
}

TEST(DeduccionesComandos, Guardas) {
  Estacion e;
  const Json arg = {{"deduccion", como_json(fila("QR", 0, 6000))}};
  e.crear("beto", "cajero", "246813579024");
  e.entrar("246813579024");
  EXPECT_EQ(e.error("guardar_deduccion", arg), "hace falta ser gerente para esto");
  EXPECT_TRUE(e.ok("listar_deducciones").empty());  // a cashier may read them
  EXPECT_EQ(e.ok("neto_configurado"), false);

  e.entrar(Estacion::CODIGO_GERENTE);
  // The manager is signed in again first, so the refusal below comes from the role of the device,
  // not of the person. Reading before writing keeps the other settings as they were.
  equipo::Equipo eq = equipo::leer_equipo(*e.almacen());
  eq.rol = "terminal";
  ASSERT_TRUE(equipo::guardar_equipo(*e.almacen(), eq).ok());
  // Counted after the sign-in and the change of role, so that just the refused call lies between
  // the two counts.
  const auto antes = e.auditoria().size();
  EXPECT_EQ(e.error("guardar_deduccion", arg), "esto se administra desde la caja central; esta caja cobra y consulta");
  EXPECT_EQ(e.auditoria().size(), antes);  // a refused guard leaves no audit event

  e.ok("cerrar_sesion");
  // The device is still a terminal, so this text also shows that the session is checked before the
  // role of the device.
  for (const char* comando : {"guardar_deduccion", "listar_deducciones", "neto_configurado"})
    EXPECT_EQ(e.error(comando, arg), "no hay sesión abierta en este equipo") << comando;
}

}  // namespace
