#pragma once
// The record store: sealed records (AES-256-GCM under the data key, the data label as associated
// data) appended to record logs in the data directory, and single sealed documents.
//
// Sealed record: byte 1, 12-byte nonce, sealed length L (u32 big-endian), then L bytes of
// ciphertext followed by the 16-byte tag. Logs are such records back to back, nothing else.
//
// The store is written in rooms (the log, the readers, the views, the documents), listed at the
// top of almacen_interno.hpp.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/hex.hpp"
#include "base/registro.hpp"
#include "base/registro_binario.hpp"
#include "base/resultado.hpp"
#include "base/secreto.hpp"

struct stat;

namespace almacen {

using Bytes = hex::Bytes;

inline constexpr std::size_t CABECERA = 17;
inline constexpr std::size_t NONCE = 12;
inline constexpr std::size_t ETIQUETA_GCM = 16;
inline constexpr std::uint8_t VERSION = 1;

inline constexpr std::string_view TEXTO_OCUPADO = "registro ocupado";
inline constexpr std::string_view TEXTO_CIFRAR = "no se pudo cifrar el registro";
inline constexpr std::string_view TEXTO_LEER = "no se pudo leer el registro protegido";
inline constexpr std::string_view TEXTO_VERSION = "el registro protegido usa una versión desconocida";
inline constexpr std::string_view TEXTO_TRUNCADO = "el registro protegido está truncado";

// Whether the record that begins `resto` (the bytes from it to the end of the file) is what a
// crash left of a record whose first bytes alone reached the disk: zero bytes only from where its
// tag begins (its header's end, for a declared length shorter than a tag) to the end of the file.
// The zeros may have filled its length too. A record written whole has its tag there, never
// sixteen zeros; so this is a torn tail like a record running past the end, not damage.
bool cortado_en_ceros(std::span<const std::uint8_t> resto);
inline constexpr std::string_view TEXTO_AUTENTICACION = "el registro protegido no supera autenticación";
inline constexpr std::string_view TEXTO_DANADO_LOG =
    "el registro protegido está dañado; no se escribe para no perder lo que sigue";
inline constexpr std::string_view TEXTO_DATOS = "el registro protegido no contiene datos válidos";
inline constexpr std::string_view TEXTO_RUTA = "la ruta interna no es válida";
inline constexpr std::string_view TEXTO_SIN_DIRECTORIO = "la ruta interna no tiene directorio";
inline constexpr std::string_view TEXTO_NO_EXISTE = "el documento protegido no existe";
inline constexpr std::string_view TEXTO_DANADO = "el documento protegido está dañado";

// Owner-only bits (0600); the result is the system's, which callers ignore.
int restringir(const std::filesystem::path& ruta);

// The write-fault probe, for tests only: the n-th durable write (appends and documents) from
// arming on fails in the chosen way. Disarmed it costs one atomic load per write.
namespace sonda {
enum class Falla {
  escribir,   // the write fails before any byte reaches the file
  cortar,     // `parcial` bytes are written, then the write fails (a short write)
  caer,       // `parcial` bytes are written and the process "dies": no clean-up at all
  confirmar,  // everything is written, the flush to stable storage fails
};
void armar(Falla falla, unsigned enesima = 1, std::size_t parcial = 20);
void desarmar();
// Full flushes done since the program started: of files (records, documents) and of folders.
struct Cuenta {
  unsigned archivos = 0, directorios = 0;
};
Cuenta cuenta();
}  // namespace sonda

// One lookup key per pair of texts, for the maps a read view keeps: the length prefix keeps two
// different pairs apart whatever bytes they hold.
inline std::string clave_de_par(std::string_view a, std::string_view b) {
  std::string k = std::to_string(a.size());
  k += ':';
  k += a;
  k += b;
  return k;
}

// What the owner of a chained log remembers about the part of it already checked.
struct Resumen {
  std::string estado;       // the owner's summary of every record up to here (the audit chain's head)
  std::uint64_t cuenta = 0;  // how many records that covers
};

// The checkpoint beside a chained log (see `agregar_encadenado`): its file, the log's name with
// ".vlk" turned into ".punto" (never ".vlk": backups leave it out), and its data label, the
// prefix followed by the log's name.
inline constexpr std::string_view SUFIJO_PUNTO = ".punto";
inline constexpr std::string_view PREFIJO_ETIQUETA_PUNTO = "velkora:punto:v1:";
std::string archivo_punto(std::string_view archivo);
// How many records a chained log grows by between two writes of its checkpoint: PUNTO_CADA, or
// fewer in tests. What a start still walks is at most about this many records.
inline constexpr std::uint64_t PUNTO_CADA = 1024;
void fijar_punto_cada(std::uint64_t registros);

// What a strict walk in pieces (see `Lectura`) tells its caller.
struct Recorrido {
  // Before a piece's records are opened: the index of its first record, counted from the start
  // of the walk, and how many whole records it holds.
  std::function<void(std::size_t primero, std::size_t n)> tramo;
  // Each record's plaintext, from several threads at once (distinct `i`); false when it is not
  // the record type's JSON.
  std::function<bool(std::size_t i, std::string_view claro)> registro;
  // After the piece's records were opened and taken, on the caller's thread: the first `n` of
  // them, all of them or those before the one the walk stops at (its own failure stands).
  std::function<void(std::size_t n)> cerrar;
};

// Where a strict walk in pieces stopped: the end of the sound records it went through, the last
// of them (offset and whole length; 0 length when there was none) and why it stopped (empty
// when it reached the end).
struct Parada {
  std::uint64_t fin = 0, ultimo = 0, largo_ultimo = 0;
  std::string_view motivo;
};

// Where a walk in pieces gets its bytes: `n` bytes from offset `desde` into `a`; false when they
// cannot be read.
using Fuente = std::function<bool(std::uint64_t desde, std::uint8_t* a, std::size_t n)>;

// How many bytes a walk in pieces reads at a time: TRAMO_LECTURA, or less in tests, to cross
// piece edges (at least a record header).
inline constexpr std::size_t TRAMO_LECTURA = 8u << 20;
void fijar_tramo(std::size_t bytes);

// How many bytes a fold's records must span before its checkpoint (see `Almacen::plegar`) is
// written, and how many more since the last one before it is written again (or a sixteenth of
// that checkpoint's own size, when more): PUNTO_MINIMO, or less in tests. Small, so that even a
// young shop's start reads a checkpoint and a few records rather than every log whole.
inline constexpr std::size_t PUNTO_MINIMO = 64u << 10;
void fijar_punto_minimo(std::size_t bytes);

// How many 64-bit words a block of a view's checkpoint holds (see `plegar`): PALABRAS_BLOQUE (12
// KiB: a lookup opens one, and a million entries of an index take about 2,000), or fewer in tests
// (rounded down to a multiple of 6, at least 6).
inline constexpr std::size_t PALABRAS_BLOQUE = 1536;
void fijar_palabras_bloque(std::size_t palabras);

// How many bytes a log's sound end must pass its mark by (see `preparar_agregados`) before the
// mark is written again: MARCA_MINIMA, or fewer in tests.
inline constexpr std::uint64_t MARCA_MINIMA = 64u << 10;
void fijar_marca_minima(std::uint64_t bytes);

class Almacen;
namespace interno {
struct Cadena;
}

// Part of a log, to be read strictly in pieces: one buffer is filled and refilled (a long log is
// never held whole in memory) and each piece's records are opened across the cores. A walk's
// outcome is the sequential strict walk's: the first failure in file order; nothing after it is
// read.
class Lectura {
 public:
  Resultado<void> recorrer(const Recorrido& r) const;
  // Every record, as `leer_estricto` gives them.
  template <class T>
  Resultado<std::vector<T>> todos() const {
    std::vector<T> salida;
    VK_PROBAR(recorrer(todos_en(salida)));
    return salida;
  }
  // The walk that fills `salida` with every record.
  template <class T>
  static Recorrido todos_en(std::vector<T>& salida) {
    return {[&salida](std::size_t primero, std::size_t n) { salida.resize(primero + n); },
            [&salida](std::size_t i, std::string_view claro) {
              auto r = registro::leer_texto<T>(claro);
              if (!r) return false;
              salida[i] = std::move(*r);
              return true;
            },
            {}};
  }

