/*
 * Accepts integers from -MAXIMO_EXACTO to MAXIMO_EXACTO, both included; the refusal text starts
 * with `etiqueta`.
 */
#include "limites.hpp"

#include <string>

namespace limites {

Resultado<void> validar_entero_exacto_ipc(std::int64_t valor, std::string_view etiqueta) {
  if (valor >= -MAXIMO_EXACTO && valor <= MAXIMO_EXACTO) return {};
  return fallo(std::string(etiqueta) + " está fuera del rango exacto admitido");
}

}  // namespace limites
