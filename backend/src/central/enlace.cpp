/*
 * Sends signed JSON requests over HTTPS to a central server accepted by its certificate
 * fingerprint, and builds the cash movement upload, the link request and the role change on top of
 * that. The requests go through pedir, which builds the address, signs, connects and turns any
 * answer outside 2xx into an error. Upload progress lives in the local store: confirmed ids are
 * appended after each batch, and what is still to send is the movement log minus those ids. The
 * command functions at the end read the station's settings and identity from the session's store
 * and pass them down.
 */
#include "enlace.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/beast/http/status.hpp>
#include <mutex>
#include <vector>

#include "almacen.hpp"
#include "auditoria.hpp"
#include "base/hex.hpp"
#include "base/reloj.hpp"
#include "base/texto.hpp"
#include "central.hpp"
#include "comandos.hpp"
#include "movimientos.hpp"

namespace enlace {

using registro::Json;

// ---- request client ----

Resultado<std::string> url(std::string_view central, std::string_view ruta) {
  // White space and trailing slashes in any mix: "/ //" is no address at all.
  std::string d = texto::recortar(central);
  // Trimming again after each removed slash handles mixed endings: "central:8443/ /" loses a
  // slash, then the space, then the other slash, and ends as "central:8443".
  while (!d.empty() && d.back() == '/') {
    d.pop_back();
    d = texto::recortar(d);
  }
  if (d.empty()) return fallo(std::string(TEXTO_SIN_DIRECCION));
  std::string_view resto = d;
  // The scheme is optional on input and put back on return. Any other scheme still holds slashes
  // here, so the next check refuses it, as it does a path, a query or user information.
  if (resto.size() >= 8 && resto.substr(0, 8) == "https://") resto.remove_prefix(8);
  if (resto.find_first_of("/?@") != std::string_view::npos) return fallo(std::string(TEXTO_DIRECCION));
  return "https://" + std::string(resto) + std::string(ruta);
}

namespace {

// Shared between pedir and the TLS hooks through a raw pointer, so it must outlive the transfer.
// The hooks set the flags and pedir reads them afterwards to choose the error text.
struct Fijacion {
  std::string huella;
  bool distinta = false;    // the server showed another certificate
  bool sin_version = false;  // TLS 1.2 and 1.3 could not be set
};

// A SHA-256 digest is 32 bytes, hence exactly 64 hex digits. Either letter case passes; colons or
// spaces between the pairs do not.
bool huella_valida(std::string_view h) {
  if (h.size() != 64) return false;
  for (char ch : h)
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
  return true;
}

// Called by OpenSSL in place of its own chain verification; 1 accepts the server's certificate and
// 0 rejects it. The digest covers the whole leaf certificate, so a renewed certificate needs a new
// pin even if its key stays the same.
int comparar_hoja(X509_STORE_CTX* almacen, void* arg) {
  auto* f = static_cast<Fijacion*>(arg);
  X509* hoja = X509_STORE_CTX_get0_cert(almacen);
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (hoja && X509_digest(hoja, EVP_sha256(), d, &n)) {
    const std::string propia = hex::a_hex(std::span<const std::uint8_t>(d, n));
    bool igual = propia.size() == f->huella.size();
    // Only the configured side is lowercased, so the match relies on hex::a_hex writing lower
    // case.
    for (std::size_t i = 0; igual && i < propia.size(); ++i)
      igual = propia[i] == static_cast<char>(std::tolower(static_cast<unsigned char>(f->huella[i])));
    if (igual) return 1;
  }
  // A missing leaf or a failed digest also lands here, so both are refused and reported like a
  // different certificate.
  f->distinta = true;
  X509_STORE_CTX_set_error(almacen, X509_V_ERR_CERT_REJECTED);
  return 0;
}

// curl runs this on the new TLS context before the handshake, after applying its own options, so
// what is set here prevails. Peer verification has to be switched back on: pedir turns it off in
// curl, and in that mode an OpenSSL client carries on even when the callback returns 0.
CURLcode preparar_tls(CURL*, void* ctx, void* arg) {
  auto* f = static_cast<Fijacion*>(arg);
  auto* tls = static_cast<SSL_CTX*>(ctx);
  if (!SSL_CTX_set_min_proto_version(tls, TLS1_2_VERSION) || !SSL_CTX_set_max_proto_version(tls, TLS1_3_VERSION)) {
    f->sin_version = true;
    return CURLE_SSL_CERTPROBLEM;
  }
  // The pin replaces the chain check: the leaf's fingerprint is the whole decision.
  SSL_CTX_set_verify(tls, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(tls, &comparar_hoja, f);
  return CURLE_OK;
}

// Collects the answer during the transfer. The head flag lets pedir tell a server that never
// answered from one whose answer broke off or could not be read.
struct Lectura {
  std::string cuerpo;
  bool cabecera = false;  // an answer head arrived
};

// May run several times per answer, each call with one piece, so it appends. Returning less than t
// * n would make curl abort the transfer.
std::size_t al_cuerpo(char* p, std::size_t t, std::size_t n, void* d) {
  static_cast<Lectura*>(d)->cuerpo.append(p, t * n);
  return t * n;
}
std::size_t al_encabezado(char*, std::size_t t, std::size_t n, void* d) {
  static_cast<Lectura*>(d)->cabecera = true;
  return t * n;
}

#ifdef VELKORA_SOLO_LOCAL
// Whether "https://host[:port]/path" names this machine: 127.0.0.0/8, ::1 or localhost, written out,
// so that no name is looked up either.
bool en_esta_maquina(std::string_view direccion) {
  std::string_view resto = direccion.substr(std::string_view("https://").size());
  resto = resto.substr(0, resto.find('/'));
  std::string anfitrion;
  if (resto.starts_with('[')) {
    // For "[::1]:8443" the bracket closes at index 4 and the three characters "::1" are kept; the
    // colons inside an IPv6 address therefore never pass for a port separator.
    const auto fin = resto.find(']');
    if (fin == std::string_view::npos) return false;
    anfitrion = resto.substr(1, fin - 1);
  } else {
    anfitrion = resto.substr(0, resto.find(':'));
  }
  if (anfitrion == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, anfitrion.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, anfitrion.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}
#endif

// Global set-up is done once however many threads arrive together; the others wait in call_once
// until it has finished.
void iniciar_curl() {
  static std::once_flag una;
  std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Resultado<std::string> pedir(std::string_view huella, std::string_view central, const equipo::Identificacion& identidad,
                             std::string_view ruta, std::string_view cuerpo) {
  VK_TOMAR(const std::string direccion, url(central, ruta));
#ifdef VELKORA_SOLO_LOCAL
  if (!en_esta_maquina(direccion)) return fallo(std::string(TEXTO_SOLO_LOCAL));
#endif
  const std::uint64_t momento = reloj::ahora_ms();
  const std::string nonce = reloj::identificador(16);
  // The signature covers the method, the path without the host, the time, the nonce and the exact
  // body. The headers below carry the same time and nonce, so changing any of these after this
  // line would break the match.
  const std::string firma = identidad.firmar(central::mensaje_firmado("POST", ruta, momento, nonce, cuerpo));
  if (!huella_valida(huella)) return fallo(std::string(TEXTO_SIN_HUELLA));

  iniciar_curl();
  Fijacion fijacion{std::string(huella)};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> c(curl_easy_init(), &curl_easy_cleanup);
  if (!c) return fallo(std::string(TEXTO_PREPARAR));
  // "Expect:" with no value stops curl from adding its own Expect header, which would hold back
  // larger bodies until the server answers 100.
  std::vector<std::string> lineas = {std::string(central::CABECERA_TERMINAL) + ": " + identidad.publica,
                                     std::string(central::CABECERA_MOMENTO) + ": " + std::to_string(momento),
                                     std::string(central::CABECERA_NONCE) + ": " + nonce,
                                     std::string(central::CABECERA_FIRMA) + ": " + firma,
                                     "content-type: application/json", "Expect:"};
  curl_slist* cabeceras = nullptr;
  for (const auto& l : lineas) cabeceras = curl_slist_append(cabeceras, l.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> guarda(cabeceras, &curl_slist_free_all);
  Lectura lectura;
  CURL* h = c.get();
  // The chain stops at the first refused option, and then nothing is sent. curl does not copy the
  // body, so the caller's buffer must stay alive and unchanged until the transfer ends; its size
  // is given because a string_view need not end in a zero byte. Redirects are not followed, so a
  // 302 ends as a refusal below.
  bool bien = curl_easy_setopt(h, CURLOPT_URL, direccion.c_str()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 5000L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 20000L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3)) == CURLE_OK &&
              // The pin is checked in the TLS hook; the library's own chain and name checks are off.
              curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L) == CURLE_OK &&
              // A resumed session would skip the hook.
              curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &preparar_tls) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &fijacion) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabeceras) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_POSTFIELDS, cuerpo.data()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(cuerpo.size())) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &al_cuerpo) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_WRITEDATA, &lectura) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &al_encabezado) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_HEADERDATA, &lectura) == CURLE_OK;
  if (!bien) return fallo(std::string(TEXTO_PREPARAR));
  const CURLcode r = curl_easy_perform(h);
  ERR_clear_error();  // the TLS layer's queue is this thread's; leave it clean
  // Both flags are checked before r, because curl reports these cases only as a general TLS
  // failure and the precise cause would be lost.
  if (fijacion.sin_version) return fallo(std::string(TEXTO_PREPARAR));
  // Named, never retried without the pin: the user must know the central is not the pinned one.
  if (fijacion.distinta) return fallo(std::string(TEXTO_OTRA_HUELLA));
  if (r != CURLE_OK) return fallo(std::string(lectura.cabecera ? TEXTO_ILEGIBLE : TEXTO_SIN_LLEGAR));
  long estado = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &estado);
  std::string texto_cuerpo = registro::utf8_sano(lectura.cuerpo);
  if (estado >= 200 && estado <= 299) return texto_cuerpo;
  // The central's own text is preferred as the error. With a blank body the status line stands in,
  // for example "(503 Service Unavailable)".
  std::string motivo = texto::recortar(texto_cuerpo);
  if (!motivo.empty()) return fallo(std::move(motivo));
  const auto razon = boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(static_cast<unsigned>(estado)));
  return fallo("la central rechazó el pedido (" + std::to_string(estado) + " " + std::string(razon) + ")");
}

