/*
 * Drives the session commands through the dispatcher as the page does: first setup, sign-in and
 * sign-out, lock-out, change of code and recovery. The fixture owns a temporary directory and the
 * program state over it, and replies arrive as JSON text or an error text. Tests copy the data key
 * while a session is open, then use it to open their own store on the directory and read the audit
 * log or add users, even after the session is closed. Several tests remove, swap or rename files
 * to see what setup and sign-in do with an incomplete directory.
 */
#include <gtest/gtest.h>

#include <map>

#include <string>
#include <vector>

#include "base/hex.hpp"
#include "acceso.hpp"
#include "almacen.hpp"
#include "apoyo/carpeta.hpp"
#include "auditoria.hpp"
#include "intentos.hpp"
#include "main.hpp"
#include "usuarios.hpp"

namespace fs = std::filesystem;
using registro::Json;

namespace {

// Twelve digits that are neither a running sequence nor one digit repeated, as both of those are
// refused.
constexpr const char* CODIGO = "482915730461";
// The same two halves in the other order: a different code that meets the same rules.
constexpr const char* OTRO_CODIGO = "730461482915";

// The session commands as the page calls them, on a fresh data directory.
class Sesiones : public ::testing::Test {
 protected:
  // Must stay before estado, which is built from its path; members are also destroyed in reverse,
  // so the state goes before the directory does.
  CarpetaTemporal dir;
  main::Estado estado{dir.ruta()};

  // The dispatcher gives no value when it has no such command. That fails the test, and a failed
  // reply stands in so that the callers below need no special case.
  main::Respuesta llamar(std::string_view comando, const Json& args = Json::object()) {
    auto r = main::despachar(estado, comando, args.dump());
    EXPECT_TRUE(r.has_value()) << comando;
    return r ? *r : main::Respuesta{false, "sin comando"};
  }
  // Expects success and returns the parsed reply. After a failure it returns null, so lookups that
  // follow may fail as well; the first message is the one to read.
  Json ok(std::string_view comando, const Json& args = Json::object()) {
    auto r = llamar(comando, args);
    EXPECT_TRUE(r.ok) << comando << ": " << r.texto;
    return r.ok ? Json::parse(r.texto) : Json();
  }
  // Expects a refusal and returns its text; an unexpected success is printed and gives an empty
  // text.
  std::string error(std::string_view comando, const Json& args = Json::object()) {
    auto r = llamar(comando, args);
    EXPECT_FALSE(r.ok) << comando << " answered " << r.texto;
    return r.ok ? "" : r.texto;
  }
  // Runs the first setup with valid values. It leaves the new manager's session open, and the
  // tests rely on that to call clave() straight afterwards.
  Json configurar(std::string negocio = "Kiosco Sol", std::string usuario = "Ana") {
    return ok("configurar_equipo",
              {{"negocio", negocio}, {"nombre", "Ana Pérez"}, {"usuario", usuario}, {"contrasena", CODIGO}});
  }

  // Copies the data key out of the open session while holding the session lock. With no session,
  // or when the lock cannot be taken, it returns an empty secret, so call it before signing out.
  Secreto clave() {
    auto g = estado.sesion.tomar();
    return g && **g ? (**g)->clave.copia() : Secreto();
  }
  // The audit log as "action:phase" lines, read with the data key.
  std::vector<std::string> auditoria(const Secreto& k) {
    // A store of its own, so the log can be read with no session open. If the read fails the
    // result is an empty list, which the comparisons in the tests then reject.
    almacen::Almacen a(dir.ruta(), k.copia());
    auto ev = a.leer<auditoria::EventoAuditoria>(auditoria::ARCHIVO, auditoria::ETIQUETA);
    std::vector<std::string> r;
    if (ev)
      for (const auto& e : *ev) r.push_back(e.accion + ":" + e.fase);
    return r;
  }
  std::vector<auditoria::EventoAuditoria> eventos(const Secreto& k) {
    // Takes the value without checking for an error, so the key has to be the right one.
    almacen::Almacen a(dir.ruta(), k.copia());
    return a.leer<auditoria::EventoAuditoria>(auditoria::ARCHIVO, auditoria::ETIQUETA).valor();
  }
  // A cashier made directly through the users and the key file, as the user commands do.
  std::string cajero(const Secreto& k, const std::string& login, const std::string& codigo, const std::string& caja) {
    // Two steps are needed: the user record says who the person is and which station they may use,
    // while dar_acceso adds the data key under their code to the key file. Without the second, the
    // code would open nothing.
    almacen::Almacen a(dir.ruta(), k.copia());
    auto u = usuarios::crear(a, {login, "Cajero", "cajero", codigo, caja, "x"});
    EXPECT_TRUE(u.ok());
    EXPECT_TRUE(acceso::dar_acceso(dir.ruta(), login, codigo, k).ok());
    return u.ok() ? u->id : "";
  }
};

}  // namespace

