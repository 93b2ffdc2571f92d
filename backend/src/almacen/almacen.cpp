#include "almacen.hpp"
#include "almacen_sonda.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/cerrojo.hpp"
#include "base/directorios.hpp"
#include "base/paralelo.hpp"
#include "base/sello.hpp"
#include "base/texto.hpp"
#include "base/reloj.hpp"

namespace almacen {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- small functions

int restringir(const fs::path& ruta) { return ::chmod(ruta.c_str(), 0600); }

// ---------------------------------------------------------------- the write-fault probe

namespace sonda {
namespace {
std::atomic<bool> armada{false};
std::mutex m;
Falla falla_armada = Falla::escribir;
unsigned restantes = 0;
std::size_t parcial_armado = 0;
}  // namespace

void armar(Falla f, unsigned enesima, std::size_t parcial) {
  std::lock_guard<std::mutex> l(m);
  falla_armada = f;
  restantes = enesima == 0 ? 1 : enesima;
  parcial_armado = parcial;
  armada.store(true, std::memory_order_release);
}

void desarmar() {
  std::lock_guard<std::mutex> l(m);
  armada.store(false, std::memory_order_release);
}

bool pendiente() { return armada.load(std::memory_order_acquire); }

namespace {
std::atomic<void (*)()> muerte{nullptr};
}  // namespace

void al_caer(void (*accion)()) { muerte.store(accion); }

static void caer_si_pedido() {
  if (auto f = muerte.load()) f();
}

struct Disparo {
  Falla falla;
  std::size_t parcial;
};

// Counts one durable write; gives the fault when this is the armed one.
std::atomic<unsigned> archivos{0}, directorios{0};
Cuenta cuenta() { return Cuenta{archivos.load(), directorios.load()}; }

std::optional<Disparo> contar() {
  if (!armada.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard<std::mutex> l(m);
  if (!armada.load(std::memory_order_relaxed)) return std::nullopt;
  if (--restantes > 0) return std::nullopt;
  armada.store(false, std::memory_order_release);
  return Disparo{falla_armada, parcial_armado};
}
}  // namespace sonda

// ---------------------------------------------------------------- file helpers

namespace {

std::string error_sistema(int e) { return std::system_category().message(e); }

bool es_inexistente(int e) { return e == ENOENT || e == ENOTDIR; }

struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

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

int leer_en(int fd, std::uint8_t* p, std::size_t n, std::uint64_t desde) {
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, static_cast<off_t>(desde));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return EIO;  // shorter than its size said a moment ago
    p += r;
    n -= static_cast<std::size_t>(r);
    desde += static_cast<std::uint64_t>(r);
  }
  return 0;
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

// Whether every byte of [p, fin) is zero.
bool solo_ceros(const std::uint8_t* p, const std::uint8_t* fin) {
  return std::all_of(p, fin, [](std::uint8_t b) { return b == 0; });
}

std::uint32_t largo_sellado(const std::uint8_t* cabecera) {
  return static_cast<std::uint32_t>(cabecera[13]) << 24 | static_cast<std::uint32_t>(cabecera[14]) << 16 |
         static_cast<std::uint32_t>(cabecera[15]) << 8 | static_cast<std::uint32_t>(cabecera[16]);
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

// Opens sealed records under one key, keeping the key schedule across records.
class Abridor {
 public:
  Abridor(const Secreto& clave, std::string_view etiqueta) : gcm_(clave), etiqueta_(etiqueta) {}

  // The plaintext of the record at `r` (header included), or nothing when it does not authenticate.
  // It lives in one buffer reused from record to record (valid until the next call) and wiped
  // when the walk ends, rather than one allocation per record.
  std::optional<std::string_view> abrir(const std::uint8_t* r, std::uint32_t largo) {
    if (largo < ETIQUETA_GCM) return std::nullopt;
    const std::size_t n = largo - ETIQUETA_GCM;
    if (claro_.size() < n) claro_ = Secreto(std::max(n, 2 * claro_.size()));
    if (!gcm_.abrir({r + 1, NONCE}, etiqueta_, {r + CABECERA, largo}, claro_.datos())) return std::nullopt;
    return claro_.texto().substr(0, n);
  }

 private:
  Secreto claro_;
  sello::Gcm gcm_;
  std::string_view etiqueta_;
};

std::atomic<std::size_t> tramo_lectura{TRAMO_LECTURA};

// The strict walk of `total` bytes from `leer`, in pieces: one buffer of about `tramo_lectura`
// bytes is filled and refilled (a long log never sits whole in memory, and no fresh memory is
// touched per piece), and each piece's whole records are opened across the cores. The outcome is
// the sequential walk's: it stops at the first record, in file order, that is cut, of an unknown
// version, does not authenticate or that `r.registro` refuses.
Parada recorrer_tramos(const Secreto& clave, std::string_view etiqueta, const Fuente& leer, std::uint64_t total,
                       const Recorrido& r) {
  Parada parada;
  // Two buffers: the next piece is read into one while the records of the other are opened.
  Bytes buf(std::min<std::uint64_t>(total, tramo_lectura.load())), proximo;
  std::uint64_t base = 0;  // the file offset of buf[0]
  std::size_t lleno = buf.size(), indice = 0;
  if (lleno > 0 && !leer(0, buf.data(), lleno)) {
    parada.motivo = TEXTO_LEER;
    return parada;
  }
  std::vector<std::size_t> inicios;
  enum : std::uint8_t { bien, sin_autenticar, sin_datos };
  std::vector<std::uint8_t> estados;
  for (;;) {
    const bool final = base + lleno == total;
    // The headers first, in order (cheap): the whole records this piece holds, and a shape fault.
    inicios.clear();
    std::string_view forma;
    std::size_t p = 0, falta = 0;
    while (p < lleno) {
      if (lleno - p < CABECERA) {
        if (final) forma = TEXTO_TRUNCADO;
        break;
      }
      const std::uint8_t* c = buf.data() + p;
      if (c[0] != VERSION) {
        // Zero bytes up to the end are a tail a crash left (space given before the data came),
        // like a record cut short: not a record of an unknown version.
        forma = final && solo_ceros(buf.data() + p, buf.data() + lleno) ? TEXTO_TRUNCADO : TEXTO_VERSION;
        break;
      }
      const std::uint64_t fin = p + CABECERA + static_cast<std::uint64_t>(largo_sellado(c));
      if (base + fin > total) {
        forma = TEXTO_TRUNCADO;
        break;
      }
      if (fin > lleno) {
        falta = static_cast<std::size_t>(fin - p);  // the next record runs past this piece
        break;
      }
      inicios.push_back(p);
      p = static_cast<std::size_t>(fin);
    }
    // What is left of this piece goes to the front of the next one (a record longer than the
    // buffer grows it), and the rest of that piece is read meanwhile.
    const bool sigue = forma.empty() && !(final && p == lleno);
    std::size_t lleno_proximo = 0;
    bool leido = true;
    std::thread lector;
    if (sigue) {
      const std::size_t resto = lleno - p;
      proximo.resize(std::max(buf.size(), falta));
      std::memcpy(proximo.data(), buf.data() + p, resto);
      const std::uint64_t desde = base + lleno;
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(proximo.size() - resto, total - desde));
      lleno_proximo = resto + n;
      if (n > 0) lector = std::thread([&, desde, resto, n] { leido = leer(desde, proximo.data() + resto, n); });
    }
    struct Unir {
      std::thread& t;
      ~Unir() {
        if (t.joinable()) t.join();
      }
    } unir{lector};
    if (!inicios.empty()) {
      if (r.tramo) r.tramo(indice, inicios.size());
      estados.assign(inicios.size(), bien);
      paralelo::repartir(
          inicios.size(),
          [&](std::size_t desde, std::size_t hasta) {
            Abridor abridor(clave, etiqueta);
            for (std::size_t i = desde; i < hasta; ++i) {
              const std::uint8_t* c = buf.data() + inicios[i];
              auto claro = abridor.abrir(c, largo_sellado(c));
              if (!claro) estados[i] = sin_autenticar;
              else if (r.registro && !r.registro(indice + i, *claro)) estados[i] = sin_datos;
            }
          },
          256);
      for (std::size_t i = 0; i < inicios.size(); ++i) {
        if (estados[i] != bien) {
          parada.motivo = estados[i] == sin_autenticar ? TEXTO_AUTENTICACION : TEXTO_DATOS;
          parada.fin = base + inicios[i];
          return parada;
        }
        parada.ultimo = base + inicios[i];
        parada.largo_ultimo = CABECERA + largo_sellado(buf.data() + inicios[i]);
      }
      if (r.cerrar) r.cerrar();
      indice += inicios.size();
    }
    parada.fin = base + p;
    if (!sigue) {
      parada.motivo = forma;
      return parada;
    }
    if (lector.joinable()) lector.join();
    if (!leido) {
      parada.motivo = TEXTO_LEER;
      return parada;
    }
    base += p;
    buf.swap(proximo);
    lleno = lleno_proximo;
  }
}

std::int64_t tiempo(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

// ---------------------------------------------------------------- the shared directory lock

struct Almacen::Directorio {
  // Where each log is known to end on a record boundary (as this process left it).
  // The file as this process last left it: its identity and times, and its last record (which
  // must still open before anything is appended behind it).
  struct Limite {
    std::uint64_t dispositivo = 0, nodo = 0, tamano = 0;
    std::int64_t modificado = 0, cambiado = 0;
    std::uint64_t ultimo = 0, largo_ultimo = 0;  // offset and whole length; 0 length: an empty log
  };
  using Limites = std::map<std::string, Limite, std::less<>>;
  Cerrojo<Limites> cerrojo{std::string(TEXTO_OCUPADO)};
  // The end of the last append flushed to each log, with the file it went to, for as long as a
  // store holds this directory: no cut may reach back behind it, whatever rule asks for one.
  // Touched only under the lock.
  struct Acuse {
    std::uint64_t dispositivo = 0, nodo = 0, fin = 0;
  };
  using Acuses = std::map<std::string, Acuse, std::less<>>;
  Acuses acuses;
};

std::shared_ptr<Almacen> Almacen::crear(fs::path directorio, Secreto clave) {
  return std::make_shared<Almacen>(std::move(directorio), std::move(clave));
}

Almacen::Almacen(fs::path directorio, Secreto clave)
    : directorio_(std::move(directorio)),
      clave_(std::move(clave)),
      compartido_(directorios::compartido<Directorio>("almacen", directorio_)) {}

Almacen::~Almacen() = default;  // Secreto wipes the key

namespace {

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

using Acuses = Almacen::Directorio::Acuses;

// The end of the last append flushed to this very file, or 0.
std::uint64_t fin_acusado(const Acuses& acuses, std::string_view archivo, const struct stat& st) {
  auto it = acuses.find(archivo);
  if (it == acuses.end() || it->second.dispositivo != static_cast<std::uint64_t>(st.st_dev) ||
      it->second.nodo != static_cast<std::uint64_t>(st.st_ino))
    return 0;
  return it->second.fin;
}

void anotar_limite(Almacen::Directorio::Limites& limites, std::string_view archivo, int fd, std::uint64_t tamano,
                   std::uint64_t ultimo, std::uint64_t largo_ultimo) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    limites.erase(std::string(archivo));
    return;
  }
  limites[std::string(archivo)] = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                                   tamano, tiempo(st.st_mtim), tiempo(st.st_ctim), ultimo, largo_ultimo};
}

// The log's length when it is as this process left it (its last record still opens there);
// nothing when that is not known.
Resultado<std::optional<std::uint64_t>> cola_conocida(Almacen::Directorio::Limites& limites, std::string_view archivo,
                                                      int fd, const Secreto& clave, std::string_view etiqueta) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fallo(std::string(TEXTO_LEER));
  const auto tamano = static_cast<std::uint64_t>(st.st_size);
  auto it = limites.find(archivo);
  if (it == limites.end()) return std::optional<std::uint64_t>{};
  const auto& l = it->second;
  bool igual = l.dispositivo == static_cast<std::uint64_t>(st.st_dev) &&
               l.nodo == static_cast<std::uint64_t>(st.st_ino) && l.tamano == tamano &&
               l.modificado == tiempo(st.st_mtim) && l.cambiado == tiempo(st.st_ctim);
  if (igual && l.largo_ultimo > 0) {
    Abridor abridor(clave, etiqueta);
    Bytes ultimo(static_cast<std::size_t>(l.largo_ultimo));
    igual = leer_en(fd, ultimo.data(), ultimo.size(), l.ultimo) == 0 && abre_en(ultimo, 0, abridor).has_value();
  }
  if (igual) return std::optional<std::uint64_t>(tamano);
  limites.erase(it);
  return std::optional<std::uint64_t>{};
}