 private:
  friend class Almacen;
  Lectura(const Almacen& a, int fd, std::uint64_t desde, std::uint64_t hasta, std::string_view etiqueta)
      : almacen_(a), fd_(fd), desde_(desde), hasta_(hasta), etiqueta_(etiqueta) {}
  std::optional<Parada>* fin_ = nullptr;  // where the store learns how the walk ended, when it asks
  const Almacen& almacen_;
  int fd_;  // negative: nothing to read
  std::uint64_t desde_, hasta_;
  std::string_view etiqueta_;
};

class Almacen {
 public:
  // One data directory, one data key. Shared by reference counting; the key is wiped when the
  // last holder lets go.
  static std::shared_ptr<Almacen> crear(std::filesystem::path directorio, Secreto clave);
  Almacen(std::filesystem::path directorio, Secreto clave);
  Almacen(const Almacen&) = delete;
  Almacen& operator=(const Almacen&) = delete;
  ~Almacen();

  const std::filesystem::path& directorio() const { return directorio_; }
  const Secreto& clave() const { return clave_; }

  // The whole sealed record, header included.
  Resultado<Bytes> cifrar(std::string_view etiqueta, std::string_view claro) const;

  // Lenient reader: damaged records only shrink the list, and never hide the records after them
  // (the walk goes on at the next record that opens). A missing log is empty; a log that exists
  // but cannot be read is reported.
  template <class T>
  Resultado<std::vector<T>> leer(std::string_view archivo, std::string_view etiqueta) const {
    std::vector<T> salida;
    VK_PROBAR(recorrer(
        archivo, etiqueta,
        [&](std::string_view claro) {
          auto r = registro::leer_texto<T>(claro);
          if (r) salida.push_back(std::move(*r));
        },
        [&](std::size_t registros) { salida.reserve(registros); }));
    return salida;
  }

