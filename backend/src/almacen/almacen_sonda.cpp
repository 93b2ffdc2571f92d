/*
 * Arms one fault at a time for the store's durable writes: `contar` counts them down and hands the
 * fault over once, disarming itself, and the writer acts it out.
 */
#include "almacen_interno.hpp"

#include <atomic>
#include <mutex>

#include "almacen_sonda.hpp"

namespace almacen {

namespace sonda {
namespace {
std::atomic<bool> armada{false};
std::mutex m;
Falla falla_armada = Falla::escribir;
unsigned restantes = 0;
std::size_t parcial_armado = 0;
}  // namespace

void armar(Falla f, unsigned enesima, std::size_t parcial) {
  std::lock_guard<std::mutex> l(m);
  falla_armada = f;
  // Zero is taken as 1: `contar` decrements before it tests, so 0 would wrap round to a huge
  // count.
  restantes = enesima == 0 ? 1 : enesima;
  parcial_armado = parcial;
  armada.store(true, std::memory_order_release);
}

void desarmar() {
  std::lock_guard<std::mutex> l(m);
  armada.store(false, std::memory_order_release);
}

bool pendiente() { return armada.load(std::memory_order_acquire); }

namespace {
std::atomic<void (*)()> muerte{nullptr};
}  // namespace

void al_caer(void (*accion)()) { muerte.store(accion); }

void caer_si_pedido() {
  if (auto f = muerte.load()) f();
}

// Counts one durable write; gives the fault when this is the armed one.
std::atomic<unsigned> archivos{0}, directorios{0};
Cuenta cuenta() { return Cuenta{archivos.load(), directorios.load()}; }

std::optional<Disparo> contar() {
  if (!armada.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard<std::mutex> l(m);
  // Another thread may have taken the fault or disarmed it before the lock was held.
  if (!armada.load(std::memory_order_relaxed)) return std::nullopt;
  // Armed with 3, two calls leave 2 and 1; the third reaches 0 and fires.
  if (--restantes > 0) return std::nullopt;
  armada.store(false, std::memory_order_release);
  return Disparo{falla_armada, parcial_armado};
}
}  // namespace sonda

}  // namespace almacen
