// The key file parser on any text: never a crash, and no wrapping is derived beyond the bounds.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "acceso.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  static const std::filesystem::path dir = [] {
    std::string plantilla = (std::filesystem::temp_directory_path() / "velkora-fuzz-XXXXXX").string();
    return std::filesystem::path(::mkdtemp(plantilla.data()));
  }();
  {
    std::ofstream f(dir / "clave.vlk", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(datos), static_cast<std::streamsize>(n));
  }
  auto archivo = acceso::leer_archivo(dir);
  if (!archivo) return 0;
  for (const auto& e : archivo->envolturas) {
    // Only cheap derivations are tried here; dearer ones are judged by the bounds alone.
    const bool fuera = e.memoria_kib > acceso::MEMORIA_MAXIMA_KIB || e.iteraciones > acceso::ITERACIONES_MAXIMAS ||
                       std::uint64_t{e.memoria_kib} * e.iteraciones > acceso::COSTO_MAXIMO ||
                       e.paralelismo > acceso::PARALELISMO_MAXIMO;
    if (fuera || std::uint64_t{e.memoria_kib} * e.iteraciones <= 64) (void)acceso::desenvolver(e, "123456789012");
  }
  (void)acceso::texto_archivo(*archivo);
  return 0;
}
