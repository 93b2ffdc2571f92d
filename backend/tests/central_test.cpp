// The central station against a running server on 127.0.0.1: the signed-request protocol, the
// routes, the link register, the certificate, and the server's start and stop.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <thread>

#include "apoyo/central_prueba.hpp"
#include "auditoria.hpp"
#include "base/directorios.hpp"
#include "base/hex.hpp"
#include "movimientos.hpp"
#include "vinculos.hpp"

using namespace prueba_central;
using registro::Json;

namespace {

// The number becomes a 32-digit hexadecimal id, so movimiento(10) ends in 0a; the buffer's 33rd
// byte holds the terminator. The amount is a parameter because a movement of 0 is what gets one
// rejected further down.
Json movimiento(int i, std::int64_t monto = 1500) {
  char id[33];
  std::snprintf(id, sizeof id, "%032x", i);
  return Json{{"id", id}, {"monto_centavos", monto}, {"medio", "efectivo"}, {"origen", "venta"},
              {"ocurrido_en", reloj::ahora_ms() - 1000}};
}
// The same range gives the same ids, but each movement reads the clock. Two calls match byte for
// byte only if the clock stands still between them, so a test that resends a batch under a running
// clock must keep the string.
std::string lote(int desde, int cuantos) {
  Json m = Json::array();
  for (int i = desde; i < desde + cuantos; ++i) m.push_back(movimiento(i));
  return Json{{"movimientos", m}}.dump();
}

// Both action and phase must match; each comparison adds 0 or 1. The log is read again at each
// call, so a test can poll this while the server is working.
std::size_t eventos(Estacion& e, std::string_view accion, std::string_view fase) {
  std::size_t n = 0;
  for (const auto& ev : e.auditoria()) n += ev.accion == accion && ev.fase == fase;
  return n;
}

// A clock fixed for the test, put back after it.
struct RelojFijo {
  // The moment is captured by value, because the clock function is called long after this
  // constructor has returned.
  explicit RelojFijo(std::uint64_t ms) {
    reloj::fijar_reloj([ms] { return reloj::Instante(std::chrono::milliseconds(ms)); });
  }
  // An empty function drops the fixed clock instead of bringing back an earlier one, so two of
  // these must not overlap. Being in the destructor, it also runs when an ASSERT leaves the test
  // early.
  ~RelojFijo() { reloj::fijar_reloj({}); }
};

}  // namespace

