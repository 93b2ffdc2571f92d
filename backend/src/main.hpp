#pragma once
// The application state every command receives, and the dispatcher that turns a call from the
// page (a name and a JSON object of arguments) into one command run and one reply.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "acceso.hpp"
#include "base/cerrojo.hpp"
#include "base/registro.hpp"
#include "base/resultado.hpp"

namespace main {

inline constexpr std::string_view IDENTIFICADOR = "com.harlume.velkora";
inline constexpr std::string_view PRODUCTO = "VELKORA";
inline constexpr std::string_view VERSION = "1.2.0";
inline constexpr std::string_view DESCRIPCION = "Vivodaz Iriduvaviv";

inline constexpr std::string_view TEXTO_ESCRITURA = "hay otra operación de escritura en curso";
inline constexpr std::string_view TEXTO_SIN_SESION = "no hay sesión abierta en este equipo";
inline constexpr std::string_view TEXTO_NO_GERENTE = "hace falta ser gerente para esto";
inline constexpr std::string_view TEXTO_TERMINAL =
    "esto se administra desde la caja central; esta caja cobra y consulta";

// One per process, built empty at start-up.
struct Estado {
  explicit Estado(std::filesystem::path dir) : directorio(std::move(dir)) {}
  Estado(const Estado&) = delete;
  Estado& operator=(const Estado&) = delete;

  std::filesystem::path directorio;
  // Guards no data: serialises the commands that must never overlap.
  Cerrojo<Nada> escritura{std::string(TEXTO_ESCRITURA)};
  // The open session, if any.
  Cerrojo<std::optional<acceso::Sesion>> sesion{std::string(acceso::TEXTO_SESION_OCUPADA)};
};

// Resolves the data directory from the environment (XDG_DATA_HOME, else HOME/.local/share).
Resultado<std::filesystem::path> resolver_directorio_datos();

// Creates the data directory with its parents and restricts it to its owner (a failure to
// restrict is ignored), then builds the state on it.
Resultado<std::filesystem::path> preparar_directorio(const std::filesystem::path& dir);

// A reply: the result as compact JSON, or the error text.
struct Respuesta {
  bool ok;
  std::string texto;
};

// Handles one call. No value only when the name matches no command; the shell then rejects
// the call with `texto_no_encontrado`.
std::optional<Respuesta> despachar(Estado& estado, std::string_view nombre, std::string_view argumentos);
std::string texto_no_encontrado(std::string_view nombre);

// ---- The table machinery (also used by tests with a table of their own) ----

struct Comando;
using Llamada = Respuesta (*)(Estado&, const registro::Json& argumentos, const Comando& comando);

struct Comando {
  std::string_view nombre;
  std::array<std::string_view, 6> claves{};
  Llamada llamar = nullptr;
};

std::optional<Respuesta> despachar_en(std::span<const Comando> tabla, Estado& estado, std::string_view nombre,
                                      std::string_view argumentos);

namespace detalle {

template <class F> struct firma;
template <class R, class... A>
struct firma<Resultado<R> (*)(A...)> {
  using resultado = R;
  using argumentos = std::tuple<std::decay_t<A>...>;
  static constexpr std::size_t n = sizeof...(A);
};

std::string invalido(const Comando& c, std::string_view clave, std::string_view descripcion);

template <class V>
std::optional<std::string> leer_argumento(const registro::Json& args, const Comando& c, std::string_view clave, V& v) {
  auto it = args.find(std::string(clave));
  if (it == args.end()) {
    if constexpr (registro::es_opcional<V>::value) {
      v.reset();
      return std::nullopt;
    } else {
      return invalido(c, clave,
                      "command " + std::string(c.nombre) + " missing required key " + std::string(clave));
    }
  }
  std::string e = registro::leer_valor(*it, v);
  if (!e.empty()) return invalido(c, clave, e);
  return std::nullopt;
}

template <auto F>
Respuesta llamar(Estado& estado, const registro::Json& args, const Comando& c) {
  using S = firma<decltype(F)>;
  static_assert(S::n >= 1, "a command takes the state as its last parameter");
  using Args = typename S::argumentos;
  static_assert(std::is_same_v<std::tuple_element_t<S::n - 1, Args>, Estado>, "last parameter must be Estado&");
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> Respuesta {
    std::tuple<std::tuple_element_t<I, Args>...> valores{};
    std::optional<std::string> error;
    ((error ? void() : void(error = leer_argumento(args, c, c.claves[I], std::get<I>(valores)))), ...);
    if (error) return {false, std::move(*error)};
    auto r = F(std::move(std::get<I>(valores))..., estado);
    if (!r.ok()) return {false, r.error()};
    if constexpr (std::is_void_v<typename S::resultado>) {
      return {true, "null"};
    } else {
      return {true, registro::compacto(registro::escribir_valor(r.valor()))};
    }
  }(std::make_index_sequence<S::n - 1>{});
}

}  // namespace detalle

// A table row: the command's name, its argument keys in reading order, its function.
template <auto F, class... Claves>
constexpr Comando comando(std::string_view nombre, Claves... claves) {
  static_assert(sizeof...(Claves) + 1 == detalle::firma<decltype(F)>::n, "one key per argument");
  return Comando{nombre, {std::string_view(claves)...}, &detalle::llamar<F>};
}

}  // namespace main
