/*
 * Exercises the user commands end to end on a station with one manager: who may call them, what
 * they store, and what they leave in the audit log and the key file. A user has a record plus,
 * when they hold a code, a wrapping in the key file, and the tests follow both because they can
 * differ. Deactivating removes the wrapping, reactivating does not restore it, and a new code adds
 * one. Most sequences depend on the manager's session, so it is reopened after someone else signs
 * in.
 */
#include "base/hex.hpp"
#include "usuarios.hpp"

#include <gtest/gtest.h>

#include "acceso.hpp"
#include "almacen.hpp"
#include "apoyo/estacion.hpp"
#include "usuarios.hpp"

#include <openssl/rand.h>

#include "base/reloj.hpp"

namespace {

// Sign-in receives a code and no login, so the people in a test need different codes.
const std::string CODIGO_BETO = "246813579024";
const std::string CODIGO_CARLA = "135792468013";

// One command with its arguments, kept as data so that the same calls can be repeated under
// different conditions.
struct Llamada {
  const char* comando;
  registro::Json args;
};

// The arguments are complete, because a missing key is refused by the command layer before the
// guards under test are reached.
std::vector<Llamada> las_cinco(const std::string& id) {
  return {
      {"crear_usuario",
       {{"usuario", "zoe"}, {"nombre", "Zoe"}, {"rol", "cajero"}, {"contrasena", "975318642097"}, {"cajaAsignada", ""}}},
      {"listar_usuarios", registro::Json::object()},
      {"cambiar_estado_usuario", {{"id", id}, {"activo", false}}},
      {"asignar_caja", {{"id", id}, {"caja", ""}}},
      {"poner_contrasena_usuario", {{"id", id}, {"contrasena", "975318642097"}}},
  };
}

// Runs the five commands as a cashier, without a session, and then as a manager with the write
// lock poisoned. The first two must fail on the same text for every command.
TEST(UsuariosComandos, Guardas) {
  Estacion e;
  const std::string beto = e.crear("beto", "cajero", CODIGO_BETO);

  struct Caso {
    const char* quien;
    std::function<void()> preparar;
    std::string texto;
  };
  const std::vector<Caso> casos = {
      {"cajero", [&] { e.entrar(CODIGO_BETO); }, "hace falta ser gerente para esto"},
      {"sin sesión", [&] { e.ok("cerrar_sesion"); }, "no hay sesión abierta en este equipo"},
  };
  for (const auto& caso : casos) {
    // Every case starts from a manager session, so the state left by the previous one does not
    // decide the result.
    e.entrar(Estacion::CODIGO_GERENTE);
    caso.preparar();
    // Nothing at all is written: no audit event, no user record, no key-file change.
    std::vector<std::string> antes;
    // Whole file contents are compared, so even an audit event for a refused attempt would show
    // up.
    for (const char* f : {"auditoria.vlk", "usuarios.vlk", "clave.vlk"}) antes.push_back(e.carpeta.leer(f));
    for (const auto& l : las_cinco(beto)) EXPECT_EQ(e.error(l.comando, l.args), caso.texto) << caso.quien << " " << l.comando;
    std::vector<std::string> despues;
    for (const char* f : {"auditoria.vlk", "usuarios.vlk", "clave.vlk"}) despues.push_back(e.carpeta.leer(f));
    EXPECT_TRUE(antes == despues) << caso.quien;
  }
  // The last case closed the session; without a manager the commands below would be refused before
  // the write lock mattered.
  e.entrar(Estacion::CODIGO_GERENTE);

  // A poisoned write lock refuses the changing commands and not the listing.
  e.estado.escritura.envenenar();
  for (const auto& l : las_cinco(beto)) {
    // Wrapped in std::string so that the characters are compared and not the two pointers.
    if (std::string(l.comando) == "listar_usuarios") {
      EXPECT_TRUE(e.llamar(l.comando, l.args).ok);
    } else {
      EXPECT_EQ(e.error(l.comando, l.args), "hay otra operación de escritura en curso") << l.comando;
    }
  }
}

TEST(UsuariosComandos, CrearYListar) {
  Estacion e;
  const auto antes = acceso::leer_archivo(e.dir())->envolturas.size();
  // The login is trimmed and put in lower case before it is stored, giving beto.paz, while the
  // audit event keeps the text as it was typed.
  auto u = e.ok("crear_usuario", {{"usuario", "  Beto.Paz "},
                                  {"nombre", "Beto Paz"},
                                  {"rol", "cajero"},
                                  {"contrasena", CODIGO_BETO},
                                  {"cajaAsignada", ""}});
  EXPECT_EQ(u["usuario"], "beto.paz");
  EXPECT_EQ(u["activo"], true);
  EXPECT_EQ(u["creado_por"], e.gerente_id);
  EXPECT_FALSE(u.contains("verificador"));
  auto archivo = *acceso::leer_archivo(e.dir());
  ASSERT_EQ(archivo.envolturas.size(), antes + 1);
  // The new wrapping goes at the end and is tied to the normalised login, not to the typed one.
  EXPECT_EQ(archivo.envolturas.back().referencia, acceso::referencia("beto.paz"));
  auto ev = e.auditoria();
  EXPECT_EQ(ev.back().accion, "crear");
  EXPECT_EQ(ev.back().fase, "completada");
  EXPECT_EQ(ev.back().entidad_id, "  Beto.Paz ");
  EXPECT_EQ(ev.back().datos_canonicos, R"({"caja":"","rol":"cajero"})");

  // The same login in other case and with blanks is refused; only the audit pair is written.
  const std::string clave = e.carpeta.leer("clave.vlk");
  EXPECT_EQ(e.error("crear_usuario", {{"usuario", "BETO.PAZ "},
                                      {"nombre", "Otro"},
                                      {"rol", "gerente"},
                                      {"contrasena", CODIGO_CARLA},
                                      {"cajaAsignada", ""}}),
            "ya hay un usuario con ese nombre de acceso");
  ev = e.auditoria();
  // A refusal inside the command still leaves two events, iniciada and then fallida, so the
  // attempt is on record although nothing was created.
  EXPECT_EQ(ev[ev.size() - 2].fase, "iniciada");
  EXPECT_EQ(ev.back().fase, "fallida");
  EXPECT_EQ(ev.back().entidad_id, "BETO.PAZ ");
  EXPECT_EQ(e.carpeta.leer("clave.vlk"), clave);

  // A missing argument is refused by the command layer before anything runs.
  EXPECT_EQ(e.error("crear_usuario", {{"usuario", "x"}, {"nombre", "X"}, {"rol", "cajero"}, {"contrasena", "1"}}),
            "invalid args `cajaAsignada` for command `crear_usuario`: command crear_usuario missing required key "
            "cajaAsignada");

  auto lista = e.ok("listar_usuarios");
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0]["usuario"], "ana");
  EXPECT_EQ(lista[1]["usuario"], "beto.paz");
  // Searches the whole text of the list, so the field may not appear at any depth.
  EXPECT_EQ(lista.dump().find("verificador"), std::string::npos);

  // The new person signs in with their code.
  e.entrar(CODIGO_BETO);
  EXPECT_EQ(e.error("listar_usuarios"), "hace falta ser gerente para esto");
}

