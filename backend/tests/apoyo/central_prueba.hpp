#pragma once
// A central station under test: a signed-in manager on a station whose role is "central",
// serving on 127.0.0.1 at a free port; and a test client that signs as a terminal would, but
// can leave out or spoil any part of a request.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/reloj.hpp"
#include "central.hpp"
#include "equipo.hpp"
#include "estacion.hpp"

namespace prueba_central {

// A port nobody listens on right now (bound once and let go).
inline std::uint16_t puerto_libre() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t l = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
  ::close(s);
  return ntohs(a.sin_port);
}

struct Http {
  long estado = 0;  // 0: no answer at all
  std::string cuerpo;
  CURLcode codigo = CURLE_OK;
};

inline std::size_t juntar(char* p, std::size_t t, std::size_t n, void* d) {
  static_cast<std::string*>(d)->append(p, t * n);
  return t * n;
}

// One HTTPS request to 127.0.0.1 (the certificate is not checked here: pinning is the client's),
// given up after `segundos`.
inline Http enviar(std::uint16_t puerto, const std::string& metodo, const std::string& ruta,
                   const std::vector<std::pair<std::string, std::string>>& cabeceras, const std::string& cuerpo = "",
                   long segundos = 20) {
  Http h;
  CURL* c = curl_easy_init();
  const std::string url = "https://127.0.0.1:" + std::to_string(puerto) + ruta;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, segundos);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_slist* lista = curl_slist_append(nullptr, "Expect:");
  for (const auto& [k, v] : cabeceras) lista = curl_slist_append(lista, (k + ": " + v).c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, lista);
  if (metodo == "POST") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, cuerpo.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(cuerpo.size()));
  } else if (metodo != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, metodo.c_str());
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &juntar);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &h.cuerpo);
  h.codigo = curl_easy_perform(c);
  if (h.codigo == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &h.estado);
  curl_slist_free_all(lista);
  curl_easy_cleanup(c);
  return h;
}

// A terminal's key and the headers it signs with.
struct Firmante {
  equipo::Identificacion id;
  explicit Firmante(std::uint8_t semilla) {
    std::vector<std::uint8_t> s(32, semilla);
    id = *equipo::Identificacion::desde_secreta(s);
  }
  std::vector<std::pair<std::string, std::string>> cabeceras(const std::string& metodo, const std::string& ruta,
                                                             const std::string& cuerpo,
                                                             std::optional<std::uint64_t> momento = {},
                                                             std::optional<std::string> nonce = {}) const {
    const std::uint64_t m = momento.value_or(reloj::ahora_ms());
    const std::string n = nonce.value_or(reloj::identificador(16));
    return {{std::string(central::CABECERA_TERMINAL), id.publica},
            {std::string(central::CABECERA_MOMENTO), std::to_string(m)},
            {std::string(central::CABECERA_NONCE), n},
            {std::string(central::CABECERA_FIRMA), id.firmar(central::mensaje_firmado(metodo, ruta, m, n, cuerpo))}};
  }
};

// A signed-in central station; `iniciar()` starts its server on a free port.
class Central : public Estacion {
 public:
  Central() {
    equipo::Equipo e = equipo::leer_equipo(*almacen());
    e.nombre = "Caja central";
    e.negocio = NEGOCIO;
    e.rol = std::string(equipo::ROL_CENTRAL);
    e.moneda = "USD";
    e.puerto = puerto_libre();
    EXPECT_TRUE(equipo::guardar_equipo(*almacen(), e).ok());
    puerto = e.puerto;
  }
  ~Central() { (void)central::detener(estado.control_central); }
  void iniciar() { ok("iniciar_central"); }

  Http pedir(const Firmante& f, const std::string& metodo, const std::string& ruta, const std::string& cuerpo = "") {
    return enviar(puerto, metodo, ruta, f.cabeceras(metodo, ruta, metodo == "GET" ? "" : cuerpo), cuerpo);
  }
  // The running server's replay cache: how many keys it holds.
  std::size_t nonces() {
    auto g = estado.control_central.tomar();
    // The control block knows the server only as something to stop; this test knows it is ours.
    auto* servidor = g ? dynamic_cast<central::Servidor*>((*g)->servidor.get()) : nullptr;
    return servidor ? servidor->nonces_guardados() : 0;
  }
  // Asks for the link and has the manager approve it.
  void vincular(const Firmante& f, const std::string& nombre = "Caja 2") {
    auto r = pedir(f, "POST", "/vinculo/solicitar", registro::Json{{"nombre", nombre}}.dump());
    EXPECT_EQ(r.estado, 200) << r.cuerpo;
    ok("aprobar_vinculo", {{"terminalId", f.id.publica}});
  }

  std::uint16_t puerto = 0;
};

// Waits, bounded, for a condition another thread makes true.
template <class F>
bool esperar(F&& condicion, std::chrono::milliseconds tope = std::chrono::seconds(10)) {
  const auto fin = std::chrono::steady_clock::now() + tope;
  while (std::chrono::steady_clock::now() < fin) {
    if (condicion()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condicion();
}

}  // namespace prueba_central
