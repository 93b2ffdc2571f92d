#pragma once
// A value or one error text: the error path of every fallible operation.
#include <string>
#include <utility>
#include <variant>

struct Fallo {
  std::string texto;
};

inline Fallo fallo(std::string texto) { return Fallo{std::move(texto)}; }

template <class T>
class [[nodiscard]] Resultado {
 public:
  Resultado(T valor) : v_(std::in_place_index<0>, std::move(valor)) {}
  Resultado(Fallo f) : v_(std::in_place_index<1>, std::move(f.texto)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& valor() & { return std::get<0>(v_); }
  const T& valor() const& { return std::get<0>(v_); }
  // By value, so that `for (auto& x : f().valor())` never refers to a dropped result.
  T valor() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &valor(); }
  const T* operator->() const { return &valor(); }
  T& operator*() & { return valor(); }
  const T& operator*() const& { return valor(); }

  const std::string& error() const { return std::get<1>(v_); }
  Fallo fallo() const { return Fallo{error()}; }

 private:
  std::variant<T, std::string> v_;
};

template <>
class [[nodiscard]] Resultado<void> {
 public:
  Resultado() = default;
  Resultado(Fallo f) : error_(std::move(f.texto)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }
  Fallo fallo() const { return Fallo{error_}; }

 private:
  std::string error_;
  bool ok_ = true;
};

// Propagates a failure to the caller: `VK_PROBAR(expr);` for Resultado<void>, and
// `VK_TOMAR(auto x, expr);` to bind the value of a Resultado<T>.
#define VK_CONCAT_(a, b) a##b
#define VK_CONCAT(a, b) VK_CONCAT_(a, b)
#define VK_PROBAR(expr)                              \
  do {                                               \
    auto&& vk_r_ = (expr);                           \
    if (!vk_r_.ok()) return ::Fallo{vk_r_.error()};  \
  } while (0)
#define VK_TOMAR(decl, expr)                                          \
  auto VK_CONCAT(vk_t_, __LINE__) = (expr);                           \
  if (!VK_CONCAT(vk_t_, __LINE__).ok())                               \
    return ::Fallo{VK_CONCAT(vk_t_, __LINE__).error()};               \
  decl = std::move(VK_CONCAT(vk_t_, __LINE__)).valor()
