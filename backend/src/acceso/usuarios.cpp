/*
 * Reads and changes the user records, and exposes those operations as commands. Reads go through
 * actuales, which folds the log to the latest version of each person, and changes to an existing
 * person take that version, alter a field and append it whole through guardar. The functions in
 * the first namespace touch only the log. The commands below wrap the changes in the audit and,
 * where sign-in is affected, also update the key file through acceso, in an order that differs by
 * command and matters.
 */
#include "usuarios.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "acceso.hpp"
#include "almacen.hpp"
#include "base/texto.hpp"
#include "auditoria.hpp"
#include "equipo.hpp"
#include "base/reloj.hpp"
#include "comandos.hpp"

namespace usuarios {

namespace fs = std::filesystem;

UsuarioVisible Usuario::visible() const {
  return UsuarioVisible{id, usuario, nombre, rol, activo, caja_asignada, creado_por, momento};
}

// Uses lstat, so a symbolic link with that name counts as present even when its target is missing.
bool hay_archivo(const fs::path& dir) {
  struct stat st {};
  return ::lstat((dir / ARCHIVO).c_str(), &st) == 0;
}

// Checks the login in its normalized form, the same form crear stores, so what is measured here is
// what is kept.
Resultado<void> validar(std::string_view usuario, std::string_view nombre, std::string_view rol) {
  const std::string login = texto::normalizar_login(usuario);
  const std::size_t largo = texto::caracteres(login);
  if (largo < 3 || largo > 32) return fallo("el nombre de acceso tiene que tener entre 3 y 32 caracteres");
  // Goes byte by byte over plain ASCII ranges, so an accented letter is refused: none of its UTF-8
  // bytes falls in them.
  for (char c : login) {
    const bool bien = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_';
    if (!bien) return fallo("el nombre de acceso solo admite letras, números, punto, guion y guion bajo");
  }
  // The blank check trims first but the limit counts the name as given, so surrounding spaces use
  // up part of the 60 characters.
  if (texto::recortar(nombre).empty() || texto::caracteres(nombre) > 60)
    return fallo("el nombre de la persona es obligatorio y va hasta 60 caracteres");
  if (rol != ROL_CAJERO && rol != ROL_GERENTE) return fallo("rol desconocido");
  return {};
}

// Gives one record per identifier, deactivated people included, so callers that care must look at
// activo themselves. Log versions A1, B1, A2 come out as A2 and B1, ordered by login.
Resultado<std::vector<Usuario>> actuales(almacen::Almacen& almacen) {
  // Damaged records are skipped by the reader; a file that cannot be read at all is an error, not
  // an empty list that would let a duplicate login or the last manager's removal through.
  VK_TOMAR(std::vector<Usuario> todos, almacen.leer<Usuario>(ARCHIVO, ETIQUETA));
  // The last version of each identifier, whatever its time.
  std::vector<Usuario> ultimos;
  for (auto& u : todos) {
    // Versions are matched by id, not by login, and a later one replaces the earlier in its slot.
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

// All refusals come before the append, so a rejected request leaves the log untouched.
Resultado<UsuarioVisible> crear(almacen::Almacen& almacen, const UsuarioNuevo& n) {
  VK_PROBAR(validar(n.usuario, n.nombre, n.rol));
  VK_PROBAR(acceso::validar_codigo(n.contrasena));
  const std::string login = texto::normalizar_login(n.usuario);
  VK_TOMAR(const auto todos, actuales(almacen));
  // Deactivated people are compared too, so their login stays taken and is not handed to someone
  // else.
  for (const auto& u : todos)
    if (u.usuario == login) return fallo("ya hay un usuario con ese nombre de acceso");
  Usuario u;
  // An identifier already in use would make the new record a new version of that person.
  do {
    u.id = reloj::identificador(8);
  } while (std::any_of(todos.begin(), todos.end(), [&](const Usuario& x) { return x.id == u.id; }));
  VK_TOMAR(u.verificador, acceso::hashear(n.contrasena));
  u.usuario = login;
  u.nombre = texto::recortar(n.nombre);
  u.rol = n.rol;
  u.activo = true;
  u.caja_asignada = n.caja_asignada;
  u.creado_por = n.creado_por;
  u.momento = reloj::ahora_ms();
  VK_PROBAR(almacen.agregar(ARCHIVO, ETIQUETA, u));
  return u.visible();
}

// Computes the reference of each login and compares it with the one given. A deactivated match
// gets its own message instead of being reported as unknown.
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
// Finds people whether active or not, which is what lets cambiar_estado reactivate someone.
Resultado<Usuario> buscar(almacen::Almacen& almacen, std::string_view id) {
  VK_TOMAR(auto todos, actuales(almacen));
  for (auto& u : todos)
    if (u.id == id) return std::move(u);
  return fallo("ese usuario no existe");
}

// Takes its own copy, stamps it and appends it as the newest version, which actuales then prefers.
// As the stamp is renewed here, momento tells when the person last changed, not when they were
// created.
Resultado<UsuarioVisible> guardar(almacen::Almacen& almacen, Usuario u) {
  u.momento = reloj::ahora_ms();
  VK_PROBAR(almacen.agregar(ARCHIVO, ETIQUETA, u));
  return u.visible();
}
}  // namespace

Resultado<UsuarioVisible> cambiar_contrasena(almacen::Almacen& almacen, std::string_view id,
                                             std::string_view contrasena) {
  // The code is checked and hashed before the log is read, so a refused code costs no read. Only
  // the verifier changes, and the key file is left to the caller.
  VK_PROBAR(acceso::validar_codigo(contrasena));
  VK_TOMAR(std::string verificador, acceso::hashear(contrasena));
  VK_TOMAR(Usuario u, buscar(almacen, id));
  u.verificador = std::move(verificador);
  return guardar(almacen, std::move(u));
}

Resultado<Usuario> puede_darse_de_baja(almacen::Almacen& almacen, std::string_view id) {
  VK_TOMAR(auto todos, actuales(almacen));
  // Looks for an active manager other than this person. With A active and B inactive, B may be
  // deactivated because A remains, but A may not, since B does not count.
  const bool otro_gerente = std::any_of(todos.begin(), todos.end(), [&](const Usuario& u) {
    return u.rol == ROL_GERENTE && u.activo && u.id != id;
  });
  auto it = std::find_if(todos.begin(), todos.end(), [&](const Usuario& u) { return u.id == id; });
  if (it == todos.end()) return fallo(std::string(TEXTO_NO_EXISTE));
  if (it->rol == ROL_GERENTE && !otro_gerente) return fallo(std::string(TEXTO_UNICO_GERENTE));
  return std::move(*it);
}

Resultado<UsuarioVisible> cambiar_estado(almacen::Almacen& almacen, std::string_view id, bool activo) {
  if (!activo) {
    // Only deactivation passes the last-manager check; reactivating cannot reduce the number of
    // active managers.
    VK_TOMAR(Usuario u, puede_darse_de_baja(almacen, id));
    u.activo = false;
    return guardar(almacen, std::move(u));
  }
  VK_TOMAR(Usuario u, buscar(almacen, id));
  u.activo = activo;
  return guardar(almacen, std::move(u));
}

Resultado<UsuarioVisible> asignar_caja(almacen::Almacen& almacen, std::string_view id, std::string_view caja) {
  std::string recortada = texto::recortar(caja);
  // An empty text after trimming clears the assignment. Anything else must be exactly 64 bytes, so
  // 63 or 65 are refused before the log is read.
  if (!recortada.empty() && recortada.size() != 64) return fallo("el identificador de la caja no tiene el largo esperado");
  VK_TOMAR(Usuario u, buscar(almacen, id));
  u.caja_asignada = std::move(recortada);
  return guardar(almacen, std::move(u));
}

}  // namespace usuarios

namespace usuarios::comandos {

namespace {

using usuarios::UsuarioVisible;

// Every changing command runs inside the audit, with the write and session locks its row took
// held to the end.
template <class F>
Resultado<UsuarioVisible> cambiar(::comandos::Contexto& c, std::string_view accion, std::string_view entidad,
                                  std::string_view entidad_id, const registro::Json& datos, F&& cambio) {
  estado::Sesion& s = c.sesion();
  return auditoria::ejecutar(*s.almacen, c.actor(), accion, entidad, entidad_id, datos, [&] { return cambio(s); });
}

// Deactivation. The key file is rewritten before the user record is appended: if the append
// then fails the person is still listed as active but their code no longer opens the station,
// and the same command again finishes the change. The other order could leave a deactivated
// person whose code still opens the data key. The checks come first, so a refusal changes nothing.
Resultado<UsuarioVisible> dar_de_baja(estado::Sesion& s, const std::filesystem::path& dir, std::string_view id) {
  // The check also yields the login, which quitar_acceso needs because it takes the login and not
  // the id. cambiar_estado repeats the check when it appends.
  VK_TOMAR(usuarios::Usuario u, usuarios::puede_darse_de_baja(*s.almacen, id));
  VK_PROBAR(acceso::quitar_acceso(dir, u.usuario));
  return usuarios::cambiar_estado(*s.almacen, id, false);
}

}  // namespace

Resultado<UsuarioVisible> crear_usuario(std::string usuario, std::string nombre, std::string rol,
                                        Secreto contrasena, std::string caja_asignada, ::comandos::Contexto& c) {
  // The audit data carry the station and role but leave the access code out; keep it that way when
  // adding fields.
  const registro::Json datos = {{"caja", caja_asignada}, {"rol", rol}};
  // The audit row is given the login as entity id, because the new identifier is only drawn inside
  // crear.
  return cambiar(c, "crear", "usuario", usuario, datos, [&](estado::Sesion& s) -> Resultado<UsuarioVisible> {
    VK_TOMAR(UsuarioVisible nuevo,
             usuarios::crear(*s.almacen, usuarios::UsuarioNuevo{usuario, nombre, rol, contrasena.texto(),
                                                                caja_asignada, s.usuario.id}));
    // Runs only after crear has accepted the person, so a login already taken or a refused code
    // never reaches the key file.
    VK_PROBAR(acceso::dar_acceso(c.estado.directorio, usuario, contrasena.texto(), s.clave));
    return nuevo;
  });
}

Resultado<std::vector<UsuarioVisible>> listar_usuarios(::comandos::Contexto& c) {
  return usuarios::listar(*c.sesion().almacen);
}

Resultado<UsuarioVisible> cambiar_estado_usuario(std::string id, bool activo, ::comandos::Contexto& c) {
  const registro::Json datos = {{"activo", activo}};
  return cambiar(c, "cambiar_estado", "usuario", id, datos, [&](estado::Sesion& s) -> Resultado<UsuarioVisible> {
    // A reactivated person gets no wrapping back: a manager gives them a new code.
    if (activo) return usuarios::cambiar_estado(*s.almacen, id, true);
    return dar_de_baja(s, c.estado.directorio, id);
  });
}

// The assignment does not decide who can sign in, so only the users log changes.
Resultado<UsuarioVisible> asignar_caja(std::string id, std::string caja, ::comandos::Contexto& c) {
  const registro::Json datos = {{"caja", caja}};
  return cambiar(c, "asignar", "caja_usuario", id, datos,
                 [&](estado::Sesion& s) { return usuarios::asignar_caja(*s.almacen, id, caja); });
}

Resultado<UsuarioVisible> poner_contrasena_usuario(std::string id, Secreto contrasena, ::comandos::Contexto& c) {
  const registro::Json datos = {{"por_gerencia", true}};
  return cambiar(c, "restablecer_contrasena", "usuario", id, datos,
                 [&](estado::Sesion& s) -> Resultado<UsuarioVisible> {
                   // The log goes first because its answer supplies the login for the key file,
                   // and an unknown id stops here before that file is touched.
                   VK_TOMAR(UsuarioVisible u, usuarios::cambiar_contrasena(*s.almacen, id, contrasena.texto()));
                   VK_PROBAR(acceso::dar_acceso(c.estado.directorio, u.usuario, contrasena.texto(), s.clave));
                   return u;
                 });
}

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  // Static, so the returned span stays valid after the call. The texts after the flags name the
  // arguments in each function's parameter order, without the context, so reordering parameters
  // means reordering them here.
  static const Fila filas[] = {
      fila<&crear_usuario>("crear_usuario", W | G | FUERA_DE_PRUEBA, "usuario", "nombre", "rol", "contrasena", "cajaAsignada"),
      fila<&listar_usuarios>("listar_usuarios", G),
      fila<&cambiar_estado_usuario>("cambiar_estado_usuario", W | G | FUERA_DE_PRUEBA, "id", "activo"),
      fila<&poner_contrasena_usuario>("poner_contrasena_usuario", W | G | FUERA_DE_PRUEBA, "id", "contrasena"),
      fila<&asignar_caja>("asignar_caja", W | G, "id", "caja"),
  };
  return filas;
}

}  // namespace usuarios::comandos
