/*
 * Takes card payments on a reader through Stripe payment intents. TerminalStripe::cobrar creates
 * an intent, hands it to the reader, polls the reader for the outcome, and has leer_aprobacion
 * read the paid intent back before it reports an approval. It speaks to a transport in paths, form
 * fields and JSON: TransporteHttp sends them with libcurl, while TransporteLocal answers the same
 * paths from a list of intents and a simulated reader. There the state passes from crear to
 * entregar, which attaches the card to the intent, and on to estado_lector and leer_intento, which
 * derive their answers from that card.
 */
#include "stripe.hpp"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <limits>
#include <thread>

#include "base/reloj.hpp"
#include "base/texto.hpp"
#include "secretos.hpp"

namespace stripe {

namespace {

// Follows a pointer of plain object keys ("/a/b"); no value when a step is missing or not an object.
const Json* en(const Json& j, std::string_view puntero) {
  const Json* p = &j;
  // Each turn drops the leading "/" and takes one key: "/a/b" looks up "a", leaves "/b", then
  // looks up "b". An empty pointer gives j itself.
  while (!puntero.empty()) {
    puntero.remove_prefix(1);
    const auto fin = puntero.find('/');
    const std::string clave(puntero.substr(0, fin));
    puntero = fin == std::string_view::npos ? std::string_view() : puntero.substr(fin);
    if (!p->is_object()) return nullptr;
    auto it = p->find(clave);
    if (it == p->end()) return nullptr;
    p = &*it;
  }
  return p;
}

// A JSON integer that fits a signed 64-bit number; anything else counts as 0.
std::int64_t entero(const Json* j) {
  if (!j || !j->is_number_integer()) return 0;
  if (j->is_number_unsigned()) {
    const auto u = j->get<std::uint64_t>();
    // Above the signed maximum the cast would change the value, so such a number counts as 0
    // instead.
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(u);
  }
  return j->get<std::int64_t>();
}

// A funding word not listed here, the empty one included, passes through unchanged.
std::string tipo_de(const std::string& funding) {
  if (funding == "prepaid") return "prepaga";
  if (funding == "credit") return "credito";
  if (funding == "debit") return "debito";
  return funding;
}

// Whatever is neither contactless nor magnetic stripe counts as chip, an absent read method too.
std::string presentacion_de(const std::string& metodo) {
  if (metodo == "contactless_emv" || metodo == "contactless_magstripe_mode") return "contactless";
  if (metodo == "magnetic_stripe_track2" || metodo == "magnetic_stripe_fallback") return "banda";
  return "chip";
}

// The reader identifier goes into request paths as it is: only letters, digits and "_".
bool lector_valido(std::string_view l) {
  if (l.empty()) return false;
  for (char c : l)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

std::string texto(const Json& j, std::string_view puntero) {
  const Json* p = en(j, puntero);
  return p && p->is_string() ? p->get<std::string>() : std::string();
}

// ---- the charge flow ----

std::unique_ptr<TerminalStripe> TerminalStripe::nuevo(std::unique_ptr<Transporte> transporte, std::string_view lector) {
  return std::make_unique<TerminalStripe>(std::move(transporte), lector);
}

Resultado<cobros::Autorizacion> TerminalStripe::cobrar(const cobros::SolicitudCobro& s) {
  if (s.monto < 1) return fallo(std::string(cobros::TEXTO_SIN_IMPORTE));
  if (s.referencia.empty()) return fallo(std::string(cobros::TEXTO_SIN_REFERENCIA));
  if (!lector_valido(lector_)) return fallo(std::string(TEXTO_LECTOR_INVALIDO));

  // The amount goes out as the integer it is, with no conversion to currency units, and the
  // currency code in lower case.
  const Campos pedido{{"amount", std::to_string(s.monto)},
                      {"currency", texto::minusculas(s.moneda)},
                      {"payment_method_types[]", "card_present"},
                      {"capture_method", "automatic"},
                      {"metadata[operacion]", std::string(s.referencia)}};
  // Keyed by the operation: a retry gets the first intent back, never a second one.
  VK_TOMAR(Json creado, transporte_->publicar("/v1/payment_intents", pedido, "velkora-" + std::string(s.referencia)));
  // The identifier is needed for every later step: the hand-over, the match against the reader's
  // action and the read-back.
  const std::string intento = texto(creado, "/id");
  if (intento.empty()) return fallo(std::string(TEXTO_SIN_ID));
  // An earlier attempt of this operation was charged: that is the payment, read it back.
  if (texto(creado, "/status") == "succeeded") return leer_aprobacion(s, intento);

  const std::string ruta_lector = "/v1/terminal/readers/" + lector_;
  // No outcome after the reader was asked: cancel its action (best effort) so that a card tapped
  // later is not charged; a failed cancel is told with the error.
  auto sin_resultado = [&](std::string error) -> Resultado<cobros::Autorizacion> {
    auto c = transporte_->publicar(ruta_lector + "/cancel_action", {}, "");
    if (!c.ok()) error += std::string(TEXTO_SIN_CANCELAR) + c.error();
    return fallo(std::move(error));
  };

  if (auto r = transporte_->publicar(ruta_lector + "/process_payment_intent", {{"payment_intent", intento}}, "");
      !r.ok()) {
    // A repeated key answers what the first creation answered, not how the intent stands now:
    // an intent already paid refuses the hand-over, and its payment is read back instead.
    auto actual = transporte_->obtener("/v1/payment_intents/" + intento);
    // Only a clear "succeeded" turns the refused hand-over into a payment. If this read fails or
    // shows another status, the error reported is that of the hand-over, not of this read.
    if (actual.ok() && texto(*actual, "/status") == "succeeded") return leer_aprobacion(s, intento);
    return sin_resultado(r.error());
  }

  for (int sondeo = 0; sondeo < SONDEOS; ++sondeo) {
    auto lector = transporte_->obtener(ruta_lector);
    // A single failed poll ends the charge: the reader's action is cancelled and the error
    // returned.
    if (!lector.ok()) return sin_resultado(lector.error());
    const std::string estado = texto(*lector, "/action/status");
    // The reader's action must be about our intent; one that names another is not our answer.
    const Json* procesado = en(*lector, "/action/process_payment_intent/payment_intent");
    const bool nuestro = procesado && procesado->is_string() && procesado->get<std::string>() == intento;
    if (estado == "succeeded" && nuestro) return leer_aprobacion(s, intento);
    // A failure that names no intent is taken as ours, whereas a success must name our intent. An
    // action that names another intent is passed over either way and the polling goes on.
    if (estado == "failed" && (nuestro || !procesado)) {
      std::string motivo = texto(*lector, "/action/failure_code");
      if (motivo.empty())
        motivo = std::string(cobros::TEXTO_RECHAZO);
      else if (motivo == "insufficient_funds")
        motivo = std::string(cobros::MOTIVO_SIN_FONDOS);
      // A declined card is a result with approval false, not an error. Nothing is cancelled here,
      // as the reader's action has already ended.
      return cobros::Autorizacion{std::string(PROVEEDOR), intento, false, motivo, s.monto, std::string(s.moneda),
                                  "", "", "", "", "", lector_};
    }
    transporte_->esperar(PAUSA);
  }
  // Out of polls with the action possibly still open on the reader, so this exit cancels too.
  return sin_resultado(std::string(TEXTO_A_TIEMPO));
}

// Shared by the three ways a charge can prove paid: an earlier attempt found on creation, a
// refused hand-over of a paid intent, and the reader's success.
Resultado<cobros::Autorizacion> TerminalStripe::leer_aprobacion(const cobros::SolicitudCobro& s,
                                                                 const std::string& intento) {
  // Unless expanded, latest_charge is only an identifier; en would then stop at a string and the
  // card details would be missing.
  VK_TOMAR(Json pi, transporte_->obtener("/v1/payment_intents/" + intento + "?expand[]=latest_charge"));
  const Json* tarjeta = en(pi, "/latest_charge/payment_method_details/card_present");
  if (!tarjeta) return fallo(std::string(TEXTO_SIN_TARJETA));
  // A missing or unusable amount reads as 0, which can never match, since cobrar has already
  // refused amounts below 1.
  if (entero(en(pi, "/amount")) != s.monto) return fallo(std::string(TEXTO_IMPORTE));
  // The reader's word is not enough: the intent itself must say it was paid.
  if (texto(pi, "/status") != "succeeded") return fallo(std::string(TEXTO_NO_CONFIRMADO));
  return cobros::Autorizacion{std::string(PROVEEDOR),
                              intento,
                              true,
                              "",
                              s.monto,
                              std::string(s.moneda),
                              texto(*tarjeta, "/brand"),
                              tipo_de(texto(*tarjeta, "/funding")),
                              texto(*tarjeta, "/last4"),
                              texto(*tarjeta, "/receipt/authorization_code"),
                              presentacion_de(texto(*tarjeta, "/read_method")),
                              lector_};
}

// ---- HTTPS ----

Resultado<std::unique_ptr<TransporteHttp>> TransporteHttp::nuevo(Secreto clave, std::string_view base,
                                                                 OpcionesHttp opciones) {
  // This view looks into clave, so all the checks on it come before clave is moved into the
  // transport.
  const std::string_view k = clave.texto();
  if (k.size() >= secretos::MARCA_LOCAL.size() && k.starts_with(secretos::MARCA_LOCAL))
    return fallo(std::string(TEXTO_CLAVE_LOCAL));
  if (k.size() < 8 || !(k.starts_with(secretos::PREFIJO_PRUEBA) || k.starts_with(secretos::PREFIJO_REAL)))
    return fallo(std::string(TEXTO_CLAVE_FORMATO));
  while (base.ends_with('/')) base.remove_suffix(1);
  // Request paths begin with "/", so the base is stored without trailing slashes; joining them
  // then gives exactly one.
  return std::unique_ptr<TransporteHttp>(new TransporteHttp(std::move(clave), std::string(base), std::move(opciones)));
}

namespace {

// What one request collects; the two callbacks below receive a pointer to it and fill it while the
// transfer runs.
struct Recepcion {
  std::string cuerpo;
  std::string tipo;  // the answer's Content-Type, for its character set
  // Set by the first header line. It tells an answer that broke off from a server that was never
  // reached.
  bool cabecera = false;
};

// libcurl may deliver the body in several pieces, hence the append. The unnamed size argument is
// always 1, so n is the byte count, and returning any other number would abort the transfer.
std::size_t al_cuerpo(char* datos, std::size_t, std::size_t n, void* r) {
  static_cast<Recepcion*>(r)->cuerpo.append(datos, n);
  return n;
}

std::size_t a_cabecera(char* datos, std::size_t, std::size_t n, void* r) {
  auto* rec = static_cast<Recepcion*>(r);
  rec->cabecera = true;
  std::string_view linea(datos, n);
  constexpr std::string_view nombre = "content-type:";
  // Called once per header line, the status line included. Names are compared in lower case
  // because HTTP header names ignore case; the rest of the line is trimmed, which drops its line
  // ending.
  if (linea.size() > nombre.size() && texto::minusculas(linea.substr(0, nombre.size())) == nombre)
    rec->tipo = texto::recortar(linea.substr(nombre.size()));
  return n;
}

// The body as UTF-8: converted from the character set the answer declares, if another.
std::optional<std::string> como_utf8(const std::string& cuerpo, const std::string& tipo) {
  const std::string t = texto::minusculas(tipo);
  const auto p = t.find("charset=");
  // With no declared character set the body is taken as UTF-8 already.
  if (p == std::string::npos) return cuerpo;
  // The 8 is the length of "charset=". With no ";" after it, find gives npos and substr stops at
  // the end of the text. A quoted value such as "iso-8859-1" loses its quotes on the next line.
  std::string juego = texto::recortar(t.substr(p + 8, t.find(';', p) - (p + 8)));
  if (juego.size() >= 2 && juego.front() == '"' && juego.back() == '"') juego = juego.substr(1, juego.size() - 2);
  if (juego == "utf-8" || juego == "utf8") return cuerpo;
  icu::UnicodeString u(cuerpo.data(), static_cast<int32_t>(cuerpo.size()), juego.c_str());
  // ICU leaves the string bogus when it cannot convert, for instance from an unknown character
  // set; pedir reports that as an unreadable answer.
  if (u.isBogus()) return std::nullopt;
  std::string salida;
  u.toUTF8String(salida);
  return salida;
}

// Owns the handle and the header list of one request, so every early return in pedir frees both.
// The wipe must come before the list is freed, while its nodes can still be read.
struct Curl {
  CURL* h = curl_easy_init();
  curl_slist* cabeceras = nullptr;
  ~Curl() {
    // The authorisation header held the key: wipe our copy before it is freed.
    for (curl_slist* s = cabeceras; s; s = s->next) OPENSSL_cleanse(s->data, std::char_traits<char>::length(s->data));
    curl_slist_free_all(cabeceras);
    if (h) curl_easy_cleanup(h);
  }
};

void iniciar_curl() {
  // A function-local static is initialised once even if several threads make their first request
  // together, so the global set-up runs a single time.
  static const bool listo = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)listo;
}

}  // namespace

// One request from start to end. A null campos makes it a GET; any other, even an empty list,
// makes it a POST. Each call uses its own handle, so no options or headers carry over from one
// request to the next.
Resultado<Json> TransporteHttp::pedir(std::string_view ruta, const Campos* campos, std::string_view idempotencia) {
  iniciar_curl();
  Curl c;
  if (!c.h) return fallo(std::string(TEXTO_PREPARAR));
  const std::string url = base_ + std::string(ruta);
  constexpr std::string_view PORTADOR = "Authorization: Bearer ";
  std::string autorizacion;
  autorizacion.reserve(PORTADOR.size() + clave_.size() + 1);  // one block, wiped below: no growth leaves a copy
  autorizacion.append(PORTADOR).append(clave_.texto());
  c.cabeceras = curl_slist_append(c.cabeceras, autorizacion.c_str());
  // curl_slist_append copies the text, so this buffer can be wiped at once; the copy in the list
  // is wiped by the destructor of Curl.
  OPENSSL_cleanse(autorizacion.data(), autorizacion.size());
  if (!idempotencia.empty())
    c.cabeceras = curl_slist_append(c.cabeceras, ("Idempotency-Key: " + std::string(idempotencia)).c_str());

  std::string formulario;
  if (campos) {
    for (const auto& [nombre, valor] : *campos) {
      if (!formulario.empty()) formulario += '&';
      // Names are escaped as well as values, because some hold brackets: "metadata[operacion]" is
      // sent as "metadata%5Boperacion%5D".
      char* n = curl_easy_escape(c.h, nombre.data(), static_cast<int>(nombre.size()));
      char* v = curl_easy_escape(c.h, valor.data(), static_cast<int>(valor.size()));
      if (!n || !v) {
        // One of the two may have succeeded; curl_free accepts null, so both can be passed.
        curl_free(n);
        curl_free(v);
        return fallo(std::string(TEXTO_PREPARAR));
      }
      formulario.append(n).append("=").append(v);
      curl_free(n);
      curl_free(v);
    }
  }

  Recepcion rec;
  // The chain stops at the first option that is refused, and then nothing is sent. Only https is
  // allowed and redirects are not followed, so a 3xx answer reaches leer as a failure. Verbose
  // output stays off because it would print the request headers. NOSIGNAL keeps timeouts from
  // using signals, which a program with threads needs.
  bool bien = c.cabeceras && curl_easy_setopt(c.h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curl_easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
              curl_easy_setopt(c.h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
              curl_easy_setopt(c.h, CURLOPT_VERBOSE, 0L) == CURLE_OK &&
              curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opciones_.conexion.count())) == CURLE_OK &&
              curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, static_cast<long>(opciones_.total.count())) == CURLE_OK &&
              curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.cabeceras) == CURLE_OK &&
              curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, al_cuerpo) == CURLE_OK &&
              curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &rec) == CURLE_OK &&
              curl_easy_setopt(c.h, CURLOPT_HEADERFUNCTION, a_cabecera) == CURLE_OK &&
              curl_easy_setopt(c.h, CURLOPT_HEADERDATA, &rec) == CURLE_OK;
  if (bien && !opciones_.ca.empty()) bien = curl_easy_setopt(c.h, CURLOPT_CAINFO, opciones_.ca.c_str()) == CURLE_OK;
  // Setting POSTFIELDS is what turns the request into a POST. libcurl keeps the pointer without
  // copying, so formulario must outlive the transfer. An empty form is sent with size 0, as for
  // the cancel request.
  if (bien && campos)
    bien = curl_easy_setopt(c.h, CURLOPT_POSTFIELDSIZE, static_cast<long>(formulario.size())) == CURLE_OK &&
           curl_easy_setopt(c.h, CURLOPT_POSTFIELDS, formulario.c_str()) == CURLE_OK;
  if (!bien) return fallo(std::string(TEXTO_PREPARAR));

  const CURLcode r = curl_easy_perform(c.h);
  // An HTTP error status is not a failure here, since libcurl reports CURLE_OK for it; leer judges
  // the status.
  if (r != CURLE_OK) return fallo(std::string(rec.cabecera ? TEXTO_LEER : TEXTO_LLEGAR));
  long estado = 0;
  curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &estado);
  auto cuerpo = como_utf8(rec.cuerpo, rec.tipo);
  if (!cuerpo) return fallo(std::string(TEXTO_LEER));
  return leer(estado, *cuerpo);
}