// Whether the bytes of a log from `p` on are a torn tail: what a crash can leave of one last record
// that was never acknowledged. Either the beginning of one record whose declared length runs past
// the end of the file (a header cut short included) with no whole record opening anywhere after
// it, or zero bytes only (space the file system gave the file before the data reached it). A
// whole-length record that does not open is damage, not a tail: tampering with the last record
// must not be taken for a crash and erased.
bool es_cola_rota(std::span<const std::uint8_t> datos, std::uint64_t p, Abridor& abridor) {
  if (p >= datos.size()) return false;
  const auto resto = datos.subspan(static_cast<std::size_t>(p));
  if (solo_ceros(resto.data(), resto.data() + resto.size())) return true;
  if (resto[0] != VERSION) return false;
  if (resto.size() >= CABECERA && CABECERA + static_cast<std::uint64_t>(largo_sellado(resto.data())) <= resto.size())
    return false;
  return !siguiente_que_abre(datos, p + 1, abridor);
}

// Under the store lock: cuts the log to `p` bytes, unless that reaches back into what this process
// flushed and acknowledged (which no rule may take back: the refusal is the damage text).
Resultado<void> cortar_hasta(const Acuses& acuses, std::string_view archivo, int fd, std::uint64_t p) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fallo(std::string(TEXTO_LEER));
  if (p < fin_acusado(acuses, archivo, st)) return fallo(std::string(TEXTO_DANADO_LOG));
  if (::ftruncate(fd, static_cast<off_t>(p)) != 0) return fallo("no se pudo escribir: " + error_sistema(errno));
  return {};
}

