// A request's bytes read as the central server reads them off a connection, without a socket.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "base/reloj.hpp"
#include "central.hpp"
#include "equipo.hpp"

namespace {

std::string con_cuerpo(const std::string& cabeza, const std::string& cuerpo) {
  return cabeza + "Content-Length: " + std::to_string(cuerpo.size()) + "\r\n\r\n" + cuerpo;
}

}  // namespace

TEST(CentralPedido, LeeComoElServidor) {
  const std::string firma = "x-velkora-terminal: t\xc3\xa9\r\nx-velkora-nonce: n\tn\r\nx-velkora-nonce: otro\r\n";
  struct Caso {
    const char* que;
    std::string bytes;
    int estado;  // -1: no answer at all; 0: a request for the handler; else the answer's status
    std::string ruta_o_texto;
  };
  const std::string largo = "POST /movimientos HTTP/1.1\r\nContent-Length: " +
                            std::to_string(central::LIMITE_CUERPO + 1) + "\r\n\r\n";
  const std::vector<Caso> casos = {
      {"a request with its query", "GET /vinculo/estado?a=1&b=2 HTTP/1.1\r\nHost: x\r\n\r\n", 0, "/vinculo/estado"},
      {"a body in chunks", "POST /movimientos HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 0,
       "/movimientos"},
      {"unknown path, answered from the head", "POST /nada HTTP/1.1\r\nContent-Length: 5\r\n\r\n", 404, ""},
      {"wrong method", "PUT /modo HTTP/1.1\r\n\r\n", 405, ""},
      {"declared length past the limit", largo, 413, std::string(central::TEXTO_BUFFER) + "length limit exceeded"},
      {"chunks past the limit",
       "POST /movimientos HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string("40001\r\n") +
           std::string(central::LIMITE_CUERPO + 1, ' ') + "\r\n0\r\n\r\n",
       413, std::string(central::TEXTO_BUFFER) + "length limit exceeded"},
      {"a broken chunk", "POST /movimientos HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400,
       std::string(central::TEXTO_BUFFER)},
      {"a body cut short", con_cuerpo("POST /movimientos HTTP/1.1\r\n", "{}").substr(0, 50), -1, ""},
      {"a head cut short", "GET /salud HTTP/1.1\r\nHost:", -1, ""},
      {"an unreadable head", "GET /salud\r\n\r\n", -1, ""},
      {"nothing", "", -1, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    auto r = central::leer_pedido(c.bytes);
    if (c.estado < 0) {
      EXPECT_FALSE(r.has_value());
      continue;
    }
    ASSERT_TRUE(r.has_value());
    if (c.estado == 0) {
      ASSERT_TRUE(std::holds_alternative<central::Pedido>(*r));
      EXPECT_EQ(std::get<central::Pedido>(*r).ruta, c.ruta_o_texto);
    } else {
      ASSERT_TRUE(std::holds_alternative<central::Respuesta>(*r));
      const auto& respuesta = std::get<central::Respuesta>(*r);
      EXPECT_EQ(respuesta.estado, static_cast<unsigned>(c.estado));
      EXPECT_EQ(respuesta.cuerpo.substr(0, c.ruta_o_texto.size()), c.ruta_o_texto);
    }
  }

  // The signing headers: the first value of each, empty where a byte is not visible ASCII or tab.
  auto r = central::leer_pedido(con_cuerpo("POST /modo HTTP/1.1\r\n" + firma, "{\"rol\":1}"));
  ASSERT_TRUE(r && std::holds_alternative<central::Pedido>(*r));
  const auto& p = std::get<central::Pedido>(*r);
  EXPECT_EQ(p.metodo, "POST");
  EXPECT_EQ(p.cabeceras.terminal, "");
  EXPECT_EQ(p.cabeceras.nonce, "n\tn");
  EXPECT_EQ(p.cabeceras.momento, "");
  EXPECT_EQ(p.cuerpo, "{\"rol\":1}");
}

// The text a terminal signs and the central station rebuilds, written out: method, path, moment
// in plain decimal, nonce, SHA-256 of the body, one per line with no final line feed.
TEST(CentralPedido, TextoFirmado) {
  const std::string nonce = "0123456789abcdef0123456789abcdef";
  struct Caso {
    std::string metodo, ruta;
    std::uint64_t momento;
    std::string cuerpo, esperado;
  };
  const Caso casos[] = {
      {"POST", "/movimientos", 1765000000123, R"({"movimientos":[]})",
       "POST\n/movimientos\n1765000000123\n0123456789abcdef0123456789abcdef\n"
       "be74b67d4dc046389eb124c12255a5c74bb6119b5b23b636670721d9524962ae"},
      {"POST", "/vinculo/solicitar", 5, R"({"nombre":"Caja 2"})",
       "POST\n/vinculo/solicitar\n5\n0123456789abcdef0123456789abcdef\n"
       "23289faae84178d96ba1bc05adf1905d73c83689a0b35d7e5c307720ddbbf140"},
      {"GET", "/vinculo/estado", 0, "",
       "GET\n/vinculo/estado\n0\n0123456789abcdef0123456789abcdef\n"
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  for (const auto& k : casos)
    EXPECT_EQ(central::mensaje_firmado(k.metodo, k.ruta, k.momento, nonce, k.cuerpo), k.esperado) << k.ruta;
}

// One key, one identifier: the signature of the right key with the identifier in capitals would
// otherwise pass as another terminal (a rejected one asking again under it).
TEST(CentralPedido, ElIdentificadorSoloEnMinusculas) {
  const std::uint64_t ahora = 1765000000000;
  reloj::fijar_reloj([=] { return reloj::Instante(std::chrono::milliseconds(ahora)); });
  const auto id = *equipo::Identificacion::desde_secreta(std::vector<std::uint8_t>(32, 7));
  central::Contexto contexto("/nada", nullptr);
  const auto pedir = [&](std::string terminal, std::string nonce) {
    const std::string firma = id.firmar(central::mensaje_firmado("GET", "/vinculo/estado", ahora, nonce, ""));
    return central::verificar(contexto, "GET", "/vinculo/estado", {terminal, std::to_string(ahora), nonce, firma}, "");
  };
  std::string mayusculas = id.publica;
  for (char& ch : mayusculas) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string una = id.publica;
  for (char& ch : una)
    if (ch >= 'a') {
      ch = static_cast<char>(ch - 'a' + 'A');
      break;
    }
  for (const auto& t : {mayusculas, una}) {
    const auto v = pedir(t, std::string(32, 'a'));
    EXPECT_FALSE(v.terminal);
    EXPECT_EQ(v.rechazo.estado, 401u);
    EXPECT_EQ(v.rechazo.cuerpo, central::TEXTO_SIN_FIRMA);
  }
  const auto bien = pedir(id.publica, std::string(32, 'b'));
  EXPECT_EQ(bien.terminal, id.publica);
  reloj::fijar_reloj({});
}
