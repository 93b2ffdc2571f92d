#pragma once
// The binary form of the record codec, for what this program writes and reads back itself (the
// store's sealed checkpoints): the same field tables, read without parsing text. A start reads its
// checkpoints before the first sale, and decoding them as JSON cost several times their decryption.
//
// Every field is written in table order, whatever its mode: integers little-endian at their own
// width, a bool as one byte, a string as a 32-bit length and its bytes, an optional as a byte 0/1
// then its value, a sequence or a map as a 64-bit count then its items, a pair as its two values;
// a JSON value as its text. Nothing names a field, so a table that changes makes old bytes
// unreadable: whoever stores this form keeps a version beside it. Reading checks every length
// against what is left and refuses a bool other than 0 or 1, a key given twice in a map and bytes
// left over; it never reads past its input.
//
// Long runs of numbers (the views' indexes) may be kept apart from the form: when the writing
// has somewhere to put them (`Apartados`, the checkpoint's file), a type that knows how writes
// them there in sealed blocks of a fixed number of words and only their description inline; read
// back, it is handed the blocks (`Bloques`) and opens the one it needs when it needs it. A type
// takes over its own form with `escribir_binario(Escritura&) const` and `leer_binario(Lector&)`.
#include <nlohmann/json.hpp>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/registro.hpp"
#include "base/resultado.hpp"

namespace registro::binario {

static_assert(std::endian::native == std::endian::little, "the binary form is written as it lies in memory");

// A block's words (as many as its writing said, the unused end zero). Their number is a multiple
// of 6, so that entries of one, two or three numbers never straddle two blocks.
using Bloque = std::vector<std::uint64_t>;

// Where blocks go as a form is written: each takes its number, in order from 0.
class Apartados {
 public:
  virtual ~Apartados() = default;
  virtual std::size_t palabras() const = 0;  // the words of every block
  // Writes one block (at most `palabras()` words; the rest zero); its number, or nothing when it
  // could not be written.
  virtual std::optional<std::uint64_t> apartar(std::span<const std::uint64_t> palabras) = 0;
};

// The blocks of a form read back, shared by every value that keeps some of them. Safe to read
// from several threads at once.
class Bloques {
 public:
  virtual ~Bloques() = default;
  virtual std::size_t palabras() const = 0;
  virtual std::uint64_t cuantos() const = 0;
  // Block `n`, or the error when it cannot be read or is not the one written there.
  virtual Resultado<std::shared_ptr<const Bloque>> leer(std::uint64_t n) const = 0;
  // Whether a block failed to be read back: what keeps them is no longer to be trusted whole.
  virtual bool danado() const = 0;
};

// A form being written: its bytes, where blocks may go (none: everything inline), and whether
// everything it needed could be read and written (a block that could not be read back or
// written leaves it false, and the form is not to be kept).
struct Escritura {
  std::string bytes;
  Apartados* apartados = nullptr;
  bool bien = true;
};

template <class V>
concept FormaPropia = requires(const V& v, Escritura& e) { v.escribir_binario(e); };

// A sequence of plain numbers goes as its memory: the checkpoints' offsets and instants.
template <class T> struct es_vector_plano : std::false_type {};
template <class T>
  requires(std::is_arithmetic_v<T> && !std::same_as<T, bool>)
struct es_vector_plano<std::vector<T>> : std::true_type {};

template <class V>
void escribir_en(Escritura& e, const V& v);

template <Entero V>
void escribir_entero(std::string& s, V v) {
  char b[sizeof(V)];
  std::memcpy(b, &v, sizeof(V));
  s.append(b, sizeof(V));
}

template <class V>
void escribir_en(Escritura& e, const V& v) {
  std::string& s = e.bytes;
  if constexpr (FormaPropia<V>) {
    v.escribir_binario(e);
  } else if constexpr (std::same_as<V, Json>) {
    escribir_en(e, v.dump());
  } else if constexpr (std::same_as<V, std::string>) {
    escribir_entero(s, static_cast<std::uint32_t>(v.size()));
    s += v;
  } else if constexpr (std::same_as<V, bool>) {
    s += static_cast<char>(v ? 1 : 0);
  } else if constexpr (Entero<V>) {
    escribir_entero(s, v);
  } else if constexpr (es_opcional<V>::value) {
    s += static_cast<char>(v ? 1 : 0);
    if (v) escribir_en(e, *v);
  } else if constexpr (es_vector_plano<V>::value) {
    escribir_entero(s, static_cast<std::uint64_t>(v.size()));
    if (!v.empty()) s.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(typename V::value_type));
  } else if constexpr (es_vector<V>::value || es_mapa<V>::value) {
    escribir_entero(s, static_cast<std::uint64_t>(v.size()));
    for (const auto& x : v) escribir_en(e, x);
  } else if constexpr (es_par<V>::value) {
    escribir_en(e, v.first);
    escribir_en(e, v.second);
  } else {
    static_assert(Registro<V>, "field type without a binary form");
    std::apply([&](const auto&... campo) { (escribir_en(e, v.*(campo.miembro)), ...); }, V::campos());
  }
}