// After a walk from the start of a log of `tamano` bytes stopped at `parada`: a torn tail after
// the sound records is cut; anything else there is damage, and the file is left as it is.
Resultado<std::uint64_t> cortar_en(Almacen::Directorio::Limites& limites, const Acuses& acuses,
                                   std::string_view archivo, int fd, const Secreto& clave, std::string_view etiqueta,
                                   std::uint64_t tamano, const Parada& parada) {
  const std::uint64_t p = parada.fin;
  if (p < tamano) {
    // Only a log that does not end sound reads whole: what is there after the last sound record?
    Abridor abridor(clave, etiqueta);
    Bytes datos(static_cast<std::size_t>(tamano));
    if (leer_en(fd, datos.data(), datos.size(), 0) != 0) return fallo(std::string(TEXTO_LEER));
    if (!es_cola_rota(datos, p, abridor)) return fallo(std::string(TEXTO_DANADO_LOG));
    VK_PROBAR(cortar_hasta(acuses, archivo, fd, p));
  }
  anotar_limite(limites, archivo, fd, p, parada.ultimo, parada.largo_ultimo);
  return p;
}

Resultado<std::uint64_t> cortar_cola(Almacen::Directorio::Limites& limites, const Acuses& acuses,
                                     std::string_view archivo, int fd, const Secreto& clave,
                                     std::string_view etiqueta) {
  VK_TOMAR(auto conocida, cola_conocida(limites, archivo, fd, clave, etiqueta));
  if (conocida) return *conocida;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fallo(std::string(TEXTO_LEER));
  const auto tamano = static_cast<std::uint64_t>(st.st_size);
  // The records that open, from the start, in pieces across the cores.
  const Parada parada = recorrer_tramos(
      clave, etiqueta,
      [fd](std::uint64_t desde, std::uint8_t* a, std::size_t n) { return leer_en(fd, a, n, desde) == 0; }, tamano, {});
  if (parada.motivo == TEXTO_LEER) return fallo(std::string(TEXTO_LEER));
  return cortar_en(limites, acuses, archivo, fd, clave, etiqueta, tamano, parada);
}

