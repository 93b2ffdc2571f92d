#include "almacen.hpp"
#include "base/hex.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/reloj.hpp"
#include "prueba_comun.hpp"

namespace {

namespace fs = std::filesystem;
using almacen::Almacen;
using almacen::Bytes;
using prueba::ConDirectorio;

struct Nota {
  std::string id;
  std::int64_t monto_centavos = 0;
  static constexpr auto campos() {
    return std::tuple{registro::req("id", &Nota::id), registro::req("monto_centavos", &Nota::monto_centavos)};
  }
};

constexpr std::string_view LOG = "notas.vlk";
constexpr std::string_view ETIQUETA = "velkora:prueba:v1";

std::vector<std::string> ids(const std::vector<Nota>& v) {
  std::vector<std::string> s;
  for (const auto& n : v) s.push_back(n.id);
  return s;
}

mode_t bits(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Computed outside this code base (Python's `cryptography`, AESGCM): key 00..1f, nonce a0..ab,
// associated data "velkora:prueba:v1", plaintext {"id":"a1","monto_centavos":1500}.
constexpr std::string_view SELLADO_CONOCIDO =
    "01a0a1a2a3a4a5a6a7a8a9aaab000000319d3a154967f120de5347abf16a15aeaa1ff33a75fcc3231af37d04bc4e9e"
    "4531af61665999b141cf172e826eaceb5724c7";

TEST_F(ConDirectorio, RegistroSelladoConocidoSeAbreYSeReproduce) {
  auto bytes = hex::de_hex(SELLADO_CONOCIDO);
  ASSERT_TRUE(bytes);
  prueba::escribir_bytes(dir / LOG, *bytes);
  auto leidas = tienda->leer<Nota>(LOG, ETIQUETA);
  ASSERT_TRUE(leidas.ok()) << leidas.error();
  ASSERT_EQ(leidas->size(), 1u);
  EXPECT_EQ((*leidas)[0].id, "a1");
  EXPECT_EQ((*leidas)[0].monto_centavos, 1500);
  auto estrictas = tienda->leer_estricto<Nota>(LOG, ETIQUETA);
  ASSERT_TRUE(estrictas.ok()) << estrictas.error();
  EXPECT_EQ(estrictas->size(), 1u);

  // Sealing with that nonce gives the same bytes.
  reloj::fijar_azar([](std::span<std::uint8_t> d) {
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(0xa0 + i);
  });
  auto sellado = tienda->cifrar(ETIQUETA, R"({"id":"a1","monto_centavos":1500})");
  ASSERT_TRUE(sellado.ok());
  EXPECT_EQ(hex::a_hex(*sellado), SELLADO_CONOCIDO);

  // Under any other label the record does not open.
  EXPECT_TRUE(tienda->leer<Nota>(LOG, "velkora:otra:v1")->empty());
  EXPECT_EQ(tienda->leer_estricto<Nota>(LOG, "velkora:otra:v1").error(), almacen::TEXTO_AUTENTICACION);
}

TEST_F(ConDirectorio, SellarDosVecesCambiaNonceYCifrado) {
  auto a = tienda->cifrar(ETIQUETA, "{}"), b = tienda->cifrar(ETIQUETA, "{}");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->size(), 17u + 2 + 16);
  EXPECT_EQ((*a)[0], 1);
  EXPECT_TRUE(std::equal(a->begin() + 13, a->begin() + 17, b->begin() + 13));
  EXPECT_FALSE(std::equal(a->begin() + 1, a->begin() + 13, b->begin() + 1));
  EXPECT_FALSE(std::equal(a->begin() + 17, a->end(), b->begin() + 17));
}

TEST_F(ConDirectorio, AgregarYLeerEnOrdenConBitsDelDueno) {
  EXPECT_TRUE(tienda->leer<Nota>(LOG, ETIQUETA)->empty());
  EXPECT_TRUE(tienda->leer_estricto<Nota>(LOG, ETIQUETA)->empty());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"n" + std::to_string(i), i}).ok());
  EXPECT_EQ(bits(dir / LOG), 0600);
  ::chmod((dir / LOG).c_str(), 0644);
  ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"n3", 3}).ok());
  EXPECT_EQ(bits(dir / LOG), 0600);
  EXPECT_EQ(ids(*tienda->leer<Nota>(LOG, ETIQUETA)), (std::vector<std::string>{"n0", "n1", "n2", "n3"}));
  EXPECT_EQ(ids(*tienda->leer_estricto<Nota>(LOG, ETIQUETA)), (std::vector<std::string>{"n0", "n1", "n2", "n3"}));
}