Resultado<Json> TransporteHttp::leer(long estado, std::string_view cuerpo) {
  auto j = registro::analizar(cuerpo);
  // Parsing comes before the status test, so a body that is not JSON gives this error whatever the
  // status was.
  if (!j) return fallo(std::string(TEXTO_INTERPRETAR));
  if (estado < 200 || estado > 299) {
    // Outside 200 to 299 the provider's own message is preferred, and a fixed text covers an
    // answer that has none.
    const Json* m = en(*j, "/error/message");
    if (m && m->is_string()) return fallo(m->get<std::string>());
    return fallo(std::string(TEXTO_RECHAZO));
  }
  return std::move(*j);
}

Resultado<Json> TransporteHttp::publicar(std::string_view ruta, const Campos& campos, std::string_view idempotencia) {
  return pedir(ruta, &campos, idempotencia);
}

// The null in place of the fields is what makes pedir send a GET.
Resultado<Json> TransporteHttp::obtener(std::string_view ruta) { return pedir(ruta, nullptr, ""); }

// Blocks the calling thread, so cobrar holds its caller for as long as it polls.
void TransporteHttp::esperar(std::chrono::nanoseconds pausa) { std::this_thread::sleep_for(pausa); }

// ---- the local simulation ----

namespace {

constexpr std::string_view LECTORES = "/v1/terminal/readers/";
constexpr std::string_view INTENTOS = "/v1/payment_intents";
constexpr std::string_view ENTREGA = "/process_payment_intent";
constexpr std::string_view CANCELACION = "/cancel_action";

std::string no_conoce(std::string_view ruta) { return "el Stripe local no conoce " + std::string(ruta); }

// An optional sign and digits only, within the signed 64-bit range; anything else is 0.
std::int64_t monto_de(std::string_view t) {
  bool negativo = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negativo = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return 0;
  std::int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    const int d = c - '0';
    // Negative numbers are built by subtracting, as the lowest 64-bit value has no positive
    // counterpart: "-12" goes 0, -1, -12. Every step is checked, so one digit too many gives 0 and
    // not a wrapped number.
    if (__builtin_mul_overflow(v, 10, &v) || (negativo ? __builtin_sub_overflow(v, d, &v) : __builtin_add_overflow(v, d, &v)))
      return 0;
  }
  return v;
}