TEST_F(Sesiones, ConfiguracionInicialYSusRechazos) {
  EXPECT_EQ(ok("estado_acceso").dump(), R"({"configurado":false,"abierto":false,"usuario":null})");
  EXPECT_EQ(error("entorno"), "no hay sesión abierta en este equipo");
  const std::string negocio = "el nombre del negocio es obligatorio y va hasta 80 caracteres";
  // Each case breaks one rule and leaves the other fields valid, so the expected text can have one
  // cause.
  struct Caso {
    std::string negocio, nombre, usuario, contrasena, error;
  } casos[] = {
      {"Sol", "Ana", "an", CODIGO, "el nombre de acceso tiene que tener entre 3 y 32 caracteres"},
      {"Sol", "", "ana", CODIGO, "el nombre de la persona es obligatorio y va hasta 60 caracteres"},
      {"Sol", "Ana", "ana", "123456789012", "ese código es una secuencia seguida; poné otro"},
      {"  " + std::string(79, 'n') + "  ", "Ana", "ana", CODIGO, negocio},
      {"    ", "Ana", "ana", CODIGO, negocio},
  };
  // The name of 79 letters has two blanks on either side, 83 characters in total. It is refused,
  // so the limit of 80 applies before trimming; trimmed first, it would fit.
  for (const auto& c : casos)
    EXPECT_EQ(error("configurar_equipo", {{"negocio", c.negocio}, {"nombre", c.nombre}, {"usuario", c.usuario},
                                          {"contrasena", c.contrasena}}),
              c.error);
  // Setup checks everything before its first write, so five refusals leave no file behind.
  EXPECT_TRUE(fs::is_empty(dir.ruta()));

  Json c = configurar(" Kiosco Sol ");
  const std::string recuperacion = c["codigo_recuperacion"];
  // Six groups of four characters and five dashes: 24 + 5 = 29.
  EXPECT_EQ(recuperacion.size(), 29u);
  EXPECT_EQ(c["usuario"]["usuario"], "ana");
  EXPECT_EQ(c["usuario"]["rol"], "gerente");
  EXPECT_EQ(c["usuario"]["creado_por"], "configuración inicial");
  // What the page receives about a user must not include the stored verifier of the code.
  EXPECT_FALSE(c["usuario"].contains("verificador"));
  Json e = ok("estado_acceso");
  EXPECT_TRUE(e["configurado"]);
  EXPECT_TRUE(e["abierto"]);
  EXPECT_EQ(e["usuario"], c["usuario"]);

  Json ent = ok("entorno");
  EXPECT_EQ(ent["sistema"], "linux");
  EXPECT_EQ(ent["version"], "1.2.0");
  EXPECT_EQ(ent["ruta_datos"], (dir.ruta() / "movimientos.vlk").string());
  const std::string terminal = ent["terminal_id"];
  EXPECT_EQ(terminal.size(), 64u);

  const Secreto k = clave();
  EXPECT_EQ(auditoria(k), (std::vector<std::string>{"configurar:iniciada", "configurar:completada"}));
  const auto ev = eventos(k);
  // The business name was given with blanks around it and is kept without them.
  EXPECT_EQ(ev[0].negocio_id, "Kiosco Sol");
  EXPECT_EQ(ev[0].usuario_id, c["usuario"]["id"]);
  // The event must carry the same station identifier that "entorno" reports, although it was
  // written during the setup that created it.
  EXPECT_EQ(ev[0].terminal_id, terminal);
  EXPECT_EQ(ev[0].entidad, "equipo");
  EXPECT_EQ(ev[0].entidad_id, terminal);
  EXPECT_EQ(ev[0].datos_canonicos, R"({"rol_inicial":"gerente"})");

  EXPECT_EQ(error("configurar_equipo", {{"negocio", "Otro"}, {"nombre", "Bea"}, {"usuario", "bea"}, {"contrasena", CODIGO}}),
            "este equipo ya está configurado");
}

