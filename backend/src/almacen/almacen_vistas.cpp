#include "almacen_interno.hpp"

namespace almacen {

using namespace interno;

namespace {

std::atomic<std::size_t> punto_minimo{PUNTO_MINIMO};

// Where the headers chain from the start: whether exactly to the end (every byte is in a whole
// record, so bytes appended later start on a record boundary) and the offset of the last record.
struct Cadena {
  bool entera = false;
  std::optional<std::uint64_t> ultimo;
};
Cadena encadenar(std::span<const std::uint8_t> datos) {
  Cadena c;
  std::uint64_t p = 0;
  while (datos.size() - p >= CABECERA) {
    const std::uint64_t fin = p + CABECERA + largo_sellado(datos.data() + p);
    if (fin > datos.size()) return c;
    c.ultimo = p;
    p = fin;
  }
  c.entera = p == datos.size();
  return c;
}

bool termina_en_registro(std::span<const std::uint8_t> datos) { return encadenar(datos).entera; }

// The bytes of records a fold must take in past `punto` before its checkpoint is written again.
std::uint64_t umbral_punto(std::uint64_t punto) { return std::max<std::uint64_t>(punto_minimo.load(), punto / 4); }

// What a checkpoint says of the log it describes (its first sealed record; the fold's text is
// the second).
struct PuntoVista {
  std::uint64_t dispositivo = 0, nodo = 0;
  std::uint64_t hasta = 0;   // the bytes of the log it covers, whole records only
  std::uint64_t ultimo = 0;  // where the last of them starts
  std::string sello;         // that record's nonce and tag, in hex
  static constexpr auto campos() {
    return std::tuple{registro::req("dispositivo", &PuntoVista::dispositivo), registro::req("nodo", &PuntoVista::nodo),
                      registro::req("hasta", &PuntoVista::hasta), registro::req("ultimo", &PuntoVista::ultimo),
                      registro::req("sello", &PuntoVista::sello)};
  }
};

std::string nombre_punto(std::string_view archivo, std::string_view punto, bool estricto) {
  return std::string(archivo) + "." + std::string(punto) + (estricto ? "-estricto" : "") + ".punto";
}

std::string etiqueta_punto(std::string_view archivo, std::string_view etiqueta, std::string_view punto,
                           bool estricto) {
  // v2: the fold in the codec's binary form. A v1 checkpoint (its text) no longer opens, so the
  // first start after the change reads the log whole and writes it anew.
  return "velkora:punto:v2\n" + std::string(archivo) + "\n" + std::string(etiqueta) + "\n" +
         nombre_punto(archivo, punto, estricto);
}

}  // namespace

void fijar_punto_minimo(std::size_t bytes) { punto_minimo = std::max<std::size_t>(bytes, 1); }

std::optional<std::pair<std::shared_ptr<void>, std::uint64_t>> Almacen::leer_punto(std::string_view archivo,
                                                                                  std::string_view etiqueta,
                                                                                  const OperacionesVista& op,
                                                                                  int fd, const Huella& log) const {
  const bool estricto = op.sumar_estricto != nullptr;
  Descriptor d(::open((directorio_ / nombre_punto(archivo, op.punto, estricto)).c_str(), O_RDONLY | O_CLOEXEC));
  if (d.fd < 0) return std::nullopt;
  bool completo = false;
  const Bytes datos = leer_todo(d.fd, completo);
  if (!completo) return std::nullopt;
  const std::string aad = etiqueta_punto(archivo, etiqueta, op.punto, estricto);
  std::optional<PuntoVista> punto;
  std::shared_ptr<void> estado;
  std::size_t n = 0;
  const bool abre = recorrer_estricto(datos, aad, [&](std::string_view claro) {
                      if (n++ == 0) {
                        auto r = registro::leer_texto<PuntoVista>(claro);
                        if (r) punto = std::move(*r);
                        return r.ok();
                      }
                      if (n == 2) estado = op.de_bytes(claro);
                      return estado != nullptr && n == 2;
                    }).ok();
  if (!abre || n != 2 || !punto || !estado) return std::nullopt;
  // The log it describes: this very file, at least as long, and the last record it names in place.
  const PuntoVista& p = *punto;
  if (p.dispositivo != log.dispositivo || p.nodo != log.nodo || p.hasta > log.tamano ||
      p.ultimo + CABECERA + ETIQUETA_GCM > p.hasta)
    return std::nullopt;
  Bytes ultimo(static_cast<std::size_t>(p.hasta - p.ultimo));
  if (leer_en(fd, ultimo.data(), ultimo.size(), p.ultimo) != 0 || ultimo[0] != VERSION ||
      CABECERA + largo_sellado(ultimo.data()) != ultimo.size() ||
      sello_de(ultimo.data(), largo_sellado(ultimo.data())) != p.sello)
    return std::nullopt;
  return std::pair{std::move(estado), p.hasta};
}

void Almacen::escribir_punto(std::string_view archivo, std::string_view etiqueta, const OperacionesVista& op,
                             const Huella& log, std::span<const std::uint8_t> datos, std::uint64_t desde,
                             const void* estado) const {
  const Cadena c = encadenar(datos);
  if (!c.entera || !c.ultimo) return;
  const std::uint8_t* r = datos.data() + *c.ultimo;
  const PuntoVista p{log.dispositivo, log.nodo, desde + datos.size(), desde + *c.ultimo, sello_de(r, largo_sellado(r))};
  const bool estricto = op.sumar_estricto != nullptr;
  const std::string aad = etiqueta_punto(archivo, etiqueta, op.punto, estricto);
  auto cabecera = cifrar(aad, registro::a_texto(p));
  auto cuerpo = cifrar(aad, op.a_bytes(estado));
  if (!cabecera || !cuerpo) return;
  // Written whole under another name, flushed, then put in place: a reader sees the old one or
  // the new one, and a later append's flush does not have to carry it to the disk (one cut by a
  // crash all the same does not open, and the log is read instead). Its flush is not a record's:
  // the probe does not count it.
  const std::string nombre = nombre_punto(archivo, op.punto, estricto);
  static std::atomic<unsigned> serie{0};
  const fs::path temporal =
      directorio_ / (nombre + ".nuevo-" + std::to_string(::getpid()) + "-" + std::to_string(serie++));
  Descriptor d(::open(temporal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (d.fd < 0) return;
  const bool bien = escribir_todo(d.fd, cabecera->data(), cabecera->size()) == 0 &&
                    escribir_todo(d.fd, cuerpo->data(), cuerpo->size()) == 0 && ::fdatasync(d.fd) == 0;
  if (!bien || ::rename(temporal.c_str(), (directorio_ / nombre).c_str()) != 0) {
    std::error_code ec;
    fs::remove(temporal, ec);
  }
}

std::string Almacen::clave_vista(std::string_view archivo, std::string_view etiqueta, const void* marca) {
  std::string k(archivo);
  k += '\n';
  k += etiqueta;
  k += '\n';
  k += std::to_string(reinterpret_cast<std::uintptr_t>(marca));
  return k;
}

Resultado<void> Almacen::plegar_bytes(std::span<const std::uint8_t> datos, std::uint64_t base,
                                      std::string_view etiqueta, const OperacionesVista& op, void* estado) const {
  if (op.sumar_estricto)
    return recorrer_estricto_en(datos, etiqueta, [&](std::string_view claro, std::uint64_t p) {
      return op.sumar_estricto(estado, claro, base + p);
    });
  recorrer_bytes_en(datos, etiqueta, [&](std::string_view claro, std::uint64_t p) { op.sumar(estado, claro, base + p); });
  return {};
}

Resultado<std::shared_ptr<const void>> Almacen::plegar_crudo(std::string_view archivo, std::string_view etiqueta,
                                                             const void* marca, const OperacionesVista& op) const {
  const std::string clave = clave_vista(archivo, etiqueta, marca);
  // One reading of a view at a time, while other views are read meanwhile: the views lock is
  // let go while a whole view is read from its checkpoint or its log.
  std::shared_ptr<std::mutex> propio;
  {
    std::lock_guard<std::mutex> l(vistas_m_);
    auto& c = lecturas_[clave];
    if (!c) c = std::make_shared<std::mutex>();
    propio = c;
  }
  std::lock_guard<std::mutex> lectura(*propio);
  std::unique_lock<std::mutex> l(vistas_m_);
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
      if (auto r = plegar_bytes(nuevos, v.hasta, etiqueta, op, v.estado.get()); !r.ok()) {
        vistas_.erase(it);
        return r.fallo();
      }
      const std::uint64_t antes = v.hasta;
      v.hasta = ahora.tamano;
      v.extensible = termina_en_registro(nuevos);
      // Grown well past its checkpoint: a new one, so a start reads only what comes after.
      if (op.de_bytes && v.extensible && v.hasta - v.punto >= umbral_punto(v.punto)) {
        escribir_punto(archivo, etiqueta, op, ahora, nuevos, antes, v.estado.get());
        v.punto = v.hasta;
      }
      return std::shared_ptr<const void>(v.estado);
    }
    // A read that failed part-way: start over with the whole log.
  }

  // No view to extend: the checkpoint when it still holds, then what was appended since it. No
  // other reading of this view runs meanwhile; an append made meanwhile shows as a changed file
  // next time, as the identity is the one taken before the read.
  vistas_.erase(clave);
  l.unlock();
  std::shared_ptr<void> estado;
  std::uint64_t desde = 0;
  Bytes datos;
  if (op.de_bytes) {
    if (auto p = leer_punto(archivo, etiqueta, op, d.fd, ahora)) {
      datos.resize(static_cast<std::size_t>(ahora.tamano - p->second));
      if (leer_en(d.fd, datos.data(), datos.size(), p->second) == 0) {
        estado = std::move(p->first);
        desde = p->second;
      }
    }
  }
  if (!estado) {
    bool completo = false;
    datos = leer_todo(d.fd, completo);
    if (!completo) return fallo(std::string(TEXTO_LEER) + ": " + error_sistema(errno));
    estado = op.nuevo();
  }
  VK_PROBAR(plegar_bytes(datos, desde, etiqueta, op, estado.get()));
  // The identity taken before the read: a change made while reading shows as a different one next time.
  Vista v;
  v.huella = ahora;
  v.huella.tamano = desde + datos.size();
  v.hasta = v.huella.tamano;
  v.extensible = termina_en_registro(datos) && v.huella.tamano == ahora.tamano;
  v.estado = std::move(estado);
  v.punto = desde;
  if (op.de_bytes && v.extensible && datos.size() >= umbral_punto(desde)) {
    escribir_punto(archivo, etiqueta, op, ahora, datos, desde, v.estado.get());
    v.punto = v.hasta;
  }
  std::shared_ptr<const void> salida(v.estado);
  l.lock();
  vistas_[clave] = std::move(v);
  return salida;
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