TEST_F(ConDirectorio, UnLogQueNoSePuedeLeerSeInformaEnLugarDeQuedarVacio) {
  fs::create_directory(dir / LOG);  // exists, but reading it fails
  auto lenient = tienda->leer<Nota>(LOG, ETIQUETA);
  ASSERT_FALSE(lenient.ok());
  EXPECT_EQ(lenient.error().rfind(almacen::TEXTO_LEER, 0), 0u) << lenient.error();
  EXPECT_EQ(tienda->leer_estricto<Nota>(LOG, ETIQUETA).error(), almacen::TEXTO_LEER);
}

// Flipping any single byte of a log is caught: the strict reader fails with the text of what the
// byte was, the lenient reader drops that record and keeps the ones before it (and, unless the
// length field was hit, the ones after it).
TEST_F(ConDirectorio, CualquierByteCambiadoSeDetecta) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"n" + std::to_string(i), i}).ok());
  const Bytes original = prueba::leer_bytes(dir / LOG);
  const std::size_t largo_registro = original.size() / 3;
  for (std::size_t pos = 0; pos < original.size(); ++pos) {
    Bytes b = original;
    b[pos] ^= 0x01;
    prueba::escribir_bytes(dir / LOG, b);
    const std::size_t registro = pos / largo_registro, en = pos % largo_registro;
    auto estricto = tienda->leer_estricto<Nota>(LOG, ETIQUETA);
    ASSERT_FALSE(estricto.ok()) << pos;
    if (en == 0)
      EXPECT_EQ(estricto.error(), almacen::TEXTO_VERSION) << pos;
    else if (en >= 13 && en < 17)
      EXPECT_TRUE(estricto.error() == almacen::TEXTO_TRUNCADO || estricto.error() == almacen::TEXTO_AUTENTICACION)
          << pos << ": " << estricto.error();
    else
      EXPECT_EQ(estricto.error(), almacen::TEXTO_AUTENTICACION) << pos;

    auto leidas = ids(*tienda->leer<Nota>(LOG, ETIQUETA));
    std::vector<std::string> antes;
    for (std::size_t k = 0; k < registro; ++k) antes.push_back("n" + std::to_string(k));
    if (en >= 13 && en < 17) {
      ASSERT_GE(leidas.size(), antes.size()) << pos;
      EXPECT_TRUE(std::equal(antes.begin(), antes.end(), leidas.begin())) << pos;
      EXPECT_EQ(std::count(leidas.begin(), leidas.end(), "n" + std::to_string(registro)), 0) << pos;
    } else {
      auto esperadas = antes;
      for (std::size_t k = registro + 1; k < 3; ++k) esperadas.push_back("n" + std::to_string(k));
      EXPECT_EQ(leidas, esperadas) << pos;
    }
  }
}

