#pragma once
// What the store's rooms share and nothing else sees: the state shared by every store of one
// data directory, the file helpers, the sealed record's shape and its opener, the strict walk in
// pieces, and the write-fault probe's trigger. The rooms:
//   almacen.cpp             the store itself: one per session, sealing
//   almacen_archivos.cpp    bytes on disk: whole writes and reads, flushes, where records open
//   almacen_lectores.cpp    the strict readers (in pieces, across the cores) and the lenient one
//   almacen_log.cpp         appending: the torn tail, damage, the flushed ends never cut
//   almacen_documentos.cpp  single sealed documents
//   almacen_vistas.cpp      the read views and their caches
//   almacen_puntos.cpp      the checkpoints of chained logs and the marks of where logs end sound:
//                           trusted only when they match the log
//   almacen_bloques.cpp     the sealed blocks a view's checkpoint keeps its long runs in
//   almacen_sonda.cpp       the write-fault probe, for tests
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "almacen.hpp"
#include "base/cerrojo.hpp"
#include "base/registro_binario.hpp"
#include "base/sello.hpp"

namespace almacen {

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
  // How many times a full check made the stores forget a chained log (see
  // `olvidar_encadenado`): a store's memory of it taken at another count is not used. Under the lock.
  std::map<std::string, std::uint64_t, std::less<>> olvidos;
  // The logs this run has looked for the end of, with the end their mark covers (0: none): a mark
  // is read only at the first look. Under the lock.
  std::map<std::string, std::uint64_t, std::less<>> marcados;
};

namespace sonda {
struct Disparo {
  Falla falla;
  std::size_t parcial;
};
// Counts one durable write; gives the fault when this is the armed one.
std::optional<Disparo> contar();
// Right after a `caer` write put its bytes down: the test's own way of dying, if it set one.
void caer_si_pedido();
// Full flushes done since the start (see `cuenta`).
extern std::atomic<unsigned> archivos, directorios;
}  // namespace sonda