// ---- cash movements ----

std::unordered_set<std::string> confirmados(const almacen::Almacen& almacen) {
  std::unordered_set<std::string> s;
  auto envios = almacen.leer<EnvioConfirmado>(ARCHIVO, ETIQUETA);
  if (envios)
    for (auto& e : *envios) s.insert(std::move(e.movimiento_id));
  return s;
}

// Counts logged movements with no confirmation, so rejected ones stay in the number. An unreadable
// log gives 0 here, while enviar_movimientos returns it as an error.
std::uint64_t pendientes(const almacen::Almacen& almacen) {
  const auto hechos = confirmados(almacen);
  auto todos = movimientos::leer(almacen);
  if (!todos) return 0;
  std::uint64_t n = 0;
  for (const auto& m : *todos) n += !hechos.contains(m.id);
  return n;
}

namespace {
// The central's answer to one batch, as lists of movement ids. The rejected list is only counted,
// never stored.
struct RespuestaIngesta {
  std::vector<std::string> aceptados, duplicados, rechazados;
  static constexpr auto campos() {
    using registro::opc;
    return std::tuple{opc("aceptados", &RespuestaIngesta::aceptados), opc("duplicados", &RespuestaIngesta::duplicados),
                      opc("rechazados", &RespuestaIngesta::rechazados)};
  }
};
}  // namespace