// The first field of that name wins, and a missing one reads as empty. The view points into
// campos, which must outlive it.
std::string_view campo(const Campos& campos, std::string_view nombre) {
  for (const auto& [n, v] : campos)
    if (n == nombre) return v;
  return {};
}

// Whether the intent holds a test card that is approved.
bool cobrado(const CobroLocal& c) {
  if (!c.tarjeta) return false;
  auto t = terminales::tarjeta(*c.tarjeta);
  return t && t->rechazo.empty();
}

Json intento_json(const CobroLocal& c, std::string_view estado) {
  return Json{{"id", c.id}, {"object", "payment_intent"}, {"amount", c.monto}, {"currency", c.moneda}, {"status", estado}};
}

}  // namespace

Resultado<Json> TransporteLocal::publicar(std::string_view ruta, const Campos& campos, std::string_view idempotencia) {
  if (ruta == INTENTOS) return crear(campos, idempotencia);
  // The length test keeps prefix and suffix from sharing a slash.
  // "/v1/terminal/readers/process_payment_intent" has 43 characters, fits both, and is one short
  // of 21 + 23; without the test the length passed to substr would wrap around.
  if (ruta.starts_with(LECTORES) && ruta.ends_with(ENTREGA) && ruta.size() >= LECTORES.size() + ENTREGA.size())
    return entregar(ruta.substr(LECTORES.size(), ruta.size() - LECTORES.size() - ENTREGA.size()), campos);
  if (ruta.starts_with(LECTORES) && ruta.ends_with(CANCELACION) && ruta.size() >= LECTORES.size() + CANCELACION.size()) {
    // A hand-over settles at once here, so there is never an action left to cancel.
    const auto lector = ruta.substr(LECTORES.size(), ruta.size() - LECTORES.size() - CANCELACION.size());
    return Json{{"id", lector}, {"object", "terminal.reader"}, {"action", nullptr}};
  }
  return fallo(no_conoce(ruta));
}

