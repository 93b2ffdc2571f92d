#pragma once
// The card-terminal provider: a charge is a payment intent handed to a card reader, polled until
// the reader succeeds or fails, then read back. The flow talks to the provider only through
// `Transporte`: over HTTPS (`TransporteHttp`) or against the in-memory simulation held by
// `Estado` (`TransporteLocal`, reached through `TransporteCompartido`).
//
// Never charge twice: the intent of an operation is created with the operation as idempotency
// key, so a retry gets the same intent back instead of a second one that could be charged too;
// an intent that already succeeded is read back, not handed to the reader again. An approval
// counts only for our own intent. After the reader was asked to process, a charge that ends
// without an outcome asks the provider to cancel the reader's action, so a card tapped late
// is not charged for a sale the till gave up on.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cerrojo.hpp"
#include "base/registro.hpp"
#include "base/resultado.hpp"
#include "base/secreto.hpp"
#include "cobros.hpp"
#include "terminales.hpp"

namespace stripe {

using Json = registro::Json;
using Campos = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view PROVEEDOR = terminales::STRIPE;
// The provider's API; tests reach another address only through `TransporteHttp::nuevo`.
inline constexpr std::string_view BASE = "https://api.stripe.com";
inline constexpr std::string_view LECTOR_LOCAL = "tmr_simulado_mostrador";

inline constexpr int SONDEOS = 40;
inline constexpr std::chrono::milliseconds PAUSA{250};

inline constexpr std::string_view TEXTO_SIN_ID = "Stripe no devolvió el identificador del cobro";
inline constexpr std::string_view TEXTO_A_TIEMPO = "el lector no contestó a tiempo";
inline constexpr std::string_view TEXTO_SIN_TARJETA = "Stripe no informó los datos de la tarjeta";
inline constexpr std::string_view TEXTO_IMPORTE = "Stripe informó un importe distinto al pedido";
inline constexpr std::string_view TEXTO_NO_CONFIRMADO = "Stripe no confirmó el cobro";
inline constexpr std::string_view TEXTO_LECTOR_INVALIDO = "el identificador del lector no es válido";
inline constexpr std::string_view TEXTO_SIN_CANCELAR = "; no se pudo cancelar la acción del lector: ";

// The way to the provider. `idempotencia`, when not empty, makes a repeated request with the
// same key answer what the first one did.
class Transporte {
 public:
  virtual ~Transporte() = default;
  virtual Resultado<Json> publicar(std::string_view ruta, const Campos& campos, std::string_view idempotencia) = 0;
  virtual Resultado<Json> obtener(std::string_view ruta) = 0;
  virtual void esperar(std::chrono::nanoseconds pausa) = 0;
};

// A member that is a JSON text gives it; anything else (absent included) the empty text.
std::string texto(const Json& j, std::string_view puntero);

class TerminalStripe : public cobros::TerminalDePago {
 public:
  static std::unique_ptr<TerminalStripe> nuevo(std::unique_ptr<Transporte> transporte, std::string_view lector);
  TerminalStripe(std::unique_ptr<Transporte> transporte, std::string_view lector)
      : transporte_(std::move(transporte)), lector_(lector) {}
  std::string_view nombre() const override { return PROVEEDOR; }
  Resultado<cobros::Autorizacion> cobrar(const cobros::SolicitudCobro& solicitud) override;

 private:
  Resultado<cobros::Autorizacion> leer_aprobacion(const cobros::SolicitudCobro& s, const std::string& intento);
  std::unique_ptr<Transporte> transporte_;
  std::string lector_;
};

// ---- HTTPS ----

inline constexpr std::string_view TEXTO_CLAVE_LOCAL = "la clave local de prueba no se manda por la red";
inline constexpr std::string_view TEXTO_CLAVE_FORMATO = "la clave de Stripe no tiene un formato válido";
inline constexpr std::string_view TEXTO_PREPARAR = "no se pudo preparar la conexión con Stripe";
inline constexpr std::string_view TEXTO_LLEGAR = "no se pudo llegar a Stripe";
inline constexpr std::string_view TEXTO_LEER = "Stripe contestó algo que no se pudo leer";
inline constexpr std::string_view TEXTO_INTERPRETAR = "Stripe contestó algo que no se pudo interpretar";
inline constexpr std::string_view TEXTO_RECHAZO = "Stripe rechazó la operación";

// What tests change; production uses the defaults.
struct OpcionesHttp {
  std::string ca;  // a file of root certificates instead of the system's
  std::chrono::milliseconds conexion{5000};
  std::chrono::milliseconds total{20000};
};

// One new client per request, no redirects, the key only as the bearer token to `base`.
class TransporteHttp : public Transporte {
 public:
  static Resultado<std::unique_ptr<TransporteHttp>> nuevo(Secreto clave, std::string_view base,
                                                          OpcionesHttp opciones = {});
  Resultado<Json> publicar(std::string_view ruta, const Campos& campos, std::string_view idempotencia) override;
  Resultado<Json> obtener(std::string_view ruta) override;
  void esperar(std::chrono::nanoseconds pausa) override;

  // An answer's status and body as JSON, or the provider's refusal.
  static Resultado<Json> leer(long estado, std::string_view cuerpo);

 private:
  TransporteHttp(Secreto clave, std::string base, OpcionesHttp opciones)
      : clave_(std::move(clave)), base_(std::move(base)), opciones_(std::move(opciones)) {}
  Resultado<Json> pedir(std::string_view ruta, const Campos* campos, std::string_view idempotencia);
  Secreto clave_;
  std::string base_;
  OpcionesHttp opciones_;
};

// ---- the local simulation ----

inline constexpr std::string_view TEXTO_LOCAL_OCUPADO = "el Stripe local está ocupado";
inline constexpr std::string_view TEXTO_COBRO_NO_EXISTE = "ese cobro no existe";
inline constexpr std::string_view TEXTO_SIN_LECTURA = "ese cobro no llegó a leer una tarjeta";

struct CobroLocal {
  std::string id;
  std::int64_t monto = 0;
  std::string moneda;
  std::optional<std::string> tarjeta;
  std::string idempotencia;
};

// The provider's few resources that a charge uses, in memory, from start-up to the end of the run.
class TransporteLocal {
 public:
  Resultado<void> acercar(std::string_view clave) { return lector_.acercar(clave); }
  Resultado<Json> publicar(std::string_view ruta, const Campos& campos, std::string_view idempotencia);
  Resultado<Json> obtener(std::string_view ruta);

 private:
  Resultado<Json> crear(const Campos& campos, std::string_view idempotencia);
  Resultado<Json> entregar(std::string_view lector, const Campos& campos);
  Resultado<Json> estado_lector();
  Resultado<Json> leer_intento(std::string_view id);

  terminales::Lector lector_;
  struct Cobros {
    std::vector<CobroLocal> lista;  // creation order, only appended to
    std::size_t en_lector = 0;      // the intent the reader's state is about: the last created or handed over
  };
  Cerrojo<Cobros> cobros_{std::string(TEXTO_LOCAL_OCUPADO)};
};

class TransporteCompartido : public Transporte {
 public:
  explicit TransporteCompartido(std::shared_ptr<TransporteLocal> local) : local_(std::move(local)) {}
  Resultado<Json> publicar(std::string_view ruta, const Campos& campos, std::string_view idempotencia) override {
    return local_->publicar(ruta, campos, idempotencia);
  }
  Resultado<Json> obtener(std::string_view ruta) override { return local_->obtener(ruta); }
  void esperar(std::chrono::nanoseconds) override {}

 private:
  std::shared_ptr<TransporteLocal> local_;
};

}  // namespace stripe
