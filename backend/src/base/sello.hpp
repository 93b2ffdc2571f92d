#pragma once
// AES-256-GCM, the one cipher of the system: the store's sealed records and the key file's
// wrappings both go through here. The tag (16 bytes) follows the ciphertext; the nonce is 12 bytes.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/secreto.hpp"

namespace sello {

inline constexpr std::size_t LARGO_CLAVE = 32;
inline constexpr std::size_t LARGO_NONCE = 12;
inline constexpr std::size_t LARGO_ETIQUETA = 16;

// One key, used for many records: the key schedule is set up once.
class Gcm {
 public:
  explicit Gcm(const Secreto& clave);
  Gcm(const Gcm&) = delete;
  Gcm& operator=(const Gcm&) = delete;

  // Writes `claro.size() + 16` bytes (ciphertext, then tag) to `salida`. False on any failure.
  bool sellar(std::span<const std::uint8_t> nonce, std::string_view asociado, std::span<const std::uint8_t> claro,
              std::uint8_t* salida);
  // Writes `sellado.size() - 16` bytes of plaintext to `claro`. False when the record does not
  // authenticate (or on any failure); then `claro` holds garbage the caller must not use.
  bool abrir(std::span<const std::uint8_t> nonce, std::string_view asociado, std::span<const std::uint8_t> sellado,
             std::uint8_t* claro);

 private:
  struct Liberar {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  };
  std::unique_ptr<EVP_CIPHER_CTX, Liberar> cifrar_, descifrar_;
  bool listo_ = false;
};

}  // namespace sello
