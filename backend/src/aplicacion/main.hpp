#pragma once
// Start-up (the data directory) and the dispatcher: the one entry from the shell's command
// channel. It joins the command tables of every module and answers one call at a time.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/resultado.hpp"
#include "base/version.hpp"
#include "comandos.hpp"
#include "estado.hpp"

namespace main {

using estado::Estado;
using comandos::Respuesta;
using comandos::texto_no_encontrado;
using version::DESCRIPCION;
using version::IDENTIFICADOR;
using version::PRODUCTO;
using version::VERSION;

// Resolves the data directory from the environment (XDG_DATA_HOME, else HOME/.local/share).
Resultado<std::filesystem::path> resolver_directorio_datos();

// Creates the data directory with its parents and restricts it to its owner (a failure to
// restrict is ignored), then removes the practice folders that ended processes of this
// directory left behind.
Resultado<std::filesystem::path> preparar_directorio(const std::filesystem::path& dir);

// What the program does as it ends, once its commands have stopped: leaves practice mode, so
// that its folder does not outlive the program. A failure only leaves the folder to the next start.
void terminar(Estado& estado);

// Every command row of the program, in table order.
std::span<const comandos::Fila> tabla();

// Handles one call. No value only when the name matches no command; the shell then rejects
// the call with `texto_no_encontrado`. The reply's text is valid UTF-8, whatever came in.
std::optional<Respuesta> despachar(Estado& estado, std::string_view nombre, std::string argumentos);

// Reads the views every sale searches on another thread, for the session just opened (nothing
// when none is): the program calls it right after a sign-in, so the till is usable at once and
// its first sale finds them ready; then it checks the whole audit chain, which blocks audited
// commands when broken. The thread is `estado.calentamiento`; a later call, and dropping the
// state, stop it and wait for it. Not from the dispatcher itself: a process that forks (the
// crash tests do) must not have a thread reading the store at that moment.
void calentar(Estado& estado);

}  // namespace main
