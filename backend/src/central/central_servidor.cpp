// The central station's HTTPS server on Boost.Beast/Asio. One thread ("velkora-central") runs
// the network: accepting, TLS, reading and writing, all asynchronous; a request whose body has
// been read goes to the handler pool, and its answer comes back to the network thread to be
// written. Connections are only touched on the network thread.
#include <pthread.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <array>
#include <chrono>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "almacen.hpp"
#include "central.hpp"

namespace central {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Each deadline is one point in time for the whole step, however its bytes trickle in: the
// stream's expiry is set once and every read and write of the step runs against it.
constexpr auto PLAZO_SALUDO = 10s;     // the whole TLS handshake
constexpr auto PLAZO_CABECERA = 10s;   // the wait for a request and its whole head
constexpr auto PLAZO_CUERPO = 15s;     // the whole body
constexpr auto PLAZO_ESCRITURA = 15s;  // one answer
constexpr auto PLAZO_CIERRE = 2s;      // requests in flight at a stop
constexpr auto ESPERA_ACEPTOR = 3s;    // what a stop waits for the acceptor to close
constexpr auto ESPERA_INICIO = 5s;
// Connections open at once: in all, and from one source address. A shop has a handful of
// terminals, each making one connection per request; one host (a terminal or anything else on
// the network) holds at most a sixteenth of the places, so filling them takes sixteen hosts.
constexpr std::size_t TOPE_CONEXIONES = 256;
constexpr std::size_t TOPE_POR_ORIGEN = 16;
constexpr unsigned HILOS_TRABAJO = 4;
// TLS 1.2 suites: forward-secret key exchange with an AEAD cipher only (TLS 1.3 has no others).
// The station's certificate is ECDSA; the RSA forms serve a certificate of that kind.
constexpr const char* CIFRADOS_TLS12 =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305";

// Visible ASCII and tab only; anything else counts as no header at all.
template <class Mensaje>
std::string valor_visible(const Mensaje& m, std::string_view nombre) {
  const beast::string_view v = m[beast::string_view(nombre.data(), nombre.size())];
  for (unsigned char ch : v)
    if ((ch < 32 || ch > 126) && ch != '\t') return {};
  return std::string(v);
}

using Parser = http::request_parser<http::string_body>;

std::string ruta_de(const Parser& parser) {
  const beast::string_view objetivo = parser.get().target();
  return std::string(objetivo.substr(0, objetivo.find('?')));
}

Respuesta largo_excedido() { return {413, std::string(TEXTO_BUFFER) + "length limit exceeded", false}; }
Respuesta cuerpo_ilegible(const beast::error_code& ec) { return {400, std::string(TEXTO_BUFFER) + ec.message(), false}; }

// What a handler gets of a request read whole.
Pedido armar_pedido(http::request<http::string_body>&& req, std::string metodo, std::string ruta) {
  Pedido p;
  p.metodo = std::move(metodo);
  p.ruta = std::move(ruta);
  p.cabeceras = {valor_visible(req, CABECERA_TERMINAL), valor_visible(req, CABECERA_MOMENTO),
                 valor_visible(req, CABECERA_NONCE), valor_visible(req, CABECERA_FIRMA)};
  p.cuerpo = std::move(req.body());
  return p;
}

// Feeds the parser from `bytes` until `listo`; false when the bytes end first or the parser
// refuses them (`ec`), as a connection's reads would.
template <class Listo>
bool alimentar(Parser& parser, std::string_view& bytes, beast::error_code& ec, Listo listo) {
  while (!listo()) {
    const std::size_t n = parser.put(asio::buffer(bytes.data(), bytes.size()), ec);
    bytes.remove_prefix(n);
    if (ec == http::error::need_more && n > 0) ec = {};
    if (ec) return false;
    // Nothing taken from what is left: the parser waits for bytes that are not there.
    if (n == 0) {
      ec = http::error::need_more;
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::variant<Pedido, Respuesta>> leer_pedido(std::string_view bytes) {
  Parser parser;
  parser.body_limit(LIMITE_CUERPO);
  beast::error_code ec;
  if (!alimentar(parser, bytes, ec, [&] { return parser.is_header_done(); })) {
    if (ec == http::error::body_limit) return largo_excedido();
    return std::nullopt;
  }
  std::string ruta = ruta_de(parser);
  std::string metodo(parser.get().method_string());
  if (auto r = encaminar(metodo, ruta)) return *r;
  if (!alimentar(parser, bytes, ec, [&] { return parser.is_done(); })) {
    if (ec == http::error::body_limit) return largo_excedido();
    if (ec == http::error::need_more) return std::nullopt;  // the server would still be waiting
    return cuerpo_ilegible(ec);
  }
  return armar_pedido(parser.release(), std::move(metodo), std::move(ruta));
}

class Conexion;

struct Servidor::Nucleo {
  explicit Nucleo(std::shared_ptr<Contexto> c) : contexto(std::move(c)) {}

  std::shared_ptr<Contexto> contexto;
  std::set<Conexion*> conexiones;  // network thread only
  std::map<asio::ip::address, std::size_t> por_origen;  // open connections per source; network thread only
  bool cerrando = false;           // network thread only
  asio::io_context red{1};
  asio::thread_pool trabajo{HILOS_TRABAJO};
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor aceptor{red};
  asio::steady_timer plazo{red};

  std::mutex m;
  std::condition_variable cv;
  bool aceptor_cerrado = false;

  void avisar_aceptor_cerrado() {
    std::lock_guard<std::mutex> l(m);
    aceptor_cerrado = true;
    cv.notify_all();
  }
  void aceptar();
  void cerrar();
  void olvidar(Conexion* c);
};

class Conexion : public std::enable_shared_from_this<Conexion> {
 public:
  Conexion(tcp::socket s, asio::ip::address origen, Servidor::Nucleo& n)
      : flujo_(std::move(s), n.tls), n_(n), origen_(std::move(origen)) {}

  const asio::ip::address& origen() const { return origen_; }

  void empezar() {
    n_.conexiones.insert(this);
    ++n_.por_origen[origen_];
    beast::get_lowest_layer(flujo_).expires_after(PLAZO_SALUDO);
    flujo_.async_handshake(ssl::stream_base::server,
                           [self = shared_from_this()](beast::error_code ec) { self->saludado(ec); });
  }
  bool ocupada() const { return ocupada_; }
  void cortar() {
    beast::error_code ec;
    beast::get_lowest_layer(flujo_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(flujo_).socket().close(ec);
  }

 private:
  void saludado(beast::error_code ec) {
    if (ec) return terminar();
    leer();
  }

  void leer() {
    ocupada_ = false;
    if (n_.cerrando) return terminar();
    parser_.emplace();
    parser_->body_limit(LIMITE_CUERPO);
    beast::get_lowest_layer(flujo_).expires_after(PLAZO_CABECERA);
    http::async_read_header(flujo_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->cabecera(ec); });
  }

  void cabecera(beast::error_code ec) {
    // A declared length over the limit is known from the head alone.
    if (ec == http::error::body_limit) return rechazar_largo();
    if (ec) return terminar();  // the end of the connection, a timeout, or a request the server cannot read
    ocupada_ = true;
    ruta_ = ruta_de(*parser_);
    metodo_ = std::string(parser_->get().method_string());
    // Answered before the body is read; the connection is closed since its body stays unread.
    if (auto r = encaminar(metodo_, ruta_)) return responder(std::move(*r), true);
    if (parser_->is_done()) return cuerpo({});
    beast::get_lowest_layer(flujo_).expires_after(PLAZO_CUERPO);
    http::async_read(flujo_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code e, std::size_t) { self->cuerpo(e); });
  }

  void cuerpo(beast::error_code ec) {
    if (ec == http::error::body_limit) return rechazar_largo();
    if (ec) return responder(cuerpo_ilegible(ec), true);
    const bool seguir = parser_->get().keep_alive();
    Pedido p = armar_pedido(parser_->release(), metodo_, ruta_);
    asio::post(n_.trabajo, [self = shared_from_this(), p = std::move(p), seguir]() mutable {
      Respuesta r = atender(*self->n_.contexto, p);
      auto& red = self->n_.red;
      asio::post(red, [self = std::move(self), r = std::move(r), seguir]() mutable {
        self->responder(std::move(r), !seguir);
      });
    });
  }

  void rechazar_largo() {
    vaciar_ = true;
    responder(largo_excedido(), true);
  }

  // After answering without reading the whole body: what the client is still sending is read
  // and dropped (bounded) so that closing does not reset the connection under the answer.
  void vaciar() {
    beast::get_lowest_layer(flujo_).expires_after(PLAZO_CIERRE);
    flujo_.async_read_some(asio::buffer(desecho_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->vaciado_ += n;
      if (ec || self->vaciado_ > 4 * LIMITE_CUERPO) return self->terminar();
      self->vaciar();
    });
  }

  void responder(Respuesta r, bool cerrar) {
    respuesta_ = {};
    respuesta_.version(11);
    respuesta_.result(r.estado);
    if (r.estado != 404 && r.estado != 405)
      respuesta_.set(http::field::content_type, r.json ? "application/json" : "text/plain; charset=utf-8");
    respuesta_.body() = std::move(r.cuerpo);
    respuesta_.keep_alive(!cerrar && !n_.cerrando);
    respuesta_.prepare_payload();
    beast::get_lowest_layer(flujo_).expires_after(PLAZO_ESCRITURA);
    http::async_write(flujo_, respuesta_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (!ec && self->vaciar_) return self->vaciar();
      if (ec || !self->respuesta_.keep_alive()) return self->terminar();
      self->leer();
    });
  }

  void terminar() {
    cortar();
    n_.olvidar(this);
  }

  beast::ssl_stream<beast::tcp_stream> flujo_;
  Servidor::Nucleo& n_;
  asio::ip::address origen_;
  beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  http::response<http::string_body> respuesta_;
  std::string metodo_, ruta_;
  bool ocupada_ = false;
  bool vaciar_ = false;
  std::size_t vaciado_ = 0;
  std::array<char, 16384> desecho_;
};

void Servidor::Nucleo::aceptar() {
  aceptor.async_accept([this](beast::error_code ec, tcp::socket s) {
    if (ec || cerrando) return;  // the acceptor was closed
    beast::error_code e;
    const tcp::endpoint remoto = s.remote_endpoint(e);
    const auto de_ese = e ? por_origen.end() : por_origen.find(remoto.address());
    const std::size_t suyas = de_ese == por_origen.end() ? 0 : de_ese->second;
    // Refused at once, before any TLS work: the place goes back to whoever is waiting.
    if (e || conexiones.size() >= TOPE_CONEXIONES || suyas >= TOPE_POR_ORIGEN) {
      s.close(e);
    } else {
      std::make_shared<Conexion>(std::move(s), remoto.address(), *this)->empezar();
    }
    aceptar();
  });
}

void Servidor::Nucleo::olvidar(Conexion* c) {
  if (conexiones.erase(c) == 0) return;
  if (auto it = por_origen.find(c->origen()); it != por_origen.end() && --it->second == 0) por_origen.erase(it);
  if (cerrando && conexiones.empty()) plazo.cancel();
}

void Servidor::Nucleo::cerrar() {
  if (cerrando) return;
  cerrando = true;
  beast::error_code ec;
  aceptor.close(ec);
  avisar_aceptor_cerrado();
  for (Conexion* c : std::set<Conexion*>(conexiones))
    if (!c->ocupada()) c->cortar();
  plazo.expires_after(PLAZO_CIERRE);
  plazo.async_wait([this](beast::error_code e) {
    if (e) return;  // every connection ended first
    for (Conexion* c : std::set<Conexion*>(conexiones)) c->cortar();
  });
  if (conexiones.empty()) plazo.cancel();
}

void Servidor::detener() {
  asio::post(n_->red, [n = n_.get()] { n->cerrar(); });
  std::unique_lock<std::mutex> l(n_->m);
  n_->cv.wait_for(l, ESPERA_ACEPTOR, [&] { return n_->aceptor_cerrado; });
}

Servidor::Servidor(std::shared_ptr<Nucleo> n) : n_(std::move(n)), contexto_(n_->contexto) {}

Servidor::~Servidor() { detener(); }

std::size_t Servidor::nonces_guardados() const {
  auto c = contexto_.lock();
  if (!c) return 0;
  std::size_t n = 0;
  for (auto* cache : {&c->nonces, &c->nonces_ajenas})
    if (auto g = cache->tomar()) n += (*g)->size();
  return n;
}

namespace {

// The server thread: binds the port, reports, serves until stopped.
// Server threads still finishing their teardown after their stop was answered.
std::mutex hilos_m;
std::condition_variable hilos_cv;
int hilos_vivos = 0;

void servir(std::shared_ptr<Servidor::Nucleo> n, std::promise<std::string> informe, std::string cert,
            std::string clave, std::uint16_t puerto) {
  pthread_setname_np(pthread_self(), "velkora-central");
  // Counted from here to the very end, the last reference to the server's state included.
  struct Vivo {
    std::shared_ptr<Servidor::Nucleo>& n;
    ~Vivo() {
      n.reset();
      OPENSSL_thread_stop();  // this thread's OpenSSL state, before it counts as finished
      std::lock_guard<std::mutex> l(hilos_m);
      --hilos_vivos;
      hilos_cv.notify_all();
    }
  } vivo{n};
  try {
    n->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    // Only our own terminals connect, each with a new connection and a full handshake per
    // request: no session tickets (whose key would outlive the sessions it protects) and no
    // session cache, and AEAD suites alone.
    SSL_CTX* nativo = n->tls.native_handle();
    SSL_CTX_set_options(nativo, SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(nativo, 0);
    SSL_CTX_set_session_cache_mode(nativo, SSL_SESS_CACHE_OFF);
    if (SSL_CTX_set_cipher_list(nativo, CIFRADOS_TLS12) != 1)
      throw boost::system::system_error(beast::error_code(static_cast<int>(ERR_get_error()), asio::error::get_ssl_category()));
    n->tls.use_certificate_chain(asio::buffer(cert));
    n->tls.use_private_key(asio::buffer(clave), ssl::context::pem);
  } catch (const boost::system::system_error& e) {
    borrar(clave);
    informe.set_value("certificado inválido: " + e.code().message());
    n->avisar_aceptor_cerrado();
    return;
  }
  borrar(clave);
  beast::error_code ec;
#ifdef VELKORA_SOLO_LOCAL
  // Test and fuzz builds: reachable from this machine only.
  const tcp::endpoint donde(asio::ip::address_v4::loopback(), puerto);
#else
  const tcp::endpoint donde(asio::ip::address_v4::any(), puerto);
#endif
  n->aceptor.open(donde.protocol(), ec);
  if (!ec) n->aceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) n->aceptor.bind(donde, ec);
  if (!ec) n->aceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    informe.set_value("la caja central no pudo escuchar en el puerto " + std::to_string(puerto) + ": " + ec.message());
    n->avisar_aceptor_cerrado();
    return;
  }
  informe.set_value({});
  n->aceptar();
  try {
    n->red.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "VELKORA: la caja central dejó de escuchar: %s\n", e.what());
  }
  n->avisar_aceptor_cerrado();
  n->trabajo.join();
  n->contexto.reset();  // the session's store is let go only now
}

}  // namespace

