#pragma once
// Payments: the operation that makes one sale's charge happen at most once, the terminals that
// charge, and the evidence that proves a payment.
//
// "operaciones-caja.vlk" holds versions of operations: every change appends a whole new version,
// and the current operation of an identifier is its last version in file order. Only `estado`,
// `observacion` and `actualizado_en` ever change between versions, and only along the transition
// table of `marcar_operacion`; a mark is refused when the stored version is not the one the
// caller last received.
//
// "evidencias-cobro.vlk" and "eventos-proveedor.vlk" are logs of facts, not of versions: nothing
// in them is superseded and every look-up takes the first match in file order. At most one
// evidence exists per (proveedor, id_externo), and it belongs to the operation that got it first;
// at most one provider event per (proveedor, id_externo, payload_hash).
//
// Nothing here takes a lock of its own: the read-compare-append of every writer relies on the
// write lock that the sale commands hold for their whole run, the terminal's charge included.
//
// Never charge twice: whoever asks a terminal to charge goes through `cobrar_con_terminal`, which
// first looks for the operation's stored evidence and, when there is one, goes on with it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/registro.hpp"
#include "base/resultado.hpp"

namespace almacen { class Almacen; }

namespace cobros {

// ---- the terminal interface ----

// What a terminal is asked to charge; its texts are borrowed for the call.
struct SolicitudCobro {
  std::string_view moneda;
  std::string_view referencia;  // the operation identifier
  std::int64_t monto = 0;       // cents
};

// A terminal's answer. Its compact JSON, every key in this order even when empty, is the payload
// whose bytes the provider event hashes: the order is part of the stored evidence.
struct Autorizacion {
  std::string proveedor;
  std::string id_externo;
  bool aprobada = false;
  std::string motivo;
  std::int64_t monto_centavos = 0;
  std::string moneda;
  std::string marca;
  std::string tipo;
  std::string ultimos_cuatro;
  std::string codigo_autorizacion;
  std::string presentacion;
  std::string lector;

  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("proveedor", &Autorizacion::proveedor),
                      req("id_externo", &Autorizacion::id_externo),
                      req("aprobada", &Autorizacion::aprobada),
                      req("motivo", &Autorizacion::motivo),
                      req("monto_centavos", &Autorizacion::monto_centavos),
                      req("moneda", &Autorizacion::moneda),
                      req("marca", &Autorizacion::marca),
                      req("tipo", &Autorizacion::tipo),
                      req("ultimos_cuatro", &Autorizacion::ultimos_cuatro),
                      req("codigo_autorizacion", &Autorizacion::codigo_autorizacion),
                      req("presentacion", &Autorizacion::presentacion),
                      req("lector", &Autorizacion::lector)};
  }
  bool operator==(const Autorizacion&) const = default;
};

// One way of charging a card or QR sale. A terminal object lives for one charge; what outlives a
// charge (the card on a simulated reader, a simulation's intents and orders) lives in `Estado`.
// `cobrar` blocks until the outcome is known: an approval, a refusal by the issuer (an answer with
// `aprobada` false, not an error) or one error text when there is no outcome.
class TerminalDePago {
 public:
  virtual ~TerminalDePago() = default;
  virtual std::string_view nombre() const = 0;
  virtual Resultado<Autorizacion> cobrar(const SolicitudCobro& solicitud) = 0;
};

inline constexpr std::string_view TEXTO_SIN_REFERENCIA = "el terminal recibió una orden sin referencia de operación";
inline constexpr std::string_view TEXTO_SIN_IMPORTE = "el terminal recibió una orden sin importe";

// ---- the operation ----

inline constexpr std::string_view ARCHIVO_OPERACIONES = "operaciones-caja.vlk";
inline constexpr std::string_view ETIQUETA_OPERACION = "velkora:operacion-caja:v1";

inline constexpr std::string_view PENDIENTE = "pendiente";
inline constexpr std::string_view VERIFICADO = "verificado";
inline constexpr std::string_view OBSERVADO = "observado_sin_confirmar";
inline constexpr std::string_view REGISTRADO = "registrado";

