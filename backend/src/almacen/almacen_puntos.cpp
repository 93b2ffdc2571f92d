#include "almacen_interno.hpp"

#include <cstdio>

#include "base/reloj.hpp"

namespace almacen {

using namespace interno;

namespace interno {
std::atomic<std::uint64_t> punto_cada{PUNTO_CADA};
std::atomic<std::uint64_t> marca_minima{MARCA_MINIMA};
}  // namespace interno

namespace {

// The checkpoint's one record. It names the file and its last checked record whole, so that a
// log cut, replaced or written over is told apart from the one that was checked.
struct PuntoGuardado {
  std::uint64_t nodo = 0;            // the log file's inode
  std::uint64_t largo = 0;           // the log's length up to the end of that record
  std::uint64_t desplazamiento = 0;  // where the record begins
  std::string ultimo;                // its sealed bytes, in hex
  std::string estado;                // the owner's summary up to it (the audit chain's head)
  std::uint64_t cuenta = 0;          // how many records that covers
  static constexpr auto campos() {
    using P = PuntoGuardado;
    return std::tuple{registro::req("nodo", &P::nodo), registro::req("largo", &P::largo),
                      registro::req("desplazamiento", &P::desplazamiento), registro::req("ultimo", &P::ultimo),
                      registro::req("estado", &P::estado), registro::req("cuenta", &P::cuenta)};
  }
};

std::string etiqueta_punto(std::string_view archivo) {
  return std::string(PREFIJO_ETIQUETA_PUNTO) + std::string(archivo);
}

// The mark of a log's sound end: the file, where its sound records end and the last of them.
struct MarcaSana {
  std::uint64_t dispositivo = 0, nodo = 0;
  std::uint64_t fin = 0;     // the end of the sound records
  std::uint64_t ultimo = 0;  // where the last of them starts
  std::string sello;         // its nonce and tag, in hex
  static constexpr auto campos() {
    using M = MarcaSana;
    return std::tuple{registro::req("dispositivo", &M::dispositivo), registro::req("nodo", &M::nodo),
                      registro::req("fin", &M::fin), registro::req("ultimo", &M::ultimo),
                      registro::req("sello", &M::sello)};
  }
};

std::string nombre_marca(std::string_view archivo) { return std::string(archivo) + ".sano.punto"; }

std::string etiqueta_marca(std::string_view archivo, std::string_view etiqueta) {
  return "velkora:sano:v1\n" + std::string(archivo) + "\n" + std::string(etiqueta);
}

// Writes a small sealed file whole under a name of its own, then renames it over `nombre`: a
// reader finds the old one or the new one. Not flushed: one lost in a crash is made again.
bool reemplazar(const fs::path& directorio, const std::string& nombre, std::span<const std::uint8_t> sellado) {
  const fs::path temporal = directorio / ("." + nombre + "." + reloj::identificador(8) + ".tmp");
  Descriptor d(::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (d.fd < 0) return false;
  const bool bien = escribir_todo(d.fd, sellado.data(), sellado.size()) == 0 &&
                    ::rename(temporal.c_str(), (directorio / nombre).c_str()) == 0;
  if (!bien) ::unlink(temporal.c_str());
  return bien;
}

}  // namespace

std::string archivo_punto(std::string_view archivo) {
  constexpr std::string_view vlk = ".vlk";
  if (archivo.ends_with(vlk)) archivo.remove_suffix(vlk.size());
  return std::string(archivo) + std::string(SUFIJO_PUNTO);
}

void fijar_punto_cada(std::uint64_t registros) { punto_cada = std::max<std::uint64_t>(registros, 1); }

std::optional<Almacen::Punto> Almacen::leer_punto(std::string_view archivo, int fd, const struct stat& st) const {
  auto guardado = leer_unico<PuntoGuardado>(archivo_punto(archivo), etiqueta_punto(archivo));
  if (!guardado) return std::nullopt;
  auto ultimo = hex::de_hex(guardado->ultimo);
  const auto tamano = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t p = guardado->desplazamiento;
  // A whole sealed record, within the file, where the checkpoint says the checked part ends.
  if (!ultimo || guardado->nodo != static_cast<std::uint64_t>(st.st_ino) || ultimo->size() < CABECERA ||
      CABECERA + static_cast<std::uint64_t>(largo_sellado(ultimo->data())) != ultimo->size() || p > tamano ||
      ultimo->size() > tamano - p || guardado->largo != p + ultimo->size())
    return std::nullopt;
  Bytes ahi(ultimo->size());
  if (leer_en(fd, ahi.data(), ahi.size(), p) != 0 || ahi != *ultimo) return std::nullopt;
  return Punto{p, std::move(*ultimo), Resumen{std::move(guardado->estado), guardado->cuenta}};
}

bool Almacen::guardar_punto(std::string_view archivo, const struct stat& st, const Memoria& m) const {
  const PuntoGuardado p{static_cast<std::uint64_t>(st.st_ino), m.tamano, m.desplazamiento, hex::a_hex(m.ultimo),
                        m.resumen.estado, m.resumen.cuenta};
  auto sellado = cifrar(etiqueta_punto(archivo), registro::a_texto(p));
  if (!sellado) return false;
  return reemplazar(directorio_, archivo_punto(archivo), *sellado);
}

void fijar_marca_minima(std::uint64_t bytes) { marca_minima = std::max<std::uint64_t>(bytes, 1); }

std::optional<Parada> interno::leer_marca(const Almacen& almacen, std::string_view archivo, std::string_view etiqueta,
                                         int fd) {
  auto m = almacen.leer_unico<MarcaSana>(nombre_marca(archivo), etiqueta_marca(archivo, etiqueta));
  struct stat st {};
  if (!m || ::fstat(fd, &st) != 0) return std::nullopt;
  // This very file, at least as long, with the last record it names whole there, the same one,
  // and opening under this key and label.
  if (m->dispositivo != static_cast<std::uint64_t>(st.st_dev) || m->nodo != static_cast<std::uint64_t>(st.st_ino) ||
      m->fin > static_cast<std::uint64_t>(st.st_size) || m->ultimo > m->fin ||
      m->fin - m->ultimo < CABECERA + ETIQUETA_GCM)
    return std::nullopt;
  Bytes ultimo(static_cast<std::size_t>(m->fin - m->ultimo));
  Abridor abridor(almacen.clave(), etiqueta);
  if (leer_en(fd, ultimo.data(), ultimo.size(), m->ultimo) != 0 || ultimo[0] != VERSION ||
      CABECERA + largo_sellado(ultimo.data()) != ultimo.size() ||
      sello_de(ultimo.data(), largo_sellado(ultimo.data())) != m->sello || !abre_en(ultimo, 0, abridor))
    return std::nullopt;
  return Parada{m->fin, m->ultimo, ultimo.size(), {}};
}

bool interno::guardar_marca(const Almacen& almacen, std::string_view archivo, std::string_view etiqueta, int fd,
                            const Parada& sano) {
  struct stat st {};
  if (sano.largo_ultimo < CABECERA + ETIQUETA_GCM || ::fstat(fd, &st) != 0) return false;
  Bytes ultimo(static_cast<std::size_t>(sano.largo_ultimo));
  if (leer_en(fd, ultimo.data(), ultimo.size(), sano.ultimo) != 0 ||
      CABECERA + largo_sellado(ultimo.data()) != ultimo.size())
    return false;
  const MarcaSana m{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), sano.fin,
                    sano.ultimo, sello_de(ultimo.data(), largo_sellado(ultimo.data()))};
  auto sellado = almacen.cifrar(etiqueta_marca(archivo, etiqueta), registro::a_texto(m));
  return sellado && reemplazar(almacen.directorio(), nombre_marca(archivo), *sellado);
}

Resultado<void> Almacen::olvidar_encadenado(std::string_view archivo) const {
  VK_TOMAR(auto guardia, compartido_->cerrojo.tomar());
  // Forgotten in memory first: even when the file cannot go, no store of this run trusts it.
  ++compartido_->olvidos[std::string(archivo)];
  const fs::path ruta = directorio_ / archivo_punto(archivo);
  if (::unlink(ruta.c_str()) != 0 && !es_inexistente(errno))
    return fallo("no se pudo borrar el punto de control: " + error_sistema(errno));
  return {};
}

}  // namespace almacen
