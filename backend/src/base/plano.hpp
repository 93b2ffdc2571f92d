#pragma once
// Plain (unsealed) small files that are read whole and replaced whole: the key file and the
// lock-out file.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/resultado.hpp"

namespace plano {

// The whole file; the error is the operating system's text.
Resultado<std::string> leer_todo(const std::filesystem::path& ruta);

// Replaces the file with `contenido` through a temporary file in the same folder (never named
// "*.vlk"), flushed, then renamed over the old one, then the folder flushed: a reader sees the
// old file or the new one, never a part. The result has the permission bits 0600. The error is
// the operating system's text; on failure the old file is untouched and no temporary is left.
Resultado<void> reemplazar(const std::filesystem::path& ruta, std::string_view contenido);

// The replacement's fault probe and flush counts, for tests only (free in production: one atomic
// load per replacement). An armed fault fires once, at the next replacement.
namespace sonda {
enum class Falla {
  escribir,   // the temporary's write fails before any byte
  cortar,     // half the bytes are written, then the write fails
  confirmar,  // the temporary's flush fails
  renombrar,  // the rename over the old file fails
};
void armar(Falla falla);
void desarmar();
// Flushes done since the program started: of replaced files, and of their folders.
struct Cuenta {
  unsigned archivos = 0, directorios = 0;
};
Cuenta cuenta();
}  // namespace sonda

// Flushes a folder's entries (a rename into it); errors are ignored.
void sincronizar_directorio(const std::filesystem::path& dir);

}  // namespace plano
