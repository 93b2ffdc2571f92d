/*
 * Reads small files whole and replaces them through a temporary that is written, flushed, closed
 * and renamed over the target, in that order. A failure once the temporary exists leaves through
 * one exit that closes and unlinks it. Tests arm a fault in shared atomics, the matching step
 * consumes it, and successful flushes add to the counts.
 */
#include "base/plano.hpp"


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/reloj.hpp"

namespace plano {

namespace fs = std::filesystem;

namespace sonda {
namespace {
std::atomic<bool> armada{false};
std::atomic<int> falla_armada{0};
std::atomic<unsigned> archivos{0}, directorios{0};
}  // namespace

void armar(Falla f) {
  // The kind is stored before the flag, so a thread that sees the flag set cannot read an older
  // kind.
  falla_armada.store(static_cast<int>(f));
  armada.store(true);
}
void desarmar() { armada.store(false); }
Cuenta cuenta() { return Cuenta{archivos.load(), directorios.load()}; }

namespace {
// Whether the armed fault is this one; it fires once.
bool toca(Falla f) {
  if (!armada.load(std::memory_order_acquire) || falla_armada.load() != static_cast<int>(f)) return false;
  // The exchange lets one caller alone take the fault, even if two replacements reach this step
  // together.
  return armada.exchange(false);
}
}  // namespace
}  // namespace sonda

Resultado<std::string> leer_todo(const fs::path& ruta) {
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fallo(std::strerror(errno));
  std::string s;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept aside because close may overwrite errno.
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
  if (::fsync(fd) == 0) ++sonda::directorios;
  ::close(fd);
}

Resultado<void> reemplazar(const fs::path& ruta, std::string_view contenido) {
  const fs::path dir = ruta.parent_path().empty() ? fs::path(".") : ruta.parent_path();
  std::string nombre = ".";
  nombre.append(ruta.filename().string()).append(".tmp-").append(reloj::identificador(6));
  const fs::path temporal = dir / nombre;
  // O_EXCL refuses a name already in use, and that failure returns before any unlink, so another
  // writer's temporary is not removed.
  int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fallo(std::strerror(errno));
  auto abandonar = [&](int e) -> Resultado<void> {
    if (fd >= 0) ::close(fd);
    ::unlink(temporal.c_str());
    return fallo(std::strerror(e));
  };
  if (sonda::toca(sonda::Falla::escribir)) return abandonar(EIO);
  const bool cortar = sonda::toca(sonda::Falla::cortar);
  const std::size_t total = cortar ? contenido.size() / 2 : contenido.size();
  std::size_t hecho = 0;
  while (hecho < total) {
    ssize_t n = ::write(fd, contenido.data() + hecho, total - hecho);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandonar(errno);
    }
    hecho += static_cast<std::size_t>(n);
  }
  if (cortar) return abandonar(ENOSPC);
  if (sonda::toca(sonda::Falla::confirmar)) return abandonar(EIO);
  // Flushed before the rename; otherwise a crash could leave the final name on contents that never
  // reached the disk.
  if (::fsync(fd) != 0) return abandonar(errno);
  ++sonda::archivos;
  if (::close(fd) != 0) {
    // Linux releases the descriptor even when close fails; -1 stops abandonar from closing a
    // number another thread may have been given since.
    fd = -1;
    return abandonar(errno);
  }
  fd = -1;
  if (sonda::toca(sonda::Falla::renombrar)) return abandonar(EXDEV);
  if (::rename(temporal.c_str(), ruta.c_str()) != 0) return abandonar(errno);
  sincronizar_directorio(dir);
  ::chmod(ruta.c_str(), 0600);  // already 0600 from creation; a failure here is ignored
  return {};
}

}  // namespace plano
