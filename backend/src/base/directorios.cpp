/*
 * Turns a directory path into the one text it is registered under, falling back to purely lexical
 * cleaning when the filesystem cannot resolve it.
 */
#include "base/directorios.hpp"

#include <system_error>

namespace directorios {

namespace fs = std::filesystem;

std::string clave(const fs::path& dir) {
  std::error_code ec;
  fs::path abs = fs::absolute(dir, ec);
  if (ec) abs = dir;
  fs::path canon = fs::weakly_canonical(abs, ec);
  if (ec) canon = abs.lexically_normal();
  std::string s = canon.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace directorios