Resultado<Json> TransporteLocal::crear(const Campos& campos, std::string_view idempotencia) {
  // The intent is built before the lock is taken, and is discarded if the key turns out to be
  // known. A missing or malformed amount is stored as 0.
  CobroLocal nuevo{"pi_local_" + reloj::identificador(10), monto_de(campo(campos, "amount")),
                   std::string(campo(campos, "currency")), std::nullopt, std::string(idempotencia)};
  VK_TOMAR(auto g, cobros_.tomar());
  // The same key answers the intent it created first, as the provider does.
  if (!idempotencia.empty())
    for (const auto& c : g->lista)
      if (c.idempotencia == idempotencia) return intento_json(c, cobrado(c) ? "succeeded" : "requires_payment_method");
  g->lista.push_back(std::move(nuevo));
  // The reader's state now refers to this intent. An index is kept and not a pointer, because the
  // list may move its elements as it grows.
  g->en_lector = g->lista.size() - 1;
  return intento_json(g->lista.back(), "requires_payment_method");
}

Resultado<Json> TransporteLocal::entregar(std::string_view lector, const Campos& campos) {
  const std::string id(campo(campos, "payment_intent"));
  // The card is gone from the reader from here on, whatever follows; an unusable lock is an empty reader.
  auto tomada = lector_.tomar();
  if (!tomada.ok() || !*tomada) return fallo(std::string(terminales::TEXTO_SIN_TARJETA));
  VK_TOMAR(auto g, cobros_.tomar());
  for (std::size_t i = 0; i < g->lista.size(); ++i) {
    if (g->lista[i].id != id) continue;
    // Attaching the card decides the outcome, as the later answers are derived from it. A card
    // from an earlier attempt is replaced, so one intent can be tried again with another card.
    g->lista[i].tarjeta = std::move(**tomada);
    g->en_lector = i;
    // Answers "in progress" although the card is already attached; the next poll, through
    // estado_lector, shows the result.
    return Json{{"id", lector},
                {"object", "terminal.reader"},
                {"action", {{"type", "process_payment_intent"}, {"status", "in_progress"}}}};
  }
  // Reached with the card already taken, so the next attempt needs a card presented again.
  return fallo(std::string(TEXTO_COBRO_NO_EXISTE));
}

