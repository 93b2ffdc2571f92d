/*
 * Keeps the run of failures and the end of the wait in a small file, read afresh at each step. A
 * `Turno` holds the directory's mutex for its whole life, so a test and the update after it see
 * one record. Success deletes the file, and a missing file reads as zero failures.
 */
#include "intentos.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <map>
#include <string>

#include "base/directorios.hpp"
#include "base/plano.hpp"
#include "base/reloj.hpp"

namespace intentos {

namespace fs = std::filesystem;

std::uint64_t ahora() { return reloj::ahora_ms(); }

// Five failures give 15000 ms, six 30000, nine 240000; ten would give 480000 and is cut to 300000.
// The shift stops at 20 so a huge count cannot overflow it.
std::uint64_t espera_ms(std::uint32_t fallidos) {
  if (fallidos < 5) return 0;
  const std::uint32_t corrimiento = std::min<std::uint32_t>(fallidos - 5, 20);
  return std::min<std::uint64_t>(std::uint64_t{15000} << corrimiento, 300000);
}

Turno::Turno(const fs::path& dir) : archivo_(dir / ARCHIVO), m_(directorios::compartido<std::mutex>("intentos", dir)), l_(*m_) {}

Registro Turno::leer() const {
  auto texto = plano::leer_todo(archivo_);
  if (!texto) return {};
  auto r = registro::leer_texto<Registro>(*texto);
  if (!r) return {};
  return *r;
}

Resultado<void> Turno::permitir(std::uint64_t ahora_ms) const {
  const Registro r = leer();
  if (ahora_ms >= r.hasta) return {};
  const std::uint64_t faltan = r.hasta - ahora_ms;
  // Rounded up: 14001 ms left is told as 15 seconds.
  const std::uint64_t segundos = faltan / 1000 + (faltan % 1000 ? 1 : 0);
  return ::fallo("demasiados códigos equivocados; hay que esperar " + std::to_string(segundos) + " segundos");
}

void Turno::fallo(std::uint64_t ahora_ms) const {
  Registro r = leer();
  if (r.fallidos < std::numeric_limits<std::uint32_t>::max()) ++r.fallidos;
  if (r.fallidos >= 5) {
    const std::uint64_t espera = espera_ms(r.fallidos);
    r.hasta = ahora_ms > std::numeric_limits<std::uint64_t>::max() - espera
                  ? std::numeric_limits<std::uint64_t>::max()
                  : ahora_ms + espera;
  }
  (void)plano::reemplazar(archivo_, registro::a_texto(r));  // an uncounted code is all a failure costs
}

void Turno::acierto() const { ::unlink(archivo_.c_str()); }

// Each temporary `Turno` keeps its non-recursive mutex until the statement ends, so calling these
// while holding a turn on the same directory would deadlock.
Registro leer(const fs::path& dir) { return Turno(dir).leer(); }
Resultado<void> permitir(const fs::path& dir) { return Turno(dir).permitir(ahora()); }
void fallo(const fs::path& dir) { Turno(dir).fallo(ahora()); }
void acierto(const fs::path& dir) { Turno(dir).acierto(); }

}  // namespace intentos
