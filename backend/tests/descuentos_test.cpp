/*
 * Drives the discount commands by name, with JSON arguments, on an `Estacion` and checks the
 * reply, the audit trail and the stored versions. `descuento()` supplies a valid record, a test
 * edits some of its fields, and the result goes through `guardar_descuento` before lookups,
 * listings or deletions read it back. Stations are created inside the tests and start with the
 * manager signed in. Discounts, the current user and the station's role carry over from one step
 * to the next, so the steps can't be reordered freely.
 */
#include "descuentos.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "apoyo/estacion.hpp"

namespace {

// Builds a record that passes the save checks as it stands, so a case fails for the fields it
// changes. A `valor` of 100000 is ten percent, since the cases below accept 1000000 as one hundred
// percent. `creado_por` holds a name no user here has, which shows whether the command kept it or
// replaced it.
registro::Json descuento(const std::string& nombre, const std::string& codigo = "", bool activo = true,
                         const std::string& id = "") {
  return {{"id", id},         {"nombre", nombre}, {"tipo", "porcentaje"}, {"valor", 100000},
          {"codigo", codigo}, {"minimo_centavos", 0}, {"activo", activo}, {"creado_por", "quien sea"},
          {"momento", 0}};
}

TEST(Descuentos, ChequeosEnOrden) {
  Estacion e;
  // Holds 23 letters, not 24: the code cases append the last character themselves, so adding "b"
  // gives exactly 24, the longest code accepted.
  std::string veinticuatro(23, 'A');
  struct Caso {
    const char* nombre;
    std::function<void(registro::Json&)> cambio;
    std::string error;  // empty: saved
  };
  // Two cases break two fields at once to fix the order of the checks: name before type, type
  // before value. The first case is 63 characters as typed and is still saved, so length is
  // measured after trimming, and the U+3000 case shows that trimming goes beyond ASCII blanks. The
  // ceiling of 1000000 applies to percentages; an `importe` of INT64_MAX passes.
  const std::vector<Caso> casos = {
      {"60 caracteres", [](registro::Json& d) { d["nombre"] = "  " + std::string(60, 'n') + " "; }, ""},
      {"61 caracteres", [](registro::Json& d) { d["nombre"] = std::string(61, 'n'); }, std::string(descuentos::TEXTO_NOMBRE)},
      {"solo blancos", [](registro::Json& d) { d["nombre"] = " \u3000 "; }, std::string(descuentos::TEXTO_NOMBRE)},
      {"el nombre gana al tipo", [](registro::Json& d) { d["nombre"] = ""; d["tipo"] = "x"; }, std::string(descuentos::TEXTO_NOMBRE)},
      {"tipo con mayúscula", [](registro::Json& d) { d["tipo"] = "Porcentaje"; }, std::string(descuentos::TEXTO_TIPO)},
      {"tipo con espacio", [](registro::Json& d) { d["tipo"] = " importe"; }, std::string(descuentos::TEXTO_TIPO)},
      {"el tipo gana al valor", [](registro::Json& d) { d["tipo"] = "otro"; d["valor"] = 0; }, std::string(descuentos::TEXTO_TIPO)},
      {"cero", [](registro::Json& d) { d["valor"] = 0; }, std::string(descuentos::TEXTO_VALOR)},
      {"importe cero", [](registro::Json& d) { d["tipo"] = "importe"; d["valor"] = 0; }, std::string(descuentos::TEXTO_VALOR)},
      {"cien por ciento", [](registro::Json& d) { d["valor"] = 1000000; }, ""},
      {"más de cien", [](registro::Json& d) { d["valor"] = 1000001; }, std::string(descuentos::TEXTO_CIEN)},
      {"importe grande", [](registro::Json& d) { d["tipo"] = "importe"; d["valor"] = INT64_MAX; }, ""},
      {"mínimo negativo", [](registro::Json& d) { d["minimo_centavos"] = -1; }, std::string(descuentos::TEXTO_MINIMO)},
      {"código de 24", [&](registro::Json& d) { d["codigo"] = veinticuatro + "b"; }, ""},
      // 24 characters as typed; "ß" upper-cases to "SS", so 25 once normalised.
      {"código con ß", [&](registro::Json& d) { d["codigo"] = veinticuatro + "ß"; }, std::string(descuentos::TEXTO_CODIGO)},
  };
  // One station serves the whole table, so accepted discounts stay stored while later cases run.
  // They don't disturb each other because just one saved case has a code, and a repeated name such
  // as "Promo" is accepted.
  for (const auto& c : casos) {
    auto d = descuento("Promo");
    c.cambio(d);
    auto r = e.llamar("guardar_descuento", {{"descuento", d}});
    // When a case that should fail is saved, the comparison uses "guardado" in place of the reply,
    // so the failure message says what happened instead of printing the stored JSON.
    if (c.error.empty())
      EXPECT_TRUE(r.ok) << c.nombre << ": " << r.texto;
    else
      EXPECT_EQ(r.ok ? std::string("guardado") : r.texto, c.error) << c.nombre;
  }
}

TEST(Descuentos, CodigoNormalizadoYUnicoEntreActivos) {
  Estacion e;
  e.crear("beto", "cajero", "246813579024");
  // Signing in as the cashier makes the source of `creado_por` visible: the station began with the
  // manager, and the record itself says "quien sea".
  e.entrar("246813579024");
  auto d = e.ok("guardar_descuento", {{"descuento", descuento(" Verano ", "  straße10 ")}});
  // The blanks go and "ß" becomes "SS", so the eight characters of "straße10" are stored as nine.
  EXPECT_EQ(d["codigo"], "STRASSE10");
  EXPECT_EQ(d["nombre"], "Verano");
  EXPECT_EQ(d["creado_por"], "Persona beto");  // a new discount: the signed-in user's name
  const std::string id = d["id"];
  EXPECT_EQ(id.size(), 16u);
  // The lookup normalises its argument as the save does, so " strasse10" finds "STRASSE10". A code
  // made of blanks answers null, not an error.
  EXPECT_EQ(e.ok("buscar_descuento", {{"codigo", " strasse10"}})["id"], id);
  EXPECT_TRUE(e.ok("buscar_descuento", {{"codigo", "  "}}).is_null());

  // Saving again with its own code is fine; another active one may not take it, an inactive one neither.
  auto mismo = d;
  // `mismo` carries the id from the reply, which makes this save a new version of the same
  // discount and keeps its code from clashing with itself.
  mismo["nombre"] = "Verano 2";
  EXPECT_EQ(e.ok("guardar_descuento", {{"descuento", mismo}})["creado_por"], "Persona beto");
  EXPECT_EQ(e.error("guardar_descuento", {{"descuento", descuento("Otro", "STRASSE10")}}), descuentos::TEXTO_CODIGO_USADO);
  EXPECT_EQ(e.error("guardar_descuento", {{"descuento", descuento("Otro", "strasse10", false)}}),
            descuentos::TEXTO_CODIGO_USADO);
  // Once it is inactive: not found, and two inactive ones may share the code.
  mismo["activo"] = false;
  e.ok("guardar_descuento", {{"descuento", mismo}});
  EXPECT_TRUE(e.ok("buscar_descuento", {{"codigo", "strasse10"}}).is_null());
  EXPECT_TRUE(e.llamar("guardar_descuento", {{"descuento", descuento("Otro", "strasse10", false)}}).ok);
  // Discounts without a code never conflict and are never found.
  EXPECT_TRUE(e.llamar("guardar_descuento", {{"descuento", descuento("Sin 1")}}).ok);
  EXPECT_TRUE(e.llamar("guardar_descuento", {{"descuento", descuento("Sin 2")}}).ok);
  EXPECT_TRUE(e.ok("buscar_descuento", {{"codigo", ""}}).is_null());

  // An id nobody has: stored under it, with creado_por as sent.
  auto ajeno = e.ok("guardar_descuento", {{"descuento", descuento("Ajeno", "", true, "00000000000000ff")}});
  EXPECT_EQ(ajeno["id"], "00000000000000ff");
  EXPECT_EQ(ajeno["creado_por"], "quien sea");
  std::vector<std::string> nombres;
  for (const auto& x : e.ok("listar_descuentos")) nombres.push_back(x["nombre"]);
  // The list is ordered by name, not by time of saving: "Ajeno" went in last and comes first.
  // Inactive discounts ("Otro", "Verano 2") are listed too, and the single "Otro" shows that the
  // two refused saves stored nothing.
  EXPECT_EQ(nombres, (std::vector<std::string>{"Ajeno", "Otro", "Sin 1", "Sin 2", "Verano 2"}));
}

TEST(Descuentos, LapidasYQuienPuedeBorrar) {
  Estacion e;
  const std::string uno = e.ok("guardar_descuento", {{"descuento", descuento("Uno", "UNO")}})["id"];
  const std::string dos = e.ok("guardar_descuento", {{"descuento", descuento("Dos")}})["id"];
  e.crear("beto", "cajero", "246813579024");
  e.entrar("246813579024");

  // A cashier saves, but neither deletes nor stores a tombstone.
  auto lapida = e.ok("listar_descuentos")[1];
  // Position 1 relies on the order by name, "Dos" before "Uno". The assertion stops the test if
  // that changes, because the later steps on `lapida` would hit the wrong discount.
  ASSERT_EQ(lapida["id"], uno);
  lapida["eliminado"] = true;
  EXPECT_EQ(e.error("guardar_descuento", {{"descuento", lapida}}), "hace falta ser gerente para esto");
  EXPECT_EQ(e.error("eliminar_descuento", {{"id", uno}}), "hace falta ser gerente para esto");
  EXPECT_EQ(e.ok("listar_descuentos").size(), 2u);
  auto sin_lapida = lapida;
  // The guard looks at the value of `eliminado`, not at its presence: an explicit false is an
  // ordinary save, open to a cashier.
  sin_lapida["eliminado"] = false;
  EXPECT_TRUE(e.llamar("guardar_descuento", {{"descuento", sin_lapida}}).ok);

  // A manager may store one through either command.
  e.entrar(Estacion::CODIGO_GERENTE);
  EXPECT_TRUE(e.llamar("guardar_descuento", {{"descuento", lapida}}).ok);
  EXPECT_EQ(e.ok("listar_descuentos").size(), 1u);
  EXPECT_TRUE(e.ok("buscar_descuento", {{"codigo", "uno"}}).is_null());
  EXPECT_TRUE(e.ok("eliminar_descuento", {{"id", dos}}).is_null());
  auto ev = e.auditoria();
  EXPECT_EQ(ev.back().fase, "completada");
  EXPECT_EQ(ev.back().accion, "eliminar");
  EXPECT_EQ(ev.back().entidad, "descuento");
  EXPECT_EQ(ev.back().entidad_id, dos);
  EXPECT_EQ(ev.back().datos_canonicos, "{}");
  // Reads the versions straight from the store, since the listing leaves deleted discounts out. A
  // deletion shows up as a last version that is marked deleted, is switched off although the
  // discount was active, and keeps its original creator.
  auto versiones = *e.almacen()->leer<descuentos::Descuento>(descuentos::ARCHIVO, descuentos::ETIQUETA);
  EXPECT_TRUE(versiones.back().eliminado);
  EXPECT_FALSE(versiones.back().activo);
  EXPECT_EQ(versiones.back().creado_por, "Ana Gerente");
  EXPECT_TRUE(e.ok("listar_descuentos").empty());
  EXPECT_EQ(e.error("eliminar_descuento", {{"id", dos}}), descuentos::TEXTO_NO_EXISTE);
  // The manager passes the role check, so the audit had already started when the discount turned
  // out to be gone. That is why this attempt leaves a "fallida" event.
  EXPECT_EQ(e.auditoria().back().fase, "fallida");

  // A later save with the id brings it back.
  auto vuelta = lapida;
  // `lapida` was copied while the discount was active, so this save restores `activo` as well and
  // the code can be found again.
  vuelta["eliminado"] = false;
  e.ok("guardar_descuento", {{"descuento", vuelta}});
  EXPECT_EQ(e.ok("buscar_descuento", {{"codigo", "UNO"}})["id"], uno);

  // On a terminal station a manager saves but does not delete.
  e.ok("guardar_equipo", {{"nuevo",
                           {{"nombre", "Caja 2"}, {"negocio", "Kiosco Sur"}, {"rol", "terminal"}, {"puerto", 7317},
                            {"central", ""}, {"huella_central", ""}, {"guardado_en", 0}}}});
  EXPECT_TRUE(e.llamar("guardar_descuento", {{"descuento", descuento("Tres")}}).ok);
  // `uno` is live again at this point, so the refusal comes from the station's role and not from a
  // missing discount.
  EXPECT_EQ(e.error("eliminar_descuento", {{"id", uno}}),
            "esto se administra desde la caja central; esta caja cobra y consulta");
  e.ok("cerrar_sesion");
  for (const char* c : {"listar_descuentos", "buscar_descuento", "guardar_descuento", "eliminar_descuento"}) {
    // One object holds the arguments of all four commands; each takes the keys it needs. The id
    // "x" belongs to no discount, yet the reply is about the session, so that check comes before
    // the lookup.
    registro::Json args = {{"codigo", "x"}, {"descuento", descuento("x")}, {"id", "x"}};
    EXPECT_EQ(e.error(c, args), "no hay sesión abierta en este equipo") << c;
  }
}

// A save with `eliminado` true is a deletion: it meets the guards of `eliminar_descuento` with
// the same texts and leaves the same trail. Each case runs both commands on a station of its own,
// one discount each, and expects the same outcome from both.
TEST(Descuentos, GuardarUnaLapidaEsEliminar) {
  struct Caso {
    const char* nombre;
    std::function<void(Estacion&)> preparar;
    std::string error;  // empty: deleted
  };
  const std::vector<Caso> casos = {
      {"cajero",
       [](Estacion& e) {
         e.crear("beto", "cajero", "246813579024");
         e.entrar("246813579024");
       },
       "hace falta ser gerente para esto"},
      {"gerente en una caja terminal",
       [](Estacion& e) {
         e.ok("guardar_equipo", {{"nuevo",
                                  {{"nombre", "Caja 2"}, {"negocio", "Kiosco Sur"}, {"rol", "terminal"},
                                   {"puerto", 7317}, {"central", ""}, {"huella_central", ""}, {"guardado_en", 0}}}});
       },
       "esto se administra desde la caja central; esta caja cobra y consulta"},
      {"gerente en la caja central", [](Estacion& e) { e.ok("guardar_equipo", {{"nuevo",
                                  {{"nombre", "Caja 1"}, {"negocio", "Kiosco Sur"}, {"rol", "central"},
                                   {"puerto", 7317}, {"central", ""}, {"huella_central", ""}, {"guardado_en", 0}}}}); },
       ""},
      {"gerente en una caja sin papel", [](Estacion&) {}, ""},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Estacion e;
    // Both discounts are saved before `preparar`, while the manager is still signed in. This gives
    // each case the same starting point and makes "Ana Gerente" the creator expected further down.
    auto por_guardar = e.ok("guardar_descuento", {{"descuento", descuento("Uno", "UNO")}});
    const std::string por_eliminar = e.ok("guardar_descuento", {{"descuento", descuento("Dos", "DOS")}})["id"];
    caso.preparar(e);
    auto lapida = por_guardar;
    lapida["eliminado"] = true;
    // `llamadas` and `ids` run in parallel: call i acts on discount i. A separate discount for
    // each command keeps the first deletion from affecting the second.
    const std::vector<std::pair<std::string, registro::Json>> llamadas = {
        {"guardar_descuento", {{"descuento", lapida}}}, {"eliminar_descuento", {{"id", por_eliminar}}}};
    const std::vector<std::string> ids = {por_guardar["id"], por_eliminar};
    for (std::size_t i = 0; i < llamadas.size(); ++i) {
      const auto& [comando, args] = llamadas[i];
      SCOPED_TRACE(comando);
      const std::size_t eventos_antes = e.auditoria().size();
      auto r = e.llamar(comando, args);
      std::vector<std::string> listados;
      for (const auto& d : e.ok("listar_descuentos")) listados.push_back(d["id"]);
      const bool sigue = std::find(listados.begin(), listados.end(), ids[i]) != listados.end();
      // Read after the listing, so the exact counts below also require that `listar_descuentos`
      // adds no event.
      auto ev = e.auditoria();
      if (!caso.error.empty()) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.texto, caso.error);
        EXPECT_TRUE(sigue);
        EXPECT_EQ(ev.size(), eventos_antes);  // refused before the audit starts
        continue;
      }
      EXPECT_TRUE(r.ok) << r.texto;
      EXPECT_FALSE(sigue);
      // Must stop the test on a mismatch, because the loop below indexes these two entries.
      ASSERT_EQ(ev.size(), eventos_antes + 2);
      for (std::size_t k = 0; k < 2; ++k) {
        const auto& x = ev[eventos_antes + k];
        EXPECT_EQ(x.fase, k == 0 ? "iniciada" : "completada");
        EXPECT_EQ(x.accion, "eliminar");
        EXPECT_EQ(x.entidad, "descuento");
        EXPECT_EQ(x.entidad_id, ids[i]);
        // The details stay "{}" in both phases, even for the save, which was sent the full record.
        EXPECT_EQ(x.datos_canonicos, "{}");
        EXPECT_EQ(x.usuario_id, e.gerente_id);
      }
      // The shared `solicitud_id` ties the finishing event to its start.
      EXPECT_EQ(ev[eventos_antes].solicitud_id, ev[eventos_antes + 1].solicitud_id);
      auto versiones = *e.almacen()->leer<descuentos::Descuento>(descuentos::ARCHIVO, descuentos::ETIQUETA);
      EXPECT_EQ(versiones.back().id, ids[i]);
      EXPECT_TRUE(versiones.back().eliminado);
      EXPECT_FALSE(versiones.back().activo);
      EXPECT_EQ(versiones.back().creado_por, "Ana Gerente");
      // `eliminar_descuento` answers null, so the reply holds a record to inspect just for the
      // save.
      if (comando == "guardar_descuento") {
        EXPECT_EQ(registro::analizar(r.texto)->at("eliminado"), true);
      }
      // Once gone, either command answers that it does not exist, and the audit records the failure.
      EXPECT_EQ(e.error(comando, args), descuentos::TEXTO_NO_EXISTE);
      EXPECT_EQ(e.auditoria().back().fase, "fallida");
      EXPECT_EQ(e.auditoria().back().entidad_id, ids[i]);
    }
    // The code of a deleted discount is free again.
    if (caso.error.empty()) {
      // "uno" normalises to "UNO", the code of the discount deleted through the save. In the
      // refused cases that discount survives and still owns the code, so the step is skipped.
      EXPECT_TRUE(e.llamar("guardar_descuento", {{"descuento", descuento("Otro", "uno")}}).ok);
    }
  }
}

}  // namespace
