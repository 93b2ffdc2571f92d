#pragma once
// Whole numbers that come from the page must survive a JSON number without losing precision.
#include <cstdint>
#include <string_view>

#include "base/resultado.hpp"

namespace limites {

inline constexpr std::int64_t MAXIMO_EXACTO = 9007199254740991;  // 2^53 - 1

Resultado<void> validar_entero_exacto_ipc(std::int64_t valor, std::string_view etiqueta);

}  // namespace limites