Resultado<Json> TransporteLocal::obtener(std::string_view ruta) {
  // The reader named in the path is not looked at: there is one simulated reader.
  if (ruta.starts_with(LECTORES)) return estado_lector();
  if (ruta.starts_with(INTENTOS) && ruta.size() > INTENTOS.size() && ruta[INTENTOS.size()] == '/') {
    auto id = ruta.substr(INTENTOS.size() + 1);
    // Drops the query: "pi_x?expand[]=latest_charge" leaves "pi_x". With no "?" the whole rest is
    // the identifier.
    return leer_intento(id.substr(0, id.find('?')));
  }
  return fallo(no_conoce(ruta));
}

Resultado<Json> TransporteLocal::estado_lector() {
  VK_TOMAR(auto g, cobros_.tomar());
  // The empty list is answered first, since en_lector would index nothing.
  if (g->lista.empty()) return Json{{"object", "terminal.reader"}, {"action", nullptr}};
  const CobroLocal& c = g->lista[g->en_lector];
  // An intent still waiting for its card reads as in progress and names no intent, so cobrar keeps
  // polling.
  if (!c.tarjeta) return Json{{"object", "terminal.reader"}, {"action", {{"status", "in_progress"}}}};
  auto t = terminales::tarjeta(*c.tarjeta);
  const Json procesado = {{"payment_intent", c.id}};
  // The card's own refusal text becomes the failure code, which cobrar either maps, as with
  // "insufficient_funds", or passes on as the reason.
  if (t && !t->rechazo.empty())
    return Json{{"object", "terminal.reader"},
                {"action",
                 {{"status", "failed"},
                  {"failure_code", t->rechazo},
                  {"failure_message", "The card has insufficient funds."},
                  {"process_payment_intent", procesado}}}};
  return Json{{"object", "terminal.reader"}, {"action", {{"status", "succeeded"}, {"process_payment_intent", procesado}}}};
}