  // What `leer` gives as a JSON list newest first (the text of `AlReves` over it), written
  // straight from the log read in pieces: a whole history's listing holds its text, not the log
  // nor its records.
  template <class T>
  Resultado<registro::ListaEscrita> listar_al_reves(std::string_view archivo, std::string_view etiqueta) const {
    registro::ListaAlReves lista;
    std::uint64_t log = 0;
    VK_PROBAR(recorrer_en_tramos(
        archivo, etiqueta,
        [&](std::string_view claro) {
          auto r = registro::leer_texto<T>(claro);
          if (!r) return;
          lista.agregar(*r);
          // The first element's text against its record's: about as much for the whole log, and
          // never more than twice the log (an old first record may write longer than the rest).
          if (lista.size() == 1 && !claro.empty()) {
            const double razon =
                std::min(2.0, static_cast<double>(lista.bytes()) / static_cast<double>(claro.size()) * 1.125);
            lista.reservar(static_cast<std::size_t>(static_cast<double>(log) * razon));
          }
        },
        [&](std::uint64_t bytes) { log = bytes; }));
    return std::move(lista).terminar();
  }

  // Strict reader: any damage fails the whole read.
  template <class T>
  Resultado<std::vector<T>> leer_estricto(std::string_view archivo, std::string_view etiqueta) const {
    VK_TOMAR(auto datos, leer_archivo(archivo));
    if (!datos) return std::vector<T>{};
    return descifrar_todos_estricto<T>(*datos, etiqueta);
  }

  // The strict walk over bytes already read, in pieces across the machine's cores; same outcome.
  template <class T>
  Resultado<std::vector<T>> descifrar_todos_estricto_paralelo(std::span<const std::uint8_t> datos,
                                                              std::string_view etiqueta) const {
    std::vector<T> salida;
    VK_PROBAR(recorrer_estricto_tramos(datos, etiqueta, Lectura::todos_en(salida)));
    return salida;
  }

  // The strict walk over bytes already read.
  template <class T>
  Resultado<std::vector<T>> descifrar_todos_estricto(std::span<const std::uint8_t> datos,
                                                     std::string_view etiqueta) const {
    std::vector<T> salida;
    VK_PROBAR(recorrer_estricto(datos, etiqueta, [&](std::string_view claro) {
      auto r = registro::leer_texto<T>(claro);
      if (!r) return false;
      salida.push_back(std::move(*r));
      return true;
    }));
    return salida;
  }

  // Appends one sealed record, counted only after a full flush. A torn tail left by a crash (a last
  // record whose length runs past the end, or zero bytes only) is cut first, never back into what
  // a store of this directory flushed; any other damage refuses the append with the damage text
  // and leaves the file as it is.
  template <class T>
  Resultado<void> agregar(std::string_view archivo, std::string_view etiqueta, const T& valor) {
    return agregar_claro(archivo, etiqueta, registro::a_texto(valor));
  }
  Resultado<void> agregar_claro(std::string_view archivo, std::string_view etiqueta, std::string_view claro);
  // What the first append to a log does before it writes, without writing: under the store lock,
  // the log is walked strictly to find where its sound records end, a torn tail is cut and that
  // end is remembered, so the first append after a start does not walk the whole log in front of
  // the user. Damage is reported, and the append still refuses it. A missing log is left missing.
  Resultado<void> preparar_agregados(std::string_view archivo, std::string_view etiqueta);
  // The walk that finds where a log's sound records end is spared what a sealed mark beside the
  // log vouches for: "<log>.sano.punto" (never ".vlk"), sealed under the data key with the log's
  // name and label as associated data, naming the log's device and inode, the end of the sound
  // records it saw and the nonce and tag of the last of them. The first append or preparation of
  // a log in a run trusts it when the log is that very file, at least that long, with that record
  // whole where it says and opening; only what follows is walked. A mark that does not open, is
  // from another key or log, or names what is not there is ignored and the log walked whole. It
  // is written (replaced, without a flush) once the sound end known passes the last one by
  // MARCA_MINIMA bytes, after a walk or a flushed append. Later in the run the log is never taken
  // from it again: what the run saw of the file (written in place, found damaged) holds.

