#include "main.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "acceso.hpp"
#include "alertas.hpp"
#include "auditoria.hpp"
#include "base/paralelo.hpp"
#include "central.hpp"
#include "enlace.hpp"
#include "catalogo.hpp"
#include "cierre_venta.hpp"
#include "deducciones.hpp"
#include "demostracion.hpp"
#include "descuentos.hpp"
#include "documentos.hpp"
#include "imagenes.hpp"
#include "equipo.hpp"
#include "movimientos.hpp"
#include "prueba.hpp"
#include "respaldos.hpp"
#include "secretos.hpp"
#include "terminales.hpp"
#include "usuarios.hpp"
#include "cierres.hpp"
#include "cobros.hpp"
#include "ventas.hpp"
#include "vinculos.hpp"

namespace main {

namespace fs = std::filesystem;

Resultado<fs::path> resolver_directorio_datos() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / IDENTIFICADOR;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return fallo("sin directorio de datos: no se conoce la carpeta personal (HOME)");
  if (!fs::path(home).is_absolute())
    return fallo("sin directorio de datos: la carpeta personal no es una ruta absoluta: " + std::string(home));
  return fs::path(home) / ".local" / "share" / IDENTIFICADOR;
}

Resultado<fs::path> preparar_directorio(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fallo(ec.message());
  if (!fs::is_directory(dir, ec)) return fallo(std::strerror(ENOTDIR));
  ::chmod(dir.c_str(), 0700);  // owner only; a failure here must not stop the program
  (void)prueba::barrer_restos(dir);
  return dir;
}

void terminar(Estado& estado) { (void)prueba::terminar(estado); }

namespace {

// Checks the whole audit chain of the open session's store; the session stays locked meanwhile
// so the store cannot change hands (sign-out, practice mode) under the check.
Resultado<auditoria::IntegridadAuditoria> verificar_auditoria(comandos::Contexto& c) {
  return auditoria::verificar(*c.sesion().almacen);
}

std::span<const comandos::Fila> propias() {
  using namespace comandos;
  static const Fila filas[] = {fila<&verificar_auditoria>("verificar_auditoria", G)};
  return filas;
}

std::vector<comandos::Fila> unir() {
  std::vector<comandos::Fila> t;
  for (auto parte : {acceso::tabla(), propias(), usuarios::comandos::tabla(), secretos::tabla(),
                     equipo::comandos::tabla(), respaldos::tabla(), catalogo::comandos::tabla(),
                     imagenes::comandos::tabla(), descuentos::comandos::tabla(), terminales::tabla(),
                     ventas::tabla(), documentos::tabla(), movimientos::tabla(), deducciones::tabla(),
                     alertas::tabla(), prueba::tabla(), demostracion::tabla(), central::tabla(),
                     vinculos::tabla(), enlace::tabla(), cierre_venta::tabla()})
    t.insert(t.end(), parte.begin(), parte.end());
  return t;
}

}  // namespace

// Each view is read from its checkpoint, then what was appended since, the views side by side
// across the cores. A command that needs a view meanwhile waits at most for that view's read in
// progress, and reads what is still unread itself. Nothing is reported from here: a view that
// cannot be read is read again, and reported, by the command that needs it.
void calentar(Estado& estado) {
  std::shared_ptr<almacen::Almacen> a;
  {
    auto s = estado.sesion.tomar();
    if (!s || !**s) return;
    a = (**s)->almacen;
  }
  estado.calentamiento = std::jthread([a = std::move(a)](std::stop_token alto) {
    const std::string nada;
    // What the first sale waits for first, its two longest ahead; the whole catalog, which only
    // its screen reads, once all of that is done, so its decoding does not slow those readings
    // nor the till's first lookups. Two at a time whatever the cores: a view with no checkpoint
    // (the first start after an upgrade) is folded in memory until its checkpoint is written,
    // and with every long log at once a decade of history held hundreds of MB at that start.
    const std::function<void()> lecturas[] = {
        [&] { (void)cierres::leer_de(*a, nada); },
        [&] { (void)ventas::de_operacion(*a, nada); },
        [&] { (void)catalogo::buscar_por_id(*a, nada); },
        [&] { (void)cobros::operacion_actual(*a, nada); },
        [&] { (void)cobros::evidencia_de_operacion(*a, nada); },
        [&] { (void)movimientos::buscar(*a, nada, nada); },
        [&] { (void)documentos::estado_impresion(*a, nada); },
    };
    paralelo::repartir(
        std::size(lecturas),
        [&](std::size_t desde, std::size_t hasta) {
          for (std::size_t i = desde; i < hasta && !alto.stop_requested(); ++i) lecturas[i]();
        },
        1, 2);
    // Then where each log a sale appends to ends, which its first append would otherwise walk.
    for (auto [archivo, etiqueta] : {std::pair{catalogo::ARCHIVO_PRODUCTOS, catalogo::ETIQUETA_PRODUCTO},
                                     std::pair{cobros::ARCHIVO_OPERACIONES, cobros::ETIQUETA_OPERACION},
                                     std::pair{cobros::ARCHIVO_EVIDENCIAS, cobros::ETIQUETA_EVIDENCIA},
                                     std::pair{cierres::ARCHIVO, cierres::ETIQUETA},
                                     std::pair{movimientos::ARCHIVO, movimientos::ETIQUETA},
                                     std::pair{ventas::ARCHIVO, ventas::ETIQUETA},
                                     std::pair{documentos::ARCHIVO_IMPRESIONES, documentos::ETIQUETA_IMPRESIONES}}) {
      if (alto.stop_requested()) return;
      (void)a->preparar_agregados(archivo, etiqueta);
    }
    if (!alto.stop_requested()) (void)catalogo::proximo_orden(*a);
    // Last, the whole audit chain. Appends trust the checkpoint for what it covers, so a change
    // made there since (records swapped, or an old checkpoint put back after a break was found)
    // is caught here, at every start, and from then on every audited command is refused.
    if (!alto.stop_requested()) (void)auditoria::verificar(*a, alto);
  });
}

std::span<const comandos::Fila> tabla() {
  static const std::vector<comandos::Fila> t = unir();
  return t;
}

std::optional<Respuesta> despachar(Estado& estado, std::string_view nombre, std::string argumentos) {
  auto r = comandos::despachar_en(tabla(), estado, nombre, std::move(argumentos));
  // An error text can carry what the caller sent (a name, an argument): never invalid UTF-8 out.
  if (r && !r->ok) r->texto = registro::utf8_sano(r->texto);
  return r;
}

}  // namespace main