TEST_F(Sesiones, EntrarSalirYBloqueo) {
  const std::string gerente = configurar()["usuario"]["id"];
  // Taken now because signing out drops the session from which it is copied.
  const Secreto k = clave();
  // The reply is a JSON null, which equals a default Json.
  EXPECT_EQ(ok("cerrar_sesion"), Json());
  EXPECT_FALSE(ok("estado_acceso")["abierto"]);
  EXPECT_EQ(ok("cerrar_sesion"), Json());  // without a session, still fine

  EXPECT_EQ(error("abrir_sesion", {{"codigo", "999999999998"}}), "ese código no abre esta caja");
  EXPECT_EQ(intentos::leer(dir.ruta()).fallidos, 1u);
  Json u = ok("abrir_sesion", {{"codigo", CODIGO}});
  EXPECT_EQ(u["id"], gerente);
  // A successful sign-in removes the file of failed attempts rather than writing a zero.
  EXPECT_FALSE(fs::exists(dir.ruta() / "intentos.json"));
  // Six events: neither the second sign-out without a session nor the wrong code has added any.
  EXPECT_EQ(auditoria(k), (std::vector<std::string>{"configurar:iniciada", "configurar:completada", "logout:iniciada",
                                                    "logout:completada", "login:iniciada", "login:completada"}));
  EXPECT_EQ(eventos(k)[4].datos_canonicos, R"({"resultado":"permitido"})");

  // Five wrong codes start the wait; then even the right one is refused and not tried.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(error("abrir_sesion", {{"codigo", "999999999998"}}), "ese código no abre esta caja");
  // rfind with position 0 tests for a prefix; the rest of the message is the remaining wait, which
  // varies.
  EXPECT_EQ(error("abrir_sesion", {{"codigo", CODIGO}}).rfind("demasiados códigos equivocados; hay que esperar ", 0), 0u);
  // Still five after six calls: an attempt refused during the wait is not counted, so insisting
  // does not raise the number.
  EXPECT_EQ(intentos::leer(dir.ruta()).fallidos, 5u);
  // Removing the file ends the wait, which lets the next part start from zero.
  fs::remove(dir.ruta() / "intentos.json");
  EXPECT_EQ(auditoria(k).size(), 6u);  // refused sign-ins write no event

  // A missing key file counts as a wrong code too.
  fs::rename(dir.ruta() / "clave.vlk", dir.ruta() / "aparte");
  EXPECT_EQ(error("abrir_sesion", {{"codigo", CODIGO}}), "no se pudo leer la clave: No such file or directory");
  // The count is one, since the file had just been removed.
  EXPECT_EQ(intentos::leer(dir.ruta()).fallidos, 1u);
  fs::rename(dir.ruta() / "aparte", dir.ruta() / "clave.vlk");
}

