/*
 * Finds and prepares the data directory, and turns a call by name with JSON text into one command
 * run. despachar searches the command table through despachar_en, which parses the arguments and
 * calls the row's function pointer; that generated function reads each argument by its key and
 * runs the command with the shared state. An unknown name gives no value, while bad arguments and
 * failed commands give a reply with ok false.
 */
#include "main.hpp"

#include "acceso.hpp"
#include "auditoria.hpp"
#include "equipo.hpp"
#include "respaldos.hpp"
#include "secretos.hpp"
#include "usuarios.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace main {

namespace fs = std::filesystem;

// An unset, empty or relative XDG_DATA_HOME is passed over in favour of HOME, but a relative HOME
// is an error, as the result would depend on the working directory. With XDG_DATA_HOME at /srv/d
// the answer is /srv/d/ plus IDENTIFICADOR. Nothing is created here.
Resultado<fs::path> resolver_directorio_datos() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / IDENTIFICADOR;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return fallo("sin directorio de datos: no se conoce la carpeta personal (HOME)");
  if (!fs::path(home).is_absolute())
    return fallo("sin directorio de datos: la carpeta personal no es una ruta absoluta: " + std::string(home));
  return fs::path(home) / ".local" / "share" / IDENTIFICADOR;
}

Resultado<fs::path> preparar_directorio(const fs::path& dir) {
  std::error_code ec;
  // A directory that already exists is no error, so this can run at each start.
  fs::create_directories(dir, ec);
  if (ec) return fallo(ec.message());
  if (!fs::is_directory(dir, ec)) return fallo(std::strerror(ENOTDIR));
  ::chmod(dir.c_str(), 0700);  // owner only; a failure here must not stop the program
  return dir;
}

std::string texto_no_encontrado(std::string_view nombre) {
  return "Command " + std::string(nombre) + " not found";
}

namespace detalle {
// For key "id" of asignar_caja the text starts: invalid args `id` for command `asignar_caja`.
std::string invalido(const Comando& c, std::string_view clave, std::string_view descripcion) {
  return "invalid args `" + std::string(clave) + "` for command `" + std::string(c.nombre) + "`: " +
         std::string(descripcion);
}
}  // namespace detalle

std::optional<Respuesta> despachar_en(std::span<const Comando> tabla, Estado& estado, std::string_view nombre,
                                      std::string_view argumentos) {
  // A name outside 7 to 27 bytes counts as unknown without a search, so a table row with such a
  // name could never be reached. The shortest one here, "entorno", has exactly 7.
  if (nombre.size() < 7 || nombre.size() > 27) return std::nullopt;
  const Comando* c = nullptr;
  // The first row with the name wins; a later duplicate would never run.
  for (const auto& fila : tabla)
    if (fila.nombre == nombre) { c = &fila; break; }
  if (!c) return std::nullopt;

  // Empty text and a JSON null both leave this empty object, so commands without arguments can be
  // called either way. An array or a number is refused below, and a missing key is reported later,
  // when the command reads its arguments.
  registro::Json args = registro::Json::object();
  if (!argumentos.empty()) {
    auto j = registro::analizar(argumentos);
    if (!j) return Respuesta{false, "invalid args for command `" + std::string(nombre) + "`: " + j.error()};
    if (j->is_object()) args = std::move(*j);
    else if (!j->is_null())
      return Respuesta{false, "invalid args for command `" + std::string(nombre) + "`: invalid type: " +
                                  registro::describir(*j) + ", expected a map"};
  }
  // The row is passed along because the called function takes its keys and the name for error
  // texts from it.
  return c->llamar(estado, args, *c);
}

// Checks the whole audit chain of the open session's store. The session stays locked meanwhile so
// the store cannot change hands (sign-out, practice mode) under the check.
static Resultado<auditoria::IntegridadAuditoria> verificar_auditoria(Estado& estado) {
  VK_TOMAR(auto sesion, estado.sesion.tomar());
  // Without a session the audit module still gives the answer, from a null store and an empty
  // role.
  if (!sesion->has_value()) return auditoria::verificar_auditoria(nullptr, "");
  return auditoria::verificar_auditoria((*sesion)->almacen.get(), (*sesion)->usuario.rol);
}

namespace {
// The commands the page may call, in the order of the command table.
const std::vector<Comando>& tabla() {
  // Built on the first call and then kept. Keys pair with parameters by position, and the compiler
  // checks only their count, so swapping two keys whose parameters share a type would compile and
  // exchange the values. A row has room for six keys; crear_usuario uses five. The state parameter
  // takes none.
  static const std::vector<Comando> t = {
      comando<&acceso::entorno>("entorno"),
      comando<&acceso::estado_acceso>("estado_acceso"),
      comando<&acceso::configurar_equipo>("configurar_equipo", "negocio", "nombre", "usuario", "contrasena"),
      comando<&acceso::abrir_sesion>("abrir_sesion", "codigo"),
      comando<&acceso::cerrar_sesion>("cerrar_sesion"),
      comando<&acceso::recuperar_acceso>("recuperar_acceso", "codigo", "usuario", "contrasena"),
      comando<&acceso::cambiar_mi_contrasena>("cambiar_mi_contrasena", "actual", "nueva"),
      comando<&verificar_auditoria>("verificar_auditoria"),
      comando<&usuarios::comandos::crear_usuario>("crear_usuario", "usuario", "nombre", "rol", "contrasena",
                                                 "cajaAsignada"),
      comando<&usuarios::comandos::listar_usuarios>("listar_usuarios"),
      comando<&usuarios::comandos::cambiar_estado_usuario>("cambiar_estado_usuario", "id", "activo"),
      comando<&usuarios::comandos::poner_contrasena_usuario>("poner_contrasena_usuario", "id", "contrasena"),
      comando<&usuarios::comandos::asignar_caja>("asignar_caja", "id", "caja"),
      comando<&secretos::estado_secretos>("estado_secretos"),
      comando<&secretos::guardar_secreto>("guardar_secreto", "nombre", "valor"),
      comando<&secretos::olvidar_secreto>("olvidar_secreto", "nombre"),
      comando<&equipo::comandos::leer_equipo>("leer_equipo"),
      comando<&equipo::comandos::guardar_equipo>("guardar_equipo", "nuevo"),
      comando<&respaldos::crear_respaldo>("crear_respaldo"),
      comando<&respaldos::listar_respaldos>("listar_respaldos"),
      comando<&respaldos::verificar_respaldo>("verificar_respaldo", "id"),
  };
  return t;
}
}  // namespace

std::optional<Respuesta> despachar(Estado& estado, std::string_view nombre, std::string_view argumentos) {
  return despachar_en(tabla(), estado, nombre, argumentos);
}

}  // namespace main
