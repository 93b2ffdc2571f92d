#include "almacen_interno.hpp"

#include <cstdio>

#include "base/reloj.hpp"

namespace almacen {

using namespace interno;

namespace interno {
std::atomic<std::uint64_t> punto_cada{PUNTO_CADA};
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
  const std::string nombre = archivo_punto(archivo);
  const fs::path ruta = directorio_ / nombre;
  const fs::path temporal = directorio_ / ("." + nombre + "." + reloj::identificador(8) + ".tmp");
  // Whole under a name of its own, then renamed over the last one: a reader finds the old
  // checkpoint or the new one. Not flushed: one lost in a crash is rebuilt from the log.
  Descriptor d(::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (d.fd < 0) return false;
  const bool bien = escribir_todo(d.fd, sellado->data(), sellado->size()) == 0 &&
                    ::rename(temporal.c_str(), ruta.c_str()) == 0;
  if (!bien) ::unlink(temporal.c_str());
  return bien;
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
