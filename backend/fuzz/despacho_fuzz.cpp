// The dispatcher: any command of the table with any argument text, on a station that is set up
// now and then afresh. Nothing may crash, and every reply's text is valid UTF-8. Built with cheap
// Argon2id parameters (VELKORA_ARGON2_BARATO), or setup and sign-in would dominate.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/registro.hpp"
#include "main.hpp"

namespace {

std::unique_ptr<main::Estado> estacion;
std::filesystem::path dir;
unsigned llamadas = 0;

void de_nuevo() {
  estacion.reset();
  if (!dir.empty()) std::filesystem::remove_all(dir);
  std::string plantilla = (std::filesystem::temp_directory_path() / "velkora-fuzz-XXXXXX").string();
  dir = ::mkdtemp(plantilla.data());
  estacion = std::make_unique<main::Estado>(dir);
  // A code the setup accepts, so the commands run on a set-up station with an open session.
  auto r = main::despachar(*estacion, "configurar_equipo",
                           R"({"negocio":"Kiosco","nombre":"Ana","usuario":"ana","contrasena":"482915736104"})");
  if (!r || !r->ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  if (!estacion || ++llamadas % 400 == 0) de_nuevo();
  if (n == 0) return 0;
  const auto tabla = main::tabla();
  const auto& fila = tabla[datos[0] % tabla.size()];
  std::string args(reinterpret_cast<const char*>(datos + 1), n - 1);
  auto r = main::despachar(*estacion, fila.nombre, std::move(args));
  if (!r) std::abort();  // every name of the table is a command
  if (!r->ok && !registro::es_utf8(r->texto)) std::abort();
  return 0;
}