Resultado<void> anotar_confirmados(almacen::Almacen& almacen, std::unordered_set<std::string> del_lote,
                                   std::span<const std::string> aceptados, std::span<const std::string> duplicados,
                                   std::uint64_t momento) {
  std::vector<EnvioConfirmado> nuevos;
  // Accepted and duplicate ids both mean the central has the movement. Erasing each id as it is
  // matched also keeps a repeated one from being stored twice: for batch a, b, c with accepted a,
  // x and duplicates a, b, only a and b are written and c stays pending.
  for (auto ids : {aceptados, duplicados})
    for (const auto& id : ids) {
      // An id the batch did not carry is not this station's to mark as sent.
      if (!del_lote.erase(id)) continue;
      nuevos.push_back({id, momento});
    }
  // One flush for the whole answer: a failure records none of it, and the batch goes again.
  return almacen.agregar_todos(ARCHIVO, ETIQUETA, nuevos);
}

Resultado<Resumen> enviar_movimientos(almacen::Almacen& almacen, const equipo::Identificacion& identidad,
                                      std::string_view central, std::string_view huella) {
  const auto hechos = confirmados(almacen);
  // A log that cannot be read is that error, not a run with nothing to send.
  VK_TOMAR(auto todos, movimientos::leer(almacen));
  std::vector<movimientos::Movimiento> lista;
  for (auto& m : todos)
    if (!hechos.contains(m.id)) lista.push_back(std::move(m));
  Resumen resumen;
  if (lista.empty()) return resumen;
  // Each batch is sent and recorded before the next one starts, so an error in a later batch keeps
  // the earlier confirmations and the next run resumes with the rest. With 5 movements and a
  // POR_LOTE of 2 the ranges are 0-1, 2-3 and 4.
  for (std::size_t desde = 0; desde < lista.size(); desde += POR_LOTE) {
    const std::size_t hasta = std::min(lista.size(), desde + POR_LOTE);
    Json items = Json::array();
    std::unordered_set<std::string> del_lote;
    for (std::size_t i = desde; i < hasta; ++i) {
      const auto& m = lista[i];
      items.push_back(Json{{"id", m.id}, {"medio", m.medio}, {"monto_centavos", m.monto_centavos},
                           {"ocurrido_en", m.ocurrido_en}, {"origen", m.origen}});
      del_lote.insert(m.id);
    }
    const std::string cuerpo = registro::compacto(Json{{"movimientos", std::move(items)}});
    VK_TOMAR(const std::string texto_respuesta, pedir(huella, central, identidad, "/movimientos", cuerpo));
    auto respuesta = registro::leer_texto<RespuestaIngesta>(texto_respuesta);
    if (!respuesta) return fallo(std::string(TEXTO_INTERPRETAR));
    resumen.enviados += hasta - desde;
    resumen.aceptados += respuesta->aceptados.size();
    resumen.duplicados += respuesta->duplicados.size();
    resumen.rechazados += respuesta->rechazados.size();
    VK_PROBAR(anotar_confirmados(almacen, std::move(del_lote), respuesta->aceptados, respuesta->duplicados,
                                 reloj::ahora_ms()));
  }
  // Read again from the store, so it includes rejected movements and those logged while the
  // batches travelled.
  resumen.pendientes = pendientes(almacen);
  return resumen;
}

