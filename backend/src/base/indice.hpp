#pragma once
// What the read views keep instead of decoded records: where records lie in a log by key
// (`Posiciones`, 24 bytes an entry whatever the key's length), and numbers in the order records
// came (`Tira`: offsets, instants).
//
// A key is known by its SHA-256 cut to 128 bits: two keys sharing it cannot be found, by chance or
// on purpose, so a position found is that key's as surely as with the key itself. What is added in
// memory lives in two runs sorted by digest, a long one and a short one that takes new keys and is
// merged into the long one when it fills, so adding a key never moves the whole index.
//
// Read back from a checkpoint written with somewhere to put blocks (registro_binario.hpp), both
// leave what it holds on disk and open the one block a lookup needs: a start then holds a few
// bytes per block of 12 KiB, not per entry, and does not wait for the index to load. What is
// added afterwards lies in memory until the next checkpoint merges the two. A block that cannot be
// read back makes the lookup an error, never a wrong answer.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/registro_binario.hpp"
#include "base/resultado.hpp"

namespace indice {

// The first 64 bits of a key's SHA-256, for a caller that keeps a digest of its own beside an
// index (as a value, where one may be shared by two keys by chance: it must then only count).
std::uint64_t resumen(std::string_view clave);

// Entries of N numbers written in order as one run, the form of a `Tira`: into blocks when the
// writing keeps them apart, inline otherwise. With `cerco`, the first two numbers of each block's
// first entry are kept as well: where a lookup in a sorted run starts.
template <std::size_t N>
class EscritorTira {
 public:
  explicit EscritorTira(registro::binario::Escritura& e, bool cerco = false) : e_(e), con_cerco_(cerco) {}
  void agregar(const std::uint64_t* entrada);
  // Writes the run's form after what the writing holds.
  void terminar();
  std::uint64_t size() const { return n_; }
  const std::vector<std::uint64_t>& cerco() const { return cerco_; }

 private:
  void vaciar();
  registro::binario::Escritura& e_;
  bool con_cerco_;
  std::uint64_t n_ = 0;
  std::vector<std::uint64_t> palabras_;  // the block being filled, or every word when inline
  std::vector<std::uint64_t> numeros_, cerco_;
};

// Entries of N numbers in the order they were added: the first `en_disco()` in blocks read back
// on demand, the rest in memory.
template <std::size_t N>
class Tira {
 public:
  using Entrada = std::array<std::uint64_t, N>;

  std::uint64_t size() const { return en_disco_ + memoria_.size() / N; }
  std::uint64_t en_disco() const { return en_disco_; }
  void agregar(const Entrada& e) { memoria_.insert(memoria_.end(), e.begin(), e.end()); }
  Resultado<Entrada> en(std::uint64_t i) const;
  // Entry `i` when it lies in memory (`i >= en_disco()`, `i < size()`).
  const std::uint64_t* en_memoria(std::uint64_t i) const { return memoria_.data() + (i - en_disco_) * N; }
  // Every entry from `desde` on, in order, to `f(i, const std::uint64_t* entrada)` until it answers
  // false; an error when a block cannot be read.
  template <class F>
  Resultado<void> recorrer(std::uint64_t desde, F&& f) const;

  // The blocks on disk: the entries of block j start at entry j * por_bloque().
  std::size_t bloques() const { return numeros_.size(); }
  std::size_t por_bloque() const { return por_bloque_; }
  Resultado<std::shared_ptr<const registro::binario::Bloque>> bloque(std::size_t j) const {
    return bloques_->leer(numeros_[j]);
  }
  // The entries in memory, taken out (a sorted run read inline becomes an index's own).
  std::vector<std::uint64_t> soltar_memoria() { return std::move(memoria_); }

  void escribir_binario(registro::binario::Escritura& e) const;
  bool leer_binario(registro::binario::Lector& l);

 private:
  std::shared_ptr<const registro::binario::Bloques> bloques_;
  std::vector<std::uint64_t> numeros_;  // the blocks of the entries on disk, in order
  std::uint64_t en_disco_ = 0;
  std::size_t por_bloque_ = 1;
  std::vector<std::uint64_t> memoria_;  // the entries after them, N numbers each
};

// Which position of a key put more than once is kept.
enum class Gana : std::uint8_t { ultima = 0, primera = 1 };

class Posiciones {
 public:
  static constexpr std::size_t ANCHO = 3;  // an entry: the digest's two halves, then the position
  struct Clave {
    std::uint64_t a, b;
  };
  static Clave clave_de(std::string_view clave);

  explicit Posiciones(Gana gana = Gana::ultima) : gana_(gana) {}

  // The key lies at `en`: the latest position put wins, or with Gana::primera the first. Never
  // reads the disk, whatever it holds.
  void poner(std::string_view clave, std::uint64_t en);
  Resultado<std::optional<std::uint64_t>> buscar(std::string_view clave) const;
  Resultado<bool> contiene(std::string_view clave) const;
  // Where the key lies by what was put since the index was read (all of it when it was not read
  // from blocks), and by what its blocks hold.
  std::optional<std::uint64_t> en_memoria(std::string_view clave) const;
  Resultado<std::optional<std::uint64_t>> en_disco(std::string_view clave) const;

