/*
 * Serves the current time and random bytes, taking each from a test hook when one is installed and
 * from the system otherwise. The millisecond clock, the vector form of azar and the identifiers
 * build on two base functions, so one hook reaches everything derived from it. Both hooks share
 * one mutex, held while a hook runs, so a hook must neither install another nor call a hooked
 * function.
 */
#include "base/reloj.hpp"

#include "base/hex.hpp"

#include <openssl/rand.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace reloj {

namespace {
// Installed only by tests; the flags keep production to one atomic load per call.
std::atomic<bool> reloj_fijado{false};
std::atomic<bool> azar_fijado{false};
std::mutex m;
std::function<Instante()> reloj_prueba;
std::function<void(std::span<std::uint8_t>)> azar_prueba;
}  // namespace

Instante ahora() {
  if (reloj_fijado.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> l(m);
    // Tested again under the lock, since the hook may have been removed after the flag was read.
    if (reloj_prueba) return reloj_prueba();
  }
  return std::chrono::system_clock::now();
}

void azar(std::span<std::uint8_t> destino) {
  if (azar_fijado.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> l(m);
    if (azar_prueba) {
      azar_prueba(destino);
      return;
    }
  }
  if (destino.empty()) return;
  if (RAND_bytes(destino.data(), static_cast<int>(destino.size())) != 1) {
    std::fputs("VELKORA: el generador aleatorio del sistema falló\n", stderr);
    std::abort();
  }
}

std::uint64_t ahora_ms() {
  auto d = ahora().time_since_epoch();
  // Must precede the cast: a negative count turned unsigned would become a huge time.
  if (d < decltype(d)::zero()) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::vector<std::uint8_t> azar(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  azar(std::span<std::uint8_t>(b));
  return b;
}

std::string identificador(std::size_t n) { return hex::a_hex(azar(n)); }

void fijar_reloj(std::function<Instante()> f) {
  std::lock_guard<std::mutex> l(m);
  reloj_prueba = std::move(f);
  // Stored after the function is in place, still under the lock.
  reloj_fijado.store(static_cast<bool>(reloj_prueba), std::memory_order_release);
}

void fijar_azar(std::function<void(std::span<std::uint8_t>)> f) {
  std::lock_guard<std::mutex> l(m);
  azar_prueba = std::move(f);
  azar_fijado.store(static_cast<bool>(azar_prueba), std::memory_order_release);
}

}  // namespace reloj