Resultado<Json> TransporteLocal::leer_intento(std::string_view id) {
  VK_TOMAR(auto g, cobros_.tomar());
  for (const auto& c : g->lista) {
    if (c.id != id) continue;
    auto t = c.tarjeta ? terminales::tarjeta(*c.tarjeta) : std::nullopt;
    // An intent without a known test card has no charge to show. After a hand-over to an empty
    // reader this error leads cobrar to report the missing card.
    if (!t) return fallo(std::string(TEXTO_SIN_LECTURA));
    char codigo[8];
    // One random byte spreads over six digits: 10 gives "039070", and the highest, 255, gives
    // "996285", so the code fits the buffer with its terminator.
    std::snprintf(codigo, sizeof codigo, "%06u", static_cast<unsigned>(reloj::azar(1)[0]) * 3907u);
    Json j = intento_json(c, "succeeded");
    // The charge is included whether or not the query asked to expand it, with the same nesting
    // and keys that leer_aprobacion walks.
    j["latest_charge"] = {{"id", "ch_local_" + reloj::identificador(8)},
                          {"status", "succeeded"},
                          {"payment_method_details",
                           {{"type", "card_present"},
                            {"card_present",
                             {{"brand", t->marca},
                              {"last4", t->ultimos_cuatro},
                              {"funding", t->tipo == "debito" ? "debit" : "credit"},
                              {"read_method", "contactless_emv"},
                              {"receipt", {{"authorization_code", codigo}}}}}}}};
    return j;
  }
  return fallo(std::string(TEXTO_COBRO_NO_EXISTE));
}

}  // namespace stripe