// The whole form inline.
template <class T>
std::string a_bytes(const T& v) {
  Escritura e;
  escribir_en(e, v);
  return std::move(e.bytes);
}

class Lector {
 public:
  explicit Lector(std::string_view b, std::shared_ptr<const Bloques> de_la_forma = nullptr)
      : bloques(std::move(de_la_forma)), p_(b.data()), fin_(b.data() + b.size()) {}
  // The blocks the form was written with, for the values that keep theirs apart (null: none).
  const std::shared_ptr<const Bloques> bloques;
  std::size_t quedan() const { return static_cast<std::size_t>(fin_ - p_); }
  // `n` bytes, or null when fewer are left (the reading then fails).
  const char* tomar(std::size_t n) {
    if (n > quedan()) return nullptr;
    const char* p = p_;
    p_ += n;
    return p;
  }

 private:
  const char* p_;
  const char* fin_;
};

template <class V>
bool leer_valor(Lector& l, V& destino);

template <Entero V>
bool leer_entero(Lector& l, V& destino) {
  const char* p = l.tomar(sizeof(V));
  if (!p) return false;
  std::memcpy(&destino, p, sizeof(V));
  return true;
}

// A count of items that each take at least one byte: never more than the bytes left.
inline bool leer_cuenta(Lector& l, std::uint64_t& n) { return leer_entero(l, n) && n <= l.quedan(); }

template <class V>
bool leer_valor(Lector& l, V& destino) {
  if constexpr (FormaPropia<V>) {
    return destino.leer_binario(l);
  } else if constexpr (std::same_as<V, Json>) {
    std::string t;
    if (!leer_valor(l, t)) return false;
    destino = Json::parse(t, nullptr, false);
    return !destino.is_discarded();
  } else if constexpr (std::same_as<V, std::string>) {
    std::uint32_t n = 0;
    if (!leer_entero(l, n)) return false;
    const char* p = l.tomar(n);
    if (!p) return false;
    destino.assign(p, n);
    return true;
  } else if constexpr (std::same_as<V, bool>) {
    const char* p = l.tomar(1);
    if (!p || (*p != 0 && *p != 1)) return false;
    destino = *p == 1;
    return true;
  } else if constexpr (Entero<V>) {
    return leer_entero(l, destino);
  } else if constexpr (es_opcional<V>::value) {
    bool hay = false;
    if (!leer_valor(l, hay)) return false;
    if (!hay) {
      destino.reset();
      return true;
    }
    destino.emplace();
    return leer_valor(l, *destino);
  } else if constexpr (es_vector_plano<V>::value) {
    std::uint64_t n = 0;
    if (!leer_entero(l, n) || n > l.quedan() / sizeof(typename V::value_type)) return false;
    const char* p = l.tomar(n * sizeof(typename V::value_type));
    destino.resize(n);
    if (n > 0) std::memcpy(destino.data(), p, n * sizeof(typename V::value_type));  // an empty one has no data
    return true;
  } else if constexpr (es_vector<V>::value) {
    std::uint64_t n = 0;
    if (!leer_cuenta(l, n)) return false;
    destino.clear();
    destino.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i)
      if (!leer_valor(l, destino.emplace_back())) return false;
    return true;
  } else if constexpr (es_mapa<V>::value) {
    std::uint64_t n = 0;
    if (!leer_cuenta(l, n)) return false;
    destino.clear();
    if constexpr (requires { destino.reserve(n); }) destino.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      std::pair<typename V::key_type, typename V::mapped_type> par{};
      if (!leer_valor(l, par) || !destino.insert(std::move(par)).second) return false;
    }
    return true;
  } else if constexpr (es_par<V>::value) {
    return leer_valor(l, destino.first) && leer_valor(l, destino.second);
  } else {
    static_assert(Registro<V>, "field type without a binary form");
    static_assert(std::tuple_size_v<decltype(V::campos())> > 0, "a record of no fields takes no bytes");
    return std::apply([&](const auto&... campo) { return (leer_valor(l, destino.*(campo.miembro)) && ...); },
                      V::campos());
  }
}

// Reads the whole of `bytes` into `destino`, which must be freshly default-constructed; false
// when they are not exactly a value of its type.
template <class T>
bool leer_bytes_en(std::string_view bytes, T& destino, std::shared_ptr<const Bloques> bloques = nullptr) {
  Lector l(bytes, std::move(bloques));
  return leer_valor(l, destino) && l.quedan() == 0;
}

}  // namespace registro::binario
