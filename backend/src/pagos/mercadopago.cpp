/*
 * Charges a sale by QR, draws QR symbols, and simulates the provider in memory. TerminalQr::cobrar
 * places an order through its transport, then searches by the operation's reference until the
 * first payment has a final status, and turns that into an authorisation or an error. matriz_qr
 * stands apart: it splits a text into the cheapest segments and encodes them. In the simulation,
 * poner stores the order and obtener builds the search answer from that order and the code last
 * given to responder, so an order must be placed before a search can report its payment.
 */
#include "mercadopago.hpp"

#include <qrcodegen/qrcodegen.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/reloj.hpp"

namespace mercadopago {

// Accepts null, so a lookup by miembro can be passed straight in without a test at the call.
std::string identificador(const Json* v) {
  if (!v) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number()) return v->dump();
  return {};
}

std::string texto(const Json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }

std::int64_t centavos(const Json& v) {
  if (!v.is_number()) return 0;
  // Rounding matters because decimal amounts are rarely exact in binary: 0.29 * 100.0 gives
  // 28.999999999999996, which a plain cast would cut to 28 and which rounds to 29.
  const double x = std::round(v.get<double>() * 100.0);
  // As a double this literal is 2^63, one more than the largest 64-bit integer, so the test must
  // be >= and not >: casting 2^63 itself would be undefined.
  if (x >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

namespace {

// Null stands for both "not an object" and "no such key". The pointer leads into j and is valid
// only while j lives unchanged.
const Json* miembro(const Json& j, const char* clave) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(clave);
  return it == j.end() ? nullptr : &*it;
}

// The first element of an array member, or none.
const Json* primero(const Json* j, const char* clave) {
  const Json* a = j ? miembro(*j, clave) : nullptr;
  return a && a->is_array() && !a->empty() ? &a->front() : nullptr;
}

}  // namespace

std::unique_ptr<TerminalQr> TerminalQr::nuevo(std::unique_ptr<TransporteMp> transporte, std::string_view colector,
                                              std::string_view sucursal, std::string_view caja) {
  return std::make_unique<TerminalQr>(std::move(transporte), colector, sucursal, caja);
}

Resultado<cobros::Autorizacion> TerminalQr::cobrar(const cobros::SolicitudCobro& s) {
  if (s.monto < 1) return fallo(std::string(TEXTO_SIN_IMPORTE));
  if (s.referencia.empty()) return fallo(std::string(TEXTO_SIN_REFERENCIA));

  // Currency units through their decimal text, as the provider reads them.
  char unidades[40];
  // The remainder is padded to two digits, without which 5 would read as half a unit: 1050 gives
  // "10.50" and 5 gives "0.05".
  std::snprintf(unidades, sizeof unidades, "%lld.%02lld", static_cast<long long>(s.monto / 100),
                static_cast<long long>(s.monto % 100));
  const double total = std::strtod(unidades, nullptr);
  const std::string referencia(s.referencia);
  const Json cuerpo = {{"external_reference", referencia},
                       {"title", "VELKORA"},
                       {"description", "Operación " + referencia},
                       {"total_amount", total},
                       {"items", Json::array({{{"title", "Venta"},
                                               {"unit_price", total},
                                               {"quantity", 1},
                                               {"unit_measure", "unit"},
                                               {"total_amount", total}}})}};
  // The order has to exist before the loop below starts, since the search finds payments only by
  // the reference sent here.
  VK_TOMAR(Json orden, transporte_->poner("/instore/orders/qr/seller/collectors/" + colector_ + "/stores/" + sucursal_ +
                                              "/pos/" + caja_ + "/qrs",
                                          cuerpo));
  const std::string qr = texto(miembro(orden, "qr_data"));
  const std::string id_orden = texto(miembro(orden, "in_store_order_id"));
  // The refusal is prepared here with everything known so far; the loop only fills in the reason.
  // It carries the order's identifier, as a refused payment's own is not used.
  cobros::Autorizacion rechazo{std::string(PROVEEDOR), id_orden, false, "", s.monto, std::string(s.moneda),
                               "mercadopago",          "qr",     "",    "", "qr",    qr};

  const std::string busqueda = "/merchant_orders/search?external_reference=" + referencia;
  for (int sondeo = 0; sondeo < SONDEOS; ++sondeo) {
    VK_TOMAR(Json r, transporte_->obtener(busqueda));
    // Only the first order and its first payment count. Each step passes null on, so an answer
    // without orders or payments is simply not an outcome yet and the polling goes on.
    const Json* pago = primero(primero(&r, "elements"), "payments");
    const Json* estado = pago ? miembro(*pago, "status") : nullptr;
    if (estado && estado->is_string()) {
      const std::string& e = estado->get_ref<const std::string&>();
      if (e == "approved") {
        const Json* monto = miembro(*pago, "transaction_amount");
        // An approval counts only if the amount, back in hundredths, equals the one asked for. A
        // missing or non-numeric amount is an error too, never an approval.
        if (!monto || !monto->is_number() || centavos(*monto) != s.monto) return fallo(std::string(TEXTO_IMPORTE));
        const std::string id = identificador(miembro(*pago, "id"));
        return cobros::Autorizacion{std::string(PROVEEDOR),
                                    id.empty() ? id_orden : id,
                                    true,
                                    "",
                                    s.monto,
                                    std::string(s.moneda),
                                    texto(miembro(*pago, "payment_method_id")),
                                    "qr",
                                    "",
                                    id,
                                    "qr",
                                    qr};
      }
      // A refusal is a successful result with approval false, not an error. The simulated detail
      // "cc_rejected_insufficient_amount" contains "insufficient" and becomes MOTIVO_SIN_FONDOS;
      // other details pass through as they came, and an empty one gets a fixed text.
      if (e == "rejected" || e == "cancelled") {
        const std::string detalle = texto(miembro(*pago, "status_detail"));
        rechazo.motivo = detalle.find("insufficient") != std::string::npos ? std::string(cobros::MOTIVO_SIN_FONDOS)
                         : !detalle.empty()                                ? detalle
                                                                           : std::string(TEXTO_RECHAZADO);
        return rechazo;
      }
    }
    // 90 polls with a pause of one second give the customer about a minute and a half, plus the
    // time of the requests. CompartidoMp does not wait, so in the simulation the loop runs through
    // at once.
    transporte_->esperar(PAUSA);
  }
  return fallo(std::string(TEXTO_SIN_PAGO));
}

// ---- the QR matrix ----

namespace {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

enum Modo { NUMERICO, ALFANUMERICO, BYTES };
constexpr std::string_view ALFABETO = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

// Width in bits of a segment's character count, by mode (row) and version range (column): bytes
// take 8 bits up to version 9 and 16 from version 10.
int bits_de_cuenta(Modo m, int version) {
  static constexpr int tabla[3][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}};
  return tabla[m][version <= 9 ? 0 : version <= 26 ? 1 : 2];
}

bool admite(Modo m, char c) {
  if (m == NUMERICO) return c >= '0' && c <= '9';
  if (m == ALFANUMERICO) return ALFABETO.find(c) != std::string_view::npos;
  return true;
}

// The segments that make the text's encoding shortest for the character-count widths of
// `version`: a shortest path over the bytes, costs in sixths of a bit so that the numeric
// (10 bits per 3 digits) and alphanumeric (11 bits per 2 characters) rates stay whole.
std::vector<QrSegment> segmentos_optimos(std::string_view t, int version) {
  constexpr int N = 3;
  // Sixths of a bit per byte: 10 bits per 3 digits is 20/6, 11 bits per 2 characters is 33/6, and
  // a raw byte is 48/6.
  constexpr int por_byte[N] = {20, 33, 48};
  std::array<int, N> cabecera{};
  for (int m = 0; m < N; ++m) cabecera[m] = (4 + bits_de_cuenta(static_cast<Modo>(m), version)) * 6;
  // Half the maximum, so that adding a header to it cannot overflow.
  constexpr int INF = std::numeric_limits<int>::max() / 2;
  // modo[i][m]: in the best encoding of bytes 0..i that leaves the encoder in mode m, the mode
  // byte i itself went in (-1: none can).
  std::vector<std::array<int, N>> modo(t.size());
  // Before the first byte the encoder may be in any mode, at the price of that mode's header. At
  // version 1 these are 84, 78 and 72 sixths.
  std::array<int, N> previo = cabecera;
  for (std::size_t i = 0; i < t.size(); ++i) {
    std::array<int, N> actual{};
    for (int m = 0; m < N; ++m) {
      const bool puede = admite(static_cast<Modo>(m), t[i]);
      actual[m] = puede ? previo[m] + por_byte[m] : INF;
      modo[i][m] = puede ? m : -1;
    }
    // Switching after this byte: the open segment ends rounded up to whole bits, a new header starts.
    const std::array<int, N> directo = actual;
    // Switches are judged from copies taken before the loop, so a cost lowered by one switch never
    // feeds another at the same byte.
    const std::array<int, N> propio = modo[i];
    for (int a = 0; a < N; ++a)
      for (int b = 0; b < N; ++b) {
        if (b == a || propio[b] < 0) continue;
        // One digit at version 1 costs 84 + 20 = 104 sixths, rounded up to 108, which is 18 bits:
        // 4 of mode, 10 of count and 4 for the digit. The new segment's header is added on top.
        const int c = (directo[b] + 5) / 6 * 6 + cabecera[a];
        if (modo[i][a] < 0 || c < actual[a]) {
          actual[a] = c;
          modo[i][a] = b;
        }
      }
    previo = actual;
  }
  std::vector<Modo> modos(t.size());
  int m = 0;
  // The cheapest final mode wins. For "A1" at version 1 alphanumeric ends at 78 + 33 + 33 = 144
  // sixths (24 bits), against 168 for bytes.
  for (int k = 1; k < N; ++k)
    if (previo[k] < previo[m]) m = k;
  // Walks back from the end: modo[i][m] turns the mode the encoder is in after byte i into the
  // mode of byte i itself, which is also the mode it was in after byte i - 1.
  for (std::size_t i = t.size(); i-- > 0;) {
    m = modo[i][m];
    modos[i] = static_cast<Modo>(m);
  }
  std::vector<QrSegment> segs;
  for (std::size_t i = 0; i < t.size();) {
    std::size_t j = i;
    while (j < t.size() && modos[j] == modos[i]) ++j;
    // The copy gives the null-terminated text the library's makers take. A zero byte cannot cut it
    // short there, since admite lets it into byte mode only.
    const std::string parte(t.substr(i, j - i));
    if (modos[i] == NUMERICO)
      segs.push_back(QrSegment::makeNumeric(parte.c_str()));
    else if (modos[i] == ALFANUMERICO)
      segs.push_back(QrSegment::makeAlphanumeric(parte.c_str()));
    else
      segs.push_back(QrSegment::makeBytes(std::vector<std::uint8_t>(parte.begin(), parte.end())));
    i = j;
  }
  return segs;
}

}  // namespace

