#include "base/paralelo.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace paralelo {

void repartir(std::size_t n, const std::function<void(std::size_t, std::size_t)>& f, std::size_t minimo,
              std::size_t hilos_maximos) {
  minimo = std::max<std::size_t>(1, minimo);
  // A range too small to split never asks for the core count (a file read on every call).
  const std::size_t tramos = (n + minimo - 1) / minimo;
  const std::size_t nucleos = tramos <= 1 ? 1 : std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  const std::size_t hilos_n = std::min({nucleos, tramos, hilos_maximos});
  if (hilos_n <= 1) {
    if (n > 0) f(0, n);
    return;
  }
  // Parts of `minimo` are taken in turn by whichever thread is free, so a core that is busy with
  // something else holds back only the parts it took.
  std::atomic<std::size_t> siguiente{0};
  auto trabajar = [&] {
    for (std::size_t t; (t = siguiente.fetch_add(1, std::memory_order_relaxed)) < tramos;)
      f(t * minimo, std::min(n, (t + 1) * minimo));
  };
  std::vector<std::thread> hilos;
  for (std::size_t i = 1; i < hilos_n; ++i) hilos.emplace_back(trabajar);
  trabajar();
  for (auto& h : hilos) h.join();
}

}  // namespace paralelo
