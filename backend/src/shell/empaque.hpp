#pragma once
// Build-time side of the embedded interface: reads the interface's production build, checks it is
// exactly the expected set of files, compresses each and writes the C++ source of the table.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/resultado.hpp"

namespace shell {

struct Archivo {
  std::string ruta;   // as served, e.g. "/assets/core-DhEqZVGG.js"
  std::string bytes;  // original bytes
};

// The files of `dist` in the order of RUTAS_INTERFAZ; fails naming a missing or an unexpected file.
Resultado<std::vector<Archivo>> leer_interfaz(const std::filesystem::path& dist);

// One Brotli stream at the highest quality.
std::string comprimir(std::string_view bytes);

// The generated source: the table of `archivos` with their compressed bytes (`comprimidos`, same
// order), and the window icon as it is.
std::string fuente_tabla(const std::vector<Archivo>& archivos, const std::vector<std::string>& comprimidos,
                         std::string_view icono);

}  // namespace shell