TEST_F(ConDirectorio, DanosDeFormaLeidosConAmbasReglas) {
  auto sellar = [&](std::string_view claro, std::string_view etiqueta = ETIQUETA) {
    return *tienda->cifrar(etiqueta, claro);
  };
  const Bytes a = sellar(R"({"id":"a","monto_centavos":1})"), b = sellar(R"({"id":"b","monto_centavos":2})");
  Bytes version2 = sellar(R"({"id":"v","monto_centavos":3})");
  version2[0] = 2;
  auto unir = [](std::initializer_list<Bytes> partes) {
    Bytes r;
    for (const auto& p : partes) r.insert(r.end(), p.begin(), p.end());
    return r;
  };
  struct Caso {
    const char* nombre;
    Bytes datos;
    std::vector<std::string> lenient;
    std::string_view estricto;  // empty: reads fine
  };
  const Caso casos[] = {
      {"vacío", {}, {}, ""},
      {"16 bytes", Bytes(a.begin(), a.begin() + 16), {}, almacen::TEXTO_TRUNCADO},
      {"versión 2 en medio", unir({a, version2, b}), {"a", "b"}, almacen::TEXTO_VERSION},
      {"sellado para otro log", unir({a, sellar(R"({"id":"x","monto_centavos":1})", "velkora:otra:v1"), b}),
       {"a", "b"}, almacen::TEXTO_AUTENTICACION},
      {"falta un campo", unir({a, sellar(R"({"id":"x"})"), b}), {"a", "b"}, almacen::TEXTO_DATOS},
      {"clave repetida", unir({a, sellar(R"({"id":"x","id":"y","monto_centavos":1})"), b}), {"a", "b"},
       almacen::TEXTO_DATOS},
      {"termina con 20 bytes de un registro", unir({a, b, Bytes(a.begin(), a.begin() + 20)}), {"a", "b"},
       almacen::TEXTO_TRUNCADO},
      {"10 bytes sueltos al final", unir({a, b, Bytes(10, 0x55)}), {"a", "b"}, almacen::TEXTO_TRUNCADO},
  };
  for (const auto& c : casos) {
    prueba::escribir_bytes(dir / LOG, c.datos);
    EXPECT_EQ(ids(*tienda->leer<Nota>(LOG, ETIQUETA)), c.lenient) << c.nombre;
    auto e = tienda->leer_estricto<Nota>(LOG, ETIQUETA);
    if (c.estricto.empty())
      EXPECT_TRUE(e.ok()) << c.nombre;
    else
      EXPECT_EQ(e.ok() ? "" : e.error(), c.estricto) << c.nombre;
  }
}

