/*
 * Does integer money arithmetic without floating point: rates in parts per million are applied in
 * a wider type and rounded half to even, and amounts are written as decimal text.
 */
#include "base/dinero.hpp"

#include <algorithm>
#include <limits>

namespace dinero {

Ancho dividir_redondeo_bancario(Ancho numerador, Ancho denominador) {
  Ancho q = numerador / denominador;  // truncated toward zero
  Ancho r = numerador % denominador;
  if (r == 0) return q;
  const Ancho mr = r < 0 ? -r : r;
  const Ancho md = denominador < 0 ? -denominador : denominador;
  const bool negativo = (numerador < 0) != (denominador < 0);
  // An exact half moves only when q is odd: 5/2 stays 2, 7/2 becomes 4, -7/2 becomes -4. The sign
  // comes from the operands because q may be 0.
  if (mr * 2 > md || (mr * 2 == md && (q % 2 != 0))) q += negativo ? -1 : 1;
  return q;
}

std::optional<std::int64_t> aplicar_tasa_ppm(std::int64_t monto, std::int64_t tasa_ppm) {
  const Ancho q = dividir_redondeo_bancario(static_cast<Ancho>(monto) * tasa_ppm, 1000000);
  if (q < std::numeric_limits<std::int64_t>::min() || q > std::numeric_limits<std::int64_t>::max())
    return std::nullopt;
  return static_cast<std::int64_t>(q);
}

std::string decimal(Ancho v) {
  // The magnitude as unsigned, so the most negative value needs no special case.
  __extension__ typedef unsigned __int128 AnchoSinSigno;
  AnchoSinSigno m = v < 0 ? AnchoSinSigno(0) - static_cast<AnchoSinSigno>(v) : static_cast<AnchoSinSigno>(v);
  std::string s;
  // Runs at least once, so zero gives "0".
  do {
    s.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  if (v < 0) s.push_back('-');
  std::reverse(s.begin(), s.end());
  return s;
}

}  // namespace dinero