// Under the store lock: writes one sealed record at the end of the log (which ends at `base`)
// and flushes it. A failed or short write is cut back to `base`, so a failure leaves the log
// exactly as it was.
Resultado<void> escribir_registro(Almacen::Directorio::Limites& limites, Acuses& acuses,
                                  std::string_view archivo, const fs::path& ruta, int fd, std::uint64_t base,
                                  bool creado, std::span<const std::uint8_t> sellado) {
  auto deshacer = [&] {
    if (!cortar_hasta(acuses, archivo, fd, base)) limites.erase(std::string(archivo));
  };
  auto disparo = sonda::contar();
  int e = 0;
  if (disparo && disparo->falla == sonda::Falla::escribir) {
    e = EIO;
  } else if (disparo && (disparo->falla == sonda::Falla::cortar || disparo->falla == sonda::Falla::caer)) {
    e = escribir_todo(fd, sellado.data(), std::min(disparo->parcial, sellado.size()));
    if (disparo->falla == sonda::Falla::caer) {
      sonda::caer_si_pedido();
      // As after a crash: nothing is cleaned up and nothing is remembered.
      limites.erase(std::string(archivo));
      return fallo("no se pudo escribir: " + error_sistema(EIO));
    }
    if (e == 0) e = EIO;
  } else {
    e = escribir_todo(fd, sellado.data(), sellado.size());
  }
  if (e != 0) {
    deshacer();
    return fallo("no se pudo escribir: " + error_sistema(e));
  }
  e = (disparo && disparo->falla == sonda::Falla::confirmar) ? EIO : confirmar(fd);
  if (e == 0 && creado) e = confirmar_directorio(ruta.parent_path());
  if (e != 0) {
    deshacer();
    return fallo("no se pudo confirmar en disco: " + error_sistema(e));
  }
  restringir(ruta);
  anotar_limite(limites, archivo, fd, base + sellado.size(), base, sellado.size());
  struct stat st {};
  if (::fstat(fd, &st) == 0)
    acuses[std::string(archivo)] = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                                    base + sellado.size()};
  return {};
}

int abrir_log(const fs::path& ruta, bool crear, bool& creado) {
  creado = false;
  int fd = ::open(ruta.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd >= 0 || !crear || errno != ENOENT) return fd;
  fd = ::open(ruta.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  creado = fd >= 0;
  return fd;
}
}  // namespace

// ---------------------------------------------------------------- sealing and reading

Resultado<Bytes> Almacen::cifrar(std::string_view etiqueta, std::string_view claro) const {
  const std::string error(TEXTO_CIFRAR);
  if (clave_.size() != 32 || claro.size() > UINT32_MAX - ETIQUETA_GCM) return fallo(error);
  const std::size_t n = claro.size();
  Bytes r(CABECERA + n + ETIQUETA_GCM);
  r[0] = VERSION;
  reloj::azar(std::span<std::uint8_t>(r.data() + 1, NONCE));
  const auto largo = static_cast<std::uint32_t>(n + ETIQUETA_GCM);
  r[13] = static_cast<std::uint8_t>(largo >> 24);
  r[14] = static_cast<std::uint8_t>(largo >> 16);
  r[15] = static_cast<std::uint8_t>(largo >> 8);
  r[16] = static_cast<std::uint8_t>(largo);

  sello::Gcm gcm(clave_);
  if (!gcm.sellar({r.data() + 1, NONCE}, etiqueta, {reinterpret_cast<const std::uint8_t*>(claro.data()), n},
                  r.data() + CABECERA))
    return fallo(error);
  return r;
}

Resultado<std::optional<Bytes>> Almacen::leer_archivo(std::string_view archivo) const {
  Descriptor d(::open((directorio_ / archivo).c_str(), O_RDONLY | O_CLOEXEC));
  if (d.fd < 0) {
    if (es_inexistente(errno)) return std::optional<Bytes>{};
    return fallo(std::string(TEXTO_LEER));
  }
  bool completo = false;
  Bytes datos = leer_todo(d.fd, completo);
  if (!completo) return fallo(std::string(TEXTO_LEER));
  return std::optional<Bytes>(std::move(datos));
}

