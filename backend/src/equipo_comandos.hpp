#pragma once
// Reading and saving the station record from the interface. Any signed-in user may do both;
// saving is audited and cannot move a station that is already central or terminal to another role.
#include "base/resultado.hpp"
#include "equipo.hpp"

namespace main { struct Estado; }

namespace equipo_comandos {

inline constexpr std::string_view TEXTO_PAPEL = "el papel de esta máquina se cambia con el código de la caja central";

Resultado<equipo::Equipo> leer_equipo(main::Estado& estado);
Resultado<equipo::Equipo> guardar_equipo(equipo::Equipo nuevo, main::Estado& estado);

}  // namespace equipo_comandos
