#pragma once
// Product photos. Each photo is one sealed single document, "imagenes-cifradas/{id}.vlk", whose
// data label names its identifier ("velkora:imagen-producto:v1:{id}"), so a file copied under
// another identifier's name does not open. The Base64 text is stored as received (trimmed),
// never decoded; photos are only created and read, never listed, rewritten or deleted.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "base/registro.hpp"
#include "base/resultado.hpp"

namespace almacen { class Almacen; }

namespace imagenes {

inline constexpr std::string_view CARPETA = "imagenes-cifradas";
inline constexpr std::string_view PREFIJO_ETIQUETA = "velkora:imagen-producto:v1:";
inline constexpr std::size_t LARGO_MAXIMO = 409600;  // bytes of Base64 text, after trimming

inline constexpr std::string_view TEXTO_FORMATO = "ese formato de imagen no se acepta; usá JPEG, PNG o WebP";
inline constexpr std::string_view TEXTO_VACIA = "la imagen llegó vacía";
inline constexpr std::string_view TEXTO_GRANDE = "la imagen es demasiado grande; achicala antes de cargarla";
inline constexpr std::string_view TEXTO_MAL_FORMADA = "la imagen no está en el formato esperado";

struct ImagenGuardada {
  std::string id;
  std::string tipo;
  std::string datos;
  std::string cargada_por;
  std::uint64_t momento = 0;
  static constexpr auto campos() {
    using registro::req;
    using I = ImagenGuardada;
    return std::tuple{req("id", &I::id), req("tipo", &I::tipo), req("datos", &I::datos),
                      req("cargada_por", &I::cargada_por), req("momento", &I::momento)};
  }
};

// Whether the text is Base64 of the standard alphabet: a length that is a multiple of four,
// padding only as the last one or two characters, and no blanks or line breaks anywhere.
bool es_base64(std::string_view texto);

// Checks the type and the text (in that order), stores the photo and gives its new identifier.
Resultado<std::string> guardar(almacen::Almacen& almacen, std::string_view tipo, std::string_view datos,
                               std::string_view cargada_por);
// The photo as a data URL, or "" when the identifier is malformed or the photo cannot be had.
std::string leer(almacen::Almacen& almacen, std::string_view id);

}  // namespace imagenes

namespace comandos { class Contexto; struct Fila; }

// `guardar_imagen` (a manager, not on a terminal station) and `leer_imagen` (any signed-in user);
// neither is audited.
namespace imagenes::comandos {

std::span<const ::comandos::Fila> tabla();

}  // namespace imagenes::comandos
