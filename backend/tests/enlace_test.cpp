// A terminal station and a central station in one process, each on its own data directory,
// talking over HTTPS on 127.0.0.1; and the terminal's address rules.
#include <gtest/gtest.h>

#include <thread>

#include "apoyo/central_prueba.hpp"
#include "auditoria.hpp"
#include "base/directorios.hpp"
#include "enlace.hpp"
#include "movimientos.hpp"
#include "vinculos.hpp"

using namespace prueba_central;
using registro::Json;

namespace {

// A signed-in terminal station pointed at the central station's address and fingerprint.
class Terminal : public Estacion {
 public:
  Terminal(Central& c) {
    equipo::Equipo e = equipo::leer_equipo(*almacen());
    e.nombre = "Caja Norte";
    e.negocio = NEGOCIO;
    e.rol = std::string(equipo::ROL_TERMINAL);
    e.central = " https://127.0.0.1:" + std::to_string(c.puerto) + "/ ";
    e.huella_central = c.ok("estado_central")["huella"].get<std::string>();
    EXPECT_TRUE(equipo::guardar_equipo(*almacen(), e).ok());
  }
  void movimientos(int n) {
    for (int i = 0; i < n; ++i)
      ASSERT_TRUE(movimientos::registrar(*almacen(), terminal_id(), "Caja Norte", "ARS", 100 + i, "efectivo", "venta").ok());
  }
  void fijar(std::string_view campo, const std::string& valor) {
    equipo::Equipo e = equipo::leer_equipo(*almacen());
    (campo == "huella" ? e.huella_central : e.rol) = valor;
    ASSERT_TRUE(equipo::guardar_equipo(*almacen(), e).ok());
  }
};

Json resumen(std::uint64_t enviados, std::uint64_t aceptados, std::uint64_t duplicados, std::uint64_t rechazados,
             std::uint64_t pendientes) {
  return registro::escribir_valor(enlace::Resumen{enviados, aceptados, duplicados, rechazados, pendientes});
}

}  // namespace

TEST(EnlaceDosCajas, VinculoMovimientosYModo) {
  Central c;
  c.iniciar();
  Terminal t(c);
  t.movimientos(3);
  EXPECT_EQ(t.ok("pendientes_de_envio"), 3);

  EXPECT_EQ(t.ok("solicitar_vinculo"), nullptr);
  auto lista = c.ok("listar_vinculos");
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0]["nombre"], "Caja Norte");
  EXPECT_EQ(lista[0]["terminal_id"], t.terminal_id());
  EXPECT_EQ(t.error("sincronizar_con_central"), central::TEXTO_NO_APROBADA);  // the central's text, word for word

  c.ok("aprobar_vinculo", {{"terminalId", t.terminal_id()}});
  EXPECT_EQ(t.ok("sincronizar_con_central"), resumen(3, 3, 0, 0, 0));
  EXPECT_EQ(t.ok("sincronizar_con_central"), resumen(0, 0, 0, 0, 0));  // nothing pending: no request
  // The confirmations lost: the same batch goes again and the central still counts it once.
  std::filesystem::remove(t.dir() / enlace::ARCHIVO);
  EXPECT_EQ(t.ok("sincronizar_con_central"), resumen(3, 0, 3, 0, 0));
  auto recibidos = *movimientos::leer(*c.almacen());
  ASSERT_EQ(recibidos.size(), 3u);
  EXPECT_EQ(recibidos[0].terminal_id, t.terminal_id());
  EXPECT_EQ(recibidos[0].moneda, "USD");  // the central's own currency

  // A pin of another certificate is refused by name, and nothing travels.
  const std::string huella = equipo::leer_equipo(*t.almacen()).huella_central;
  t.fijar("huella", std::string(64, 'a'));
  EXPECT_EQ(t.error("solicitar_vinculo"), enlace::TEXTO_OTRA_HUELLA);
  // The real fingerprint with one character changed, wherever it is.
  for (std::size_t i : {std::size_t{0}, std::size_t{31}, std::size_t{63}}) {
    std::string casi = huella;
    casi[i] = casi[i] == '0' ? '1' : '0';
    t.fijar("huella", casi);
    EXPECT_EQ(t.error("solicitar_vinculo"), enlace::TEXTO_OTRA_HUELLA) << "character " << i;
  }
  t.fijar("huella", huella.substr(0, 63));
  EXPECT_EQ(t.error("solicitar_vinculo"), enlace::TEXTO_SIN_HUELLA);
  std::string mayusculas = huella;
  for (char& ch : mayusculas) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  t.fijar("huella", mayusculas);
  EXPECT_EQ(t.ok("solicitar_vinculo"), nullptr);

  // The role change: a wrong code is the central's refusal and changes nothing here.
  const auto antes = t.auditoria().size();
  EXPECT_EQ(t.error("cambiar_modo_con_central", {{"codigo", "000000000000"}, {"rol", "sin-definir"}}),
            central::TEXTO_CODIGO);
  EXPECT_EQ(equipo::leer_equipo(*t.almacen()).rol, "terminal");
  EXPECT_EQ(t.auditoria().size(), antes);
  EXPECT_EQ(t.error("cambiar_modo_con_central", {{"codigo", "x"}, {"rol", "terminal"}}), enlace::TEXTO_MISMO_PAPEL);
  auto nuevo = t.ok("cambiar_modo_con_central", {{"codigo", Estacion::CODIGO_GERENTE}, {"rol", "sin-definir"}});
  EXPECT_EQ(nuevo["rol"], "sin-definir");
  EXPECT_EQ(nuevo["central"], equipo::leer_equipo(*t.almacen()).central);
  const auto ev = t.auditoria().back();
  EXPECT_EQ(ev.accion, "configurar");
  EXPECT_EQ(ev.entidad_id, "Caja Norte");
  EXPECT_EQ(ev.datos_canonicos, R"({"autorizado_por":"central","rol":"sin-definir"})");
  EXPECT_EQ(t.error("sincronizar_con_central"), enlace::TEXTO_NO_TERMINAL);
}

