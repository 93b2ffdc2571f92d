#pragma once
// The data key and its wrappings under access codes and the recovery code (the key file
// "clave.vlk"), the rules of access and recovery codes, and the session with its commands.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/registro.hpp"
#include "base/resultado.hpp"
#include "base/secreto.hpp"
#include "usuarios.hpp"

namespace almacen { class Almacen; }
namespace comandos { class Contexto; struct Fila; }

namespace acceso {

inline constexpr std::string_view ARCHIVO = "clave.vlk";
inline constexpr std::string_view ETIQUETA = "velkora:clave:v1";
inline constexpr std::size_t LARGO_CLAVE = 32;
inline constexpr std::size_t LARGO_CODIGO = 12;

inline constexpr std::string_view TIPO_USUARIO = "usuario";
inline constexpr std::string_view TIPO_RECUPERACION = "recuperacion";

inline constexpr std::string_view TEXTO_NO_ABRE = "ese código no abre esta caja";
inline constexpr std::string_view TEXTO_SIN_PERSONAS = "no se puede dejar el equipo sin ninguna persona que lo abra";
inline constexpr std::string_view TEXTO_SIN_RECUPERACION = "este equipo no tiene código de recuperación";
inline constexpr std::string_view TEXTO_RECUPERACION_NO_ABRE = "el código de recuperación no abre este equipo";
inline constexpr std::string_view TEXTO_DANADO = "el archivo de clave está dañado";

struct Envoltura {
  std::string tipo;
  std::string referencia;
  std::string sal;
  std::uint32_t memoria_kib = 0;
  std::uint32_t iteraciones = 0;
  std::uint32_t paralelismo = 0;
  std::string nonce;
  std::string cifrado;
  static constexpr auto campos() {
    return std::tuple{registro::req("tipo", &Envoltura::tipo),
                      registro::req("referencia", &Envoltura::referencia),
                      registro::req("sal", &Envoltura::sal),
                      registro::req("memoria_kib", &Envoltura::memoria_kib),
                      registro::req("iteraciones", &Envoltura::iteraciones),
                      registro::req("paralelismo", &Envoltura::paralelismo),
                      registro::req("nonce", &Envoltura::nonce),
                      registro::req("cifrado", &Envoltura::cifrado)};
  }
};

struct ArchivoClave {
  std::uint8_t version = 1;
  std::vector<Envoltura> envolturas;
  static constexpr auto campos() {
    return std::tuple{registro::req("version", &ArchivoClave::version),
                      registro::req("envolturas", &ArchivoClave::envolturas)};
  }
};

// Argon2id cost of one wrapping.
struct Parametros {
  std::uint32_t memoria_kib;
  std::uint32_t iteraciones;
  std::uint32_t paralelismo;
};
inline constexpr Parametros PARAMETROS_USUARIO{65536, 3, 1};
inline constexpr Parametros PARAMETROS_OTROS{19456, 2, 1};  // recovery wrapping and verifiers
// The cost a new wrapping gets: PARAMETROS_USUARIO for a user's, PARAMETROS_OTROS otherwise. A weak
// symbol: the fuzz targets link a cheap one of their own, as a fuzzer of the dispatcher would
// otherwise spend a third of a second per code; the program and the tests never do.
Parametros parametros_nuevos(bool de_usuario);

// The most a wrapping read from the file may ask for. A damaged or hostile file must not make
// sign-in allocate gigabytes or run for minutes; anything beyond this does not open.
inline constexpr std::uint32_t MEMORIA_MAXIMA_KIB = 262144;
inline constexpr std::uint32_t ITERACIONES_MAXIMAS = 16;
inline constexpr std::uint64_t COSTO_MAXIMO = std::uint64_t{65536} * 3 * 4;  // KiB times passes
inline constexpr std::uint32_t PARALELISMO_MAXIMO = 64;

// ---- Key file ----
bool configurado(const std::filesystem::path& dir);
Resultado<ArchivoClave> leer_archivo(const std::filesystem::path& dir);
Resultado<void> escribir_archivo(const std::filesystem::path& dir, const ArchivoClave& archivo);
// The file's contents exactly as written (pretty-printed, two spaces, no final newline).
std::string texto_archivo(const ArchivoClave& archivo);
// Moves a key file that has no users file beside it out of the way, under a name that does not
// end in ".vlk". It is not deleted: it still holds every wrapping of the data key it belongs to.
Resultado<void> descartar_huerfana(const std::filesystem::path& dir);

// ---- Derivation and wrapping ----
std::string referencia(std::string_view login);
Resultado<Secreto> derivar(std::string_view codigo, std::span<const std::uint8_t> sal, std::uint32_t memoria_kib,
                           std::uint32_t iteraciones, std::uint32_t paralelismo);
Resultado<Envoltura> envolver(std::string_view tipo, std::string_view referencia, std::string_view codigo,
                              const Secreto& clave);
// The same with explicit parameters (the kind's own are in `envolver`).
Resultado<Envoltura> envolver_con(std::string_view tipo, std::string_view referencia, std::string_view codigo,
                                  const Secreto& clave, Parametros parametros);
Resultado<Secreto> desenvolver(const Envoltura& envoltura, std::string_view codigo);

struct Apertura {
  Secreto clave;
  std::string referencia;
};
Resultado<Apertura> abrir_con_codigo(const std::filesystem::path& dir, std::string_view codigo);

Resultado<void> dar_acceso(const std::filesystem::path& dir, std::string_view login, std::string_view codigo,
                           const Secreto& clave);
Resultado<void> quitar_acceso(const std::filesystem::path& dir, std::string_view login);

struct Preparacion {
  Secreto codigo_recuperacion;
  Secreto clave;
};
Resultado<Preparacion> preparar(std::string_view codigo);
Resultado<void> confirmar(const std::filesystem::path& dir, std::string_view login, std::string_view codigo,
                          const Preparacion& preparacion);

struct RecuperacionPreparada {
  Secreto codigo_recuperacion;
  ArchivoClave archivo;
  Secreto clave;
};
Resultado<RecuperacionPreparada> preparar_recuperacion(const std::filesystem::path& dir,
                                                       std::string_view codigo_recuperacion, std::string_view login,
                                                       std::string_view codigo_nuevo);

// ---- Codes ----
Resultado<void> validar_codigo(std::string_view codigo);
Secreto codigo_de_recuperacion();
Resultado<std::string> hashear(std::string_view codigo);

// ---- The session commands ----

struct EstadoAcceso {
  bool configurado = false;
  bool abierto = false;
  std::optional<usuarios::UsuarioVisible> usuario;
  static constexpr auto campos() {
    return std::tuple{registro::req("configurado", &EstadoAcceso::configurado),
                      registro::req("abierto", &EstadoAcceso::abierto),
                      registro::opc("usuario", &EstadoAcceso::usuario)};
  }
};

struct Configuracion {
  std::string codigo_recuperacion;
  usuarios::UsuarioVisible usuario;
  static constexpr auto campos() {
    return std::tuple{registro::req("codigo_recuperacion", &Configuracion::codigo_recuperacion),
                      registro::req("usuario", &Configuracion::usuario)};
  }
};

struct Entorno {
  std::string sistema;
  std::string version;
  std::string ruta_datos;
  std::string terminal_id;
  static constexpr auto campos() {
    return std::tuple{registro::req("sistema", &Entorno::sistema), registro::req("version", &Entorno::version),
                      registro::req("ruta_datos", &Entorno::ruta_datos),
                      registro::req("terminal_id", &Entorno::terminal_id)};
  }
};

// ---- Commands ----
Resultado<EstadoAcceso> estado_acceso(::comandos::Contexto& c);
Resultado<Configuracion> configurar_equipo(std::string negocio, std::string nombre, std::string usuario,
                                           Secreto contrasena, ::comandos::Contexto& c);
Resultado<usuarios::UsuarioVisible> abrir_sesion(Secreto codigo, ::comandos::Contexto& c);
Resultado<void> cerrar_sesion(::comandos::Contexto& c);
Resultado<std::string> recuperar_acceso(Secreto codigo, std::string usuario, Secreto contrasena,
                                        ::comandos::Contexto& c);
Resultado<void> cambiar_mi_contrasena(Secreto actual, Secreto nueva, ::comandos::Contexto& c);
Resultado<Entorno> entorno(::comandos::Contexto& c);

std::span<const ::comandos::Fila> tabla();

}  // namespace acceso
