/*
 * Checks what a station is told about its own setup, from the bottom up: listing serial devices by
 * name, probing a local port, building the ordered list of alerts, and asking for that list
 * through a station command. The alert tests write records and secrets into a temporary store, put
 * files in a temporary device folder, then compare the whole list as one string. Real loopback
 * sockets stand in for the card reader's driver, so both answers of the probe come from the
 * operating system.
 */
#include "alertas.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "apoyo/carpeta.hpp"
#include "apoyo/estacion.hpp"
#include "deducciones.hpp"
#include "enlace.hpp"
#include "equipo.hpp"
#include "lectores.hpp"
#include "movimientos.hpp"
#include "prueba_comun.hpp"
#include "secretos.hpp"

namespace {

namespace fs = std::filesystem;
using alertas::Alerta;
using lectores::DispositivoSerie;

// An ordinary file is enough to play a device, since the lister is tested on names and kinds, not
// on what a device answers.
void tocar(const fs::path& p) { std::ofstream(p).put('\0'); }

// Prefixes match with case, so "cu.Bluetooth-Incoming-Port" is listed and "cu.bluetooth-x" is not.
// "cu.usbfoo" shows that an unknown cu.usb name is kept as "otro" and not dropped.
TEST(Lectores, PrefijosTiposYOrden) {
  CarpetaTemporal dev;
  for (const char* n : {"ttyUSB0", "cu.usbmodem14101", "ttyACM0", "cu.usbserial-1410", "cu.Bluetooth-Incoming-Port",
                        "cu.usbfoo", "tty.usbmodem14101", "cu.wchusbserial1410", "cu.bluetooth-x", "cu.u",
                        "ttyS0", "ttyUSB\xff", "null"})
    tocar(dev.ruta() / n);
  // A folder is listed like any device: the name decides, not the file type.
  fs::create_directory(dev.ruta() / "ttyACM-carpeta");
  const std::string d = dev.ruta().string() + "/";
  // The order is by bytes, whatever order the folder is read in: "cu.B" precedes "cu.u" because
  // capitals sort first, and "ttyACM-" precedes "ttyACM0" because '-' is 0x2D and '0' is 0x30.
  const std::vector<DispositivoSerie> esperado = {
      {d + "cu.Bluetooth-Incoming-Port", "bluetooth"},
      {d + "cu.usbfoo", "otro"},
      {d + "cu.usbmodem14101", "usb"},
      {d + "cu.usbserial-1410", "usb-serie"},
      {d + "ttyACM-carpeta", "usb"},
      {d + "ttyACM0", "usb"},
      {d + "ttyUSB0", "usb-serie"},
      {d + "ttyUSB\uFFFD", "usb-serie"},  // a name that is not UTF-8 is tested in its repaired form
  };
  EXPECT_EQ(lectores::dispositivos_en(dev.ruta()), esperado);
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(lectores::dispositivos_en(dev.ruta() / "no-existe").empty());
}

// A loopback port with something listening, and one where nothing does.
struct Puertos {
  // Held open for the life of the object; closing it earlier would make the open port refuse too.
  int oyente = -1;
  std::uint16_t abierto = 0, cerrado = 0;
  Puertos() {
    abierto = abrir(oyente);
    int otro = -1;
    // Opened while the first socket still listens, so the system cannot hand out the same port
    // twice.
    cerrado = abrir(otro);
    ::close(otro);  // nothing listens there any more: the connection is refused
  }
  ~Puertos() { ::close(oyente); }
  // Binds to port 0, left by the zeroed address, so the system picks a free port, which
  // getsockname then reads back. Returns 0 on failure, which the tests assert against; the caller
  // owns the socket left in `s`.
  static std::uint16_t abrir(int& s) {
    s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 4) != 0) return 0;
    socklen_t largo = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &largo);
    return ntohs(a.sin_port);
  }
};

TEST(Alertas, SondaDelDriver) {
  Puertos p;
  ASSERT_NE(p.abierto, 0);
  EXPECT_TRUE(alertas::driver_responde(p.abierto));
  EXPECT_FALSE(alertas::driver_responde(p.cerrado));
}

