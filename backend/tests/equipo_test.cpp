#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "equipo.hpp"

namespace {

std::vector<std::uint8_t> bytes(const std::string& h) {
  std::vector<std::uint8_t> r;
  for (std::size_t i = 0; i < h.size(); i += 2) r.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return r;
}

std::string mayus(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TEST(Identidad, VectoresDeRfc8032) {
  struct Caso {
    const char *secreta, *publica, *mensaje, *firma;
  } casos[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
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
    EXPECT_EQ(id->firmar(m), id->firmar(m));
    EXPECT_TRUE(equipo::firma_valida(c.publica, m, c.firma));
  }
}

TEST(Identidad, FirmaValidaSoloParaExactamenteEsosBytes) {
  auto id = equipo::Identificacion::desde_secreta(bytes("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
  ASSERT_TRUE(id.ok());
  const std::string m = "POST\n/movimientos\n1700000000000\nabc";
  const std::string f = id->firmar(m);
  ASSERT_EQ(f.size(), 128u);
  const std::string p = id->publica;
  std::string otro_m = m;
  otro_m[3] ^= 1;
  std::string otra_f = f;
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
  auto con = [](auto cambio) {
    equipo::Equipo e;
    cambio(e);
    auto r = equipo::validar(e);
    return r.ok() ? std::string() : r.error();
  };
  using E = equipo::Equipo;
  const std::string largo60(60, 'a');
  std::string acentos60;
  for (int i = 0; i < 60; ++i) acentos60 += "\u00e1";
  EXPECT_EQ(con([](E&) {}), "");
  EXPECT_EQ(con([&](E& e) { e.nombre = acentos60; }), "");
  EXPECT_EQ(con([&](E& e) { e.nombre = acentos60 + "a"; }), "el nombre es demasiado largo");
  EXPECT_EQ(con([&](E& e) { e.negocio = std::string(80, 'x'); }), "");
  EXPECT_EQ(con([&](E& e) { e.negocio = std::string(81, 'x'); }), "el nombre es demasiado largo");
  EXPECT_EQ(con([](E& e) { e.rol = "Central"; }), "rol desconocido");
  EXPECT_EQ(con([](E& e) { e.puerto = 1023; }), "el puerto tiene que estar por encima de 1024");
  EXPECT_EQ(con([](E& e) { e.puerto = 1024; }), "");
  EXPECT_EQ(con([](E& e) { e.idioma = "fr"; }), "idioma desconocido");
  EXPECT_EQ(con([](E& e) { e.moneda = "BRL"; }), "moneda desconocida");
  EXPECT_EQ(con([](E& e) { e.modo_impuesto = "x"; }), "modo de impuesto desconocido");
  EXPECT_EQ(con([](E& e) { e.modo_pantalla = "x"; }), "modo de pantalla desconocido");
  EXPECT_EQ(con([&](E& e) { e.lector_marca = largo60 + "b"; }), "la marca del lector es demasiado larga");
  for (std::uint16_t p : {0, 1024, 65535}) EXPECT_EQ(con([&](E& e) { e.lector_puerto = p; }), "") << p;
  for (std::uint16_t p : {1, 1023}) EXPECT_EQ(con([&](E& e) { e.lector_puerto = p; }), "el puerto del lector tiene que estar por encima de 1024");
  for (const char* t : {"stripe_local", "simulador", "Stripe"})
    EXPECT_EQ(con([&](E& e) { e.terminal_pago = t; }), "terminal de pago desconocido");
  // The first failing check decides.
  EXPECT_EQ(con([](E& e) { e.rol = "x"; e.puerto = 1; e.idioma = "x"; }), "rol desconocido");
}
