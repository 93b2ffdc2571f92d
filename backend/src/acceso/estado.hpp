#pragma once
// The application state: one per process, built empty at start-up and handed to every command.
// It holds the locks that order the commands and the open session; the session's store holds
// the data key. Commands reach it through the dispatcher (comandos.hpp), never on their own.
//
// Lock order, for any command that holds several: `escritura`, then the practice lock, then
// `sesion`, then the central station's control, then the store's own lock; the simulators' and
// the replay cache's locks after all of these. Every lock is taken waiting, never tried.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/cerrojo.hpp"
#include "base/secreto.hpp"
#include "cobros.hpp"
#include "equipo.hpp"
#include "mercadopago.hpp"
#include "stripe.hpp"
#include "terminales.hpp"
#include "usuarios.hpp"

namespace almacen { class Almacen; }

namespace central {
class Servidor;
inline constexpr std::string_view TEXTO_OCUPADA = "central ocupada";
// The central server's control block. Changed only under its lock (`Estado::control_central`).
struct Interno {
  std::shared_ptr<Servidor> servidor;  // from a successful start until a stop takes it out
  std::uint16_t puerto = 0;            // of the last successful start
  bool escuchando = false;
};
}  // namespace central

namespace estado {

inline constexpr std::string_view TEXTO_ESCRITURA = "hay otra operación de escritura en curso";
inline constexpr std::string_view TEXTO_PRUEBA_OCUPADA = "el modo de prueba está ocupado";
inline constexpr std::string_view TEXTO_SESION_OCUPADA = "sesión ocupada";
inline constexpr std::string_view TEXTO_SIN_SESION = "no hay sesión abierta en este equipo";
inline constexpr std::string_view TEXTO_NO_GERENTE = "hace falta ser gerente para esto";
inline constexpr std::string_view TEXTO_TERMINAL =
    "esto se administra desde la caja central; esta caja cobra y consulta";

// The one signed-in state of the station. Dropping it wipes its key copy; the store wipes its
// own when its last holder lets go.
struct Sesion {
  equipo::Identificacion identificacion;
  usuarios::UsuarioVisible usuario;
  std::shared_ptr<almacen::Almacen> almacen;
  Secreto clave;
};

// Practice mode while it is on: the throw-away folder whose store the session now holds, and the
// regular store it had before, kept here so it can be put back.
struct Ensayo {
  std::filesystem::path carpeta;
  std::shared_ptr<almacen::Almacen> regular;
};

struct Estado {
  explicit Estado(std::filesystem::path dir) : directorio(std::move(dir)) {}
  Estado(const Estado&) = delete;
  Estado& operator=(const Estado&) = delete;

  std::filesystem::path directorio;
  // Guards no data: serialises the commands that must never overlap.
  Cerrojo<Nada> escritura{std::string(TEXTO_ESCRITURA)};
  // Practice mode, if on. Outside entering, leaving and asking, an unusable lock reads as off.
  Cerrojo<std::optional<Ensayo>> ensayo{std::string(TEXTO_PRUEBA_OCUPADA)};
  // The open session, if any.
  Cerrojo<std::optional<Sesion>> sesion{std::string(TEXTO_SESION_OCUPADA)};

  // The simulated payment devices: created empty, shared with every charge, never replaced.
  const std::shared_ptr<terminales::Simulador> simulador = std::make_shared<terminales::Simulador>();
  const std::shared_ptr<stripe::TransporteLocal> stripe_local = std::make_shared<stripe::TransporteLocal>();
  const std::shared_ptr<mercadopago::TransporteLocalMp> qr_local = std::make_shared<mercadopago::TransporteLocalMp>();

  // Where a charge's terminal comes from. Empty in production: the station's own
  // (`terminales::self_terminal`). Tests install a fake terminal here; it gets the stored kind.
  std::function<Resultado<std::unique_ptr<cobros::TerminalDePago>>(std::string_view tipo)> fabrica_terminal;

  // The central server of this station, if one runs. Declared last: dropping the state stops it.
  Cerrojo<central::Interno> control_central{std::string(central::TEXTO_OCUPADA)};
};

}  // namespace estado