  // Appends several records in order, in one write and one flush: after the flush all of them
  // count, after a failed or short write or flush none (the log is cut back to where it was).
  // The torn tail and damage rules are agregar's, so a crash part-way through the write may
  // leave a prefix of the records whole (the next append keeps them) and the next one torn (it
  // is cut): a caller that must know which of them a crash kept looks for them by a key of
  // their own, as the movement intake does by id. An empty list appends nothing.
  template <class T>
  Resultado<void> agregar_todos(std::string_view archivo, std::string_view etiqueta, const std::vector<T>& valores) {
    std::vector<std::string> claros;
    claros.reserve(valores.size());
    for (const T& v : valores) claros.push_back(registro::a_texto(v));
    return agregar_claros(archivo, etiqueta, claros);
  }
  Resultado<void> agregar_claros(std::string_view archivo, std::string_view etiqueta,
                                 std::span<const std::string> claros);

  // Appends one record without waiting for the flush to stable storage, for a record whose loss
  // in a crash costs nothing (a terminal's "seen" mark): a crash may lose it, or leave it torn
  // for the next append to cut, and the next flushed append to the log makes it durable with
  // its own. Never counted as flushed, so no cut is ever refused for its sake; the append that
  // creates the log is flushed all the same (its folder entry must outlive a crash).
  template <class T>
  Resultado<void> agregar_sin_confirmar(std::string_view archivo, std::string_view etiqueta, const T& valor) {
    VK_TOMAR(Bytes sellado, cifrar(etiqueta, registro::a_texto(valor)));
    return agregar_sellados(archivo, etiqueta, sellado, sellado.size(), false);
  }

  // Under the store lock: reads the whole log strictly, lets `derivacion(const std::vector<T>&)
  // -> Resultado<T>` compute the next record (or refuse), appends it and gives it back.
  template <class T, class F>
  Resultado<T> agregar_derivado(std::string_view archivo, std::string_view etiqueta, F&& derivacion) {
    std::optional<T> nuevo;
    VK_PROBAR(derivar(archivo, etiqueta, false,
                      [&](const Lectura& lectura, const Resumen*) -> Resultado<std::pair<std::string, Resumen>> {
                        VK_TOMAR(auto previos, lectura.todos<T>());
                        VK_TOMAR(T r, derivacion(std::as_const(previos)));
                        std::string claro = registro::a_texto(r);
                        nuevo = std::move(r);
                        return std::pair{std::move(claro), Resumen{}};
                      }));
    return std::move(*nuevo);
  }

  // Like agregar_derivado, but this store remembers what it already checked of the log: when
  // the file is the one it last appended to, untouched since, with that record where it was,
  // `derivacion(const Resumen* previo, const Lectura& siguientes) ->
  // Resultado<std::pair<T, Resumen>>` gets the summary of the checked part and only the records
  // after it to walk; otherwise `previo` is null and every record is to be walked. The Resumen
  // returned describes the log with the new record.
  //
  // A store that knows nothing of the log yet (the first append after a start) begins where the
  // log's checkpoint ends, when it can be trusted: it opens under this key and label, names this
  // very file (its inode), and the whole record it names is there at its offset, byte for byte;
  // `previo` is then its summary and only the records after that one are walked. Anything else
  // (missing, damaged, sealed under another key, pointing past the end, another record at its
  // offset, another file) is not trusted and every record is walked. The checkpoint is rewritten
  // after an append once the summary counts PUNTO_CADA records more than the last one, under a
  // name of its own then renamed over, and not flushed: losing it only costs a longer walk.
  template <class T, class F>
  Resultado<T> agregar_encadenado(std::string_view archivo, std::string_view etiqueta, F&& derivacion) {
    std::optional<T> nuevo;
    VK_PROBAR(derivar(archivo, etiqueta, true,
                      [&](const Lectura& lectura, const Resumen* previo) -> Resultado<std::pair<std::string, Resumen>> {
                        VK_TOMAR(auto par, derivacion(previo, lectura));
                        std::string claro = registro::a_texto(par.first);
                        nuevo = std::move(par.first);
                        return std::pair{std::move(claro), std::move(par.second)};
                      }));
    return std::move(*nuevo);
  }

  // For a full check that found a chained log damaged or broken: its checkpoint is removed and
  // every store of this directory forgets what it checked of it, so the next chained append walks
  // it whole (and refuses). For the rest of this run no checkpoint of it is read or written.
  Resultado<void> olvidar_encadenado(std::string_view archivo) const;

  // Runs `accion() -> Resultado<R>` while holding the store lock (nothing is appended meanwhile).
  template <class F>
  auto con_datos_estables(F&& accion) -> decltype(accion()) {
    using R = decltype(accion());
    std::optional<R> salida;
    VK_PROBAR(con_cerrojo([&] { salida.emplace(accion()); }));
    return std::move(*salida);
  }

  // ---- single documents: one sealed record per file, written once ----

