#pragma once
// The session checks that many commands make, in the same order and with the same texts, once
// the session lock is held.
#include <optional>
#include <string>

#include "acceso.hpp"
#include "base/resultado.hpp"
#include "main.hpp"
#include "usuarios.hpp"

namespace guardias {

// The open session, or "no hay sesión abierta en este equipo".
inline Resultado<acceso::Sesion*> abierta(std::optional<acceso::Sesion>& sesion) {
  if (!sesion) return fallo(std::string(main::TEXTO_SIN_SESION));
  return &*sesion;
}

// The open session of a manager; a signed-in user of another role gets "hace falta ser gerente para esto".
inline Resultado<acceso::Sesion*> gerente(std::optional<acceso::Sesion>& sesion) {
  VK_TOMAR(acceso::Sesion * s, abierta(sesion));
  if (s->usuario.rol != usuarios::ROL_GERENTE) return fallo(std::string(main::TEXTO_NO_GERENTE));
  return s;
}

}  // namespace guardias