// ---- link request and role change ----

Resultado<void> solicitar_vinculo(const equipo::Identificacion& identidad, std::string_view central,
                                  std::string_view huella, std::string_view nombre) {
  const std::string cuerpo = registro::compacto(Json{{"nombre", nombre}});
  // Any 2xx answer counts as success and its body is dropped.
  VK_PROBAR(pedir(huella, central, identidad, "/vinculo/solicitar", cuerpo));
  return {};
}

Resultado<void> autorizar_cambio_de_modo(const equipo::Identificacion& identidad, std::string_view central,
                                         std::string_view huella, std::string_view codigo, std::string_view rol) {
  // Built by hand into one buffer that is wiped: it carries the access code. Its room is reserved
  // for the longest escaping first, so no growth leaves a part of the code in a freed block.
  std::string cuerpo;
  cuerpo.reserve(32 + 6 * (codigo.size() + rol.size()));
  cuerpo += "{\"codigo\":";
  registro::agregar_cadena_json(cuerpo, codigo);
  cuerpo += ",\"rol\":";
  registro::agregar_cadena_json(cuerpo, rol);
  cuerpo += "}";
  auto r = pedir(huella, central, identidad, "/modo", cuerpo);
  // Wiped before the result is looked at, so success and failure both pass through it; it cannot
  // come earlier, because curl reads this buffer during the transfer.
  borrar(cuerpo);
  if (!r) return fallo(r.error());
  return {};
}