  // The data directory joined with a relative path of plain names, or "la ruta interna no es válida".
  Resultado<std::filesystem::path> ruta_interna(std::string_view interna) const;

  // Writes a new document; an existing one is never replaced.
  template <class T>
  Resultado<void> guardar_nuevo(std::string_view interna, std::string_view etiqueta, const T& valor) {
    return guardar_nuevo_claro(interna, etiqueta, registro::a_texto(valor));
  }
  Resultado<void> guardar_nuevo_claro(std::string_view interna, std::string_view etiqueta, std::string_view claro);

  // Reads a document holding exactly one readable record.
  template <class T>
  Resultado<T> leer_unico(std::string_view interna, std::string_view etiqueta) const {
    std::optional<T> unico;
    std::size_t n = 0;
    VK_TOMAR(auto datos, leer_documento(interna));
    recorrer_bytes(datos, etiqueta, [&](std::string_view claro) {
      auto r = registro::leer_texto<T>(claro);
      if (r) {
        ++n;
        unico = std::move(*r);
      }
    });
    if (n != 1) return fallo(std::string(TEXTO_DANADO));
    return std::move(*unico);
  }

  // ---- the byte level under the templates ----

  // Reads a log whole. No value when it does not exist; "no se pudo leer el registro protegido"
  // when it exists and cannot be read.
  Resultado<std::optional<Bytes>> leer_archivo(std::string_view archivo) const;
  // The lenient walk of a log file: `f` sees each plaintext that authenticates (wiped after);
  // `previsto`, when given, first learns how many records the headers announce.
  Resultado<void> recorrer(std::string_view archivo, std::string_view etiqueta,
                           const std::function<void(std::string_view)>& f,
                           const std::function<void(std::size_t)>& previsto = {}) const;
  // The same walk with the log read in pieces (the same plaintexts, in order); `tamano` first
  // learns how many bytes of log it walks.
  Resultado<void> recorrer_en_tramos(std::string_view archivo, std::string_view etiqueta,
                                     const std::function<void(std::string_view)>& f,
                                     const std::function<void(std::uint64_t)>& tamano = {}) const;
  void recorrer_bytes(std::span<const std::uint8_t> datos, std::string_view etiqueta,
                      const std::function<void(std::string_view)>& f) const;
  // The same walks, each plaintext with the offset of its record in `datos`.
  void recorrer_bytes_en(std::span<const std::uint8_t> datos, std::string_view etiqueta,
                         const std::function<void(std::string_view, std::uint64_t)>& f) const;
  Resultado<void> recorrer_estricto_en(std::span<const std::uint8_t> datos, std::string_view etiqueta,
                                       const std::function<bool(std::string_view, std::uint64_t)>& f) const;
  // The strict walk in pieces (see `Lectura`) over bytes already read, or over a whole log
  // file (a missing one is empty; one that cannot be read is reported).
  Resultado<void> recorrer_estricto_tramos(std::span<const std::uint8_t> datos, std::string_view etiqueta,
                                           const Recorrido& r) const;
  Resultado<void> recorrer_estricto_archivo(std::string_view archivo, std::string_view etiqueta,
                                            const Recorrido& r) const;
  // The strict walk: `f` answers false when the plaintext is not the record type's JSON.
  Resultado<void> recorrer_estricto(std::span<const std::uint8_t> datos, std::string_view etiqueta,
                                    const std::function<bool(std::string_view)>& f) const;

  // The one record that starts at `desplazamiento` in a log: what a fold that keeps offsets
  // (see `plegar`) reads back. The caller checks it is the record it looked for: the file may
  // have been replaced since the fold saw it.
  template <class T>
  Resultado<T> leer_registro_en(std::string_view archivo, std::string_view etiqueta, std::uint64_t desplazamiento) const {
    VK_TOMAR(std::string claro, leer_claro_en(archivo, etiqueta, desplazamiento));
    auto r = registro::leer_texto<T>(claro);
    if (!r) return fallo(std::string(TEXTO_DATOS));
    return std::move(*r);
  }
  Resultado<std::string> leer_claro_en(std::string_view archivo, std::string_view etiqueta,
                                       std::uint64_t desplazamiento) const;
  // `leer_registro_en` for a record a fold found under a key: `es_el(record)` says it is the one looked
  // for; any other record there (the log was replaced since the fold) is TEXTO_LEER.
  template <class T, class P>
  Resultado<T> leer_hallado(std::string_view archivo, std::string_view etiqueta, std::uint64_t desplazamiento,
                            P&& es_el) const {
    VK_TOMAR(T r, leer_registro_en<T>(archivo, etiqueta, desplazamiento));
    if (!es_el(std::as_const(r))) return fallo(std::string(TEXTO_LEER));
    return r;
  }