Resultado<void> iniciar(std::filesystem::path directorio, std::shared_ptr<almacen::Almacen> almacen,
                        std::uint16_t puerto, Cerrojo<Interno>& control) {
  if (puerto < 1024) return fallo(std::string(TEXTO_PUERTO));
  {
    auto g = control.tomar();
    if (!g) return fallo(g.error());
    if ((*g)->escuchando) return fallo(std::string(TEXTO_YA_ESCUCHA));
  }
  VK_TOMAR(Certificado c, certificado(*almacen));
  auto n = std::make_shared<Servidor::Nucleo>(std::make_shared<Contexto>(std::move(directorio), std::move(almacen)));
  auto servidor = std::make_shared<Servidor>(n);
  std::promise<std::string> informe;
  std::future<std::string> llegada = informe.get_future();
  try {
    {
      std::lock_guard<std::mutex> l(hilos_m);
      ++hilos_vivos;
    }
    std::thread(servir, n, std::move(informe), std::move(c.cert_pem), std::move(c.clave_pem), puerto).detach();
  } catch (const std::system_error& e) {
    std::lock_guard<std::mutex> l(hilos_m);
    --hilos_vivos;
    return fallo(std::string("no se pudo crear el hilo del servicio: ") + e.what());
  }
  if (llegada.wait_for(ESPERA_INICIO) != std::future_status::ready) return fallo(std::string(TEXTO_NO_RESPONDIO));
  std::string error;
  try {
    error = llegada.get();
  } catch (const std::future_error&) {
    return fallo(std::string(TEXTO_NO_RESPONDIO));  // the thread ended without a report
  }
  if (!error.empty()) return fallo(std::move(error));
  auto g = control.tomar();
  if (!g) return fallo(g.error());  // `servidor` goes out of scope here and stops the server
  (*g)->servidor = std::move(servidor);
  (*g)->puerto = puerto;
  (*g)->escuchando = true;
  return {};
}

bool hilos_terminados(std::chrono::milliseconds espera) {
  std::unique_lock<std::mutex> l(hilos_m);
  return hilos_cv.wait_for(l, espera, [] { return hilos_vivos == 0; });
}

}  // namespace central
