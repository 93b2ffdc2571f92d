#pragma once
// The embedded interface as the web view sees it: which entry answers a path, with which status,
// content type and headers. Plain C++, so it is tested without a display.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

// The interface's seven files; the build refuses a set of files that differs from this one.
inline constexpr std::array<std::string_view, 7> RUTAS_INTERFAZ = {
    "/index.html",
    "/assets/index-CR5Wpuck.js",
    "/assets/index-CR5Wpuck.js.map",
    "/assets/index-DDMtnJZl.css",
    "/assets/core-DhEqZVGG.js",
    "/assets/core-DhEqZVGG.js.map",
    "/assets/velkora-symbol.png",
};

// The page's content policy. Fonts are bundled, so no outside host appears; the page has no
// inline script, so the shell's own script source is just the app itself.
inline constexpr std::string_view POLITICA =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "img-src 'self' data: blob:; script-src 'self'";

// One embedded file: its path and its bytes as one Brotli stream.
struct Entrada {
  std::string_view ruta;
  const unsigned char* comprimido;
  std::size_t tamano_comprimido;
  std::size_t tamano;  // once decompressed
};

struct Respuesta {
  int estado;  // HTTP status
  std::string_view tipo;
  std::string cuerpo;
  bool con_politica;  // the page answer carries the content policy
};

// The entry a request path names, before lookup: a trailing "/" dropped, the empty path the page.
std::string ruta_normalizada(std::string_view ruta);

std::string_view tipo_de_contenido(std::string_view ruta);

// The entry's original bytes; nothing if the stream is damaged or its length is not the recorded one.
std::optional<std::string> descomprimir(const Entrada& entrada);

// Answers one request of the page. A path without an extension that names no entry gets the page
// (the interface routes itself); a missing file with an extension gets 404, so a missing script
// shows as such instead of as HTML.
Respuesta responder(std::span<const Entrada> tabla, std::string_view ruta);

}  // namespace shell
