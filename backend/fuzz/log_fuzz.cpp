// The sealed log readers on any bytes: never a crash, the lenient read never gives a record that
// was not written, a strict read that succeeds gives only records that were written, and the
// strict read in pieces, at any piece size, gives what the sequential one gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "almacen.hpp"

namespace {

struct Nota {
  std::string id;
  static constexpr auto campos() { return std::tuple{registro::req("id", &Nota::id)}; }
};

Secreto clave() {
  Secreto k(32);
  for (std::size_t i = 0; i < 32; ++i) k.datos()[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return k;
}

}  // namespace

// A sound log of the notes r0..r7 sealed under this key, for the seed corpus.
extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  static auto tienda = almacen::Almacen::crear("/nonexistent", clave());
  static const std::set<std::string> escritas = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"};
  const std::span<const std::uint8_t> bytes(datos, n);
  tienda->recorrer_bytes(bytes, "velkora:prueba:v1", [&](std::string_view claro) {
    auto r = registro::leer_texto<Nota>(claro);
    if (r && !escritas.count(r->id)) std::abort();
  });
  auto estricto = tienda->descifrar_todos_estricto<Nota>(bytes, "velkora:prueba:v1");
  if (estricto)
    for (const auto& nota : *estricto)
      if (!escritas.count(nota.id)) std::abort();
  // Read in pieces, the first byte choosing the piece size so that records straddle edges.
  almacen::fijar_tramo(n > 0 ? almacen::CABECERA + datos[0] : almacen::TRAMO_LECTURA);
  auto paralelo = tienda->descifrar_todos_estricto_paralelo<Nota>(bytes, "velkora:prueba:v1");
  if (paralelo.ok() != estricto.ok()) std::abort();
  if (!paralelo.ok() && paralelo.error() != estricto.error()) std::abort();
  if (paralelo.ok() && paralelo->size() != estricto->size()) std::abort();
  for (std::size_t i = 0; paralelo.ok() && i < paralelo->size(); ++i)
    if ((*paralelo)[i].id != (*estricto)[i].id) std::abort();
  return 0;
}
