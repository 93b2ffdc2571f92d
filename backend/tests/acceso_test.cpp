/*
 * Exercises the text rules, access codes, Argon2id derivation, key wrapping and the key file
 * "clave.vlk". The helpers at the top supply fixed salts and keys and low-cost wrappings, so that
 * results can be repeated and most cases stay quick. The file tests share a fixture with a
 * temporary folder: `con` writes a chosen list of wrappings, the call under test runs, and `leido`
 * or a raw read shows what is on disk. Many of them compare the order of the wrappings too, since
 * that order decides which one opens first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "acceso.hpp"
#include "apoyo/carpeta.hpp"
#include "base/texto.hpp"

namespace fs = std::filesystem;

namespace {

// Two lower-case digits per byte, high half first: 0x1a becomes "1a". The expected strings below
// are written in this form.
std::string hex(std::span<const std::uint8_t> b) {
  static constexpr char d[] = "0123456789abcdef";
  std::string s;
  for (auto x : b) s += {d[x >> 4], d[x & 15]};
  return s;
}

// The bytes 00 to 0f. A fixed salt is what makes the known derivations below repeatable.
std::vector<std::uint8_t> sal_fija() {
  std::vector<std::uint8_t> s(16);
  for (int i = 0; i < 16; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  return s;
}

// The least memory accepted for one lane, with one pass; `ParametrosRechazados` shows 7 KiB
// refused.
constexpr acceso::Parametros BARATOS{8, 1, 1};

// Consecutive bytes from the seed, so seed 1 gives 01 to 20 in hexadecimal. Another seed gives
// another key.
Secreto clave_fija(std::uint8_t semilla) {
  Secreto k(32);
  for (std::size_t i = 0; i < 32; ++i) k.datos()[i] = static_cast<std::uint8_t>(semilla + i);
  return k;
}

// Just the "usuario" type gets a reference from its login. For other types the login passed in is
// dropped and the reference stays empty.
acceso::Envoltura barata(std::string_view tipo, std::string_view login, std::string_view codigo, const Secreto& k) {
  auto e = acceso::envolver_con(tipo, tipo == "usuario" ? acceso::referencia(login) : "", codigo, k, BARATOS);
  EXPECT_TRUE(e.ok()) << e.error();
  return *e;
}

// Reduces a file to type and first eight digits of each reference, in file order, so one
// comparison covers both which wrappings remain and where they stand. An empty reference leaves
// "raro:".
std::vector<std::string> referencias(const acceso::ArchivoClave& a) {
  std::vector<std::string> r;
  for (const auto& e : a.envolturas) r.push_back(e.tipo + ":" + e.referencia.substr(0, 8));
  return r;
}

// The entry `referencias` gives for a user, built from the login for use in expected lists.
std::string ref8(std::string_view login) { return "usuario:" + acceso::referencia(login).substr(0, 8); }

}  // namespace

// ---- Text rules ----

TEST(Texto, RecortaCambiaCasoYCuentaComoUnicode) {
  // The ends carry a no-break space and an ideographic space, which a trim limited to ASCII would
  // leave in place.
  EXPECT_EQ(texto::recortar("\u00a0 \t Ana.Perez\u3000\n"), "Ana.Perez");
  EXPECT_EQ(texto::recortar("   "), "");
  EXPECT_EQ(texto::normalizar_login("  ANA.Perez "), "ana.perez");
  EXPECT_EQ(texto::minusculas("\u212Aarl"), "karl");  // Kelvin sign
  // One letter becomes two, so upper-casing may change the length of a text and cannot be done in
  // place letter by letter.
  EXPECT_EQ(texto::mayusculas("stra\u00dfe"), "STRASSE");
  // Characters are counted, not bytes: these three letters take six bytes in UTF-8, and the single
  // one below takes four.
  EXPECT_EQ(texto::caracteres("\u00e1\u00e9\u00ed"), 3u);
  EXPECT_EQ(texto::caracteres("\xF0\x9F\x98\x80"), 1u);
}

// ---- Codes ----

TEST(Codigos, ReglasDeUnCodigoNuevo) {
  // The refused codes fall into three groups, each with its own message. For the sequences, steps
  // are counted modulo ten, so 9 to 0 is a step up and 0 to 9 a step down. The shape cases include
  // texts of twelve characters that are not twelve ASCII digits: a leading space is not trimmed
  // away, a plus sign is not read as part of a number, and digits of other scripts do not count.
  const std::string forma = "el código son 12 dígitos, sin letras ni espacios";
  const std::string repetido = "ese código es el mismo dígito repetido; poné otro";
  const std::string seguido = "ese código es una secuencia seguida; poné otro";
  struct Caso {
    std::string codigo;
    std::string error;  // empty: accepted
  } casos[] = {
      {"482915730461", ""},
      {"777777777777", repetido},
      {"123456789012", seguido},   // rises through 9 -> 0
      {"567890123456", seguido},
      {"210987654321", seguido},   // falls through 0 -> 9
      {"123456789010", ""},        // eleven steps of a run, broken by the last digit
      {"123123123123", ""},        // a group of three repeated
      {"12345678901", forma},
      {"1234567890123", forma},
      {" 12345678901", forma},
      {"1234567890a1", forma},
      {"+12345678901", forma},
      {"\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669\u0660\u0661\u0662", forma},  // Arabic-Indic
      {"\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18\uff19\uff10\uff11\uff12", forma},  // full width
      {"", forma},
  };
  for (const auto& c : casos) {
    auto r = acceso::validar_codigo(c.codigo);
    if (c.error.empty()) EXPECT_TRUE(r.ok()) << c.codigo << ": " << r.error();
    else {
      // Has to stop the test on an unexpected success, because the next line reads the error.
      ASSERT_FALSE(r.ok()) << c.codigo;
      EXPECT_EQ(r.error(), c.error) << c.codigo;
    }
  }
}

TEST(Codigos, CodigoDeRecuperacionTieneSuForma) {
  // 31 symbols: I, L, O, 0 and 1 are absent, so a code holding one of them fails the test.
  const std::string alfabeto = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
  std::set<std::string> vistos;
  for (int i = 0; i < 200; ++i) {
    Secreto c = acceso::codigo_de_recuperacion();
    std::string s(c.texto());
    // Six groups of four symbols and five hyphens: 24 + 5 = 29. The hyphens fall at positions 4,
    // 9, 14, 19 and 24, which are those where `k % 5` is 4.
    ASSERT_EQ(s.size(), 29u);
    for (std::size_t k = 0; k < s.size(); ++k) {
      if (k % 5 == 4) EXPECT_EQ(s[k], '-') << s;
      else EXPECT_NE(alfabeto.find(s[k]), std::string::npos) << s;
    }
    vistos.insert(s);
  }
  // The set drops duplicates, so any repeated code would leave fewer than 200.
  EXPECT_EQ(vistos.size(), 200u);
}

TEST(Codigos, VerificadorLlevaSalYDerivacion) {
  auto a = acceso::hashear("482915730461");
  auto b = acceso::hashear("482915730461");
  ASSERT_TRUE(a.ok() && b.ok());
  // 32 hexadecimal digits of salt, a colon and 64 of derived key: 32 + 1 + 64 = 97.
  ASSERT_EQ(a->size(), 97u);
  EXPECT_EQ((*a)[32], ':');
  // The same code hashed twice must differ, so verifiers cannot be compared as text to tell
  // whether two codes are equal.
  EXPECT_NE(*a, *b);
  // The verifier is Argon2id (19456 KiB, 2 passes) of the code under its own salt.
  auto sal = *a;
  std::vector<std::uint8_t> bytes;
  // Each pair of digits goes back to one byte, giving the 16 bytes of salt that the derivation
  // below needs.
  for (std::size_t i = 0; i < 32; i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(sal.substr(i, 2), nullptr, 16)));
  auto d = acceso::derivar("482915730461", bytes, 19456, 2, 1);
  ASSERT_TRUE(d.ok());
  // Position 33 is the first after the salt and the colon, so just the derived part is compared.
  EXPECT_EQ(a->substr(33), hex(d->bytes()));
}

// ---- Derivation ----

TEST(Derivacion, RespuestasConocidasDeArgon2id) {
  // Computed with an independent Argon2id implementation (Python's cryptography package).
  struct Caso {
    // Memory in KiB, passes and lanes, in the order `derivar` takes them.
    std::uint32_t m, t, p;
    const char* esperado;
  } casos[] = {
      {8, 1, 1, "141ab1940675b249ef46dcaa47ae9b1733ef5e4d7da9f8a66197a723f6ab4618"},
      {64, 2, 2, "a88e7e2c30a02f338126c4c9d307ebccd6aa0be25cc4095538062ed746743a31"},
      {19456, 2, 1, "8fab23aff9ed2868140fd3a48e147d236c2aa2fb0d1a94f6121c5e63a00e3f33"},
  };
  // Code and salt are the same in each case, so the different results come from the parameters
  // alone.
  for (const auto& c : casos) {
    auto k = acceso::derivar("123456789012", sal_fija(), c.m, c.t, c.p);
    ASSERT_TRUE(k.ok()) << k.error();
    EXPECT_EQ(hex(k->bytes()), c.esperado) << c.m;
  }
}

// 64 MiB and three passes are the cost that `dar_acceso` writes into a new user's wrapping, as a
// later test checks.
TEST(DerivacionLento, RespuestaConocidaConLosParametrosDeUsuario) {
  auto k = acceso::derivar("123456789012", sal_fija(), 65536, 3, 1);
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(hex(k->bytes()), "0ae0bbd7a15485ff641db350772a8d3e64ad515261960b22ca3ff245be875839");
}

TEST(Derivacion, ParametrosRechazados) {
  const std::string invalidos = "parámetros de derivación inválidos: ";
  struct Caso {
    std::vector<std::uint8_t> sal;
    std::uint32_t m, t, p;
    // Tells which of the two errors is expected: bad parameters are named in the message, while
    // the salt of seven bytes, under Argon2's minimum of eight, gives the general one.
    bool de_parametros;
  } casos[] = {
      {sal_fija(), 7, 1, 1, true},
      {sal_fija(), 8, 1, 2, true},          // below 8 KiB per lane
      {sal_fija(), 8, 0, 1, true},
      {sal_fija(), 8, 1, 0, true},
      {sal_fija(), 1u << 30, 1, 16777216, true},
      {std::vector<std::uint8_t>(7), 8, 1, 1, false},
  };
  // The case with 1u << 30 KiB has 64 KiB for each of its 16777216 lanes, so memory per lane is
  // not what is wrong: Argon2 allows one lane fewer.
  for (const auto& c : casos) {
    auto k = acceso::derivar("123456789012", c.sal, c.m, c.t, c.p);
    ASSERT_FALSE(k.ok());
    // `rfind` with position 0 tests for a prefix; whatever follows the colon in the message is
    // left open.
    if (c.de_parametros) EXPECT_EQ(k.error().rfind(invalidos, 0), 0u) << k.error();
    else EXPECT_EQ(k.error(), "no se pudo derivar la clave");
  }
}

TEST(Derivacion, ReferenciaDeUnLogin) {
  // SHA-256 of "ana.perez".
  EXPECT_EQ(acceso::referencia("ana.perez"), "82afe4e376b504cd8f0440202d18f01cf23ef67167a2f2b9877acd01df78691f");
  // The login is normalized before hashing. Without that, a person typed in with other capitals or
  // spaces would not match their own wrapping.
  EXPECT_EQ(acceso::referencia("  ANA.Perez\t"), acceso::referencia("ana.perez"));
}

// ---- Wrapping ----

TEST(Envolturas, EnvolverYDesenvolver) {
  Secreto k = clave_fija(1);
  // Wrapped twice from equal inputs, to show further down that salt and ciphertext are new each
  // time.
  auto e1 = acceso::envolver_con("usuario", "r", "482915730461", k, BARATOS);
  auto e2 = acceso::envolver_con("usuario", "r", "482915730461", k, BARATOS);
  ASSERT_TRUE(e1.ok() && e2.ok());
  // Lengths are in hexadecimal digits: 16 bytes of salt, 12 of nonce and 48 of ciphertext, which
  // is 16 more than the 32-byte key.
  EXPECT_EQ(e1->sal.size(), 32u);
  EXPECT_EQ(e1->nonce.size(), 24u);
  EXPECT_EQ(e1->cifrado.size(), 96u);
  EXPECT_NE(e1->sal, e2->sal);
  EXPECT_NE(e1->cifrado, e2->cifrado);

  auto abierta = acceso::desenvolver(*e1, "482915730461");
  ASSERT_TRUE(abierta.ok());
  EXPECT_TRUE(*abierta == k);
  // Just the last digit of the code differs.
  EXPECT_FALSE(acceso::desenvolver(*e1, "482915730462").ok());

  // Damage of every kind fails without a crash.
  auto danar = [&](auto cambio) {
    // Works on a copy, so each kind of damage starts from the sound wrapping. The result is true
    // when the damaged copy still opens.
    acceso::Envoltura e = *e1;
    cambio(e);
    return acceso::desenvolver(e, "482915730461").ok();
  };
  EXPECT_FALSE(danar([](auto& e) { e.sal = "zz"; }));
  // Two digits are one byte, so this nonce has 11 bytes and the next one 13, both still valid
  // hexadecimal.
  EXPECT_FALSE(danar([](auto& e) { e.nonce = e.nonce.substr(2); }));
  EXPECT_FALSE(danar([](auto& e) { e.nonce += "00"; }));
  EXPECT_FALSE(danar([](auto& e) { e.cifrado = e.cifrado.substr(0, 20); }));
  // Picks a digit sure to differ from the present one. Length and hexadecimal form stay valid, so
  // the damage can show only when the ciphertext is opened.
  EXPECT_FALSE(danar([](auto& e) { e.cifrado[0] = e.cifrado[0] == '0' ? '1' : '0'; }));
  EXPECT_FALSE(danar([](auto& e) { e.memoria_kib = 7; }));
  // Surrounding white space and upper-case hexadecimal still decode.
  EXPECT_TRUE(danar([](auto& e) {
    e.sal = "  " + texto::mayusculas(e.sal) + "\n";
  }));
}

TEST(Envolturas, ParametrosFueraDeLimitesNoSePruebanSiquiera) {
  Secreto k = clave_fija(1);
  auto e = acceso::envolver_con("usuario", "r", "482915730461", k, BARATOS);
  ASSERT_TRUE(e.ok());
  // Each of these would take gigabytes or minutes; they are refused before anything is allocated.
  for (auto [m, t, p] : std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>{
           {4294967295u, 1, 1}, {8, 4294967295u, 1}, {262144, 16, 1}, {64, 1, 4294967295u}}) {
    // Starts from a wrapping that opens with this code, so the replaced parameters are the one
    // difference.
    acceso::Envoltura x = *e;
    x.memoria_kib = m;
    x.iteraciones = t;
    x.paralelismo = p;
    EXPECT_FALSE(acceso::desenvolver(x, "482915730461").ok());
  }
}

// ---- The key file ----

class ArchivoDeClave : public ::testing::Test {
 protected:
  CarpetaTemporal dir;
  Secreto k = clave_fija(7);

  // Replaces the whole key file, so a test may call it again to start from another list. The
  // version can be set to see later whether an operation keeps it.
  void con(std::vector<acceso::Envoltura> envolturas, std::uint8_t version = 1) {
    acceso::ArchivoClave a;
    a.version = version;
    a.envolturas = std::move(envolturas);
    ASSERT_TRUE(acceso::escribir_archivo(dir.ruta(), a).ok());
  }
  // Uses EXPECT and an empty fallback because a GoogleTest ASSERT cannot be used in a function
  // that returns a value. A failed read is still recorded as a failure.
  acceso::ArchivoClave leido() {
    auto a = acceso::leer_archivo(dir.ruta());
    EXPECT_TRUE(a.ok()) << a.error();
    return a.ok() ? *a : acceso::ArchivoClave{};
  }
};

TEST_F(ArchivoDeClave, FormaEnDisco) {
  acceso::Envoltura e{"usuario", "ab", "00", 8, 1, 1, "11", "22"};
  con({e});
  // The exact text, including two-space indents, the order of the fields and no newline at the
  // end. A change in the writer's layout breaks this test even if the file still parses.
  const std::string esperado =
      "{\n  \"version\": 1,\n  \"envolturas\": [\n    {\n      \"tipo\": \"usuario\",\n      \"referencia\": \"ab\",\n"
      "      \"sal\": \"00\",\n      \"memoria_kib\": 8,\n      \"iteraciones\": 1,\n      \"paralelismo\": 1,\n"
      "      \"nonce\": \"11\",\n      \"cifrado\": \"22\"\n    }\n  ]\n}";
  EXPECT_EQ(dir.leer("clave.vlk"), esperado);
  struct stat st {};
  ASSERT_EQ(::stat((dir.ruta() / "clave.vlk").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // With no wrappings the list closes on the same line.
  con({});
  EXPECT_EQ(dir.leer("clave.vlk"), "{\n  \"version\": 1,\n  \"envolturas\": []\n}");
  // Nothing but the key file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.ruta()), fs::directory_iterator()), 1);
}

TEST_F(ArchivoDeClave, LecturaEstricta) {
  // Sound in spite of an unfamiliar type, empty texts, version 7 and the unknown fields "extra"
  // and "otra": reading is strict about the known fields and lets unknown ones pass.
  const std::string sano = R"({"version":7,"envolturas":[{"tipo":"x","referencia":"","sal":"","memoria_kib":1,"iteraciones":2,"paralelismo":3,"nonce":"","cifrado":"","extra":true}],"otra":1})";
  dir.escribir("clave.vlk", sano);
  EXPECT_EQ(leido().version, 7);
  // Besides broken JSON these cover missing fields, a repeated key, text after the end and numbers
  // that do not fit: 256 is one past an 8-bit version and 4294967296 one past 32 bits. One error
  // answers them all.
  const char* danados[] = {
      "no es json",
      R"({"version":1})",
      R"({"version":1,"version":1,"envolturas":[]})",
      R"({"version":256,"envolturas":[]})",
      R"({"version":1,"envolturas":[]} x)",
      R"({"version":1,"envolturas":[{"tipo":"usuario"}]})",
      R"({"version":1,"envolturas":[{"tipo":"x","referencia":"","sal":"","memoria_kib":4294967296,"iteraciones":2,"paralelismo":3,"nonce":"","cifrado":""}]})",
      R"({"version":1,"envolturas":[{"tipo":"x","referencia":"","sal":"","memoria_kib":1.5,"iteraciones":2,"paralelismo":3,"nonce":"","cifrado":""}]})",
      R"([1,[]])",
  };
  for (const char* t : danados) {
    dir.escribir("clave.vlk", t);
    auto a = acceso::leer_archivo(dir.ruta());
    ASSERT_FALSE(a.ok()) << t;
    EXPECT_EQ(a.error(), "el archivo de clave está dañado") << t;
  }
  // A missing file is told apart from a damaged one, with the system's reason in the message, and
  // `abrir_con_codigo` hands on that same error.
  fs::remove(dir.ruta() / "clave.vlk");
  auto a = acceso::leer_archivo(dir.ruta());
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), "no se pudo leer la clave: No such file or directory");
  EXPECT_EQ(acceso::abrir_con_codigo(dir.ruta(), "482915730461").error(), a.error());
}

TEST_F(ArchivoDeClave, AbrirConCodigoRecorreLasEnvolturasDeUsuario) {
  acceso::Envoltura rota = barata("usuario", "rota", "482915730461", k);
  rota.nonce = "00";
  acceso::Envoltura enorme = barata("usuario", "enorme", "482915730461", k);
  enorme.memoria_kib = 4000000000u;
  // The order is the point. Two wrappings with the right code but another type come first and must
  // be passed over, the two damaged ones must not end the search, and ana's has another code.
  // Bruno's is then the first that can open, ahead of carla's. They share one key, so the
  // reference is what tells which was used.
  con({barata("recuperacion", "", "482915730461", k), barata("raro", "x", "482915730461", k), rota, enorme,
       barata("usuario", "ana", "111111111112", k), barata("usuario", "bruno", "482915730461", k),
       barata("usuario", "carla", "482915730461", k)});
  auto r = acceso::abrir_con_codigo(dir.ruta(), "482915730461");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->clave == k);
  EXPECT_EQ(r->referencia, acceso::referencia("bruno"));  // the first that opens wins
  auto mal = acceso::abrir_con_codigo(dir.ruta(), "999999999998");
  ASSERT_FALSE(mal.ok());
  EXPECT_EQ(mal.error(), "ese código no abre esta caja");
  // A file without wrappings answers just as a wrong code does.
  con({});
  EXPECT_EQ(acceso::abrir_con_codigo(dir.ruta(), "482915730461").error(), "ese código no abre esta caja");
}

TEST_F(ArchivoDeClave, QuitarAcceso) {
  // Ana appears twice, to show that removal takes out each wrapping of the person and not just the
  // first.
  con({barata("usuario", "ana", "482915730461", k), barata("raro", "", "1", k),
       barata("usuario", "bruno", "482915730462", k), barata("usuario", "ana", "482915730463", k)},
      7);
  const std::string antes = dir.leer("clave.vlk");
  EXPECT_TRUE(acceso::quitar_acceso(dir.ruta(), "nadie").ok());
  EXPECT_EQ(dir.leer("clave.vlk"), antes);  // nothing removed, nothing rewritten

  // Capitals and spaces do not matter, as the login is matched through its reference.
  ASSERT_TRUE(acceso::quitar_acceso(dir.ruta(), " ANA ").ok());
  auto a = leido();
  EXPECT_EQ(a.version, 7);
  EXPECT_EQ(referencias(a), (std::vector<std::string>{"raro:", ref8("bruno")}));

  // The "raro" wrapping is still there but does not count as a person, so bruno is the last one
  // and stays.
  auto r = acceso::quitar_acceso(dir.ruta(), "bruno");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no se puede dejar el equipo sin ninguna persona que lo abra");
  EXPECT_EQ(referencias(leido()).size(), 2u);
  con({});
  // In a file with no users even an unknown login gets this error, whereas above, with users left,
  // removing an unknown one succeeds.
  EXPECT_EQ(acceso::quitar_acceso(dir.ruta(), "x").error(), "no se puede dejar el equipo sin ninguna persona que lo abra");
}

TEST_F(ArchivoDeClave, DarAccesoMueveLaEnvolturaAlFinal) {
  con({barata("usuario", "ana", "482915730461", k), barata("recuperacion", "", "X", k),
       barata("usuario", "bruno", "482915730462", k)},
      7);
  // The rules for new codes apply here too, although the person already has access.
  EXPECT_EQ(acceso::dar_acceso(dir.ruta(), "ana", "111111111111", k).error(),
            "ese código es el mismo dígito repetido; poné otro");
  ASSERT_TRUE(acceso::dar_acceso(dir.ruta(), "Ana", "730461482915", k).ok());
  auto a = leido();
  EXPECT_EQ(a.version, 7);
  // Ana's old wrapping is gone and her new one stands last; the others keep their relative order.
  EXPECT_EQ(referencias(a), (std::vector<std::string>{"recuperacion:", ref8("bruno"), ref8("ana")}));
  // The new wrapping has the full user cost, not the low one of the wrapping it replaces.
  EXPECT_EQ(a.envolturas.back().memoria_kib, 65536u);
  EXPECT_EQ(a.envolturas.back().iteraciones, 3u);
  auto r = acceso::abrir_con_codigo(dir.ruta(), "730461482915");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->clave == k);
  // Replacing the wrapping is what retires the old code.
  EXPECT_FALSE(acceso::abrir_con_codigo(dir.ruta(), "482915730461").ok());
}

TEST_F(ArchivoDeClave, RecuperacionConservaALosDemas) {
  // Two recovery wrappings, two for ana and one of another type, so the result shows which are
  // dropped and which kept.
  con({barata("usuario", "ana", "482915730461", k), barata("recuperacion", "", "ABCD-EFGH-JKMN-PQRS-TUVW-XYZ2", k),
       barata("raro", "", "x", k), barata("usuario", "bruno", "482915730462", k),
       barata("recuperacion", "", "OTRO", k), barata("usuario", "ana", "482915730463", k)},
      7);
  const std::string antes = dir.leer("clave.vlk");

  // In the first case the recovery code is right and the new code is at fault. In the second the
  // recovery code lacks its hyphens, which are part of it.
  struct Caso {
    const char* codigo;
    const char* login;
    const char* nuevo;
    const char* error;
  } fallidos[] = {
      {"ABCD-EFGH-JKMN-PQRS-TUVW-XYZ2", "ana", "123456789012", "ese código es una secuencia seguida; poné otro"},
      {"ABCDEFGHJKMNPQRSTUVWXYZ2", "ana", "730461482915", "el código de recuperación no abre este equipo"},
      {"OTRO", "ana", "730461482915", "el código de recuperación no abre este equipo"},  // only the first is tried
  };
  for (const auto& c : fallidos) {
    auto r = acceso::preparar_recuperacion(dir.ruta(), c.codigo, c.login, c.nuevo);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }

  // Surrounding space and lower case are accepted in the recovery code, and the login is
  // normalized as elsewhere.
  auto r = acceso::preparar_recuperacion(dir.ruta(), "  abcd-efgh-jkmn-pqrs-tuvw-xyz2\n", " ANA", "730461482915");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(dir.leer("clave.vlk"), antes);  // nothing written here
  EXPECT_TRUE(r->clave == k);
  // The archive is built anew with version 1; the 7 on disk is not carried over.
  EXPECT_EQ(r->archivo.version, 1);
  // Bruno is kept, ana has one new wrapping in place of two, and one new recovery wrapping closes
  // the list. The "raro" one is not carried over.
  EXPECT_EQ(referencias(r->archivo), (std::vector<std::string>{ref8("bruno"), ref8("ana"), "recuperacion:"}));
  // Bruno is first in the new list but fourth on disk, hence the indexes 0 and 3. An equal
  // ciphertext shows he was not wrapped again, so his code goes on working.
  EXPECT_EQ(r->archivo.envolturas[0].cifrado, leido().envolturas[3].cifrado);  // bruno's kept as it was
  EXPECT_EQ(r->archivo.envolturas[2].memoria_kib, 19456u);

  // The caller has to write the archive for the change to take effect. From then on the new
  // recovery code works and the former one is refused.
  ASSERT_TRUE(acceso::escribir_archivo(dir.ruta(), r->archivo).ok());
  auto nueva = acceso::preparar_recuperacion(dir.ruta(), r->codigo_recuperacion.texto(), "bruno", "730461482916");
  ASSERT_TRUE(nueva.ok());
  EXPECT_EQ(acceso::preparar_recuperacion(dir.ruta(), "ABCD-EFGH-JKMN-PQRS-TUVW-XYZ2", "ana", "730461482915").error(),
            "el código de recuperación no abre este equipo");
  // With no recovery wrapping the error says so, whatever code is given.
  con({barata("usuario", "ana", "482915730461", k)});
  EXPECT_EQ(acceso::preparar_recuperacion(dir.ruta(), "X", "ana", "730461482915").error(),
            "este equipo no tiene código de recuperación");
}

TEST_F(ArchivoDeClave, PrepararYConfirmar) {
  EXPECT_EQ(acceso::preparar("12345").error(), "el código son 12 dígitos, sin letras ni espacios");
  auto p = acceso::preparar("482915730461");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->clave.size(), 32u);
  // `preparar` takes no folder and returns the key and recovery code in memory; the file comes
  // with `confirmar`.
  EXPECT_FALSE(acceso::configurado(dir.ruta()));
  // This text is not a readable key file, so `confirmar` must replace what is there without
  // needing to parse it.
  dir.escribir("clave.vlk", "lo que hubiera");
  ASSERT_TRUE(acceso::confirmar(dir.ruta(), "Ana", "482915730461", *p).ok());
  auto a = leido();
  EXPECT_EQ(a.version, 1);
  EXPECT_EQ(referencias(a), (std::vector<std::string>{ref8("ana"), "recuperacion:"}));
  auto abierta = acceso::abrir_con_codigo(dir.ruta(), "482915730461");
  ASSERT_TRUE(abierta.ok());
  EXPECT_TRUE(abierta->clave == p->clave);
  // Opened directly because `abrir_con_codigo` passes over wrappings that are not of the "usuario"
  // type. Index 1 is the recovery one, by the order checked above.
  auto rec = acceso::desenvolver(a.envolturas[1], p->codigo_recuperacion.texto());
  ASSERT_TRUE(rec.ok());
  EXPECT_TRUE(*rec == p->clave);
}

TEST_F(ArchivoDeClave, LaClaveHuerfanaSeApartaSinBorrarse) {
  EXPECT_EQ(acceso::descartar_huerfana(dir.ruta()).error(),
            "no se pudo descartar la clave a medias: No such file or directory");
  dir.escribir("clave.vlk", "contenido");
  // The content is not a key file, yet it counts as configured: the answer does not depend on the
  // file being readable.
  EXPECT_TRUE(acceso::configurado(dir.ruta()));
  ASSERT_TRUE(acceso::descartar_huerfana(dir.ruta()).ok());
  EXPECT_FALSE(acceso::configurado(dir.ruta()));
  std::vector<std::string> nombres;
  for (const auto& e : fs::directory_iterator(dir.ruta())) nombres.push_back(e.path().filename().string());
  ASSERT_EQ(nombres.size(), 1u);
  // The old name followed by a dot and a suffix that is not fixed, so the test looks for the
  // prefix and then reads the file by the name it found.
  EXPECT_EQ(nombres[0].rfind("clave.vlk.", 0), 0u);
  EXPECT_NE(fs::path(nombres[0]).extension(), ".vlk");  // backups copy every ".vlk" file
  EXPECT_EQ(dir.leer(nombres[0]), "contenido");
}
