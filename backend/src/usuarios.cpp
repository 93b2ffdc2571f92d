/*
 * Keeps the people of the station in an append-only log and carries out the manager's commands on
 * them. No record is edited in place: a change loads the current records, alters a copy and
 * appends it as a newer version, and a read folds the log down to the last version of each
 * identifier. The commands wrap those operations in locks, a manager check and the audit. Those
 * that create a person, set a code or deactivate also update the key file, so the log and the key
 * file have to move together.
 */
#include "usuarios.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "acceso.hpp"
#include "almacen.hpp"
#include "base/texto.hpp"
#include "auditoria.hpp"
#include "equipo.hpp"
#include "guardias.hpp"
#include "main.hpp"

namespace usuarios {

namespace fs = std::filesystem;

// The copy meant for callers leaves out verificador, so what is derived from the password stays
// inside this module.
UsuarioVisible Usuario::visible() const {
  return UsuarioVisible{id, usuario, nombre, rol, activo, caja_asignada, creado_por, momento};
}

// lstat does not follow a symbolic link, so a link with that name counts as present even when its
// target is gone. An error of any kind reads as absent.
bool hay_archivo(const fs::path& dir) {
  struct stat st {};
  return ::lstat((dir / ARCHIVO).c_str(), &st) == 0;
}

// Checks the three texts before anything is stored. The login is judged in its normalized form,
// the same one crear saves, so what passes here is what gets written.
Resultado<void> validar(std::string_view usuario, std::string_view nombre, std::string_view rol) {
  const std::string login = texto::normalizar_login(usuario);
  const std::size_t largo = texto::caracteres(login);
  if (largo < 3 || largo > 32) return fallo("el nombre de acceso tiene que tener entre 3 y 32 caracteres");
  // The test goes byte by byte over ASCII, so an accented letter is refused: "ana.paz" passes,
  // "josé" does not.
  for (char c : login) {
    const bool bien = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_';
    if (!bien) return fallo("el nombre de acceso solo admite letras, números, punto, guion y guion bajo");
  }
  // Trimming serves the emptiness test alone; the limit of 60 counts the name as given, outer
  // spaces included.
  if (texto::recortar(nombre).empty() || texto::caracteres(nombre) > 60)
    return fallo("el nombre de la persona es obligatorio y va hasta 60 caracteres");
  if (rol != ROL_CAJERO && rol != ROL_GERENTE) return fallo("rol desconocido");
  return {};
}

// Folds the log into one record per person, sorted by login. The other operations here start from
// this list, so a failed read stops them before they write.
Resultado<std::vector<Usuario>> actuales(almacen::Almacen& almacen) {
  // Damaged records are skipped by the reader; a file that cannot be read at all is an error, not
  // an empty list that would let a duplicate login or the last manager's removal through.
  VK_TOMAR(std::vector<Usuario> todos, almacen.leer<Usuario>(ARCHIVO, ETIQUETA));
  // The last version of each identifier, whatever its time.
  std::vector<Usuario> ultimos;
  // A later record replaces the earlier one in its slot. With a log of A1, B1, A2 the list ends as
  // A2, B1.
  for (auto& u : todos) {
    auto it = std::find_if(ultimos.begin(), ultimos.end(), [&](const Usuario& x) { return x.id == u.id; });
    if (it == ultimos.end()) ultimos.push_back(std::move(u));
    else *it = std::move(u);
  }
  std::stable_sort(ultimos.begin(), ultimos.end(),
                   [](const Usuario& a, const Usuario& b) { return a.usuario < b.usuario; });
  return ultimos;
}

Resultado<std::vector<UsuarioVisible>> listar(almacen::Almacen& almacen) {
  VK_TOMAR(const auto todos, actuales(almacen));
  std::vector<UsuarioVisible> r;
  for (const auto& u : todos) r.push_back(u.visible());
  return r;
}

// Runs all its checks and the hashing before the single append, so a refusal leaves the log as it
// was.
Resultado<UsuarioVisible> crear(almacen::Almacen& almacen, const UsuarioNuevo& n) {
  VK_PROBAR(validar(n.usuario, n.nombre, n.rol));
  VK_PROBAR(acceso::validar_codigo(n.contrasena));
  const std::string login = texto::normalizar_login(n.usuario);
  VK_TOMAR(const auto todos, actuales(almacen));
  // The list includes deactivated people, so their logins stay taken. The comparison is exact
  // because stored logins were normalized on creation.
  for (const auto& u : todos)
    if (u.usuario == login) return fallo("ya hay un usuario con ese nombre de acceso");
  Usuario u;
  // An identifier already in use would make the new record a new version of that person.
  do {
    u.id = almacen::a_hex(almacen::azar(8));
  } while (std::any_of(todos.begin(), todos.end(), [&](const Usuario& x) { return x.id == u.id; }));
  VK_TOMAR(u.verificador, acceso::hashear(n.contrasena));
  u.usuario = login;
  u.nombre = texto::recortar(n.nombre);
  u.rol = n.rol;
  u.activo = true;
  u.caja_asignada = n.caja_asignada;
  u.creado_por = n.creado_por;
  u.momento = almacen::ahora_ms();
  VK_PROBAR(almacen.agregar(ARCHIVO, ETIQUETA, u));
  return u.visible();
}

// Finds a person from the reference of their login by computing it again for each current user
// until one matches. A deactivated match gets its own message instead of the unknown-code one.
Resultado<UsuarioVisible> por_referencia(almacen::Almacen& almacen, std::string_view referencia) {
  VK_TOMAR(const auto todos, actuales(almacen));
  for (const auto& u : todos) {
    if (acceso::referencia(u.usuario) != referencia) continue;
    if (!u.activo) return fallo("ese usuario está dado de baja");
    return u.visible();
  }
  return fallo("ese código no corresponde a nadie de esta caja");
}

namespace {
// Returns deactivated people too, which is what lets cambiar_estado bring one back.
Resultado<Usuario> buscar(almacen::Almacen& almacen, std::string_view id) {
  VK_TOMAR(auto todos, actuales(almacen));
  for (auto& u : todos)
    if (u.id == id) return std::move(u);
  return fallo("ese usuario no existe");
}

// Appends the full record under a fresh time. Fields the caller did not touch travel along,
// because the new version replaces the old one whole.
Resultado<UsuarioVisible> guardar(almacen::Almacen& almacen, Usuario u) {
  u.momento = almacen::ahora_ms();
  VK_PROBAR(almacen.agregar(ARCHIVO, ETIQUETA, u));
  return u.visible();
}
}  // namespace

// Replaces the verifier in the log and nothing else; the command that calls it renews the access
// in the key file. The code is validated and hashed before the lookup, so a bad code is reported
// ahead of an unknown id.
Resultado<UsuarioVisible> cambiar_contrasena(almacen::Almacen& almacen, std::string_view id,
                                             std::string_view contrasena) {
  VK_PROBAR(acceso::validar_codigo(contrasena));
  VK_TOMAR(std::string verificador, acceso::hashear(contrasena));
  VK_TOMAR(Usuario u, buscar(almacen, id));
  u.verificador = std::move(verificador);
  return guardar(almacen, std::move(u));
}

// Keeps at least one active manager: a deactivation counts the active managers other than the
// target. With A and B active, removing A finds one other and passes; removing B afterwards finds
// none and is refused. Reactivating skips the count.
Resultado<UsuarioVisible> cambiar_estado(almacen::Almacen& almacen, std::string_view id, bool activo) {
  if (!activo) {
    VK_TOMAR(const auto todos, actuales(almacen));
    const auto otros_gerentes = std::count_if(todos.begin(), todos.end(), [&](const Usuario& u) {
      return u.rol == ROL_GERENTE && u.activo && u.id != id;
    });
    auto it = std::find_if(todos.begin(), todos.end(), [&](const Usuario& u) { return u.id == id; });
    // An unknown id falls through here and is reported by buscar below.
    if (it != todos.end() && it->rol == ROL_GERENTE && otros_gerentes == 0)
      return fallo("no se puede dar de baja al único gerente activo");
  }
  VK_TOMAR(Usuario u, buscar(almacen, id));
  u.activo = activo;
  return guardar(almacen, std::move(u));
}

// An empty text, or one of blanks, clears the assignment. Any other must be exactly 64 bytes long
// after trimming.
Resultado<UsuarioVisible> asignar_caja(almacen::Almacen& almacen, std::string_view id, std::string_view caja) {
  std::string recortada = texto::recortar(caja);
  if (!recortada.empty() && recortada.size() != 64) return fallo("el identificador de la caja no tiene el largo esperado");
  VK_TOMAR(Usuario u, buscar(almacen, id));
  u.caja_asignada = std::move(recortada);
  return guardar(almacen, std::move(u));
}

}  // namespace usuarios