class AlertasDeEquipo : public prueba::ConDirectorio {
 public:
  std::vector<Alerta> revisar() { return alertas::revisar(*tienda, dev.ruta()); }
  // Each call starts from a fresh record, so nothing carries over from an earlier call: a case
  // states only how it differs from this central with a QR terminal.
  void guardar(const std::function<void(equipo::Equipo&)>& cambio) {
    equipo::Equipo e;
    e.negocio = "Kiosco Sur";
    e.rol = "central";
    e.terminal_pago = "mercadopago_qr";
    cambio(e);
    // Appended as it is: the checks of a save would refuse some of the records a station may hold.
    auto r = tienda->agregar(equipo::ARCHIVO, equipo::ETIQUETA, e);
    ASSERT_TRUE(r.ok()) << r.error();
  }
  // An empty `valor` forgets the secret instead of saving it; the pointer is dereferenced, so it
  // must not be null.
  void secreto(std::string_view nombre, const char* valor) {
    auto r = *valor ? secretos::guardar(*tienda, nombre, Secreto(std::string_view(valor)), "Ana")
                    : secretos::olvidar(*tienda, nombre, "Ana");
    ASSERT_TRUE(r.ok()) << r.error();
  }
  // One active rate is enough to keep neto.sin_tasas out of the list, even in the stripe case,
  // though the rate is for QR.
  void con_tasas() {
    deducciones::Deduccion d;
    d.medio = "QR";
    d.activa = true;
    ASSERT_TRUE(deducciones::guardar(*tienda, d, "Ana").ok());
  }
  CarpetaTemporal dev;
};

// Writes each alert as key/level, plus "=detail" when there is one, and a space, as in
// "driver.sin_puerto/aviso=Verifone ". Comparing the joined text checks order and absence as well
// as content.
std::string claves(const std::vector<Alerta>& v) {
  std::string s;
  for (const auto& a : v) s += a.clave + "/" + a.nivel + (a.detalle.empty() ? "" : "=" + a.detalle) + " ";
  return s;
}

TEST_F(AlertasDeEquipo, CadaClaveEnSuOrden) {
  const std::string CLAVE_STRIPE = "sk_test_0123456789abcdef";
  struct Caso {
    const char* que;
    std::function<void(AlertasDeEquipo&)> preparar;
    std::string esperado;
  } casos[] = {
      {"sin nada guardado",
       [](AlertasDeEquipo&) {},
       "lector.sin_elegir/falta equipos.ninguno/aviso neto.sin_tasas/aviso papel.sin_definir/aviso "
       "negocio.sin_nombre/aviso "},
      {"central con QR y tasas, sin puerto ni marca",
       [](AlertasDeEquipo& t) {
         t.guardar([](equipo::Equipo&) {});
         t.con_tasas();
       },
       "driver.sin_puerto/aviso equipos.ninguno/aviso "},
      {"sin terminal: ningún aviso del driver, tenga el puerto que tenga",
       [](AlertasDeEquipo& t) {
         t.guardar([](equipo::Equipo& e) {
           e.terminal_pago = "ninguno";
           e.lector_puerto = 1;
           // Blanks alone count as no business name.
           e.negocio = " \t ";
         });
       },
       "lector.sin_elegir/falta equipos.ninguno/aviso neto.sin_tasas/aviso negocio.sin_nombre/aviso "},
      {"stripe con solo la clave",
       [&](AlertasDeEquipo& t) {
         t.guardar([](equipo::Equipo& e) {
           e.terminal_pago = "stripe";
           e.lector_marca = "Verifone";
         });
         t.secreto(secretos::CLAVE, CLAVE_STRIPE.c_str());
       },
       "lector.sin_credencial/falta driver.sin_puerto/aviso=Verifone equipos.ninguno/aviso neto.sin_tasas/aviso "},
      {"stripe con el lector olvidado",
       [&](AlertasDeEquipo& t) {
         t.guardar([](equipo::Equipo& e) { e.terminal_pago = "stripe"; });
         t.secreto(secretos::CLAVE, CLAVE_STRIPE.c_str());
         t.secreto(secretos::LECTOR, "tmr_mostrador");
         // Saved and then forgotten must read as never saved, so lector.sin_credencial returns
         // although the key is still there.
         t.secreto(secretos::LECTOR, "");
       },
       "lector.sin_credencial/falta driver.sin_puerto/aviso equipos.ninguno/aviso neto.sin_tasas/aviso "},
      {"stripe con ambos secretos y dos dispositivos",
       [&](AlertasDeEquipo& t) {
         t.guardar([](equipo::Equipo& e) { e.terminal_pago = "stripe"; });
         t.secreto(secretos::CLAVE, CLAVE_STRIPE.c_str());
         t.secreto(secretos::LECTOR, "tmr_mostrador");
         t.con_tasas();
         // Created in reverse order of the expected detail, which lists devices sorted.
         tocar(t.dev.ruta() / "ttyUSB0");
         tocar(t.dev.ruta() / "cu.usbmodem1");
       },
       "driver.sin_puerto/aviso equipos.detectados/bien=D/cu.usbmodem1 (usb), D/ttyUSB0 (usb-serie) "},
      {"terminal con la central y sin huella",
       [](AlertasDeEquipo& t) {
         t.guardar([](equipo::Equipo& e) {
           e.rol = "terminal";
           e.central = "192.168.0.10:7317";
           // A fingerprint of blanks counts as missing, so the terminal is not linked even with
           // its central's address set.
           e.huella_central = "  ";
         });
         t.con_tasas();
       },
       "driver.sin_puerto/aviso equipos.ninguno/aviso central.sin_vincular/falta "},
      {"terminal vinculada sin pendientes",
       [](AlertasDeEquipo& t) {
         t.guardar([](equipo::Equipo& e) {
           e.rol = "terminal";
           e.central = "192.168.0.10:7317";
           e.huella_central = std::string(64, 'f');
         });
         t.con_tasas();
       },
       "driver.sin_puerto/aviso equipos.ninguno/aviso "},
  };
  for (const auto& c : casos) {
    // Gives each case an empty store. The framework's own SetUp and TearDown pair with the first
    // and last of these calls.
    TearDown();
    SetUp();
    // The device folder is a member of the fixture, which the calls above do not renew, so files
    // from the previous case are removed here.
    for (const auto& e : fs::directory_iterator(dev.ruta())) fs::remove(e.path());
    c.preparar(*this);
    std::string esperado = c.esperado;
    // Past each replacement: the folder's own random name may hold "D/" too.
    const std::string carpeta = dev.ruta().string() + "/";
    for (std::size_t i = 0; (i = esperado.find("D/", i)) != std::string::npos; i += carpeta.size())
      esperado.replace(i, 2, carpeta);
    EXPECT_EQ(claves(revisar()), esperado) << c.que;
  }
}

