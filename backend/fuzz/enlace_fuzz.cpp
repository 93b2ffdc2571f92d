// A terminal station reading its central station's replies. In a network namespace of the
// process's own with loopback alone, a stand-in central station listens on loopback with a
// certificate the terminal has pinned and answers each request with the input's bytes, as they
// are: status line, headers and body. The terminal is a fresh copy, per input, of a station
// linked to it with three cash movements still to send; "@m0", "@m1" and "@m2" in the input stand
// for their ids (a Content-Length counts the ids, not the placeholders). The first byte picks the call: the
// sending of the movements, the link request, or the role change. Nothing may crash, and the
// sending marks as sent only movements of the station, each once, whatever the reply claims.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "central.hpp"
#include "enlace.hpp"
#include "estacion_fuzz.hpp"
#include "movimientos.hpp"
#include "red_privada.hpp"

namespace {

using namespace estacion_fuzz;

std::mutex m_respuesta;
std::string respuesta_actual;

struct Central {
  int escucha = -1;
  std::uint16_t puerto = 0;
  SSL_CTX* tls = nullptr;
  std::string huella;
};

// Reads one request (its head and the body its Content-Length gives), answers the input's bytes
// and closes. Nothing else: what is tested is the terminal's side.
void atender(Central& c, int s) {
  timeval plazo{5, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &plazo, sizeof plazo);
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &plazo, sizeof plazo);
  SSL* ssl = SSL_new(c.tls);
  SSL_set_fd(ssl, s);
  if (SSL_accept(ssl) == 1) {
    std::string pedido;
    char b[4096];
    std::size_t fin = std::string::npos, largo = 0;
    for (int n; (n = SSL_read(ssl, b, sizeof b)) > 0;) {
      pedido.append(b, n);
      if (fin == std::string::npos && (fin = pedido.find("\r\n\r\n")) != std::string::npos) {
        fin += 4;
        std::string cabeza = pedido.substr(0, fin);
        for (auto& ch : cabeza) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const std::size_t p = cabeza.find("content-length:");
        if (p != std::string::npos) largo = std::strtoul(cabeza.c_str() + p + 15, nullptr, 10);
      }
      if (fin != std::string::npos && pedido.size() >= fin + largo) break;
    }
    std::string respuesta;
    {
      std::lock_guard<std::mutex> l(m_respuesta);
      respuesta = respuesta_actual;
    }
    if (!respuesta.empty()) SSL_write(ssl, respuesta.data(), static_cast<int>(respuesta.size()));
    SSL_shutdown(ssl);
  }
  ERR_clear_error();
  SSL_free(ssl);
  ::close(s);
}

Central* arrancar_central() {
  auto* c = new Central;
  {
    main::Estado e(directorio_nuevo(raiz() / "central"));
    exigir(e, "configurar_equipo",
           {{"negocio", "Kiosco"}, {"nombre", "Ana"}, {"usuario", "ana"}, {"contrasena", CODIGO_GERENTE}});
    auto cert = central::certificado(*almacen_de(e));
    if (!cert) fallar("certificate", cert.error());
    c->huella = cert->huella;
    c->tls = SSL_CTX_new(TLS_server_method());
    BIO* b1 = BIO_new_mem_buf(cert->cert_pem.data(), static_cast<int>(cert->cert_pem.size()));
    BIO* b2 = BIO_new_mem_buf(cert->clave_pem.data(), static_cast<int>(cert->clave_pem.size()));
    X509* x = PEM_read_bio_X509(b1, nullptr, nullptr, nullptr);
    EVP_PKEY* k = PEM_read_bio_PrivateKey(b2, nullptr, nullptr, nullptr);
    if (!c->tls || !x || !k || SSL_CTX_use_certificate(c->tls, x) != 1 || SSL_CTX_use_PrivateKey(c->tls, k) != 1)
      fallar("server context");
    X509_free(x);
    EVP_PKEY_free(k);
    BIO_free(b1);
    BIO_free(b2);
  }
  c->escucha = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in donde{};
  donde.sin_family = AF_INET;
  donde.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t largo = sizeof donde;
  if (c->escucha < 0 || ::bind(c->escucha, reinterpret_cast<sockaddr*>(&donde), sizeof donde) != 0 ||
      ::listen(c->escucha, 16) != 0 || ::getsockname(c->escucha, reinterpret_cast<sockaddr*>(&donde), &largo) != 0)
    fallar("listen");
  c->puerto = ntohs(donde.sin_port);
  std::thread([c] {
    for (;;) {
      const int s = ::accept4(c->escucha, nullptr, nullptr, SOCK_CLOEXEC);
      if (s >= 0) atender(*c, s);
    }
  }).detach();
  return c;
}

