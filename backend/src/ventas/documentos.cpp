/*
 * Writes a plain-text internal receipt for a sale, stores it as one file named by the sale's
 * operation id, and logs its print events separately. emitir gives back the stored receipt when
 * its file is there; otherwise it composes, hashes and stores a new one, then logs a pending
 * event. The print state is no part of the stored receipt: visible looks it up from the newest
 * event. registrar_dialogo_impresion moves a receipt from pending to dialog presented and needs
 * the file emitir stored. Receipt id and operation id are the same string, so either leads to the
 * path and label.
 */
#include "documentos.hpp"

#include <openssl/evp.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <filesystem>
#include <optional>
#include <unordered_map>
#include <system_error>

#include "almacen.hpp"
#include "auditoria.hpp"
#include "base/hex.hpp"
#include "base/indice.hpp"
#include "base/reloj.hpp"
#include "comandos.hpp"

namespace documentos {

namespace {

// The id becomes part of a file name in ruta_documento, so slashes, dots and other lengths are
// refused before a path is built from it. Both letter cases pass, and the path keeps the case it
// was given.
bool hexadecimal_32(std::string_view id) {
  if (id.size() != 32) return false;
  for (char ch : id)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) return false;
  return true;
}

// The fixed texts of the receipt, in one language.
struct Textos {
  // Both tables below fill these members by position, so a new member needs its text at the same
  // place in each. One left out at the end would be a null pointer, from which a string_view must
  // not be built. Labels that precede a value carry their own colon and space, because componer
  // joins the two without a separator.
  const char* titulo;
  const char* comercio;
  const char* momento;
  const char* operacion;
  const char* caja;
  const char* responsable;
  const char* detalle;
  const char* medio;
  const char* recibido;
  const char* cambio;
  const char* terminal;
  const char* tarjeta;
  const char* terminacion;
  const char* autorizacion;
  const char* lectura;
  const char* lector;
  const char* cuotas;
  const char* venta;
  const char* aviso;
  const char* fiscal;
};

constexpr Textos ESPANOL{"COMPROBANTE INTERNO NO FISCAL",
                         "Comercio: ",
                         "Momento UTC (ms): ",
                         "Operación: ",
                         "Caja: ",
                         "Responsable: ",
                         "DETALLE",
                         "Medio: ",
                         "Recibido: ",
                         "Cambio: ",
                         "DATOS DEL TERMINAL",
                         "Tarjeta: ",
                         "Terminación: ",
                         "Autorización: ",
                         "Lectura: ",
                         "Lector: ",
                         "Cuotas: ",
                         "Venta: ",
                         "Este documento registra la operación dentro del comercio.",
                         "No reemplaza una factura ni un comprobante fiscal autorizado por ARCA."};

constexpr Textos INGLES{"INTERNAL NON-FISCAL RECEIPT",
                        "Merchant: ",
                        "UTC timestamp (ms): ",
                        "Operation: ",
                        "Till: ",
                        "Operator: ",
                        "DETAIL",
                        "Payment method: ",
                        "Received: ",
                        "Change: ",
                        "TERMINAL DATA",
                        "Card: ",
                        "Ending in: ",
                        "Authorization: ",
                        "Entry mode: ",
                        "Reader: ",
                        "Installments: ",
                        "Sale: ",
                        "This document records the operation inside the merchant.",
                        "It does not replace an invoice or a tax receipt authorized by ARCA."};

// Where the last print event of each document lies in the log, kept by the store's read view
// (every sale asks).
struct Ultimos {
  using Registro = EventoImpresion;
  // The newest event has to win here: with events of one receipt at positions 10 and 40, a lookup
  // must give 40, since estado_impresion takes that event as the current state.
  indice::Posiciones por_documento;
  void sumar(EventoImpresion&& e, std::uint64_t en) { por_documento.poner(e.documento_id, en); }
  bool valido() const { return por_documento.valido(); }
  static constexpr std::string_view PUNTO = "ultimos";
  static constexpr auto campos() { return std::tuple{registro::req("por_documento", &Ultimos::por_documento)}; }
};

// A log that cannot be read counts as one without events.
std::optional<EventoImpresion> ultimo_de(const almacen::Almacen& almacen, std::string_view documento_id) {
  auto r = almacen.plegar<Ultimos>(ARCHIVO_IMPRESIONES, ETIQUETA_IMPRESIONES);
  if (!r) return std::nullopt;
  // Two answers are nested: the outer one fails when the index cannot answer, which leads to the
  // full scan below, while an empty inner one means the index knows no event for this receipt and
  // ends the search.
  if (const auto en = (*r)->por_documento.buscar(documento_id)) {
    if (!*en) return std::nullopt;
    auto e = almacen.leer_hallado<EventoImpresion>(
        ARCHIVO_IMPRESIONES, ETIQUETA_IMPRESIONES, **en,
        [&](const EventoImpresion& x) { return x.documento_id == documento_id; });
    if (e) return std::move(e).valor();
  }
  // The log changed under the view, or its checkpoint did not read back: the whole log, as a
  // fresh store reads it.
  auto todos = almacen.leer<EventoImpresion>(ARCHIVO_IMPRESIONES, ETIQUETA_IMPRESIONES);
  if (!todos) return std::nullopt;
  // Walked from the end, so the first match is the newest event; a forward walk would give back
  // the old pending state after the dialog was recorded.
  for (auto i = todos->rbegin(); i != todos->rend(); ++i)
    if (i->documento_id == documento_id) return std::move(*i);
  return std::nullopt;
}

// The parameters are not in the order of the struct: detalle comes third here but is its last
// member. Nearly all are strings, so a swapped pair would still compile.
EventoImpresion nuevo_evento(std::string_view documento_id, std::string_view estado, std::string_view detalle,
                             std::string_view usuario_id, std::string_view terminal_id) {
  return EventoImpresion{reloj::identificador(16), std::string(documento_id), std::string(estado),
                         std::string(usuario_id),  std::string(terminal_id),  reloj::ahora_ms(),
                         std::string(detalle)};
}

}  // namespace

