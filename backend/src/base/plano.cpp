#include "base/plano.hpp"

#include "base/reloj.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plano {

namespace fs = std::filesystem;

namespace {
std::string sufijo() {
  std::uint8_t b[6];
  reloj::azar(b);
  static constexpr char d[] = "0123456789abcdef";
  std::string s;
  for (auto x : b) {
    s.push_back(d[x >> 4]);
    s.push_back(d[x & 15]);
  }
  return s;
}
}  // namespace

Resultado<std::string> leer_todo(const fs::path& ruta) {
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fallo(std::strerror(errno));
  std::string s;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fallo(std::strerror(e));
    }
    if (n == 0) break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return s;
}

void sincronizar_directorio(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Resultado<void> reemplazar(const fs::path& ruta, std::string_view contenido) {
  const fs::path dir = ruta.parent_path().empty() ? fs::path(".") : ruta.parent_path();
  std::string nombre = ".";
  nombre.append(ruta.filename().string()).append(".tmp-").append(sufijo());
  const fs::path temporal = dir / nombre;
  int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fallo(std::strerror(errno));
  auto abandonar = [&](int e) -> Resultado<void> {
    if (fd >= 0) ::close(fd);
    ::unlink(temporal.c_str());
    return fallo(std::strerror(e));
  };
  std::size_t hecho = 0;
  while (hecho < contenido.size()) {
    ssize_t n = ::write(fd, contenido.data() + hecho, contenido.size() - hecho);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandonar(errno);
    }
    hecho += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return abandonar(errno);
  if (::close(fd) != 0) {
    fd = -1;
    return abandonar(errno);
  }
  fd = -1;
  if (::rename(temporal.c_str(), ruta.c_str()) != 0) return abandonar(errno);
  sincronizar_directorio(dir);
  ::chmod(ruta.c_str(), 0600);  // already 0600 from creation; a failure here is ignored
  return {};
}

}  // namespace plano