namespace interno {

namespace fs = std::filesystem;

inline std::string error_sistema(int e) { return std::system_category().message(e); }

inline bool es_inexistente(int e) { return e == ENOENT || e == ENOTDIR; }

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


// Whether every byte of [p, fin) is zero.
inline bool solo_ceros(const std::uint8_t* p, const std::uint8_t* fin) {
  return std::all_of(p, fin, [](std::uint8_t b) { return b == 0; });
}

inline std::uint32_t largo_sellado(const std::uint8_t* cabecera) {
  return static_cast<std::uint32_t>(cabecera[13]) << 24 | static_cast<std::uint32_t>(cabecera[14]) << 16 |
         static_cast<std::uint32_t>(cabecera[15]) << 8 | static_cast<std::uint32_t>(cabecera[16]);
}

// Writes a record's header at `r`: the version, a fresh random nonce and the sealed length.
void poner_cabecera(std::uint8_t* r, std::uint32_t largo);

// Where the tag of the record whose header is at `r` begins, from the record's start: its header's
// end when the declared length is shorter than a tag.
inline std::uint64_t inicio_etiqueta(const std::uint8_t* r) {
  const std::uint32_t largo = largo_sellado(r);
  return CABECERA + (largo >= ETIQUETA_GCM ? largo - ETIQUETA_GCM : 0);
}

inline std::int64_t tiempo(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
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


// The nonce and tag of the whole record of `largo` sealed bytes at `r`, in hex.
inline std::string sello_de(const std::uint8_t* r, std::uint32_t largo) {
  Bytes s(r + 1, r + 1 + NONCE);
  s.insert(s.end(), r + CABECERA + largo - ETIQUETA_GCM, r + CABECERA + largo);
  return hex::a_hex(s);
}

// How many bytes a log's sound end passes its mark by before it is written again.
extern std::atomic<std::uint64_t> marca_minima;
// The mark of the open log's sound end (see `preparar_agregados`), when it still holds: that end
// and its last record; and its writing, false when it could not.
std::optional<Parada> leer_marca(const Almacen& almacen, std::string_view archivo, std::string_view etiqueta, int fd);
bool guardar_marca(const Almacen& almacen, std::string_view archivo, std::string_view etiqueta, int fd,
                   const Parada& sano);

// Writes everything or gives the errno of the failure.
int escribir_todo(int fd, const std::uint8_t* p, std::size_t n);
// The full flush to stable storage (on Linux fsync reaches the device), retried while interrupted.
int sincronizar(int fd);
// The flush of a record or a document, counted by the probe.
int confirmar(int fd);
int confirmar_directorio(const fs::path& dir);
// Up to `n` bytes at `desde`, fewer only where the file ends (`leidos` says how many), or the errno.
int leer_hasta(int fd, std::uint8_t* p, std::size_t n, std::uint64_t desde, std::size_t& leidos);
// `n` bytes at `desde`, whole, or the errno.
int leer_en(int fd, std::uint8_t* p, std::size_t n, std::uint64_t desde);
// Reads an open file to its end; `completo` is false when a read failed part-way.
Bytes leer_todo(int fd, bool& completo);
// How many whole records the headers announce, walked as the lenient reader walks them.
std::size_t contar_registros(std::span<const std::uint8_t> datos);
// Where the record at `p` ends when it is whole and opens under the walk's key and label.
std::optional<std::uint64_t> abre_en(std::span<const std::uint8_t> datos, std::uint64_t p, Abridor& abridor);
// The first offset from `desde` on at which a whole record opens.
std::optional<std::uint64_t> siguiente_que_abre(std::span<const std::uint8_t> datos, std::uint64_t desde,
                                                Abridor& abridor);

// The blocks a view's checkpoint keeps its long runs in (registro_binario.hpp), at the start of
// its file: each a sealed record of the same number of words (the unused end zero; the header
// names how many), so block n starts at n * sellado_de_bloque(words). Its associated data is the
// checkpoint's own, the write's generation (random, named by the sealed header) and the block's
// number: a block of another checkpoint, of an earlier write of this one, or from another place
// in it does not open.
inline std::uint64_t sellado_de_bloque(std::size_t palabras) {
  return CABECERA + palabras * sizeof(std::uint64_t) + ETIQUETA_GCM;
}
// The words of the blocks checkpoints are written with now (see `fijar_palabras_bloque`).
extern std::atomic<std::size_t> palabras_bloque;

// Writes blocks one after another at the file's position.
class BloquesEscritos final : public registro::binario::Apartados {
 public:
  // `prefijo`: the associated data of every block, the block's number then follows.
  BloquesEscritos(const Secreto& clave, int fd, std::string prefijo, std::size_t palabras);
  std::size_t palabras() const override { return palabras_; }
  std::optional<std::uint64_t> apartar(std::span<const std::uint64_t> palabras) override;
  std::uint64_t cuantos() const { return cuantos_; }
  bool bien() const { return bien_; }

 private:
  sello::Gcm gcm_;
  int fd_;
  std::string prefijo_;
  std::size_t palabras_;
  std::uint64_t cuantos_ = 0;
  bool bien_ = true;
  Bytes claro_, sellado_;
};

// Reads them back from an open checkpoint (the descriptor is its own), keeping the last few
// opened: the lookups of a fold's new records meet the same blocks again.
class BloquesLeidos final : public registro::binario::Bloques {
 public:
  BloquesLeidos(const Secreto& clave, int fd, std::string prefijo, std::uint64_t cuantos, std::size_t palabras);
  ~BloquesLeidos() override;
  BloquesLeidos(const BloquesLeidos&) = delete;
  BloquesLeidos& operator=(const BloquesLeidos&) = delete;
  std::size_t palabras() const override { return palabras_; }
  std::uint64_t cuantos() const override { return cuantos_; }
  Resultado<std::shared_ptr<const registro::binario::Bloque>> leer(std::uint64_t n) const override;
  bool danado() const override { return danado_; }

 private:
  mutable std::mutex m_;
  mutable sello::Gcm gcm_;
  int fd_;
  std::string prefijo_;
  std::uint64_t cuantos_;
  std::size_t palabras_;
  mutable std::atomic<bool> danado_{false};
  mutable Bytes sellado_;
  mutable std::array<std::pair<std::uint64_t, std::shared_ptr<const registro::binario::Bloque>>, 64> abiertos_;
};

// How many records a chained log grows by between two checkpoints (see `fijar_punto_cada`).
extern std::atomic<std::uint64_t> punto_cada;

// Where the headers of a log's bytes chain from their start: whether exactly to the end (every
// byte is in a whole record, so bytes appended later start on a record boundary), and where the
// last record starts (from those bytes' start) with its nonce and tag in hex.
struct Cadena {
  bool entera = false;
  std::optional<std::uint64_t> ultimo;
  std::string sello;
};
Cadena encadenar(std::span<const std::uint8_t> datos);

// How many bytes a walk in pieces reads at a time (see `fijar_tramo`).
extern std::atomic<std::size_t> tramo_lectura;
// The strict walk of `total` bytes from `leer`, in pieces; where it stopped and why.
Parada recorrer_tramos(const Secreto& clave, std::string_view etiqueta, const Fuente& leer, std::uint64_t total,
                       const Recorrido& r);

}  // namespace interno
}  // namespace almacen
