// The index of positions by key and the runs of numbers the read views keep: they answer as a map
// of the keys themselves (or a plain list) would, through every merge of their runs, after a round
// trip through a checkpoint's bytes, inline or with their entries left in blocks, and after more
// entries are added on top of those blocks and written again. A block that cannot be read back is
// an error, never an answer; and bytes of another shape are not taken for an index.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/indice.hpp"
#include "base/registro_binario.hpp"

namespace {

using registro::binario::Bloque;

// Blocks kept in memory, as a checkpoint's file keeps them; any of them may be made unreadable.
class Cajon final : public registro::binario::Apartados, public registro::binario::Bloques {
 public:
  explicit Cajon(std::size_t palabras) : palabras_(palabras) {}
  std::size_t palabras() const override { return palabras_; }
  std::optional<std::uint64_t> apartar(std::span<const std::uint64_t> p) override {
    auto b = std::make_shared<Bloque>(palabras_);
    std::copy(p.begin(), p.end(), b->begin());
    bloques_.push_back(std::move(b));
    return bloques_.size() - 1;
  }
  std::uint64_t cuantos() const override { return bloques_.size(); }
  Resultado<std::shared_ptr<const Bloque>> leer(std::uint64_t n) const override {
    ++leidos;
    if (n >= bloques_.size() || rotos.contains(n)) {
      danado_ = true;
      return fallo("no se pudo leer el bloque");
    }
    return std::shared_ptr<const Bloque>(bloques_[n]);
  }
  bool danado() const override { return danado_; }

  std::set<std::uint64_t> rotos;
  mutable std::size_t leidos = 0;