inline constexpr std::string_view EFECTIVO = "Efectivo";
inline constexpr std::string_view DEBITO = "Débito";
inline constexpr std::string_view CREDITO = "Crédito";
inline constexpr std::string_view QR = "QR";

// The observations the sale road writes.
inline constexpr std::string_view NOTA_VERIFICADO = "evidencia exacta confirmada";
inline constexpr std::string_view NOTA_REGISTRADO = "venta, movimiento y stock guardados";
inline constexpr std::string_view NOTA_RECUPERADO = "cierre recuperado y verificado";
// How much of an observation is kept, in characters.
inline constexpr std::size_t LARGO_OBSERVACION = 160;

inline constexpr std::string_view TEXTO_ID_INVALIDO = "el identificador de la operación no es válido";
inline constexpr std::string_view TEXTO_IMPORTE_CERO = "el importe tiene que ser mayor que cero";
inline constexpr std::string_view TEXTO_MONEDA = "la moneda de la operación no es válida";
inline constexpr std::string_view TEXTO_MEDIO = "el medio de pago no es válido";
inline constexpr std::string_view TEXTO_EFECTIVO_POR_TERMINAL = "el efectivo no pasa por el terminal";
inline constexpr std::string_view TEXTO_SIN_TERMINAL = "hace falta un terminal de pago configurado para cobrar sin efectivo";
inline constexpr std::string_view TEXTO_OTRA_OPERACION = "ese identificador ya pertenece a otra operación";
inline constexpr std::string_view TEXTO_ESTADO = "el estado de la operación no es válido";
inline constexpr std::string_view TEXTO_NO_EXISTE = "la operación no existe";
inline constexpr std::string_view TEXTO_CAMBIO = "la operación cambió mientras se verificaba";
inline constexpr std::string_view TEXTO_TRANSICION = "la transición de estado de la operación no es válida";

struct OperacionCobro {
  std::string id;
  std::string estado;
  std::int64_t monto_centavos = 0;
  std::string moneda;
  std::string medio;
  std::string usuario_id;
  std::string terminal_id;
  std::uint64_t creado_en = 0;
  std::uint64_t actualizado_en = 0;
  std::string observacion;

  static constexpr auto campos() {
    using registro::opc;
    using registro::req;
    return std::tuple{req("id", &OperacionCobro::id),
                      req("estado", &OperacionCobro::estado),
                      req("monto_centavos", &OperacionCobro::monto_centavos),
                      req("moneda", &OperacionCobro::moneda),
                      req("medio", &OperacionCobro::medio),
                      req("usuario_id", &OperacionCobro::usuario_id),
                      req("terminal_id", &OperacionCobro::terminal_id),
                      req("creado_en", &OperacionCobro::creado_en),
                      req("actualizado_en", &OperacionCobro::actualizado_en),
                      opc("observacion", &OperacionCobro::observacion)};
  }
  bool operator==(const OperacionCobro&) const = default;
};

// Starts the operation, or resumes it as it stands when the identifier already has one with the
// same amount, currency, method, user and station (then nothing is written). `por_terminal`: the
// charge goes through a payment terminal.
Resultado<OperacionCobro> iniciar_operacion(almacen::Almacen& almacen, std::string_view id, std::int64_t monto_centavos,
                                            std::string_view moneda, std::string_view medio,
                                            std::string_view usuario_id, std::string_view terminal_id,
                                            bool por_terminal);
// Moves the operation the caller last received (`instantanea`) to a new state with a note.
Resultado<OperacionCobro> marcar_operacion(almacen::Almacen& almacen, const OperacionCobro& instantanea,
                                           std::string_view nuevo_estado, std::string_view observacion);
// The current version of every operation. Damaged records are skipped; a log that exists but
// cannot be read is an error, not an empty list.
Resultado<std::map<std::string, OperacionCobro, std::less<>>> operaciones_actuales(const almacen::Almacen& almacen);
Resultado<std::optional<OperacionCobro>> operacion_actual(const almacen::Almacen& almacen, std::string_view id);

// ---- evidence ----

