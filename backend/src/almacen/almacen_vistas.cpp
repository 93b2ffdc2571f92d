#include "almacen_interno.hpp"

namespace almacen {

using namespace interno;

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
