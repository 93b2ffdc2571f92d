#include "almacen_interno.hpp"

#include <cstring>

namespace almacen {

namespace interno {

// Writes everything or gives the errno of the failure.
int escribir_todo(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return EIO;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

// The full flush to stable storage (on Linux fsync reaches the device), retried while interrupted.
int sincronizar(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int confirmar(int fd) {
  const int e = sincronizar(fd);
  if (e == 0) ++sonda::archivos;
  return e;
}

int confirmar_directorio(const fs::path& dir) {
  Descriptor d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd < 0) return errno;
  const int e = sincronizar(d.fd);
  if (e == 0) ++sonda::directorios;
  return e;
}

int leer_hasta(int fd, std::uint8_t* p, std::size_t n, std::uint64_t desde, std::size_t& leidos) {
  leidos = 0;
  while (leidos < n) {
    const ssize_t r = ::pread(fd, p + leidos, n - leidos, static_cast<off_t>(desde + leidos));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) break;
    leidos += static_cast<std::size_t>(r);
  }
  return 0;
}

int leer_en(int fd, std::uint8_t* p, std::size_t n, std::uint64_t desde) {
  std::size_t leidos = 0;
  if (const int e = leer_hasta(fd, p, n, desde, leidos)) return e;
  return leidos < n ? EIO : 0;  // shorter than its size said a moment ago
}

// Reads an open file to its end; `completo` is false when a read failed part-way.
Bytes leer_todo(int fd, bool& completo) {
  // Straight into a buffer of the file's size; a file that grows meanwhile goes on in blocks.
  Bytes datos;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) datos.resize(static_cast<std::size_t>(st.st_size));
  completo = true;
  std::size_t leidos = 0;
  while (leidos < datos.size()) {
    ssize_t r = ::read(fd, datos.data() + leidos, datos.size() - leidos);
    if (r < 0) {
      if (errno == EINTR) continue;
      completo = false;
      datos.resize(leidos);
      return datos;
    }
    if (r == 0) break;
    leidos += static_cast<std::size_t>(r);
  }
  datos.resize(leidos);
  std::uint8_t bloque[1 << 16];
  for (;;) {
    ssize_t r = ::read(fd, bloque, sizeof bloque);
    if (r < 0) {
      if (errno == EINTR) continue;
      completo = false;
      break;
    }
    if (r == 0) break;
    datos.insert(datos.end(), bloque, bloque + r);
  }
  return datos;
}

// How many whole records the headers announce, walked as the lenient reader walks them.
std::size_t contar_registros(std::span<const std::uint8_t> datos) {
  std::size_t n = 0;
  for (std::uint64_t p = 0; datos.size() - p >= CABECERA;) {
    const std::uint64_t fin = p + CABECERA + largo_sellado(datos.data() + p);
    if (fin > datos.size()) break;
    ++n;
    p = fin;
  }
  return n;
}

// Where the record at `p` ends when it is whole and opens under the walk's key and label.
std::optional<std::uint64_t> abre_en(std::span<const std::uint8_t> datos, std::uint64_t p, Abridor& abridor) {
  if (p > datos.size() || datos.size() - p < CABECERA) return std::nullopt;
  const std::uint8_t* r = datos.data() + p;
  if (r[0] != VERSION) return std::nullopt;
  const std::uint32_t largo = largo_sellado(r);
  const std::uint64_t fin = p + CABECERA + largo;
  if (fin > datos.size() || !abridor.abrir(r, largo)) return std::nullopt;
  return fin;
}

// The first offset from `desde` on at which a whole record opens. Only an unreadable region pays
// for this search; a sound log never reaches it.
std::optional<std::uint64_t> siguiente_que_abre(std::span<const std::uint8_t> datos, std::uint64_t desde,
                                                Abridor& abridor) {
  for (std::uint64_t q = desde; q < datos.size() && datos.size() - q >= CABECERA; ++q) {
    if (datos[q] != VERSION) continue;
    const std::uint64_t fin = q + CABECERA + largo_sellado(datos.data() + q);
    if (fin > datos.size() || fin - q < CABECERA + ETIQUETA_GCM) continue;
    if (abre_en(datos, q, abridor)) return q;
  }
  return std::nullopt;
}

}  // namespace interno

}  // namespace almacen
