#pragma once
// The QR provider's in-store flow: an order is placed at one point of sale, the customer pays it
// by scanning its code, and the terminal polls the merchant-order search until the first payment
// is approved, refused or cancelled, or gives up. The only transport is the in-memory simulation
// held by `Estado` (`TransporteLocalMp`, reached through `CompartidoMp`), in and out of practice
// mode. `matriz_qr` draws a text as a QR symbol.
#include <atomic>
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
#include "cobros.hpp"
#include "terminales.hpp"

namespace mercadopago {

using Json = registro::Json;

inline constexpr std::string_view PROVEEDOR = terminales::MERCADOPAGO_QR;
inline constexpr std::string_view COLECTOR_SIMULADO = "colector-simulado";
inline constexpr std::string_view SUCURSAL_SIMULADA = "sucursal-simulada";
inline constexpr std::string_view CAJA_SIMULADA = "caja-simulada";
// The start of the text the pending order's code carries on screen; the order's reference follows.
inline constexpr std::string_view PREFIJO_QR = "00020101021243650016COM.MERCADOLIBRE";

inline constexpr int SONDEOS = 90;
inline constexpr std::chrono::seconds PAUSA{1};

inline constexpr std::string_view TEXTO_SIN_IMPORTE = "el cobro recibió una orden sin importe";
inline constexpr std::string_view TEXTO_SIN_REFERENCIA = "el cobro recibió una orden sin referencia de operación";
inline constexpr std::string_view TEXTO_IMPORTE = "Mercado Pago informó un importe distinto al pedido";
inline constexpr std::string_view TEXTO_SIN_PAGO = "el cliente no completó el pago";
inline constexpr std::string_view TEXTO_RECHAZADO = "el pago fue rechazado";
inline constexpr std::string_view TEXTO_NADA = "no hay nada que codificar";
inline constexpr std::string_view TEXTO_QR = "no se pudo generar el QR";

class TransporteMp {
 public:
  virtual ~TransporteMp() = default;
  virtual Resultado<Json> poner(std::string_view ruta, const Json& cuerpo) = 0;
  virtual Resultado<Json> obtener(std::string_view ruta) = 0;
  virtual void esperar(std::chrono::nanoseconds pausa) = 0;
};

// A number gives its JSON text (an integer its decimal digits), a string itself, anything else "".
std::string identificador(const Json* valor);
// A string gives itself, anything else "".
std::string texto(const Json* valor);
// Currency units as sent back: times 100, rounded half away from zero, saturated; 0 for a non-number.
std::int64_t centavos(const Json& valor);

class TerminalQr : public cobros::TerminalDePago {
 public:
  static std::unique_ptr<TerminalQr> nuevo(std::unique_ptr<TransporteMp> transporte, std::string_view colector,
                                           std::string_view sucursal, std::string_view caja);
  TerminalQr(std::unique_ptr<TransporteMp> transporte, std::string_view colector, std::string_view sucursal,
             std::string_view caja)
      : colector_(colector), sucursal_(sucursal), caja_(caja), transporte_(std::move(transporte)) {}
  std::string_view nombre() const override { return PROVEEDOR; }
  Resultado<cobros::Autorizacion> cobrar(const cobros::SolicitudCobro& solicitud) override;

 private:
  std::string colector_, sucursal_, caja_;
  std::unique_ptr<TransporteMp> transporte_;
};

// A QR symbol: its side in modules and the modules row by row from the top, true for dark; no
// quiet zone.
struct MatrizQr {
  std::uint32_t ancho = 0;
  std::vector<bool> modulos;
};
// Level M, the smallest version, segments chosen so that the encoding is shortest, no raising
// of the correction level, the mask of lowest penalty.
Resultado<MatrizQr> matriz_qr(std::string_view texto);

// ---- the local simulation ----

inline constexpr std::uint8_t PAGA = 0, RECHAZA = 1, SIN_RESPUESTA = 2;

struct Orden {
  std::string referencia;
  std::int64_t monto = 0;
};

class TransporteLocalMp {
 public:
  Resultado<Json> poner(const Json& cuerpo);
  Resultado<Json> obtener();
  // The order placed last, which stays after its charge; none also when its lock is unusable.
  std::optional<Orden> orden_pendiente();
  // The simulated customer's standing answer; dropped silently when its lock is unusable.
  void responder(std::uint8_t codigo);

 private:
  Cerrojo<std::uint8_t> respuesta_{std::string(terminales::TEXTO_OCUPADO), SIN_RESPUESTA};
  Cerrojo<std::optional<Orden>> orden_{std::string(terminales::TEXTO_OCUPADO)};
  std::atomic<std::uint64_t> ultimo_pago_{0};
};

class CompartidoMp : public TransporteMp {
 public:
  explicit CompartidoMp(std::shared_ptr<TransporteLocalMp> local) : local_(std::move(local)) {}
  Resultado<Json> poner(std::string_view, const Json& cuerpo) override { return local_->poner(cuerpo); }
  Resultado<Json> obtener(std::string_view) override { return local_->obtener(); }
  void esperar(std::chrono::nanoseconds) override {}

 private:
  std::shared_ptr<TransporteLocalMp> local_;
};

}  // namespace mercadopago
