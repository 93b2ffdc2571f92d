#pragma once
// The station record `Equipo` (every setting of the station) and the station identity
// `Identificacion` (its Ed25519 key pair; the public key is the station identifier).
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "base/registro.hpp"
#include "base/resultado.hpp"
#include "base/secreto.hpp"

namespace almacen { class Almacen; }

namespace equipo {

inline constexpr std::string_view ARCHIVO = "equipo.vlk";
inline constexpr std::string_view ETIQUETA = "velkora:equipo:v1";
inline constexpr std::string_view ARCHIVO_IDENTIDAD = "identidad.vlk";
inline constexpr std::string_view ETIQUETA_IDENTIDAD = "velkora:identidad:v1";

inline constexpr std::string_view ROL_SIN_DEFINIR = "sin-definir";
inline constexpr std::string_view ROL_CENTRAL = "central";
inline constexpr std::string_view ROL_TERMINAL = "terminal";

inline std::string idioma_por_defecto() { return "es"; }
inline std::string moneda_por_defecto() { return "ARS"; }
inline std::string terminal_por_defecto() { return "ninguno"; }
inline std::string impuesto_por_defecto() { return "incluido"; }
inline std::string pantalla_por_defecto() { return "auto"; }

struct Equipo {
  std::string nombre;
  std::string negocio;
  std::string rol = "sin-definir";
  std::uint16_t puerto = 7317;
  std::string central;
  std::string huella_central;
  std::string idioma = idioma_por_defecto();
  std::string moneda = moneda_por_defecto();
  std::string terminal_pago = terminal_por_defecto();
  std::string lector_marca;
  std::uint16_t lector_puerto = 0;
  std::string modo_impuesto = impuesto_por_defecto();
  std::string modo_pantalla = pantalla_por_defecto();
  std::uint64_t guardado_en = 0;

  static constexpr auto campos() {
    using registro::opc;
    using registro::req;
    return std::tuple{req("nombre", &Equipo::nombre),
                      req("negocio", &Equipo::negocio),
                      req("rol", &Equipo::rol),
                      req("puerto", &Equipo::puerto),
                      req("central", &Equipo::central),
                      req("huella_central", &Equipo::huella_central),
                      opc("idioma", &Equipo::idioma),
                      opc("moneda", &Equipo::moneda),
                      opc("terminal_pago", &Equipo::terminal_pago),
                      opc("lector_marca", &Equipo::lector_marca),
                      opc("lector_puerto", &Equipo::lector_puerto),
                      opc("modo_impuesto", &Equipo::modo_impuesto),
                      opc("modo_pantalla", &Equipo::modo_pantalla),
                      req("guardado_en", &Equipo::guardado_en)};
  }
  bool operator==(const Equipo&) const = default;
};

// The checks of a save, in order; no field is trimmed or changed.
Resultado<void> validar(const Equipo& e);
// The last readable record of the store's "equipo.vlk", or the defaults; never fails.
Equipo leer_equipo(almacen::Almacen& almacen);
// The same, except that a record that exists but of which nothing opens is the store's error, not
// the defaults: what a guard must not take for "not a terminal".
Resultado<Equipo> leer_equipo_exigente(almacen::Almacen& almacen);
// Checks, stamps `guardado_en` with the clock and appends; gives the record as appended.
Resultado<Equipo> guardar_equipo(almacen::Almacen& almacen, Equipo e);

// ---- Station identity ----

struct Identidad {
  std::string secreta;
  std::string publica;
  std::uint64_t creada_en = 0;
  static constexpr auto campos() {
    return std::tuple{registro::req("secreta", &Identidad::secreta), registro::req("publica", &Identidad::publica),
                      registro::req("creada_en", &Identidad::creada_en)};
  }
};

class Identificacion {
 public:
  // The station identifier: the public key as 64 lowercase hexadecimal characters.
  std::string publica;

  // Loads the station identity from the store, creating and storing one when "identidad.vlk"
  // holds no record. A log that holds records none of which opens is an error: a new identity
  // would silently be a new station to every link and assigned cashier.
  static Resultado<Identificacion> cargar(almacen::Almacen& almacen);
  // The first-run setup makes a new data key, so nothing sealed before it can open: it takes a
  // new identity when none opens under that key.
  static Resultado<Identificacion> cargar_o_crear(almacen::Almacen& almacen);
  // From the 32-byte private key (the seed of RFC 8032).
  static Resultado<Identificacion> desde_secreta(std::span<const std::uint8_t> secreta);

  // Ed25519 signature of the bytes, 128 lowercase hexadecimal characters.
  std::string firmar(std::span<const std::uint8_t> mensaje) const;
  std::string firmar(std::string_view mensaje) const;

 private:
  std::shared_ptr<EVP_PKEY> clave_;  // freeing an Ed25519 key wipes its private half
};

// True only for a valid Ed25519 signature of exactly these bytes under that public key.
bool firma_valida(std::string_view publica, std::span<const std::uint8_t> mensaje, std::string_view firma);
bool firma_valida(std::string_view publica, std::string_view mensaje, std::string_view firma);

}  // namespace equipo

namespace comandos { class Contexto; struct Fila; }

// Reading and saving the station record from the interface. Any signed-in user may do both;
// saving is audited and cannot move a station that is already central or terminal to another role.
namespace equipo::comandos {


inline constexpr std::string_view TEXTO_PAPEL = "el papel de esta máquina se cambia con el código de la caja central";

Resultado<equipo::Equipo> leer_equipo(::comandos::Contexto& c);
Resultado<equipo::Equipo> guardar_equipo(equipo::Equipo nuevo, ::comandos::Contexto& c);

std::span<const ::comandos::Fila> tabla();

}  // namespace equipo::comandos