// ---- commands ----

Resultado<Resumen> sincronizar_con_central(::comandos::Contexto& c) {
  // The shared_ptr is copied before the session is released, which keeps the store alive for the
  // rest of the run.
  std::shared_ptr<almacen::Almacen> almacen = c.sesion().almacen;
  c.soltar_sesion();  // nothing is held while the batches travel
  const equipo::Equipo e = equipo::leer_equipo(*almacen);
  if (e.rol != equipo::ROL_TERMINAL) return fallo(std::string(TEXTO_NO_TERMINAL));
  VK_TOMAR(auto identidad, equipo::Identificacion::cargar(*almacen));
  return enviar_movimientos(*almacen, identidad, e.central, e.huella_central);
}

Resultado<std::uint64_t> pendientes_de_envio(::comandos::Contexto& c) { return pendientes(*c.sesion().almacen); }

Resultado<void> solicitar_vinculo_cmd(::comandos::Contexto& c) {
  auto& almacen = *c.sesion().almacen;
  const equipo::Equipo e = equipo::leer_equipo(almacen);
  VK_TOMAR(auto identidad, equipo::Identificacion::cargar(almacen));
  return solicitar_vinculo(identidad, e.central, e.huella_central, e.nombre);
}

// The central must approve before anything changes locally: a refusal or a network error returns
// before the audited write, and the role stays as it was. The same role, or a blank address or
// fingerprint, is refused without a request.
Resultado<equipo::Equipo> cambiar_modo_con_central(Secreto codigo, std::string rol, ::comandos::Contexto& c) {
  estado::Sesion& s = c.sesion();
  auto& almacen = *s.almacen;
  const equipo::Equipo actual = equipo::leer_equipo(almacen);
  if (rol == actual.rol) return fallo(std::string(TEXTO_MISMO_PAPEL));
  if (texto::recortar(actual.central).empty() || texto::recortar(actual.huella_central).empty())
    return fallo(std::string(TEXTO_SIN_VINCULO));
  VK_TOMAR(auto identidad, equipo::Identificacion::cargar(almacen));
  VK_PROBAR(autorizar_cambio_de_modo(identidad, actual.central, actual.huella_central, codigo.texto(), rol));
  // The audit data names the new role and who authorised it; the access code is left out.
  const Json datos{{"autorizado_por", "central"}, {"rol", rol}};
  return auditoria::ejecutar(almacen, {actual.negocio, s.usuario.id, s.identificacion.publica}, "configurar",
                             "modo_equipo", actual.nombre, datos, [&] {
                               // Starts from a copy of the current settings, so only the role
                               // differs in what is saved.
                               equipo::Equipo nuevo = actual;
                               nuevo.rol = rol;
                               return equipo::guardar_equipo(almacen, std::move(nuevo));
                             });
}

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  // Static because the returned span points into it. The names "codigo" and "rol" follow the order
  // of the function's parameters.
  static const Fila filas[] = {
      fila<&sincronizar_con_central>("sincronizar_con_central", S),
      fila<&pendientes_de_envio>("pendientes_de_envio", S),
      fila<&solicitar_vinculo_cmd>("solicitar_vinculo", S),
      fila<&cambiar_modo_con_central>("cambiar_modo_con_central", S, "codigo", "rol"),
  };
  return filas;
}

}  // namespace enlace