namespace usuarios::comandos {

namespace {

using usuarios::UsuarioVisible;

// The guards of every changing command, in order, then the change inside the audit: the write
// lock, the session lock, a session, a manager; both locks held to the end.
template <class F>
Resultado<UsuarioVisible> cambiar(main::Estado& estado, std::string_view accion, std::string_view entidad,
                                  std::string_view entidad_id, const registro::Json& datos, F&& cambio) {
  VK_TOMAR(auto escritura, estado.escritura.tomar());
  VK_TOMAR(auto sesion, estado.sesion.tomar());
  // The pointer leads into the session held by the lock above, so it must not outlive this
  // function.
  VK_TOMAR(acceso::Sesion * s, guardias::gerente(*sesion));
  const equipo::Equipo eq = equipo::leer_equipo(*s->almacen);
  const auditoria::ContextoAuditoria actor{eq.negocio, s->usuario.id, s->identificacion.publica};
  return auditoria::ejecutar(*s->almacen, actor, accion, entidad, entidad_id, datos, [&] { return cambio(*s); });
}

// The checks of a deactivation that the users module makes, asked before the key file is
// touched so that a refusal changes nothing.
Resultado<usuarios::Usuario> puede_darse_de_baja(almacen::Almacen& almacen, std::string_view id) {
  // Returns the whole record because dar_de_baja needs the login to find the person's wrappings.
  VK_TOMAR(auto todos, usuarios::actuales(almacen));
  const bool otro_gerente = std::any_of(todos.begin(), todos.end(), [&](const usuarios::Usuario& u) {
    return u.rol == usuarios::ROL_GERENTE && u.activo && u.id != id;
  });
  auto it = std::find_if(todos.begin(), todos.end(), [&](const usuarios::Usuario& u) { return u.id == id; });
  if (it != todos.end() && it->rol == usuarios::ROL_GERENTE && !otro_gerente)
    return fallo(std::string(TEXTO_UNICO_GERENTE));
  if (it == todos.end()) return fallo(std::string(TEXTO_NO_EXISTE));
  return std::move(*it);
}

// Deactivation. The key file is rewritten before the user record is appended: if the append
// then fails the person is still listed as active but their code no longer opens the station,
// and the same command again finishes the change. The other order could leave a deactivated
// person whose code still opens the data key.
Resultado<UsuarioVisible> dar_de_baja(acceso::Sesion& s, const std::filesystem::path& dir, std::string_view id) {
  // The check comes first, so the last manager or an unknown id is refused before the key file is
  // even read.
  VK_TOMAR(usuarios::Usuario u, puede_darse_de_baja(*s.almacen, id));
  VK_TOMAR(acceso::ArchivoClave archivo, acceso::leer_archivo(dir));
  const std::string ref = acceso::referencia(u.usuario);
  const auto antes = archivo.envolturas.size();
  // Wrappings of other types stay even if their reference were equal. The erasing touches the copy
  // in memory; the file changes at escribir_archivo.
  std::erase_if(archivo.envolturas, [&](const acceso::Envoltura& e) {
    return e.tipo == acceso::TIPO_USUARIO && e.referencia == ref;
  });
  const bool quitadas = archivo.envolturas.size() != antes;
  // A key file without a wrapping for some person would leave nobody able to sign in with a code,
  // so the change is refused while the file is still untouched.
  const bool queda_alguien = std::any_of(archivo.envolturas.begin(), archivo.envolturas.end(),
                                         [](const acceso::Envoltura& e) { return e.tipo == acceso::TIPO_USUARIO; });
  if (!queda_alguien) return fallo(std::string(acceso::TEXTO_SIN_PERSONAS));
  // On a repeat after a failed append the wrappings are already gone, so the write is skipped and
  // the record is still updated.
  if (quitadas) VK_PROBAR(acceso::escribir_archivo(dir, archivo));
  return usuarios::cambiar_estado(*s.almacen, id, false);
}

}  // namespace

// The audit gets the role and the station, not the password, and names the person by login because
// no id exists yet. The user record goes first: usuarios::crear makes the checks on login, role
// and code before the key file is touched.
Resultado<UsuarioVisible> crear_usuario(std::string usuario, std::string nombre, std::string rol,
                                        std::string contrasena, std::string caja_asignada, main::Estado& estado) {
  const registro::Json datos = {{"caja", caja_asignada}, {"rol", rol}};
  return cambiar(estado, "crear", "usuario", usuario, datos, [&](acceso::Sesion& s) -> Resultado<UsuarioVisible> {
    VK_TOMAR(UsuarioVisible nuevo,
             usuarios::crear(*s.almacen, usuarios::UsuarioNuevo{usuario, nombre, rol, contrasena, caja_asignada,
                                                                s.usuario.id}));
    VK_PROBAR(acceso::dar_acceso(estado.directorio, usuario, contrasena, s.clave));
    return nuevo;
  });
}

// Reading takes the session lock but not the write lock, and leaves no audit entry.
Resultado<std::vector<UsuarioVisible>> listar_usuarios(main::Estado& estado) {
  VK_TOMAR(auto sesion, estado.sesion.tomar());
  VK_TOMAR(acceso::Sesion * s, guardias::gerente(*sesion));
  return usuarios::listar(*s->almacen);
}

Resultado<UsuarioVisible> cambiar_estado_usuario(std::string id, bool activo, main::Estado& estado) {
  const registro::Json datos = {{"activo", activo}};
  return cambiar(estado, "cambiar_estado", "usuario", id, datos, [&](acceso::Sesion& s) -> Resultado<UsuarioVisible> {
    // A reactivated person gets no wrapping back: a manager gives them a new code.
    if (activo) return usuarios::cambiar_estado(*s.almacen, id, true);
    return dar_de_baja(s, estado.directorio, id);
  });
}

// Does not decide who can sign in, so the key file is not involved.
Resultado<UsuarioVisible> asignar_caja(std::string id, std::string caja, main::Estado& estado) {
  const registro::Json datos = {{"caja", caja}};
  return cambiar(estado, "asignar", "caja_usuario", id, datos,
                 [&](acceso::Sesion& s) { return usuarios::asignar_caja(*s.almacen, id, caja); });
}

// The audit notes that management set the code, without the code itself.
Resultado<UsuarioVisible> poner_contrasena_usuario(std::string id, std::string contrasena, main::Estado& estado) {
  const registro::Json datos = {{"por_gerencia", true}};
  return cambiar(estado, "restablecer_contrasena", "usuario", id, datos,
                 [&](acceso::Sesion& s) -> Resultado<UsuarioVisible> {
                   // The change returns the login, which dar_acceso needs and the caller did not
                   // give. An unknown id fails here, before the key file is touched.
                   VK_TOMAR(UsuarioVisible u, usuarios::cambiar_contrasena(*s.almacen, id, contrasena));
                   VK_PROBAR(acceso::dar_acceso(estado.directorio, u.usuario, contrasena, s.clave));
                   return u;
                 });
}

}  // namespace usuarios::comandos