// Every refusal of the protocol, in one table, against the running server.
TEST(CentralProtocolo, TablaDeCasos) {
  Central c;
  c.iniciar();
  // One key for each state a link can be in: approved, pending, rejected and never heard of. The
  // rejected one is linked first and then refused by command.
  const Firmante aprobada(1), pendiente(2), rechazada(3), desconocida(4);
  c.vincular(aprobada);
  c.vincular(rechazada, "Caja 3");
  c.ok("rechazar_vinculo", {{"terminalId", rechazada.id.publica}, {"motivo", "no es nuestra"}});
  ASSERT_EQ(c.pedir(pendiente, "POST", "/vinculo/solicitar", R"({"nombre":"Caja 4"})").estado, 200);

  // Frozen so that the 120000 and 120001 ms rows fall exactly on the two sides of the limit; with
  // a running clock, the time between signing and checking would push them across it.
  const std::uint64_t ahora = reloj::ahora_ms() + 7;  // one clock for signing and checking
  RelojFijo fijo(ahora);
  using Cab = std::vector<std::pair<std::string, std::string>>;
  // Takes the headers by value, so the caller's list stays whole, and removes one by name after
  // signing. The remaining headers are still the ones a valid request would carry.
  const auto sin = [](Cab cab, std::string_view nombre) {
    std::erase_if(cab, [&](const auto& p) { return p.first == nombre; });
    return cab;
  };
  const std::string vacio;
  const std::string un_lote = lote(1, 2);
  // A body of exactly the limit: a valid request padded with white space.
  std::string al_limite = R"({"nombre":"Caja 9"})";
  // JSON allows white space after the value, so the padded text still parses and only its length
  // is being tested. One more space gives the body that is over the limit.
  al_limite.resize(central::LIMITE_CUERPO, ' ');
  const std::string pasado = al_limite + " ";

  struct Caso {
    const char* que;
    std::string metodo, ruta, cuerpo;
    Cab cabeceras;
    long estado;
    std::string respuesta;
  };
  // Signed once and used by two rows, so the same nonce is sent twice: the first is answered with
  // 200 and the second with 401. Building the headers in each row would hide the replay.
  const Cab repetida = aprobada.cabeceras("GET", "/vinculo/estado", "", ahora);
  Cab firma_mala = aprobada.cabeceras("POST", "/movimientos", un_lote, ahora);
  // Position 3 is the signature. Its first character is swapped for a different one, 'a' for 'b'
  // or anything else for 'a', so the text is sure to change while its length does not.
  firma_mala[3].second[0] = firma_mala[3].second[0] == 'a' ? 'b' : 'a';
  Cab acento = aprobada.cabeceras("GET", "/vinculo/estado", "", ahora);
  // Position 1 is the moment. The two bytes after the digit are the UTF-8 form of an accented
  // letter, both above 126, so the row expects the same answer as for a missing moment.
  acento[1].second = "1\xc3\xa9";
  // The rows run in order against one server and share its nonces and links. The row at the body
  // limit turns the unknown key into a pending one, so the unknown-terminal row must come before
  // it. The row with 501 movements builds its batch twice, once to send and once to sign, which
  // agrees only because the clock is fixed.
  const std::vector<Caso> casos = {
      {"good request", "GET", "/vinculo/estado", "", aprobada.cabeceras("GET", "/vinculo/estado", "", ahora), 200,
       R"({"estado":"aprobado","nombre":"Caja 2"})"},
      {"health needs no header", "GET", "/salud", "", {}, 200, R"({"producto":"VELKORA","rol":"central","version":"1.2.0"})"},
      {"clock 120000 ms behind", "GET", "/vinculo/estado", "", aprobada.cabeceras("GET", "/vinculo/estado", "", ahora - 120000), 200,
       R"({"estado":"aprobado","nombre":"Caja 2"})"},
      {"clock 120000 ms ahead", "GET", "/vinculo/estado", "", aprobada.cabeceras("GET", "/vinculo/estado", "", ahora + 120000), 200,
       R"({"estado":"aprobado","nombre":"Caja 2"})"},
      {"clock 120001 ms behind", "GET", "/vinculo/estado", "", aprobada.cabeceras("GET", "/vinculo/estado", "", ahora - 120001), 401,
       std::string(central::TEXTO_RELOJ)},
      {"clock 120001 ms ahead", "GET", "/vinculo/estado", "", aprobada.cabeceras("GET", "/vinculo/estado", "", ahora + 120001), 401,
       std::string(central::TEXTO_RELOJ)},
      {"first use of a nonce", "GET", "/vinculo/estado", "", repetida, 200, R"({"estado":"aprobado","nombre":"Caja 2"})"},
      {"replayed nonce", "GET", "/vinculo/estado", "", repetida, 401, std::string(central::TEXTO_REPETIDO)},
      {"unknown terminal", "POST", "/movimientos", un_lote, desconocida.cabeceras("POST", "/movimientos", un_lote, ahora), 403,
       std::string(central::TEXTO_NO_APROBADA)},
      {"pending terminal", "POST", "/movimientos", un_lote, pendiente.cabeceras("POST", "/movimientos", un_lote, ahora), 403,
       std::string(central::TEXTO_NO_APROBADA)},
      {"rejected terminal", "POST", "/modo", R"({"codigo":"x","rol":"terminal"})",
       rechazada.cabeceras("POST", "/modo", R"({"codigo":"x","rol":"terminal"})", ahora), 403,
       std::string(central::TEXTO_NO_APROBADA)},
      {"bad signature", "POST", "/movimientos", un_lote, firma_mala, 401, std::string(central::TEXTO_FIRMA)},
      {"signed for another path", "POST", "/movimientos", un_lote,
       aprobada.cabeceras("POST", "/vinculo/solicitar", un_lote, ahora), 401, std::string(central::TEXTO_FIRMA)},
      {"signed for another method", "GET", "/vinculo/estado", "",
       aprobada.cabeceras("POST", "/vinculo/estado", "", ahora), 401, std::string(central::TEXTO_FIRMA)},
      {"body changed after signing", "POST", "/movimientos", lote(1, 3),
       aprobada.cabeceras("POST", "/movimientos", un_lote, ahora), 401, std::string(central::TEXTO_FIRMA)},
      {"no terminal header", "GET", "/vinculo/estado", "",
       sin(aprobada.cabeceras("GET", "/vinculo/estado", "", ahora), central::CABECERA_TERMINAL), 401,
       std::string(central::TEXTO_SIN_FIRMA)},
      {"no moment header", "GET", "/vinculo/estado", "",
       sin(aprobada.cabeceras("GET", "/vinculo/estado", "", ahora), central::CABECERA_MOMENTO), 401,
       std::string(central::TEXTO_MOMENTO)},
      {"no nonce header", "GET", "/vinculo/estado", "",
       sin(aprobada.cabeceras("GET", "/vinculo/estado", "", ahora), central::CABECERA_NONCE), 401,
       std::string(central::TEXTO_SIN_FIRMA)},
      {"no signature header", "GET", "/vinculo/estado", "",
       sin(aprobada.cabeceras("GET", "/vinculo/estado", "", ahora), central::CABECERA_FIRMA), 401,
       std::string(central::TEXTO_SIN_FIRMA)},
      {"a moment header with a byte above 126 counts as absent", "GET", "/vinculo/estado", "", acento, 401,
       std::string(central::TEXTO_MOMENTO)},
      {"body exactly at the limit", "POST", "/vinculo/solicitar", al_limite,
       desconocida.cabeceras("POST", "/vinculo/solicitar", al_limite, ahora), 200, R"({"estado":"pendiente"})"},
      {"one byte over the limit", "POST", "/vinculo/solicitar", pasado,
       desconocida.cabeceras("POST", "/vinculo/solicitar", pasado, ahora), 413,
       "Failed to buffer the request body: length limit exceeded"},
      {"501 movements", "POST", "/movimientos", lote(1, 501),
       aprobada.cabeceras("POST", "/movimientos", lote(1, 501), ahora), 413, std::string(central::TEXTO_LOTE)},
      {"unreadable batch", "POST", "/movimientos", R"({"movimientos":5})",
       aprobada.cabeceras("POST", "/movimientos", R"({"movimientos":5})", ahora), 400, std::string(central::TEXTO_ILEGIBLE)},
      {"a role that does not exist", "POST", "/modo", R"({"codigo":"x","rol":"Central"})",
       aprobada.cabeceras("POST", "/modo", R"({"codigo":"x","rol":"Central"})", ahora), 400,
       std::string(central::TEXTO_PAPEL)},
      {"unknown path", "GET", "/otra", "", {}, 404, ""},
      {"wrong method", "POST", "/salud", "", {}, 405, ""},
  };
  for (const auto& k : casos) {
    // Sends the row's headers as they stand, where pedir would sign the request itself and lose
    // the mismatch between what was signed and what is sent.
    auto r = enviar(c.puerto, k.metodo, k.ruta, k.cabeceras, k.cuerpo);
    // EXPECT and not ASSERT, so one wrong row does not hide the results of those after it.
    EXPECT_EQ(r.estado, k.estado) << k.que << ": " << r.cuerpo;
    EXPECT_EQ(r.cuerpo, k.respuesta) << k.que;
  }
  // The oversized body was refused before the check: its nonce is still unspent.
  EXPECT_EQ(vinculos::buscar(*c.almacen(), desconocida.id.publica)->estado, "pendiente");
  // The batches in the table are all refused, so a single started ingestion here would mean that a
  // refusal came after the audit write.
  EXPECT_EQ(eventos(c, "ingerir", auditoria::FASE_INICIADA), 0u);  // no refused batch was audited
}

