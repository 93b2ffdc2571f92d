#pragma once
// Secret bytes (keys, codes, provider secrets): move-only and wiped when dropped.
#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Secreto {
 public:
  Secreto() = default;
  explicit Secreto(std::size_t n) : b_(n, 0) {}
  explicit Secreto(std::span<const std::uint8_t> bytes) : b_(bytes.begin(), bytes.end()) {}
  explicit Secreto(std::string_view texto) : b_(texto.begin(), texto.end()) {}
  Secreto(const Secreto&) = delete;
  Secreto& operator=(const Secreto&) = delete;
  Secreto(Secreto&& o) noexcept : b_(std::move(o.b_)) { o.b_.clear(); }
  Secreto& operator=(Secreto&& o) noexcept {
    if (this != &o) {
      borrar();
      b_ = std::move(o.b_);
      o.b_.clear();
    }
    return *this;
  }
  ~Secreto() { borrar(); }

  Secreto copia() const { return Secreto(std::span<const std::uint8_t>(b_)); }
  std::uint8_t* datos() { return b_.data(); }
  const std::uint8_t* datos() const { return b_.data(); }
  std::size_t size() const { return b_.size(); }
  bool empty() const { return b_.empty(); }
  std::span<const std::uint8_t> bytes() const { return b_; }
  std::string_view texto() const {
    return {reinterpret_cast<const char*>(b_.data()), b_.size()};
  }
  bool operator==(const Secreto& o) const {
    return b_.size() == o.b_.size() && CRYPTO_memcmp(b_.data(), o.b_.data(), b_.size()) == 0;
  }

 private:
  void borrar() {
    if (!b_.empty()) OPENSSL_cleanse(b_.data(), b_.size());
    b_.clear();
  }
  std::vector<std::uint8_t> b_;
};

// Wipes a plain string that held a secret (a code or a provider key as it arrived) and empties
// it. Growing to the capacity reaches bytes a shorter value left behind, without reallocating.
inline void borrar(std::string& s) {
  s.resize(s.capacity());
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}
