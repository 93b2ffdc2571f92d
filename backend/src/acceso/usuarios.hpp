#pragma once
// The people who operate the station: login, name, role, active flag, assigned station, who
// created them and the verifier of their current access code. Kept in the record log
// "usuarios.vlk"; every change appends a whole new version and nobody is ever deleted.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/registro.hpp"
#include "base/resultado.hpp"
#include "base/secreto.hpp"

namespace almacen { class Almacen; }

namespace usuarios {

inline constexpr std::string_view ARCHIVO = "usuarios.vlk";
inline constexpr std::string_view ETIQUETA = "velkora:usuario:v1";
inline constexpr std::string_view ROL_GERENTE = "gerente";
inline constexpr std::string_view ROL_CAJERO = "cajero";

inline constexpr std::string_view TEXTO_UNICO_GERENTE = "no se puede dar de baja al único gerente activo";
inline constexpr std::string_view TEXTO_NO_EXISTE = "ese usuario no existe";
inline constexpr std::string_view CREADO_EN_CONFIGURACION = "configuración inicial";

struct UsuarioVisible {
  std::string id;
  std::string usuario;
  std::string nombre;
  std::string rol;
  bool activo = false;
  std::string caja_asignada;
  std::string creado_por;
  std::uint64_t momento = 0;
  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("id", &UsuarioVisible::id),
                      req("usuario", &UsuarioVisible::usuario),
                      req("nombre", &UsuarioVisible::nombre),
                      req("rol", &UsuarioVisible::rol),
                      req("activo", &UsuarioVisible::activo),
                      req("caja_asignada", &UsuarioVisible::caja_asignada),
                      req("creado_por", &UsuarioVisible::creado_por),
                      req("momento", &UsuarioVisible::momento)};
  }
  bool operator==(const UsuarioVisible&) const = default;
};

struct Usuario {
  std::string id;
  std::string usuario;
  std::string nombre;
  std::string rol;
  std::string verificador;
  bool activo = false;
  std::string caja_asignada;
  std::string creado_por;
  std::uint64_t momento = 0;
  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("id", &Usuario::id),
                      req("usuario", &Usuario::usuario),
                      req("nombre", &Usuario::nombre),
                      req("rol", &Usuario::rol),
                      req("verificador", &Usuario::verificador),
                      req("activo", &Usuario::activo),
                      req("caja_asignada", &Usuario::caja_asignada),
                      req("creado_por", &Usuario::creado_por),
                      req("momento", &Usuario::momento)};
  }
  // Everything but the verifier, which no command ever returns.
  UsuarioVisible visible() const;
};

struct UsuarioNuevo {
  std::string usuario;
  std::string nombre;
  std::string rol;
  std::string_view contrasena;  // never kept: only its verifier is stored
  std::string caja_asignada;
  std::string creado_por;
};

bool hay_archivo(const std::filesystem::path& dir);
Resultado<void> validar(std::string_view usuario, std::string_view nombre, std::string_view rol);
Resultado<std::vector<Usuario>> actuales(almacen::Almacen& almacen);
Resultado<std::vector<UsuarioVisible>> listar(almacen::Almacen& almacen);
Resultado<UsuarioVisible> crear(almacen::Almacen& almacen, const UsuarioNuevo& nuevo);
Resultado<UsuarioVisible> por_referencia(almacen::Almacen& almacen, std::string_view referencia);
Resultado<UsuarioVisible> cambiar_contrasena(almacen::Almacen& almacen, std::string_view id,
                                             std::string_view contrasena);
Resultado<UsuarioVisible> cambiar_estado(almacen::Almacen& almacen, std::string_view id, bool activo);
// Whether the person may be deactivated: the last active manager may not. Gives that person.
Resultado<Usuario> puede_darse_de_baja(almacen::Almacen& almacen, std::string_view id);
Resultado<UsuarioVisible> asignar_caja(almacen::Almacen& almacen, std::string_view id, std::string_view caja);

}  // namespace usuarios

namespace comandos { class Contexto; struct Fila; }

// The manager's commands that keep the people of the station. Those that decide who can sign in
// pair a change of the users log with the matching change of the key file.
namespace usuarios::comandos {

Resultado<usuarios::UsuarioVisible> crear_usuario(std::string usuario, std::string nombre, std::string rol,
                                                  Secreto contrasena, std::string caja_asignada,
                                                  ::comandos::Contexto& c);
Resultado<std::vector<usuarios::UsuarioVisible>> listar_usuarios(::comandos::Contexto& c);
Resultado<usuarios::UsuarioVisible> cambiar_estado_usuario(std::string id, bool activo, ::comandos::Contexto& c);
Resultado<usuarios::UsuarioVisible> asignar_caja(std::string id, std::string caja, ::comandos::Contexto& c);
Resultado<usuarios::UsuarioVisible> poner_contrasena_usuario(std::string id, Secreto contrasena,
                                                             ::comandos::Contexto& c);

std::span<const ::comandos::Fila> tabla();

}  // namespace usuarios::comandos
