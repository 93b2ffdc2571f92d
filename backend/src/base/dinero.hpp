#pragma once
// Money arithmetic shared by every module that applies a rate to an amount: products taken in
// 128 bits so they never wrap, quotients rounded half to even, as the interface does.
#include <cstdint>
#include <optional>
#include <string>

namespace dinero {

__extension__ typedef __int128 Ancho;

// Largest magnitude the interface can hold exactly (2^53 - 1).
inline constexpr std::int64_t EXACTO = 9007199254740991;
inline constexpr bool exacto(std::int64_t v) { return v >= -EXACTO && v <= EXACTO; }

// numerador / denominador rounded half to even; the denominator must not be 0.
Ancho dividir_redondeo_bancario(Ancho numerador, Ancho denominador);

// round(monto × tasa / 1000000); nothing when the result leaves the signed 64-bit range.
std::optional<std::int64_t> aplicar_tasa_ppm(std::int64_t monto, std::int64_t tasa_ppm);

// A 128-bit integer in decimal, with its sign.
std::string decimal(Ancho v);

}  // namespace dinero
