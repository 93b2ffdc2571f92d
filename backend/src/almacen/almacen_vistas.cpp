#include "almacen_interno.hpp"

#include <cstring>

#include "base/reloj.hpp"

namespace almacen {

using namespace interno;

namespace {

std::atomic<std::size_t> punto_minimo{PUNTO_MINIMO};

}  // namespace

Cadena interno::encadenar(std::span<const std::uint8_t> datos) {
  Cadena c;
  std::uint64_t p = 0;
  while (datos.size() - p >= CABECERA) {
    const std::uint64_t fin = p + CABECERA + largo_sellado(datos.data() + p);
    if (fin > datos.size()) break;
    c.ultimo = p;
    p = fin;
  }
  c.entera = p == datos.size();
  if (c.ultimo) c.sello = sello_de(datos.data() + *c.ultimo, largo_sellado(datos.data() + *c.ultimo));
  return c;
}

namespace {

// The bytes of records a fold must take in past its checkpoint before the checkpoint is written
// again. Writing one costs about its own size (its blocks are read, merged with what memory
// holds and written anew), and a start folds in what came after it: a sixteenth of its size
// keeps both small at every size of history.
std::uint64_t umbral_punto(std::uint64_t tamano_punto) {
  return std::max<std::uint64_t>(punto_minimo.load(), tamano_punto / 16);
}

// What a checkpoint says of the log it describes and of itself (its sealed header; the fold's
// form is the next record).
struct PuntoVista {
  std::uint64_t dispositivo = 0, nodo = 0;
  std::uint64_t hasta = 0;   // the bytes of the log it covers, whole records only
  std::uint64_t ultimo = 0;  // where the last of them starts
  std::string sello;         // that record's nonce and tag, in hex
  std::string generacion;    // this write's, in hex: part of every block's associated data
  std::uint64_t bloques = 0;  // how many blocks precede the header
  std::uint64_t palabras = 0;  // the words of each
  static constexpr auto campos() {
    return std::tuple{registro::req("dispositivo", &PuntoVista::dispositivo), registro::req("nodo", &PuntoVista::nodo),
                      registro::req("hasta", &PuntoVista::hasta),           registro::req("ultimo", &PuntoVista::ultimo),
                      registro::req("sello", &PuntoVista::sello),           registro::req("generacion", &PuntoVista::generacion),
                      registro::req("bloques", &PuntoVista::bloques), registro::req("palabras", &PuntoVista::palabras)};
  }
};

std::string nombre_punto(std::string_view archivo, std::string_view punto, bool estricto) {
  return std::string(archivo) + "." + std::string(punto) + (estricto ? "-estricto" : "") + ".punto";
}

std::string etiqueta_punto(std::string_view archivo, std::string_view etiqueta, std::string_view punto,
                           bool estricto) {
  // v4: the fold's form sealed under its write's generation as well (see `etiqueta_forma`); v3
  // put the fold's long runs in blocks before the header, found through the file's last 8 bytes.
  // An earlier checkpoint no longer opens, so the first start after the change reads the log
  // whole and writes it anew.
  return "velkora:punto:v4\n" + std::string(archivo) + "\n" + std::string(etiqueta) + "\n" +
         nombre_punto(archivo, punto, estricto);
}

std::string prefijo_bloques(const std::string& aad, std::string_view generacion) {
  return aad + "\nbloque\n" + std::string(generacion) + "\n";
}

// The fold's form is bound to the header it was written with, as its blocks are: a header and a
// form from two writes of this checkpoint, each sealed and sound, do not open together.
std::string etiqueta_forma(const std::string& aad, std::string_view generacion) {
  return aad + "\nforma\n" + std::string(generacion);
}

}  // namespace

void fijar_punto_minimo(std::size_t bytes) { punto_minimo = std::max<std::size_t>(bytes, 1); }

// The checkpoint's file: its blocks, then its header and the fold's form as two sealed records,
// then where the header starts (8 bytes, little-endian). Nothing in it is trusted before the
// header and the form open and the header matches the log; a block is checked when it is read.
std::optional<Almacen::PuntoLeido> Almacen::leer_punto(std::string_view archivo, std::string_view etiqueta,
                                                       const OperacionesVista& op, int fd,
                                                       const Huella& log) const {
  const bool estricto = op.sumar_estricto != nullptr;
  Descriptor d(::open((directorio_ / nombre_punto(archivo, op.punto, estricto)).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat pst {};
  if (d.fd < 0 || ::fstat(d.fd, &pst) != 0 || pst.st_size < 8) return std::nullopt;
  const auto tamano = static_cast<std::uint64_t>(pst.st_size);
  std::uint8_t cola[8];
  std::uint64_t cabecera = 0;
  if (leer_en(d.fd, cola, sizeof cola, tamano - 8) != 0) return std::nullopt;
  std::memcpy(&cabecera, cola, sizeof cabecera);
  if (cabecera > tamano - 8) return std::nullopt;
  Bytes datos(static_cast<std::size_t>(tamano - 8 - cabecera));
  if (leer_en(d.fd, datos.data(), datos.size(), cabecera) != 0) return std::nullopt;
  const std::string aad = etiqueta_punto(archivo, etiqueta, op.punto, estricto);
  std::optional<PuntoVista> punto;
  std::shared_ptr<const registro::binario::Bloques> bloques;
  std::shared_ptr<void> estado;
  // The header alone first: the form after it opens only under the generation it names.
  if (datos.size() < CABECERA || datos[0] != VERSION) return std::nullopt;
  const std::uint64_t fin_cabecera = CABECERA + std::uint64_t{largo_sellado(datos.data())};
  if (fin_cabecera > datos.size()) return std::nullopt;
  const std::span<const std::uint8_t> todo(datos);
  const bool cabecera_abre =
      recorrer_estricto(todo.first(static_cast<std::size_t>(fin_cabecera)), aad, [&](std::string_view claro) {
        auto r = registro::leer_texto<PuntoVista>(claro);
        // Its blocks fill exactly what precedes it.
        if (!r || r->palabras == 0 || r->palabras % 6 != 0 || r->palabras > (1u << 20) ||
            r->bloques != cabecera / sellado_de_bloque(r->palabras) || cabecera % sellado_de_bloque(r->palabras) != 0)
          return false;
        punto = std::move(*r);
        return true;
      }).ok();
  if (!cabecera_abre || !punto) return std::nullopt;
  if (punto->bloques > 0) {
    bloques = std::make_shared<BloquesLeidos>(clave_, d.fd, prefijo_bloques(aad, punto->generacion), punto->bloques,
                                              punto->palabras);
    d.fd = -1;  // the blocks' own now
  }
  std::size_t n = 0;
  const bool abre = recorrer_estricto(todo.subspan(static_cast<std::size_t>(fin_cabecera)),
                                      etiqueta_forma(aad, punto->generacion), [&](std::string_view claro) {
                                        if (++n == 1) estado = op.de_bytes(claro, bloques);
                                        return estado != nullptr && n == 1;
                                      }).ok();
  if (!abre || n != 1 || !estado) return std::nullopt;
  // The log it describes: this very file, at least as long, and the last record it names in place.
  const PuntoVista& p = *punto;
  if (p.dispositivo != log.dispositivo || p.nodo != log.nodo || p.hasta > log.tamano ||
      p.ultimo + CABECERA + ETIQUETA_GCM > p.hasta)
    return std::nullopt;
  // Opening it too: a record sealed under another key or label must stop the read as it would
  // without a checkpoint.
  Bytes ultimo(static_cast<std::size_t>(p.hasta - p.ultimo));
  Abridor abridor(clave_, etiqueta);
  if (leer_en(fd, ultimo.data(), ultimo.size(), p.ultimo) != 0 || ultimo[0] != VERSION ||
      CABECERA + largo_sellado(ultimo.data()) != ultimo.size() ||
      sello_de(ultimo.data(), largo_sellado(ultimo.data())) != p.sello || !abre_en(ultimo, 0, abridor))
    return std::nullopt;
  return PuntoLeido{std::move(estado), p.hasta, tamano, std::move(bloques), static_cast<std::uint64_t>(pst.st_dev),
                    static_cast<std::uint64_t>(pst.st_ino)};
}

std::optional<Almacen::PuntoPendiente> Almacen::pendiente(std::string clave, const Vista& v, const Cadena& c,
                                                          std::uint64_t desde, std::uint64_t hasta) {
  if (!c.entera || !c.ultimo) return std::nullopt;
  return PuntoPendiente{std::move(clave), v.estado, v.huella, hasta, desde + *c.ultimo, c.sello};
}

std::optional<Almacen::PuntoLeido> Almacen::escribir_punto(std::string_view archivo, std::string_view etiqueta,
                                                           const OperacionesVista& op, const PuntoPendiente& p) const {
  const bool estricto = op.sumar_estricto != nullptr;
  const std::string aad = etiqueta_punto(archivo, etiqueta, op.punto, estricto);
  // Written whole under another name, flushed, then put in place: a reader sees the old one or
  // the new one, and a later append's flush does not have to carry it to the disk (one cut by a
  // crash all the same does not open, and the log is read instead). Its flush is not a record's:
  // the probe does not count it.
  const std::string nombre = nombre_punto(archivo, op.punto, estricto);
  static std::atomic<unsigned> serie{0};
  const fs::path temporal =
      directorio_ / (nombre + ".nuevo-" + std::to_string(::getpid()) + "-" + std::to_string(serie++));
  Descriptor d(::open(temporal.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (d.fd < 0) return std::nullopt;
  std::uint8_t azar[16];
  reloj::azar(azar);
  const std::string generacion = hex::a_hex(azar);
  BloquesEscritos apartados(clave_, d.fd, prefijo_bloques(aad, generacion), palabras_bloque.load());
  registro::binario::Escritura e;
  e.apartados = &apartados;
  op.escribir(p.estado.get(), e);
  const PuntoVista cabecera{p.log.dispositivo, p.log.nodo, p.hasta,           p.ultimo,
                            p.sello,            generacion, apartados.cuantos(), apartados.palabras()};
  auto sellada = cifrar(aad, registro::a_texto(cabecera));
  auto cuerpo = cifrar(etiqueta_forma(aad, generacion), e.bytes);
  const std::uint64_t donde = apartados.cuantos() * sellado_de_bloque(apartados.palabras());
  std::uint8_t cola[8];
  std::memcpy(cola, &donde, sizeof cola);
  const bool bien = e.bien && apartados.bien() && sellada && cuerpo &&
                    escribir_todo(d.fd, sellada->data(), sellada->size()) == 0 &&
                    escribir_todo(d.fd, cuerpo->data(), cuerpo->size()) == 0 &&
                    escribir_todo(d.fd, cola, sizeof cola) == 0 && ::fdatasync(d.fd) == 0;
  struct stat st {};
  if (!bien || ::fstat(d.fd, &st) != 0 || ::rename(temporal.c_str(), (directorio_ / nombre).c_str()) != 0) {
    std::error_code ec;
    fs::remove(temporal, ec);
    return std::nullopt;
  }
  PuntoLeido leido{nullptr, p.hasta, static_cast<std::uint64_t>(st.st_size), nullptr,
                   static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  // With blocks, the fold read back from the form just written keeps them on disk instead of its
  // runs in memory; without, the fold in memory is what it would read.
  if (apartados.cuantos() > 0) {
    leido.bloques = std::make_shared<BloquesLeidos>(clave_, d.fd, prefijo_bloques(aad, generacion), apartados.cuantos(),
                                                    apartados.palabras());
    d.fd = -1;
    leido.estado = op.de_bytes(e.bytes, leido.bloques);
  }
  return leido;
}

void Almacen::escribir_y_tomar(std::string_view archivo, std::string_view etiqueta, const OperacionesVista& op,
                               const PuntoPendiente& p) const {
  auto escrito = escribir_punto(archivo, etiqueta, op, p);
  if (!escrito) return;
  std::lock_guard<std::mutex> l(vistas_m_);
  auto it = vistas_.find(p.clave);
  if (it == vistas_.end()) return;
  Vista& v = it->second;
  v.tamano_punto = escrito->tamano;
  if (escrito->estado && v.estado == p.estado && v.hasta == p.hasta) {
    v.estado = std::move(escrito->estado);
    v.bloques = std::move(escrito->bloques);
    v.punto_dispositivo = escrito->dispositivo;
    v.punto_nodo = escrito->nodo;
  }
}

void Almacen::descartar_punto(std::string_view archivo, const OperacionesVista& op, const Vista& v) const {
  const fs::path ruta = directorio_ / nombre_punto(archivo, op.punto, op.sumar_estricto != nullptr);
  struct stat st {};
  if (::stat(ruta.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == v.punto_dispositivo &&
      static_cast<std::uint64_t>(st.st_ino) == v.punto_nodo)
    ::unlink(ruta.c_str());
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

// Sound records are opened piece by piece in one buffer. At the first that is not (damaged, of
// another version, cut at the end, refused by a strict fold), the rest of the log is read whole
// and folded as `plegar_bytes` folds it: a walk from a record's start does not depend on what came
// before, so the outcome is that of the whole log read at once, and only a damaged log costs its
// size in memory.
// A log found shorter than its size said when the reading began (a torn tail cut meanwhile by an
// append) is walked up to where it now ends, and `total` becomes that end.
Resultado<Cadena> Almacen::plegar_archivo(int fd, std::uint64_t desde, std::uint64_t& total, std::string_view etiqueta,
                                          const OperacionesVista& op, void* estado) const {
  const auto leer = [&](Bytes& a, std::uint64_t en, std::uint64_t n) -> Resultado<void> {
    a.resize(static_cast<std::size_t>(n));
    std::size_t hecho = 0;
    if (const int e = leer_hasta(fd, a.data(), a.size(), en, hecho))
      return fallo(std::string(TEXTO_LEER) + ": " + error_sistema(e));
    if (hecho < a.size()) {
      a.resize(hecho);
      total = en + hecho;
    }
    return {};
  };
  Cadena c;
  Abridor abridor(clave_, etiqueta);
  Bytes buf;
  std::uint64_t pos = desde;  // the file offset of buf[0], always a record's start
  std::uint64_t quiero = tramo_lectura.load();
  while (pos < total) {
    VK_PROBAR(leer(buf, pos, std::min(quiero, total - pos)));
    const bool final = pos + buf.size() == total;
    quiero = tramo_lectura.load();
    std::size_t p = 0;
    std::optional<std::size_t> ultimo;
    bool roto = false;
    for (;;) {
      if (buf.size() - p < CABECERA) {
        roto = final && p < buf.size();
        break;
      }
      const std::uint8_t* r = buf.data() + p;
      const std::uint32_t largo = largo_sellado(r);
      const std::uint64_t fin = p + CABECERA + static_cast<std::uint64_t>(largo);
      if (r[0] != VERSION) {
        roto = true;
        break;
      }
      if (fin > buf.size()) {
        roto = final;
        // A record longer than the piece: the next read takes it whole.
        if (p == 0) quiero = std::max(quiero, fin);
        break;
      }
      auto claro = abridor.abrir(r, largo);
      if (!claro || (op.sumar_estricto && !op.sumar_estricto(estado, *claro, pos + p))) {
        roto = true;
        break;
      }
      if (!op.sumar_estricto) op.sumar(estado, *claro, pos + p);
      ultimo = p;
      p = static_cast<std::size_t>(fin);
    }
    if (ultimo) {
      c.ultimo = pos + *ultimo - desde;
      c.sello = sello_de(buf.data() + *ultimo, largo_sellado(buf.data() + *ultimo));
    }
    pos += p;
    if (roto) {
      buf = Bytes();
      Bytes resto;
      VK_PROBAR(leer(resto, pos, total - pos));
      VK_PROBAR(plegar_bytes(resto, pos, etiqueta, op, estado));
      const Cadena cola = encadenar(resto);
      c.entera = cola.entera;
      if (cola.ultimo) {
        c.ultimo = pos + *cola.ultimo - desde;
        c.sello = cola.sello;
      }
      return c;
    }
  }
  c.entera = true;
  return c;
}

Resultado<std::shared_ptr<const void>> Almacen::plegar_crudo(std::string_view archivo, std::string_view etiqueta,
                                                             const void* marca, const OperacionesVista& op) const {
  const std::string clave = clave_vista(archivo, etiqueta, marca);
  // One reading of a view at a time, while other views are read meanwhile: the views lock is
  // let go while a whole view is read from its checkpoint or its log, and both while a
  // checkpoint is written (from a fold no one changes).
  std::shared_ptr<std::mutex> propio;
  {
    std::lock_guard<std::mutex> l(vistas_m_);
    auto& c = lecturas_[clave];
    if (!c) c = std::make_shared<std::mutex>();
    propio = c;
  }
  std::unique_lock<std::mutex> lectura(*propio);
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
  std::optional<PuntoPendiente> escribir;
  const auto terminar = [&](std::shared_ptr<const void> salida) -> Resultado<std::shared_ptr<const void>> {
    l.unlock();
    lectura.unlock();
    if (escribir) escribir_y_tomar(archivo, etiqueta, op, *escribir);
    return salida;
  };
  // A view whose checkpoint's blocks failed to read back is read from the log, that checkpoint
  // removed: nothing it holds is trusted any more.
  bool con_punto = op.de_bytes != nullptr;
  const auto danado = [&](const Vista& v) { return v.bloques && v.bloques->danado(); };

  auto it = vistas_.find(clave);
  if (it != vistas_.end() && danado(it->second)) {
    descartar_punto(archivo, op, it->second);
    vistas_.erase(it);
    it = vistas_.end();
    con_punto = false;
  }
  if (it != vistas_.end() && it->second.huella == ahora) {
    Vista& v = it->second;
    if (v.hasta == ahora.tamano) return std::shared_ptr<const void>(v.estado);
    // Only records this store appended lie past what was folded in: read just those.
    Bytes nuevos(static_cast<std::size_t>(ahora.tamano - v.hasta));
    if (leer_en(d.fd, nuevos.data(), nuevos.size(), v.hasta) == 0) {
      if (v.estado.use_count() > 1) v.estado = op.copiar(v.estado.get());
      auto r = plegar_bytes(nuevos, v.hasta, etiqueta, op, v.estado.get());
      if (r.ok() && !danado(v)) {
        const std::uint64_t antes = v.hasta;
        v.hasta = ahora.tamano;
        const Cadena cadena = encadenar(nuevos);
        v.extensible = cadena.entera;
        // Grown well past its checkpoint: a new one, so a start reads only what comes after.
        if (op.de_bytes && v.extensible && v.hasta - v.punto >= umbral_punto(v.tamano_punto)) {
          escribir = pendiente(clave, v, cadena, antes, v.hasta);
          if (escribir) v.punto = v.hasta;
        }
        return terminar(std::shared_ptr<const void>(v.estado));
      }
      if (danado(v)) {
        descartar_punto(archivo, op, v);
        con_punto = false;
      } else {
        vistas_.erase(it);
        return r.fallo();
      }
    }
    // A read that failed part-way, or blocks that did not read back: start over with the log.
  }

  // No view to extend: the checkpoint when it still holds, then what was appended since it. No
  // other reading of this view runs meanwhile; an append made meanwhile shows as a changed file
  // next time, as the identity is the one taken before the read.
  vistas_.erase(clave);
  l.unlock();
  Vista v;
  Cadena cadena;
  std::uint64_t desde = 0, hasta = 0;
  for (;;) {
    v = Vista{};
    desde = 0;
    hasta = ahora.tamano;
    if (con_punto) {
      if (auto p = leer_punto(archivo, etiqueta, op, d.fd, ahora)) {
        v.estado = std::move(p->estado);
        v.bloques = std::move(p->bloques);
        v.tamano_punto = p->tamano;
        v.punto_dispositivo = p->dispositivo;
        v.punto_nodo = p->nodo;
        desde = p->hasta;
      }
    }
    if (!v.estado) v.estado = op.nuevo();
    VK_TOMAR(cadena, plegar_archivo(d.fd, desde, hasta, etiqueta, op, v.estado.get()));
    if (!danado(v)) break;
    descartar_punto(archivo, op, v);
    con_punto = false;
  }
  // The identity taken before the read: a change made while reading shows as a different one next time.
  v.huella = ahora;
  v.huella.tamano = hasta;
  v.hasta = hasta;
  v.extensible = cadena.entera && hasta == ahora.tamano;
  v.punto = desde;
  if (op.de_bytes && v.extensible && v.hasta - desde >= umbral_punto(v.tamano_punto)) {
    escribir = pendiente(clave, v, cadena, desde, v.hasta);
    if (escribir) v.punto = v.hasta;
  }
  std::shared_ptr<const void> salida(v.estado);
  l.lock();
  vistas_[clave] = std::move(v);
  return terminar(std::move(salida));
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