// The central stops while a run is under way: what it confirmed is recorded, nothing else.
TEST(EnlaceDosCajas, CentralDetenidaAMitadDelEnvio) {
  Central c;
  c.iniciar();
  Terminal t(c);
  t.movimientos(250);
  t.ok("solicitar_vinculo");
  c.ok("aprobar_vinculo", {{"terminalId", t.terminal_id()}});
  std::string error;
  std::thread envio;
  {
    // The central's intake turn, held here, keeps the first batch inside the central.
    directorios::Turno turno("movimientos", c.dir());
    envio = std::thread([&] { error = t.error("sincronizar_con_central"); });
    ASSERT_TRUE(esperar([&] {
      for (const auto& e : c.auditoria())
        if (e.accion == "ingerir") return true;
      return false;
    }));
    c.ok("detener_central");  // the first batch still gets its answer; the next finds nobody
  }
  envio.join();
  EXPECT_EQ(error, enlace::TEXTO_SIN_LLEGAR);
  const auto hechos = enlace::confirmados(*t.almacen());
  EXPECT_EQ(hechos.size(), 100u);
  const auto recibidos = *movimientos::leer(*c.almacen());
  for (const auto& m : recibidos) EXPECT_TRUE(hechos.contains(m.id));
  EXPECT_EQ(t.ok("pendientes_de_envio"), 150);
}

// A movements log that cannot be read fails the sending run with the store's text: it is not a
// run that found nothing to send.
TEST(EnlaceDosCajas, SinPoderLeerLosMovimientosNoSeDaPorEnviado) {
  Central c;
  c.iniciar();
  Terminal t(c);
  t.movimientos(2);
  const auto log = t.dir() / movimientos::ARCHIVO;
  std::filesystem::remove(log);
  std::filesystem::create_directory(log);
  auto r = t.llamar("sincronizar_con_central");
  EXPECT_FALSE(r.ok) << r.texto;
  EXPECT_EQ(r.texto.rfind(almacen::TEXTO_LEER, 0), 0u) << r.texto;
}

TEST(EnlaceConfirmados, SoloIdsDelLoteEnviado) {
  CarpetaTemporal dir;
  auto a = almacen::Almacen::crear(dir.ruta(), Secreto(std::string(32, 'k')));
  const std::vector<std::string> aceptados = {"a", "x", "a"}, duplicados = {"b", "y"};
  ASSERT_TRUE(enlace::anotar_confirmados(*a, {"a", "b", "c"}, aceptados, duplicados, 7).ok());
  auto log = *a->leer<enlace::EnvioConfirmado>(enlace::ARCHIVO, enlace::ETIQUETA);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].movimiento_id, "a");
  EXPECT_EQ(log[1].movimiento_id, "b");
  EXPECT_EQ(log[1].momento, 7u);

  // A whole answer is one flush, however many it confirms.
  std::vector<std::string> cien;
  for (int i = 0; i < 100; ++i) cien.push_back("m" + std::to_string(i));
  const auto antes = almacen::sonda::cuenta();
  ASSERT_TRUE(enlace::anotar_confirmados(*a, {cien.begin(), cien.end()}, cien, {}, 8).ok());
  EXPECT_EQ(almacen::sonda::cuenta().archivos - antes.archivos, 1u);
  EXPECT_EQ(a->leer<enlace::EnvioConfirmado>(enlace::ARCHIVO, enlace::ETIQUETA)->size(), 102u);
}

