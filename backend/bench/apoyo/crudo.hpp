#pragma once
// Raw access to a log for the benchmarks: a sealed record's length, and the baseline of a read
// (the file read whole and every record opened with AES-256-GCM, nothing else) that the store's
// own reads are measured against in the same run.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "almacen.hpp"
#include "base/secreto.hpp"

// The length of the sealed record at `r`: the four bytes after its version and nonce, big-endian.
inline std::uint32_t largo_sellado(const std::uint8_t* r) {
  return std::uint32_t(r[13]) << 24 | std::uint32_t(r[14]) << 16 | std::uint32_t(r[15]) << 8 | r[16];
}

// How many records of the log at `archivo` open under `clave` and `etiqueta`; none when the file
// does not read whole. (Reading through a stream iterator byte by byte cost several times the
// opening, and varied widely.)
inline std::size_t descifrar_crudo(const std::filesystem::path& archivo, const Secreto& clave,
                                   std::string_view etiqueta) {
  std::ifstream f(archivo, std::ios::binary);
  almacen::Bytes datos(std::filesystem::file_size(archivo));
  f.read(reinterpret_cast<char*>(datos.data()), static_cast<std::streamsize>(datos.size()));
  if (f.gcount() != static_cast<std::streamsize>(datos.size())) return 0;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, clave.datos(), nullptr);
  std::vector<std::uint8_t> claro;
  std::size_t abiertos = 0;
  for (std::size_t p = 0; p + 17 <= datos.size();) {
    const std::uint8_t* r = datos.data() + p;
    const std::uint32_t L = largo_sellado(r);
    claro.resize(L - 16);
    int n = 0;
    EVP_DecryptInit_ex(c, nullptr, nullptr, nullptr, r + 1);
    EVP_DecryptUpdate(c, nullptr, &n, reinterpret_cast<const unsigned char*>(etiqueta.data()), int(etiqueta.size()));
    EVP_DecryptUpdate(c, claro.data(), &n, r + 17, int(L - 16));
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t*>(r + 17 + L - 16));
    int fin = 0;
    if (EVP_DecryptFinal_ex(c, claro.data() + n, &fin) == 1) ++abiertos;
    p += 17 + L;
  }
  EVP_CIPHER_CTX_free(c);
  return abiertos;
}
