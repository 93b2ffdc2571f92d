#pragma once
// Where records lie in a log, by key, in 24 bytes an entry whatever the key's length: the read
// views keep one per thing a sale looks up (operations, payments, movements, documents), and a
// map of strings cost about five times that at a million sales, and a start decoded it entry by
// entry from its checkpoint, where this one is copied as it lies.
//
// A key is known by its SHA-256 cut to 128 bits: two keys sharing it cannot be found, by chance or
// on purpose, so a position found is that key's as surely as with the key itself. Entries live in
// two runs sorted by digest, a long one and a short one that takes new keys and is merged into the
// long one when it fills, so adding a key never moves the whole index.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/registro.hpp"

namespace indice {

// The first 64 bits of a key's SHA-256, for a caller that keeps a digest of its own beside an
// index (as a value, where one may be shared by two keys by chance: it must then only count).
std::uint64_t resumen(std::string_view clave);

class Posiciones {
 public:
  // The key now lies at `en` (the latest record of the key wins).
  void poner(std::string_view clave, std::uint64_t en);
  // The key lies at `en` unless it was already somewhere (the first record of the key wins);
  // true when it was not.
  bool poner_si_falta(std::string_view clave, std::uint64_t en);
  std::optional<std::uint64_t> buscar(std::string_view clave) const;
  bool contiene(std::string_view clave) const { return buscar(clave).has_value(); }
  std::size_t size() const { return (largo_.size() + corto_.size()) / ANCHO; }
  bool empty() const { return size() == 0; }

  // Both runs whole and in order: what a checkpoint that opens but was not written by this
  // class (another version of it) fails.
  bool valido() const;

  static constexpr auto campos() {
    return std::tuple{registro::req("largo", &Posiciones::largo_), registro::req("corto", &Posiciones::corto_)};
  }

 private:
  static constexpr std::size_t ANCHO = 3;  // the digest's two halves, then the position
  struct Clave {
    std::uint64_t a, b;
  };
  static Clave clave_de(std::string_view clave);
  // Where the key's entry is in a run, or null.
  static std::uint64_t* hallar(std::vector<std::uint64_t>& run, Clave k);
  static const std::uint64_t* hallar(const std::vector<std::uint64_t>& run, Clave k);
  void agregar(Clave k, std::uint64_t en);

  std::vector<std::uint64_t> largo_, corto_;
};

}  // namespace indice