// emitir stores under this label and registrar_dialogo_impresion rebuilds it from the receipt id,
// so a changed prefix would no longer match receipts already stored.
std::string aad_documento(std::string_view operacion_id) {
  return std::string(PREFIJO_ETIQUETA) + std::string(operacion_id);
}

std::string ruta_documento(std::string_view operacion_id) {
  return std::string(CARPETA) + "/" + std::string(operacion_id) + ".vlk";
}

std::string una_linea(std::string_view valor) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(valor.data());
  const auto n = static_cast<std::int32_t>(valor.size());
  std::string salida;
  salida.reserve(valor.size());
  bool espacio = false;  // a blank run waits to be written before the next piece
  for (std::int32_t i = 0; i < n;) {
    // U8_NEXT moves i past the whole character, so its start is kept for copying the original
    // bytes. An "é" takes two bytes: inicio stays on the first, i ends two further on, and both
    // are appended.
    const std::int32_t inicio = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    const bool control = c >= 0 && (c <= 0x1F || (c >= 0x7F && c <= 0x9F));
    // A blank is remembered, not written. For a space, "a", a tab, a line break, "b" and a space,
    // the first is dropped because salida is still empty, the middle two become one space before
    // "b", and the last is never written since no piece follows: "a b".
    if (control || (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE))) {
      espacio = !salida.empty();
      continue;
    }
    // Ill-formed UTF-8 gives a negative c, which fails both tests above and arrives here, so its
    // bytes are copied unchanged.
    if (espacio) salida.push_back(' ');
    espacio = false;
    salida.append(valor.substr(static_cast<std::size_t>(inicio), static_cast<std::size_t>(i - inicio)));
  }
  return salida;
}

std::string importe(dinero::Ancho centavos, std::string_view moneda) {
  // The sign is taken off first because a negative remainder would not give digits below, and
  // because -50 has a whole part of 0 that cannot show a minus. For -1205 in ARS, magnitud is 1205
  // and resto 5, giving "-ARS 12.05".
  const dinero::Ancho magnitud = centavos < 0 ? -centavos : centavos;
  const auto resto = static_cast<int>(magnitud % 100);
  std::string s = centavos < 0 ? "-" : "";
  s += moneda;
  s += ' ';
  s += dinero::decimal(magnitud / 100);
  s += '.';
  s += static_cast<char>('0' + resto / 10);
  s += static_cast<char>('0' + resto % 10);
  return s;
}