  // ---- the read view: decoded records kept between reads ----
  //
  // Reading a log per command decrypts and parses every record each time. The read view keeps,
  // per store, what a log's records gave last time, with the file's identity (device, inode,
  // size, modification and change times):
  //   - the same identity: the kept answer, nothing read;
  //   - the file only grew by records this store appended (through any of its appends) since
  //     the view was taken: only those new bytes are read and folded in;
  //   - anything else (another store or program appended, the file was replaced, cut or written
  //     in place): the whole log is read again, as a fresh store would.
  // Records are read leniently, as `leer` reads them (a missing log is empty, an unreadable one
  // is an error). An answer is an immutable snapshot the caller may keep as long as it likes.
  // A change in place that keeps the size and lands within the file system's timestamp tick is
  // not seen; every append of this process goes through the store and is.
  //
  // `plegar<S>` keeps a fold over the records in file order. S is default-constructible and
  // copyable, names its record type and takes each readable record:
  //   struct Ultimos { using Registro = Producto; void sumar(Producto&& p); ... };
  // A fold may take `sumar(Producto&& p, std::uint64_t en)` instead, `en` being the offset of the
  // record in the log, and keep offsets to read records back with `leer_registro_en` rather than keeping
  // them decoded (`indice::Posiciones` keeps them by key): its memory is then its index, not the history.
  // A snapshot still held elsewhere is copied before new records are folded in.
  //
  // A fold that names a checkpoint (`static constexpr std::string_view PUNTO = "ventas";`) and is
  // a record of the codec (`campos()`) is also kept as a sealed checkpoint beside its log, in
  // "<log>.<PUNTO>.punto" (never ".vlk": backups copy the logs only), in the codec's binary form
  // (base/registro_binario.hpp; a fold with `valido()` also has it say the bytes make sense). It
  // is sealed under the data key with the log's name, label and the checkpoint's name as
  // associated data, and names the log's device and inode, the bytes it covers and the nonce and
  // tag of the last record it covers. A store with no view of the log in memory starts from it when all of these still
  // hold and reads only what was appended since; a checkpoint that is missing, does not open, is
  // from another key, file or log, or names a record that is not there is ignored and the whole
  // log is read, as without one. It is written (replaced, without a flush: the log stays the
  // truth) after a whole read and once the records folded in since the last one outgrow it.
  template <class S>
  Resultado<std::shared_ptr<const S>> plegar(std::string_view archivo, std::string_view etiqueta) const {
    VK_TOMAR(std::shared_ptr<const void> p, plegar_crudo(archivo, etiqueta, &marca_vista<S>, operaciones_vista<S>()));
    return std::static_pointer_cast<const S>(std::move(p));
  }
  // Every readable record in file order: what `leer` gives, kept.
  template <class T>
  Resultado<std::shared_ptr<const std::vector<T>>> vista(std::string_view archivo, std::string_view etiqueta) const {
    VK_TOMAR(auto lista, plegar<Lista<T>>(archivo, etiqueta));
    return std::shared_ptr<const std::vector<T>>(lista, &lista->registros);
  }
  // Every record in file order, read strictly: what `leer_estricto` gives, kept. Any damage in
  // what has to be read is the strict reader's error, and the view is dropped.
  template <class T>
  Resultado<std::shared_ptr<const std::vector<T>>> vista_estricta(std::string_view archivo,
                                                                  std::string_view etiqueta) const {
    VK_TOMAR(auto lista, plegar_estricto<Lista<T>>(archivo, etiqueta));
    return std::shared_ptr<const std::vector<T>>(lista, &lista->registros);
  }
  // `plegar<S>` read strictly, as `vista_estricta` reads: any damage in what has to be read is
  // the strict reader's error, and the fold is dropped.
  template <class S>
  Resultado<std::shared_ptr<const S>> plegar_estricto(std::string_view archivo, std::string_view etiqueta) const {
    VK_TOMAR(std::shared_ptr<const void> p,
             plegar_crudo(archivo, etiqueta, &marca_vista<Estricto<S>>, operaciones_estrictas<S>()));
    return std::static_pointer_cast<const S>(std::move(p));
  }

 // The state every store on one data directory shares (its lock first of all).
  struct Directorio;

 private:
  friend class Lectura;
  using Derivacion = std::function<Resultado<std::pair<std::string, Resumen>>(const Lectura&, const Resumen*)>;
  Resultado<void> recorrer_en_tramos(const Fuente& leer, std::uint64_t total, std::string_view etiqueta,
                                     const Recorrido& r, std::optional<Parada>* fin = nullptr) const;

  Resultado<void> con_cerrojo(const std::function<void()>& f);
  // Sealed records back to back, the last one `largo_ultimo` bytes long, appended in one write;
  // flushed, and counted as flushed, when `confirmar`.
  Resultado<void> agregar_sellados(std::string_view archivo, std::string_view etiqueta,
                                   std::span<const std::uint8_t> sellados, std::size_t largo_ultimo, bool confirmar);
  Resultado<void> derivar(std::string_view archivo, std::string_view etiqueta, bool recordar, const Derivacion& d);
  Resultado<Bytes> leer_documento(std::string_view interna) const;

