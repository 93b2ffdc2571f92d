/*
 * Drives leer_equipo and guardar_equipo through the command layer, each test on its own Estacion,
 * and checks the answer, the audit trail and the stored log together. A refused command is judged
 * by what it leaves behind as well as by its text.
 */
#include "equipo.hpp"

#include <gtest/gtest.h>

#include "almacen.hpp"
#include "apoyo/estacion.hpp"
#include "equipo.hpp"

namespace {

// Names no language, currency or payment settings, so those come from the reader's defaults: the
// audited data below shows ARS though no argument gives it.
registro::Json equipo_con(const std::string& rol, const std::string& nombre = "Caja 1",
                          const std::string& negocio = "Kiosco Sur") {
  return {{"nombre", nombre}, {"negocio", negocio}, {"rol", rol}, {"puerto", 7317},
          {"central", ""},    {"huella_central", ""}, {"guardado_en", 0}};
}

std::size_t registros_equipo(Estacion& e) {
  return e.almacen()->leer<equipo::Equipo>(equipo::ARCHIVO, equipo::ETIQUETA)->size();
}

TEST(EquipoComandos, SinSesion) {
  Estacion e;
  // A new Estacion is already signed in, so the session has to be closed first.
  e.ok("cerrar_sesion");
  EXPECT_EQ(e.error("leer_equipo"), "no hay sesión abierta en este equipo");
  EXPECT_EQ(e.error("guardar_equipo", {{"nuevo", equipo_con("central")}}), "no hay sesión abierta en este equipo");
}

TEST(EquipoComandos, ElPapelSeEligeUnaSolaVez) {
  Estacion e;
  e.crear("beto", "cajero", "246813579024");
  e.entrar("246813579024");
  EXPECT_EQ(e.ok("leer_equipo")["rol"], "sin-definir");

  // Any signed-in user may give an undefined station its role.
  auto g = e.ok("guardar_equipo", {{"nuevo", equipo_con("central")}});
  EXPECT_EQ(g["rol"], "central");
  EXPECT_GT(g["guardado_en"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(e.ok("leer_equipo"), g);

  const std::string texto = "el papel de esta máquina se cambia con el código de la caja central";
  for (const char* rol : {"sin-definir", "terminal"}) {
    // Both counts are taken again for each role, just before the attempt. This refusal leaves no
    // audit event at all, unlike the failed check in AuditoriaDelGuardado.
    const auto eventos = e.auditoria().size();
    const auto n = registros_equipo(e);
    EXPECT_EQ(e.error("guardar_equipo", {{"nuevo", equipo_con(rol)}}), texto) << rol;
    EXPECT_EQ(e.auditoria().size(), eventos);
    EXPECT_EQ(registros_equipo(e), n);
  }
  // The same role with other settings saves.
  EXPECT_EQ(e.ok("guardar_equipo", {{"nuevo", equipo_con("central", "Caja 2")}})["nombre"], "Caja 2");
}

TEST(EquipoComandos, AuditoriaDelGuardado) {
  Estacion e;
  auto nuevo = equipo_con("terminal", "Mostrador", "Kiosco Norte");
  nuevo["idioma"] = "en";
  // The reader's brand is accepted by the save but must not appear in the audited data compared
  // below.
  nuevo["lector_marca"] = "no va a la auditoría";
  e.ok("guardar_equipo", {{"nuevo", nuevo}});
  auto ev = e.auditoria();
  // This reference points into ev and ends when ev is assigned again further down.
  const auto& fin = ev.back();
  EXPECT_EQ(fin.fase, "completada");
  EXPECT_EQ(fin.accion, "configurar");
  EXPECT_EQ(fin.entidad, "equipo");
  EXPECT_EQ(fin.entidad_id, e.terminal_id());
  // The business stored before the save is the actor's.
  EXPECT_EQ(fin.negocio_id, "Kiosco Sur");
  EXPECT_EQ(fin.datos_canonicos,
            R"({"idioma":"en","moneda":"ARS","negocio":"Kiosco Norte","nombre":"Mostrador","puerto":7317,"rol":"terminal"})");
  EXPECT_EQ(e.ok("leer_equipo")["negocio"], "Kiosco Norte");

  // A field the record's checks refuse: an audited failure and no new record.
  const auto n = registros_equipo(e);
  auto malo = equipo_con("terminal", "Mostrador", "Kiosco Norte");
  // A plain string, so the argument reader takes it and the refusal comes after the audit has
  // opened: iniciada, then fallida.
  malo["idioma"] = "fr";
  const std::string texto = e.error("guardar_equipo", {{"nuevo", malo}});
  EXPECT_FALSE(texto.empty());
  ev = e.auditoria();
  EXPECT_EQ(ev[ev.size() - 2].fase, "iniciada");
  EXPECT_EQ(ev.back().fase, "fallida");
  EXPECT_EQ(registros_equipo(e), n);

  // A record the reader cannot take is refused by the command layer.
  auto incompleto = equipo_con("terminal");
  // The business has no default, so a record without it never becomes an Equipo.
  incompleto.erase("negocio");
  EXPECT_TRUE(e.error("guardar_equipo", {{"nuevo", incompleto}}).starts_with("invalid args `nuevo` for command `guardar_equipo`: "));
}

}  // namespace
