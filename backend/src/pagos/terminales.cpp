/*
 * Turns the station's stored terminal kind into an object that can charge, and lets commands play
 * the customer's side of a simulated charge. A charge enters through `self_terminal`, which maps
 * the kind and has `terminal_de` build a new terminal; a command such as `acercar_tarjeta` reaches
 * the same device through `dispositivos`. The two sides meet in that shared `Dispositivos`, so
 * with the card simulator the card must be put down first: its charge takes what is there and does
 * not wait. The real Stripe path alone reads stored secrets, and it holds the session lock just
 * long enough to copy the pointer to the store.
 */
#include "terminales.hpp"

#include <array>
#include <cstdio>

#include "almacen.hpp"
#include "auditoria.hpp"
#include "base/reloj.hpp"
#include "comandos.hpp"
#include "estado.hpp"
#include "mercadopago.hpp"
#include "prueba.hpp"
#include "secretos.hpp"
#include "stripe.hpp"

namespace terminales {

namespace {

// The card-terminal provider's published test card numbers.
const std::array<TarjetaSimulada, 3>& tabla_tarjetas() {
  // Built once, on the first call, and shared afterwards. The last field decides the outcome:
  // empty approves, other text becomes the refusal's reason.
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
  // Bytes 0x12, 0x34, 0x56 give 0x123456 = 1193046, and the remainder by 1000000 is 193046. The
  // largest value, 16777215, fits easily in 32 bits.
  std::uint32_t n = 0;
  for (int i = 0; i < 3; ++i) n = (n << 8) | reloj::azar(1)[0];
  char texto[8];
  // The padding keeps leading zeros, so 7 becomes "000007"; six digits and the terminator need
  // seven of the eight bytes.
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
  // Checked before the lock is taken, so an unknown key neither waits nor disturbs the card
  // already there.
  if (!tarjeta(clave)) return fallo(std::string(TEXTO_TARJETA_DESCONOCIDA));
  VK_TOMAR(auto g, ranura_.tomar());
  *g = std::string(clave);
  return {};
}

void Lector::retirar() {
  auto g = ranura_.tomar();
  // The first star opens the result, the second the guard around the slot.
  if (g) (**g).reset();
}

Resultado<std::optional<std::string>> Lector::tomar() {
  VK_TOMAR(auto g, ranura_.tomar());
  // Reading and emptying happen under one lock, so two charges cannot take the same card. A plain
  // move would leave the optional holding an emptied string instead of nothing.
  return std::exchange(*g, std::nullopt);
}

Resultado<cobros::Autorizacion> SimuladorCompartido::cobrar(const cobros::SolicitudCobro& s) {
  // The card is used up by this charge even when the request turns out bad.
  VK_TOMAR(auto clave, simulador_->tomar());
  if (!clave) return fallo(std::string(TEXTO_SIN_TARJETA));
  if (s.referencia.empty()) return fallo(std::string(cobros::TEXTO_SIN_REFERENCIA));
  if (s.monto <= 0) return fallo(std::string(cobros::TEXTO_SIN_IMPORTE));
  auto t = tarjeta(*clave);
  // `acercar` stores known keys only, so this guards the dereferences below should the two ever
  // drift apart.
  if (!t) return fallo(std::string(TEXTO_TARJETA_DESCONOCIDA));

  cobros::Autorizacion a;
  a.proveedor = std::string(SIMULADOR);
  a.id_externo = "sim_" + auditoria::primeros_caracteres(s.referencia, 8) + "_" + reloj::identificador(8);
  // A refusal is still a successful result: "debito_sin_fondos" comes back with `aprobada` false,
  // its reason in `motivo` and no authorization code. Errors are kept for charges that could not
  // be tried.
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

// The devices of one state: created empty on first use, shared with every charge, never replaced.
struct Dispositivos {
  const std::shared_ptr<Simulador> simulador = std::make_shared<Simulador>();
  const std::shared_ptr<stripe::TransporteLocal> stripe_local = std::make_shared<stripe::TransporteLocal>();
  const std::shared_ptr<mercadopago::TransporteLocalMp> qr_local = std::make_shared<mercadopago::TransporteLocalMp>();
  // Read and replaced without a lock, so it has to be installed before charges start.
  FabricaTerminal fabrica;  // empty in production: the station's own terminal
};

namespace {
Dispositivos& dispositivos(estado::Estado& e) {
  // Commands and charges may arrive here together; the flag makes one of them build the devices
  // while the others wait for it.
  std::call_once(e.dispositivos_hechos, [&] { e.dispositivos = std::make_shared<Dispositivos>(); });
  return *e.dispositivos;
}
}  // namespace

void instalar_fabrica(estado::Estado& e, FabricaTerminal fabrica) { dispositivos(e).fabrica = std::move(fabrica); }

bool en_prueba(estado::Estado& e) { return prueba::activa(e); }

std::string en_efecto(std::string_view guardado, bool prueba) {
  // Apply this once, to the stored kind: in practice mode "stripe" gives "stripe_local", but
  // mapping that again would give "simulador". "ninguno" also becomes "simulador", so a station
  // without a terminal can still practise.
  if (!prueba) return std::string(guardado);
  if (guardado == STRIPE) return std::string(STRIPE_LOCAL);
  if (guardado == MERCADOPAGO_QR) return std::string(MERCADOPAGO_QR);
  return std::string(SIMULADOR);
}

namespace {

using Terminal = std::unique_ptr<cobros::TerminalDePago>;

// The real provider: the key and the reader from the stored secrets of the open session.
Resultado<Terminal> terminal_stripe(estado::Estado& e) {
  std::shared_ptr<almacen::Almacen> almacen;
  {
    VK_TOMAR(auto s, e.sesion.tomar());
    if (!*s) return fallo(std::string(estado::TEXTO_SIN_SESION));
    // The shared pointer keeps the store alive after the block ends and the session lock is
    // released.
    almacen = (*s)->almacen;
  }
  VK_TOMAR(auto clave, secretos::leer(*almacen, secretos::CLAVE));
  // Two different failures: an unreadable secret has already returned above, while an empty value
  // means it was never stored.
  if (!clave) return fallo(std::string(TEXTO_FALTA_CLAVE));
  VK_TOMAR(auto lector, secretos::leer(*almacen, secretos::LECTOR));
  if (!lector) return fallo(std::string(TEXTO_FALTA_LECTOR));
  VK_TOMAR(auto transporte, stripe::TransporteHttp::nuevo(std::move(*clave), stripe::BASE));
  return Terminal(stripe::TerminalStripe::nuevo(std::move(transporte), lector->texto()));
}

}  // namespace

Resultado<Terminal> terminal_de(estado::Estado& e, std::string_view efecto) {
  Dispositivos& d = dispositivos(e);
  if (efecto == STRIPE) return terminal_stripe(e);
  if (efecto == STRIPE_LOCAL)
    return Terminal(stripe::TerminalStripe::nuevo(std::make_unique<stripe::TransporteCompartido>(d.stripe_local),
                                                  stripe::LECTOR_LOCAL));
  // This kind runs on the in-memory simulation in and out of practice mode.
  if (efecto == MERCADOPAGO_QR)
    return Terminal(mercadopago::TerminalQr::nuevo(std::make_unique<mercadopago::CompartidoMp>(d.qr_local),
                                                   mercadopago::COLECTOR_SIMULADO, mercadopago::SUCURSAL_SIMULADA,
                                                   mercadopago::CAJA_SIMULADA));
  if (efecto == SIMULADOR) return Terminal(std::make_unique<SimuladorCompartido>(d.simulador));
  if (efecto == NINGUNO) return fallo(std::string(TEXTO_SIN_TERMINAL));
  return fallo("terminal de pago desconocido: " + std::string(efecto));
}

Resultado<Terminal> self_terminal(estado::Estado& e, std::string_view tipo) {
  // Looked at before practice mode, so an installed factory gets the stored kind unmapped.
  if (const Dispositivos& d = dispositivos(e); d.fabrica) return d.fabrica(tipo);
  return terminal_de(e, en_efecto(tipo, en_prueba(e)));
}

// ---- commands ----

Resultado<void> acercar_tarjeta(std::string clave, ::comandos::Contexto& c) {
  // Worked out before the session is let go, and kept as its own string, because the station
  // record is read through it.
  const std::string tipo = en_efecto(c.equipo().terminal_pago, c.en_prueba());
  // The device is reached with no lock of the system held.
  c.soltar_sesion();
  // Each simulation has its own reader, so the card must go to the one the next charge will use.
  if (tipo == STRIPE_LOCAL) return dispositivos(c.estado).stripe_local->acercar(clave);
  if (tipo == SIMULADOR) return dispositivos(c.estado).simulador->acercar(clave);
  return fallo(std::string(TEXTO_NO_SIMULADO));
}

Resultado<void> retirar_tarjeta(::comandos::Contexto& c) {
  dispositivos(c.estado).simulador->retirar();
  return {};
}

Resultado<EstadoTerminal> estado_terminal(::comandos::Contexto& c) {
  const bool prueba = c.en_prueba();
  const std::string& guardado = c.equipo().terminal_pago;
  EstadoTerminal r;
  // With "stripe" stored, practice mode reports "stripe_local", simulated, with the three cards;
  // outside it the answer is "stripe", not simulated, with no cards.
  r.configurado = prueba ? en_efecto(guardado, true) : guardado;
  r.simulado = prueba || guardado == SIMULADOR || guardado == STRIPE_LOCAL;
  if (r.simulado) r.tarjetas = tarjetas_simuladas();
  return r;
}

Resultado<EstadoQr> estado_qr(::comandos::Contexto& c) {
  // The session lock is held to the end; the simulation's lock is taken inside it.
  auto orden = dispositivos(c.estado).qr_local->orden_pendiente();
  // No pending order is a normal answer: `esperando` false and an empty drawing.
  if (!orden) return EstadoQr{};
  VK_TOMAR(auto m, mercadopago::matriz_qr(std::string(mercadopago::PREFIJO_QR) + orden->referencia));
  return EstadoQr{true, orden->monto, m.ancho, std::move(m.modulos)};
}

Resultado<void> responder_qr(std::string respuesta, ::comandos::Contexto& c) {
  // The stored kind is enough here, since `en_efecto` leaves this one unchanged in both modes.
  if (c.equipo().terminal_pago != MERCADOPAGO_QR) return fallo(std::string(TEXTO_NO_QR));
  c.soltar_sesion();
  // Only the exact lower-case words count; anything else is no answer.
  dispositivos(c.estado).qr_local->responder(respuesta == "paga"      ? mercadopago::PAGA
                               : respuesta == "rechaza" ? mercadopago::RECHAZA
                                                        : mercadopago::SIN_RESPUESTA);
  return {};
}

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  // The card rows look at practice mode and let its lock go before the session lock: a charge in
  // progress waits on the very device these commands drive.
  static const Fila filas[] = {
      fila<&acercar_tarjeta>("acercar_tarjeta", VISTA_PRUEBA | S, "clave"),
      fila<&retirar_tarjeta>("retirar_tarjeta", ::comandos::NINGUNO),
      fila<&estado_terminal>("estado_terminal", VISTA_PRUEBA | S),
      fila<&estado_qr>("estado_qr", S),
      fila<&responder_qr>("responder_qr", S, "respuesta"),
  };
  // The returned span points into the static array, so it stays valid after the call.
  return filas;
}

}  // namespace terminales