std::string componer(const ventas::Venta& v, std::string_view negocio, std::string_view idioma) {
  const Textos& t = idioma == "en" ? INGLES : ESPANOL;
  std::string s;
  // The break goes before a line, not after it, so the text ends without one. vacia adds a single
  // break, which turns into an empty line once the next linea adds its own.
  auto linea = [&](std::string_view a, std::string_view b = {}) {
    if (!s.empty()) s += '\n';
    s += a;
    s += b;
  };
  auto vacia = [&] { s += '\n'; };
  linea("VELKORA");
  linea(t.titulo);
  // Names pass through una_linea because a line break inside one would split a label from part of
  // its value.
  linea(t.comercio, una_linea(negocio));
  linea(t.momento, std::to_string(v.momento));
  linea(t.operacion, v.operacion_id);
  linea(t.caja, una_linea(v.terminal_nombre));
  linea(t.responsable, una_linea(v.usuario_nombre));
  vacia();
  linea(t.detalle);
  for (const auto& r : v.renglones)
    linea(std::to_string(r.unidades) + " x " + una_linea(r.nombre) + " | " + una_linea(r.codigo) + " | " +
          importe(r.bruto, v.moneda));
  vacia();
  // bruto is widened before the subtraction, so the difference is computed in the type importe
  // takes. A bruto of 10000 with a discount of 1500 prints 85.00.
  linea("Total: ", importe(static_cast<dinero::Ancho>(v.bruto) - v.descuento_centavos, v.moneda));
  linea(t.medio, una_linea(v.medio));
  // The comparison is exact: any other medio, even "efectivo" in lower case, takes the terminal
  // branch.
  if (v.medio == "Efectivo") {
    linea(t.recibido, importe(v.importe_recibido_centavos, v.moneda));
    linea(t.cambio, importe(v.cambio_centavos, v.moneda));
  } else {
    vacia();
    linea(t.terminal);
    linea(t.tarjeta, una_linea(v.marca_tarjeta) + " " + una_linea(v.tipo_tarjeta));
    // Empty values and zero installments drop their line, while the card line above and the
    // payment token line below are written even when blank.
    if (!v.ultimos_cuatro.empty()) linea(t.terminacion, una_linea(v.ultimos_cuatro));
    if (!v.codigo_autorizacion.empty()) linea(t.autorizacion, una_linea(v.codigo_autorizacion));
    if (!v.presentacion.empty()) linea(t.lectura, una_linea(v.presentacion));
    // This reuses the label of the operation id near the top, so a receipt of this branch has two
    // lines with it, and here it names the payment token.
    linea(t.operacion, una_linea(v.pago_token));
    if (!v.cuenta_destino.empty()) linea(t.lector, una_linea(v.cuenta_destino));
    if (v.cuotas != 0) linea(t.cuotas, std::to_string(v.cuotas));
  }
  linea(t.venta, v.id);
  linea(t.aviso);
  linea(t.fiscal);
  return s;
}

std::string hash_texto(std::string_view texto) {
  // EVP_MAX_MD_SIZE has room for the largest digest OpenSSL offers; SHA-256 sets n to 32, so the
  // result is 64 characters long.
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(texto.data(), texto.size(), d, &n, EVP_sha256(), nullptr);
  return hex::a_hex(std::span<const std::uint8_t>(d, n));
}

DocumentoVisible visible(const almacen::Almacen& almacen, const DocumentoGuardado& d) {
  return DocumentoVisible{d.id, d.tipo, d.venta_id, d.texto, d.texto_hash, d.creado_en, estado_impresion(almacen, d.id)};
}

