#include "almacen_interno.hpp"

#include <cstring>
#include <thread>

#include "base/paralelo.hpp"

namespace almacen {

namespace interno {

std::atomic<std::size_t> tramo_lectura{TRAMO_LECTURA};

namespace {
// Whether the bytes of a walk from `desde` to `total` are all zero: asked only where a walk stops.
bool ceros_hasta_el_final(const Fuente& leer, std::uint64_t desde, std::uint64_t total) {
  std::uint8_t bloque[4096];
  while (desde < total) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof bloque, total - desde));
    if (!leer(desde, bloque, n) || !solo_ceros(bloque, bloque + n)) return false;
    desde += n;
  }
  return true;
}
}  // namespace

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
        const bool ceros = solo_ceros(buf.data() + p, buf.data() + lleno) &&
                           (final || ceros_hasta_el_final(leer, base + lleno, total));
        forma = ceros ? TEXTO_TRUNCADO : TEXTO_VERSION;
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
          // The sound records before it were taken: the caller still gets to look at them (a
          // break in the chain there is a break, whatever stops the walk after it).
          if (r.cerrar) r.cerrar(i);
          parada.motivo = estados[i] == sin_autenticar ? TEXTO_AUTENTICACION : TEXTO_DATOS;
          parada.fin = base + inicios[i];
          if (estados[i] == sin_autenticar) {
            const std::uint8_t* c = buf.data() + inicios[i];
            const std::uint8_t* ceros = c + inicio_etiqueta(c);
            if (solo_ceros(ceros, buf.data() + lleno) && (final || ceros_hasta_el_final(leer, base + lleno, total)))
              parada.motivo = TEXTO_TRUNCADO;
          }
          return parada;
        }
        parada.ultimo = base + inicios[i];
        parada.largo_ultimo = CABECERA + largo_sellado(buf.data() + inicios[i]);
      }
      if (r.cerrar) r.cerrar(inicios.size());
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

}  // namespace interno

using namespace interno;

bool cortado_en_ceros(std::span<const std::uint8_t> resto) {
  if (resto.size() < CABECERA || resto[0] != VERSION) return false;
  const std::uint64_t etiqueta = inicio_etiqueta(resto.data());
  // A length shorter than a tag is no record the store writes: zeros filled it, and may end there.
  return etiqueta <= resto.size() && solo_ceros(resto.data() + etiqueta, resto.data() + resto.size());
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

Resultado<void> Almacen::recorrer_en_tramos(std::string_view archivo, std::string_view etiqueta,
                                            const std::function<void(std::string_view)>& f,
                                            const std::function<void(std::uint64_t)>& tamano) const {
  Descriptor d(::open((directorio_ / archivo).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (d.fd < 0 || ::fstat(d.fd, &st) != 0) {
    if (d.fd < 0 && es_inexistente(errno)) return {};
    return fallo(std::string(TEXTO_LEER) + ": " + error_sistema(errno));
  }
  // A directory where the log should be may say it holds nothing: it is no log, as a read says.
  if (S_ISDIR(st.st_mode)) return fallo(std::string(TEXTO_LEER) + ": " + error_sistema(EISDIR));
  std::uint64_t total = static_cast<std::uint64_t>(st.st_size);
  if (tamano) tamano(total);
  // The lenient fold of a view, with `f` as what it adds each record to.
  OperacionesVista op{nullptr, nullptr, +[](void* e, std::string_view claro, std::uint64_t) {
                        (*static_cast<const std::function<void(std::string_view)>*>(e))(claro);
                      }};
  VK_PROBAR(plegar_archivo(d.fd, 0, total, etiqueta, op, const_cast<std::function<void(std::string_view)>*>(&f)));
  return {};
}

void Almacen::recorrer_bytes(std::span<const std::uint8_t> datos, std::string_view etiqueta,
                             const std::function<void(std::string_view)>& f) const {
  recorrer_bytes_en(datos, etiqueta, [&](std::string_view claro, std::uint64_t) { f(claro); });
}

void Almacen::recorrer_bytes_en(std::span<const std::uint8_t> datos, std::string_view etiqueta,
                                const std::function<void(std::string_view, std::uint64_t)>& f) const {
  Abridor abridor(clave_, etiqueta);
  std::uint64_t p = 0;
  while (p < datos.size() && datos.size() - p >= CABECERA) {
    const std::uint8_t* r = datos.data() + p;
    const std::uint32_t largo = largo_sellado(r);
    const std::uint64_t fin = p + CABECERA + static_cast<std::uint64_t>(largo);
    if (fin <= datos.size() && r[0] == VERSION) {
      if (auto claro = abridor.abrir(r, largo)) {
        f(*claro, p);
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
  return recorrer_estricto_en(datos, etiqueta, [&](std::string_view claro, std::uint64_t) { return f(claro); });
}

Resultado<void> Almacen::recorrer_estricto_en(std::span<const std::uint8_t> datos, std::string_view etiqueta,
                                              const std::function<bool(std::string_view, std::uint64_t)>& f) const {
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
    if (!claro)
      return fallo(std::string(cortado_en_ceros(datos.subspan(p)) ? TEXTO_TRUNCADO : TEXTO_AUTENTICACION));
    if (!f(*claro, p)) return fallo(std::string(TEXTO_DATOS));
    p = static_cast<std::size_t>(fin);
  }
  return {};
}

Resultado<std::string> Almacen::leer_claro_en(std::string_view archivo, std::string_view etiqueta,
                                              std::uint64_t desplazamiento) const {
  Descriptor d(::open((directorio_ / archivo).c_str(), O_RDONLY | O_CLOEXEC));
  if (d.fd < 0) return fallo(std::string(TEXTO_LEER) + ": " + error_sistema(errno));
  std::uint8_t cabecera[CABECERA];
  if (leer_en(d.fd, cabecera, CABECERA, desplazamiento) != 0) return fallo(std::string(TEXTO_TRUNCADO));
  if (cabecera[0] != VERSION) return fallo(std::string(TEXTO_VERSION));
  const std::uint32_t largo = largo_sellado(cabecera);
  Bytes registro(CABECERA + static_cast<std::size_t>(largo));
  std::copy(cabecera, cabecera + CABECERA, registro.begin());
  if (largo > 0 && leer_en(d.fd, registro.data() + CABECERA, largo, desplazamiento + CABECERA) != 0)
    return fallo(std::string(TEXTO_TRUNCADO));
  Abridor abridor(clave_, etiqueta);
  auto claro = abridor.abrir(registro.data(), largo);
  if (!claro) return fallo(std::string(TEXTO_AUTENTICACION));
  return std::string(*claro);
}

}  // namespace almacen
