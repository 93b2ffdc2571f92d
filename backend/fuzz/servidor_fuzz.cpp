// The central station's server as its terminals reach it: the server runs, in a network
// namespace of the process's own with loopback alone, and each input is the bytes one TLS
// connection carries to it. The first byte chooses how: bit 0 has the request signed here by a
// known terminal (the signing headers go in at the end of the head, after the request was read as
// the server reads it), bit 1 picks the terminal still pending instead of the approved one, bit 2
// sends the bytes in TLS records of 7 bytes. The connection is closed for writing once the bytes
// are sent, so the server never waits for more. The clock is fixed, so saved inputs signed by the
// approved terminal stay valid. Nothing may crash, and:
//   - what the server answers reads as an HTTP response;
//   - a request signed here, with no signing header of its own, is never refused by the check.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "almacen.hpp"
#include "base/reloj.hpp"
#include "central.hpp"
#include "equipo.hpp"
#include "estacion_fuzz.hpp"
#include "red_privada.hpp"
#include "vinculos.hpp"

namespace {

using namespace estacion_fuzz;
namespace http = boost::beast::http;

equipo::Identificacion terminal(std::uint8_t semilla) {
  const std::vector<std::uint8_t> s(32, semilla);
  return *equipo::Identificacion::desde_secreta(s);
}

struct Central {
  std::unique_ptr<main::Estado> estado;
  std::uint16_t puerto = 0;
  SSL_CTX* cliente = nullptr;
  equipo::Identificacion aprobada = terminal(1), pendiente = terminal(2);
};
Central* central_ = nullptr;

void arrancar() {
  auto* c = new Central;
  const fs::path dir = raiz() / "central";
  c->estado = std::make_unique<main::Estado>(directorio_nuevo(dir));
  exigir(*c->estado, "configurar_equipo",
         {{"negocio", "Kiosco"}, {"nombre", "Ana"}, {"usuario", "ana"}, {"contrasena", CODIGO_GERENTE}});
  auto a = almacen_de(*c->estado);
  if (!vinculos::anotar(*a, c->aprobada.publica, "Caja 2", vinculos::APROBADO, "") ||
      !vinculos::anotar(*a, c->pendiente.publica, "Caja 3", vinculos::PENDIENTE, ""))
    fallar("links");
  std::string errores;
  for (std::uint16_t p = 24100; p < 24200 && !c->puerto; ++p) {
    auto r = central::iniciar(dir, a, p, c->estado->control_central);
    if (r) c->puerto = p;
    else errores = r.error();
  }
  if (!c->puerto) fallar("server:", errores);
  c->cliente = SSL_CTX_new(TLS_client_method());
  if (!c->cliente) fallar("client context");
  SSL_CTX_set_verify(c->cliente, SSL_VERIFY_NONE, nullptr);
  central_ = c;
}

bool contiene_sin_mayusculas(std::string_view texto, std::string_view buscado) {
  return std::search(texto.begin(), texto.end(), buscado.begin(), buscado.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         }) != texto.end();
}

// The body a signature covers: none for GET "/vinculo/estado", whatever came with it.
std::string_view firmado(const central::Pedido& p) {
  return p.ruta == "/vinculo/estado" ? std::string_view() : std::string_view(p.cuerpo);
}

// The bytes sent, the server's answer read to its end.
std::string conversar(const std::string& bytes, std::size_t trozo) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) fallar("socket");
  timeval plazo{5, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &plazo, sizeof plazo);
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &plazo, sizeof plazo);
  sockaddr_in destino{};
  destino.sin_family = AF_INET;
  destino.sin_port = htons(central_->puerto);
  destino.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&destino), sizeof destino) != 0) fallar("connect");
  std::string respuesta;
  SSL* ssl = SSL_new(central_->cliente);
  SSL_set_fd(ssl, s);
  if (SSL_connect(ssl) == 1) {
    bool bien = true;
    for (std::size_t i = 0; bien && i < bytes.size(); i += trozo) {
      const std::size_t n = std::min(trozo, bytes.size() - i);
      bien = SSL_write(ssl, bytes.data() + i, static_cast<int>(n)) == static_cast<int>(n);
    }
    SSL_shutdown(ssl);
    char b[16384];
    // Acknowledged at once: a delayed acknowledgement would hold the answer's second segment.
    const int si = 1;
    for (int n;;) {
      ::setsockopt(s, IPPROTO_TCP, TCP_QUICKACK, &si, sizeof si);
      if ((n = SSL_read(ssl, b, sizeof b)) <= 0) break;
      respuesta.append(b, n);
    }
  }
  ERR_clear_error();
  SSL_free(ssl);
  ::close(s);
  return respuesta;
}

bool rechazo_de_la_firma(std::string_view cuerpo) {
  using namespace central;
  for (std::string_view t : {TEXTO_SIN_FIRMA, TEXTO_MOMENTO, TEXTO_RELOJ, TEXTO_REPETIDO, TEXTO_FIRMA})
    if (cuerpo == t) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  red_privada::entrar();
  std::signal(SIGPIPE, SIG_IGN);  // a peer that closed first is an answer, not the end of the run
  reloj::fijar_reloj([] { return reloj::Instante(std::chrono::milliseconds(INICIO_MS)); });
  arrancar();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  if (n == 0) return 0;
  const std::uint8_t modo = datos[0];
  std::string bytes(reinterpret_cast<const char*>(datos + 1), n - 1);
  bool firmo = false;
  if (modo & 1) {
    auto leido = central::leer_pedido(bytes);
    const std::size_t fin_cabeza = bytes.find("\r\n\r\n");
    if (leido && std::holds_alternative<central::Pedido>(*leido) && fin_cabeza != std::string::npos) {
      const auto& p = std::get<central::Pedido>(*leido);
      const auto& quien = modo & 2 ? central_->pendiente : central_->aprobada;
      const std::uint64_t momento = reloj::ahora_ms();
      const std::string nonce = reloj::identificador(16);
      const std::string firma = quien.firmar(central::mensaje_firmado(p.metodo, p.ruta, momento, nonce, firmado(p)));
      const std::string cabeceras = "\r\n" + std::string(central::CABECERA_TERMINAL) + ": " + quien.publica + "\r\n" +
                                    std::string(central::CABECERA_MOMENTO) + ": " + std::to_string(momento) + "\r\n" +
                                    std::string(central::CABECERA_NONCE) + ": " + nonce + "\r\n" +
                                    std::string(central::CABECERA_FIRMA) + ": " + firma;
      // A header of the input's own with one of these names would come first and be the one read.
      firmo = !contiene_sin_mayusculas(std::string_view(bytes).substr(0, fin_cabeza), "x-velkora-");
      bytes.insert(fin_cabeza, cabeceras);
    }
  }
  const std::string respuesta = conversar(bytes, modo & 4 ? 7 : 16384);
  contar("server", respuesta);
  if (respuesta.empty()) return 0;

  http::response_parser<http::string_body> lector;
  lector.eager(true);
  lector.body_limit(std::uint64_t{1} << 24);
  boost::beast::error_code ec;
  lector.put(boost::asio::buffer(respuesta), ec);
  if (ec || !lector.is_done()) {
    std::fprintf(stderr, "unreadable answer (%s): %s\n", ec.message().c_str(), respuesta.substr(0, 200).c_str());
    std::abort();
  }
  if (firmo && rechazo_de_la_firma(lector.get().body())) {
    std::fprintf(stderr, "a request signed here was refused: %s\n", lector.get().body().c_str());
    std::abort();
  }
  return 0;
}