  struct Memoria {
    std::uint64_t dispositivo = 0, nodo = 0, tamano = 0, desplazamiento = 0;
    std::int64_t modificado = 0, cambiado = 0;  // the file's times right after this store's append
    Bytes ultimo;  // the sealed bytes of the last checked record
    Resumen resumen;
    std::uint64_t olvido = 0;  // the directory's count of forgettings of this log when taken
    std::uint64_t punto = 0;   // the summary's count in the checkpoint last written or read
  };
  // A checkpoint found trustworthy for the open log: its last record and the summary up to it.
  struct Punto {
    std::uint64_t desplazamiento = 0;
    Bytes ultimo;
    Resumen resumen;
  };
  std::optional<Punto> leer_punto(std::string_view archivo, int fd, const struct ::stat& st) const;
  // Writes the checkpoint of the log as `m` remembers it; false when it could not.
  bool guardar_punto(std::string_view archivo, const struct ::stat& st, const Memoria& m) const;

  std::filesystem::path directorio_;
  Secreto clave_;
  std::shared_ptr<Directorio> compartido_;  // the lock every store on this directory shares
  std::map<std::string, Memoria, std::less<>> memoria_;  // touched only under that lock

  // ---- the read view's machinery ----
  template <class T>
  struct Lista {
    using Registro = T;
    std::vector<T> registros;
    void sumar(T&& r) { registros.push_back(std::move(r)); }
  };
  template <class S>
  struct Estricto;  // only a name: the strict fold of S is kept apart from the lenient one
  // What the view does with one fold type, without knowing it.
  struct OperacionesVista {
    std::shared_ptr<void> (*nuevo)();
    std::shared_ptr<void> (*copiar)(const void*);
    void (*sumar)(void*, std::string_view claro, std::uint64_t en);
    // Set for a strict view: false when the plaintext is not a record of the type.
    bool (*sumar_estricto)(void*, std::string_view claro, std::uint64_t en) = nullptr;
    // Set for a fold kept as a checkpoint: its name, its writing in the codec's binary form (its
    // long runs, where it has some, into the checkpoint's blocks) and the fold read from it with
    // those blocks (null when it does not read).
    std::string_view punto{};
    void (*escribir)(const void*, registro::binario::Escritura&) = nullptr;
    std::shared_ptr<void> (*de_bytes)(std::string_view, std::shared_ptr<const registro::binario::Bloques>) = nullptr;
  };
  template <class S>
  static OperacionesVista con_punto(OperacionesVista o) {
    if constexpr (requires { S::PUNTO; } && (registro::Registro<S> || registro::binario::FormaPropia<S>)) {
      o.punto = S::PUNTO;
      o.escribir = +[](const void* p, registro::binario::Escritura& e) {
        registro::binario::escribir_en(e, *static_cast<const S*>(p));
      };
      o.de_bytes = +[](std::string_view b, std::shared_ptr<const registro::binario::Bloques> bloques)
          -> std::shared_ptr<void> {
        auto s = std::make_shared<S>();
        if (!registro::binario::leer_bytes_en(b, *s, std::move(bloques))) return nullptr;
        if constexpr (requires { s->valido(); })
          if (!s->valido()) return nullptr;
        return s;
      };
    }
    return o;
  }
  template <class S>
  static void sumar_a(S& s, typename S::Registro&& r, std::uint64_t en) {
    if constexpr (requires { s.sumar(std::move(r), en); })
      s.sumar(std::move(r), en);
    else
      s.sumar(std::move(r));
  }
  template <class S>
  static inline const char marca_vista = 0;  // one address per fold type: part of the view's key
  template <class S>
  static const OperacionesVista& operaciones_vista() {
    static const OperacionesVista o = con_punto<S>({
        +[]() -> std::shared_ptr<void> { return std::make_shared<S>(); },
        +[](const void* p) -> std::shared_ptr<void> { return std::make_shared<S>(*static_cast<const S*>(p)); },
        +[](void* p, std::string_view claro, std::uint64_t en) {
          auto r = registro::leer_texto<typename S::Registro>(claro);
          if (r) sumar_a(*static_cast<S*>(p), std::move(*r), en);
        }});
    return o;
  }
  template <class S>
  static const OperacionesVista& operaciones_estrictas() {
    static const OperacionesVista o = con_punto<S>({
        +[]() -> std::shared_ptr<void> { return std::make_shared<S>(); },
        +[](const void* p) -> std::shared_ptr<void> { return std::make_shared<S>(*static_cast<const S*>(p)); },
        +[](void*, std::string_view, std::uint64_t) {},
        +[](void* p, std::string_view claro, std::uint64_t en) {
          auto r = registro::leer_texto<typename S::Registro>(claro);
          if (!r) return false;
          sumar_a(*static_cast<S*>(p), std::move(*r), en);
          return true;
        }});
    return o;
  }
  struct Huella {
    std::uint64_t dispositivo = 0, nodo = 0, tamano = 0;
    std::int64_t modificado = 0, cambiado = 0;
    bool operator==(const Huella&) const = default;
  };
  struct Vista {
    Huella huella;         // the file as this view last knew it
    std::uint64_t hasta = 0;  // bytes folded in; the rest up to huella.tamano this store appended
    bool extensible = false;  // the folded bytes end on a record boundary
    std::shared_ptr<void> estado;
    std::uint64_t punto = 0;  // the bytes the checkpoint last written or read covers
    std::uint64_t tamano_punto = 0;  // that checkpoint's own size
    // The checkpoint's blocks the fold keeps some of its runs in, and that file: a block that
    // failed to read back makes the view be read from its log again, the checkpoint removed.
    std::shared_ptr<const registro::binario::Bloques> bloques;
    std::uint64_t punto_dispositivo = 0, punto_nodo = 0;
  };
  // A checkpoint read (see `plegar`): the fold it holds, the bytes of the log it covers, its
  // blocks and its file.
  struct PuntoLeido {
    std::shared_ptr<void> estado;
    std::uint64_t hasta = 0, tamano = 0;
    std::shared_ptr<const registro::binario::Bloques> bloques;
    std::uint64_t dispositivo = 0, nodo = 0;
  };
  // A checkpoint to write once the view's locks are let go: the fold as it stood (no one changes
  // it: a fold into the view copies it first), the log as it was known, the bytes covered and
  // where their last record lies.
  struct PuntoPendiente {
    std::string clave;
    std::shared_ptr<const void> estado;
    Huella log;
    std::uint64_t hasta = 0, ultimo = 0;
    std::string sello;
  };
  Resultado<std::shared_ptr<const void>> plegar_crudo(std::string_view archivo, std::string_view etiqueta,
                                                      const void* marca, const OperacionesVista& op) const;
  // Folds the records of whole bytes, which start at offset `base` of the log, into `estado`:
  // leniently, or strictly for a strict view.
  Resultado<void> plegar_bytes(std::span<const std::uint8_t> datos, std::uint64_t base, std::string_view etiqueta,
                               const OperacionesVista& op, void* estado) const;
  // The same for the open log's bytes from `desde` (a record's start) to `total` (less when the
  // file is found shorter), read in pieces so that a long log is never held whole; and how their
  // headers chain.
  Resultado<interno::Cadena> plegar_archivo(int fd, std::uint64_t desde, std::uint64_t& total,
                                            std::string_view etiqueta, const OperacionesVista& op,
                                            void* estado) const;
  // After this store appended to `archivo` (under the store lock): the views that knew the file
  // as it was just before (`antes`, null when the append created it) learn its new identity.
  void anotar_agregado(std::string_view archivo, const struct ::stat* antes, int fd);
  static Huella huella(const struct ::stat& st);
  // The checkpoint of a fold (see `plegar`): what it holds when it still describes the first bytes
  // of the open log `fd`, or nothing; its writing, which gives the fold read back from it when it
  // keeps blocks (so the view holds them, not its runs in memory); and what a view that was at
  // `datos` (the log's bytes from `desde` on) would write.
  std::optional<PuntoLeido> leer_punto(std::string_view archivo, std::string_view etiqueta, const OperacionesVista& op,
                                       int fd, const Huella& log) const;
  std::optional<PuntoLeido> escribir_punto(std::string_view archivo, std::string_view etiqueta,
                                           const OperacionesVista& op, const PuntoPendiente& p) const;
  static std::optional<PuntoPendiente> pendiente(std::string clave, const Vista& v, const interno::Cadena& c,
                                                 std::uint64_t desde, std::uint64_t hasta);
  // Writes `p` and lets the view take the fold read back from it, when it has not moved on.
  void escribir_y_tomar(std::string_view archivo, std::string_view etiqueta, const OperacionesVista& op,
                        const PuntoPendiente& p) const;
  // A checkpoint whose blocks did not read back: removed, when it is still that file.
  void descartar_punto(std::string_view archivo, const OperacionesVista& op, const Vista& v) const;
  static std::string clave_vista(std::string_view archivo, std::string_view etiqueta, const void* marca);
  mutable std::mutex vistas_m_;  // taken after the store lock, never before it
  mutable std::map<std::string, Vista, std::less<>> vistas_;
  // One lock per view, held across a reading of it and taken before the views lock, never after it.
  mutable std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> lecturas_;
};

}  // namespace almacen