TEST_F(Sesiones, CajeroEnOtraCajaYCambioDeUsuario) {
  configurar();
  const Secreto k = clave();
  const std::string terminal = ok("entorno")["terminal_id"];
  // Tied to another station's identifier, while carla below is tied to this one. Their codes
  // differ in the last digit alone.
  cajero(k, "beto", "615243798012", std::string(64, 'a'));
  const std::string carla = cajero(k, "carla", "615243798013", terminal);
  ok("cerrar_sesion");
  const auto antes = auditoria(k).size();

  (void)intentos::probar(dir.ruta(), [] { return Resultado<int>(fallo("x")); });
  // One failed attempt was put on record just before. The code is right and opens the key file, so
  // the count is cleared; the station check comes afterwards and refuses the person.
  EXPECT_EQ(error("abrir_sesion", {{"codigo", "615243798012"}}), "ese usuario no tiene habilitada esta caja");
  EXPECT_FALSE(fs::exists(dir.ruta() / "intentos.json"));  // the right code already cleared the count
  EXPECT_EQ(auditoria(k).size(), antes);
  EXPECT_FALSE(ok("estado_acceso")["abierto"]);

  // A manager signs in, then the cashier of this station replaces them without a logout event.
  ok("abrir_sesion", {{"codigo", CODIGO}});
  // Signing in over an open session is allowed and replaces it.
  EXPECT_EQ(ok("abrir_sesion", {{"codigo", "615243798013"}})["id"], carla);
  EXPECT_EQ(ok("estado_acceso")["usuario"]["id"], carla);
  auto a = auditoria(k);
  // Compares just the events added since antes: two sign-ins of two events each, with no sign-out
  // between them.
  EXPECT_EQ(std::vector<std::string>(a.begin() + static_cast<long>(antes), a.end()),
            (std::vector<std::string>{"login:iniciada", "login:completada", "login:iniciada", "login:completada"}));
}

TEST_F(Sesiones, CambioDeCodigoPropio) {
  configurar();
  const Secreto k = clave();
  // The error does not say whether the user or the code was wrong.
  EXPECT_EQ(error("cambiar_mi_contrasena", {{"actual", "999999999998"}, {"nueva", OTRO_CODIGO}}),
            "usuario o contraseña incorrectos");
  EXPECT_EQ(intentos::leer(dir.ruta()).fallidos, 0u);  // not counted by the lock-out
  EXPECT_EQ(error("cambiar_mi_contrasena", {{"actual", CODIGO}, {"nueva", "111111111111"}}),
            "ese código es el mismo dígito repetido; poné otro");
  auto ev = eventos(k);
  // Two events from setup, then a pair for each refused change. Positions 2 and 3 are therefore
  // the start and the failure of the first attempt.
  ASSERT_EQ(ev.size(), 6u);
  EXPECT_EQ(ev[3].fase, "fallida");
  EXPECT_EQ(ev[3].datos_canonicos, R"({"error":"usuario o contraseña incorrectos"})");
  EXPECT_EQ(ev[2].datos_canonicos, R"({"propia":true})");

  ok("cambiar_mi_contrasena", {{"actual", CODIGO}, {"nueva", OTRO_CODIGO}});
  EXPECT_EQ(auditoria(k).back(), "cambiar_contrasena:completada");
  ok("cerrar_sesion");
  // The old code stops opening the station as soon as the change is done.
  EXPECT_EQ(error("abrir_sesion", {{"codigo", CODIGO}}), "ese código no abre esta caja");
  ok("abrir_sesion", {{"codigo", OTRO_CODIGO}});

  // The same code again moves the wrapping to the end of the key file.
  ok("cambiar_mi_contrasena", {{"actual", OTRO_CODIGO}, {"nueva", OTRO_CODIGO}});
  auto archivo = acceso::leer_archivo(dir.ruta());
  ASSERT_TRUE(archivo.ok());
  // The user's entry is last and the recovery entry comes first, so rewrapping replaced the user's
  // entry without touching the recovery one.
  EXPECT_EQ(archivo->envolturas.back().tipo, "usuario");
  EXPECT_EQ(archivo->envolturas.front().tipo, "recuperacion");

  ok("cerrar_sesion");
  EXPECT_EQ(error("cambiar_mi_contrasena", {{"actual", OTRO_CODIGO}, {"nueva", CODIGO}}),
            "no hay sesión abierta en este equipo");
}

