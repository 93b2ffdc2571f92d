/*
 * Lets a test build a store in a new temporary directory, then take its log apart and put it back
 * changed. The log is read whole, cut into records by the length in each header, and written back
 * as the joined bytes. Nothing is opened or resealed on the way, so a test can reorder, drop or
 * alter records beneath the store.
 */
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
  // Byte i holds i, 0 to 31, so each call gives the same key and a store can be opened again with
  // it.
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

// The sealed bytes of each record of a log, in order.
inline std::vector<almacen::Bytes> registros(const std::filesystem::path& log) {
  const auto b = leer_bytes(log);
  std::vector<almacen::Bytes> salida;
  for (std::size_t p = 0; p + almacen::CABECERA <= b.size();) {
    // The body length is big-endian in header bytes 13 to 16: 0, 0, 1, 2 gives 258, so the record
    // ends CABECERA + 258 bytes after p.
    const std::size_t fin = p + almacen::CABECERA + (std::size_t(b[p + 13]) << 24 | std::size_t(b[p + 14]) << 16 |
                                                    std::size_t(b[p + 15]) << 8 | b[p + 16]);
    salida.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(p), b.begin() + static_cast<std::ptrdiff_t>(fin));
    p = fin;
  }
  return salida;
}

// The records written back in place: the same file, new bytes.
inline void escribir_registros(const std::filesystem::path& log, const std::vector<almacen::Bytes>& rs) {
  almacen::Bytes b;
  for (const auto& r : rs) b.insert(b.end(), r.begin(), r.end());
  escribir_bytes(log, b);
}

class ConDirectorio : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string plantilla = (std::filesystem::temp_directory_path() / "velkora-almacen-XXXXXX").string();
    // mkdtemp writes the final name over the X's in this buffer, so dir is taken only afterwards.
    ASSERT_NE(::mkdtemp(plantilla.data()), nullptr);
    dir = plantilla;
    tienda = almacen::Almacen::crear(dir, clave_fija());
  }
  void TearDown() override {
    // These settings outlive the fixture object, so they are cleared before another test runs.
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