// Follows one cashier through leaving, receiving a code while inactive, returning and receiving
// another code. The count of wrappings starts at 2, the manager's and the cashier's, and drops to
// 1 whenever the cashier is deactivated.
TEST(UsuariosComandos, BajaAltaYCodigoNuevo) {
  Estacion e;
  const std::string beto = e.crear("beto", "cajero", CODIGO_BETO);
  ASSERT_EQ(e.envolturas_usuario(), 2u);

  auto baja = e.ok("cambiar_estado_usuario", {{"id", beto}, {"activo", false}});
  EXPECT_EQ(baja["activo"], false);
  EXPECT_EQ(e.envolturas_usuario(), 1u);
  EXPECT_EQ(e.auditoria().back().datos_canonicos, R"({"activo":false})");
  // A code that opens nothing leaves the manager's session in place: the next commands run without
  // signing in again.
  EXPECT_EQ(e.error("abrir_sesion", {{"codigo", CODIGO_BETO}}), "ese código no abre esta caja");

  // Deactivating again: the person has no wrapping, the key file is not rewritten.
  const std::string clave = e.carpeta.leer("clave.vlk");
  e.ok("cambiar_estado_usuario", {{"id", beto}, {"activo", false}});
  EXPECT_EQ(e.carpeta.leer("clave.vlk"), clave);

  // A code given to an inactive person opens the key but sign-in refuses them.
  e.ok("poner_contrasena_usuario", {{"id", beto}, {"contrasena", CODIGO_CARLA}});
  EXPECT_EQ(e.envolturas_usuario(), 2u);
  EXPECT_EQ(e.error("abrir_sesion", {{"codigo", CODIGO_CARLA}}), "ese usuario está dado de baja");
  e.entrar(Estacion::CODIGO_GERENTE);

  // Reactivation gives no wrapping back.
  e.ok("cambiar_estado_usuario", {{"id", beto}, {"activo", false}});
  auto alta = e.ok("cambiar_estado_usuario", {{"id", beto}, {"activo", true}});
  EXPECT_EQ(alta["activo"], true);
  EXPECT_EQ(e.envolturas_usuario(), 1u);
  EXPECT_EQ(e.error("abrir_sesion", {{"codigo", CODIGO_CARLA}}), "ese código no abre esta caja");
  e.entrar(Estacion::CODIGO_GERENTE);
  auto u = e.ok("poner_contrasena_usuario", {{"id", beto}, {"contrasena", CODIGO_BETO}});
  EXPECT_EQ(e.auditoria().back().datos_canonicos, R"({"por_gerencia":true})");
  EXPECT_EQ(e.auditoria().back().accion, "restablecer_contrasena");
  // Signing in needs both an active record and a wrapping, and this is the first point since the
  // deactivation where the cashier has the two.
  e.entrar(CODIGO_BETO);

  e.entrar(Estacion::CODIGO_GERENTE);
  EXPECT_EQ(e.error("cambiar_estado_usuario", {{"id", "no-existe"}, {"activo", false}}), "ese usuario no existe");
}