// Long logs are read strictly in pieces, the records of each piece opened across the cores, and
// an unknown tail is found the same way: at every piece size, records straddling a piece's edge
// and records longer than a piece included, the answer is the sequential walk's, the first fault
// in file order deciding it. A view reads its log in pieces too, and gives what the whole log
// read at once gives: leniently, every record that opens; strictly, the same records or error;
// and so does a whole history's listing, newest first.
TEST_F(ConDirectorio, LecturaEnTramosDaLoMismoQueLaSecuencial) {
  auto sellar = [&](std::string_view claro, std::string_view etiqueta = ETIQUETA) {
    return *tienda->cifrar(etiqueta, claro);
  };
  auto nota = [&](int i) {
    return sellar(registro::a_texto(Nota{"n" + std::to_string(i) + std::string(static_cast<std::size_t>(i * 37 % 300), 'x'), i}));
  };
  auto unir = [](const std::vector<Bytes>& partes) {
    Bytes r;
    for (const auto& p : partes) r.insert(r.end(), p.begin(), p.end());
    return r;
  };
  std::vector<Bytes> sanos;
  for (int i = 0; i < 40; ++i) sanos.push_back(nota(i));
  auto con = [&](std::size_t k, Bytes b) {
    auto v = sanos;
    v[k] = std::move(b);
    return unir(v);
  };
  Bytes ajeno = sellar(R"({"id":"x","monto_centavos":1})", "velkora:otra:v1");
  Bytes version2 = sanos[3];
  version2[0] = 2;
  const Bytes sin_campo = sellar(R"({"id":"x"})");
  auto datos_y_luego_ajeno = sanos;
  datos_y_luego_ajeno[5] = sin_campo;
  datos_y_luego_ajeno[30] = ajeno;
  const Bytes todo = unir(sanos);
  // The first bytes of one more record, then zeros to the end: what a crash leaves when only the
  // first block of the record reached the disk. Cut inside its length (the zeros make it 0), or
  // after it with the tag among the zeros.
  auto principio_y_ceros = [&](std::size_t principio, std::size_t ceros) {
    return unir({todo, Bytes(sanos[7].begin(), sanos[7].begin() + static_cast<std::ptrdiff_t>(principio)), Bytes(ceros, 0)});
  };
  Bytes sin_etiqueta = sanos[7];
  std::fill(sin_etiqueta.end() - 20, sin_etiqueta.end(), 0);
  // A tag all zeros but one byte is no crash's: damage.
  Bytes etiqueta_casi_ceros = sin_etiqueta;
  etiqueta_casi_ceros.back() = 1;
  struct Caso {
    const char* nombre;
    Bytes datos;
  };
  const Caso casos[] = {
      {"sano", todo},
      {"vacío", {}},
      {"sellado para otro log en medio", con(20, ajeno)},
      {"versión 2 en medio", con(3, version2)},
      {"falta un campo, y más adelante uno ajeno", unir(datos_y_luego_ajeno)},
      {"termina con parte de un registro", unir({todo, Bytes(sanos[7].begin(), sanos[7].begin() + 30)})},
      {"termina con 5 bytes sueltos", unir({todo, Bytes(5, 0x01)})},
      // Longer than a piece: the walk in pieces must see the zeros run to the end, as the whole one does.
      {"termina con ceros", unir({todo, Bytes(700, 0)})},
      {"termina con el principio de un registro y ceros", principio_y_ceros(14, 45)},
      {"termina con el principio de un registro y ceros hasta el final de su cabecera", principio_y_ceros(14, 3)},
      {"termina con el principio de un registro y ceros más largos que un tramo", principio_y_ceros(14, 700)},
      {"termina con un registro de etiqueta en ceros", unir({todo, sin_etiqueta})},
      {"termina con un registro de etiqueta en ceros y más ceros", unir({todo, sin_etiqueta, Bytes(300, 0)})},
      {"el último con la etiqueta en ceros salvo un byte", unir({todo, etiqueta_casi_ceros})},
  };
  struct Restaurar {
    ~Restaurar() { almacen::fijar_tramo(almacen::TRAMO_LECTURA); }
  } restaurar;
  for (std::size_t tramo : {std::size_t{17}, std::size_t{64}, std::size_t{500}, almacen::TRAMO_LECTURA}) {
    almacen::fijar_tramo(tramo);
    for (const auto& c : casos) {
      SCOPED_TRACE(std::string(c.nombre) + ", tramo " + std::to_string(tramo));
      auto secuencial = tienda->descifrar_todos_estricto<Nota>(c.datos, ETIQUETA);
      auto tramos = tienda->descifrar_todos_estricto_paralelo<Nota>(c.datos, ETIQUETA);
      ASSERT_EQ(tramos.ok(), secuencial.ok());
      if (secuencial.ok())
        EXPECT_EQ(ids(*tramos), ids(*secuencial));
      else
        EXPECT_EQ(tramos.error(), secuencial.error());
      // From a file, as a derived append of a later start reads it (a torn tail is cut first,
      // as below; the store that appended to the file before lets go, or it would refuse to cut
      // back into what it flushed).
      tienda.reset();
      prueba::escribir_bytes(dir / LOG, c.datos);
      tienda = Almacen::crear(dir, prueba::clave_fija());
      {
        auto vista = tienda->vista<Nota>(LOG, ETIQUETA);
        auto entero = tienda->leer<Nota>(LOG, ETIQUETA);
        ASSERT_TRUE(vista.ok() && entero.ok());
        EXPECT_EQ(ids(**vista), ids(*entero));
        // A whole history's listing, written from the log in pieces: the text of the whole read's.
        auto lista = tienda->listar_al_reves<Nota>(LOG, ETIQUETA);
        ASSERT_TRUE(lista.ok()) << lista.error();
        EXPECT_EQ(lista->texto,
                  registro::a_texto(registro::AlReves<Nota>{std::make_shared<const std::vector<Nota>>(*entero)}));
        auto estricta = tienda->vista_estricta<Nota>(LOG, ETIQUETA);
        ASSERT_EQ(estricta.ok(), secuencial.ok());
        if (secuencial.ok())
          EXPECT_EQ(ids(**estricta), ids(*secuencial));
        else
          EXPECT_EQ(estricta.error(), secuencial.error());
      }
      std::size_t vistos = 0;
      auto r = tienda->agregar_derivado<Nota>(LOG, ETIQUETA, [&](const std::vector<Nota>& v) -> Resultado<Nota> {
        vistos = v.size();
        return Nota{"nueva", 0};
      });
      const bool cola = std::string_view(c.nombre).starts_with("termina");
      if (secuencial.ok() || cola) {
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(vistos, c.datos.empty() ? 0u : sanos.size());
        EXPECT_EQ(fs::file_size(dir / LOG), (c.datos.empty() ? 0 : todo.size()) + sellar(registro::a_texto(Nota{"nueva", 0})).size());
      } else {
        EXPECT_FALSE(r.ok());  // damage before the end: nothing is written behind it
      }
    }
  }
}