TEST_F(Sesiones, Recuperacion) {
  const std::string primera = configurar()["codigo_recuperacion"];
  const std::string ana = ok("estado_acceso")["usuario"]["id"];
  const Secreto k = clave();
  const std::string beto = cajero(k, "beto", "615243798012", "");
  {
    almacen::Almacen a(dir.ruta(), k.copia());
    // The account is switched off but its record and its wrapping remain, so the refusal below is
    // about the state of the user, not about a user that does not exist.
    ASSERT_TRUE(usuarios::cambiar_estado(a, beto, false).ok());
  }
  const std::string clave_antes = dir.leer("clave.vlk");
  // The recovery code is the right one here, so it must not be used up by the failure; the success
  // further down depends on it.
  EXPECT_EQ(error("recuperar_acceso", {{"codigo", primera}, {"usuario", "beto"}, {"contrasena", OTRO_CODIGO}}),
            "el código no corresponde a un usuario activo");
  EXPECT_EQ(error("recuperar_acceso", {{"codigo", "AAAA-AAAA-AAAA-AAAA-AAAA-AAAA"}, {"usuario", "ana"},
                                       {"contrasena", OTRO_CODIGO}}),
            "el código de recuperación no abre este equipo");
  // Byte for byte the same key file: neither refused attempt has rewritten it.
  EXPECT_EQ(dir.leer("clave.vlk"), clave_antes);

  std::string minusculas = primera;
  for (auto& ch : minusculas) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // Lowercase letters and surrounding blanks are accepted in the recovery code, and the user name
  // is trimmed and lowercased too.
  Json nueva = ok("recuperar_acceso", {{"codigo", "  " + minusculas + " "}, {"usuario", " ANA "}, {"contrasena", OTRO_CODIGO}});
  // The reply is a bare string, the next recovery code, which takes the place of the one just
  // used.
  ASSERT_TRUE(nueva.is_string());
  const std::string segunda = nueva;
  EXPECT_NE(segunda, primera);
  EXPECT_TRUE(ok("estado_acceso")["abierto"]);  // the open session is left as it was
  auto ev = eventos(k);
  EXPECT_EQ(ev.back().accion, "recuperar_acceso");
  EXPECT_EQ(ev.back().fase, "completada");
  // The event is attributed to the recovered user, found by the name given and not by the open
  // session.
  EXPECT_EQ(ev.back().usuario_id, ana);
  EXPECT_EQ(ev.back().entidad_id, ana);

  // A recovery code works once: the same code that succeeded above no longer opens the key file.
  EXPECT_EQ(error("recuperar_acceso", {{"codigo", primera}, {"usuario", "ana"}, {"contrasena", CODIGO}}),
            "el código de recuperación no abre este equipo");
  ok("cerrar_sesion");
  EXPECT_EQ(error("abrir_sesion", {{"codigo", CODIGO}}), "ese código no abre esta caja");
  EXPECT_EQ(ok("abrir_sesion", {{"codigo", OTRO_CODIGO}})["id"], ana);
}

