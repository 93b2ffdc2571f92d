#pragma once
// A terminal station's side of the link with its central station: one signed HTTPS POST per
// call, accepted only from the server whose certificate has the pinned fingerprint; the sending
// of cash movements with the log of what the central station confirmed; the link request and the
// role change that the central station authorises.
//
// "envios-central.vlk" only grows: one `EnvioConfirmado` per movement the central station
// confirmed (taken in or already held). A movement is pending until one names it. Only an id of
// the batch just sent that the answer confirms is recorded, so a wrong or stale answer can never
// mark as sent a movement the central station does not hold.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include "base/registro.hpp"
#include "base/resultado.hpp"
#include "base/secreto.hpp"
#include "equipo.hpp"

namespace almacen { class Almacen; }
namespace comandos { class Contexto; struct Fila; }

namespace enlace {

inline constexpr std::string_view ARCHIVO = "envios-central.vlk";
inline constexpr std::string_view ETIQUETA = "velkora:envio-central:v1";
inline constexpr std::size_t POR_LOTE = 100;

inline constexpr std::string_view TEXTO_SIN_DIRECCION = "esta caja no tiene configurada la dirección de la central";
inline constexpr std::string_view TEXTO_DIRECCION = "la dirección de la central no es válida";
inline constexpr std::string_view TEXTO_SIN_HUELLA = "esta caja no tiene fijada la huella de la central";
inline constexpr std::string_view TEXTO_PREPARAR = "no se pudo preparar la conexión con la central";
inline constexpr std::string_view TEXTO_SIN_LLEGAR = "no se pudo llegar a la caja central";
inline constexpr std::string_view TEXTO_ILEGIBLE = "la central contestó algo que no se pudo leer";
inline constexpr std::string_view TEXTO_OTRA_HUELLA = "el certificado de la central no es el que fijó esta caja";
inline constexpr std::string_view TEXTO_LOTE = "no se pudo armar el lote";
inline constexpr std::string_view TEXTO_INTERPRETAR = "la central contestó algo que no se pudo interpretar";
// Test and fuzz builds (VELKORA_SOLO_LOCAL) refuse any address off this machine before connecting.
inline constexpr std::string_view TEXTO_SOLO_LOCAL = "esta compilación solo se conecta a direcciones de esta máquina";
inline constexpr std::string_view TEXTO_NO_TERMINAL = "esta máquina no es una caja adherida a una central";
inline constexpr std::string_view TEXTO_PEDIDO = "no se pudo armar el pedido";
inline constexpr std::string_view TEXTO_MISMO_PAPEL = "esta máquina ya está en ese papel";
inline constexpr std::string_view TEXTO_SIN_VINCULO = "esta máquina todavía no está vinculada a una central";

struct EnvioConfirmado {
  std::string movimiento_id;
  std::uint64_t momento = 0;
  static constexpr auto campos() {
    return std::tuple{registro::req("movimiento_id", &EnvioConfirmado::movimiento_id),
                      registro::req("momento", &EnvioConfirmado::momento)};
  }
};

struct Resumen {
  std::uint64_t enviados = 0, aceptados = 0, duplicados = 0, rechazados = 0, pendientes = 0;
  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("enviados", &Resumen::enviados), req("aceptados", &Resumen::aceptados),
                      req("duplicados", &Resumen::duplicados), req("rechazados", &Resumen::rechazados),
                      req("pendientes", &Resumen::pendientes)};
  }
  bool operator==(const Resumen&) const = default;
};

// "https://" + the cleaned address + the route, or the address's error text.
Resultado<std::string> url(std::string_view central, std::string_view ruta);
// One signed POST; the body of a 2xx answer, or the error text (the central's own refusal text
// word for word).
Resultado<std::string> pedir(std::string_view huella, std::string_view central, const equipo::Identificacion& identidad,
                             std::string_view ruta, std::string_view cuerpo);

std::unordered_set<std::string> confirmados(const almacen::Almacen& almacen);
std::uint64_t pendientes(const almacen::Almacen& almacen);
// Sends every pending movement in batches of 100, recording each batch's confirmations.
Resultado<Resumen> enviar_movimientos(almacen::Almacen& almacen, const equipo::Identificacion& identidad,
                                      std::string_view central, std::string_view huella);
// Records the confirmations of one batch at the time given: the ids of `aceptados`, then of
// `duplicados`, that are ids of the batch, each once; any other id is passed over. All of them
// in one append with one flush.
Resultado<void> anotar_confirmados(almacen::Almacen& almacen, std::unordered_set<std::string> del_lote,
                                   std::span<const std::string> aceptados, std::span<const std::string> duplicados,
                                   std::uint64_t momento);
Resultado<void> solicitar_vinculo(const equipo::Identificacion& identidad, std::string_view central,
                                  std::string_view huella, std::string_view nombre);
Resultado<void> autorizar_cambio_de_modo(const equipo::Identificacion& identidad, std::string_view central,
                                         std::string_view huella, std::string_view codigo, std::string_view rol);

// ---- commands ----
Resultado<Resumen> sincronizar_con_central(::comandos::Contexto& c);
Resultado<std::uint64_t> pendientes_de_envio(::comandos::Contexto& c);
Resultado<void> solicitar_vinculo_cmd(::comandos::Contexto& c);
Resultado<equipo::Equipo> cambiar_modo_con_central(Secreto codigo, std::string rol, ::comandos::Contexto& c);

std::span<const ::comandos::Fila> tabla();

}  // namespace enlace