// Every way a write can fail leaves the log readable: a failed or short write is cut back at
// once, and a tail left by a crash is cut before the next append. Nothing earlier is lost.
TEST_F(ConDirectorio, EscriturasFallidasOCortadasNoDanLasSiguientes) {
  using almacen::sonda::Falla;
  struct Caso {
    Falla falla;
    std::string_view texto;
    bool queda_cola;
  };
  const Caso casos[] = {{Falla::escribir, "no se pudo escribir: ", false},
                        {Falla::cortar, "no se pudo escribir: ", false},
                        {Falla::confirmar, "no se pudo confirmar en disco: ", false},
                        {Falla::caer, "no se pudo escribir: ", true}};
  int n = 0;
  std::vector<std::string> esperadas;
  for (const auto& c : casos) {
    auto nota = [&] { return Nota{"n" + std::to_string(n++), n}; };
    auto primera = nota();
    ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, primera).ok());
    esperadas.push_back(primera.id);
    const auto antes = fs::file_size(dir / LOG);

    almacen::sonda::armar(c.falla, 1, 25);
    auto r = tienda->agregar(LOG, ETIQUETA, nota());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind(c.texto, 0), 0u) << r.error();
    if (c.queda_cola) {
      EXPECT_EQ(fs::file_size(dir / LOG), antes + 25);
      EXPECT_EQ(tienda->leer_estricto<Nota>(LOG, ETIQUETA).error(), almacen::TEXTO_TRUNCADO);
    } else {
      EXPECT_EQ(fs::file_size(dir / LOG), antes);
    }
    EXPECT_EQ(ids(*tienda->leer<Nota>(LOG, ETIQUETA)), esperadas);

    auto despues = nota();
    ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, despues).ok());
    esperadas.push_back(despues.id);
    EXPECT_EQ(ids(*tienda->leer<Nota>(LOG, ETIQUETA)), esperadas);
    auto estricto = tienda->leer_estricto<Nota>(LOG, ETIQUETA);
    ASSERT_TRUE(estricto.ok()) << estricto.error();
    EXPECT_EQ(ids(*estricto), esperadas);
  }
}

// A tail left by an earlier run of the program (no store of this run knew the log's end).
TEST_F(ConDirectorio, ColaRotaDeUnaEjecucionAnteriorSeCortaAlAgregar) {
  ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"a", 1}).ok());
  const Bytes completo = prueba::leer_bytes(dir / LOG);
  for (std::size_t cola : {std::size_t{5}, std::size_t{16}, std::size_t{17}, std::size_t{30}}) {
    tienda.reset();  // no store open on the directory: as after a restart
    Bytes b = completo;
    b.insert(b.end(), completo.begin(), completo.begin() + static_cast<std::ptrdiff_t>(cola));
    prueba::escribir_bytes(dir / LOG, b);
    tienda = Almacen::crear(dir, prueba::clave_fija());
    ASSERT_TRUE(tienda->agregar(LOG, ETIQUETA, Nota{"b", 2}).ok());
    auto estricto = tienda->leer_estricto<Nota>(LOG, ETIQUETA);
    ASSERT_TRUE(estricto.ok()) << cola << ": " << estricto.error();
    EXPECT_EQ(ids(*estricto), (std::vector<std::string>{"a", "b"})) << cola;
  }
}

