#pragma once
// Process-wide objects shared per data directory: several stores (a new sign-in, recovery,
// practice mode, the central server) and several threads on one directory must meet on the same
// lock. A directory is known by one normalised name, whatever path reached it.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace directorios {

// The directory's name as the registry knows it: absolute, links resolved where they exist,
// no trailing separator.
std::string clave(const std::filesystem::path& dir);

// The one `T` of this use on this directory, made on first demand. It lives while someone holds
// it; a `T` whose holders are all gone is made afresh the next time.
template <class T>
std::shared_ptr<T> compartido(std::string_view uso, const std::filesystem::path& dir) {
  static std::mutex m;
  static std::map<std::string, std::weak_ptr<T>, std::less<>> mapa;
  std::string nombre = std::string(uso) + '\n' + clave(dir);
  std::lock_guard<std::mutex> l(m);
  for (auto it = mapa.begin(); it != mapa.end();) it = it->second.expired() ? mapa.erase(it) : std::next(it);
  auto& debil = mapa[std::move(nombre)];
  if (auto fuerte = debil.lock()) return fuerte;
  auto nuevo = std::make_shared<T>();
  debil = nuevo;
  return nuevo;
}

// A plain mutex per directory and use, held across a read and the append that depends on it.
class Turno {
 public:
  Turno(std::string_view uso, const std::filesystem::path& dir)
      : m_(compartido<std::mutex>(uso, dir)), l_(*m_) {}

 private:
  std::shared_ptr<std::mutex> m_;
  std::unique_lock<std::mutex> l_;
};

}  // namespace directorios
