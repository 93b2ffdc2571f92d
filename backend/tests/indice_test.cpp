// The index of positions by key the read views keep: it answers as a map of the keys themselves
// would, through every merge of its runs and after a round trip through a checkpoint's bytes; and
// bytes of another shape are not taken for an index.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/indice.hpp"
#include "base/registro_binario.hpp"

namespace {

// The same answers as the keys' own maps, for the latest-wins and the first-wins use alike.
void como_el_modelo(const indice::Posiciones& ultimo, const std::unordered_map<std::string, std::uint64_t>& m_ultimo,
                    const indice::Posiciones& primero,
                    const std::unordered_map<std::string, std::uint64_t>& m_primero, int claves) {
  ASSERT_EQ(ultimo.size(), m_ultimo.size());
  ASSERT_EQ(primero.size(), m_primero.size());
  for (int k = 0; k < claves + 50; ++k) {  // the last 50 were never given
    const std::string c = "op-" + std::to_string(k);
    auto a = m_ultimo.find(c);
    auto b = m_primero.find(c);
    ASSERT_EQ(ultimo.buscar(c), a == m_ultimo.end() ? std::nullopt : std::optional(a->second)) << c;
    ASSERT_EQ(primero.buscar(c), b == m_primero.end() ? std::nullopt : std::optional(b->second)) << c;
  }
}

TEST(IndicePosiciones, RespondeComoUnMapaDeLasClavesAntesYDespuesDeGuardarse) {
  for (const int claves : {1, 100, 20000}) {  // no merge, none, several (new keys past the short run's size)
    SCOPED_TRACE(claves);
    std::mt19937_64 azar(claves);
    indice::Posiciones ultimo, primero;
    std::unordered_map<std::string, std::uint64_t> m_ultimo, m_primero;
    for (std::uint64_t en = 0; en < static_cast<std::uint64_t>(claves) * 3; ++en) {
      // Keys come back, as an operation's later versions do.
      const std::string c = "op-" + std::to_string(azar() % claves);
      ultimo.poner(c, en * 100);
      m_ultimo.insert_or_assign(c, en * 100);
      EXPECT_EQ(primero.poner_si_falta(c, en * 100), m_primero.try_emplace(c, en * 100).second);
    }
    como_el_modelo(ultimo, m_ultimo, primero, m_primero, claves);
    ASSERT_TRUE(ultimo.valido());

    indice::Posiciones u2, p2;
    ASSERT_TRUE(registro::binario::leer_bytes_en(registro::binario::a_bytes(ultimo), u2));
    ASSERT_TRUE(registro::binario::leer_bytes_en(registro::binario::a_bytes(primero), p2));
    EXPECT_TRUE(u2.valido());
    EXPECT_TRUE(p2.valido());
    como_el_modelo(u2, m_ultimo, p2, m_primero, claves);
  }
  indice::Posiciones vacio;
  EXPECT_FALSE(vacio.buscar("").has_value());
  vacio.poner("", 7);  // the empty key is a key like any other
  EXPECT_EQ(vacio.buscar(""), std::optional<std::uint64_t>(7));
}

TEST(IndicePosiciones, BytesDeOtraFormaNoSonUnIndice) {
  indice::Posiciones p;
  for (int i = 0; i < 10; ++i) p.poner("k" + std::to_string(i), i);
  const std::string b = registro::binario::a_bytes(p);
  struct Vista {  // the index's two runs as plain numbers, to make them wrong
    std::vector<std::uint64_t> largo, corto;
    static constexpr auto campos() {
      return std::tuple{registro::req("largo", &Vista::largo), registro::req("corto", &Vista::corto)};
    }
  };
  Vista v;
  ASSERT_TRUE(registro::binario::leer_bytes_en(b, v));
  ASSERT_EQ(v.corto.size(), 30u);
  struct Caso {
    const char* nombre;
    void (*danar)(Vista&);
  };
  const Caso casos[] = {
      {"una entrada a medias", [](Vista& x) { x.corto.pop_back(); }},
      {"fuera de orden", [](Vista& x) { std::swap(x.corto[0], x.corto[3]); }},
      {"una clave dos veces", [](Vista& x) { x.corto[3] = x.corto[0], x.corto[4] = x.corto[1]; }},
      {"una clave en las dos corridas",
       [](Vista& x) { x.largo.assign(x.corto.begin(), x.corto.begin() + 3); }},
  };
  for (const auto& c : casos) {
    Vista w = v;
    c.danar(w);
    indice::Posiciones q;
    ASSERT_TRUE(registro::binario::leer_bytes_en(registro::binario::a_bytes(w), q)) << c.nombre;
    EXPECT_FALSE(q.valido()) << c.nombre;
  }
}

}  // namespace