Resultado<DocumentoVisible> emitir(almacen::Almacen& almacen, const ventas::Venta& venta, std::string_view negocio,
                                   std::string_view idioma, std::string_view usuario_id,
                                   std::string_view terminal_id) {
  if (!hexadecimal_32(venta.operacion_id)) return fallo("la venta no tiene una operación válida para documentar");
  const std::string etiqueta = aad_documento(venta.operacion_id);
  const std::string ruta = ruta_documento(venta.operacion_id);

  bool existe = false;
  if (auto completa = almacen.ruta_interna(ruta)) {
    // With the error_code overload a failed lookup does not throw. It counts as absent, as does a
    // path that cannot be resolved, and the code goes on to store a new receipt.
    std::error_code ec;
    existe = std::filesystem::exists(*completa, ec) && !ec;
  }
  if (existe) {
    // The stored text is returned as it was written: negocio and idioma play no part here, so
    // asking again in another language does not change a receipt.
    VK_TOMAR(auto guardado, almacen.leer_unico<DocumentoGuardado>(ruta, etiqueta));
    // The file is named by the operation alone, so two sales sharing one would meet at this path.
    // The second is refused instead of being handed the receipt of the first.
    if (guardado.venta_id != venta.id || guardado.operacion_id != venta.operacion_id)
      return fallo("el identificador del documento ya pertenece a otra venta");
    // An attempt that stopped between the receipt and its first print event left the receipt
    // without one: it gets it now, once.
    if (!ultimo_de(almacen, guardado.id))
      VK_PROBAR(almacen.agregar(ARCHIVO_IMPRESIONES, ETIQUETA_IMPRESIONES,
                                nuevo_evento(guardado.id, PENDIENTE, DETALLE_PENDIENTE, usuario_id, terminal_id)));
    return visible(almacen, guardado);
  }

  DocumentoGuardado d;
  d.id = venta.operacion_id;
  d.tipo = std::string(TIPO);
  d.venta_id = venta.id;
  d.operacion_id = venta.operacion_id;
  d.texto = componer(venta, negocio, idioma);
  d.texto_hash = hash_texto(d.texto);
  d.creado_en = reloj::ahora_ms();
  // The receipt is stored before its event. A stop in between is repaired by the branch above on
  // the next call, whereas the reverse order could leave an event for a receipt that was never
  // stored.
  VK_PROBAR(almacen.guardar_nuevo(ruta, etiqueta, d));
  VK_PROBAR(almacen.agregar(ARCHIVO_IMPRESIONES, ETIQUETA_IMPRESIONES,
                            nuevo_evento(d.id, PENDIENTE, DETALLE_PENDIENTE, usuario_id, terminal_id)));
  return visible(almacen, d);
}

std::string estado_impresion(const almacen::Almacen& almacen, std::string_view documento_id) {
  const auto e = ultimo_de(almacen, documento_id);
  return e ? e->estado : std::string(PENDIENTE);
}

Resultado<EventoImpresion> registrar_dialogo_impresion(almacen::Almacen& almacen, std::string_view documento_id,
                                                       std::string_view usuario_id, std::string_view terminal_id) {
  if (!hexadecimal_32(documento_id)) return fallo("el documento no es válido");
  // Only that it opens under its own name matters here.
  VK_PROBAR(almacen.leer_unico<DocumentoGuardado>(ruta_documento(documento_id), aad_documento(documento_id)));
  const std::string estado = estado_impresion(almacen, documento_id);
  // Only a pending receipt gets a new event. A repeat finds the dialog state and returns the
  // logged event without appending, and any other state is refused.
  if (estado == PENDIENTE) {
    auto e = nuevo_evento(documento_id, DIALOGO_PRESENTADO, DETALLE_DIALOGO, usuario_id, terminal_id);
    VK_PROBAR(almacen.agregar(ARCHIVO_IMPRESIONES, ETIQUETA_IMPRESIONES, e));
    return e;
  }
  if (estado == DIALOGO_PRESENTADO) {
    // This state can only have come from an event, since a missing one reads as pending. Finding
    // none now means the log stopped being readable in between.
    const auto e = ultimo_de(almacen, documento_id);
    if (!e) return fallo("el estado de impresión está dañado");
    return *e;
  }
  return fallo("el documento no admite esa transición de impresión");
}

// ---- commands ----

Resultado<EventoImpresion> dialogo_impresion(std::string documento_id, ::comandos::Contexto& c) {
  estado::Sesion& s = c.sesion();
  const registro::Json datos = {{"estado", DIALOGO_PRESENTADO}};
  // The receipt id and the target state are known beforehand, so they are passed as the audit data
  // before the lambda does the work.
  return auditoria::ejecutar(*s.almacen, c.actor(), "imprimir", "documento_interno", documento_id, datos, [&] {
    return registrar_dialogo_impresion(*s.almacen, documento_id, s.usuario.id, s.identificacion.publica);
  });
}

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  // Static because the returned span points into this array, which must outlive the call.
  static const Fila filas[] = {
      fila<&dialogo_impresion>("registrar_dialogo_impresion", S, "documentoId")};
  return filas;
}

}  // namespace documentos
