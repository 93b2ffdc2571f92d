#pragma once
// Practice mode: the open session works on a throw-away copy of the station record and the
// catalog files, in a folder of its own under the system's temporary directory, sealed with the
// same data key. Whatever commands write meanwhile through the session's store (sales,
// movements, closings, receipts, audit) lands in the copy; leaving puts the regular store back
// and deletes the folder.
//
// The folder is "velkora-prueba-" and 24 random hexadecimal characters, made new each time with
// only its owner's bits from the start (never an existing folder, never widened then narrowed).
// Its first file is a marker naming the process that made it (pid and start time) and the data
// directory it copies, so that a start can tell the folders a dead process of this directory
// left behind from those of a live one or of another directory; the program also leaves
// practice mode as it ends.
//
// Locks: entering and leaving hold the write lock and the practice lock to their end and take
// the session lock inside, in that order; the store swap happens under the session lock, so a
// command holding it sees one store for its whole run. A new sign-in ends practice mode first
// (`estado::instalar_sesion`, with the folder's removal handed in here).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "base/registro.hpp"

#include "base/resultado.hpp"
#include "estado.hpp"

namespace comandos { class Contexto; struct Fila; }

namespace prueba {

inline constexpr std::string_view PREFIJO = "velkora-prueba-";
inline constexpr std::string_view MARCA = "propietario.json";

// The marker of a practice folder.
struct Propietario {
  std::uint64_t pid = 0;
  std::uint64_t inicio = 0;  // the process's start time in clock ticks since boot; 0: unknown
  std::string datos;         // the data directory, as the state holds it
  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("pid", &Propietario::pid), req("inicio", &Propietario::inicio),
                      req("datos", &Propietario::datos)};
  }
};

inline constexpr std::string_view TEXTO_ABRIR = "no se pudo abrir el modo de prueba";
inline constexpr std::string_view TEXTO_NO_ES_ENSAYO = "esa carpeta no es un ensayo y no se toca";
inline constexpr std::string_view TEXTO_SESION_SIGUE = "sesión ocupada; el modo de prueba sigue abierto";

// A new practice folder holding copies of the station and catalog files of `datos`, in order.
Resultado<std::filesystem::path> preparar(const std::filesystem::path& datos);
// Removes the folder if it is a practice folder (directly under the temporary directory, with
// the prefix); a path that no longer exists is fine.
Resultado<void> limpiar(const std::filesystem::path& carpeta);

// Removes the practice folders under the temporary directory that a process of `datos` left
// behind: only a folder of ours (a real folder, this user's) whose marker names this data
// directory and a process that has surely ended. A folder without a readable marker, of another
// directory or of a process that may be alive stays. Answers how many went.
std::size_t barrer_restos(const std::filesystem::path& datos);

// Whether practice mode is on; an unusable practice lock reads as off.
bool activa(estado::Estado& estado);

// ---- commands ----
Resultado<void> entrar_en_prueba(::comandos::Contexto& c);
Resultado<void> salir_de_prueba(::comandos::Contexto& c);
Resultado<bool> en_prueba(::comandos::Contexto& c);
// Leaves practice mode as the program ends, by the command's own way (its locks, then its body),
// once no command runs any more.
Resultado<void> terminar(estado::Estado& estado);

std::span<const ::comandos::Fila> tabla();

// Tests only: makes the next removals of a practice folder fail, as an undeletable one would.
namespace sonda {
void fallar_limpieza(bool fallar);
}

}  // namespace prueba
