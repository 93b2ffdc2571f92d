#include "base/indice.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace indice {

using registro::binario::Escritura;
using registro::binario::Lector;

namespace {

// The short run is merged into the long one past this many entries: a new key moves at most
// this many, and a merge, which moves them all, comes once in this many new keys.
constexpr std::size_t CORTO_MAXIMO = 4096;
constexpr std::size_t ANCHO = Posiciones::ANCHO;

// How a run's form begins: its entries inline, or in blocks kept apart.
enum : std::uint8_t { EN_LINEA = 0, EN_BLOQUES = 1 };

bool menor(const std::uint64_t* e, std::uint64_t a, std::uint64_t b) { return e[0] < a || (e[0] == a && e[1] < b); }

// The first entry of the run not below (a, b).
std::size_t primero_no_menor(const std::uint64_t* run, std::size_t n, std::uint64_t a, std::uint64_t b) {
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    const std::size_t mitad = lo + (hi - lo) / 2;
    if (menor(run + mitad * ANCHO, a, b))
      lo = mitad + 1;
    else
      hi = mitad;
  }
  return lo;
}

// Entries of (a, b, ...) strictly in order, `ancho` numbers each, of which the first two compare.
bool en_orden(const std::vector<std::uint64_t>& run, std::size_t ancho) {
  if (run.size() % ancho != 0) return false;
  for (std::size_t i = ancho; i < run.size(); i += ancho)
    if (!menor(run.data() + i - ancho, run[i], run[i + 1])) return false;
  return true;
}

// Fetched once: SHA256() fetches the digest anew on every call, which costs twice the hash of a
// short key, and every key added to or looked up in an index makes one.
const EVP_MD* sha256() {
  static EVP_MD* const traido = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return traido ? traido : EVP_sha256();
}

struct Digesto {
  unsigned char d[SHA256_DIGEST_LENGTH];
  explicit Digesto(std::string_view clave) {
    if (EVP_Digest(clave.data(), clave.size(), d, nullptr, sha256(), nullptr) != 1)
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

// ---- a run written ----

template <std::size_t N>
void EscritorTira<N>::agregar(const std::uint64_t* entrada) {
  // Inline, the whole run is one block.
  const std::size_t por_bloque = e_.apartados ? e_.apartados->palabras() / N : 0;
  if (con_cerco_ && (por_bloque == 0 ? n_ == 0 : n_ % por_bloque == 0))
    cerco_.insert(cerco_.end(), entrada, entrada + 2);
  palabras_.insert(palabras_.end(), entrada, entrada + N);
  ++n_;
  if (por_bloque > 0 && palabras_.size() == por_bloque * N) vaciar();
}

template <std::size_t N>
void EscritorTira<N>::vaciar() {
  if (palabras_.empty()) return;
  if (auto n = e_.apartados->apartar(palabras_))
    numeros_.push_back(*n);
  else
    e_.bien = false;
  palabras_.clear();
}

template <std::size_t N>
void EscritorTira<N>::terminar() {
  std::string& s = e_.bytes;
  // A run shorter than a block goes inline: it costs less than the block it would take.
  if (e_.apartados && !numeros_.empty()) {
    vaciar();
    s += static_cast<char>(EN_BLOQUES);
    registro::binario::escribir_en(e_, n_);
    registro::binario::escribir_en(e_, numeros_);
  } else {
    s += static_cast<char>(EN_LINEA);
    registro::binario::escribir_en(e_, palabras_);
    cerco_.clear();
  }
}

// ---- a run read ----

template <std::size_t N>
Resultado<typename Tira<N>::Entrada> Tira<N>::en(std::uint64_t i) const {
  Entrada e{};
  if (i < en_disco_) {
    const std::size_t j = static_cast<std::size_t>(i / por_bloque_);
    VK_TOMAR(const auto b, bloque(j));
    std::copy_n(b->data() + (i - j * std::uint64_t{por_bloque_}) * N, N, e.begin());
  } else {
    std::copy_n(en_memoria(i), N, e.begin());
  }
  return e;
}

template <std::size_t N>
void Tira<N>::escribir_binario(Escritura& e) const {
  EscritorTira<N> w(e);
  auto r = recorrer(0, [&](std::uint64_t, const std::uint64_t* x) {
    w.agregar(x);
    return true;
  });
  if (!r) e.bien = false;
  w.terminar();
}

template <std::size_t N>
bool Tira<N>::leer_binario(Lector& l) {
  std::uint8_t forma = 0;
  if (!registro::binario::leer_valor(l, forma)) return false;
  if (forma == EN_LINEA) return registro::binario::leer_valor(l, memoria_) && memoria_.size() % N == 0;
  if (forma != EN_BLOQUES || !l.bloques) return false;
  if (!registro::binario::leer_valor(l, en_disco_) || !registro::binario::leer_valor(l, numeros_)) return false;
  // As many blocks as the entries fill, each one that the file holds.
  if (l.bloques->palabras() < N || l.bloques->palabras() % N != 0) return false;
  por_bloque_ = l.bloques->palabras() / N;
  if (numeros_.size() != (en_disco_ + por_bloque_ - 1) / por_bloque_) return false;
  for (std::uint64_t n : numeros_)
    if (n >= l.bloques->cuantos()) return false;
  bloques_ = l.bloques;
  return true;
}

template class EscritorTira<1>;
template class EscritorTira<2>;
template class EscritorTira<3>;
template class Tira<1>;
template class Tira<2>;
template class Tira<3>;

// ---- positions by key ----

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
  std::uint64_t* e = hallar(largo_, k);
  if (!e) e = hallar(corto_, k);
  if (!e) {
    agregar(k, en);
  } else if (gana_ == Gana::ultima) {
    e[2] = en;
  }
}

std::optional<std::uint64_t> Posiciones::en_memoria(Clave k) const {
  if (const auto* e = hallar(largo_, k)) return e[2];
  if (const auto* f = hallar(corto_, k)) return f[2];
  return std::nullopt;
}

Resultado<std::optional<std::uint64_t>> Posiciones::en_disco(Clave k) const {
  // The last block whose first key is not above k is the only one that can hold it.
  std::size_t lo = 0, hi = cerco_.size() / 2;
  while (lo < hi) {
    const std::size_t mitad = lo + (hi - lo) / 2;
    const std::uint64_t* c = cerco_.data() + 2 * mitad;
    if (k.a < c[0] || (k.a == c[0] && k.b < c[1]))
      hi = mitad;
    else
      lo = mitad + 1;
  }
  if (lo == 0) return std::optional<std::uint64_t>();
  const std::size_t j = lo - 1;
  VK_TOMAR(const auto b, disco_.bloque(j));
  const std::uint64_t desde = j * std::uint64_t{disco_.por_bloque()};
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(disco_.por_bloque(), disco_.en_disco() - desde));
  const std::size_t i = primero_no_menor(b->data(), n, k.a, k.b);
  if (i == n || (*b)[i * ANCHO] != k.a || (*b)[i * ANCHO + 1] != k.b) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>((*b)[i * ANCHO + 2]);
}

