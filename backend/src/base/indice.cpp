#include "base/indice.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace indice {

namespace {

// The short run is merged into the long one past this many entries: a new key moves at most
// this many, and a merge, which moves them all, comes once in this many new keys.
constexpr std::size_t CORTO_MAXIMO = 4096;

bool menor(const std::uint64_t* e, std::uint64_t a, std::uint64_t b) { return e[0] < a || (e[0] == a && e[1] < b); }

// The first entry of the run not below (a, b).
std::size_t primero_no_menor(const std::uint64_t* run, std::size_t n, std::uint64_t a, std::uint64_t b) {
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    const std::size_t mitad = lo + (hi - lo) / 2;
    if (menor(run + mitad * 3, a, b))
      lo = mitad + 1;
    else
      hi = mitad;
  }
  return lo;
}

bool en_orden(const std::vector<std::uint64_t>& run) {
  if (run.size() % 3 != 0) return false;
  for (std::size_t i = 3; i < run.size(); i += 3)
    if (!menor(run.data() + i - 3, run[i], run[i + 1])) return false;
  return true;
}

}  // namespace

namespace {

struct Digesto {
  unsigned char d[SHA256_DIGEST_LENGTH];
  explicit Digesto(std::string_view clave) {
    SHA256(reinterpret_cast<const unsigned char*>(clave.data()), clave.size(), d);
  }
  std::uint64_t mitad(std::size_t i) const {
    std::uint64_t r = 0;
    std::memcpy(&r, d + 8 * i, 8);
    return r;
  }
};

}  // namespace

std::uint64_t resumen(std::string_view clave) { return Digesto(clave).mitad(0); }

Posiciones::Clave Posiciones::clave_de(std::string_view clave) {
  const Digesto d(clave);
  return Clave{d.mitad(0), d.mitad(1)};
}

const std::uint64_t* Posiciones::hallar(const std::vector<std::uint64_t>& run, Clave k) {
  const std::size_t n = run.size() / ANCHO;
  const std::size_t i = primero_no_menor(run.data(), n, k.a, k.b);
  if (i == n || run[i * ANCHO] != k.a || run[i * ANCHO + 1] != k.b) return nullptr;
  return run.data() + i * ANCHO;
}

std::uint64_t* Posiciones::hallar(std::vector<std::uint64_t>& run, Clave k) {
  return const_cast<std::uint64_t*>(hallar(std::as_const(run), k));
}

void Posiciones::agregar(Clave k, std::uint64_t en) {
  const std::size_t i = primero_no_menor(corto_.data(), corto_.size() / ANCHO, k.a, k.b);
  const std::uint64_t e[ANCHO] = {k.a, k.b, en};
  corto_.insert(corto_.begin() + static_cast<std::ptrdiff_t>(i * ANCHO), e, e + ANCHO);
  if (corto_.size() / ANCHO < CORTO_MAXIMO) return;
  std::vector<std::uint64_t> unido;
  unido.reserve(largo_.size() + corto_.size());
  std::size_t x = 0, y = 0;
  while (x < largo_.size() || y < corto_.size()) {
    const bool del_largo =
        y == corto_.size() || (x < largo_.size() && menor(largo_.data() + x, corto_[y], corto_[y + 1]));
    const std::uint64_t* p = del_largo ? largo_.data() + x : corto_.data() + y;
    unido.insert(unido.end(), p, p + ANCHO);
    (del_largo ? x : y) += ANCHO;
  }
  largo_ = std::move(unido);
  corto_.clear();
}

void Posiciones::poner(std::string_view clave, std::uint64_t en) {
  const Clave k = clave_de(clave);
  if (auto* e = hallar(largo_, k)) {
    e[2] = en;
  } else if (auto* f = hallar(corto_, k)) {
    f[2] = en;
  } else {
    agregar(k, en);
  }
}

bool Posiciones::poner_si_falta(std::string_view clave, std::uint64_t en) {
  const Clave k = clave_de(clave);
  if (hallar(largo_, k) || hallar(corto_, k)) return false;
  agregar(k, en);
  return true;
}

std::optional<std::uint64_t> Posiciones::buscar(std::string_view clave) const {
  const Clave k = clave_de(clave);
  if (const auto* e = hallar(largo_, k)) return e[2];
  if (const auto* f = hallar(corto_, k)) return f[2];
  return std::nullopt;
}

bool Posiciones::valido() const {
  if (!en_orden(largo_) || !en_orden(corto_) || corto_.size() / ANCHO >= CORTO_MAXIMO) return false;
  // A key in both runs would be found in the long one while updated in the short one.
  for (std::size_t i = 0; i < corto_.size(); i += ANCHO)
    if (hallar(largo_, Clave{corto_[i], corto_[i + 1]})) return false;
  return true;
}

}  // namespace indice
