#include "usuarios_comandos.hpp"

#include <algorithm>

#include "acceso.hpp"
#include "almacen.hpp"
#include "auditoria.hpp"
#include "equipo.hpp"
#include "guardias.hpp"
#include "main.hpp"

namespace usuarios_comandos {

namespace {

using usuarios::UsuarioVisible;

// The guards of every changing command, in order, then the change inside the audit: the write
// lock, the session lock, a session, a manager; both locks held to the end.
template <class F>
Resultado<UsuarioVisible> cambiar(main::Estado& estado, std::string_view accion, std::string_view entidad,
                                  std::string_view entidad_id, const registro::Json& datos, F&& cambio) {
  VK_TOMAR(auto escritura, estado.escritura.tomar());
  VK_TOMAR(auto sesion, estado.sesion.tomar());
  VK_TOMAR(acceso::Sesion * s, guardias::gerente(*sesion));
  const equipo::Equipo eq = equipo::leer_equipo(*s->almacen);
  const auditoria::ContextoAuditoria actor{eq.negocio, s->usuario.id, s->identificacion.publica};
  return auditoria::ejecutar(*s->almacen, actor, accion, entidad, entidad_id, datos, [&] { return cambio(*s); });
}

// The checks of a deactivation that the users module makes, asked before the key file is
// touched so that a refusal changes nothing.
Resultado<usuarios::Usuario> puede_darse_de_baja(almacen::Almacen& almacen, std::string_view id) {
  auto todos = usuarios::actuales(almacen);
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
  VK_TOMAR(usuarios::Usuario u, puede_darse_de_baja(*s.almacen, id));
  VK_TOMAR(acceso::ArchivoClave archivo, acceso::leer_archivo(dir));
  const std::string ref = acceso::referencia(u.usuario);
  const auto antes = archivo.envolturas.size();
  std::erase_if(archivo.envolturas, [&](const acceso::Envoltura& e) {
    return e.tipo == acceso::TIPO_USUARIO && e.referencia == ref;
  });
  const bool quitadas = archivo.envolturas.size() != antes;
  const bool queda_alguien = std::any_of(archivo.envolturas.begin(), archivo.envolturas.end(),
                                         [](const acceso::Envoltura& e) { return e.tipo == acceso::TIPO_USUARIO; });
  if (!queda_alguien) return fallo(std::string(acceso::TEXTO_SIN_PERSONAS));
  if (quitadas) VK_PROBAR(acceso::escribir_archivo(dir, archivo));
  return usuarios::cambiar_estado(*s.almacen, id, false);
}

}  // namespace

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

Resultado<UsuarioVisible> asignar_caja(std::string id, std::string caja, main::Estado& estado) {
  const registro::Json datos = {{"caja", caja}};
  return cambiar(estado, "asignar", "caja_usuario", id, datos,
                 [&](acceso::Sesion& s) { return usuarios::asignar_caja(*s.almacen, id, caja); });
}

Resultado<UsuarioVisible> poner_contrasena_usuario(std::string id, std::string contrasena, main::Estado& estado) {
  const registro::Json datos = {{"por_gerencia", true}};
  return cambiar(estado, "restablecer_contrasena", "usuario", id, datos,
                 [&](acceso::Sesion& s) -> Resultado<UsuarioVisible> {
                   VK_TOMAR(UsuarioVisible u, usuarios::cambiar_contrasena(*s.almacen, id, contrasena));
                   VK_PROBAR(acceso::dar_acceso(estado.directorio, u.usuario, contrasena, s.clave));
                   return u;
                 });
}

}  // namespace usuarios_comandos
