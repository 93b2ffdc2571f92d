#pragma once
// The sign-in lock-out: after a run of wrong access codes every code is refused for a while.
// The count lives in "intentos.json" in the data directory, so it survives a restart.
//
// Every code check runs as one turn (`Turno`) that holds a lock of this process for the data
// directory from the test to the update: parallel tries (sign-in on the command thread and the
// central station's requests on its own threads) never lose a count nor all pass the test at
// once. `probar` runs the whole protocol around a check.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/registro.hpp"
#include "base/resultado.hpp"

namespace intentos {

inline constexpr std::string_view ARCHIVO = "intentos.json";

struct Registro {
  std::uint32_t fallidos = 0;
  std::uint64_t hasta = 0;
  static constexpr auto campos() {
    return std::tuple{registro::req("fallidos", &Registro::fallidos), registro::req("hasta", &Registro::hasta)};
  }
};

// The wait after `fallidos` wrong codes in a row (0 below five).
std::uint64_t espera_ms(std::uint32_t fallidos);

// The clock the lock-out reads (milliseconds since the Unix epoch, 0 before it).
std::uint64_t ahora();

class Turno {
 public:
  explicit Turno(const std::filesystem::path& dir);
  Registro leer() const;
  Resultado<void> permitir(std::uint64_t ahora_ms) const;
  void fallo(std::uint64_t ahora_ms) const;
  void acierto() const;

 private:
  std::filesystem::path archivo_;
  std::shared_ptr<std::mutex> m_;
  std::unique_lock<std::mutex> l_;
};

// Single steps, each a turn of its own.
Registro leer(const std::filesystem::path& dir);
Resultado<void> permitir(const std::filesystem::path& dir);
void fallo(const std::filesystem::path& dir);
void acierto(const std::filesystem::path& dir);

// The whole protocol in one turn: refused while waiting (nothing tried, nothing counted); else
// `comprobar()` runs, and its failure counts one wrong code and is returned unchanged, while its
// success clears the count before anything else looks at the result.
template <class F>
auto probar(const std::filesystem::path& dir, F&& comprobar) -> decltype(comprobar()) {
  Turno t(dir);
  const std::uint64_t antes = ahora();
  auto permiso = t.permitir(antes);
  if (!permiso) return permiso.fallo();
  auto r = comprobar();
  if (!r) t.fallo(ahora());
  else t.acierto();
  return r;
}

}  // namespace intentos
