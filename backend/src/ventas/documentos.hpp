#pragma once
// Internal receipts: one non-fiscal text per recorded sale, sealed once as a single document
// named after the sale's operation identifier, and its print events in "impresiones.vlk" (the
// print state is the state of the newest event; a receipt itself never changes).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "base/registro.hpp"
#include "base/resultado.hpp"
#include "ventas.hpp"

namespace almacen { class Almacen; }
namespace comandos { class Contexto; struct Fila; }

namespace documentos {

inline constexpr std::string_view CARPETA = "documentos-cifrados";
inline constexpr std::string_view PREFIJO_ETIQUETA = "velkora:documento-interno:v1:";
inline constexpr std::string_view TIPO = "comprobante_interno_no_fiscal";

inline constexpr std::string_view ARCHIVO_IMPRESIONES = "impresiones.vlk";
inline constexpr std::string_view ETIQUETA_IMPRESIONES = "velkora:impresion:v1";
inline constexpr std::string_view PENDIENTE = "pendiente";
inline constexpr std::string_view DIALOGO_PRESENTADO = "dialogo_presentado";
inline constexpr std::string_view DETALLE_PENDIENTE = "documento interno listo para el sistema de impresión";
inline constexpr std::string_view DETALLE_DIALOGO =
    "el sistema presentó el diálogo de impresión; no confirma salida física";

struct DocumentoGuardado {
  std::string id;
  std::string tipo;
  std::string venta_id;
  std::string operacion_id;
  std::string texto;
  std::string texto_hash;
  std::uint64_t creado_en = 0;

  static constexpr auto campos() {
    using registro::req;
    using D = DocumentoGuardado;
    return std::tuple{req("id", &D::id),         req("tipo", &D::tipo),   req("venta_id", &D::venta_id),
                      req("operacion_id", &D::operacion_id), req("texto", &D::texto),
                      req("texto_hash", &D::texto_hash),     req("creado_en", &D::creado_en)};
  }
};

// The receipt as the interface sees it: no operation identifier, with its print state.
struct DocumentoVisible {
  std::string id;
  std::string tipo;
  std::string venta_id;
  std::string texto;
  std::string texto_hash;
  std::uint64_t creado_en = 0;
  std::string estado_impresion;

  static constexpr auto campos() {
    using registro::req;
    using D = DocumentoVisible;
    return std::tuple{req("id", &D::id),       req("tipo", &D::tipo),
                      req("venta_id", &D::venta_id), req("texto", &D::texto),
                      req("texto_hash", &D::texto_hash), req("creado_en", &D::creado_en),
                      req("estado_impresion", &D::estado_impresion)};
  }
  bool operator==(const DocumentoVisible&) const = default;
};

struct EventoImpresion {
  std::string id;
  std::string documento_id;
  std::string estado;
  std::string usuario_id;
  std::string terminal_id;
  std::uint64_t momento = 0;
  std::string detalle;

  static constexpr auto campos() {
    using registro::req;
    using E = EventoImpresion;
    return std::tuple{req("id", &E::id),           req("documento_id", &E::documento_id),
                      req("estado", &E::estado),   req("usuario_id", &E::usuario_id),
                      req("terminal_id", &E::terminal_id), req("momento", &E::momento),
                      req("detalle", &E::detalle)};
  }
  bool operator==(const EventoImpresion&) const = default;
};

// The data label of an operation's receipt: it opens only under its own name.
std::string aad_documento(std::string_view operacion_id);
// The receipt's path inside the data directory.
std::string ruta_documento(std::string_view operacion_id);

// A value made into one clean line: control characters become spaces, runs of white space one
// space, nothing at either end.
std::string una_linea(std::string_view valor);
// Signed cents in a currency: "-ARS 2.50", "ARS 1234.56".
std::string importe(dinero::Ancho centavos, std::string_view moneda);
// The receipt text; English only for exactly "en".
std::string componer(const ventas::Venta& venta, std::string_view negocio, std::string_view idioma);
// SHA-256 of the text as lowercase hexadecimal.
std::string hash_texto(std::string_view texto);

// The receipt of a sale: the stored one when there is one, else written now with its first print
// event "pendiente" (in the name of the given user and station).
Resultado<DocumentoVisible> emitir(almacen::Almacen& almacen, const ventas::Venta& venta, std::string_view negocio,
                                   std::string_view idioma, std::string_view usuario_id,
                                   std::string_view terminal_id);
DocumentoVisible visible(const almacen::Almacen& almacen, const DocumentoGuardado& documento);

// The state of a receipt's newest print event; "pendiente" when none names it.
std::string estado_impresion(const almacen::Almacen& almacen, std::string_view documento_id);
// Records, once, that the print dialog was presented for a receipt.
Resultado<EventoImpresion> registrar_dialogo_impresion(almacen::Almacen& almacen, std::string_view documento_id,
                                                       std::string_view usuario_id, std::string_view terminal_id);

// ---- commands ----
Resultado<EventoImpresion> dialogo_impresion(std::string documento_id, ::comandos::Contexto& c);

std::span<const ::comandos::Fila> tabla();

}  // namespace documentos
