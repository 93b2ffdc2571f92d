/*
 * Answers the window's requests from the table of embedded Brotli files. responder normalizes the
 * path, looks it up, falls back to the page when the path has no extension, and decompresses the
 * entry anew for each request. Nothing is cached or shared.
 */
#include "tabla.hpp"

#include <brotli/decode.h>

namespace shell {

namespace {
constexpr std::string_view PAGINA = "/index.html";

bool termina_en(std::string_view s, std::string_view fin) {
  return s.size() >= fin.size() && s.substr(s.size() - fin.size()) == fin;
}

bool tiene_extension(std::string_view ruta) {
  auto barra = ruta.rfind('/');
  // Only the last segment counts: `/v1.2/lista` has no extension.
  auto nombre = barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
  return nombre.find('.') != std::string_view::npos;
}

const Entrada* buscar(std::span<const Entrada> tabla, std::string_view ruta) {
  for (const auto& e : tabla)
    if (e.ruta == ruta) return &e;
  return nullptr;
}
}  // namespace

std::string ruta_normalizada(std::string_view ruta) {
  // One trailing slash is dropped, so `/` becomes empty and yields the page, while `assets/a.js`
  // only gains its leading slash.
  if (!ruta.empty() && ruta.back() == '/') ruta.remove_suffix(1);
  if (ruta.empty()) return std::string(PAGINA);
  std::string r;
  if (ruta.front() != '/') r.push_back('/');
  r.append(ruta);
  return r;
}

std::string_view tipo_de_contenido(std::string_view ruta) {
  if (termina_en(ruta, ".html")) return "text/html";
  if (termina_en(ruta, ".js")) return "text/javascript";
  if (termina_en(ruta, ".css")) return "text/css";
  if (termina_en(ruta, ".map")) return "application/json";
  if (termina_en(ruta, ".png")) return "image/png";
  return "application/octet-stream";
}

std::optional<std::string> descomprimir(const Entrada& entrada) {
  std::string salida(entrada.tamano, '\0');
  size_t tamano = salida.size();
  // One byte more than recorded would not fit, so a longer stream fails here too.
  auto r = BrotliDecoderDecompress(entrada.tamano_comprimido, entrada.comprimido, &tamano,
                                   reinterpret_cast<uint8_t*>(salida.data()));
  // A shorter stream decodes without error, so its size is compared too.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || tamano != entrada.tamano) return std::nullopt;
  return salida;
}

Respuesta responder(std::span<const Entrada> tabla, std::string_view pedida) {
  std::string ruta = ruta_normalizada(pedida);
  const Entrada* e = buscar(tabla, ruta);
  // A path such as `/ventas/12` gets the page, while a missing `/assets/x.js` stays a 404 and does
  // not receive HTML.
  if (!e && !tiene_extension(ruta)) e = buscar(tabla, PAGINA);
  if (!e) return {404, "text/plain", {}, false};
  auto cuerpo = descomprimir(*e);
  if (!cuerpo) return {500, "text/plain", {}, false};
  // Judged by the entry found, not the path asked for, so the fallback counts as the page too.
  bool pagina = e->ruta == PAGINA;
  return {200, tipo_de_contenido(e->ruta), std::move(*cuerpo), pagina};
}

}  // namespace shell