Resultado<void> Almacen::recorrer(std::string_view archivo, std::string_view etiqueta,
                                  const std::function<void(std::string_view)>& f,
                                  const std::function<void(std::size_t)>& previsto) const {
  Descriptor d(::open((directorio_ / archivo).c_str(), O_RDONLY | O_CLOEXEC));
  if (d.fd < 0) {
    if (es_inexistente(errno)) return {};
    return fallo(std::string(TEXTO_LEER) + ": " + error_sistema(errno));
  }
  bool completo = false;
  Bytes datos = leer_todo(d.fd, completo);
  if (!completo) return fallo(std::string(TEXTO_LEER) + ": " + error_sistema(errno));
  if (previsto) previsto(contar_registros(datos));
  recorrer_bytes(datos, etiqueta, f);
  return {};
}

void Almacen::recorrer_bytes(std::span<const std::uint8_t> datos, std::string_view etiqueta,
                             const std::function<void(std::string_view)>& f) const {
  Abridor abridor(clave_, etiqueta);
  std::uint64_t p = 0;
  while (p < datos.size() && datos.size() - p >= CABECERA) {
    const std::uint8_t* r = datos.data() + p;
    const std::uint32_t largo = largo_sellado(r);
    const std::uint64_t fin = p + CABECERA + static_cast<std::uint64_t>(largo);
    if (fin <= datos.size() && r[0] == VERSION) {
      if (auto claro = abridor.abrir(r, largo)) {
        f(*claro);
        p = fin;
        continue;
      }
    }
    // A damaged record hides none after it: go on at the next record that opens, trying first
    // where this one's length says the next begins (a damaged body with an intact length).
    if (fin < datos.size() && abre_en(datos, fin, abridor)) {
      p = fin;
      continue;
    }
    auto siguiente = siguiente_que_abre(datos, p + 1, abridor);
    if (!siguiente) return;
    p = *siguiente;
  }
}

void fijar_tramo(std::size_t bytes) { tramo_lectura = std::max(bytes, CABECERA); }

Resultado<void> Almacen::recorrer_en_tramos(const Fuente& leer, std::uint64_t total, std::string_view etiqueta,
                                            const Recorrido& r, std::optional<Parada>* fin) const {
  const Parada parada = recorrer_tramos(clave_, etiqueta, leer, total, r);
  if (fin) *fin = parada;
  if (!parada.motivo.empty()) return fallo(std::string(parada.motivo));
  return {};
}

Resultado<void> Almacen::recorrer_estricto_tramos(std::span<const std::uint8_t> datos, std::string_view etiqueta,
                                                  const Recorrido& r) const {
  return recorrer_en_tramos(
      [&](std::uint64_t desde, std::uint8_t* a, std::size_t n) {
        std::memcpy(a, datos.data() + desde, n);
        return true;
      },
      datos.size(), etiqueta, r);
}

Resultado<void> Almacen::recorrer_estricto_archivo(std::string_view archivo, std::string_view etiqueta,
                                                   const Recorrido& r) const {
  Descriptor d(::open((directorio_ / archivo).c_str(), O_RDONLY | O_CLOEXEC));
  if (d.fd < 0) {
    if (es_inexistente(errno)) return {};
    return fallo(std::string(TEXTO_LEER));
  }
  struct stat st {};
  if (::fstat(d.fd, &st) != 0) return fallo(std::string(TEXTO_LEER));
  return Lectura(*this, d.fd, 0, static_cast<std::uint64_t>(st.st_size), etiqueta).recorrer(r);
}

Resultado<void> Lectura::recorrer(const Recorrido& r) const {
  if (fd_ < 0 || hasta_ <= desde_) return {};
  return almacen_.recorrer_en_tramos(
      [this](std::uint64_t desde, std::uint8_t* a, std::size_t n) { return leer_en(fd_, a, n, desde_ + desde) == 0; },
      hasta_ - desde_, etiqueta_, r, fin_);
}

Resultado<void> Almacen::recorrer_estricto(std::span<const std::uint8_t> datos, std::string_view etiqueta,
                                           const std::function<bool(std::string_view)>& f) const {
  Abridor abridor(clave_, etiqueta);
  std::size_t p = 0;
  while (p < datos.size()) {
    if (datos.size() - p < CABECERA) return fallo(std::string(TEXTO_TRUNCADO));
    const std::uint8_t* r = datos.data() + p;
    if (r[0] != VERSION)
      return fallo(std::string(solo_ceros(r, datos.data() + datos.size()) ? TEXTO_TRUNCADO : TEXTO_VERSION));
    const std::uint32_t largo = largo_sellado(r);
    const std::uint64_t fin = p + CABECERA + static_cast<std::uint64_t>(largo);
    if (fin > datos.size()) return fallo(std::string(TEXTO_TRUNCADO));
    auto claro = abridor.abrir(r, largo);
    if (!claro) return fallo(std::string(TEXTO_AUTENTICACION));
    if (!f(*claro)) return fallo(std::string(TEXTO_DATOS));
    p = static_cast<std::size_t>(fin);
  }
  return {};
}

// ---------------------------------------------------------------- appending

Resultado<void> Almacen::con_cerrojo(const std::function<void()>& f) {
  VK_TOMAR(auto guardia, compartido_->cerrojo.tomar());
  f();
  return {};
}

