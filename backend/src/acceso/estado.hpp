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
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "base/cerrojo.hpp"
#include "base/resultado.hpp"
#include "base/secreto.hpp"
#include "equipo.hpp"
#include "usuarios.hpp"

namespace almacen { class Almacen; }
namespace terminales { struct Dispositivos; }

namespace central {
inline constexpr std::string_view TEXTO_OCUPADA = "central ocupada";
// What the state knows of a running central server: that it can be stopped. The server itself
// lives with the central station, above this layer; a sign-out stops it through this alone.
class Detenible {
 public:
  virtual ~Detenible() = default;
  // Asks for the graceful stop; waits (bounded) until the acceptor is closed.
  virtual void detener() = 0;
};
// The central server's control block. Changed only under its lock (`Estado::control_central`).
struct Interno {
  std::shared_ptr<Detenible> servidor;  // from a successful start until a stop takes it out
  std::uint16_t puerto = 0;             // of the last successful start
  bool escuchando = false;
};
// Stops a running server (waiting, bounded, until it no longer accepts) and clears `escuchando`.
Resultado<void> detener(Cerrojo<Interno>& control);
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

// Practice mode while it is on: the throw-away folder whose store the session now holds, the
// regular store it had before, kept here so it can be put back, and how the folder is removed
// (handed in by practice mode when it begins, so a sign-in can end it from below).
struct Ensayo {
  std::filesystem::path carpeta;
  std::shared_ptr<almacen::Almacen> regular;
  Resultado<void> (*limpiar)(const std::filesystem::path& carpeta) = nullptr;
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

  // The payment devices (the simulated ones, shared with every charge, and a test's terminal
  // factory): made by the payments module when first needed (`terminales::dispositivos`), never
  // replaced.
  std::shared_ptr<terminales::Dispositivos> dispositivos;
  std::once_flag dispositivos_hechos;

  // The reading of the logs a sale searches, started right after a sign-in (see main.cpp); a new
  // sign-in waits for the one before, and dropping the state waits for it.
  std::jthread calentamiento;

  // The central server of this station, if one runs. Declared last: dropping the state stops it.
  Cerrojo<central::Interno> control_central{std::string(central::TEXTO_OCUPADA)};
};

// Installs a newly signed-in session. Practice mode does not outlive the session it began in:
// it is ended first (its folder removed, a removal failure only leaving the folder behind), so a
// new session always starts on the regular data.
Resultado<void> instalar_sesion(Estado& estado, Sesion sesion);

}  // namespace estado
