/*
 * Checks the station record and the signing identity below the command layer. The first tests work
 * in memory on Ed25519 signatures and on the record's checks; the later ones put records in a test
 * store, raw or typed, and read them back. The two logs treat bad content differently: reading the
 * settings passes over records it cannot read, while loading the identity stops with an error,
 * because a replacement would change the station's identifier.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "equipo.hpp"

namespace {

// Takes two hex digits per byte, so "72" gives the single byte 0x72 and an empty string gives no
// bytes. The input needs an even length: a lone last digit would be read as a byte of its own.
std::vector<std::uint8_t> bytes(const std::string& h) {
  std::vector<std::uint8_t> r;
  for (std::size_t i = 0; i < h.size(); i += 2) r.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return r;
}

// The cast to unsigned char matters because toupper is undefined for negative char values.
std::string mayus(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Known answers for an empty message and a one-byte one. They pin the public key derived from the
// secret as well as the signature, so a station's identifier cannot drift unnoticed.
TEST(Identidad, VectoresDeRfc8032) {
  struct Caso {
    const char *secreta, *publica, *mensaje, *firma;
  } casos[] = {
      {"9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
  };
  for (const auto& c : casos) {
    auto id = equipo::Identificacion::desde_secreta(bytes(c.secreta));
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(id->publica, c.publica);
    const auto m = bytes(c.mensaje);
    EXPECT_EQ(id->firmar(m), c.firma);
    // Ed25519 uses no random value when signing, so the same message gives the same text twice.
    EXPECT_EQ(id->firmar(m), id->firmar(m));
    EXPECT_TRUE(equipo::firma_valida(c.publica, m, c.firma));
  }
}

// Starts from one valid key, message and signature, and each refused row spoils one of them.
// Surrounding blanks and upper case are tolerated in the two hex texts, but the message must match
// byte for byte.
TEST(Identidad, FirmaValidaSoloParaExactamenteEsosBytes) {
  auto id = equipo::Identificacion::desde_secreta(bytes("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f"));
  ASSERT_TRUE(id.ok());
  const std::string m = "POST\n/movimientos\n1700000000000\nabc";
  const std::string f = id->firmar(m);
  ASSERT_EQ(f.size(), 128u);
  const std::string p = id->publica;
  std::string otro_m = m;
  // Flips the lowest bit, turning the T of POST into U; the length stays the same.
  otro_m[3] ^= 1;
  std::string otra_f = f;
  // Swaps in another hex digit, so the text still parses and only the signature check can refuse
  // it.
  otra_f[10] = otra_f[10] == '0' ? '1' : '0';
  struct Caso {
    std::string publica, mensaje, firma;
    bool valida;
  } casos[] = {
      {p, m, f, true},
      {"  " + mayus(p) + "\n", m, " " + mayus(f) + " ", true},
      {p, otro_m, f, false},
      {p, m, otra_f, false},
      {p.substr(2), m, f, false},
      {p + "00", m, f, false},
      {p, m, f.substr(2), false},
      {p, m, f + "00", false},
      {p.substr(0, 63) + "g", m, f, false},
      {p, m, f.substr(0, 127) + "g", false},
      {"02" + std::string(62, '0'), m, f, false},  // not a curve point
      {"", m, f, false},
  };
  for (const auto& c : casos) EXPECT_EQ(equipo::firma_valida(c.publica, c.mensaje, c.firma), c.valida) << c.publica << " " << c.firma;
  const std::string vacia = id->firmar(std::string_view{});
  EXPECT_TRUE(equipo::firma_valida(p, std::string_view{}, vacia));
}

TEST(Equipo, ValidacionEnOrden) {
  // Applies one change to a default record and returns the error text, or an empty string when the
  // record passes. Since the untouched default passes, an error comes from the field that was
  // changed.
  auto con = [](auto cambio) {
    equipo::Equipo e;
    cambio(e);
    auto r = equipo::validar(e);
    return r.ok() ? std::string() : r.error();
  };
  using E = equipo::Equipo;
  const std::string largo60(60, 'a');
  std::string acentos60;
  // Each of these letters takes two bytes in UTF-8, so the name is 120 bytes but 60 characters. It
  // passes and one more letter fails, which shows that the limit counts characters.
  for (int i = 0; i < 60; ++i) acentos60 += "\u00e1";
  EXPECT_EQ(con([](E&) {}), "");
  EXPECT_EQ(con([&](E& e) { e.nombre = acentos60; }), "");
  EXPECT_EQ(con([&](E& e) { e.nombre = acentos60 + "a"; }), "el nombre es demasiado largo");
  EXPECT_EQ(con([&](E& e) { e.negocio = std::string(80, 'x'); }), "");
  EXPECT_EQ(con([&](E& e) { e.negocio = std::string(81, 'x'); }), "el nombre es demasiado largo");
  EXPECT_EQ(con([](E& e) { e.rol = "Central"; }), "rol desconocido");
  // The lower bound is inclusive: 1023 is refused and 1024 passes.
  EXPECT_EQ(con([](E& e) { e.puerto = 1023; }), "el puerto tiene que estar por encima de 1024");
  EXPECT_EQ(con([](E& e) { e.puerto = 1024; }), "");
  EXPECT_EQ(con([](E& e) { e.idioma = "fr"; }), "idioma desconocido");
  EXPECT_EQ(con([](E& e) { e.moneda = "BRL"; }), "moneda desconocida");
  EXPECT_EQ(con([](E& e) { e.modo_impuesto = "x"; }), "modo de impuesto desconocido");
  EXPECT_EQ(con([](E& e) { e.modo_pantalla = "x"; }), "modo de pantalla desconocido");
  EXPECT_EQ(con([&](E& e) { e.lector_marca = largo60 + "b"; }), "la marca del lector es demasiado larga");
  // Zero is the default and passes, though 1 and 1023 do not; other values follow the same bound
  // as the station's own port.
  for (std::uint16_t p : {0, 1024, 65535}) EXPECT_EQ(con([&](E& e) { e.lector_puerto = p; }), "") << p;
  for (std::uint16_t p : {1, 1023}) EXPECT_EQ(con([&](E& e) { e.lector_puerto = p; }), "el puerto del lector tiene que estar por encima de 1024");
  // Names are matched exactly, so the capital in the last one is enough to refuse it. The first
  // two are refused here on saving but tolerated on reading, as LeerConValoresPorDefecto shows.
  for (const char* t : {"stripe_local", "simulador", "Stripe"})
    EXPECT_EQ(con([&](E& e) { e.terminal_pago = t; }), "terminal de pago desconocido");
  // The first failing check decides.
  EXPECT_EQ(con([](E& e) { e.rol = "x"; e.puerto = 1; e.idioma = "x"; }), "rol desconocido");
}

// ---- With a store ----

#include "apoyo/almacen_prueba.hpp"

TEST(EquipoGuardado, LeerConValoresPorDefecto) {
  AlmacenDePrueba a;
  EXPECT_EQ(equipo::leer_equipo(*a), equipo::Equipo{});
  // Pins the field order along with the defaults. The order matters because a record may also be
  // stored as a plain list, whose values are matched by position.
  EXPECT_EQ(registro::a_texto(equipo::leer_equipo(*a)),
            R"({"nombre":"","negocio":"","rol":"sin-definir","puerto":7317,"central":"","huella_central":"","idioma":"es","moneda":"ARS","terminal_pago":"ninguno","lector_marca":"","lector_puerto":0,"modo_impuesto":"incluido","modo_pantalla":"auto","guardado_en":0})");

  // These six fields plus guardado_en are enough for a readable record; the remaining ones take
  // their defaults.
  const std::string base = R"("nombre":"Caja 1","negocio":"N","rol":"central","puerto":8000,"central":"","huella_central":"")";
  ASSERT_TRUE(a->agregar_claro(equipo::ARCHIVO, equipo::ETIQUETA, "{" + base + R"(,"idioma":"fr","guardado_en":5})").ok());
  auto e = equipo::leer_equipo(*a);
  EXPECT_EQ(e.nombre, "Caja 1");
  EXPECT_EQ(e.idioma, "fr");  // returned as stored
  EXPECT_EQ(e.moneda, "ARS");
  EXPECT_EQ(e.modo_pantalla, "auto");
  // Unreadable later records do not count; the last readable one wins whole.
  for (const char* malo : {R"({"nombre":"x"})", R"({"nombre":"x","negocio":"","rol":"x","puerto":70000,"central":"","huella_central":"","guardado_en":1})",
                           R"({"nombre":"x","negocio":"","rol":"x","puerto":1,"central":"","huella_central":"","idioma":null,"guardado_en":1})"})
    ASSERT_TRUE(a->agregar_claro(equipo::ARCHIVO, equipo::ETIQUETA, malo).ok());
  // The three records fail for different reasons: missing fields, a port of 70000 where 65535 is
  // the highest, and a null language. Leaving the language out is fine, but null is not taken as
  // absent. The unknown role is not the cause, since reading does not check values.
  EXPECT_EQ(equipo::leer_equipo(*a).nombre, "Caja 1");
  for (const char* viejo : {"stripe_local", "simulador"}) {
    ASSERT_TRUE(a->agregar_claro(equipo::ARCHIVO, equipo::ETIQUETA,
                                 "{" + base + R"(,"terminal_pago":")" + viejo + R"(","guardado_en":6})")
                    .ok());
    // Reading maps both names to the default, so the record that comes back holds a value the
    // checks accept.
    EXPECT_EQ(equipo::leer_equipo(*a).terminal_pago, "ninguno");
  }
  // The same fourteen fields as a list, in the order of the default text above.
  ASSERT_TRUE(a->agregar_claro(equipo::ARCHIVO, equipo::ETIQUETA,
                               R"(["Lista","N","terminal",9000,"c","h","en","USD","stripe","m",2000,"agregado","si",9])")
                  .ok());
  auto lista = equipo::leer_equipo(*a);
  EXPECT_EQ(lista.nombre, "Lista");
  EXPECT_EQ(lista.lector_puerto, 2000);
}

TEST(EquipoGuardado, GuardarSellaLaHora) {
  AlmacenDePrueba a;
  RelojFijo reloj(1234567);
  equipo::Equipo e;
  e.rol = "terminal";
  // The caller's time is ignored: the save stamps the fixed clock's 1234567 over this 99.
  e.guardado_en = 99;
  auto g = equipo::guardar_equipo(*a, e);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->guardado_en, 1234567u);
  EXPECT_EQ(equipo::leer_equipo(*a), *g);
  e.rol = "central";  // the role guard belongs to the command, not here
  ASSERT_TRUE(equipo::guardar_equipo(*a, e).ok());
  e.terminal_pago = "simulador";
  EXPECT_EQ(equipo::guardar_equipo(*a, e).error(), "terminal de pago desconocido");
  // The refused save wrote nothing, so the last good record still answers.
  EXPECT_EQ(equipo::leer_equipo(*a).rol, "central");
}

TEST(IdentidadGuardada, SeCreaUnaVezYSeRelee) {
  AlmacenDePrueba a;
  // On an empty store the first load creates the key pair and stores it; the second has to find
  // that one.
  auto uno = equipo::Identificacion::cargar(*a);
  auto dos = equipo::Identificacion::cargar(*a);
  ASSERT_TRUE(uno.ok() && dos.ok());
  EXPECT_EQ(uno->publica, dos->publica);
  EXPECT_EQ(uno->publica.size(), 64u);
  EXPECT_EQ(uno->publica.find_first_not_of("0123456789abcdef"), std::string::npos);
  auto guardadas = a->leer<equipo::Identidad>(equipo::ARCHIVO_IDENTIDAD, equipo::ETIQUETA_IDENTIDAD);
  ASSERT_TRUE(guardadas.ok());
  ASSERT_EQ(guardadas->size(), 1u);
  EXPECT_EQ((*guardadas)[0].publica, uno->publica);
  // Signing with one copy and verifying with the other shows that both hold the same secret, not
  // just the same public text.
  EXPECT_TRUE(equipo::firma_valida(uno->publica, "hola", dos->firmar("hola")));
}

// The public key is derived from the stored secret, which may carry blanks or upper case. The two
// short secrets fail at different steps: 63 digits cannot be split into bytes, while 62 decode to
// 31 bytes, one short of the 32 needed.
TEST(IdentidadGuardada, FormasDeLaClaveGuardada) {
  const std::string s = "9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f";
  const std::string p = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
  struct Caso {
    std::string secreta, publica_guardada, resultado;  // resultado: the identifier or the error
  } casos[] = {
      {s, std::string(64, '0'), p},  // the stored public key is not consulted
      {"  " + s + "\n", p, p},
      {mayus(s), p, p},
      {s.substr(0, 63), p, "la identidad local está dañada"},
      {s.substr(0, 62), p, "la identidad local no tiene el largo esperado"},
  };
  for (const auto& c : casos) {
    AlmacenDePrueba a;
    equipo::Identidad i{c.secreta, c.publica_guardada, 1};
    ASSERT_TRUE(a->agregar(equipo::ARCHIVO_IDENTIDAD, equipo::ETIQUETA_IDENTIDAD, i).ok());
    auto r = equipo::Identificacion::cargar(*a);
    EXPECT_EQ(r.ok() ? r->publica : r.error(), c.resultado) << c.secreta;
  }
}

TEST(IdentidadGuardada, UnRegistroQueNoAbreNoSeReemplazaEnSilencio) {
  AlmacenDePrueba a(1);
  auto original = equipo::Identificacion::cargar(*a);
  ASSERT_TRUE(original.ok());
  // The same directory under another data key: the identity there does not open.
  auto otra = almacen::Almacen::crear(a.dir.ruta(), AlmacenDePrueba::clave(2));
  // The log is not empty, so a record that does not open must end in an error and not in the
  // creation seen on an empty store.
  auto r = equipo::Identificacion::cargar(*otra);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "la identidad local no se puede abrir; no se crea otra para no cambiar el identificador de esta caja");
  EXPECT_EQ(a->leer<equipo::Identidad>(equipo::ARCHIVO_IDENTIDAD, equipo::ETIQUETA_IDENTIDAD)->size(), 1u);
  // Nor is a new one appended behind it under the other key: the log is left as it is (a new
  // setup sets such a log aside before it takes an identity).
  const std::string antes = a.dir.leer("identidad.vlk");
  auto nueva = equipo::Identificacion::cargar_o_crear(*otra);
  ASSERT_FALSE(nueva.ok());
  EXPECT_EQ(nueva.error(), "el registro protegido está dañado; no se escribe para no perder lo que sigue");
  EXPECT_EQ(a.dir.leer("identidad.vlk"), antes);
  // A torn first record was never acknowledged: the log holds no record yet.
  AlmacenDePrueba b;
  // The explicit length of 4 keeps the zero bytes, which would otherwise end the literal at its
  // first character.
  b.dir.escribir("identidad.vlk", std::string("\x01") + std::string(12, 'n') + std::string("\x00\x00\x01\x00", 4) + "x");
  EXPECT_TRUE(equipo::Identificacion::cargar(*b).ok());
}