Resultado<void> Almacen::agregar_claro(std::string_view archivo, std::string_view etiqueta, std::string_view claro) {
  VK_TOMAR(Bytes sellado, cifrar(etiqueta, claro));
  VK_TOMAR(auto guardia, compartido_->cerrojo.tomar());
  const fs::path ruta = directorio_ / archivo;
  bool creado = false;
  Descriptor d(abrir_log(ruta, true, creado));
  if (d.fd < 0) return fallo("no se pudo abrir el registro local: " + error_sistema(errno));
  VK_TOMAR(std::uint64_t base, cortar_cola(*guardia, compartido_->acuses, archivo, d.fd, clave_, etiqueta));
  struct stat antes {};
  const bool previo = !creado && ::fstat(d.fd, &antes) == 0;
  VK_PROBAR(escribir_registro(*guardia, compartido_->acuses, archivo, ruta, d.fd, base, creado, sellado));
  anotar_agregado(archivo, previo ? &antes : nullptr, d.fd);
  return {};
}

Resultado<void> Almacen::derivar(std::string_view archivo, std::string_view etiqueta, bool recordar,
                                 const Derivacion& derivacion) {
  VK_TOMAR(auto guardia, compartido_->cerrojo.tomar());
  const fs::path ruta = directorio_ / archivo;
  bool creado = false;
  Descriptor d(abrir_log(ruta, false, creado));
  if (d.fd < 0 && !es_inexistente(errno)) return fallo(std::string(TEXTO_LEER));

  std::uint64_t base = 0;
  const Resumen* previo = nullptr;
  struct stat st {};
  std::optional<std::pair<std::string, Resumen>> par;
  if (d.fd >= 0) {
    VK_TOMAR(auto conocida, cola_conocida(*guardia, archivo, d.fd, clave_, etiqueta));
    if (!conocida) {
      // Nothing is known of this log's end (the first append since start, or someone else
      // wrote): the derivation's own walk finds where the sound records end, rather than a walk
      // of its own first. Only a log that does not end sound is walked again, once cut.
      if (::fstat(d.fd, &st) != 0) return fallo(std::string(TEXTO_LEER));
      const auto tamano = static_cast<std::uint64_t>(st.st_size);
      if (auto it = memoria_.find(archivo); it != memoria_.end()) memoria_.erase(it);
      std::optional<Parada> fin;
      Lectura lectura(*this, d.fd, 0, tamano, etiqueta);
      lectura.fin_ = &fin;
      auto primera = derivacion(lectura, nullptr);
      if (!fin) {
        // The derivation did not read the log: its end is found the usual way.
        VK_TOMAR(base, cortar_cola(*guardia, compartido_->acuses, archivo, d.fd, clave_, etiqueta));
        VK_TOMAR(par, std::move(primera));
      } else if (fin->motivo.empty()) {
        anotar_limite(*guardia, archivo, d.fd, tamano, fin->ultimo, fin->largo_ultimo);
        base = tamano;
        VK_TOMAR(par, std::move(primera));
      } else if (fin->motivo == TEXTO_DATOS || fin->motivo == TEXTO_LEER) {
        return fallo(std::string(fin->motivo));
      } else {
        // Cut, of an unknown version or not authenticating: a torn tail is cut and what is left
        // derived again; anything else is damage, told in the strict reader's words.
        auto cortado = cortar_en(*guardia, compartido_->acuses, archivo, d.fd, clave_, etiqueta, tamano, *fin);
        if (!cortado && cortado.error() == TEXTO_DANADO_LOG) return fallo(std::string(fin->motivo));
        VK_TOMAR(base, std::move(cortado));
        VK_TOMAR(par, derivacion(Lectura(*this, d.fd, 0, base, etiqueta), nullptr));
      }
      // The file may have been cut: its times are read again for the read view.
      if (::fstat(d.fd, &st) != 0) return fallo(std::string(TEXTO_LEER));
    } else {
      base = *conocida;
      if (::fstat(d.fd, &st) != 0) return fallo(std::string(TEXTO_LEER));
      std::uint64_t desde = 0;
      if (recordar) {
        auto it = memoria_.find(archivo);
        if (it != memoria_.end()) {
          const Memoria& m = it->second;
          // The same file, grown or unchanged, with the last checked record still where it was.
          // Any write this store did not make (another store, another program) changes the
          // file's times, and then the whole log is read again.
          bool igual = m.dispositivo == static_cast<std::uint64_t>(st.st_dev) &&
                       m.nodo == static_cast<std::uint64_t>(st.st_ino) && m.tamano == base &&
                       m.desplazamiento + m.ultimo.size() == m.tamano && m.modificado == tiempo(st.st_mtim) &&
                       m.cambiado == tiempo(st.st_ctim);
          if (igual) {
            Bytes ahi(m.ultimo.size());
            igual = leer_en(d.fd, ahi.data(), ahi.size(), m.desplazamiento) == 0 && ahi == m.ultimo;
          }
          if (igual) {
            desde = m.tamano;
            previo = &m.resumen;
          } else {
            memoria_.erase(it);
          }
        }
      }
      VK_TOMAR(par, derivacion(Lectura(*this, d.fd, desde, base, etiqueta), previo));
    }
  } else {
    VK_TOMAR(par, derivacion(Lectura(*this, -1, 0, 0, etiqueta), nullptr));
  }

  VK_TOMAR(Bytes sellado, cifrar(etiqueta, par->first));
  if (d.fd < 0) {
    d.fd = abrir_log(ruta, true, creado);
    if (d.fd < 0) return fallo("no se pudo abrir el registro local: " + error_sistema(errno));
    if (::fstat(d.fd, &st) != 0) st = {};
  }
  auto escrito = escribir_registro(*guardia, compartido_->acuses, archivo, ruta, d.fd, base, creado, sellado);
  if (!escrito) {
    return escrito;
  }
  anotar_agregado(archivo, creado ? nullptr : &st, d.fd);
  if (recordar && ::fstat(d.fd, &st) == 0) {
    Memoria m;
    m.modificado = tiempo(st.st_mtim);
    m.cambiado = tiempo(st.st_ctim);
    m.dispositivo = static_cast<std::uint64_t>(st.st_dev);
    m.nodo = static_cast<std::uint64_t>(st.st_ino);
    m.desplazamiento = base;
    m.tamano = base + sellado.size();
    m.ultimo = std::move(sellado);
    m.resumen = std::move(par->second);
    memoria_[std::string(archivo)] = std::move(m);
  }
  return {};
}