 private:
  std::size_t palabras_;
  std::vector<std::shared_ptr<Bloque>> bloques_;
  mutable bool danado_ = false;
};

// The value written with its long runs in `cajon`'s blocks, and read back from them into
// `leido` (an empty value of the same kind).
template <class T>
T por_bloques(const T& v, const std::shared_ptr<Cajon>& cajon, T leido = T{}) {
  registro::binario::Escritura e;
  e.apartados = cajon.get();
  registro::binario::escribir_en(e, v);
  EXPECT_TRUE(e.bien);
  EXPECT_TRUE(registro::binario::leer_bytes_en(e.bytes, leido, cajon));
  return leido;
}

template <class T>
T en_linea(const T& v, T leido = T{}) {
  EXPECT_TRUE(registro::binario::leer_bytes_en(registro::binario::a_bytes(v), leido));
  return leido;
}

using Modelo = std::unordered_map<std::string, std::uint64_t>;

// The index and the map of the keys themselves, given the same positions.
struct Par {
  indice::Gana gana;
  indice::Posiciones indice;
  Modelo modelo;
  explicit Par(indice::Gana g) : gana(g), indice(g) {}
  void poner(const std::string& c, std::uint64_t en) {
    indice.poner(c, en);
    if (gana == indice::Gana::ultima)
      modelo.insert_or_assign(c, en);
    else
      modelo.try_emplace(c, en);
  }
};

void como_el_modelo(const indice::Posiciones& ix, const Modelo& m, int claves) {
  for (int k = 0; k < claves + 50; ++k) {  // the last 50 were never given
    const std::string c = "op-" + std::to_string(k);
    const auto a = m.find(c);
    const auto r = ix.buscar(c);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(*r, a == m.end() ? std::nullopt : std::optional(a->second)) << c;
    ASSERT_EQ(*ix.contiene(c), a != m.end()) << c;
  }
}

// Keys come back, as an operation's later versions do.
void poner_al_azar(Par& p, std::mt19937_64& azar, int claves, std::uint64_t desde, std::uint64_t cuantas) {
  for (std::uint64_t en = desde; en < desde + cuantas; ++en) p.poner("op-" + std::to_string(azar() % claves), en * 100);
}

TEST(IndicePosiciones, RespondeComoUnMapaDeLasClavesEnMemoriaEnLineaYEnBloques) {
  for (const auto gana : {indice::Gana::ultima, indice::Gana::primera}) {
    for (const int claves : {1, 100, 20000}) {  // no merge of its runs, none, several
      SCOPED_TRACE(std::to_string(claves) + (gana == indice::Gana::ultima ? " ultima" : " primera"));
      std::mt19937_64 azar(claves);
      Par p(gana);
      poner_al_azar(p, azar, claves, 0, static_cast<std::uint64_t>(claves) * 3);
      como_el_modelo(p.indice, p.modelo, claves);
      ASSERT_TRUE(p.indice.valido());

      const indice::Posiciones vacio(gana);
      const auto leido = en_linea(p.indice, vacio);
      EXPECT_TRUE(leido.valido());
      como_el_modelo(leido, p.modelo, claves);

      // Left in blocks of two entries (six words): most lookups open one, the last key included.
      for (const std::size_t palabras : {std::size_t{6}, std::size_t{1536}}) {
        SCOPED_TRACE(palabras);
        auto cajon = std::make_shared<Cajon>(palabras);
        Par q(gana);
        q.indice = por_bloques(p.indice, cajon, vacio);
        q.modelo = p.modelo;
        EXPECT_TRUE(q.indice.valido());
        como_el_modelo(q.indice, q.modelo, claves);
        // More on top of the blocks, keys they hold among them; then all of it written again.
        poner_al_azar(q, azar, claves + 10, static_cast<std::uint64_t>(claves) * 3, 2 * claves + 20);
        como_el_modelo(q.indice, q.modelo, claves + 10);
        auto otro = std::make_shared<Cajon>(palabras);
        const auto reescrito = por_bloques(q.indice, otro, vacio);
        como_el_modelo(reescrito, q.modelo, claves + 10);
        como_el_modelo(en_linea(q.indice, vacio), q.modelo, claves + 10);
      }
    }
  }
  indice::Posiciones vacio;
  EXPECT_FALSE(vacio.buscar("")->has_value());
  vacio.poner("", 7);  // the empty key is a key like any other
  EXPECT_EQ(*vacio.buscar(""), std::optional<std::uint64_t>(7));
}

TEST(IndicePosiciones, UnBloqueQueNoSeLeeEsUnErrorNuncaUnaRespuesta) {
  Par p(indice::Gana::ultima);
  for (int k = 0; k < 40; ++k) p.poner("op-" + std::to_string(k), static_cast<std::uint64_t>(k));
  auto cajon = std::make_shared<Cajon>(6);
  const auto ix = por_bloques(p.indice, cajon);
  ASSERT_EQ(cajon->cuantos(), 20u);
  for (const std::uint64_t roto : {std::uint64_t{0}, std::uint64_t{9}, std::uint64_t{19}}) {
    SCOPED_TRACE(roto);
    cajon->rotos = {roto};
    int errores = 0;
    for (int k = 0; k < 40; ++k) {
      const auto r = ix.buscar("op-" + std::to_string(k));
      if (!r.ok()) {
        ++errores;
        continue;
      }
      EXPECT_EQ(*r, std::optional<std::uint64_t>(k));  // what does answer is right
    }
    EXPECT_EQ(errores, 2);  // the broken block's two keys
    EXPECT_TRUE(cajon->danado());
    // Written again, the broken block makes the writing fail rather than drop its keys.
    auto otro = std::make_shared<Cajon>(6);
    registro::binario::Escritura e;
    e.apartados = otro.get();
    registro::binario::escribir_en(e, ix);
    EXPECT_FALSE(e.bien);
  }
}

// Checkpoints on disk hold keys by their digest: a digest computed any other way would leave
// every key written before unfound, with no error. The first 64 bits of SHA-256, little-endian.
TEST(IndicePosiciones, ElResumenEsElDeSha256) {
  const std::pair<std::string_view, std::uint64_t> casos[] = {
      {"", 0x141cfc9842c4b0e3},
      {"abc", 0xeacf018fbf1678ba},
      {"7790000000011", 0x246b9dc0f766383c},
  };
  for (const auto& [clave, esperado] : casos) EXPECT_EQ(indice::resumen(clave), esperado) << clave;
}

TEST(IndicePosiciones, BytesDeOtraFormaNoSonUnIndice) {
  indice::Posiciones p;
  for (int i = 0; i < 10; ++i) p.poner("k" + std::to_string(i), static_cast<std::uint64_t>(i));
  const std::string b = registro::binario::a_bytes(p);
  struct Vista {  // the inline form as plain numbers, to make it wrong
    std::uint8_t gana = 0, forma = 0;
    std::vector<std::uint64_t> entradas, cerco;
    static constexpr auto campos() {
      return std::tuple{registro::req("gana", &Vista::gana), registro::req("forma", &Vista::forma),
                        registro::req("entradas", &Vista::entradas), registro::req("cerco", &Vista::cerco)};
    }
  };
  Vista v;
  ASSERT_TRUE(registro::binario::leer_bytes_en(b, v));
  ASSERT_EQ(v.entradas.size(), 30u);
  struct Caso {
    const char* nombre;
    void (*danar)(Vista&);
    bool lee;  // the bytes read (the index then says it is not valid), or are refused as they are
  };
  const Caso casos[] = {
      {"una entrada a medias", [](Vista& x) { x.entradas.pop_back(); }, false},
      {"fuera de orden", [](Vista& x) { std::swap(x.entradas[0], x.entradas[3]); }, true},
      {"una clave dos veces", [](Vista& x) { x.entradas[3] = x.entradas[0], x.entradas[4] = x.entradas[1]; }, true},
      {"un cerco sin bloques", [](Vista& x) { x.cerco = {1, 2}; }, true},
      {"de la otra regla", [](Vista& x) { x.gana = 1; }, false},
      {"en bloques que no hay", [](Vista& x) { x.forma = 1; }, false},
      {"de una forma desconocida", [](Vista& x) { x.forma = 2; }, false},
  };
  for (const auto& c : casos) {
    Vista w = v;
    c.danar(w);
    indice::Posiciones q;
    const bool lee = registro::binario::leer_bytes_en(registro::binario::a_bytes(w), q);
    EXPECT_EQ(lee, c.lee) << c.nombre;
    if (lee) {
      EXPECT_FALSE(q.valido()) << c.nombre;
    }
  }
  // In blocks: as many blocks as its entries fill, each one the file holds.
  auto cajon = std::make_shared<Cajon>(6);
  registro::binario::Escritura e;
  e.apartados = cajon.get();
  registro::binario::escribir_en(e, p);
  for (std::uint64_t quitar : {std::uint64_t{1}, std::uint64_t{5}}) {
    auto corto = std::make_shared<Cajon>(6);
    for (std::uint64_t i = 0; i + quitar < cajon->cuantos(); ++i) (void)corto->apartar(**cajon->leer(i));
    indice::Posiciones q;
    EXPECT_FALSE(registro::binario::leer_bytes_en(e.bytes, q, corto)) << quitar;
  }
}

// A run of numbers: the same entries, in order, whether kept in memory, inline or in blocks, and
// with entries added on top of its blocks.
TEST(IndiceTira, GuardaSusEntradasEnOrdenEnMemoriaEnLineaYEnBloques) {
  for (const std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{5}, std::uint64_t{1000}}) {
    SCOPED_TRACE(n);
    indice::Tira<2> t;
    std::vector<std::array<std::uint64_t, 2>> modelo;
    for (std::uint64_t i = 0; i < n; ++i) {
      t.agregar({i * 7, i * 100 + 3});
      modelo.push_back({i * 7, i * 100 + 3});
    }
    auto igual = [&](const indice::Tira<2>& x) {
      ASSERT_EQ(x.size(), modelo.size());
      for (std::uint64_t i = 0; i < modelo.size(); ++i) ASSERT_EQ(*x.en(i), modelo[i]) << i;
      for (const std::uint64_t desde : {std::uint64_t{0}, modelo.size() / 2, modelo.size()}) {
        std::vector<std::array<std::uint64_t, 2>> vistos;
        ASSERT_TRUE(x.recorrer(desde, [&](std::uint64_t i, const std::uint64_t* e) {
                       EXPECT_EQ(i, desde + vistos.size());
                       vistos.push_back({e[0], e[1]});
                       return true;
                     }).ok());
        ASSERT_EQ(vistos, std::vector(modelo.begin() + static_cast<std::ptrdiff_t>(desde), modelo.end()));
      }
    };
    igual(t);
    igual(en_linea(t));
    auto cajon = std::make_shared<Cajon>(6);  // three entries a block
    auto b = por_bloques(t, cajon);
    igual(b);
    for (std::uint64_t i = 0; i < 4; ++i) {
      b.agregar({i, i});
      modelo.push_back({i, i});
    }
    igual(b);
    igual(por_bloques(b, std::make_shared<Cajon>(6)));
    if (cajon->cuantos() > 0) {
      cajon->rotos = {cajon->cuantos() - 1};
      EXPECT_FALSE(b.recorrer(0, [](std::uint64_t, const std::uint64_t*) { return true; }).ok());
      EXPECT_FALSE(b.en(b.en_disco() - 1).ok());
    }
  }
}

}  // namespace