Central* central_ = nullptr;
std::vector<std::string> movimientos_plantilla;

std::string sustituir(std::string_view texto) {
  std::string salida;
  for (std::size_t i = 0; i < texto.size();) {
    if (texto.substr(i, 2) == "@m" && i + 2 < texto.size() && texto[i + 2] >= '0' && texto[i + 2] <= '2') {
      salida += movimientos_plantilla[texto[i + 2] - '0'];
      i += 3;
    } else {
      salida += texto[i++];
    }
  }
  return salida;
}

// A terminal station linked to the stand-in, with three movements to send.
const Plantilla& plantilla() {
  static const Plantilla t = [] {
    Plantilla t;
    t.dir = raiz() / "terminal";
    reiniciar_determinismo();
    main::Estado e(directorio_nuevo(t.dir));
    exigir(e, "configurar_equipo",
           {{"negocio", "Kiosco"}, {"nombre", "Ana"}, {"usuario", "ana"}, {"contrasena", CODIGO_GERENTE}});
    for (int monto : {1500, 2500, 700})
      exigir(e, "registrar_movimiento", {{"montoCentavos", monto}, {"medio", "Efectivo"}, {"origen", "venta"}});
    auto a = almacen_de(e);
    auto eq = equipo::leer_equipo(*a);
    eq.rol = std::string(equipo::ROL_TERMINAL);
    eq.central = "127.0.0.1:" + std::to_string(central_->puerto);
    eq.huella_central = central_->huella;
    if (auto g = equipo::guardar_equipo(*a, eq); !g) fallar("station record", g.error());
    if (!equipo::Identificacion::cargar_o_crear(*a)) fallar("identity");
    auto movs = movimientos::leer(*a);
    if (!movs || movs->size() != 3) fallar("movements");
    for (const auto& m : *movs) movimientos_plantilla.push_back(m.id);
    return t;
  }();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  red_privada::entrar();
  std::signal(SIGPIPE, SIG_IGN);  // a peer that closed first is an answer, not the end of the run
  fijar_determinismo();
  central_ = arrancar_central();
  plantilla();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  if (n == 0) return 0;
  reiniciar_determinismo();
  {
    std::lock_guard<std::mutex> l(m_respuesta);
    respuesta_actual = sustituir(std::string_view(reinterpret_cast<const char*>(datos + 1), n - 1));
  }
  auto e = abrir_copia(plantilla(), raiz() / "caso");
  auto a = almacen_de(*e);
  const auto eq = equipo::leer_equipo(*a);
  auto identidad = equipo::Identificacion::cargar(*a);
  if (!identidad) fallar("identity", identidad.error());
  switch (datos[0] % 3) {
    case 0: {
      auto movs = movimientos::leer(*a);
      if (!movs) fallar("movements", movs.error());
      std::set<std::string> propios;
      for (const auto& m : *movs) propios.insert(m.id);
      auto r = enlace::enviar_movimientos(*a, *identidad, eq.central, eq.huella_central);
      contar("enviar_movimientos", r ? registro::a_texto(*r) : r.error());
      auto envios = a->leer<enlace::EnvioConfirmado>(enlace::ARCHIVO, enlace::ETIQUETA);
      if (!envios) fallar("sent log", envios.error());
      std::set<std::string> vistos;
      for (const auto& envio : *envios) {
        if (!propios.contains(envio.movimiento_id)) fallar("marked as sent a movement the station does not have");
        if (!vistos.insert(envio.movimiento_id).second) fallar("marked as sent twice");
      }
      if (r && r->pendientes != propios.size() - vistos.size()) fallar("pending count");
      break;
    }
    case 1: {
      auto r = enlace::solicitar_vinculo(*identidad, eq.central, eq.huella_central, eq.nombre);
      contar("solicitar_vinculo", r ? "ok" : r.error());
      break;
    }
    case 2: {
      auto r = enlace::autorizar_cambio_de_modo(*identidad, eq.central, eq.huella_central, "192837465019", "central");
      contar("autorizar_cambio_de_modo", r ? "ok" : r.error());
      break;
    }
  }
  return 0;
}