TEST_F(AlertasDeEquipo, MovimientosPendientesDeUnaTerminal) {
  guardar([](equipo::Equipo& e) {
    e.rol = "terminal";
    e.central = "192.168.0.10:7317";
    e.huella_central = std::string(64, 'f');
  });
  con_tasas();
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    auto m = movimientos::registrar(*tienda, std::string(64, 'a'), "Caja 1", "ARS", 100, "Efectivo", "caja");
    ASSERT_TRUE(m.ok());
    ids.push_back(m->id);
  }
  // Confirms the second of four movements, leaving 3 pending. Confirmation is matched by id: a
  // cut-off at the confirmed position would leave 2.
  ASSERT_TRUE(tienda->agregar(enlace::ARCHIVO, enlace::ETIQUETA, enlace::EnvioConfirmado{ids[1], 1}).ok());
  EXPECT_EQ(claves(revisar()), "driver.sin_puerto/aviso equipos.ninguno/aviso central.pendientes/aviso=3 ");
}

TEST_F(AlertasDeEquipo, DriverQueRespondeYQueNo) {
  Puertos p;
  ASSERT_NE(p.abierto, 0);
  con_tasas();
  for (auto [puerto, esperado] : {std::pair{p.abierto, "driver.responde/bien"}, {p.cerrado, "driver.no_responde/falta"}}) {
    // The init-capture turns the structured binding into a variable of the lambda, since before
    // C++20 a binding cannot be captured directly. The second pass appends another record to the
    // same store, and the latest one is what counts.
    guardar([&, puerto = puerto](equipo::Equipo& e) {
      e.lector_marca = "Ingenico";
      e.lector_puerto = puerto;
    });
    EXPECT_EQ(claves(revisar()), std::string(esperado) + "=Ingenico \u00b7 " + std::to_string(puerto) +
                                     " equipos.ninguno/aviso ");
  }
}

TEST(AlertasComandos, CualquierUsuarioConSesion) {
  Estacion e;
  e.crear("beto", "cajero", "246813579024");
  // From here the session belongs to a cashier, the role under test.
  e.entrar("246813579024");
  auto lista = e.ok("revisar_configuracion");
  ASSERT_TRUE(lista.is_array());
  ASSERT_FALSE(lista.empty());
  // The detail is sent even when empty, so whoever reads the answer finds the same three fields.
  EXPECT_EQ(lista[0], (registro::Json{{"clave", "lector.sin_elegir"}, {"nivel", "falta"}, {"detalle", ""}}));
  e.ok("cerrar_sesion");
  EXPECT_EQ(e.error("revisar_configuracion"), "no hay sesión abierta en este equipo");
}

}  // namespace
