/*
 * Checks product photos that arrive as Base64 text, stores each as a document of its own and gives
 * it back as a data URL. Saving answers with a fresh identifier, and reading needs nothing else,
 * since path and label are both rebuilt from it. Saving and reading share the two functions that
 * build them, so a change there makes photos already stored unreadable.
 */
#include "imagenes.hpp"

#include <algorithm>

#include "almacen.hpp"
#include "base/reloj.hpp"
#include "base/texto.hpp"
#include "comandos.hpp"

namespace imagenes {

namespace {

// The match is exact, so "image/PNG" or a type with parameters is refused; the accepted text later
// goes unchanged into the data URL.
bool es_tipo_aceptado(std::string_view tipo) {
  return tipo == "image/png" || tipo == "image/jpeg" || tipo == "image/webp";
}

bool es_letra_base64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool es_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string ruta(std::string_view id) { return std::string(CARPETA) + "/" + std::string(id) + ".vlk"; }
std::string etiqueta(std::string_view id) { return std::string(PREFIJO_ETIQUETA) + std::string(id); }

}  // namespace

// Our own check rather than OpenSSL's decoder, which skips blanks and line breaks and is lenient
// about padding: a photo that would not decode must not be stored as if it did. The text is only
// checked, never decoded.
bool es_base64(std::string_view t) {
  if (t.empty() || t.size() % 4 != 0) return false;
  std::size_t relleno = 0;
  while (relleno < 2 && relleno < t.size() && t[t.size() - 1 - relleno] == '=') ++relleno;
  // At most two '=' count as padding. In "TWE=" the body is 3 characters; in "A===" the third '='
  // falls into the body and is refused.
  const std::size_t cuerpo = t.size() - relleno;
  return std::all_of(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(cuerpo), es_letra_base64);
}

Resultado<std::string> guardar(almacen::Almacen& almacen, std::string_view tipo, std::string_view datos,
                               std::string_view cargada_por) {
  if (!es_tipo_aceptado(tipo)) return fallo(std::string(TEXTO_FORMATO));
  const std::string_view recortado = texto::recorte(datos);
  if (recortado.empty()) return fallo(std::string(TEXTO_VACIA));
  // The limit counts text, not image bytes: 409600 characters of Base64 hold at most 307200 bytes
  // of photo.
  if (recortado.size() > LARGO_MAXIMO) return fallo(std::string(TEXTO_GRANDE));
  if (!es_base64(recortado)) return fallo(std::string(TEXTO_MAL_FORMADA));
  // Sixteen random bytes are written as 32 hexadecimal characters, the length that reading
  // demands.
  ImagenGuardada img{reloj::identificador(16), std::string(tipo), std::string(recortado), std::string(cargada_por),
                     reloj::ahora_ms()};
  VK_PROBAR(almacen.guardar_nuevo(ruta(img.id), etiqueta(img.id), img));
  return std::move(img.id);
}

std::string leer(almacen::Almacen& almacen, std::string_view id) {
  // The identifier comes from the caller and becomes part of a path: with hexadecimal digits
  // alone, no separator or dot can reach the file name.
  if (id.size() != 32 || !std::all_of(id.begin(), id.end(), es_hex)) return {};
  auto img = almacen.leer_unico<ImagenGuardada>(ruta(id), etiqueta(id));
  if (!img) return {};
  return "data:" + img->tipo + ";base64," + img->datos;
}

}  // namespace imagenes

namespace imagenes::comandos {

namespace {

Resultado<std::string> guardar_imagen(std::string tipo, std::string datos, ::comandos::Contexto& c) {
  estado::Sesion& s = c.sesion();
  return imagenes::guardar(*s.almacen, tipo, datos, s.usuario.nombre);
}

Resultado<std::string> leer_imagen(std::string id, ::comandos::Contexto& c) {
  // A photo that cannot be had is therefore a success with empty text, not a failure of the
  // command.
  return imagenes::leer(*c.sesion().almacen, id);
}

}  // namespace

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  static const Fila filas[] = {
      fila<&guardar_imagen>("guardar_imagen", G | T, "tipo", "datos"),
      fila<&leer_imagen>("leer_imagen", S, "id"),
  };
  return filas;
}

}  // namespace imagenes::comandos