TEST_F(ConDirectorio, DosAlmacenesEnUnDirectorioNoIntercalanRegistros) {
  auto otra = Almacen::crear(dir / "." , prueba::clave_fija());  // another spelling of the same folder
  constexpr int hilos = 4, cada = 40;
  std::vector<std::thread> t;
  for (int h = 0; h < hilos; ++h)
    t.emplace_back([&, h] {
      Almacen& a = h % 2 ? *tienda : *otra;
      for (int i = 0; i < cada; ++i)
        ASSERT_TRUE(a.agregar(LOG, ETIQUETA, Nota{std::to_string(h) + "-" + std::to_string(i) + std::string(h * 50, 'x'), i}).ok());
    });
  for (auto& x : t) x.join();
  auto todas = tienda->leer_estricto<Nota>(LOG, ETIQUETA);
  ASSERT_TRUE(todas.ok()) << todas.error();
  ASSERT_EQ(todas->size(), static_cast<std::size_t>(hilos * cada));
  std::set<std::string> distintas;
  for (const auto& n : *todas) distintas.insert(n.id);
  EXPECT_EQ(distintas.size(), todas->size());
}

TEST_F(ConDirectorio, UnTitularQueFallaDejaElCerrojoInutilizableParaTodos) {
  auto otra = Almacen::crear(dir, prueba::clave_fija());
  EXPECT_THROW((void)tienda->con_datos_estables([]() -> Resultado<int> { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_EQ(otra->agregar(LOG, ETIQUETA, Nota{"a", 1}).error(), almacen::TEXTO_OCUPADO);
  EXPECT_EQ(tienda->guardar_nuevo("docs/a.vlk", ETIQUETA, Nota{"a", 1}).error(), almacen::TEXTO_OCUPADO);
  EXPECT_EQ(tienda->con_datos_estables([]() -> Resultado<int> { return 1; }).error(), almacen::TEXTO_OCUPADO);
}

TEST(Hex, IdaYVuelta) {
  EXPECT_EQ(hex::a_hex(Bytes{0x00, 0x0a, 0xff, 0x7b}), "000aff7b");
  struct Caso {
    const char* texto;
    std::optional<Bytes> bytes;
  };
  const Caso casos[] = {
      {" 0aFF ", Bytes{0x0a, 0xff}},
      {"\xE2\x80\x83\t0a\n\xC2\xA0", Bytes{0x0a}},  // em space, tab, line feed, no-break space
      {"", Bytes{}},
      {"  ", Bytes{}},
      {"0aF", std::nullopt},
      {"+1", std::nullopt},
      {"gg", std::nullopt},
      {"0a 0b", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(hex::de_hex(c.texto), c.bytes) << c.texto;
}

TEST(Reloj, MilisegundosDesdeLaEpoca) {
  using namespace std::chrono;
  struct Caso {
    nanoseconds desde_epoca;
    std::uint64_t ms;
  };
  const Caso casos[] = {{nanoseconds(1700000000123999999), 1700000000123}, {nanoseconds(0), 0},
                        {nanoseconds(-1), 0}, {-hours(24 * 365), 0}};
  for (const auto& c : casos) {
    reloj::fijar_reloj([&] { return reloj::Instante(duration_cast<system_clock::duration>(c.desde_epoca)); });
    EXPECT_EQ(reloj::ahora_ms(), c.ms);
  }
  reloj::fijar_reloj({});
  EXPECT_GT(reloj::ahora_ms(), 1700000000000u);
}

// ---------------------------------------------------------------- single documents

TEST_F(ConDirectorio, RutasInternas) {
  for (const char* mala : {"", "/etc/passwd", "./a.vlk", "../a.vlk", "a/../b.vlk", "a/..", ".", "a/b/../../c"})
    EXPECT_EQ(tienda->ruta_interna(mala).error(), almacen::TEXTO_RUTA) << mala;
  for (const char* buena : {"a/b.vlk", "a/./b.vlk", "a//b.vlk", "a.vlk", "a/b/"}) {
    auto r = tienda->ruta_interna(buena);
    ASSERT_TRUE(r.ok()) << buena;
    EXPECT_EQ(*r, dir / buena);
  }
}

TEST_F(ConDirectorio, DocumentoSeEscribeUnaVezYSeLeeSoloEnteroYConSuEtiqueta) {
  const std::string a = "docs/aaaa.vlk", b = "docs/bbbb.vlk";
  const std::string eti_a = std::string(ETIQUETA) + ":aaaa", eti_b = std::string(ETIQUETA) + ":bbbb";
  EXPECT_EQ(tienda->leer_unico<Nota>(a, eti_a).error(), almacen::TEXTO_NO_EXISTE);
  ASSERT_TRUE(tienda->guardar_nuevo(a, eti_a, Nota{"a", 1}).ok());
  EXPECT_EQ(bits(dir / "docs"), 0700);
  EXPECT_EQ(bits(dir / a), 0600);
  EXPECT_EQ(tienda->leer_unico<Nota>(a, eti_a)->id, "a");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "docs"), fs::directory_iterator()), 1);  // no temporary left

  const Bytes original = prueba::leer_bytes(dir / a);
  auto otra_vez = tienda->guardar_nuevo(a, eti_a, Nota{"z", 9});
  EXPECT_EQ(otra_vez.error(), "no se pudo crear el documento protegido: File exists");
  EXPECT_EQ(prueba::leer_bytes(dir / a), original);

  fs::copy_file(dir / a, dir / b);
  EXPECT_EQ(tienda->leer_unico<Nota>(b, eti_b).error(), almacen::TEXTO_DANADO);

  struct Caso {
    const char* nombre;
    Bytes datos;
    bool lee;
  };
  Bytes doble = original;
  doble.insert(doble.end(), original.begin(), original.end());
  Bytes con_sobra = original;
  con_sobra.insert(con_sobra.end(), 16, 0x00);
  const Caso casos[] = {{"vacío", {}, false},
                        {"dos registros", doble, false},
                        {"16 bytes sueltos", con_sobra, true},
                        {"cortado", Bytes(original.begin(), original.end() - 1), false}};
  for (const auto& c : casos) {
    prueba::escribir_bytes(dir / a, c.datos);
    auto r = tienda->leer_unico<Nota>(a, eti_a);
    EXPECT_EQ(r.ok(), c.lee) << c.nombre;
    if (!c.lee) {
      EXPECT_EQ(r.error(), almacen::TEXTO_DANADO) << c.nombre;
    }
  }
  // One that is there but cannot be read answers as a missing one.
  fs::remove(dir / a);
  fs::create_directory(dir / a);
  EXPECT_EQ(tienda->leer_unico<Nota>(a, eti_a).error(), almacen::TEXTO_NO_EXISTE);
}

TEST_F(ConDirectorio, DocumentoQueFallaAlEscribirNoDejaNada) {
  using almacen::sonda::Falla;
  const std::pair<Falla, std::string_view> casos[] = {
      {Falla::escribir, "no se pudo escribir el documento protegido: "},
      {Falla::cortar, "no se pudo escribir el documento protegido: "},
      {Falla::confirmar, "no se pudo confirmar el documento protegido: "}};
  for (const auto& [falla, texto] : casos) {
    almacen::sonda::armar(falla);
    auto r = tienda->guardar_nuevo("docs/x.vlk", ETIQUETA, Nota{"x", 1});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind(texto, 0), 0u) << r.error();
    EXPECT_TRUE(fs::is_empty(dir / "docs"));
  }
  // The same name can then be written for real.
  ASSERT_TRUE(tienda->guardar_nuevo("docs/x.vlk", ETIQUETA, Nota{"x", 1}).ok());
  EXPECT_EQ(tienda->leer_unico<Nota>("docs/x.vlk", ETIQUETA)->id, "x");
}

TEST_F(ConDirectorio, DocumentoSinDirectorioOConCarpetaImposible) {
  prueba::escribir_bytes(dir / "archivo", {});
  auto r = tienda->guardar_nuevo("archivo/x.vlk", ETIQUETA, Nota{"x", 1});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("no se pudo preparar el directorio protegido: ", 0), 0u) << r.error();
  auto sin = Almacen::crear("", prueba::clave_fija());
  EXPECT_EQ(sin->guardar_nuevo("x.vlk", ETIQUETA, Nota{"x", 1}).error(), almacen::TEXTO_SIN_DIRECTORIO);
}

}  // namespace
