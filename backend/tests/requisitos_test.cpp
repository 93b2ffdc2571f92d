// What a command row asks for before its body runs, applied by the dispatcher in one order with
// the system's texts; and the program's whole table against the interface's bridge.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "almacen.hpp"
#include "apoyo/estacion.hpp"
#include "comandos.hpp"
#include "equipo.hpp"
#include "main.hpp"

namespace {

using namespace comandos;

// Shared by both bodies below. Tests reset it just before dispatching, so 0 afterwards proves that
// a refusal came before the body and 1 that the body ran exactly once.
int corridas = 0;
Resultado<void> cuerpo(Contexto&) {
  ++corridas;
  return {};
}
// Takes a required argument, which gives the table a row that can fail while its arguments are
// being decoded.
Resultado<std::string> con_dato(std::string x, Contexto&) {
  ++corridas;
  return x;
}

// A private table handed to despachar_en in place of the program's own, so each row isolates one
// combination of requirements.
const Fila filas[] = {
    fila<&cuerpo>("solo_sesion", S),
    fila<&cuerpo>("solo_gerente", G),
    fila<&cuerpo>("escritura_y_gerente", W | G),
    fila<&cuerpo>("gerente_en_central", G | T),
    fila<&cuerpo>("sesion_en_central", T),
    fila<&con_dato>("escritura_con_dato", W | S, "x"),
    fila<&cuerpo>("sesion_tomada", SESION_TOMADA),
};

// Matched in full against the dispatcher's replies. The case table keeps c_str() pointers into
// these strings, so they must outlive it and stay unmodified.
const std::string SIN_SESION = "no hay sesión abierta en este equipo";
const std::string NO_GERENTE = "hace falta ser gerente para esto";
const std::string TERMINAL = "esto se administra desde la caja central; esta caja cobra y consulta";
const std::string ESCRITURA = "hay otra operación de escritura en curso";
const std::string OCUPADA = "sesión ocupada";

// Failure traces print the numeric value, so 5 in a trace means escritura_rota; reordering the
// enumerators changes those numbers.
enum class Situacion { sin_sesion, gerente, cajero, gerente_terminal, cajero_terminal, escritura_rota, sesion_rota };

struct Caso {
  Situacion situacion;
  const char* comando;
  const char* args;
  const char* esperado;  // null: the body runs
};

class Requisitos : public ::testing::Test {
 protected:
  // Takes a new station to the given situation. It relies on the station starting with a manager's
  // session open, which is why the gerente case does nothing.
  void preparar(Estacion& e, Situacion s) {
    // Reads the record and changes only rol before saving, so its other fields survive. A failed
    // ASSERT here returns from the lambda alone; preparar carries on.
    auto poner_rol = [&](const char* rol) {
      auto eq = equipo::leer_equipo(*e.almacen());
      eq.rol = rol;
      ASSERT_TRUE(equipo::guardar_equipo(*e.almacen(), eq).ok());
    };
    switch (s) {
      case Situacion::sin_sesion: e.ok("cerrar_sesion"); break;
      case Situacion::gerente: break;
      case Situacion::cajero:
        e.crear("beto", "cajero", "246813579024");
        e.entrar("246813579024");
        break;
      case Situacion::gerente_terminal: poner_rol("terminal"); break;
      case Situacion::cajero_terminal:
        // The user is created while the manager's session is still open; entrar then leaves the
        // cashier as the session's user, as the expected role refusals require.
        e.crear("beto", "cajero", "246813579024");
        poner_rol("terminal");
        e.entrar("246813579024");
        break;
      case Situacion::escritura_rota:
        // Closing the session as well leaves two requirements unmet at once, so the text returned
        // reveals which one is checked first.
        e.ok("cerrar_sesion");
        e.estado.escritura.envenenar();
        break;
      case Situacion::sesion_rota: e.estado.sesion.envenenar(); break;
    }
  }
};

TEST_F(Requisitos, SeAplicanEnOrdenConSusTextos) {
  // Together the rows pin the order: arguments, write lock, session, role, station. With
  // escritura_rota, escritura_con_dato fails the first three at once and must report the missing
  // x; escritura_y_gerente, whose arguments are fine, reports the lock instead.
  const Caso casos[] = {
      {Situacion::sin_sesion, "solo_sesion", "{}", SIN_SESION.c_str()},
      {Situacion::sin_sesion, "solo_gerente", "{}", SIN_SESION.c_str()},
      {Situacion::sin_sesion, "gerente_en_central", "{}", SIN_SESION.c_str()},
      {Situacion::sin_sesion, "sesion_tomada", "{}", nullptr},
      {Situacion::gerente, "solo_gerente", "{}", nullptr},
      {Situacion::gerente, "gerente_en_central", "{}", nullptr},
      {Situacion::cajero, "solo_sesion", "{}", nullptr},
      {Situacion::cajero, "solo_gerente", "{}", NO_GERENTE.c_str()},
      {Situacion::cajero, "sesion_en_central", "{}", nullptr},
      // the role is checked before the station
      {Situacion::cajero_terminal, "gerente_en_central", "{}", NO_GERENTE.c_str()},
      {Situacion::cajero_terminal, "sesion_en_central", "{}", TERMINAL.c_str()},
      {Situacion::gerente_terminal, "gerente_en_central", "{}", TERMINAL.c_str()},
      {Situacion::gerente_terminal, "solo_gerente", "{}", nullptr},
      // the write lock comes before the session; the arguments before any lock
      {Situacion::escritura_rota, "escritura_y_gerente", "{}", ESCRITURA.c_str()},
      {Situacion::escritura_rota, "solo_sesion", "{}", SIN_SESION.c_str()},
      {Situacion::escritura_rota, "escritura_con_dato", "{}",
       "invalid args `x` for command `escritura_con_dato`: command escritura_con_dato missing required key x"},
      {Situacion::sesion_rota, "solo_sesion", "{}", OCUPADA.c_str()},
      {Situacion::sesion_rota, "sesion_tomada", "{}", OCUPADA.c_str()},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.comando) + " in situation " + std::to_string(static_cast<int>(c.situacion)));
    // Built anew for each case, since preparar poisons locks, changes the role and switches
    // sessions, and none of that may leak into the next row.
    Estacion e;
    preparar(e, c.situacion);
    corridas = 0;
    auto r = despachar_en(filas, e.estado, c.comando, c.args);
    // A refusal is still a value, with ok false and the text filled in, so the result has to be
    // present before either is read.
    ASSERT_TRUE(r.has_value());
    if (c.esperado) {
      EXPECT_FALSE(r->ok);
      EXPECT_EQ(r->texto, c.esperado);
      EXPECT_EQ(corridas, 0);
    } else {
      EXPECT_TRUE(r->ok) << r->texto;
      EXPECT_EQ(corridas, 1);
    }
  }
}

