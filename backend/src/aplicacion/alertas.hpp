#pragma once
// The configuration check: what a station is missing or should review in its setup (payment
// terminal and credentials, the local reader driver, serial devices, deduction rates, the link
// to the central station, its role, the business name). It only reads; nothing is stored.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/registro.hpp"
#include "base/resultado.hpp"

namespace almacen { class Almacen; }
namespace comandos { class Contexto; struct Fila; }

namespace alertas {

inline constexpr std::string_view FALTA = "falta";
inline constexpr std::string_view AVISO = "aviso";
inline constexpr std::string_view BIEN = "bien";

// How long the probe of the local reader driver waits for its connection.
inline constexpr std::chrono::milliseconds ESPERA_DRIVER{500};

struct Alerta {
  std::string clave;
  std::string nivel;
  std::string detalle;
  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("clave", &Alerta::clave), req("nivel", &Alerta::nivel), req("detalle", &Alerta::detalle)};
  }
  bool operator==(const Alerta&) const = default;
};

Alerta alerta(std::string_view clave, std::string_view nivel, std::string_view detalle);

// Whether something accepts a TCP connection at 127.0.0.1 on that port within the wait; the
// connection is closed at once, nothing sent.
bool driver_responde(std::uint16_t puerto, std::chrono::milliseconds espera = ESPERA_DRIVER);

// Every alert in the order of the checks. Never fails: what cannot be read counts as missing.
// The serial devices are looked for in `dispositivos` (tests point it elsewhere).
std::vector<Alerta> revisar(almacen::Almacen& almacen, const std::filesystem::path& dispositivos = "/dev");

// ---- command ----
Resultado<std::vector<Alerta>> revisar_configuracion(::comandos::Contexto& c);

std::span<const ::comandos::Fila> tabla();

}  // namespace alertas