Resultado<MatrizQr> matriz_qr(std::string_view t) {
  if (t.empty()) return fallo(std::string(TEXTO_NADA));
  // The count widths change at versions 10 and 27: the best segments are found for each range,
  // smallest range first, and the first that fits gives the smallest version.
  constexpr std::array<std::pair<int, int>, 3> rangos{{{1, 9}, {10, 26}, {27, 40}}};
  for (auto [menor, mayor] : rangos) {
    try {
      // The widths are equal throughout a range, so segments computed for its lowest version are
      // optimal for all of it.
      const QrCode q =
          QrCode::encodeSegments(segmentos_optimos(t, menor), QrCode::Ecc::MEDIUM, menor, mayor, -1, false);
      MatrizQr m;
      m.ancho = static_cast<std::uint32_t>(q.getSize());
      m.modulos.reserve(m.ancho * m.ancho);
      for (int y = 0; y < q.getSize(); ++y)
        for (int x = 0; x < q.getSize(); ++x) m.modulos.push_back(q.getModule(x, y));
      return m;
    } catch (const qrcodegen::data_too_long&) {
      // Too long for this range: try the next, with new segments. After the last one the loop ends
      // in the error below.
      continue;
    } catch (const std::exception&) {
      return fallo(std::string(TEXTO_QR));
    }
  }
  return fallo(std::string(TEXTO_QR));
}

