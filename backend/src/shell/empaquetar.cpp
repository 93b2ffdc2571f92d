// Build tool: empaquetar DIST ICONO SALIDA.cpp DEPFILE
// Writes the embedded interface table, and a depfile so the build reruns it when a file changes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "empaque.hpp"

namespace fs = std::filesystem;

namespace {
// Make-style escaping of a path in a depfile.
std::string escapar(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == ' ' || c == '#' || c == '\\') r += '\\';
    if (c == '$') r += '$';
    r += c;
  }
  return r;
}

// Writes beside the target and then renames over it, so a failed write leaves the previous file
// whole.
bool escribir(const fs::path& p, const std::string& contenido) {
  fs::path tmp = p;
  tmp += ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    // The flush brings out errors on data still in the buffer, such as a full disk, before the
    // rename.
    if (!(f << contenido) || !f.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, p, ec);
  return !ec;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "uso: empaquetar DIST ICONO SALIDA.cpp DEPFILE\n";
    return 2;
  }
  fs::path dist = argv[1], icono_ruta = argv[2], salida = argv[3], depfile = argv[4];

  auto archivos = shell::leer_interfaz(dist);
  if (!archivos) {
    std::cerr << "empaquetar: " << archivos.error() << "\n";
    return 1;
  }
  std::ifstream fi(icono_ruta, std::ios::binary);
  std::string icono((std::istreambuf_iterator<char>(fi)), std::istreambuf_iterator<char>());
  // The iterators read the buffer directly and set no stream state, so what this catches is a
  // failed open.
  if (!fi && !fi.eof()) {
    std::cerr << "empaquetar: no se puede leer " << icono_ruta << "\n";
    return 1;
  }
  // An empty icon would also generate an array without elements, which is not valid C++.
  if (icono.empty()) {
    std::cerr << "empaquetar: icono vacío o ausente: " << icono_ruta << "\n";
    return 1;
  }

  std::vector<std::string> comprimidos;
  std::size_t original = 0, comprimido = 0;
  for (const auto& a : *archivos) {
    // Same order as `archivos`: fuente_tabla pairs the two lists by index.
    comprimidos.push_back(shell::comprimir(a.bytes));
    original += a.bytes.size();
    comprimido += comprimidos.back().size();
  }
  std::string fuente = shell::fuente_tabla(*archivos, comprimidos, icono);
  std::string deps = escapar(salida.string()) + ":";
  // A directory's time changes when a file is added or removed, which the list of files alone
  // would not show.
  deps += " " + escapar(dist.string()) + " " + escapar((dist / "assets").string());
  deps += " " + escapar(icono_ruta.string());
  // The leading slash is dropped because joining an absolute path would replace `dist`.
  for (const auto& a : *archivos) deps += " \\\n " + escapar((dist / fs::path(a.ruta.substr(1))).string());
  deps += "\n";
  if (!escribir(salida, fuente) || !escribir(depfile, deps)) {
    std::cerr << "empaquetar: no se puede escribir " << salida << "\n";
    return 1;
  }

  std::printf("interfaz embebida: %zu archivos, %zu bytes, %zu con Brotli\n", archivos->size(), original,
              comprimido);
  return 0;
}