TEST(EnlaceDireccion, Reglas) {
  struct Caso {
    std::string central, url, error;
  };
  const std::vector<Caso> casos = {
      {" \u00a0https://192.168.1.20:7317/ ", "https://192.168.1.20:7317/movimientos", ""},
      {"caja.local///", "https://caja.local/movimientos", ""},
      {"caja.local", "https://caja.local/movimientos", ""},
      {" / // ", "", std::string(enlace::TEXTO_SIN_DIRECCION)},
      {"", "", std::string(enlace::TEXTO_SIN_DIRECCION)},
      {"http://caja.local", "", std::string(enlace::TEXTO_DIRECCION)},
      {"HTTPS://caja.local", "", std::string(enlace::TEXTO_DIRECCION)},
      {"https://https://caja.local", "", std::string(enlace::TEXTO_DIRECCION)},
      {"ana@caja.local", "", std::string(enlace::TEXTO_DIRECCION)},
      {"caja.local?x=1", "", std::string(enlace::TEXTO_DIRECCION)},
      {"caja.local/otra", "", std::string(enlace::TEXTO_DIRECCION)},
  };
  for (const auto& k : casos) {
    auto r = enlace::url(k.central, "/movimientos");
    if (k.error.empty()) {
      ASSERT_TRUE(r.ok()) << k.central << ": " << r.error();
      EXPECT_EQ(*r, k.url) << k.central;
    } else {
      ASSERT_FALSE(r.ok()) << k.central;
      EXPECT_EQ(r.error(), k.error) << k.central;
    }
  }
  // The address is checked before the pin.
  equipo::Identificacion id = *equipo::Identificacion::desde_secreta(std::vector<std::uint8_t>(32, 1));
  EXPECT_EQ(enlace::pedir("corta", "a/b", id, "/modo", "{}").error(), enlace::TEXTO_DIRECCION);
  EXPECT_EQ(enlace::pedir("corta", "127.0.0.1:1", id, "/modo", "{}").error(), enlace::TEXTO_SIN_HUELLA);
  EXPECT_EQ(enlace::pedir(std::string(64, 'g'), "127.0.0.1:1", id, "/modo", "{}").error(), enlace::TEXTO_SIN_HUELLA);
}

// Test builds refuse an address off this machine before anything is sent: no name looked up, no
// connection tried. Loopback addresses go on to the next check, the pin here.
TEST(EnlaceDireccion, SoloEstaMaquina) {
#ifndef VELKORA_SOLO_LOCAL
  GTEST_SKIP() << "built without VELKORA_SOLO_LOCAL: an address off this machine would really be tried";
#else
  equipo::Identificacion id = *equipo::Identificacion::desde_secreta(std::vector<std::uint8_t>(32, 1));
  const std::string huella(64, 'a');
  for (const char* fuera : {"10.0.0.1:7317", "https://192.0.2.1:7317", "192.0.2.1", "[2001:db8::1]:7317",
                            "[::ffff:192.0.2.1]:7317", "128.0.0.1:7317", "caja.local:7317", "127.0.0.1.example.com",
                            "localhost.example.com"}) {
    EXPECT_EQ(enlace::pedir(huella, fuera, id, "/modo", "{}").error(), enlace::TEXTO_SOLO_LOCAL) << fuera;
  }
  for (const char* local : {"127.0.0.1:1", "127.5.6.7:1", "https://[::1]:1", "localhost:1"}) {
    EXPECT_EQ(enlace::pedir("corta", local, id, "/modo", "{}").error(), enlace::TEXTO_SIN_HUELLA) << local;
  }

  // The link command of a terminal pointed at a documentation-only address.
  Estacion caja;
  equipo::Equipo e = equipo::leer_equipo(*caja.almacen());
  e.nombre = "Caja Norte";
  e.rol = std::string(equipo::ROL_TERMINAL);
  e.central = "192.0.2.1:7317";
  e.huella_central = huella;
  ASSERT_TRUE(equipo::guardar_equipo(*caja.almacen(), e).ok());
  EXPECT_EQ(caja.error("solicitar_vinculo"), "esta compilación solo se conecta a direcciones de esta máquina");
#endif
}