std::optional<std::uint64_t> Posiciones::en_memoria(std::string_view clave) const { return en_memoria(clave_de(clave)); }

Resultado<std::optional<std::uint64_t>> Posiciones::en_disco(std::string_view clave) const {
  return en_disco(clave_de(clave));
}

Resultado<std::optional<std::uint64_t>> Posiciones::buscar(std::string_view clave) const {
  const Clave k = clave_de(clave);
  // What was put since the blocks were written is later than anything they hold.
  if (gana_ == Gana::ultima) {
    if (auto m = en_memoria(k)) return m;
    return en_disco(k);
  }
  VK_TOMAR(auto d, en_disco(k));
  if (d) return d;
  return en_memoria(k);
}

Resultado<bool> Posiciones::contiene(std::string_view clave) const {
  VK_TOMAR(auto en, buscar(clave));
  return en.has_value();
}

bool Posiciones::valido() const {
  if (!en_orden(largo_, ANCHO) || !en_orden(corto_, ANCHO) || corto_.size() / ANCHO >= CORTO_MAXIMO) return false;
  // A key in both runs would be found in the long one while updated in the short one.
  for (std::size_t i = 0; i < corto_.size(); i += ANCHO)
    if (hallar(largo_, Clave{corto_[i], corto_[i + 1]})) return false;
  return cerco_.size() == 2 * disco_.bloques() && en_orden(cerco_, 2);
}

void Posiciones::Escritor::terminar() {
  e_.bytes += static_cast<char>(gana_);
  run_.terminar();
  registro::binario::escribir_en(e_, run_.cerco());
}

void Posiciones::escribir_binario(Escritura& e) const {
  Escritor w(e, gana_);
  auto r = unir([&](Clave k, std::optional<std::uint64_t> disco, std::optional<std::uint64_t> memoria) {
    // Blocks were written before anything now in memory was put.
    w.agregar(k, gana_ == Gana::ultima ? memoria.value_or(disco.value_or(0)) : disco.value_or(memoria.value_or(0)));
  });
  if (!r) e.bien = false;
  w.terminar();
}

bool Posiciones::leer_binario(Lector& l) {
  std::uint8_t gana = 0;
  if (!registro::binario::leer_valor(l, gana) || gana != static_cast<std::uint8_t>(gana_)) return false;
  Tira<ANCHO> run;
  if (!run.leer_binario(l) || !registro::binario::leer_valor(l, cerco_)) return false;
  if (run.en_disco() > 0) {
    disco_ = std::move(run);
  } else {
    largo_ = run.soltar_memoria();
  }
  return true;
}

}  // namespace indice
