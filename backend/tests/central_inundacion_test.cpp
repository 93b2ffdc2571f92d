// The central server on a hostile shop network, on 127.0.0.0/8 only: floods of connections from
// other loopback addresses while an approved terminal keeps working, the replay cache against
// requests that prove no key, link requests that change nothing, and which TLS the server
// agrees to.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/central_prueba.hpp"
#include "base/hex.hpp"
#include "movimientos.hpp"
#include "vinculos.hpp"

using namespace prueba_central;
using registro::Json;
using Reloj = std::chrono::steady_clock;

namespace {

// A TCP connection to the server on 127.0.0.1 from the loopback address `desde`; -1 when it fails.
int conectar(std::uint16_t puerto, const std::string& desde) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  const timeval t{1, 0};
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  const int si = 1;
  ::setsockopt(s, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &si, sizeof si);  // the port is chosen at connect
  sockaddr_in propia{};
  propia.sin_family = AF_INET;
  ::inet_pton(AF_INET, desde.c_str(), &propia.sin_addr);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(puerto);
  if (::bind(s, reinterpret_cast<sockaddr*>(&propia), sizeof propia) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// Whether the server closed or reset the connection; never waits.
bool cortada(int s) {
  pollfd p{s, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR)) return true;
  char b[256];
  const ssize_t n = ::recv(s, b, sizeof b, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// `cuantas` connections from the addresses `origenes` (in turn) that hold places on the server
// and never give it a request: each sends the start of a TLS hello and then nothing, or finishes
// the handshake and sends a request line and then one header line every `cada`, never ending the
// head. One the server drops is made again (after a short pause), until the flood stops; bounded
// in count and time on its own too.
class Inundacion {
 public:
  enum class Modo { sin_saludo, cabecera_lenta };
  Inundacion(std::uint16_t puerto, Modo modo, std::vector<std::string> origenes, int cuantas,
             std::chrono::milliseconds cada = std::chrono::milliseconds(500))
      : puerto_(puerto), modo_(modo), origenes_(std::move(origenes)), cuantas_(cuantas), cada_(cada) {
    tls_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(tls_, SSL_VERIFY_NONE, nullptr);
    hilo_ = std::thread([this] { correr(); });
  }
  ~Inundacion() {
    parar();
    SSL_CTX_free(tls_);
  }
  void parar() {
    parar_ = true;
    if (hilo_.joinable()) hilo_.join();
  }
  int hechas() const { return hechas_; }  // connections made so far

 private:
  struct Ranura {
    int fd = -1;
    SSL* ssl = nullptr;
    Reloj::time_point proxima{};
  };
  void soltar(Ranura& r) {
    if (r.ssl) SSL_free(r.ssl);
    if (r.fd >= 0) ::close(r.fd);
    r = {-1, nullptr, Reloj::now() + std::chrono::milliseconds(100)};
  }
  bool escribir(Ranura& r, std::string_view t) {
    if (!r.ssl) return ::send(r.fd, t.data(), t.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(t.size());
    return SSL_write(r.ssl, t.data(), static_cast<int>(t.size())) == static_cast<int>(t.size());
  }
  void abrir(Ranura& r, const std::string& origen) {
    r.fd = conectar(puerto_, origen);
    if (r.fd < 0) return soltar(r);
    ++hechas_;
    if (modo_ == Modo::sin_saludo) {
      if (!escribir(r, "\x16\x03\x01")) soltar(r);
      return;
    }
    r.ssl = SSL_new(tls_);
    SSL_set_fd(r.ssl, r.fd);
    if (SSL_connect(r.ssl) != 1 || !escribir(r, "GET /vinculo/estado HTTP/1.1\r\nHost: 127.0.0.1\r\n")) {
      ERR_clear_error();
      return soltar(r);
    }
    r.proxima = Reloj::now() + cada_;
  }
  void correr() {
    // A write to a connection the server dropped fails with EPIPE rather than ending the program
    // (SIGPIPE is sent to the writing thread, and stays pending there while blocked).
    sigset_t tubo;
    sigemptyset(&tubo);
    sigaddset(&tubo, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &tubo, nullptr);
    std::vector<Ranura> ranuras(static_cast<std::size_t>(cuantas_));
    const auto fin = Reloj::now() + std::chrono::seconds(120);
    while (!parar_ && Reloj::now() < fin && hechas_ < 100000) {
      for (std::size_t i = 0; i < ranuras.size() && !parar_; ++i) {
        Ranura& r = ranuras[i];
        const auto ahora = Reloj::now();
        if (r.fd < 0) {
          if (ahora >= r.proxima) abrir(r, origenes_[i % origenes_.size()]);
        } else if (cortada(r.fd)) {
          soltar(r);
        } else if (modo_ == Modo::cabecera_lenta && ahora >= r.proxima) {
          if (!escribir(r, "x-relleno: 1\r\n")) soltar(r);
          r.proxima = ahora + cada_;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto& r : ranuras)
      if (r.fd >= 0) soltar(r);
    ERR_clear_error();
    OPENSSL_thread_stop();
  }

  std::uint16_t puerto_;
  Modo modo_;
  std::vector<std::string> origenes_;
  int cuantas_;
  std::chrono::milliseconds cada_;
  SSL_CTX* tls_ = nullptr;
  std::atomic<bool> parar_{false};
  std::atomic<int> hechas_{0};
  std::thread hilo_;
};

std::string lote(int desde) {
  Json m = Json::array();
  for (int i = desde; i < desde + 2; ++i) {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", i);
    m.push_back(Json{{"id", id}, {"monto_centavos", 100 + i}, {"medio", "efectivo"}, {"origen", "venta"},
                     {"ocurrido_en", reloj::ahora_ms() - 1000}});
  }
  return Json{{"movimientos", m}}.dump();
}

// A few requests of an approved terminal, each to succeed within a generous 10 s.
void atendida(Central& c, const Firmante& t, int& siguiente, const char* cuando) {
  for (int i = 0; i < 3; ++i) {
    auto r = enviar(c.puerto, "GET", "/vinculo/estado", t.cabeceras("GET", "/vinculo/estado", ""), "", 10);
    EXPECT_EQ(r.estado, 200) << cuando << ": " << r.cuerpo << " (curl " << r.codigo << ")";
    const std::string cuerpo = lote(siguiente);
    siguiente += 2;
    r = enviar(c.puerto, "POST", "/movimientos", t.cabeceras("POST", "/movimientos", cuerpo), cuerpo, 10);
    EXPECT_EQ(r.estado, 200) << cuando << ": " << r.cuerpo << " (curl " << r.codigo << ")";
  }
}

}  // namespace

// 200 connections that never finish the handshake from one host, then 200 slow heads from two:
// the approved terminal on 127.0.0.1 is served all along and after.
TEST(CentralInundacion, UnaTerminalAprobadaSigueAtendida) {
  Central c;
  c.iniciar();
  const Firmante t(1);
  c.vincular(t);
  int siguiente = 1;
  {
    Inundacion sin_saludo(c.puerto, Inundacion::Modo::sin_saludo, {"127.0.0.2"}, 200);
    ASSERT_TRUE(esperar([&] { return sin_saludo.hechas() >= 200; }));
    atendida(c, t, siguiente, "during connections without a handshake");
  }
  atendida(c, t, siguiente, "after connections without a handshake");
  {
    Inundacion lentas(c.puerto, Inundacion::Modo::cabecera_lenta, {"127.0.0.3", "127.0.0.4"}, 200);
    ASSERT_TRUE(esperar([&] { return lentas.hechas() >= 200; }));
    atendida(c, t, siguiente, "during slow heads");
  }
  atendida(c, t, siguiente, "after slow heads");
  EXPECT_EQ(movimientos::leer(*c.almacen())->size(), static_cast<std::size_t>(siguiente - 1));
}

// A running central with one approved terminal and one whose link request is pending.
struct DosCajas {
  Central c;
  Firmante aprobada{1}, pendiente{2};
  DosCajas() {
    c.iniciar();
    c.vincular(aprobada);
    EXPECT_EQ(c.pedir(pendiente, "POST", "/vinculo/solicitar", R"({"nombre":"Caja 3"})").estado, 200);
  }
};

// Requests that prove no key, or come from a terminal that is not approved, leave no nonce; a
// nonce refused with its signature can still be used by the real terminal.
TEST(CentralInundacion, SinFirmaNoEntraEnLaCache) {
  DosCajas d;
  Central& c = d.c;
  const Firmante &aprobada = d.aprobada, &pendiente = d.pendiente;
  const std::size_t antes = c.nonces();
  EXPECT_EQ(antes, 2u);  // the two link requests

  const std::string un_lote = lote(1);
  const std::string modo = R"({"codigo":"000000000000","rol":"terminal"})";
  struct Ruta {
    std::string metodo, ruta, cuerpo;
  };
  const Ruta rutas[] = {{"POST", "/movimientos", un_lote},
                        {"GET", "/vinculo/estado", ""},
                        {"POST", "/vinculo/solicitar", R"({"nombre":"X"})"},
                        {"POST", "/modo", modo}};
  for (int i = 0; i < 60; ++i) {
    const Ruta& r = rutas[i % 4];
    const auto al_azar = [](std::size_t bytes) { return hex::a_hex(reloj::azar(bytes)); };
    const std::vector<std::pair<std::string, std::string>> cab = {
        {std::string(central::CABECERA_TERMINAL), al_azar(32)},
        {std::string(central::CABECERA_MOMENTO), std::to_string(reloj::ahora_ms())},
        {std::string(central::CABECERA_NONCE), al_azar(16)},
        {std::string(central::CABECERA_FIRMA), al_azar(64)}};
    auto h = enviar(c.puerto, r.metodo, r.ruta, cab, r.cuerpo);
    EXPECT_EQ(h.estado, 401) << r.ruta;
    EXPECT_EQ(h.cuerpo, central::TEXTO_FIRMA) << r.ruta;
  }
  // Signed by a key whose link is only pending: refused before its nonce is kept.
  for (const Ruta& r : {rutas[0], rutas[3]}) {
    auto h = c.pedir(pendiente, r.metodo, r.ruta, r.cuerpo);
    EXPECT_EQ(h.estado, 403) << r.ruta;
    EXPECT_EQ(h.cuerpo, central::TEXTO_NO_APROBADA) << r.ruta;
  }
  EXPECT_EQ(c.nonces(), antes);

  // The approved terminal's nonce, first under a forged signature, then signed by its key.
  const std::string nonce(32, '7');
  auto falsa = aprobada.cabeceras("GET", "/vinculo/estado", "", std::nullopt, nonce);
  falsa[3].second = pendiente.cabeceras("GET", "/vinculo/estado", "", std::nullopt, nonce)[3].second;
  EXPECT_EQ(enviar(c.puerto, "GET", "/vinculo/estado", falsa).cuerpo, central::TEXTO_FIRMA);
  const auto buena = aprobada.cabeceras("GET", "/vinculo/estado", "", std::nullopt, nonce);
  EXPECT_EQ(enviar(c.puerto, "GET", "/vinculo/estado", buena).estado, 200);
  EXPECT_EQ(c.nonces(), antes + 1);
  EXPECT_EQ(enviar(c.puerto, "GET", "/vinculo/estado", buena).cuerpo, central::TEXTO_REPETIDO);
  EXPECT_EQ(c.nonces(), antes + 1);
}

// Link requests from keys any host can make write to the log only when they add a pending
// request, at most a few at a time: one that changes nothing (a name that can never be linked, a
// key already pending or approved, no room left) is answered as before and leaves the log as it
// was, so such requests cannot fill the disk.
TEST(CentralInundacion, UnPedidoDeVinculoQueNoCambiaNadaNoEscribe) {
  DosCajas d;
  Central& c = d.c;
  const Firmante &aprobada = d.aprobada, &pendiente = d.pendiente;
  const auto log = c.dir() / auditoria::ARCHIVO;
  namespace fs = std::filesystem;
  const auto pedir_nombre = [&](const Firmante& f, const std::string& nombre) {
    return c.pedir(f, "POST", "/vinculo/solicitar", Json{{"nombre", nombre}}.dump());
  };
  struct Caso {
    const char* nombre;
    std::function<Http()> pedido;
    unsigned estado;
    std::string cuerpo;
  };
  const Caso casos[] = {
      {"un nombre que no cabe", [&] { return pedir_nombre(Firmante(3), std::string(250000, 'n')); }, 429,
       std::string(vinculos::TEXTO_NOMBRE)},
      {"ya pendiente", [&] { return pedir_nombre(pendiente, "Otro"); }, 200, R"({"estado":"pendiente"})"},
      {"ya aprobada", [&] { return pedir_nombre(aprobada, "Otro"); }, 200, R"({"estado":"aprobado"})"},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nombre);
    const auto antes = fs::file_size(log);
    for (int i = 0; i < 3; ++i) {
      const auto r = k.pedido();
      EXPECT_EQ(r.estado, k.estado);
      EXPECT_EQ(r.cuerpo, k.cuerpo);
    }
    EXPECT_EQ(fs::file_size(log), antes);
  }
  // New keys fill the pending places; past them every request is refused, and none writes.
  for (std::uint8_t i = 10; i < 10 + vinculos::TOPE_PENDIENTES - 1; ++i)
    ASSERT_EQ(pedir_nombre(Firmante(i), "Caja").estado, 200);
  const auto lleno = fs::file_size(log);
  for (std::uint8_t i = 100; i < 120; ++i) {
    const auto r = pedir_nombre(Firmante(i), "Caja");
    EXPECT_EQ(r.estado, 429);
    EXPECT_EQ(r.cuerpo, vinculos::TEXTO_DEMASIADAS);
  }
  EXPECT_EQ(fs::file_size(log), lleno);
}

// The cache forgets by time order: the oldest keys leave first, a key met again counts from
// then, and a key from a clock that went back stays until its time has passed.
TEST(CentralInundacion, CacheOlvidaPorOrdenDeTiempo) {
  using E = central::CacheNonces::Entrada;
  central::CacheNonces cache;
  const std::uint64_t t0 = 1765000000000, R = central::RETENCION_NONCE;
  EXPECT_EQ(cache.entrar("a", t0, 10), E::nueva);
  EXPECT_EQ(cache.entrar("b", t0 + 1000, 10), E::nueva);
  EXPECT_EQ(cache.entrar("a", t0 + 2000, 10), E::repetida);  // "a" now counts from t0 + 2000
  EXPECT_EQ(cache.entrar("c", t0 + 1000 + R - 1, 10), E::nueva);
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.entrar("d", t0 + 1000 + R, 10), E::nueva);  // "b" is 300000 ms old: gone
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.entrar("b", t0 + 1000 + R, 10), E::nueva);
  EXPECT_EQ(cache.entrar("e", t0 + 2000 + R, 10), E::nueva);  // and now "a"
  EXPECT_EQ(cache.entrar("a", t0 + 2000 + R, 10), E::nueva);
  EXPECT_EQ(cache.entrar("f", t0 + 2000 + R, 5), E::llena);
  EXPECT_EQ(cache.size(), 5u);  // c, d, b, e, a

  central::CacheNonces atrasada;
  EXPECT_EQ(atrasada.entrar("x", t0 + 5000, 10), E::nueva);  // the clock then goes back 5 s
  EXPECT_EQ(atrasada.entrar("y", t0, 10), E::nueva);
  EXPECT_EQ(atrasada.entrar("z", t0 + R, 10), E::nueva);  // "x" is 295000 ms old: "y" waits behind it
  EXPECT_EQ(atrasada.size(), 3u);
  EXPECT_EQ(atrasada.entrar("x", t0 + 5000 + R - 1, 10), E::repetida);
  EXPECT_EQ(atrasada.entrar("w", t0 + 5000 + R + 1, 10), E::nueva);  // "y", behind "x" no longer, goes
  EXPECT_EQ(atrasada.size(), 3u);  // z, x, w
}

// What TLS the server agrees to: TLS 1.2 with an AEAD suite or TLS 1.3, and no session ticket
// for either; no suite without AEAD, no version under 1.2.
TEST(CentralInundacion, SoloCifradosAeadYSinTickets) {
  Central c;
  c.iniciar();
  struct Caso {
    const char* que;
    int version;
    const char* cifrados;  // TLS 1.2 and below
    bool acepta;
  };
  const Caso casos[] = {
      {"TLS 1.3", TLS1_3_VERSION, nullptr, true},
      {"TLS 1.2 AES-GCM", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", true},
      {"TLS 1.2 AES-256-GCM", TLS1_2_VERSION, "ECDHE-ECDSA-AES256-GCM-SHA384", true},
      {"TLS 1.2 CHACHA20-POLY1305", TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", true},
      {"TLS 1.2 CBC with SHA-256", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA256", false},
      {"TLS 1.2 CBC with SHA-1", TLS1_2_VERSION, "ECDHE-ECDSA-AES256-SHA", false},
      {"TLS 1.1", TLS1_1_VERSION, "ALL:@SECLEVEL=0", false},
  };
  for (const auto& k : casos) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_min_proto_version(ctx, k.version);
    SSL_CTX_set_max_proto_version(ctx, k.version);
    if (k.cifrados) {
      ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, k.cifrados), 1) << k.que;
    }
    const int fd = conectar(c.puerto, "127.0.0.1");
    ASSERT_GE(fd, 0) << k.que;
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    const bool saludo = SSL_connect(ssl) == 1;
    EXPECT_EQ(saludo, k.acepta) << k.que;
    if (saludo) {
      // A whole exchange, so that a TLS 1.3 ticket sent after the handshake would have arrived.
      const std::string pedido = "GET /salud HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
      ASSERT_EQ(SSL_write(ssl, pedido.data(), static_cast<int>(pedido.size())), static_cast<int>(pedido.size()));
      std::string respuesta;
      char b[4096];
      for (int n; (n = SSL_read(ssl, b, sizeof b)) > 0;) respuesta.append(b, static_cast<std::size_t>(n));
      EXPECT_EQ(respuesta.rfind("HTTP/1.1 200", 0), 0u) << k.que;
      EXPECT_EQ(SSL_version(ssl), k.version) << k.que;
      EXPECT_FALSE(SSL_SESSION_has_ticket(SSL_get0_session(ssl))) << k.que;
    }
    SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(ctx);
    ERR_clear_error();
  }
}
