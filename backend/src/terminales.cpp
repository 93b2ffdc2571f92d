/*
 * Simulates a card reader and decides which payment terminal a station uses. A command puts a test
 * card's key in the reader's slot; a later charge, through a terminal built on that same reader,
 * takes the key out and turns the card's table row into an approval or a decline. The slot is
 * their shared state, reached through its own lock, so a card must be presented before each
 * charge. Practice mode replaces the stored terminal type with one that suits practice, and the
 * commands at the end apply that choice.
 */
#include "terminales.hpp"

#include <array>
#include <cstdio>

#include "auditoria.hpp"
#include "base/reloj.hpp"
#include "comandos.hpp"
#include "estado.hpp"

namespace terminales {

namespace {

// The card-terminal provider's published test card numbers.
const std::array<TarjetaSimulada, 3>& tabla_tarjetas() {
  // The last field is the decline reason, and an empty one makes the charge approved.
  static const std::array<TarjetaSimulada, 3> t{{
      {"debito_ok", "Débito con fondos", "visa", "debito", "4000 0566 5566 5556", "5556", ""},
      {"credito_ok", "Crédito", "visa", "credito", "4242 4242 4242 4242", "4242", ""},
      {"debito_sin_fondos", "Débito sin fondos", "visa", "debito", "4000 0000 0000 9995", "9995",
       std::string(cobros::MOTIVO_SIN_FONDOS)},
  }};
  return t;
}

// Six decimal digits from three random bytes drawn one at a time, the first most significant.
std::string codigo_autorizacion() {
  std::uint32_t n = 0;
  // Bytes 1, 2, 3 give 66051, printed as "066051"; 255, 255, 255 give 16777215, cut to "777215".
  for (int i = 0; i < 3; ++i) n = (n << 8) | reloj::azar(1)[0];
  char texto[8];
  std::snprintf(texto, sizeof texto, "%06u", n % 1000000u);
  return texto;
}

}  // namespace

std::vector<TarjetaSimulada> tarjetas_simuladas() {
  const auto& t = tabla_tarjetas();
  return {t.begin(), t.end()};
}

std::optional<TarjetaSimulada> tarjeta(std::string_view clave) {
  for (const auto& t : tabla_tarjetas())
    if (t.clave == clave) return t;
  return std::nullopt;
}

// ---- the simulated reader ----

Resultado<void> Lector::acercar(std::string_view clave) {
  // Checked before the slot is touched, so an unknown key leaves a card already presented in
  // place.
  if (!tarjeta(clave)) return fallo(std::string(TEXTO_TARJETA_DESCONOCIDA));
  VK_TOMAR(auto g, ranura_.tomar());
  *g = std::string(clave);
  return {};
}

// Returns nothing, so a slot that can't be taken is passed over in silence; an empty slot stays
// empty.
void Lector::retirar() {
  auto g = ranura_.tomar();
  if (g) (**g).reset();
}

// Reads and empties the slot under one hold of its lock, so two charges can't both use one card.
// An empty slot is a success holding nullopt, not a failure.
Resultado<std::optional<std::string>> Lector::tomar() {
  VK_TOMAR(auto g, ranura_.tomar());
  return std::exchange(*g, std::nullopt);
}

Resultado<cobros::Autorizacion> SimuladorCompartido::cobrar(const cobros::SolicitudCobro& s) {
  // The card is used up by this charge even when the request turns out bad.
  VK_TOMAR(auto clave, simulador_->tomar());
  if (!clave) return fallo(std::string(TEXTO_SIN_TARJETA));
  if (s.referencia.empty()) return fallo(std::string(cobros::TEXTO_SIN_REFERENCIA));
  if (s.monto <= 0) return fallo(std::string(cobros::TEXTO_SIN_IMPORTE));
  auto t = tarjeta(*clave);
  if (!t) return fallo(std::string(TEXTO_TARJETA_DESCONOCIDA));

  cobros::Autorizacion a;
  a.proveedor = std::string(SIMULADOR);
  a.id_externo = "sim_" + auditoria::primeros_caracteres(s.referencia, 8) + "_" + reloj::identificador(8);
  // A decline is still a successful result: "debito_sin_fondos" returns aprobada false with its
  // reason and no authorization code. Failures are kept for charges that could not be tried.
  a.aprobada = t->rechazo.empty();
  a.motivo = t->rechazo;
  a.monto_centavos = s.monto;
  a.moneda = std::string(s.moneda);
  a.marca = t->marca;
  a.tipo = t->tipo;
  a.ultimos_cuatro = t->ultimos_cuatro;
  if (a.aprobada) a.codigo_autorizacion = codigo_autorizacion();
  a.presentacion = std::string(PRESENTACION_SIMULADOR);
  a.lector = std::string(LECTOR_SIMULADOR);
  return a;
}

// ---- the terminal in effect ----

bool en_prueba(estado::Estado& e) { return e.prueba_provisional.load(); }

// Outside practice the stored type passes through unchanged. In practice STRIPE becomes
// STRIPE_LOCAL, MERCADOPAGO_QR stays, and everything else, NINGUNO included, becomes SIMULADOR.
std::string en_efecto(std::string_view guardado, bool prueba) {
  if (!prueba) return std::string(guardado);
  if (guardado == STRIPE) return std::string(STRIPE_LOCAL);
  if (guardado == MERCADOPAGO_QR) return std::string(MERCADOPAGO_QR);
  return std::string(SIMULADOR);
}

Resultado<std::unique_ptr<cobros::TerminalDePago>> self_terminal(estado::Estado& e, std::string_view tipo) {
  // A factory, when set, takes precedence and receives the stored type, before any practice
  // mapping.
  if (e.fabrica_terminal) return e.fabrica_terminal(tipo);
  const std::string efecto = en_efecto(tipo, en_prueba(e));
  using Terminal = std::unique_ptr<cobros::TerminalDePago>;
  if (efecto == SIMULADOR) return Terminal(std::make_unique<SimuladorCompartido>(e.simulador));
  if (efecto == NINGUNO) return fallo(std::string(TEXTO_SIN_TERMINAL));
  return fallo("terminal de pago desconocido: " + efecto);
}

// ---- commands ----

Resultado<void> acercar_tarjeta(std::string clave, ::comandos::Contexto& c) {
  const bool prueba = en_prueba(c.estado);
  VK_PROBAR(::comandos::aplicar(::comandos::S, c));
  // Worked out into its own string while the session is held, since the session is let go before
  // the reader is used.
  const std::string tipo = en_efecto(c.equipo().terminal_pago, prueba);
  // The device is reached with no lock of the system held.
  c.soltar_sesion();
  if (tipo == SIMULADOR) return c.estado.simulador->acercar(clave);
  return fallo(std::string(TEXTO_NO_SIMULADO));
}

Resultado<void> retirar_tarjeta(::comandos::Contexto& c) {
  c.estado.simulador->retirar();
  return {};
}

Resultado<EstadoTerminal> estado_terminal(::comandos::Contexto& c) {
  const bool prueba = en_prueba(c.estado);
  VK_PROBAR(::comandos::aplicar(::comandos::S, c));
  const std::string& guardado = c.equipo().terminal_pago;
  EstadoTerminal r;
  r.configurado = prueba ? en_efecto(guardado, true) : guardado;
  r.simulado = prueba || guardado == SIMULADOR || guardado == STRIPE_LOCAL;
  if (r.simulado) r.tarjetas = tarjetas_simuladas();
  return r;
}

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  // Practice mode is looked at before the session lock (the practice lock comes first), so these
  // rows ask for nothing and the bodies take the session themselves.
  static const Fila filas[] = {
      fila<&acercar_tarjeta>("acercar_tarjeta", ::comandos::NINGUNO, "clave"),
      fila<&retirar_tarjeta>("retirar_tarjeta", ::comandos::NINGUNO),
      fila<&estado_terminal>("estado_terminal", ::comandos::NINGUNO),
  };
  return filas;
}

}  // namespace terminales