// ---------------------------------------------------------------- single documents

Resultado<fs::path> Almacen::ruta_interna(std::string_view interna) const {
  const std::string refusal(TEXTO_RUTA);
  if (interna.empty() || interna.front() == '/') return fallo(refusal);
  bool primero = true;
  std::size_t p = 0;
  while (p <= interna.size()) {
    std::size_t q = interna.find('/', p);
    if (q == std::string_view::npos) q = interna.size();
    std::string_view componente = interna.substr(p, q - p);
    p = q + 1;
    if (componente.empty()) continue;
    if (componente == "..") return fallo(refusal);
    if (componente == ".") {
      if (primero) return fallo(refusal);
      continue;
    }
    primero = false;
  }
  return directorio_ / fs::path(std::string(interna));
}

Resultado<void> Almacen::guardar_nuevo_claro(std::string_view interna, std::string_view etiqueta,
                                             std::string_view claro) {
  VK_TOMAR(fs::path ruta, ruta_interna(interna));
  const fs::path padre = ruta.parent_path();
  if (padre.empty()) return fallo(std::string(TEXTO_SIN_DIRECTORIO));
  std::error_code ec;
  fs::create_directories(padre, ec);
  if (ec) return fallo("no se pudo preparar el directorio protegido: " + ec.message());
  ::chmod(padre.c_str(), 0700);
  VK_TOMAR(Bytes sellado, cifrar(etiqueta, claro));

  VK_TOMAR(auto guardia, compartido_->cerrojo.tomar());
  const std::string crear = "no se pudo crear el documento protegido: ";
  struct stat st {};
  if (::lstat(ruta.c_str(), &st) == 0) return fallo(crear + error_sistema(EEXIST));
  // Written whole under a name of its own, flushed, then linked: a reader never finds a
  // half-written document, and linking keeps the create-new rule.
  const fs::path temporal = padre / ("." + ruta.filename().string() + "." + reloj::identificador(8) + ".tmp");
  Descriptor d(::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (d.fd < 0) return fallo(crear + error_sistema(errno));
  auto descartar = [&] { ::unlink(temporal.c_str()); };

  auto disparo = sonda::contar();
  int e = 0;
  if (disparo && disparo->falla == sonda::Falla::escribir) {
    e = EIO;
  } else if (disparo && (disparo->falla == sonda::Falla::cortar || disparo->falla == sonda::Falla::caer)) {
    escribir_todo(d.fd, sellado.data(), std::min(disparo->parcial, sellado.size()));
    if (disparo->falla == sonda::Falla::caer) sonda::caer_si_pedido();
    if (disparo->falla == sonda::Falla::caer) return fallo("no se pudo escribir el documento protegido: " + error_sistema(EIO));
    e = EIO;
  } else {
    e = escribir_todo(d.fd, sellado.data(), sellado.size());
  }
  if (e != 0) {
    descartar();
    return fallo("no se pudo escribir el documento protegido: " + error_sistema(e));
  }
  e = (disparo && disparo->falla == sonda::Falla::confirmar) ? EIO : confirmar(d.fd);
  if (e != 0) {
    descartar();
    return fallo("no se pudo confirmar el documento protegido: " + error_sistema(e));
  }
  restringir(temporal);
  if (::link(temporal.c_str(), ruta.c_str()) != 0) {
    e = errno;
    descartar();
    return fallo(crear + error_sistema(e));
  }
  descartar();
  if ((e = confirmar_directorio(padre)) != 0) {
    ::unlink(ruta.c_str());
    return fallo("no se pudo confirmar el documento protegido: " + error_sistema(e));
  }
  return {};
}

Resultado<Bytes> Almacen::leer_documento(std::string_view interna) const {
  VK_TOMAR(fs::path ruta, ruta_interna(interna));
  // A document is there to be read whole or it is not there: missing and unreadable are one answer.
  Descriptor d(::open(ruta.c_str(), O_RDONLY | O_CLOEXEC));
  if (d.fd < 0) return fallo(std::string(TEXTO_NO_EXISTE));
  bool completo = false;
  Bytes datos = leer_todo(d.fd, completo);
  if (!completo) return fallo(std::string(TEXTO_NO_EXISTE));
  return datos;
}

}  // namespace almacen