// Covers two separate rules: the last active manager cannot be deactivated, and neither can the
// last person whose code opens the station.
TEST(UsuariosComandos, NadieSeQuedaSinAbrirLaCaja) {
  Estacion e;
  // The only manager cannot leave, before the key file is even read.
  std::filesystem::rename(e.dir() / "clave.vlk", e.dir() / "clave.aparte");
  EXPECT_EQ(e.error("cambiar_estado_usuario", {{"id", e.gerente_id}, {"activo", false}}),
            "no se puede dar de baja al único gerente activo");
  std::filesystem::rename(e.dir() / "clave.aparte", e.dir() / "clave.vlk");

  // A second manager without a wrapping: the first holds the only one and must stay.
  const std::string bruno = e.crear("bruno", "gerente", CODIGO_BETO);
  // Deactivating and reactivating leaves an active manager with no wrapping. The first rule is
  // then satisfied by two managers, and the refusal below can come just from the second.
  e.ok("cambiar_estado_usuario", {{"id", bruno}, {"activo", false}});
  e.ok("cambiar_estado_usuario", {{"id", bruno}, {"activo", true}});
  const std::string clave = e.carpeta.leer("clave.vlk");
  EXPECT_EQ(e.error("cambiar_estado_usuario", {{"id", e.gerente_id}, {"activo", false}}),
            "no se puede dejar el equipo sin ninguna persona que lo abra");
  EXPECT_EQ(e.carpeta.leer("clave.vlk"), clave);
  auto lista = e.ok("listar_usuarios");
  EXPECT_EQ(lista[0]["activo"], true);

  // Once the other manager has a code, the first may deactivate themself; the session stays.
  e.ok("poner_contrasena_usuario", {{"id", bruno}, {"contrasena", CODIGO_CARLA}});
  e.ok("cambiar_estado_usuario", {{"id", e.gerente_id}, {"activo", false}});
  // The deactivated manager's open session can still list users, although their code no longer
  // signs in.
  EXPECT_TRUE(e.ok("listar_usuarios").is_array());
  EXPECT_EQ(e.error("abrir_sesion", {{"codigo", Estacion::CODIGO_GERENTE}}), "ese código no abre esta caja");
}