// ---- the local simulation ----

Resultado<Json> TransporteLocalMp::poner(const Json& cuerpo) {
  const Json* ref = miembro(cuerpo, "external_reference");
  const Json* total = miembro(cuerpo, "total_amount");
  // A missing total is stored as 0, and a new order replaces the previous one.
  Orden nueva{texto(ref), total ? centavos(*total) : 0};
  {
    VK_TOMAR(auto g, orden_.tomar());
    *g = std::move(nueva);
  }
  return Json{{"in_store_order_id", "mo_local_" + reloj::identificador(8)},
              {"qr_data", std::string(PREFIJO_QR) + "0201306" + reloj::identificador(10)}};
}

Resultado<Json> TransporteLocalMp::obtener() {
  std::uint8_t codigo = SIN_RESPUESTA;
  {
    // The guard lives only in this block, so it is released before orden_pendiente takes the other
    // lock.
    VK_TOMAR(auto g, respuesta_.tomar());
    codigo = *g;
  }
  // With no order placed, the empty one stands in with amount 0; an approval built from it fails
  // the amount check in cobrar, which refuses requests below 1.
  const Orden orden = orden_pendiente().value_or(Orden{});
  Json mo;
  if (codigo == PAGA) {
    // Milliseconds since the epoch times 1000, never below the last one given: no payment
    // identifier repeats, in this run or an earlier one.
    std::uint64_t id = reloj::ahora_ms() * 1000;
    std::uint64_t ultimo = ultimo_pago_.load();
    do {
      // If another thread stores an identifier first, the exchange fails and reloads ultimo, and
      // the test runs again. Two payments in the same millisecond thus get consecutive numbers.
      if (id <= ultimo) id = ultimo + 1;
    } while (!ultimo_pago_.compare_exchange_weak(ultimo, id));
    mo = {{"status", "closed"},
          {"order_status", "paid"},
          {"external_reference", orden.referencia},
          {"payments", Json::array({{{"id", id},
                                     {"status", "approved"},
                                     {"transaction_amount", static_cast<double>(orden.monto) / 100.0},
                                     {"payment_method_id", "account_money"},
                                     {"payment_type_id", "digital_wallet"}}})}};
  } else if (codigo == RECHAZA) {
    mo = {{"status", "opened"},
          {"order_status", "payment_required"},
          {"external_reference", orden.referencia},
          {"payments", Json::array({{{"status", "rejected"}, {"status_detail", "cc_rejected_insufficient_amount"}}})}};
  } else {
    // Without a "payments" member cobrar finds no status and keeps polling until it gives up.
    mo = {{"status", "opened"}, {"order_status", "payment_required"}};
  }
  return Json{{"elements", Json::array({mo})}};
}

std::optional<Orden> TransporteLocalMp::orden_pendiente() {
  auto g = orden_.tomar();
  if (!g) return std::nullopt;
  return **g;
}

void TransporteLocalMp::responder(std::uint8_t codigo) {
  auto g = respuesta_.tomar();
  if (g) **g = codigo;
}

}  // namespace mercadopago
