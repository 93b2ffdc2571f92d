/*
 * Runs queued jobs on one thread; `m_` guards the queue and the stop flag, and jobs run outside it
 * so that encolar never waits for one.
 */
#include "hilo_comandos.hpp"

#include <pthread.h>

namespace shell {

// The thread starts at once and uses the other members, so `hilo_` must stay declared last.
HiloDeComandos::HiloDeComandos() : hilo_([this] { correr(); }) {}

HiloDeComandos::~HiloDeComandos() {
  {
    std::lock_guard l(m_);
    parar_ = true;
    cola_.clear();
  }
  cv_.notify_all();
  hilo_.join();
}

void HiloDeComandos::encolar(std::function<void()> trabajo) {
  {
    std::lock_guard l(m_);
    if (parar_) return;
    cola_.push_back(std::move(trabajo));
  }
  cv_.notify_one();
}

void HiloDeComandos::correr() {
  pthread_setname_np(pthread_self(), "velkora-cmd");
  for (;;) {
    std::function<void()> trabajo;
    {
      std::unique_lock l(m_);
      cv_.wait(l, [this] { return parar_ || !cola_.empty(); });
      if (parar_) return;
      trabajo = std::move(cola_.front());
      cola_.pop_front();
    }
    try {
      trabajo();
    } catch (...) {
    }
  }
}

}  // namespace shell
