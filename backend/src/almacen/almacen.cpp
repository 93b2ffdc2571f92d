/*
 * Builds a store for one directory and key, and seals a plaintext into a complete record: cifrar
 * sizes the buffer, poner_cabecera fills the header, then the cipher writes behind it.
 */
#include "almacen.hpp"

#include <sys/stat.h>

#include <climits>

#include "almacen_interno.hpp"
#include "base/directorios.hpp"
#include "base/reloj.hpp"

namespace almacen {

namespace fs = std::filesystem;
using namespace interno;

int restringir(const fs::path& ruta) { return ::chmod(ruta.c_str(), 0600); }

std::shared_ptr<Almacen> Almacen::crear(fs::path directorio, Secreto clave) {
  return std::make_shared<Almacen>(std::move(directorio), std::move(clave));
}

// directorio_ is declared before compartido_, so it is already set when the shared state is looked
// up by it.
Almacen::Almacen(fs::path directorio, Secreto clave)
    : directorio_(std::move(directorio)),
      clave_(std::move(clave)),
      compartido_(directorios::compartido<Directorio>("almacen", directorio_)) {}

Almacen::~Almacen() = default;  // Secreto wipes the key

void interno::poner_cabecera(std::uint8_t* r, std::uint32_t largo) {
  r[0] = VERSION;
  reloj::azar(std::span<std::uint8_t>(r + 1, NONCE));
  // Big-endian length of ciphertext plus tag: 5 bytes of text give 21, stored as 0, 0, 0, 21.
  r[13] = static_cast<std::uint8_t>(largo >> 24);
  r[14] = static_cast<std::uint8_t>(largo >> 16);
  r[15] = static_cast<std::uint8_t>(largo >> 8);
  r[16] = static_cast<std::uint8_t>(largo);
}

Resultado<Bytes> Almacen::cifrar(std::string_view etiqueta, std::string_view claro) const {
  const std::string error(TEXTO_CIFRAR);
  // The size limit keeps text plus tag within the 32-bit length field.
  if (clave_.size() != 32 || claro.size() > UINT32_MAX - ETIQUETA_GCM) return fallo(error);
  const std::size_t n = claro.size();
  Bytes r(CABECERA + n + ETIQUETA_GCM);
  poner_cabecera(r.data(), static_cast<std::uint32_t>(n + ETIQUETA_GCM));

  sello::Gcm gcm(clave_);
  if (!gcm.sellar({r.data() + 1, NONCE}, etiqueta, {reinterpret_cast<const std::uint8_t*>(claro.data()), n},
                  r.data() + CABECERA))
    return fallo(error);
  return r;
}

}  // namespace almacen
