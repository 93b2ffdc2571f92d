#pragma once
// The payment terminal in effect for a charge, the card simulator with its three test cards, and
// the commands with which the interface drives the simulated devices.
//
// The kind in effect comes from the station record's `terminal_pago` and practice mode: outside
// practice mode the stored kind; in practice mode "stripe" becomes the local simulation
// "stripe_local", "mercadopago_qr" stays, and every other kind becomes the card simulator.
//
// The simulated devices live with the state (`Estado::dispositivos`) for the whole run, in memory
// only, shared by the charge and the commands. Their locks come after every other lock of the system and are held only to
// put, clear or take a value, never while an answer is built. A device lock left unusable answers
// "el simulador está ocupado".
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/cerrojo.hpp"
#include "base/registro.hpp"
#include "base/resultado.hpp"
#include "cobros.hpp"

namespace estado { struct Estado; }
namespace comandos { class Contexto; struct Fila; }

namespace terminales {

inline constexpr std::string_view NINGUNO = "ninguno";
inline constexpr std::string_view STRIPE = "stripe";
inline constexpr std::string_view STRIPE_LOCAL = "stripe_local";
inline constexpr std::string_view MERCADOPAGO_QR = "mercadopago_qr";
inline constexpr std::string_view SIMULADOR = "simulador";

inline constexpr std::string_view TEXTO_OCUPADO = "el simulador está ocupado";
inline constexpr std::string_view TEXTO_TARJETA_DESCONOCIDA = "esa tarjeta no existe en el simulador";
inline constexpr std::string_view TEXTO_SIN_TARJETA = "no se acercó ninguna tarjeta al lector";
inline constexpr std::string_view TEXTO_SIN_TERMINAL = "este equipo no tiene terminal de pago configurado";
inline constexpr std::string_view TEXTO_NO_SIMULADO = "este equipo no está usando un lector simulado";
inline constexpr std::string_view TEXTO_NO_QR = "este equipo no está cobrando con QR simulado";
inline constexpr std::string_view TEXTO_FALTA_CLAVE = "falta cargar la clave de Stripe en Ajustes";
inline constexpr std::string_view TEXTO_FALTA_LECTOR = "falta cargar el identificador del lector en Ajustes";

inline constexpr std::string_view LECTOR_SIMULADOR = "simulador-mostrador";
inline constexpr std::string_view PRESENTACION_SIMULADOR = "contactless";

struct TarjetaSimulada {
  std::string clave;
  std::string etiqueta;
  std::string marca;
  std::string tipo;
  std::string numero_visible;
  std::string ultimos_cuatro;
  std::string rechazo;  // empty: approved

  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("clave", &TarjetaSimulada::clave),
                      req("etiqueta", &TarjetaSimulada::etiqueta),
                      req("marca", &TarjetaSimulada::marca),
                      req("tipo", &TarjetaSimulada::tipo),
                      req("numero_visible", &TarjetaSimulada::numero_visible),
                      req("ultimos_cuatro", &TarjetaSimulada::ultimos_cuatro),
                      req("rechazo", &TarjetaSimulada::rechazo)};
  }
  bool operator==(const TarjetaSimulada&) const = default;
};

// The three test cards, in their order, newly built.
std::vector<TarjetaSimulada> tarjetas_simuladas();
// The test card of that key (exact, case-sensitive), or none.
std::optional<TarjetaSimulada> tarjeta(std::string_view clave);

// A simulated reader: one slot with the key of the card resting on it, or nothing.
class Lector {
 public:
  // Puts a test card on the reader, replacing the one there; an unknown key leaves it as it was.
  Resultado<void> acercar(std::string_view clave);
  // Takes the card off; silent when the lock is unusable.
  void retirar();
  // Takes the card out for a charge: the reader is empty afterwards, whatever follows. No value
  // when the reader was empty; the lock's text when it is unusable.
  Resultado<std::optional<std::string>> tomar();

 private:
  Cerrojo<std::optional<std::string>> ranura_{std::string(TEXTO_OCUPADO)};
};

// The card simulator held by `Estado`.
using Simulador = Lector;

// The card simulator as a terminal: the next charge takes the card on the reader and approves
// or refuses it by the card, at once.
class SimuladorCompartido : public cobros::TerminalDePago {
 public:
  explicit SimuladorCompartido(std::shared_ptr<Simulador> s) : simulador_(std::move(s)) {}
  std::string_view nombre() const override { return SIMULADOR; }
  Resultado<cobros::Autorizacion> cobrar(const cobros::SolicitudCobro& solicitud) override;

 private:
  std::shared_ptr<Simulador> simulador_;
};

// Whether practice mode is on, looked at once and let go; an unusable practice lock counts as off.
bool en_prueba(estado::Estado& e);
// The kind in effect for a stored kind.
std::string en_efecto(std::string_view guardado, bool prueba);

// The terminal that charges with the stored kind `tipo`, owned by the caller for one charge.
// When a test installed a factory (`instalar_fabrica`), the terminal comes from there.
Resultado<std::unique_ptr<cobros::TerminalDePago>> self_terminal(estado::Estado& e, std::string_view tipo);

// The terminal of a kind in effect (`en_efecto`), the simulated ones on this state's devices.
Resultado<std::unique_ptr<cobros::TerminalDePago>> terminal_de(estado::Estado& e, std::string_view efecto);

// Tests only: every later charge of this state takes its terminal from `fabrica`, which gets the
// stored kind.
using FabricaTerminal = std::function<Resultado<std::unique_ptr<cobros::TerminalDePago>>(std::string_view tipo)>;
void instalar_fabrica(estado::Estado& e, FabricaTerminal fabrica);

// ---- commands ----

struct EstadoTerminal {
  std::string configurado;
  bool simulado = false;
  std::vector<TarjetaSimulada> tarjetas;
  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("configurado", &EstadoTerminal::configurado), req("simulado", &EstadoTerminal::simulado),
                      req("tarjetas", &EstadoTerminal::tarjetas)};
  }
};

// The pending order of the local QR simulation, drawn as its code.
struct EstadoQr {
  bool esperando = false;
  std::int64_t monto_centavos = 0;
  std::uint32_t ancho = 0;
  std::vector<bool> modulos;
  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("esperando", &EstadoQr::esperando), req("monto_centavos", &EstadoQr::monto_centavos),
                      req("ancho", &EstadoQr::ancho), req("modulos", &EstadoQr::modulos)};
  }
};

Resultado<void> acercar_tarjeta(std::string clave, ::comandos::Contexto& c);
Resultado<void> retirar_tarjeta(::comandos::Contexto& c);
Resultado<EstadoTerminal> estado_terminal(::comandos::Contexto& c);
Resultado<EstadoQr> estado_qr(::comandos::Contexto& c);
Resultado<void> responder_qr(std::string respuesta, ::comandos::Contexto& c);

std::span<const ::comandos::Fila> tabla();

}  // namespace terminales
