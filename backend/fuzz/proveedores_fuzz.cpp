// The payment providers' replies: a whole charge of each provider's flow answered from the input.
// The first byte picks the flow, by its remainder over 3: 0, the card provider (each reply read as
// its HTTPS client reads a status and a body, `TransporteHttp::leer`); 1, the QR provider; 2, the
// rest drawn as the QR symbol the screen shows of the order's code (the provider's `qr_data`). The rest is the
// replies in the order the flow asks, separated by a line "--"; a card reply starts with its
// status and a space. Once the replies run out, every request fails as an unreachable provider.
// Nothing may crash, an approval is for the amount asked, by the provider asked, and a symbol
// has a version's size.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/registro.hpp"
#include "mercadopago.hpp"
#include "stripe.hpp"

namespace {

using registro::Json;

constexpr std::string_view MONEDA = "ars";
constexpr std::string_view REFERENCIA = "0123456789abcdef0123456789abcdef";
constexpr std::int64_t MONTO = 261000;

struct Respuestas {
  std::vector<std::string_view> lista;
  std::size_t siguiente = 0;
  std::optional<std::string_view> tomar() {
    if (siguiente >= lista.size()) return std::nullopt;
    return lista[siguiente++];
  }
};

Respuestas partir(std::string_view texto) {
  Respuestas r;
  constexpr std::string_view SEPARADOR = "\n--\n";
  while (true) {
    const std::size_t p = texto.find(SEPARADOR);
    r.lista.push_back(texto.substr(0, p));
    if (p == std::string_view::npos) break;
    texto.remove_prefix(p + SEPARADOR.size());
  }
  return r;
}

class TransporteFuzz : public stripe::Transporte {
 public:
  explicit TransporteFuzz(Respuestas& r) : r_(r) {}
  Resultado<Json> publicar(std::string_view, const stripe::Campos&, std::string_view) override { return leer(); }
  Resultado<Json> obtener(std::string_view) override { return leer(); }
  void esperar(std::chrono::nanoseconds) override {}

 private:
  Resultado<Json> leer() {
    auto t = r_.tomar();
    if (!t) return fallo(std::string(stripe::TEXTO_LLEGAR));
    const std::size_t espacio = t->find(' ');
    long estado = 0;
    for (char ch : t->substr(0, espacio)) {
      if (ch < '0' || ch > '9' || estado > 999) return fallo(std::string(stripe::TEXTO_LEER));
      estado = estado * 10 + (ch - '0');
    }
    return stripe::TransporteHttp::leer(estado, espacio == std::string_view::npos ? "" : t->substr(espacio + 1));
  }
  Respuestas& r_;
};

class TransporteMpFuzz : public mercadopago::TransporteMp {
 public:
  explicit TransporteMpFuzz(Respuestas& r) : r_(r) {}
  Resultado<Json> poner(std::string_view, const Json&) override { return leer(); }
  Resultado<Json> obtener(std::string_view) override { return leer(); }
  void esperar(std::chrono::nanoseconds) override {}

 private:
  Resultado<Json> leer() {
    auto t = r_.tomar();
    if (!t) return fallo("no se pudo llegar a Mercado Pago");
    return registro::analizar(*t);
  }
  Respuestas& r_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  if (n == 0) return 0;
  if (datos[0] % 3 == 2) {
    auto m = mercadopago::matriz_qr(std::string_view(reinterpret_cast<const char*>(datos + 1), n - 1));
    if (m && (m->ancho < 21 || m->ancho > 177 || (m->ancho - 17) % 4 != 0 || m->modulos.size() != m->ancho * m->ancho))
      std::abort();
    return 0;
  }
  Respuestas respuestas = partir(std::string_view(reinterpret_cast<const char*>(datos + 1), n - 1));
  const cobros::SolicitudCobro solicitud{MONEDA, REFERENCIA, MONTO};
  std::unique_ptr<cobros::TerminalDePago> terminal;
  if (datos[0] % 3 == 0)
    terminal = std::make_unique<stripe::TerminalStripe>(std::make_unique<TransporteFuzz>(respuestas), "tmr_fuzz");
  else
    terminal = std::make_unique<mercadopago::TerminalQr>(std::make_unique<TransporteMpFuzz>(respuestas), "colector",
                                                         "sucursal", "caja");
  auto r = terminal->cobrar(solicitud);
  if (!r) return 0;
  if (r->aprobada && (r->monto_centavos != MONTO || r->proveedor != terminal->nombre())) std::abort();
  return 0;
}