TEST(CentralProtocolo, CincoCodigosEquivocadosYLuegoLaEspera) {
  Central c;
  c.iniciar();
  const Firmante t(1);
  // The link must be approved first: an unapproved terminal also gets 403 from this route, and the
  // code would not be looked at.
  c.vincular(t);
  const std::string malo = R"({"codigo":"000000000000","rol":"terminal"})";
  for (int i = 0; i < 5; ++i) {
    auto r = c.pedir(t, "POST", "/modo", malo);
    EXPECT_EQ(r.estado, 403) << i;
    // The status alone does not tell a wrong code from an unapproved terminal, since both are 403;
    // the text does.
    EXPECT_EQ(r.cuerpo, central::TEXTO_CODIGO);
  }
  auto r = c.pedir(t, "POST", "/modo", malo);
  EXPECT_EQ(r.estado, 429);
  // rfind with position 0 is a test for a prefix. What follows is the time left to wait, which
  // depends on when the request arrives.
  EXPECT_EQ(r.cuerpo.rfind("demasiados códigos equivocados; hay que esperar ", 0), 0u) << r.cuerpo;
  // Even the right code waits out the lock-out.
  r = c.pedir(t, "POST", "/modo", Json{{"codigo", Estacion::CODIGO_GERENTE}, {"rol", "terminal"}}.dump());
  EXPECT_EQ(r.estado, 429);
}