// A station record that exists but of which nothing opens must not read as "not a terminal".
TEST_F(Requisitos, ElRegistroDelEquipoIlegibleCierraElPaso) {
  Estacion e;
  const auto ruta = e.dir() / equipo::ARCHIVO;
  // Opening with both in and out requires an existing file and does not truncate it, so everything
  // but the altered byte is preserved.
  std::fstream f(ruta, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(almacen::CABECERA + 3));
  char b = 0;
  f.seekg(static_cast<std::streamoff>(almacen::CABECERA + 3));
  f.read(&b, 1);
  // XOR with a nonzero mask changes the byte whatever it held. Its offset lies past CABECERA, so
  // the header stays intact and the damage falls in what follows.
  b = static_cast<char>(b ^ 0x40);
  // The read moved the position on by one, and a file stream also needs a seek between reading and
  // writing.
  f.seekp(static_cast<std::streamoff>(almacen::CABECERA + 3));
  f.write(&b, 1);
  // Closing flushes the altered byte to disk before the dispatcher reads the record.
  f.close();
  corridas = 0;
  // The session is still the manager's, so the role check passes and the refusal can only come
  // from the damaged record.
  auto r = despachar_en(filas, e.estado, "gerente_en_central", "{}");
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->ok);
  EXPECT_EQ(r->texto, almacen::TEXTO_AUTENTICACION);
  EXPECT_EQ(corridas, 0);
  // Through the real table too: a provider secret cannot be changed past an unreadable record.
  EXPECT_EQ(e.error("guardar_secreto", {{"nombre", "stripe_lector"}, {"valor", "tmr_Hq7Lk2"}}),
            almacen::TEXTO_AUTENTICACION);
  // Commands that may run on a terminal are not stopped by it.
  EXPECT_TRUE(e.llamar("estado_secretos").ok);
}

TEST(TablaDeComandos, NombresUnicosDentroDelLargoYLasClavesDelPuente) {
  std::ifstream f(std::string(VELKORA_RAIZ) + "/ui/src/puente/comandos.json");
  ASSERT_TRUE(f) << "ui/src/puente/comandos.json";
  const auto puente = registro::Json::parse(f);
  // Holds views rather than copies, so the row names must outlive the loop: the reverse check at
  // the end looks them up again.
  std::set<std::string_view> vistos;
  for (const auto& fila : main::tabla()) {
    SCOPED_TRACE(std::string(fila.nombre));
    EXPECT_TRUE(vistos.insert(fila.nombre).second) << "two rows share the name";
    EXPECT_GE(fila.nombre.size(), comandos::NOMBRE_MINIMO);
    EXPECT_LE(fila.nombre.size(), comandos::NOMBRE_MAXIMO);
    std::vector<std::string> claves;
    // Unused key slots in a row are empty and are skipped, leaving only the keys the command
    // takes.
    for (auto k : fila.claves)
      if (!k.empty()) claves.emplace_back(k);
    // Vector comparison depends on order, so the lists in the JSON file must be sorted too: valor,
    // nombre in a row is compared as nombre, valor.
    std::sort(claves.begin(), claves.end());
    // ASSERT ends the test here, so the lookup below never indexes a command that is absent from
    // the file.
    ASSERT_TRUE(puente.contains(std::string(fila.nombre))) << "the bridge does not send this command";
    EXPECT_EQ(puente[std::string(fila.nombre)].get<std::vector<std::string>>(), claves);
  }
  // And the other way: the bridge sends nothing the backend has no row for.
  for (auto it = puente.begin(); it != puente.end(); ++it) EXPECT_TRUE(vistos.contains(it.key())) << it.key();
}

}  // namespace
