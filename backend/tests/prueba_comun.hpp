#pragma once
// Shared by the store and audit tests: a throw-away data directory and a fixed data key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "almacen.hpp"
#include "base/reloj.hpp"

namespace prueba {

inline Secreto clave_fija() {
  Secreto k(32);
  for (int i = 0; i < 32; ++i) k.datos()[i] = static_cast<std::uint8_t>(i);
  return k;
}

inline almacen::Bytes leer_bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return almacen::Bytes(std::istreambuf_iterator<char>(f), {});
}

inline void escribir_bytes(const std::filesystem::path& p, const almacen::Bytes& b) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class ConDirectorio : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string plantilla = (std::filesystem::temp_directory_path() / "velkora-almacen-XXXXXX").string();
    ASSERT_NE(::mkdtemp(plantilla.data()), nullptr);
    dir = plantilla;
    tienda = almacen::Almacen::crear(dir, clave_fija());
  }
  void TearDown() override {
    almacen::sonda::desarmar();
    reloj::fijar_azar({});
    reloj::fijar_reloj({});
    tienda.reset();
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
  std::shared_ptr<almacen::Almacen> tienda;
};

}  // namespace prueba
