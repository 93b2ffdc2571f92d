#pragma once
// The period a listing is asked for: the instants from `desde` on and before `hasta`, in
// milliseconds since the epoch as a sale's `momento` and a movement's `ocurrido_en` are kept;
// either end may be left open, and with both open the listing is the whole history. The page
// works out its local midnights and month starts itself: the backend compares instants only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/resultado.hpp"

namespace ventas {

inline constexpr std::string_view TEXTO_PERIODO = "el período termina antes de empezar";

struct Periodo {
  std::optional<std::uint64_t> desde;
  std::optional<std::uint64_t> hasta;

  bool contiene(std::uint64_t t) const { return (!desde || t >= *desde) && (!hasta || t < *hasta); }
  bool entero() const { return !desde && !hasta; }
};

// An end before the start is refused; equal ends are an empty period.
inline Resultado<Periodo> periodo(std::optional<std::uint64_t> desde, std::optional<std::uint64_t> hasta) {
  if (desde && hasta && *hasta < *desde) return fallo(std::string(TEXTO_PERIODO));
  return Periodo{desde, hasta};
}

}  // namespace ventas
