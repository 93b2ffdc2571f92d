// Work split over threads: every index is done once, and no more threads run at once than the
// caller allows (what keeps the start's readings of long logs from all holding memory together).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/paralelo.hpp"

namespace {

TEST(Repartir, HaceCadaIndiceUnaVezSinPasarDeLosHilosDados) {
  struct Caso {
    std::size_t n, minimo, hilos;
  };
  for (const Caso c : {Caso{7, 1, 2}, Caso{7, 1, 1}, Caso{20, 3, 4}, Caso{1, 1, 2}, Caso{0, 1, 2}, Caso{9, 1, 16}}) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " minimo=" << c.minimo << " hilos=" << c.hilos);
    std::vector<int> hechos(c.n, 0);
    std::mutex m;
    std::atomic<std::size_t> ahora{0}, pico{0};
    paralelo::repartir(
        c.n,
        [&](std::size_t desde, std::size_t hasta) {
          const std::size_t juntos = ++ahora;
          for (std::size_t p = pico.load(); juntos > p && !pico.compare_exchange_weak(p, juntos);) {
          }
          // Long enough for the threads that may run to overlap.
          std::this_thread::sleep_for(std::chrono::milliseconds(3));
          {
            std::lock_guard<std::mutex> l(m);
            for (std::size_t i = desde; i < hasta; ++i) ++hechos[i];
          }
          --ahora;
        },
        c.minimo, c.hilos);
    EXPECT_TRUE(std::all_of(hechos.begin(), hechos.end(), [](int h) { return h == 1; }));
    EXPECT_LE(pico.load(), c.hilos);
  }
}

}  // namespace
