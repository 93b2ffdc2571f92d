#pragma once
// Independent work over a range, split among the machine's cores when it is large enough to pay
// for the threads (the check of a long audit chain, opening a long log strictly).
#include <cstddef>
#include <functional>

namespace paralelo {

// Runs `f(desde, hasta)` over consecutive parts of [0, n), `minimo` long (the last one shorter),
// taken in turn by up to the machine's cores (at most `hilos`), the caller's thread among them;
// returns when all are done. A range of one part runs on the caller's thread.
void repartir(std::size_t n, const std::function<void(std::size_t desde, std::size_t hasta)>& f,
              std::size_t minimo = 4096, std::size_t hilos = 16);

}  // namespace paralelo
