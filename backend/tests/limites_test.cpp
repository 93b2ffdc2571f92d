/*
 * Checks the range of integers accepted as exact: magnitudes up to 2^53 - 1 pass, and the next
 * integer on either side fails with a message naming the field.
 */
#include "limites.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST(Limites, RangoExacto) {
  struct Caso {
    std::int64_t valor;
    bool ok;
  };
  // The int64_t minimum has no positive counterpart, so a check that negated the value would
  // overflow there.
  const Caso casos[] = {{0, true},
                        {9007199254740991, true},
                        {-9007199254740991, true},
                        {9007199254740992, false},
                        {-9007199254740992, false},
                        {std::numeric_limits<std::int64_t>::max(), false},
                        {std::numeric_limits<std::int64_t>::min(), false}};
  for (const auto& c : casos) {
    auto r = limites::validar_entero_exacto_ipc(c.valor, "el precio");
    EXPECT_EQ(r.ok(), c.ok) << c.valor;
    if (!c.ok) {
      EXPECT_EQ(r.error(), "el precio está fuera del rango exacto admitido");
    }
  }
}