// The wrapping is removed before the user record is saved. A failure between the two therefore
// leaves a person listed as active whose code is already useless, and repeating the command
// finishes the job.
TEST(UsuariosComandos, UnaBajaQueNoSeAnotaDejaAlUsuarioSinCodigoYSeRepite) {
  Estacion e;
  const std::string beto = e.crear("beto", "cajero", CODIGO_BETO);
  // Durable writes of the deactivation: the "iniciada" event, then the user record.
  almacen::sonda::armar(almacen::sonda::Falla::escribir, 2);
  const std::string texto = e.error("cambiar_estado_usuario", {{"id", beto}, {"activo", false}});
  // Disarmed before the checks, since the sign-in and the repeated command must be able to write.
  almacen::sonda::desarmar();
  EXPECT_TRUE(texto.starts_with("no se pudo escribir: ")) << texto;
  // Still listed as active, but the code no longer opens the station.
  EXPECT_EQ(e.ok("listar_usuarios")[1]["activo"], true);
  EXPECT_EQ(e.envolturas_usuario(), 1u);
  EXPECT_EQ(e.error("abrir_sesion", {{"codigo", CODIGO_BETO}}), "ese código no abre esta caja");
  e.entrar(Estacion::CODIGO_GERENTE);
  // The same command again completes the change.
  EXPECT_EQ(e.ok("cambiar_estado_usuario", {{"id", beto}, {"activo", false}})["activo"], false);
}

TEST(UsuariosComandos, AsignarCaja) {
  Estacion e;
  const std::string beto = e.crear("beto", "cajero", CODIGO_BETO, " abc");
  EXPECT_EQ(e.ok("listar_usuarios")[1]["caja_asignada"], " abc");  // as received at creation
  // One below and one above the accepted length of 64.
  for (std::size_t n : {63u, 65u})
    EXPECT_EQ(e.error("asignar_caja", {{"id", beto}, {"caja", std::string(n, 'z')}}),
              "el identificador de la caja no tiene el largo esperado");
  auto u = e.ok("asignar_caja", {{"id", beto}, {"caja", std::string(64, 'z')}});
  EXPECT_EQ(u["caja_asignada"], std::string(64, 'z'));
  EXPECT_EQ(e.auditoria().back().entidad, "caja_usuario");
  EXPECT_EQ(e.auditoria().back().datos_canonicos, "{\"caja\":\"" + std::string(64, 'z') + "\"}");
  // The code opens the key, but the assigned identifier is not this station's, so sign-in is
  // refused at a later step with its own text.
  EXPECT_EQ(e.error("abrir_sesion", {{"codigo", CODIGO_BETO}}), "ese usuario no tiene habilitada esta caja");
  e.entrar(Estacion::CODIGO_GERENTE);
  // Blanks skip the length rule and count as no assignment, so the cashier can sign in here again.
  e.ok("asignar_caja", {{"id", beto}, {"caja", "   "}});
  e.entrar(CODIGO_BETO);
}

// Forces a collision between a new identifier and the manager's. The command must draw again, or
// the new cashier would share or replace the manager's record.
TEST(UsuariosComandos, UnIdentificadorRepetidoSeSorteaDeNuevo) {
  Estacion e;
  // The first 8-byte draw after this point repeats the manager's identifier.
  const auto repetido = *hex::de_hex(e.gerente_id);
  bool dado = false;
  reloj::fijar_azar([&](std::span<std::uint8_t> b) {
    // The flag limits the repeat to one draw; without it every new attempt would collide again.
    // Draws of other sizes go to the real generator.
    if (b.size() == 8 && !dado) {
      dado = true;
      std::copy(repetido.begin(), repetido.end(), b.begin());
      return;
    }
    RAND_bytes(b.data(), static_cast<int>(b.size()));
  });
  const std::string beto = e.crear("beto", "cajero", CODIGO_BETO);
  // The callback refers to local variables, so it is removed before they go out of scope.
  reloj::fijar_azar({});
  // Confirms that the repeated bytes were really handed out; otherwise the checks below would pass
  // without any collision.
  EXPECT_TRUE(dado);
  EXPECT_NE(beto, e.gerente_id);
  auto lista = e.ok("listar_usuarios");
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0]["id"], e.gerente_id);
  EXPECT_EQ(lista[0]["rol"], "gerente");
}

}  // namespace
