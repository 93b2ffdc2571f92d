#pragma once
// Encrypted backups: byte copies of the station's sealed files taken while nothing is appended,
// in a folder of "respaldos-cifrados" with a sealed manifest naming every copy with its size and
// SHA-256; the log of backup events; listing and verification against the manifest.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/registro.hpp"
#include "base/resultado.hpp"

namespace almacen { class Almacen; }
namespace comandos { class Contexto; struct Fila; }

namespace respaldos {

inline constexpr std::string_view CARPETA = "respaldos-cifrados";
inline constexpr std::string_view PREFIJO_INCOMPLETO = ".incompleto-";
inline constexpr std::string_view MANIFIESTO = "manifiesto.vlk";
inline constexpr std::string_view DOCUMENTOS = "documentos-cifrados";
inline constexpr std::string_view EVENTOS = "respaldos-eventos.vlk";
inline constexpr std::string_view ETIQUETA_EVENTO = "velkora:respaldo-evento:v1";
inline constexpr std::string_view PREFIJO_ETIQUETA_MANIFIESTO = "velkora:respaldo-manifiesto:v1:";

inline constexpr std::string_view PENDIENTE = "pendiente";
inline constexpr std::string_view VERIFICADA = "verificada";
inline constexpr std::string_view DANADA = "danada";
inline constexpr std::string_view DETALLE_CREADO = "respaldo creado; verificación integral pendiente";
inline constexpr std::string_view DETALLE_VERIFICADO = "todos los archivos coinciden con el manifiesto autenticado";

inline constexpr std::string_view TEXTO_ID_INVALIDO = "el identificador del respaldo no es válido";
inline constexpr std::string_view TEXTO_NO_CORRESPONDE = "el manifiesto del respaldo no corresponde";
inline constexpr std::string_view TEXTO_LISTA = "la lista de archivos del respaldo no coincide";
inline constexpr std::string_view TEXTO_FUERA_DE_RANGO = "el respaldo está fuera de rango";

// Copies and digests run through one buffer of this size; no file is held whole.
inline constexpr std::size_t TROZO = 65536;
// How much of a failure's text a "danada" event keeps, in characters.
inline constexpr std::size_t LARGO_DETALLE = 160;

struct ArchivoManifiesto {
  std::string ruta;
  std::uint64_t bytes = 0;
  std::string sha256;
  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("ruta", &ArchivoManifiesto::ruta), req("bytes", &ArchivoManifiesto::bytes),
                      req("sha256", &ArchivoManifiesto::sha256)};
  }
  bool operator==(const ArchivoManifiesto&) const = default;
};

struct Manifiesto {
  std::uint8_t version = 1;
  std::string id;
  std::uint64_t creado_en = 0;
  std::string creado_por;
  std::string terminal_id;
  std::vector<ArchivoManifiesto> archivos;
  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("version", &Manifiesto::version),   req("id", &Manifiesto::id),
                      req("creado_en", &Manifiesto::creado_en), req("creado_por", &Manifiesto::creado_por),
                      req("terminal_id", &Manifiesto::terminal_id), req("archivos", &Manifiesto::archivos)};
  }
};

struct EventoRespaldo {
  std::string id;
  std::string respaldo_id;
  std::string estado;
  std::string usuario_id;
  std::string terminal_id;
  std::uint64_t momento = 0;
  std::string detalle;
  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("id", &EventoRespaldo::id),
                      req("respaldo_id", &EventoRespaldo::respaldo_id),
                      req("estado", &EventoRespaldo::estado),
                      req("usuario_id", &EventoRespaldo::usuario_id),
                      req("terminal_id", &EventoRespaldo::terminal_id),
                      req("momento", &EventoRespaldo::momento),
                      req("detalle", &EventoRespaldo::detalle)};
  }
};

struct RespaldoVisible {
  std::string id;
  std::uint64_t creado_en = 0;
  std::string creado_por;
  std::string terminal_id;
  std::uint64_t cantidad_archivos = 0;
  std::string bytes;
  std::string integridad;
  std::optional<std::uint64_t> verificado_en;
  static constexpr auto campos() {
    using registro::opc;
    using registro::req;
    return std::tuple{req("id", &RespaldoVisible::id),
                      req("creado_en", &RespaldoVisible::creado_en),
                      req("creado_por", &RespaldoVisible::creado_por),
                      req("terminal_id", &RespaldoVisible::terminal_id),
                      req("cantidad_archivos", &RespaldoVisible::cantidad_archivos),
                      req("bytes", &RespaldoVisible::bytes),
                      req("integridad", &RespaldoVisible::integridad),
                      opc("verificado_en", &RespaldoVisible::verificado_en)};
  }
};

// The creation time in milliseconds as unpadded digits, "-", and the 8 random bytes in hex.
std::string formar_identificador(std::uint64_t ms, const std::vector<std::uint8_t>& azar);
// 20 to 64 characters of 0-9, A-F, a-f and "-": no incomplete folder, no separator.
bool identificador_valido(std::string_view id);
// "velkora:respaldo-manifiesto:v1:" + identifier: binds a manifest to its folder.
std::string aad_manifiesto(std::string_view id);
// A path's text as UTF-8, invalid sequences replaced by U+FFFD.
std::string texto_utf8(const std::filesystem::path& p);

// Regular files (links not followed) directly in the folder whose extension is exactly "vlk",
// in name order. A folder whose metadata cannot be read lists as empty.
Resultado<std::vector<std::filesystem::path>> archivos_vlk(const std::filesystem::path& carpeta);
// Copies one file into a new destination in chunks, digesting while it copies, and flushes it.
Resultado<ArchivoManifiesto> copiar_y_hashear(const std::filesystem::path& origen, const std::filesystem::path& destino,
                                              const std::filesystem::path& ruta);
RespaldoVisible visible(const Manifiesto& m, const std::optional<EventoRespaldo>& evento);

Resultado<RespaldoVisible> crear(almacen::Almacen& almacen, std::string_view creado_por, std::string_view terminal_id);
Resultado<Manifiesto> leer_manifiesto(const almacen::Almacen& almacen, std::string_view id);
// Every finished backup, newest first. Folders it cannot use are left out, not reported.
Resultado<std::vector<RespaldoVisible>> listar(const almacen::Almacen& almacen);
// Checks the folder against its manifest: exactly its names, each a regular file (the receipts in
// a real folder of their own), then each copy's size and digest; records the outcome as an event.
Resultado<RespaldoVisible> verificar(almacen::Almacen& almacen, std::string_view id, std::string_view usuario_id,
                                     std::string_view terminal_id);

// ---- commands ----
Resultado<RespaldoVisible> crear_respaldo(::comandos::Contexto& c);
Resultado<std::vector<RespaldoVisible>> listar_respaldos(::comandos::Contexto& c);
Resultado<RespaldoVisible> verificar_respaldo(std::string id, ::comandos::Contexto& c);

std::span<const ::comandos::Fila> tabla();

}  // namespace respaldos
