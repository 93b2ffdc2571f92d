/*
 * Stores arrays of 64-bit words in a file as sealed blocks of equal size and reads them back by
 * number. The writer appends each block under a label of prefix plus number; the reader finds
 * block n at n times the sealed size and opens it under the same label, so a block in the wrong
 * place fails to open. Both sides need the same key, prefix and words per block.
 */
#include "almacen_interno.hpp"

#include <cstring>

namespace almacen {

namespace interno {

namespace {

std::string etiqueta_bloque(const std::string& prefijo, std::uint64_t n) { return prefijo + std::to_string(n); }

}  // namespace

std::atomic<std::size_t> palabras_bloque{PALABRAS_BLOQUE};

BloquesEscritos::BloquesEscritos(const Secreto& clave, int fd, std::string prefijo, std::size_t palabras)
    : gcm_(clave), fd_(fd), prefijo_(std::move(prefijo)), palabras_(palabras), sellado_(sellado_de_bloque(palabras)) {}

std::optional<std::uint64_t> BloquesEscritos::apartar(std::span<const std::uint64_t> palabras) {
  // One failed seal or write makes later calls fail too, since a partial block would shift the
  // offsets after it.
  if (!bien_ || palabras.size() > palabras_) return std::nullopt;
  const std::size_t bytes = palabras_ * sizeof(std::uint64_t);
  // Zeros fill up short input to keep the size fixed; the real length is not stored.
  claro_.assign(bytes, 0);
  if (!palabras.empty()) std::memcpy(claro_.data(), palabras.data(), palabras.size_bytes());
  std::uint8_t* r = sellado_.data();
  poner_cabecera(r, static_cast<std::uint32_t>(bytes + ETIQUETA_GCM));
  const std::uint64_t n = cuantos_;
  bien_ = gcm_.sellar({r + 1, NONCE}, etiqueta_bloque(prefijo_, n), claro_, r + CABECERA) &&
          escribir_todo(fd_, r, sellado_.size()) == 0;
  if (!bien_) return std::nullopt;
  ++cuantos_;
  return n;
}

BloquesLeidos::BloquesLeidos(const Secreto& clave, int fd, std::string prefijo, std::uint64_t cuantos,
                             std::size_t palabras)
    : gcm_(clave),
      fd_(fd),
      prefijo_(std::move(prefijo)),
      cuantos_(cuantos),
      palabras_(palabras),
      sellado_(sellado_de_bloque(palabras)) {}

BloquesLeidos::~BloquesLeidos() {
  if (fd_ >= 0) ::close(fd_);
}

Resultado<std::shared_ptr<const registro::binario::Bloque>> BloquesLeidos::leer(std::uint64_t n) const {
  const std::string error(TEXTO_LEER);
  if (n >= cuantos_) return fallo(error);
  // Covers the cache slots and also sellado_, the buffer that reads share.
  std::lock_guard<std::mutex> l(m_);
  // Block n has one possible slot, so a newer block there replaces it; the pointer check rejects
  // an empty slot.
  auto& guardado = abiertos_[n % abiertos_.size()];
  if (guardado.second && guardado.first == n) return guardado.second;
  const std::uint8_t* r = sellado_.data();
  const std::size_t bytes = palabras_ * sizeof(std::uint64_t);
  auto bloque = std::make_shared<registro::binario::Bloque>(palabras_);
  const bool abre = leer_en(fd_, sellado_.data(), sellado_.size(), n * sellado_de_bloque(palabras_)) == 0 &&
                    r[0] == VERSION && largo_sellado(r) == bytes + ETIQUETA_GCM &&
                    gcm_.abrir({r + 1, NONCE}, etiqueta_bloque(prefijo_, n), {r + CABECERA, bytes + ETIQUETA_GCM},
                               reinterpret_cast<std::uint8_t*>(bloque->data()));
  if (!abre) {
    // Marks a failed read, header or decryption, but not a number out of range.
    danado_ = true;
    return fallo(error);
  }
  guardado = {n, bloque};
  return std::shared_ptr<const registro::binario::Bloque>(std::move(bloque));
}

}  // namespace interno

// Rounds down to a multiple of six, at least six: 20 gives 18, 4 gives 6.
void fijar_palabras_bloque(std::size_t palabras) { interno::palabras_bloque = std::max<std::size_t>(palabras / 6 * 6, 6); }

}  // namespace almacen
