/*
 * Ties a uniquely named directory under the system temp path to an object's lifetime, with
 * whole-file byte reads and writes inside it.
 */
#pragma once
// A fresh temporary data directory per test, removed afterwards.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class CarpetaTemporal {
 public:
  CarpetaTemporal() {
    std::string plantilla = (std::filesystem::temp_directory_path() / "velkora-prueba-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a mutable buffer.
    ruta_ = ::mkdtemp(plantilla.data());
  }
  ~CarpetaTemporal() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(ruta_, ec);
  }
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;
  const std::filesystem::path& ruta() const { return ruta_; }

  // A file that cannot be opened reads as an empty string.
  std::string leer(const std::string& nombre) const {
    std::ifstream f(ruta_ / nombre, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  void escribir(const std::string& nombre, const std::string& contenido) const {
    std::ofstream f(ruta_ / nombre, std::ios::binary | std::ios::trunc);
    f << contenido;
  }

 private:
  std::filesystem::path ruta_;
};