// ---------------------------------------------------------------- the read view

namespace almacen {

namespace {

// Whether the headers chain from the start exactly to the end: every byte is in a whole record,
// so bytes appended later start on a record boundary.
bool termina_en_registro(std::span<const std::uint8_t> datos) {
  std::uint64_t p = 0;
  while (datos.size() - p >= CABECERA) {
    const std::uint64_t fin = p + CABECERA + largo_sellado(datos.data() + p);
    if (fin > datos.size()) return false;
    p = fin;
  }
  return p == datos.size();
}

}  // namespace

std::string Almacen::clave_vista(std::string_view archivo, std::string_view etiqueta, const void* marca) {
  std::string k(archivo);
  k += '\n';
  k += etiqueta;
  k += '\n';
  k += std::to_string(reinterpret_cast<std::uintptr_t>(marca));
  return k;
}

Resultado<void> Almacen::plegar_bytes(std::span<const std::uint8_t> datos, std::string_view etiqueta,
                                      const OperacionesVista& op, void* estado) const {
  if (op.sumar_estricto)
    return recorrer_estricto(datos, etiqueta, [&](std::string_view claro) { return op.sumar_estricto(estado, claro); });
  recorrer_bytes(datos, etiqueta, [&](std::string_view claro) { op.sumar(estado, claro); });
  return {};
}

Resultado<std::shared_ptr<const void>> Almacen::plegar_crudo(std::string_view archivo, std::string_view etiqueta,
                                                             const void* marca, const OperacionesVista& op) const {
  const std::string clave = clave_vista(archivo, etiqueta, marca);
  std::lock_guard<std::mutex> l(vistas_m_);
  Descriptor d(::open((directorio_ / archivo).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (d.fd < 0 || ::fstat(d.fd, &st) != 0) {
    const int e = errno;
    vistas_.erase(clave);
    if (d.fd < 0 && es_inexistente(e)) return std::shared_ptr<const void>(op.nuevo());
    return fallo(std::string(TEXTO_LEER) + ": " + error_sistema(e));
  }
  const Huella ahora = huella(st);

  auto it = vistas_.find(clave);
  if (it != vistas_.end() && it->second.huella == ahora) {
    Vista& v = it->second;
    if (v.hasta == ahora.tamano) return std::shared_ptr<const void>(v.estado);
    // Only records this store appended lie past what was folded in: read just those.
    Bytes nuevos(static_cast<std::size_t>(ahora.tamano - v.hasta));
    if (leer_en(d.fd, nuevos.data(), nuevos.size(), v.hasta) == 0) {
      if (v.estado.use_count() > 1) v.estado = op.copiar(v.estado.get());
      if (auto r = plegar_bytes(nuevos, etiqueta, op, v.estado.get()); !r.ok()) {
        vistas_.erase(it);
        return r.fallo();
      }
      v.hasta = ahora.tamano;
      v.extensible = termina_en_registro(nuevos);
      return std::shared_ptr<const void>(v.estado);
    }
    // A read that failed part-way: start over with the whole log.
  }

  bool completo = false;
  Bytes datos = leer_todo(d.fd, completo);
  if (!completo) {
    vistas_.erase(clave);
    return fallo(std::string(TEXTO_LEER) + ": " + error_sistema(errno));
  }
  std::shared_ptr<void> estado = op.nuevo();
  if (auto r = plegar_bytes(datos, etiqueta, op, estado.get()); !r.ok()) {
    vistas_.erase(clave);
    return r.fallo();
  }
  // The identity taken before the read: a change made while reading shows as a different one next time.
  Vista& v = vistas_[clave];
  v.huella = ahora;
  v.huella.tamano = datos.size();
  v.hasta = datos.size();
  v.extensible = termina_en_registro(datos);
  v.estado = std::move(estado);
  if (datos.size() != ahora.tamano) v.extensible = false;
  return std::shared_ptr<const void>(v.estado);
}

Almacen::Huella Almacen::huella(const struct stat& st) {
  return Huella{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                static_cast<std::uint64_t>(st.st_size), tiempo(st.st_mtim), tiempo(st.st_ctim)};
}

void Almacen::anotar_agregado(std::string_view archivo, const struct stat* antes, int fd) {
  struct stat st {};
  const bool conocido = antes && ::fstat(fd, &st) == 0;
  const Huella previa = antes ? huella(*antes) : Huella{};
  const Huella despues = huella(st);
  std::lock_guard<std::mutex> l(vistas_m_);
  const std::string prefijo = std::string(archivo) + '\n';
  for (auto it = vistas_.lower_bound(prefijo); it != vistas_.end() && it->first.starts_with(prefijo);) {
    Vista& v = it->second;
    if (conocido && v.extensible && v.huella == previa) {
      v.huella = despues;  // the bytes between v.hasta and the new size are this store's records
      ++it;
    } else if (!conocido || v.huella != despues) {
      it = vistas_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace almacen
