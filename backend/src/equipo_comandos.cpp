/*
 * Reads and saves the station record for the open session. Both commands first take the session
 * lock and then require a session; the lock is held to the end because the session pointer refers
 * to what it guards. Saving also checks the role change and runs under the audit.
 */
#include "equipo_comandos.hpp"

#include "acceso.hpp"
#include "almacen.hpp"
#include "auditoria.hpp"
#include "guardias.hpp"
#include "main.hpp"

namespace equipo_comandos {

Resultado<equipo::Equipo> leer_equipo(main::Estado& estado) {
  VK_TOMAR(auto sesion, estado.sesion.tomar());
  VK_TOMAR(acceso::Sesion * s, guardias::abierta(*sesion));
  return equipo::leer_equipo(*s->almacen);
}

Resultado<equipo::Equipo> guardar_equipo(equipo::Equipo nuevo, main::Estado& estado) {
  VK_TOMAR(auto sesion, estado.sesion.tomar());
  VK_TOMAR(acceso::Sesion * s, guardias::abierta(*sesion));
  // The stored role decides, not the one sent: "sin-definir" to "terminal" passes, "terminal" to
  // "central" is refused, and an unchanged role passes.
  const equipo::Equipo guardado = equipo::leer_equipo(*s->almacen);
  // Only the change of role that the central station authorises moves a central or terminal station.
  if (nuevo.rol != guardado.rol && guardado.rol != "sin-definir") return fallo(std::string(TEXTO_PAPEL));

  // Copied before the lambda below moves nuevo away.
  const registro::Json datos = {{"nombre", nuevo.nombre}, {"negocio", nuevo.negocio}, {"rol", nuevo.rol},
                                {"puerto", nuevo.puerto}, {"idioma", nuevo.idioma},   {"moneda", nuevo.moneda}};
  const equipo::Equipo antes = equipo::leer_equipo(*s->almacen);
  const auditoria::ContextoAuditoria actor{antes.negocio, s->usuario.id, s->identificacion.publica};
  return auditoria::ejecutar(*s->almacen, actor, "configurar", "equipo", s->identificacion.publica, datos,
                             [&] { return equipo::guardar_equipo(*s->almacen, std::move(nuevo)); });
}

}  // namespace equipo_comandos
