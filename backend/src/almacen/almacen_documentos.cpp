/*
 * Stores single sealed documents under the store's directory and reads them back. Both methods
 * first pass the internal name through `ruta_interna`, so a refused name touches no file. Saving
 * seals the text, then under the shared directory lock writes a temporary file, flushes it, links
 * it to its final name and flushes the directory.
 */
#include "almacen_interno.hpp"

#include "base/reloj.hpp"
#include "base/texto.hpp"

namespace almacen {

using namespace interno;

// Checks the name by its text alone: `..` is refused anywhere, `.` only as the first component,
// and empty components are skipped. So `a//./b` passes, while `./a` and `a/../b` do not.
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
  // Sealed before the lock is taken, so other writers don't wait for the encryption.
  VK_TOMAR(Bytes sellado, cifrar(etiqueta, claro));

  VK_TOMAR(auto guardia, compartido_->cerrojo.tomar());
  const std::string crear = "no se pudo crear el documento protegido: ";
  struct stat st {};
  // An early answer that spares the write; `link` below still refuses a name that appears
  // afterwards.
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
    // Returns without `descartar`, leaving the partial temporary file as a crash would; `cortar`
    // goes through the ordinary clean-up.
    if (disparo->falla == sonda::Falla::caer) return fallo("no se pudo escribir el documento protegido: " + error_sistema(EIO));
    e = EIO;
  } else {
    e = escribir_todo(d.fd, sellado.data(), sellado.size());
  }
  if (e != 0) {
    descartar();
    return fallo("no se pudo escribir el documento protegido: " + error_sistema(e));
  }
  // Flushed before the link, so the final name never points at bytes not yet confirmed.
  e = (disparo && disparo->falla == sonda::Falla::confirmar) ? EIO : confirmar(d.fd);
  if (e != 0) {
    descartar();
    return fallo("no se pudo confirmar el documento protegido: " + error_sistema(e));
  }
  restringir(temporal);
  if (::link(temporal.c_str(), ruta.c_str()) != 0) {
    // Saved first, since the `unlink` in `descartar` may overwrite `errno`.
    e = errno;
    descartar();
    return fallo(crear + error_sistema(e));
  }
  // Removes only the temporary name; the final one keeps the file. The directory flush that
  // follows covers both changes.
  descartar();
  if ((e = confirmar_directorio(padre)) != 0) {
    ::unlink(ruta.c_str());
    return fallo("no se pudo confirmar el documento protegido: " + error_sistema(e));
  }
  return {};
}

// Returns the bytes as stored, still sealed, and needs no lock because documents appear whole.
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