inline constexpr std::string_view ARCHIVO_EVIDENCIAS = "evidencias-cobro.vlk";
inline constexpr std::string_view ETIQUETA_EVIDENCIA = "velkora:evidencia-cobro:v1";

inline constexpr std::string_view PROVEEDOR_EFECTIVO = "efectivo";
inline constexpr std::string_view PREFIJO_TERMINAL = "terminal:";
inline constexpr std::string_view ESTADO_EFECTIVO = "confirmado_por_cajero";
inline constexpr std::string_view PREFIJO_APROBADA = "aprobada:";

inline constexpr std::string_view TEXTO_EFECTIVO_MEDIO = "la evidencia en efectivo no corresponde al medio elegido";
inline constexpr std::string_view TEXTO_NO_ALCANZA = "el importe recibido no alcanza el total de la operación";
inline constexpr std::string_view TEXTO_OTRO_RECIBIDO = "la operación ya tiene otro importe recibido";
inline constexpr std::string_view TEXTO_CAMBIO_RANGO = "el cambio está fuera de rango";
inline constexpr std::string_view TEXTO_PAGO_AJENO = "ese pago externo ya está asociado a otra operación";

struct EvidenciaCobro {
  std::string id;
  std::string operacion_id;
  std::string proveedor;
  std::string id_externo;
  std::string estado_externo;
  std::int64_t monto_centavos = 0;
  std::string moneda;
  std::string cuenta_id;
  std::string cuenta_destino;
  std::string tipo_pago;
  std::string marca_tarjeta;
  std::string ultimos_cuatro;
  std::uint32_t cuotas = 0;
  std::int64_t importe_recibido_centavos = 0;
  std::int64_t cambio_centavos = 0;
  std::string payload_hash;
  std::uint64_t verificado_en = 0;

  static constexpr auto campos() {
    using registro::opc;
    using registro::req;
    return std::tuple{req("id", &EvidenciaCobro::id),
                      req("operacion_id", &EvidenciaCobro::operacion_id),
                      req("proveedor", &EvidenciaCobro::proveedor),
                      req("id_externo", &EvidenciaCobro::id_externo),
                      req("estado_externo", &EvidenciaCobro::estado_externo),
                      req("monto_centavos", &EvidenciaCobro::monto_centavos),
                      req("moneda", &EvidenciaCobro::moneda),
                      opc("cuenta_id", &EvidenciaCobro::cuenta_id),
                      opc("cuenta_destino", &EvidenciaCobro::cuenta_destino),
                      opc("tipo_pago", &EvidenciaCobro::tipo_pago),
                      opc("marca_tarjeta", &EvidenciaCobro::marca_tarjeta),
                      opc("ultimos_cuatro", &EvidenciaCobro::ultimos_cuatro),
                      opc("cuotas", &EvidenciaCobro::cuotas),
                      opc("importe_recibido_centavos", &EvidenciaCobro::importe_recibido_centavos),
                      opc("cambio_centavos", &EvidenciaCobro::cambio_centavos),
                      opc("payload_hash", &EvidenciaCobro::payload_hash),
                      req("verificado_en", &EvidenciaCobro::verificado_en)};
  }
  bool operator==(const EvidenciaCobro&) const = default;
};

// Cash counted by the cashier: stored once per operation; the same amount again gives the first
// evidence back, another amount is refused.
Resultado<EvidenciaCobro> verificar_efectivo(almacen::Almacen& almacen, const OperacionCobro& operacion,
                                             std::int64_t importe_recibido_centavos);
// The first evidence of (proveedor, id_externo): none, the one of this operation, or the refusal
// "ese pago externo ya está asociado a otra operación".
Resultado<std::optional<EvidenciaCobro>> evidencia_existente(const almacen::Almacen& almacen,
                                                             std::string_view proveedor, std::string_view id_externo,
                                                             std::string_view operacion_id);
// The operation's first evidence, or none. A log that cannot be read is an error: read as empty
// it would send a paid operation to the terminal again.
Resultado<std::optional<EvidenciaCobro>> evidencia_de_operacion(const almacen::Almacen& almacen,
                                                                std::string_view operacion_id);

