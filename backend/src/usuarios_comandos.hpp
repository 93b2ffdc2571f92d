#pragma once
// The manager's commands that keep the people of the station. Those that decide who can sign in
// pair a change of the users log with the matching change of the key file.
#include <string>
#include <vector>

#include "base/resultado.hpp"
#include "usuarios.hpp"

namespace main { struct Estado; }

namespace usuarios_comandos {

inline constexpr std::string_view TEXTO_UNICO_GERENTE = "no se puede dar de baja al único gerente activo";
inline constexpr std::string_view TEXTO_NO_EXISTE = "ese usuario no existe";

Resultado<usuarios::UsuarioVisible> crear_usuario(std::string usuario, std::string nombre, std::string rol,
                                                  std::string contrasena, std::string caja_asignada,
                                                  main::Estado& estado);
Resultado<std::vector<usuarios::UsuarioVisible>> listar_usuarios(main::Estado& estado);
Resultado<usuarios::UsuarioVisible> cambiar_estado_usuario(std::string id, bool activo, main::Estado& estado);
Resultado<usuarios::UsuarioVisible> asignar_caja(std::string id, std::string caja, main::Estado& estado);
Resultado<usuarios::UsuarioVisible> poner_contrasena_usuario(std::string id, std::string contrasena,
                                                             main::Estado& estado);

}  // namespace usuarios_comandos