TEST_F(Sesiones, ClaveHuerfanaYAuditoriaPrevia) {
  // A key file without a users file is moved aside, not deleted, and the setup goes on.
  dir.escribir("clave.vlk", "{}");
  EXPECT_FALSE(ok("estado_acceso")["configurado"]);
  configurar();
  // The prefix searched for ends in a dot, so the new "clave.vlk" itself is not counted.
  int apartadas = 0;
  for (const auto& e : fs::directory_iterator(dir.ruta()))
    if (e.path().filename().string().rfind("clave.vlk.", 0) == 0) ++apartadas;
  EXPECT_EQ(apartadas, 1);

  // A users file lost on a station with an audit log: the setup is refused before writing.
  ok("cerrar_sesion");
  fs::remove(dir.ruta() / "usuarios.vlk");
  std::vector<std::pair<std::string, std::string>> antes;
  // Names and contents together, so a file added, removed or rewritten by the refused setup would
  // show in the comparison.
  for (const auto& e : fs::directory_iterator(dir.ruta())) antes.emplace_back(e.path().filename(), dir.leer(e.path().filename()));
  EXPECT_EQ(error("configurar_equipo", {{"negocio", "Otro"}, {"nombre", "Bea"}, {"usuario", "bea"}, {"contrasena", CODIGO}}),
            "este equipo ya tiene un registro de auditoría; no se puede configurar de nuevo sin perderlo");
  std::vector<std::pair<std::string, std::string>> despues;
  for (const auto& e : fs::directory_iterator(dir.ruta())) despues.emplace_back(e.path().filename(), dir.leer(e.path().filename()));
  EXPECT_EQ(antes, despues);
}

TEST_F(Sesiones, ConfiguracionInterrumpidaSeRehaceConOtraClave) {
  configurar("Sol", "ana");
  const std::string identidad_1 = ok("entorno")["terminal_id"];
  ok("cerrar_sesion");
  // What a setup that stopped before writing its key file leaves: records, no key file, no events.
  fs::remove(dir.ruta() / "clave.vlk");
  // Without this the second setup would be refused, as the previous test shows for a station with
  // an audit log.
  fs::remove(dir.ruta() / "auditoria.vlk");
  EXPECT_FALSE(ok("estado_acceso")["configurado"]);
  std::map<std::string, std::string> restos;
  // Kept in memory to compare with the files set aside, whose new names are not known beforehand.
  for (const char* log : {"usuarios.vlk", "identidad.vlk", "equipo.vlk"}) restos[log] = dir.leer(log);
  configurar("Sol", "bea");
  EXPECT_TRUE(ok("estado_acceso")["configurado"]);
  // The identity is created anew along with the key, as the old one cannot be opened under it.
  EXPECT_NE(ok("entorno")["terminal_id"], identidad_1);
  almacen::Almacen a(dir.ruta(), clave());
  auto lista = usuarios::listar(a).valor();
  ASSERT_EQ(lista.size(), 1u);  // the earlier manager no longer opens
  EXPECT_EQ(lista[0].usuario, "bea");
  // The earlier records, under a key that is gone, were set aside whole, not deleted.
  for (const auto& [log, bytes] : restos) {
    int apartados = 0;
    for (const auto& e : fs::directory_iterator(dir.ruta())) {
      const std::string nombre = e.path().filename().string();
      if (nombre.rfind(log + ".huerfano-", 0) != 0) continue;
      ++apartados;
      EXPECT_EQ(dir.leer(nombre), bytes) << nombre;
    }
    // Exactly one copy per log: none would mean lost records, and two would mean the same file was
    // set aside twice.
    EXPECT_EQ(apartados, 1) << log;
  }
}

TEST_F(Sesiones, IdentidadQueNoAbreImpideEntrar) {
  configurar();
  ok("cerrar_sesion");
  // The identity log replaced by one sealed under another key.
  fs::remove(dir.ruta() / "identidad.vlk");
  {
    Secreto otra(32);
    almacen::Almacen a(dir.ruta(), std::move(otra));
    // With no identity file present, loading writes a new one, here sealed under this other key.
    // The station's own key then cannot open it.
    ASSERT_TRUE(equipo::Identificacion::cargar(a).ok());
  }
  // The code is correct, so the refusal comes from the identity: replacing it silently would turn
  // this into another station in the records.
  EXPECT_EQ(error("abrir_sesion", {{"codigo", CODIGO}}),
            "la identidad local no se puede abrir; no se crea otra para no cambiar el identificador de esta caja");
}