TEST(CentralProtocolo, UnCajeroAutorizaYElCodigoNoQuedaEnLaAuditoria) {
  Central c;
  c.crear("beto", "cajero", "564738291045");
  c.iniciar();
  const Firmante t(1);
  c.vincular(t);
  auto r = c.pedir(t, "POST", "/modo", R"({"codigo":"564738291045","rol":"central"})");
  EXPECT_EQ(r.estado, 200);
  EXPECT_EQ(r.cuerpo, R"({"autorizado":true})");
  // Without this flag the test would pass if no "autorizar" event had been written, as the checks
  // inside the loop would not run.
  bool visto = false;
  for (const auto& ev : c.auditoria())
    if (ev.accion == "autorizar") {
      visto = true;
      // The comparison is of the whole text, so it fails if the code, or any other field, is added
      // beside the role.
      EXPECT_EQ(ev.datos_canonicos, R"({"rol":"central"})");
      // The event is charged to the terminal's key, not to the cashier whose code was typed.
      EXPECT_EQ(ev.usuario_id, t.id.publica);
    }
  EXPECT_TRUE(visto);
  // beto was created with these same digits, so the search covers what was stored for the user as
  // well as what the request wrote.
  EXPECT_EQ(c.todo_el_disco().find("564738291045"), std::string::npos);
}

TEST(CentralRutas, LoteDosVecesSeCuentaUnaVez) {
  Central c;
  c.iniciar();
  const Firmante t(1);
  c.vincular(t, "Caja Norte");
  // The third movement has an amount of 0. It is not stored, so the second sending reports it as
  // rejected again and not as a duplicate.
  Json m = Json::array({movimiento(1), movimiento(2), movimiento(3, 0)});
  const std::string cuerpo = Json{{"movimientos", m}}.dump();
  const std::string esperado1 =
      R"({"aceptados":["00000000000000000000000000000001","00000000000000000000000000000002"],"duplicados":[],"rechazados":["00000000000000000000000000000003"]})";
  const std::string esperado2 =
      R"({"aceptados":[],"duplicados":["00000000000000000000000000000001","00000000000000000000000000000002"],"rechazados":["00000000000000000000000000000003"]})";
  auto r1 = c.pedir(t, "POST", "/movimientos", cuerpo);
  EXPECT_EQ(r1.cuerpo, esperado1);
  // The body is the same string, but it goes out as a new request with a nonce of its own;
  // otherwise it would stop at the replay check and never reach the duplicate check.
  auto r2 = c.pedir(t, "POST", "/movimientos", cuerpo);
  EXPECT_EQ(r2.cuerpo, esperado2);
  auto guardados = *movimientos::leer(*c.almacen());
  ASSERT_EQ(guardados.size(), 2u);
  // The body carries neither a terminal name nor a currency. The name is the one given when the
  // terminal was linked.
  EXPECT_EQ(guardados[0].terminal_nombre, "Caja Norte");
  EXPECT_EQ(guardados[0].moneda, "USD");
  EXPECT_NE(vinculos::buscar(*c.almacen(), t.id.publica)->visto_en, 0u);
  std::size_t con_digesto = 0;
  // The event's entity is the SHA-256 of the body as sent, so two sendings of the same bytes share
  // one digest and are counted together.
  for (const auto& ev : c.auditoria())
    con_digesto += ev.accion == "ingerir" && ev.entidad_id == central::sha256_hex(cuerpo);
  EXPECT_EQ(con_digesto, 4u);  // two requests, each iniciada and completada
}

// The same batch sent by many connections at once is stored once.
TEST(CentralRutas, LotesSimultaneosNoDuplican) {
  Central c;
  c.iniciar();
  const Firmante t(1);
  c.vincular(t);
  const std::string cuerpo = lote(1, 40);
  std::vector<std::thread> hilos;
  // Six senders of 40 movements make 240 offers for 40 ids. The threads borrow the body and the
  // station by reference, so they must be joined before either goes out of scope and before the
  // count is read.
  for (int i = 0; i < 6; ++i) hilos.emplace_back([&] { c.pedir(t, "POST", "/movimientos", cuerpo); });
  for (auto& h : hilos) h.join();
  EXPECT_EQ(movimientos::leer(*c.almacen())->size(), 40u);
}

