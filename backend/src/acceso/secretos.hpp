#pragma once
// The card-terminal provider's credentials (its secret API key and the card reader's
// identifier), sealed in "secretos.vlk". A value goes in and never comes back out to the
// interface: only whether each is set, by whom and when.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/registro.hpp"
#include "base/resultado.hpp"
#include "base/secreto.hpp"

namespace almacen { class Almacen; }
namespace comandos { class Contexto; struct Fila; }

namespace secretos {

inline constexpr std::string_view ARCHIVO = "secretos.vlk";
inline constexpr std::string_view ETIQUETA = "velkora:secreto:v1";

inline constexpr std::string_view CLAVE = "stripe_clave";
inline constexpr std::string_view LECTOR = "stripe_lector";
// The order of every listing.
inline constexpr std::array<std::string_view, 2> NOMBRES{CLAVE, LECTOR};

inline constexpr std::string_view PREFIJO_PRUEBA = "sk_test_";
inline constexpr std::string_view PREFIJO_REAL = "sk_live_";
// The made-up key of the local simulation of the provider.
inline constexpr std::string_view MARCA_LOCAL = "sk_test_local_";
inline constexpr std::string_view PREFIJO_LECTOR = "tmr_";
inline constexpr std::size_t LARGO_MAXIMO = 512;
inline constexpr std::size_t LARGO_MINIMO_CLAVE = 20;

inline constexpr std::string_view TEXTO_DESCONOCIDO = "ese secreto no existe en este equipo";
inline constexpr std::string_view TEXTO_LARGO = "el valor es demasiado largo";
inline constexpr std::string_view TEXTO_BANCO = "esa es la clave del banco de pruebas, no una de Stripe";
inline constexpr std::string_view TEXTO_INCOMPLETA = "esa clave está incompleta";

// One stored version of a secret. Its value is wiped whenever the record lets go of it.
struct Registro {
  std::string nombre;
  std::string valor;  // trimmed; empty: forgotten
  std::string actualizado_por;
  std::uint64_t momento = 0;

  Registro() = default;
  Registro(Registro&& o) noexcept;
  Registro& operator=(Registro&& o) noexcept;
  Registro(const Registro&) = delete;
  Registro& operator=(const Registro&) = delete;
  ~Registro();

  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("nombre", &Registro::nombre), req("valor", &Registro::valor),
                      req("actualizado_por", &Registro::actualizado_por), req("momento", &Registro::momento)};
  }
};

struct SecretoVisible {
  std::string nombre;
  bool configurado = false;
  std::string actualizado_por;
  std::uint64_t momento = 0;
  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("nombre", &SecretoVisible::nombre), req("configurado", &SecretoVisible::configurado),
                      req("actualizado_por", &SecretoVisible::actualizado_por),
                      req("momento", &SecretoVisible::momento)};
  }
  bool operator==(const SecretoVisible&) const = default;
};

// The checks of a value for a name, in order, on the value already trimmed.
Resultado<void> validar(std::string_view nombre, std::string_view recortado);

// The latest record of each name. A log that exists but cannot be read is an error.
Resultado<std::map<std::string, Registro, std::less<>>> actuales(const almacen::Almacen& almacen);
// The current value; nothing when never set or forgotten.
Resultado<std::optional<Secreto>> leer(const almacen::Almacen& almacen, std::string_view nombre);
Resultado<std::vector<SecretoVisible>> estado(const almacen::Almacen& almacen);
Resultado<SecretoVisible> guardar(almacen::Almacen& almacen, std::string_view nombre, Secreto valor,
                                  std::string_view actualizado_por);
Resultado<SecretoVisible> olvidar(almacen::Almacen& almacen, std::string_view nombre, std::string_view actualizado_por);

// ---- commands ----
Resultado<std::vector<SecretoVisible>> estado_secretos(::comandos::Contexto& c);
Resultado<SecretoVisible> guardar_secreto(std::string nombre, Secreto valor, ::comandos::Contexto& c);
Resultado<SecretoVisible> olvidar_secreto(std::string nombre, ::comandos::Contexto& c);

std::span<const ::comandos::Fila> tabla();

}  // namespace secretos