TEST_F(Sesiones, CerrojoDeSesionInutilizable) {
  configurar();
  ok("cerrar_sesion");
  // Simulates a session lock that can no longer be taken. The access state still answers and
  // reports a closed session, while the commands that need the session return an error.
  estado.sesion.envenenar();
  EXPECT_FALSE(ok("estado_acceso")["abierto"]);
  EXPECT_TRUE(ok("estado_acceso")["configurado"]);
  EXPECT_EQ(error("entorno"), "sesión ocupada");
  EXPECT_EQ(error("cerrar_sesion"), "sesión ocupada");
  EXPECT_EQ(error("abrir_sesion", {{"codigo", CODIGO}}), "sesión ocupada");
  EXPECT_EQ(error("cambiar_mi_contrasena", {{"actual", CODIGO}, {"nueva", OTRO_CODIGO}}), "sesión ocupada");
  // Recovery gets as far as the write lock even with the session lock unusable, so this second
  // lock has to be spoiled to see its own error.
  estado.escritura.envenenar();
  EXPECT_EQ(error("recuperar_acceso", {{"codigo", "x"}, {"usuario", "ana"}, {"contrasena", OTRO_CODIGO}}),
            "hay otra operación de escritura en curso");
}

TEST_F(Sesiones, NingunSecretoQuedaEnClaroEnDisco) {
  const std::string recuperacion_1 = configurar()["codigo_recuperacion"];
  const Secreto k = clave();
  const std::string beto = cajero(k, "beto", "615243798012", "");
  ok("cambiar_mi_contrasena", {{"actual", CODIGO}, {"nueva", OTRO_CODIGO}});
  // Recovery sets a third code, so the list below covers codes that were replaced as well as those
  // in force.
  const std::string recuperacion_2 = ok("recuperar_acceso", {{"codigo", recuperacion_1}, {"usuario", "ana"}, {"contrasena", "574839201746"}});
  ok("cerrar_sesion");
  ok("abrir_sesion", {{"codigo", "615243798012"}});
  // A wrong code writes the attempts file, which must not contain what was typed.
  error("abrir_sesion", {{"codigo", "999999999998"}});
  ok("cerrar_sesion");

  const std::string clave_hex = hex::a_hex(k.bytes());
  // The data key is searched for both as hexadecimal text and as raw bytes, since either form on
  // disk would open the records.
  const std::vector<std::string> prohibidos = {CODIGO, OTRO_CODIGO, "574839201746", "615243798012", "999999999998",
                                                recuperacion_1, recuperacion_2, clave_hex, std::string(k.texto())};
  int archivos = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir.ruta())) {
    if (!e.is_regular_file()) continue;
    ++archivos;
    const std::string contenido = dir.leer(fs::relative(e.path(), dir.ruta()).string());
    for (const auto& p : prohibidos) EXPECT_EQ(contenido.find(p), std::string::npos) << e.path() << " holds a secret";
  }
  // Guards against a search that passes because it looked at hardly any files.
  EXPECT_GE(archivos, 5);
  (void)beto;
}

TEST_F(Sesiones, VerificarAuditoriaPorElDespachador) {
  EXPECT_EQ(error("verificar_auditoria"), "no hay sesión abierta en este equipo");
  configurar();
  auto k = clave();
  auto r = ok("verificar_auditoria");
  EXPECT_EQ(r["valida"], true);
  // The events are read after the command, so equal totals also show that verifying adds no event
  // of its own.
  EXPECT_EQ(r["total"], eventos(k).size());
  // The reported head is the hash of the last event, the end of the chain.
  EXPECT_EQ(r["cabeza"], eventos(k).back().hash);

  cajero(k, "beto", OTRO_CODIGO, "");
  ok("cerrar_sesion");
  ok("abrir_sesion", {{"codigo", OTRO_CODIGO}});
  // The cashier has a valid session, so what is refused here is the role.
  EXPECT_EQ(error("verificar_auditoria"), "hace falta ser gerente para esto");
}
