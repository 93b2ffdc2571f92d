#include "prueba.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "almacen.hpp"
#include "base/registro.hpp"
#include "base/reloj.hpp"
#include "catalogo.hpp"
#include "comandos.hpp"
#include "deducciones.hpp"
#include "descuentos.hpp"
#include "equipo.hpp"

namespace prueba {

namespace fs = std::filesystem;

namespace {

// What a practice session starts from, copied in this order. No users, secrets, identity, key
// file, audit, sales, movements, closings, receipts or photos.
constexpr std::string_view COPIAS[] = {equipo::ARCHIVO, catalogo::ARCHIVO_CATEGORIAS, catalogo::ARCHIVO_PRODUCTOS,
                                       deducciones::ARCHIVO, descuentos::ARCHIVO};

std::atomic<bool> limpieza_falla{false};

// A path compared by its components: normal form, no trailing separator.
fs::path forma(const fs::path& p) {
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

fs::path temporal() {
  std::error_code ec;
  fs::path t = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : t;
}

}  // namespace

Resultado<fs::path> preparar(const fs::path& datos) {
  const fs::path base = temporal();
  std::error_code ec;
  fs::create_directories(base, ec);
  // Created here and now with only the owner's bits: a folder that already exists (someone
  // else's, or a link) is never taken, and there is no moment at which it is open to others.
  fs::path carpeta;
  for (int intento = 0;; ++intento) {
    carpeta = base / (std::string(PREFIJO) + reloj::identificador(12));
    if (::mkdir(carpeta.c_str(), 0700) == 0) break;
    if (errno != EEXIST || intento == 8) return fallo(std::string(TEXTO_ABRIR));
  }
  for (std::string_view nombre : COPIAS) {
    const fs::path origen = datos / nombre;
    if (!fs::exists(fs::symlink_status(origen, ec))) continue;
    if (!fs::copy_file(origen, carpeta / nombre, ec) || ec)
      return fallo("no se pudo preparar " + std::string(nombre) + " para la prueba");
  }
  return carpeta;
}

Resultado<void> limpiar(const fs::path& carpeta) {
  std::error_code ec;
  (void)fs::symlink_status(carpeta, ec);
  if (ec) return {};
  const fs::path p = forma(carpeta);
  const std::string ultimo = p.filename().native();
  const std::string_view nombre = registro::es_utf8(ultimo) ? std::string_view(ultimo) : std::string_view();
  if (forma(p.parent_path()) != forma(temporal()) || nombre.size() < PREFIJO.size() || !nombre.starts_with(PREFIJO))
    return fallo(std::string(TEXTO_NO_ES_ENSAYO));
  if (limpieza_falla.load() || (fs::remove_all(p, ec), ec))
    return fallo("quedó la carpeta del ensayo en " + carpeta.string());
  return {};
}

bool activa(estado::Estado& estado) {
  auto g = estado.ensayo.tomar();
  return g && (*g)->has_value();
}

void sonda::fallar_limpieza(bool fallar) { limpieza_falla.store(fallar); }

// ---- commands ----

Resultado<void> entrar_en_prueba(::comandos::Contexto& c) {
  if (c.ensayo()) return {};  // already on: nothing to do, no session needed
  VK_TOMAR(auto sesion, c.estado.sesion.tomar());
  if (!*sesion) return fallo(std::string(estado::TEXTO_SIN_SESION));
  estado::Sesion& s = **sesion;
  VK_TOMAR(fs::path carpeta, prueba::preparar(c.estado.directorio));
  auto copia = almacen::Almacen::crear(carpeta, s.clave.copia());
  c.ensayo() = estado::Ensayo{std::move(carpeta), std::exchange(s.almacen, std::move(copia)), &limpiar};
  return {};
}

Resultado<void> salir_de_prueba(::comandos::Contexto& c) {
  if (!c.ensayo()) return {};
  {
    auto sesion = c.estado.sesion.tomar();
    if (!sesion) return fallo(std::string(TEXTO_SESION_SIGUE));
    if (**sesion) (**sesion)->almacen = c.ensayo()->regular;  // the practice store is let go here
  }
  // Off from here on, whether or not the folder goes.
  const estado::Ensayo ensayo = std::exchange(c.ensayo(), std::nullopt).value();
  return limpiar(ensayo.carpeta);
}

Resultado<bool> en_prueba(::comandos::Contexto& c) { return c.ensayo().has_value(); }

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  static const Fila filas[] = {
      fila<&entrar_en_prueba>("entrar_en_prueba", W | P),
      fila<&salir_de_prueba>("salir_de_prueba", W | P),
      fila<&en_prueba>("en_prueba", P),
  };
  return filas;
}

}  // namespace prueba
