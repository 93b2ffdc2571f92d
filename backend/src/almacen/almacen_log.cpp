#include "almacen_interno.hpp"

#include <functional>

#include "almacen_sonda.hpp"

namespace almacen {

using namespace interno;

namespace {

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
// it, or one whose bytes from where its tag begins are zeros to the end (see `cortado_en_ceros`),
// or zero bytes only (space the file system gave the file before the data reached it). A
// whole-length record that does not open is damage, not a tail: tampering with the last record
// must not be taken for a crash and erased.
bool es_cola_rota(std::span<const std::uint8_t> datos, std::uint64_t p, Abridor& abridor) {
  if (p >= datos.size()) return false;
  const auto resto = datos.subspan(static_cast<std::size_t>(p));
  if (solo_ceros(resto.data(), resto.data() + resto.size())) return true;
  if (resto[0] != VERSION) return false;
  if (cortado_en_ceros(resto)) return true;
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

// With `sano`, the log's records are sound up to its end (a mark vouched for them): only what
// follows is walked.
Resultado<std::uint64_t> cortar_cola(Almacen::Directorio::Limites& limites, const Acuses& acuses,
                                     std::string_view archivo, int fd, const Secreto& clave,
                                     std::string_view etiqueta, const Parada* sano = nullptr) {
  VK_TOMAR(auto conocida, cola_conocida(limites, archivo, fd, clave, etiqueta));
  if (conocida) return *conocida;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fallo(std::string(TEXTO_LEER));
  const auto tamano = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t desde = sano && sano->fin <= tamano ? sano->fin : 0;
  // The records that open, from the start or the mark, in pieces across the cores.
  Parada parada = recorrer_tramos(
      clave, etiqueta,
      [fd, desde](std::uint64_t p, std::uint8_t* a, std::size_t n) { return leer_en(fd, a, n, desde + p) == 0; },
      tamano - desde, {});
  if (parada.motivo == TEXTO_LEER) return fallo(std::string(TEXTO_LEER));
  if (desde > 0) {
    // The walk's offsets made the file's; with no record after the mark, the mark's is the last.
    parada.fin += desde;
    if (parada.largo_ultimo > 0) {
      parada.ultimo += desde;
    } else {
      parada.ultimo = sano->ultimo;
      parada.largo_ultimo = sano->largo_ultimo;
    }
  }
  return cortar_en(limites, acuses, archivo, fd, clave, etiqueta, tamano, parada);
}

// Under the store lock: writes sealed records (the last one `largo_ultimo` bytes long) at the end
// of the log (which ends at `base`) in one write and flushes them. A failed or short write is cut
// back to `base`, so a failure leaves the log exactly as it was. Without `esperar` the flush is
// left to the system (see `agregar_sin_confirmar`): the write is not one of the probe's durable
// ones and the end it reaches is not counted as flushed.
Resultado<void> escribir_registro(Almacen::Directorio::Limites& limites, Acuses& acuses,
                                  std::string_view archivo, const fs::path& ruta, int fd, std::uint64_t base,
                                  bool creado, std::span<const std::uint8_t> sellado, std::size_t largo_ultimo,
                                  bool esperar = true) {
  auto deshacer = [&] {
    if (!cortar_hasta(acuses, archivo, fd, base)) limites.erase(std::string(archivo));
  };
  esperar = esperar || creado;
  auto disparo = esperar ? sonda::contar() : std::nullopt;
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
  if (esperar) {
    e = (disparo && disparo->falla == sonda::Falla::confirmar) ? EIO : confirmar(fd);
    if (e == 0 && creado) e = confirmar_directorio(ruta.parent_path());
    if (e != 0) {
      deshacer();
      return fallo("no se pudo confirmar en disco: " + error_sistema(e));
    }
  }
  restringir(ruta);
  const std::uint64_t fin = base + sellado.size();
  anotar_limite(limites, archivo, fd, fin, fin - largo_ultimo, largo_ultimo);
  if (!esperar) return {};
  struct stat st {};
  if (::fstat(fd, &st) == 0)
    acuses[std::string(archivo)] = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                                    fin};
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

// Under the store lock: where the open log's sound records end, a torn tail cut; the mark
// trusted at the run's first look at the log only.
Resultado<std::uint64_t> cortar_cola_marcada(const Almacen& almacen, Almacen::Directorio& compartido,
                                             Almacen::Directorio::Limites& limites, std::string_view archivo,
                                             std::string_view etiqueta, int fd, bool creado) {
  auto [m, primera] = compartido.marcados.try_emplace(std::string(archivo), 0);
  std::optional<Parada> sano;
  if (primera && !creado && (sano = leer_marca(almacen, archivo, etiqueta, fd))) m->second = sano->fin;
  return cortar_cola(limites, compartido.acuses, archivo, fd, almacen.clave(), etiqueta, sano ? &*sano : nullptr);
}

// Under the store lock: the mark written again once the log's known sound end has moved on
// enough since the last one.
void renovar_marca(const Almacen& almacen, Almacen::Directorio& compartido, Almacen::Directorio::Limites& limites,
                   std::string_view archivo, std::string_view etiqueta, int fd) {
  auto l = limites.find(archivo);
  auto m = compartido.marcados.find(archivo);
  if (l == limites.end() || m == compartido.marcados.end() || l->second.largo_ultimo == 0 ||
      l->second.tamano < m->second + marca_minima.load())
    return;
  if (guardar_marca(almacen, archivo, etiqueta, fd, Parada{l->second.tamano, l->second.ultimo, l->second.largo_ultimo, {}}))
    m->second = l->second.tamano;
}

}  // namespace

Resultado<void> Almacen::con_cerrojo(const std::function<void()>& f) {
  VK_TOMAR(auto guardia, compartido_->cerrojo.tomar());
  f();
  return {};
}

Resultado<void> Almacen::agregar_claro(std::string_view archivo, std::string_view etiqueta, std::string_view claro) {
  VK_TOMAR(Bytes sellado, cifrar(etiqueta, claro));
  return agregar_sellados(archivo, etiqueta, sellado, sellado.size(), true);
}

Resultado<void> Almacen::agregar_claros(std::string_view archivo, std::string_view etiqueta,
                                        std::span<const std::string> claros) {
  if (claros.empty()) return {};
  Bytes sellados;
  std::size_t ultimo = 0;
  for (const auto& claro : claros) {
    VK_TOMAR(Bytes sellado, cifrar(etiqueta, claro));
    ultimo = sellado.size();
    sellados.insert(sellados.end(), sellado.begin(), sellado.end());
  }
  return agregar_sellados(archivo, etiqueta, sellados, ultimo, true);
}

Resultado<void> Almacen::agregar_sellados(std::string_view archivo, std::string_view etiqueta,
                                          std::span<const std::uint8_t> sellados, std::size_t largo_ultimo,
                                          bool esperar) {
  VK_TOMAR(auto guardia, compartido_->cerrojo.tomar());
  const fs::path ruta = directorio_ / archivo;
  bool creado = false;
  Descriptor d(abrir_log(ruta, true, creado));
  if (d.fd < 0) return fallo("no se pudo abrir el registro local: " + error_sistema(errno));
  VK_TOMAR(std::uint64_t base, cortar_cola_marcada(*this, *compartido_, *guardia, archivo, etiqueta, d.fd, creado));
  struct stat antes {};
  const bool previo = !creado && ::fstat(d.fd, &antes) == 0;
  VK_PROBAR(escribir_registro(*guardia, compartido_->acuses, archivo, ruta, d.fd, base, creado, sellados,
                              largo_ultimo, esperar));
  anotar_agregado(archivo, previo ? &antes : nullptr, d.fd);
  // A mark only ever names flushed records.
  if (esperar) renovar_marca(*this, *compartido_, *guardia, archivo, etiqueta, d.fd);
  return {};
}

Resultado<void> Almacen::preparar_agregados(std::string_view archivo, std::string_view etiqueta) {
  VK_TOMAR(auto guardia, compartido_->cerrojo.tomar());
  bool creado = false;
  Descriptor d(abrir_log(directorio_ / archivo, false, creado));
  if (d.fd < 0) {
    if (es_inexistente(errno)) return {};
    return fallo("no se pudo abrir el registro local: " + error_sistema(errno));
  }
  struct stat antes {};
  const bool previo = ::fstat(d.fd, &antes) == 0;
  VK_TOMAR(std::uint64_t fin, cortar_cola_marcada(*this, *compartido_, *guardia, archivo, etiqueta, d.fd, false));
  // A torn tail cut: the views learn the file changed, as after an append.
  if (previo && fin != static_cast<std::uint64_t>(antes.st_size)) anotar_agregado(archivo, nullptr, d.fd);
  renovar_marca(*this, *compartido_, *guardia, archivo, etiqueta, d.fd);
  return {};
}

Resultado<void> Almacen::derivar(std::string_view archivo, std::string_view etiqueta, bool recordar,
                                 const Derivacion& derivacion) {
  VK_TOMAR(auto guardia, compartido_->cerrojo.tomar());
  const fs::path ruta = directorio_ / archivo;
  bool creado = false;
  Descriptor d(abrir_log(ruta, false, creado));
  if (d.fd < 0 && !es_inexistente(errno)) return fallo(std::string(TEXTO_LEER));
  // Derived logs find their end through their own walk or checkpoint, never through a mark.
  compartido_->marcados.try_emplace(std::string(archivo), 0);

  std::uint64_t base = 0;
  const Resumen* previo = nullptr;
  struct stat st {};
  std::optional<std::pair<std::string, Resumen>> par;
  auto olvido = compartido_->olvidos.find(archivo);
  const std::uint64_t olvidos = olvido == compartido_->olvidos.end() ? 0 : olvido->second;
  // What this store knows of the log from its checkpoint, when it knows nothing of its own; and
  // the summary's count in the last checkpoint, for when to write the next one.
  std::optional<Punto> punto;
  std::uint64_t cubierto = 0;
  auto desde_el_punto = [&]() -> std::uint64_t {
    if (!recordar || olvidos > 0 || !(punto = leer_punto(archivo, d.fd, st))) return 0;
    previo = &punto->resumen;
    cubierto = punto->resumen.cuenta;
    return punto->desplazamiento + punto->ultimo.size();
  };
  if (d.fd >= 0) {
    VK_TOMAR(auto conocida, cola_conocida(*guardia, archivo, d.fd, clave_, etiqueta));
    if (!conocida) {
      // Nothing is known of this log's end (the first append since start, or someone else
      // wrote): the derivation's own walk finds where the sound records end, rather than a walk
      // of its own first. Only a log that does not end sound is walked again, once cut.
      if (::fstat(d.fd, &st) != 0) return fallo(std::string(TEXTO_LEER));
      const auto tamano = static_cast<std::uint64_t>(st.st_size);
      // A store that checked the log itself and finds it written by someone else walks it whole.
      std::uint64_t desde = 0;
      if (auto it = memoria_.find(archivo); it != memoria_.end())
        memoria_.erase(it);
      else
        desde = desde_el_punto();
      std::optional<Parada> fin;
      // Nothing after the checkpoint: the log ends on its record, which is there whole.
      if (punto && desde == tamano) fin = Parada{tamano, punto->desplazamiento, punto->ultimo.size(), {}};
      Lectura lectura(*this, d.fd, desde, tamano, etiqueta);
      lectura.fin_ = &fin;
      auto primera = derivacion(lectura, previo);
      if (fin && desde > 0 && desde < tamano) {
        // The walk began at the checkpoint's end: its offsets are made the file's.
        fin->fin += desde;
        if (fin->largo_ultimo > 0) {
          fin->ultimo += desde;
        } else {
          fin->ultimo = punto->desplazamiento;
          fin->largo_ultimo = punto->ultimo.size();
        }
      }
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
        VK_TOMAR(par, derivacion(Lectura(*this, d.fd, desde, base, etiqueta), previo));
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
                       m.cambiado == tiempo(st.st_ctim) && m.olvido == olvidos;
          if (igual) {
            Bytes ahi(m.ultimo.size());
            igual = leer_en(d.fd, ahi.data(), ahi.size(), m.desplazamiento) == 0 && ahi == m.ultimo;
          }
          if (igual) {
            desde = m.tamano;
            previo = &m.resumen;
            cubierto = m.punto;
          } else {
            memoria_.erase(it);
          }
        } else {
          desde = desde_el_punto();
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
  auto escrito =
      escribir_registro(*guardia, compartido_->acuses, archivo, ruta, d.fd, base, creado, sellado, sellado.size());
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
    m.olvido = olvidos;
    m.punto = cubierto;
    // After the record is flushed, so a checkpoint never names one that is not on disk.
    if (m.resumen.cuenta >= m.punto + punto_cada && olvidos == 0 && guardar_punto(archivo, st, m))
      m.punto = m.resumen.cuenta;
    memoria_[std::string(archivo)] = std::move(m);
  }
  return {};
}

}  // namespace almacen