// ---- a terminal's answer ----

inline constexpr std::string_view ARCHIVO_EVENTOS = "eventos-proveedor.vlk";
inline constexpr std::string_view ETIQUETA_EVENTO = "velkora:evento-proveedor:v1";

inline constexpr std::string_view TEXTO_CONSERVAR = "no se pudo conservar la respuesta del terminal";
inline constexpr std::string_view TEXTO_TERMINAL_MEDIO = "el cobro con terminal no corresponde al medio elegido";
inline constexpr std::string_view TEXTO_RECHAZO = "el emisor rechazó la operación";
inline constexpr std::string_view TEXTO_SIN_FONDOS = "la tarjeta no tiene fondos suficientes";
inline constexpr std::string_view TEXTO_OTRO_IMPORTE = "el terminal autorizó un importe distinto al de la operación";
inline constexpr std::string_view TEXTO_OTRA_MONEDA = "el terminal autorizó en otra moneda";
inline constexpr std::string_view MOTIVO_SIN_FONDOS = "fondos_insuficientes";

struct EventoProveedor {
  std::string id;
  std::string proveedor;
  std::string id_externo;
  std::string payload_minimizado_hex;
  std::string payload_hash;
  std::uint16_t estado_http = 0;
  std::uint64_t recibido_en = 0;

  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("id", &EventoProveedor::id),
                      req("proveedor", &EventoProveedor::proveedor),
                      req("id_externo", &EventoProveedor::id_externo),
                      req("payload_minimizado_hex", &EventoProveedor::payload_minimizado_hex),
                      req("payload_hash", &EventoProveedor::payload_hash),
                      req("estado_http", &EventoProveedor::estado_http),
                      req("recibido_en", &EventoProveedor::recibido_en)};
  }
};

// The payload of an answer: its compact JSON in field order, the bytes that are hashed.
std::string payload(const Autorizacion& a);
// The payload with the members that may carry personal data removed, written back with its keys
// sorted; empty when it cannot be parsed or written.
std::string payload_minimizado(std::string_view payload);

// Keeps the answer as a provider event (once per distinct answer), then checks it against the
// operation and stores the terminal evidence (once per external payment).
Resultado<EvidenciaCobro> verificar_terminal(almacen::Almacen& almacen, const OperacionCobro& operacion,
                                             const Autorizacion& respuesta);

using FabricaTerminal = std::function<Resultado<std::unique_ptr<TerminalDePago>>()>;

// The card or QR charge of an operation that is "pendiente" or "observado_sin_confirmar". An
// operation that already has stored evidence goes on with it: the terminal is not even built.
// Otherwise the terminal is built, asked to charge once, and its answer verified and stored.
// The caller marks the operation by the outcome.
Resultado<EvidenciaCobro> cobrar_con_terminal(almacen::Almacen& almacen, const OperacionCobro& operacion,
                                              const FabricaTerminal& fabrica);

// ---- the summary of a recorded sale ----

// The entry mode and the authorisation code carried by a terminal's evidence state
// ("aprobada:{mode}:{code}[:...]"); both empty for any other state.
struct DatosAprobacion {
  std::string presentacion;
  std::string codigo_autorizacion;
};
DatosAprobacion datos_aprobacion(std::string_view estado_externo);

struct ResumenCobro {
  std::string proveedor;
  std::string marca;
  std::string tipo;
  std::string ultimos_cuatro;
  std::string autorizacion;
  std::string presentacion;

  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("proveedor", &ResumenCobro::proveedor), req("marca", &ResumenCobro::marca),
                      req("tipo", &ResumenCobro::tipo),           req("ultimos_cuatro", &ResumenCobro::ultimos_cuatro),
                      req("autorizacion", &ResumenCobro::autorizacion),
                      req("presentacion", &ResumenCobro::presentacion)};
  }
  bool operator==(const ResumenCobro&) const = default;

  static ResumenCobro de(const EvidenciaCobro& evidencia);
};

}  // namespace cobros