  // Every key in digest order, with where its blocks and its memory put it (one of them at least),
  // to `f(Clave, std::optional<std::uint64_t> disco, std::optional<std::uint64_t> memoria)`.
  template <class F>
  Resultado<void> unir(F&& f) const;

  // The runs in memory whole, in order and apart, and the blocks' fence in order: what a
  // checkpoint that opens but was not written by this class (another version of it) fails.
  bool valido() const;

  void escribir_binario(registro::binario::Escritura& e) const;
  bool leer_binario(registro::binario::Lector& l);

  // Positions by key given in digest order, each key once, written as an index's form: what a view
  // whose runs refer to each other writes its checkpoint with.
  class Escritor {
   public:
    Escritor(registro::binario::Escritura& e, Gana gana) : e_(e), gana_(gana), run_(e, true) {}
    void agregar(Clave k, std::uint64_t en) {
      const std::uint64_t entrada[ANCHO] = {k.a, k.b, en};
      run_.agregar(entrada);
    }
    void terminar();

   private:
    registro::binario::Escritura& e_;
    Gana gana_;
    EscritorTira<3> run_;
  };

 private:
  // Where the key's entry is in a run, or null.
  static std::uint64_t* hallar(std::vector<std::uint64_t>& run, Clave k);
  static const std::uint64_t* hallar(const std::vector<std::uint64_t>& run, Clave k);
  void agregar(Clave k, std::uint64_t en);
  std::optional<std::uint64_t> en_memoria(Clave k) const;
  Resultado<std::optional<std::uint64_t>> en_disco(Clave k) const;

  Gana gana_;
  Tira<3> disco_;                       // sorted, from a checkpoint's blocks
  std::vector<std::uint64_t> cerco_;    // the first key of each of its blocks
  std::vector<std::uint64_t> largo_, corto_;
};

// ---- templates ----

template <std::size_t N>
template <class F>
Resultado<void> Tira<N>::recorrer(std::uint64_t desde, F&& f) const {
  std::uint64_t i = desde;
  while (i < en_disco_) {
    const std::size_t j = static_cast<std::size_t>(i / por_bloque_);
    VK_TOMAR(const auto b, bloque(j));
    const std::uint64_t fin = std::min<std::uint64_t>(en_disco_, (j + 1) * std::uint64_t{por_bloque_});
    for (; i < fin; ++i)
      if (!f(i, b->data() + (i - j * std::uint64_t{por_bloque_}) * N)) return {};
  }
  for (; i < size(); ++i)
    if (!f(i, en_memoria(i))) return {};
  return {};
}

template <class F>
Resultado<void> Posiciones::unir(F&& f) const {
  // The memory's two runs hold no key twice: merged on the way, then with the disk's run.
  std::size_t x = 0, y = 0;
  // The smallest entry left in memory when it is not above (a, b), or null; `del_largo` says which run.
  bool del_largo = false;
  const auto siguiente = [&](std::uint64_t a, std::uint64_t b) -> const std::uint64_t* {
    const std::uint64_t* l = x < largo_.size() ? largo_.data() + x : nullptr;
    const std::uint64_t* c = y < corto_.size() ? corto_.data() + y : nullptr;
    del_largo = l && (!c || l[0] < c[0] || (l[0] == c[0] && l[1] < c[1]));
    const std::uint64_t* p = del_largo ? l : c;
    if (p && (p[0] < a || (p[0] == a && p[1] <= b))) return p;
    return nullptr;
  };
  const auto tomar = [&] { (del_largo ? x : y) += ANCHO; };
  using Opcion = std::optional<std::uint64_t>;
  VK_PROBAR(disco_.recorrer(0, [&](std::uint64_t, const std::uint64_t* e) {
    while (const std::uint64_t* m = siguiente(e[0], e[1])) {
      tomar();
      if (m[0] == e[0] && m[1] == e[1]) {
        f(Clave{e[0], e[1]}, Opcion(e[2]), Opcion(m[2]));
        return true;
      }
      f(Clave{m[0], m[1]}, Opcion(), Opcion(m[2]));
    }
    f(Clave{e[0], e[1]}, Opcion(e[2]), Opcion());
    return true;
  }));
  constexpr std::uint64_t TODO = ~std::uint64_t{0};
  while (const std::uint64_t* m = siguiente(TODO, TODO)) {
    tomar();
    f(Clave{m[0], m[1]}, Opcion(), Opcion(m[2]));
  }
  return {};
}

extern template class EscritorTira<1>;
extern template class EscritorTira<2>;
extern template class EscritorTira<3>;
extern template class Tira<1>;
extern template class Tira<2>;
extern template class Tira<3>;

}  // namespace indice