TEST(CentralRutas, CadenaDeAuditoriaRota) {
  Central c;
  c.iniciar();
  const Firmante t(1);
  c.vincular(t);
  // A whole sealed event that does not chain onto the one before it.
  auto falso = c.auditoria().back();
  // The event is a copy of the last one with its previous hash set back to the start of the chain.
  // It goes in through the store under the usual label, so it reads as a valid record and only the
  // link between events is broken.
  falso.hash_anterior = std::string(auditoria::GENESIS);
  ASSERT_TRUE(c.almacen()->agregar(auditoria::ARCHIVO, auditoria::ETIQUETA, falso).ok());
  const std::string danada(auditoria::TEXTO_DANADA);
  // A new key's link request (an approved key asking again changes nothing, and writes nothing).
  auto r = c.pedir(Firmante(2), "POST", "/vinculo/solicitar", R"({"nombre":"x"})");
  // The same text arrives with a different status by route: 429 for a link request, 500 for a
  // batch or a change of role.
  EXPECT_EQ(r.estado, 429);
  EXPECT_EQ(r.cuerpo, danada);
  r = c.pedir(t, "POST", "/movimientos", lote(1, 1));
  EXPECT_EQ(r.estado, 500);
  EXPECT_EQ(r.cuerpo, danada);
  r = c.pedir(t, "POST", "/modo", Json{{"codigo", Estacion::CODIGO_GERENTE}, {"rol", "terminal"}}.dump());
  EXPECT_EQ(r.estado, 500);
  EXPECT_EQ(r.cuerpo, danada);
  // Asking for the link's state still works while the chain is broken; the requests refused above
  // are those that have to add an event.
  EXPECT_EQ(c.pedir(t, "GET", "/vinculo/estado").estado, 200);
  // The refusal must come before the movements are appended, or the batch would be stored with no
  // trace in the audit log.
  EXPECT_TRUE(movimientos::leer(*c.almacen())->empty());
}

// The replay cache is bounded: past the bound a new request is told to wait, while nonces inside
// the window are still remembered.
TEST(CentralProtocolo, CacheDeNoncesAcotada) {
  CarpetaTemporal dir;
  central::Contexto ctx(dir.ruta(), almacen::Almacen::crear(dir.ruta(), Secreto(std::string(32, 'k'))));
  // Lowered so that the third new nonce meets the bound, with no need to send thousands. No server
  // runs here: the check is called directly.
  ctx.tope_nonces = 2;
  const Firmante t(1);
  const auto pedir = [&](const std::string& nonce) {
    auto cab = t.cabeceras("GET", "/vinculo/estado", "", std::nullopt, nonce);
    // The fields are filled by position, so the order of the signed headers matters: terminal,
    // moment, nonce, signature.
    central::Cabeceras h{cab[0].second, cab[1].second, cab[2].second, cab[3].second};
    auto v = central::verificar(ctx, "GET", "/vinculo/estado", h, "");
    return v.terminal ? 200u : v.rechazo.estado;
  };
  const std::string a(32, 'a'), b(32, 'b'), d(32, 'd');
  EXPECT_EQ(pedir(a), 200u);
  EXPECT_EQ(pedir(b), 200u);
  EXPECT_EQ(pedir(d), 503u);
  EXPECT_EQ(pedir(a), 401u);  // still remembered
  // This key was never linked, so its nonces go to the cache for keys not approved. A size of 2
  // shows that neither the refused nonce nor the replay took a place.
  EXPECT_EQ(ctx.nonces_ajenas.tomar().valor()->size(), 2u);
}

