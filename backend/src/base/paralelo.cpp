#include "base/paralelo.hpp"

#include <algorithm>
#include <thread>
#include <vector>

namespace paralelo {

void repartir(std::size_t n, const std::function<void(std::size_t, std::size_t)>& f, std::size_t minimo) {
  // A range too small to split never asks for the core count (a file read on every call).
  const std::size_t tramos = n / std::max<std::size_t>(1, minimo);
  const std::size_t nucleos = tramos <= 1 ? 1 : std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  const std::size_t partes = std::max<std::size_t>(1, std::min(nucleos, tramos));
  if (partes <= 1) {
    if (n > 0) f(0, n);
    return;
  }
  std::vector<std::thread> hilos;
  const std::size_t cada = (n + partes - 1) / partes;
  for (std::size_t desde = cada; desde < n; desde += cada)
    hilos.emplace_back([&f, desde, hasta = std::min(n, desde + cada)] { f(desde, hasta); });
  f(0, std::min(n, cada));
  for (auto& h : hilos) h.join();
}

}  // namespace paralelo
