#include "empaque.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "tabla.hpp"

namespace shell {

namespace fs = std::filesystem;

namespace {
Resultado<std::string> leer_archivo(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return fallo("no se puede leer " + p.string());
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return fallo("no se puede leer " + p.string());
  return s;
}

void bytes_cpp(std::string& out, std::string_view bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    out += "0x";
    out += HEX[b >> 4];
    out += HEX[b & 15];
    out += (i % 20 == 19) ? ",\n" : ",";
  }
}
}  // namespace

Resultado<std::vector<Archivo>> leer_interfaz(const fs::path& dist) {
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) return fallo("no existe la interfaz compilada: " + dist.string());

  std::set<std::string> esperadas(RUTAS_INTERFAZ.begin(), RUTAS_INTERFAZ.end());
  std::vector<std::string> halladas;
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    auto estado = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(estado)) continue;
    std::string ruta = "/" + it->path().lexically_relative(dist).generic_string();
    if (!fs::is_regular_file(estado) || !esperadas.contains(ruta))
      return fallo("archivo inesperado en la interfaz: " + ruta);
    halladas.push_back(ruta);
  }
  if (ec) return fallo("no se puede recorrer " + dist.string() + ": " + ec.message());

  std::vector<Archivo> archivos;
  for (auto ruta : RUTAS_INTERFAZ) {
    if (std::find(halladas.begin(), halladas.end(), ruta) == halladas.end())
      return fallo("falta en la interfaz: " + std::string(ruta));
    VK_TOMAR(auto bytes, leer_archivo(dist / fs::path(ruta.substr(1))));
    archivos.push_back({std::string(ruta), std::move(bytes)});
  }
  return archivos;
}

std::string comprimir(std::string_view bytes) {
  std::string salida(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  size_t tamano = salida.size();
  // The maximum-size bound makes the call unable to run out of room.
  BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                        reinterpret_cast<const uint8_t*>(bytes.data()), &tamano,
                        reinterpret_cast<uint8_t*>(salida.data()));
  salida.resize(tamano);
  return salida;
}

std::string fuente_tabla(const std::vector<Archivo>& archivos, const std::vector<std::string>& comprimidos,
                         std::string_view icono) {
  std::string out =
      "// Generated at build time from the interface's production build. Do not edit.\n"
      "#include \"interfaz.hpp\"\n\nnamespace shell {\nnamespace {\n";
  for (std::size_t i = 0; i < archivos.size(); ++i) {
    out += "const unsigned char e" + std::to_string(i) + "[] = {\n";
    bytes_cpp(out, comprimidos[i]);
    out += "};\n";
  }
  out += "const unsigned char icono[] = {\n";
  bytes_cpp(out, icono);
  out += "};\n";
  out += "const Entrada tabla[] = {\n";
  for (std::size_t i = 0; i < archivos.size(); ++i) {
    out += "  {\"" + archivos[i].ruta + "\", e" + std::to_string(i) + ", " + std::to_string(comprimidos[i].size()) + ", " +
           std::to_string(archivos[i].bytes.size()) + "},\n";
  }
  out += "};\n}  // namespace\n\n";
  out += "std::span<const Entrada> interfaz_embebida() { return tabla; }\n";
  out += "std::span<const unsigned char> icono_ventana() { return icono; }\n\n}  // namespace shell\n";
  return out;
}

}  // namespace shell