// Any host can make a key and sign with it: the nonces of keys not approved fill a cache of their
// own, so a full one still lets the approved terminals in; and a nonce a key spent before its
// link changed stays spent.
TEST(CentralProtocolo, LasClavesSinAprobarNoLlenanLaCacheDeLasAprobadas) {
  CarpetaTemporal dir;
  central::Contexto ctx(dir.ruta(), almacen::Almacen::crear(dir.ruta(), Secreto(std::string(32, 'k'))));
  ctx.tope_nonces = 3;
  const Firmante aprobada(1), pendiente(2), ajena(9);
  const auto pedir = [&](const Firmante& f, const std::string& ruta, const std::string& nonce) {
    const std::string metodo = ruta == "/vinculo/estado" ? "GET" : "POST";
    auto cab = f.cabeceras(metodo, ruta, "", std::nullopt, nonce);
    central::Cabeceras h{cab[0].second, cab[1].second, cab[2].second, cab[3].second};
    // Follows the route: sending movements demands an approved link, while asking for the link's
    // state does not.
    const auto aprobacion =
        ruta == "/movimientos" ? central::Aprobacion::exigida : central::Aprobacion::no_hace_falta;
    auto v = central::verificar(ctx, metodo, ruta, h, "", aprobacion);
    return v.terminal ? 200u : v.rechazo.estado;
  };
  auto& a = *ctx.almacen;
  // Both keys ask for a link but only the first is approved below; the third key never asks.
  for (const auto* f : {&aprobada, &pendiente}) ASSERT_TRUE(vinculos::solicitar(a, f->id.publica, "Caja").ok());
  ASSERT_TRUE(vinculos::resolver(a, aprobada.id.publica, vinculos::APROBADO, "").ok());

  const std::string spent(32, 's');
  // Takes the first of the three places in the cache for keys not approved. The two nonces of the
  // unknown key below fill it.
  EXPECT_EQ(pedir(pendiente, "/vinculo/estado", spent), 200u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(pedir(ajena, "/vinculo/estado", std::string(31, 'a') + char('0' + i)), 200u);
  EXPECT_EQ(pedir(ajena, "/vinculo/estado", std::string(32, 'z')), 503u);
  // A pending key shares the cache with unknown ones, so it is told to wait although it has used
  // only one place itself.
  EXPECT_EQ(pedir(pendiente, "/vinculo/estado", std::string(32, 'p')), 503u);
  // The character after the slash, 'm' or 'v', goes at the end of the nonce and keeps the two
  // different, so the second is not taken for a replay.
  for (const char* ruta : {"/movimientos", "/vinculo/estado"})
    EXPECT_EQ(pedir(aprobada, ruta, std::string(31, 'b') + ruta[1]), 200u) << ruta;

  ASSERT_TRUE(vinculos::resolver(a, pendiente.id.publica, vinculos::APROBADO, "").ok());
  // The nonce was recorded while the key was pending. Looking only among the nonces of approved
  // keys would let it through a second time.
  EXPECT_EQ(pedir(pendiente, "/movimientos", spent), 401u);
  EXPECT_EQ(pedir(pendiente, "/movimientos", std::string(32, 'n')), 200u);
}

TEST(CentralVinculos, Registro) {
  Central c;
  auto& a = *c.almacen();
  EXPECT_EQ(c.ok("listar_vinculos"), Json::array());
  EXPECT_EQ(c.error("aprobar_vinculo", {{"terminalId", "x"}}), vinculos::TEXTO_SIN_PEDIDO);
  // A refused command leaves its failed event too, even when the terminal named does not exist.
  EXPECT_EQ(eventos(c, "vincular", auditoria::FASE_FALLIDA), 1u);

  std::string sesenta;
  // Each ñ is two bytes in UTF-8, so this name has 60 characters in 120 bytes. It is accepted and
  // one letter more is not: the limit counts characters.
  for (int i = 0; i < 60; ++i) sesenta += "ñ";
  EXPECT_EQ(*vinculos::solicitar(a, "t0", sesenta), "pendiente");
  EXPECT_EQ(vinculos::solicitar(a, "t1", sesenta + "a").error(), vinculos::TEXTO_NOMBRE);
  // With t0 this makes 12 pending terminals. The refused name above left no request for t1, which
  // is why t1 still counts as new here.
  for (int i = 1; i < 12; ++i) EXPECT_EQ(*vinculos::solicitar(a, "t" + std::to_string(i), "n"), "pendiente");
  EXPECT_EQ(vinculos::solicitar(a, "t12", "n").error(), vinculos::TEXTO_DEMASIADAS);
  // The register is full, but t0 already has its place, so asking again is answered as pending and
  // not refused as one too many.
  EXPECT_EQ(*vinculos::solicitar(a, "t0", "otro nombre"), "pendiente");
  EXPECT_EQ(vinculos::buscar(a, "t0")->nombre, sesenta);  // a pending terminal keeps its first name

  const std::uint64_t t0 = 1800000000000;
  {
    RelojFijo r(t0);
    vinculos::marcar_visto(a, "t1");
  }
  {
    // One millisecond short of a minute after the first mark, so the mark stays at t0.
    RelojFijo r(t0 + 59999);
    vinculos::marcar_visto(a, "t1");  // too soon: nothing appended
  }
  EXPECT_EQ(vinculos::buscar(a, "t1")->visto_en, t0);
  c.ok("rechazar_vinculo", {{"terminalId", "t1"}, {"motivo", ""}});
  EXPECT_EQ(vinculos::buscar(a, "t1")->visto_en, t0);  // a decision does not lose the seen mark
  // A rejected terminal may ask again and takes the new name, unlike a pending one. The rejection
  // freed its place, so the bound of 12 does not stop it.
  EXPECT_EQ(*vinculos::solicitar(a, "t1", "nuevo"), "pendiente");
  EXPECT_EQ(vinculos::buscar(a, "t1")->nombre, "nuevo");
  auto v = c.ok("aprobar_vinculo", {{"terminalId", "t1"}});
  EXPECT_EQ(v["estado"], "aprobado");
  EXPECT_EQ(v["motivo"], "");
  auto e = c.ok("estado_central");
  EXPECT_EQ(e["aprobadas"], 1);
  // Twelve were pending, and approving t1 leaves 11.
  EXPECT_EQ(e["pendientes"], 11);

  c.crear("beto", "cajero", "564738291045");
  // The session passes from the manager to a cashier, so this has to come after the commands that
  // need a manager.
  c.entrar("564738291045");
  EXPECT_EQ(c.error("aprobar_vinculo", {{"terminalId", "t1"}}), estado::TEXTO_NO_GERENTE);
  EXPECT_EQ(c.error("iniciar_central"), estado::TEXTO_NO_GERENTE);
}

// The register's current view is kept between calls: what another store on the directory
// appends (the session's, while the server holds its own) is seen at the next call.
TEST(CentralVinculos, LoQueAnotaOtroAlmacenDelDirectorioSeVe) {
  CarpetaTemporal dir;
  auto sesion = almacen::Almacen::crear(dir.ruta(), Secreto(std::string(32, 'k')));
  auto servidor = almacen::Almacen::crear(dir.ruta(), Secreto(std::string(32, 'k')));
  ASSERT_EQ(*vinculos::solicitar(*sesion, "t1", "Caja 2"), "pendiente");
  // This call matters beyond its answer: it makes the server's store read the register before the
  // approval. Without it, the next check would be a first reading and would say nothing about a
  // view already kept.
  EXPECT_FALSE(vinculos::aprobado(*servidor, "t1"));
  ASSERT_TRUE(vinculos::resolver(*sesion, "t1", vinculos::APROBADO, "").ok());
  ASSERT_TRUE(vinculos::aprobado(*servidor, "t1"));
  const std::uint64_t t0 = 1800000000000;
  {
    RelojFijo r(t0);
    vinculos::marcar_visto(*servidor, "t1");
  }
  // The other direction: a mark written through the server's store is seen by the session's.
  EXPECT_EQ(vinculos::buscar(*sesion, "t1")->visto_en, t0);
  ASSERT_TRUE(vinculos::resolver(*sesion, "t1", vinculos::RECHAZADO, "no").ok());
  EXPECT_FALSE(vinculos::aprobado(*servidor, "t1"));
  // The rejection came from the other store, and it still carries over the mark that the server's
  // store had written.
  EXPECT_EQ(vinculos::buscar(*servidor, "t1")->visto_en, t0);
}

TEST(CentralCertificado, UnaVezYLaHuellaDeOpenssl) {
  Central c;
  auto primero = central::certificado(*c.almacen());
  ASSERT_TRUE(primero.ok()) << primero.error();
  // Another store on the same directory and key, as after a restart.
  auto otro = almacen::Almacen::crear(c.dir(), c.almacen()->clave().copia());
  auto segundo = central::certificado(*otro);
  ASSERT_TRUE(segundo.ok());
  EXPECT_EQ(segundo->cert_pem, primero->cert_pem);
  EXPECT_EQ(segundo->huella, primero->huella);
  // One record in the certificate's log shows that the second store read the first certificate and
  // did not append another.
  EXPECT_EQ(otro->leer<central::Certificado>(central::ARCHIVO_CERTIFICADO, central::ETIQUETA_CERTIFICADO)->size(), 1u);

  c.carpeta.escribir("cert.pem", primero->cert_pem);
  // The fingerprint is worked out a second time by the openssl program, which must be installed
  // where the test runs.
  const std::string orden = "openssl x509 -noout -fingerprint -sha256 -in '" + (c.dir() / "cert.pem").string() + "'";
  FILE* p = ::popen(orden.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::array<char, 256> b{};
  std::string salida;
  while (std::fgets(b.data(), b.size(), p)) salida += b.data();
  ::pclose(p);
  // "sha256 Fingerprint=AB:CD:..." -> lowercase hex without colons
  std::string huella;
  // Starts after the equals sign because the label before it also contains hexadecimal letters.
  // The filter then drops the colons and the line end.
  for (char ch : salida.substr(salida.find('=') + 1))
    if (std::isxdigit(static_cast<unsigned char>(ch))) huella += static_cast<char>(std::tolower(ch));
  EXPECT_EQ(huella, primero->huella);
  EXPECT_EQ(c.ok("estado_central")["huella"], primero->huella);
}

TEST(CentralServidor, PuertoOcupadoEsElErrorDelComando) {
  Central c;
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Listening on all addresses makes the port busy whichever local address the server would ask
  // for.
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(c.puerto);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(s, 1), 0);
  const std::string e = c.error("iniciar_central");
  // Only the start is compared, since the text after the colon describes the failure itself.
  EXPECT_EQ(e.rfind("la caja central no pudo escuchar en el puerto " + std::to_string(c.puerto) + ": ", 0), 0u) << e;
  EXPECT_EQ(c.ok("estado_central")["escuchando"], false);
  EXPECT_EQ(eventos(c, "conectar", auditoria::FASE_FALLIDA), 1u);
  ::close(s);
  // Starting on the same station also shows that the failed attempt left nothing behind that
  // blocks a later one.
  c.iniciar();  // the port is free again
  EXPECT_EQ(c.error("iniciar_central"), central::TEXTO_YA_ESCUCHA);
}

TEST(CentralServidor, RolEquivocadoYDetenerSinServidor) {
  Estacion e;
  EXPECT_EQ(e.error("iniciar_central"), central::TEXTO_NO_CENTRAL);
  // Stopping with no server is not an error: it reports that nothing listens, with port 0.
  auto r = e.ok("detener_central");
  EXPECT_EQ(r["escuchando"], false);
  EXPECT_EQ(r["puerto"], 0);
}

// A stop answers once nothing more is accepted; the request in flight still gets its answer.
TEST(CentralServidor, DetenerMientrasCorreUnPedido) {
  Central c;
  c.iniciar();
  const Firmante t(1);
  Http respuesta;
  std::thread cliente;
  {
    // The link register's turn, held here, keeps the handler waiting inside its work.
    directorios::Turno turno("vinculos", c.dir());
    cliente = std::thread([&] { respuesta = c.pedir(t, "POST", "/vinculo/solicitar", R"({"nombre":"x"})"); });
    // The started event shows that the request was accepted and its handler is at work. Stopping
    // earlier could close the server before the request got in, and there would be nothing in
    // flight to test.
    ASSERT_TRUE(esperar([&] { return eventos(c, "solicitar", auditoria::FASE_INICIADA) == 1; }));
    auto r = c.ok("detener_central");
    EXPECT_EQ(r["escuchando"], false);
    // The answer names the port that was in use, unlike a stop with no server, which gives 0.
    EXPECT_EQ(r["puerto"], c.puerto);
    EXPECT_EQ(enviar(c.puerto, "GET", "/salud", {}).codigo, CURLE_COULDNT_CONNECT);
  }
  // The turn is released at the end of the block above. Joining inside it would wait for a handler
  // that is itself waiting for the turn. The answer is read only after the join, as the other
  // thread writes it.
  cliente.join();
  EXPECT_EQ(respuesta.estado, 200);
  EXPECT_EQ(respuesta.cuerpo, R"({"estado":"pendiente"})");
}

TEST(CentralServidor, CerrarSesionLoDetiene) {
  Central c;
  c.iniciar();
  // Checks that the server answers first, so that the refused connection at the end is the effect
  // of closing the session.
  ASSERT_EQ(enviar(c.puerto, "GET", "/salud", {}).estado, 200);
  c.ok("cerrar_sesion");
  EXPECT_FALSE(c.estado.control_central.tomar().valor()->escuchando);
  EXPECT_EQ(enviar(c.puerto, "GET", "/salud", {}).codigo, CURLE_COULDNT_CONNECT);
}

// Silent and half-sent connections do not keep another client waiting.
TEST(CentralServidor, ClienteLentoNoBloqueaAOtro) {
  Central c;
  c.iniciar();
  std::vector<int> lentos;
  // Four connections stay silent and four stop after three bytes. All eight remain open while the
  // health request is sent.
  for (int i = 0; i < 8; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(c.puerto);
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (i % 2) (void)::write(s, "\x16\x03\x01", 3);  // the start of a TLS hello, never finished
    lentos.push_back(s);
  }
  auto r = enviar(c.puerto, "GET", "/salud", {});
  EXPECT_EQ(r.estado, 200);
  for (int s : lentos) ::close(s);
}

// Practice mode would have the server take movements and link requests into its throw-away copy.
TEST(CentralServidor, EnPracticaNoSeInicia) {
  Central c;
  c.ok("entrar_en_prueba");
  EXPECT_EQ(c.error("iniciar_central"), central::TEXTO_EN_PRACTICA);
  // Leaving practice mode is enough for the same station to start, so the refusal hangs on the
  // mode and leaves nothing behind.
  c.ok("salir_de_prueba");
  c.iniciar();
}
