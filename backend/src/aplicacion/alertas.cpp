/*
 * Runs the setup checks in a fixed order and collects an alert for each finding, good news
 * included, so a station with nothing missing still gets entries. `revisar` reads the station's
 * settings once and lets them decide which checks apply: the payment terminal chooses between the
 * credential check and the driver probe, and the role decides whether the central link matters. A
 * source that cannot be read turns into an alert instead of an error. The command at the end runs
 * it on the session's store.
 */
#include "alertas.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "almacen.hpp"
#include "base/texto.hpp"
#include "comandos.hpp"
#include "deducciones.hpp"
#include "enlace.hpp"
#include "equipo.hpp"
#include "lectores.hpp"
#include "secretos.hpp"

namespace alertas {

namespace {

// Both entries must be present and configured. A state that cannot be read counts as not loaded,
// so the alert appears in case of doubt.
bool secretos_cargados(const almacen::Almacen& almacen) {
  auto estado = secretos::estado(almacen);
  if (!estado) return false;
  bool clave = false, lector = false;
  for (const auto& s : *estado) {
    if (s.nombre == secretos::CLAVE) clave = s.configurado;
    if (s.nombre == secretos::LECTOR) lector = s.configurado;
  }
  return clave && lector;
}

std::string marca_y_puerto(const equipo::Equipo& e) {
  return e.lector_marca + " \u00b7 " + std::to_string(e.lector_puerto);
}

}  // namespace

Alerta alerta(std::string_view clave, std::string_view nivel, std::string_view detalle) {
  return Alerta{std::string(clave), std::string(nivel), std::string(detalle)};
}

bool driver_responde(std::uint16_t puerto, std::chrono::milliseconds espera) {
  // Non-blocking, so that `connect` returns at once and the wait is bounded by `poll` below, not
  // by the system's own connection timeout.
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in destino{};
  destino.sin_family = AF_INET;
  destino.sin_port = htons(puerto);
  destino.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool conecto = false;
  if (::connect(s, reinterpret_cast<const sockaddr*>(&destino), sizeof destino) == 0) {
    conecto = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{s, POLLOUT, 0};
    int r;
    do r = ::poll(&p, 1, static_cast<int>(espera.count()));
    while (r < 0 && errno == EINTR);
    // Writable only means the attempt has ended, and a refused connection wakes the poll too, so
    // SO_ERROR tells the two apart. Zero from `poll` is the timeout and leaves `conecto` false.
    if (r == 1) {
      int error = 0;
      socklen_t largo = sizeof error;
      conecto = ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &largo) == 0 && error == 0;
    }
  }
  ::close(s);
  return conecto;
}

std::vector<Alerta> revisar(almacen::Almacen& almacen, const std::filesystem::path& dispositivos) {
  const equipo::Equipo e = equipo::leer_equipo(almacen);
  std::vector<Alerta> salida;

  // Only "ninguno" turns the probe off. A terminal with any other name than "stripe" goes to the
  // probe without a credential check.
  bool probar_driver = true;
  if (e.terminal_pago == "stripe") {
    if (!secretos_cargados(almacen)) salida.push_back(alerta("lector.sin_credencial", FALTA, ""));
  } else if (e.terminal_pago == "ninguno") {
    salida.push_back(alerta("lector.sin_elegir", FALTA, ""));
    probar_driver = false;
  }

  if (probar_driver) {
    if (e.lector_puerto == 0)
      salida.push_back(alerta("driver.sin_puerto", AVISO, e.lector_marca));
    else if (driver_responde(e.lector_puerto))
      salida.push_back(alerta("driver.responde", BIEN, marca_y_puerto(e)));
    else
      salida.push_back(alerta("driver.no_responde", FALTA, marca_y_puerto(e)));
  }

  const auto lista = lectores::dispositivos_en(dispositivos);
  if (lista.empty()) {
    salida.push_back(alerta("equipos.ninguno", AVISO, ""));
  } else {
    std::string detalle;
    for (const auto& d : lista) {
      if (!detalle.empty()) detalle += ", ";
      detalle += d.ruta + " (" + d.tipo + ")";
    }
    salida.push_back(alerta("equipos.detectados", BIEN, detalle));
  }

  // The same alert covers rates that could not be read and a reading that says none are set.
  auto neto = deducciones::configurado(almacen);
  if (!neto || !*neto) salida.push_back(alerta("neto.sin_tasas", AVISO, ""));

  if (e.rol == equipo::ROL_TERMINAL) {
    // Either value blank after trimming counts as not linked, and then the pending count is not
    // asked for. A linked station with zero pending adds nothing.
    if (texto::recortar(e.central).empty() || texto::recortar(e.huella_central).empty()) {
      salida.push_back(alerta("central.sin_vincular", FALTA, ""));
    } else if (const std::uint64_t n = enlace::pendientes(almacen); n > 0) {
      salida.push_back(alerta("central.pendientes", AVISO, std::to_string(n)));
    }
  } else if (e.rol == equipo::ROL_SIN_DEFINIR) {
    salida.push_back(alerta("papel.sin_definir", AVISO, ""));
  }

  if (texto::recortar(e.negocio).empty()) salida.push_back(alerta("negocio.sin_nombre", AVISO, ""));
  return salida;
}

// The session lock is held through the whole check, the driver's wait included.
Resultado<std::vector<Alerta>> revisar_configuracion(::comandos::Contexto& c) { return revisar(*c.sesion().almacen); }

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  static const Fila filas[] = {fila<&revisar_configuracion>("revisar_configuracion", S)};
  return filas;
}

}  // namespace alertas
