// The strict record codec: the tree reader and the direct reader accept and refuse the same texts
// and read equal values; the tree built by the direct reader equals the tree parser's; reading
// over a record read before equals a fresh read; the audit's canonical check agrees with writing
// the parsed value back; the direct writer writes what the tree writer writes, for records and for
// the input itself taken as a string (invalid UTF-8 included).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "apoyo/registros_prueba.hpp"
#include "auditoria.hpp"
#include "base/registro.hpp"

namespace {

// Reads the text into `T` both ways; aborts where the two readers part.
template <class T>
void comparar(const std::string& texto, const Resultado<registro::Json>& arbol) {
  Resultado<T> por_arbol = arbol.ok() ? registro::leer<T>(*arbol) : Resultado<T>(arbol.fallo());
  auto directo = registro::leer_texto<T>(texto);
  if (por_arbol.ok() != directo.ok()) std::abort();
  if (por_arbol.ok() && registro::a_texto(*por_arbol) != registro::a_texto(*directo)) std::abort();
  if (!por_arbol.ok()) {
    // Syntax errors are worded by each parser; any other refusal is the same text.
    const bool sintaxis = !arbol.ok();
    if (!sintaxis && por_arbol.error() != directo.error()) std::abort();
  }
  if (directo.ok() && registro::a_texto(*directo) != registro::compacto(registro::escribir_valor(*directo))) std::abort();
  // What is written reads back as itself.
  if (directo.ok()) {
    auto otra = registro::leer_texto<T>(registro::a_texto(*directo));
    if (!otra.ok() || registro::a_texto(*otra) != registro::a_texto(*directo)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  const std::string texto(reinterpret_cast<const char*>(datos), n);
  auto arbol = registro::analizar(texto);
  auto directo_arbol = registro::analizar_directo(texto);
  if (arbol.ok() != directo_arbol.ok()) std::abort();
  if (arbol.ok() && *arbol != *directo_arbol) std::abort();
  std::string escrita;
  registro::directo::escribir_cadena(escrita, texto);
  if (escrita != registro::compacto(registro::Json(texto))) std::abort();
  comparar<registros_prueba::Plana>(texto, arbol);
  comparar<registros_prueba::Anidada>(texto, arbol);
  // The audit's canonical check without a tree says what writing the tree back says.
  auto canon = arbol.ok() ? auditoria::valor_canonico(*arbol) : Resultado<std::string>(arbol.fallo());
  if (auditoria::es_canonico(texto) != (canon.ok() && *canon == texto)) std::abort();
  // Reading over an event read before gives what a fresh read gives.
  static auditoria::EventoAuditoria usado;
  auto fresco = registro::leer_texto<auditoria::EventoAuditoria>(texto);
  auto sobre = registro::leer_texto_sobre(texto, usado);
  if (fresco.ok() != sobre.ok()) std::abort();
  if (!fresco.ok() && fresco.error() != sobre.error()) std::abort();
  if (fresco.ok() && registro::a_texto(*fresco) != registro::a_texto(usado)) std::abort();
  return 0;
}
