/*
 * Seals and opens records with AES-256-GCM through two OpenSSL contexts, one per direction, keyed
 * once in the constructor. Each call then supplies only a nonce, feeds the associated data, runs
 * the body through in pieces and ends with the tag. The calls change the contexts, so two threads
 * must not seal, or open, through one object at once. The caller picks the nonce, and under one
 * key a nonce must serve a single sealing.
 */
#include "base/sello.hpp"

#include <algorithm>

namespace sello {

namespace {
// OpenSSL takes int lengths: long inputs go through in pieces.
constexpr std::size_t TROZO = std::size_t{1} << 30;

bool asociar(EVP_CIPHER_CTX* c, std::string_view asociado, bool cifrando) {
  if (asociado.empty()) return true;
  int n = 0;
  const auto* a = reinterpret_cast<const unsigned char*>(asociado.data());
  const int largo = static_cast<int>(asociado.size());
  // A null output marks the bytes as associated data: the tag covers them, but nothing is written.
  return cifrando ? EVP_EncryptUpdate(c, nullptr, &n, a, largo) == 1 : EVP_DecryptUpdate(c, nullptr, &n, a, largo) == 1;
}

// Fetched once: the implicit fetch behind EVP_aes_256_gcm() on every init costs more than the
// key schedule itself, and every record sealed or opened makes one.
const EVP_CIPHER* aes_256_gcm() {
  static EVP_CIPHER* const traido = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  return traido ? traido : EVP_aes_256_gcm();
}
}  // namespace

Gcm::Gcm(const Secreto& clave) : cifrar_(EVP_CIPHER_CTX_new()), descifrar_(EVP_CIPHER_CTX_new()) {
  // Stays false on a missing context, a wrong key length or a failed init, and both operations
  // then refuse to run.
  listo_ = cifrar_ && descifrar_ && clave.size() == LARGO_CLAVE &&
           EVP_EncryptInit_ex(cifrar_.get(), aes_256_gcm(), nullptr, clave.datos(), nullptr) == 1 &&
           EVP_DecryptInit_ex(descifrar_.get(), aes_256_gcm(), nullptr, clave.datos(), nullptr) == 1;
}

bool Gcm::sellar(std::span<const std::uint8_t> nonce, std::string_view asociado, std::span<const std::uint8_t> claro,
                 std::uint8_t* salida) {
  EVP_CIPHER_CTX* c = cifrar_.get();
  if (!listo_ || nonce.size() != LARGO_NONCE) return false;
  // Null cipher and key keep the schedule already set up; only the nonce changes.
  if (EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, nonce.data()) != 1 || !asociar(c, asociado, true)) return false;
  int n = 0;
  for (std::size_t hecho = 0; hecho < claro.size();) {
    // With 2.5 GiB left to seal, the pieces are 1 GiB, 1 GiB and 0.5 GiB.
    const int trozo = static_cast<int>(std::min(claro.size() - hecho, TROZO));
    if (EVP_EncryptUpdate(c, salida + hecho, &n, claro.data() + hecho, trozo) != 1) return false;
    hecho += static_cast<std::size_t>(trozo);
  }
  if (EVP_EncryptFinal_ex(c, salida + claro.size(), &n) != 1) return false;
  // The tag exists only once the final step has run.
  return EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, static_cast<int>(LARGO_ETIQUETA), salida + claro.size()) == 1;
}

bool Gcm::abrir(std::span<const std::uint8_t> nonce, std::string_view asociado, std::span<const std::uint8_t> sellado,
                std::uint8_t* claro) {
  EVP_CIPHER_CTX* c = descifrar_.get();
  if (!listo_ || nonce.size() != LARGO_NONCE || sellado.size() < LARGO_ETIQUETA) return false;
  // A 48-byte record holds 32 bytes of ciphertext, with its tag at offset 32; a 16-byte one is an
  // empty plaintext.
  const std::size_t n = sellado.size() - LARGO_ETIQUETA;
  if (EVP_DecryptInit_ex(c, nullptr, nullptr, nullptr, nonce.data()) != 1 || !asociar(c, asociado, false)) return false;
  int salida = 0;
  for (std::size_t hecho = 0; hecho < n;) {
    const int trozo = static_cast<int>(std::min(n - hecho, TROZO));
    if (EVP_DecryptUpdate(c, claro + hecho, &salida, sellado.data() + hecho, trozo) != 1) return false;
    hecho += static_cast<std::size_t>(trozo);
  }
  if (EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, static_cast<int>(LARGO_ETIQUETA),
                          const_cast<std::uint8_t*>(sellado.data() + n)) != 1)
    return false;
  // The tag is compared only here, after the plaintext has been written out.
  return EVP_DecryptFinal_ex(c, claro + n, &salida) == 1;
}

}  // namespace sello
