#pragma once
// A lock over a value that a failed holder leaves unusable: a holder that leaves by an exception
// marks it, and every later taker gets the lock's fixed text instead of the half-changed value.
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/resultado.hpp"

template <class T>
class Cerrojo {
 public:
  class Guardia {
   public:
    Guardia(Guardia&& o) noexcept
        : c_(std::exchange(o.c_, nullptr)), l_(std::move(o.l_)), excepciones_(o.excepciones_) {}
    Guardia& operator=(Guardia&&) = delete;
    ~Guardia() {
      if (c_ && std::uncaught_exceptions() > excepciones_) c_->envenenado_ = true;
    }
    T& operator*() { return c_->valor_; }
    T* operator->() { return &c_->valor_; }

   private:
    friend class Cerrojo;
    explicit Guardia(Cerrojo* c)
        : c_(c), l_(c->m_), excepciones_(std::uncaught_exceptions()) {}
    Cerrojo* c_;
    std::unique_lock<std::mutex> l_;
    int excepciones_;
  };

  explicit Cerrojo(std::string texto_ocupado, T inicial = T{})
      : texto_(std::move(texto_ocupado)), valor_(std::move(inicial)) {}
  Cerrojo(const Cerrojo&) = delete;
  Cerrojo& operator=(const Cerrojo&) = delete;

  // Waits for the lock; a lock left unusable answers its fixed text.
  Resultado<Guardia> tomar() {
    Guardia g(this);
    if (envenenado_) return fallo(texto_);
    return g;
  }

  const std::string& texto_ocupado() const { return texto_; }

  // Marks the lock unusable, as a failed holder would (tests and abandoned work).
  void envenenar() {
    std::lock_guard<std::mutex> l(m_);
    envenenado_ = true;
  }

 private:
  std::mutex m_;
  std::string texto_;
  bool envenenado_ = false;
  T valor_;
};

struct Nada {};
