/*
 * Checks the pieces between the embedded interface and the native side. A small table of
 * compressed files feeds responder, which picks status, type and policy from the path, and a
 * temporary directory feeds leer_interfaz, which accepts exactly the expected set of files.
 * HiloDeComandos must run its jobs one by one in order. The remaining tests follow an answer's
 * text: escapar_fuera_de_ascii makes it ASCII, then convertir_en_guion wraps it whole in a script
 * call, or partes_de_lista cuts a long array into ranges that guion_de_parte wraps one at a time.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/registro.hpp"
#include "canal.hpp"
#include "empaque.hpp"
#include "hilo_comandos.hpp"
#include "tabla.hpp"

namespace fs = std::filesystem;

namespace {

// A small table built the way the build builds the real one.
struct TablaDePrueba {
  struct Fuente {
    std::string ruta, bytes, comprimido;
  };
  std::vector<Fuente> fuentes;
  // Each entry points into the comprimido text of an element of fuentes, so entries are valid only
  // while this object lives and fuentes is not touched.
  std::vector<shell::Entrada> entradas;

  explicit TablaDePrueba(std::vector<std::pair<std::string, std::string>> archivos) {
    // All sources are stored before any entry is made. Taking pointers in this same loop would
    // leave them dangling whenever push_back moved the earlier strings.
    for (auto& [ruta, bytes] : archivos) fuentes.push_back({ruta, bytes, shell::comprimir(bytes)});
    for (const auto& f : fuentes)
      entradas.push_back({f.ruta, reinterpret_cast<const unsigned char*>(f.comprimido.data()), f.comprimido.size(),
                          f.bytes.size()});
  }
};

const std::string PAGINA = "<!doctype html><title>VELKORA</title><div id=raiz></div>";
// 5014 bytes, nearly all one letter, so the compressed form is far shorter than the original and
// the two lengths cannot be confused.
const std::string GUION = std::string(5000, 'x') + "console.log(1)";

TablaDePrueba tabla_comun() {
  // Returned as a temporary, the table is built directly in the caller's variable; a real copy
  // would hold entries pointing into the first object's strings. The image is given its length of
  // 10 because it ends in zero bytes that a plain literal would lose.
  return TablaDePrueba({{"/index.html", PAGINA},
                        {"/assets/app.js", GUION},
                        {"/assets/app.js.map", "{\"version\":3}"},
                        {"/assets/estilo.css", "body{margin:0}"},
                        {"/assets/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10)}});
}

TEST(InterfazServida, RutasTiposYPolitica) {
  auto t = tabla_comun();
  struct Caso {
    std::string ruta;
    int estado;
    std::string tipo;
    std::string cuerpo;
    bool politica;
  };
  // A path not in the table is judged by its last segment: with a dot it is a missing file and
  // gets 404, without one it gets the page. So /version.2/ajustes is the page although an earlier
  // segment has a dot. One trailing slash is ignored, and the policy goes with the page alone.
  const std::vector<Caso> casos = {
      {"", 200, "text/html", PAGINA, true},
      {"/", 200, "text/html", PAGINA, true},
      {"/index.html", 200, "text/html", PAGINA, true},
      {"/index.html/", 200, "text/html", PAGINA, true},
      {"/assets/app.js", 200, "text/javascript", GUION, false},
      {"/assets/app.js/", 200, "text/javascript", GUION, false},
      {"/assets/app.js.map", 200, "application/json", "{\"version\":3}", false},
      {"/assets/estilo.css", 200, "text/css", "body{margin:0}", false},
      {"/assets/logo.png", 200, "image/png", std::string("\x89PNG\r\n\x1a\n\0\0", 10), false},
      // A page path of the interface's own routing gets the page.
      {"/caja/venta", 200, "text/html", PAGINA, true},
      {"/assets", 200, "text/html", PAGINA, true},
      {"/version.2/ajustes", 200, "text/html", PAGINA, true},
      // A missing file is a 404, never the page.
      {"/assets/core-otro.js", 404, "text/plain", "", false},
      {"/favicon.ico", 404, "text/plain", "", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE("ruta \"" + c.ruta + "\"");
    auto r = shell::responder(t.entradas, c.ruta);
    EXPECT_EQ(r.estado, c.estado);
    EXPECT_EQ(r.tipo, c.tipo);
    EXPECT_EQ(r.cuerpo, c.cuerpo);
    EXPECT_EQ(r.con_politica, c.politica);
  }
}

TEST(InterfazServida, LaPoliticaTieneSusCuatroDirectivasEnOrden) {
  EXPECT_EQ(shell::POLITICA,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
            "img-src 'self' data: blob:; script-src 'self'");
}

TEST(InterfazServida, UnaEntradaDanadaNoSeSirve) {
  auto t = tabla_comun();
  // Copying the entries copies the pointers, not the bytes, so sizes can be altered here while t
  // keeps the good ones and the data alive.
  std::vector<shell::Entrada> tabla = t.entradas;
  tabla[1].tamano_comprimido -= 1;  // a cut stream
  EXPECT_EQ(shell::responder(tabla, "/assets/app.js").estado, 500);

  // A stream longer or shorter than the recorded length is refused too.
  tabla = t.entradas;
  // Index 1 is /assets/app.js, after the order in tabla_comun. Its stream is whole again, but the
  // recorded length is now 5013 against 5014 real bytes.
  tabla[1].tamano -= 1;
  EXPECT_EQ(shell::responder(tabla, "/assets/app.js").estado, 500);
  // From 5013 to 5015, one more than the stream gives.
  tabla[1].tamano += 2;
  EXPECT_EQ(shell::responder(tabla, "/assets/app.js").estado, 500);
}

// Gives each test a fresh directory holding every path of RUTAS_INTERFAZ, so a test only has to
// remove or add the one file it is about.
class CarpetaInterfaz : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so this must be a writable array and not a pointer to
    // a literal.
    char plantilla[] = "/tmp/velkora-interfaz-XXXXXX";
    raiz_ = mkdtemp(plantilla);
    // Each file's content names its own path, which lets a test notice bytes attached to the wrong
    // entry.
    for (auto ruta : shell::RUTAS_INTERFAZ) escribir(std::string(ruta), "contenido de " + std::string(ruta));
  }
  void TearDown() override { fs::remove_all(raiz_); }
  void escribir(const std::string& ruta, const std::string& bytes) {
    fs::path p = raiz_ / ruta.substr(1);
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so it is flushed and closed when this statement ends, before the
    // directory is read.
    std::ofstream(p, std::ios::binary) << bytes;
  }
  fs::path raiz_;
};

TEST_F(CarpetaInterfaz, LeeLasSieteEntradasEnSuOrden) {
  auto a = shell::leer_interfaz(raiz_);
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_EQ(a->size(), shell::RUTAS_INTERFAZ.size());
  for (std::size_t i = 0; i < a->size(); ++i) {
    EXPECT_EQ((*a)[i].ruta, shell::RUTAS_INTERFAZ[i]);
    EXPECT_EQ((*a)[i].bytes, "contenido de " + (*a)[i].ruta);
  }
}

TEST_F(CarpetaInterfaz, RechazaUnaEntradaQueFalta) {
  fs::remove(raiz_ / "assets/core-DhEqZVGG.js.map");
  auto a = shell::leer_interfaz(raiz_);
  ASSERT_FALSE(a.ok());
  // The error names the path as the table does, with its leading slash.
  EXPECT_EQ(a.error(), "falta en la interfaz: /assets/core-DhEqZVGG.js.map");
}

TEST_F(CarpetaInterfaz, RechazaUnArchivoInesperado) {
  escribir("/assets/inter-latin-400.woff2", "fuente");
  auto a = shell::leer_interfaz(raiz_);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), "archivo inesperado en la interfaz: /assets/inter-latin-400.woff2");

  // The extra font goes first, so that the link is the one thing wrong in the next reading.
  fs::remove(raiz_ / "assets/inter-latin-400.woff2");
  // The link leads to a regular, expected file and is refused all the same: the entry itself
  // counts, not what it points to.
  fs::create_symlink(raiz_ / "index.html", raiz_ / "assets/enlace.html");
  a = shell::leer_interfaz(raiz_);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), "archivo inesperado en la interfaz: /assets/enlace.html");
}

TEST(HiloDeComandos, UnoALaVezEnOrdenDeLlegadaEnSuPropioHilo) {
  constexpr int N = 200;
  // Neither list has a lock. Jobs run on a single thread, and the test reads the lists only after
  // the last job has signalled.
  std::vector<int> orden;
  std::vector<std::thread::id> hilos;
  std::atomic<int> corriendo{0};
  std::atomic<bool> solapados{false};
  std::promise<void> fin;
  {
    shell::HiloDeComandos hilo;
    for (int i = 0; i < N; ++i) {
      // The index is captured by value because the loop moves on before the job runs; the rest is
      // shared by reference and must outlive the thread.
      hilo.encolar([&, i] {
        // fetch_add returns the earlier value, so anything but 0 means another job was still
        // inside.
        if (corriendo.fetch_add(1) != 0) solapados = true;
        orden.push_back(i);
        hilos.push_back(std::this_thread::get_id());
        // Throws for 0, 7, 14 and so on up to 196, before reaching the decrement below. The jobs
        // after them show that the thread outlives an exception.
        if (i % 7 == 0) throw std::runtime_error("falla este");  // the thread lives on
        corriendo.fetch_sub(1);
      });
      // A throwing job never got to leave its count.
      if (i % 7 == 0) hilo.encolar([&] { corriendo.fetch_sub(1); });
    }
    // With jobs in order of arrival, this one runs last, and waiting for it means that all the
    // others are done.
    hilo.encolar([&] { fin.set_value(); });
    fin.get_future().wait();
  }
  EXPECT_FALSE(solapados);
  ASSERT_EQ(orden.size(), static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i) EXPECT_EQ(orden[i], i);
  for (auto id : hilos) {
    // All jobs ran on one thread, which is not the one that queued them.
    EXPECT_EQ(id, hilos.front());
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST(RespuestaEnAscii, CadaCaracterFueraDeAsciiComoSuEscape) {
  struct Caso {
    const char* que;
    std::string entrada;
    std::string salida;
  };
  const std::vector<Caso> casos = {
      {"ASCII alone, untouched", R"({"a":[1,"b\n\u00e9"],"c":null})", R"({"a":[1,"b\n\u00e9"],"c":null})"},
      {"two bytes", "[\"Caf\xc3\xa9\"]", R"(["Caf\u00e9"])"},
      {"three bytes", "\"\xe2\x82\xac 5\"", R"("\u20ac 5")"},
      {"four bytes, as a surrogate pair", "\"\xf0\x9f\x98\x80\"", R"("\ud83d\ude00")"},
      {"the last character, U+10FFFF", "\"\xf4\x8f\xbf\xbf\"", R"("\udbff\udfff")"},
      {"a lone continuation byte", "\"a\x80z\"", R"("a\ufffdz")"},
      {"an overlong form", "\"\xc0\xaf\"", R"("\ufffd\ufffd")"},
      {"an overlong form of three bytes", "\"\xe0\x9f\xbf\"", R"("\ufffd\ufffd\ufffd")"},
      {"an overlong form of four bytes", "\"\xf0\x8f\xbf\xbf\"", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"a byte that starts no sequence", "\"\xf5\"", R"("\ufffd")"},
      {"a surrogate written in UTF-8", "\"\xed\xa0\x80\"", R"("\ufffd\ufffd\ufffd")"},
      {"past U+10FFFF", "\"\xf4\x90\x80\x80\"", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"a sequence cut by the end", "\"\xe2\x82", R"("\ufffd\ufffd)"},
      {"a sequence cut by the quote", "\"\xe2\x82\"", R"("\ufffd\ufffd")"},
  };
  for (const auto& c : casos) {
    std::string t = c.entrada;
    shell::escapar_fuera_de_ascii(t);
    EXPECT_EQ(t, c.salida) << c.que;
  }
  // At every position around the eight-byte blocks the scan reads.
  for (std::size_t antes = 0; antes < 20; ++antes) {
    // The two-byte character starts at offsets 1 to 20 while the total length stays the same, so
    // it falls inside blocks and also across their borders, as at offset 7 with six letters before
    // it.
    std::string t = "\"" + std::string(antes, 'x') + "\xc3\xb1" + std::string(19 - antes, 'y') + "\"";
    shell::escapar_fuera_de_ascii(t);
    EXPECT_EQ(t, "\"" + std::string(antes, 'x') + "\\u00f1" + std::string(19 - antes, 'y') + "\"") << antes;
  }
  // A long answer is rewritten where it stands when its room allows, not copied into a second text
  // as long as itself; with no room it grows once.
  for (const std::size_t sitio : {std::size_t{1} << 20, std::size_t{0}}) {
    std::string t;
    t.reserve(sitio);
    for (int i = 0; i < 1000; ++i) t += "{\"nombre\":\"Caf\xc3\xa9 \xf0\x9f\x98\x80\",\"n\":12},";
    // Taken after filling, since appending may itself move the text.
    const char* antes = t.data();
    // Each record grows by 12 bytes: the accented letter goes from 2 to 6 and the emoji from 4 to
    // 12. Allowing 14 leaves a margin. The real capacity is asked, and not sitio, because growth
    // by appending may leave room of its own.
    const bool cabe = t.capacity() >= t.size() + 1000 * 14;
    shell::escapar_fuera_de_ascii(t);
    if (cabe) {
      EXPECT_EQ(t.data(), antes);
    }
    std::string esperado;
    for (int i = 0; i < 1000; ++i) esperado += R"({"nombre":"Caf\u00e9 \ud83d\ude00","n":12},)";
    EXPECT_EQ(t, esperado) << sitio;
  }
}

TEST(RespuestaEnAscii, ElValorLeidoEsElMismo) {
  // Random records with names of every width of UTF-8, as the direct writer leaves them: read back,
  // the escaped text is the same value, and it is ASCII alone.
  std::mt19937 azar(20261216);
  const std::vector<std::string> piezas = {"a", "Z", " ", "\\", "\"", "\n", "\xc3\xa9", "\xc3\xb1", "\xe2\x82\xac",
                                           "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xf0\x90\x8d\x88", "7"};
  for (int vez = 0; vez < 300; ++vez) {
    registro::Json lista = registro::Json::array();
    for (int i = 0, n = static_cast<int>(azar() % 6); i < n; ++i) {
      std::string nombre;
      for (int k = 0, m = static_cast<int>(azar() % 24); k < m; ++k) nombre += piezas[azar() % piezas.size()];
      // The random name serves as a key as well as a value, so keys must survive the escaping too.
      // It may be empty.
      lista.push_back({{"nombre", nombre}, {"unidades", static_cast<int>(azar() % 1000)}, {nombre, {true, nullptr}}});
    }
    // dump leaves characters outside ASCII as raw UTF-8 but escapes quotes, backslashes and
    // newlines, so the text mixes existing escapes with bytes still to be rewritten.
    const std::string original = lista.dump();
    std::string t = original;
    shell::escapar_fuera_de_ascii(t);
    // Without the cast a signed char would be negative for bytes from 0x80 up, and the comparison
    // would hold for all of them.
    EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) << t;
    EXPECT_EQ(registro::Json::parse(t), lista) << original;
  }
}

TEST(EntregaPorGuion, SoloNombresLlanosYUnaLlamadaConElValor) {
  struct Caso {
    std::string id;
    bool vale;
  };
  // An identifier goes into the script between quotes, so only ASCII letters, digits, '-' and '_'
  // pass, from 1 to 64 characters. A quote, backslash or line break could end or alter the string
  // it stands in.
  const std::vector<Caso> casos = {
      {"0f3a9c2be1d47a65-1", true},
      {"ABC_def-09", true},
      {std::string(64, 'a'), true},
      {"", false},
      {std::string(65, 'a'), false},
      {"a\"b", false},
      {"a\\b", false},
      {"a b", false},
      {"a),alert(1", false},
      {"a\nb", false},
      {"\xc3\xa9", false},
  };
  for (const auto& c : casos) EXPECT_EQ(shell::es_id_de_entrega(c.id), c.vale) << c.id;

  // The answer's text stands whole as the one argument's value, whatever its strings hold.
  std::string json = registro::Json{{"nombre", "\"}),alert(1),({\"\\ \xc3\xa9"}, {"n", {1, nullptr}}}.dump();
  shell::escapar_fuera_de_ascii(json);
  std::string guion = json;
  shell::convertir_en_guion(guion, "p-1");
  EXPECT_EQ(guion, std::string("__velkoraEntrega({\"i\":\"p-1\",\"v\":").append(json).append("})"));
  // The same with room already there for the call, as a long listing leaves it.
  std::string con_sitio = json;
  // The wrapping adds 34 bytes with this identifier, 32 before the value and 2 after, so 100 spare
  // bytes are enough to build the call without growing.
  con_sitio.reserve(json.size() + 100);
  shell::convertir_en_guion(con_sitio, "p-1");
  EXPECT_EQ(con_sitio, guion);
  // Removes the 17 characters of the name and its opening parenthesis, and the final parenthesis:
  // what is left must parse as a single JSON object.
  const auto llamada = registro::Json::parse(guion.substr(17, guion.size() - 18));
  EXPECT_EQ(llamada, (registro::Json{{"i", "p-1"}, {"v", registro::Json::parse(json)}}));
}

TEST(EntregaPorPartes, CadaElementoUnaVezEnSuOrden) {
  // Elements whose strings and nesting hold every byte the split must not take for an element's end.
  const std::vector<std::string> elementos = {
      R"({"a":"x,y","b":[1,2]})", R"("]")", R"("\",")", R"([[],{}])", R"({"c":"}\\"})", "7", R"("\\")", "null"};
  std::string json = "[";
  for (std::size_t i = 0; i < elementos.size(); ++i) json += (i ? "," : "") + elementos[i];
  json += "]";
  struct Caso {
    std::size_t tope;
    std::vector<std::vector<std::string>> partes;
  };
  // The limit counts the commas between elements. With 25, the first part is 21 + 1 + 3 = 25 and
  // the second 5 + 1 + 7 + 1 + 11 = 25, so the sixth element, one byte long, starts a third. With
  // 1, an element longer than the limit still travels whole in a part of its own.
  const std::vector<Caso> casos = {
      {1, {{elementos[0]}, {elementos[1]}, {elementos[2]}, {elementos[3]}, {elementos[4]}, {elementos[5]}, {elementos[6]}, {elementos[7]}}},
      // Elements of 21, 3, 5, 7, 11, 1, 4 and 4 bytes.
      {25, {{elementos[0], elementos[1]}, {elementos[2], elementos[3], elementos[4]}, {elementos[5], elementos[6], elementos[7]}}},
      {1000, {elementos}},
  };
  for (const auto& c : casos) {
    std::vector<std::vector<std::string>> vistas;
    // Each pair is a half-open range of offsets into json. The comma between two parts belongs to
    // neither, or the parse below would fail.
    for (const auto& [desde, hasta] : shell::partes_de_lista(json, c.tope)) {
      // Each part read alone as the inside of an array gives back its elements.
      std::vector<std::string> parte;
      for (const auto& x : registro::Json::parse("[" + json.substr(desde, hasta - desde) + "]")) parte.push_back(x.dump());
      vistas.push_back(parte);
    }
    std::vector<std::vector<std::string>> esperadas;
    for (const auto& p : c.partes) {
      std::vector<std::string> e;
      // Parsed and dumped like the parts, so the comparison is between values in one spelling.
      for (const auto& x : p) e.push_back(registro::Json::parse(x).dump());
      esperadas.push_back(e);
    }
    EXPECT_EQ(vistas, esperadas) << c.tope;
  }
  // An object, an empty array, a string that merely contains brackets and an empty text all give
  // no parts.
  for (const std::string otro : {"{\"a\":[1,2]}", "[]", "\"[1,2]\"", ""})
    EXPECT_TRUE(shell::partes_de_lista(otro, 1).empty()) << otro;

  const std::string lista = R"([{"n":"\"}),alert(1"},2,3])";
  const auto partes = shell::partes_de_lista(lista, 1);
  // Stops here on a wrong count, since partes[0] and partes[2] are indexed next.
  ASSERT_EQ(partes.size(), 3u);
  // A part travels under "p" and wrapped in its own brackets, where a whole answer goes under "v".
  // The string that looks like the end of the call stays inside its element.
  EXPECT_EQ(shell::guion_de_parte(lista, partes[0], "p-1"), R"(__velkoraEntrega({"i":"p-1","p":[{"n":"\"}),alert(1"}]}))");
  // The last part has the same form as the others; nothing in it marks the end of the list.
  EXPECT_EQ(shell::guion_de_parte(lista, partes[2], "p-1"), R"(__velkoraEntrega({"i":"p-1","p":[3]}))");
}

}  // namespace

