#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/empaque.hpp"
#include "shell/hilo_comandos.hpp"
#include "shell/tabla.hpp"

namespace fs = std::filesystem;

namespace {

// A small table built the way the build builds the real one.
struct TablaDePrueba {
  struct Fuente {
    std::string ruta, bytes, comprimido;
  };
  std::vector<Fuente> fuentes;
  std::vector<shell::Entrada> entradas;

  explicit TablaDePrueba(std::vector<std::pair<std::string, std::string>> archivos) {
    for (auto& [ruta, bytes] : archivos) fuentes.push_back({ruta, bytes, shell::comprimir(bytes)});
    for (const auto& f : fuentes)
      entradas.push_back({f.ruta, reinterpret_cast<const unsigned char*>(f.comprimido.data()), f.comprimido.size(),
                          f.bytes.size()});
  }
};

const std::string PAGINA = "<!doctype html><title>VELKORA</title><div id=raiz></div>";
const std::string GUION = std::string(5000, 'x') + "console.log(1)";

TablaDePrueba tabla_comun() {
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
  std::vector<shell::Entrada> tabla = t.entradas;
  tabla[1].tamano_comprimido -= 1;  // a cut stream
  EXPECT_EQ(shell::responder(tabla, "/assets/app.js").estado, 500);

  // A stream longer or shorter than the recorded length is refused too.
  tabla = t.entradas;
  tabla[1].tamano -= 1;
  EXPECT_EQ(shell::responder(tabla, "/assets/app.js").estado, 500);
  tabla[1].tamano += 2;
  EXPECT_EQ(shell::responder(tabla, "/assets/app.js").estado, 500);
}

class CarpetaInterfaz : public ::testing::Test {
 protected:
  void SetUp() override {
    char plantilla[] = "/tmp/velkora-interfaz-XXXXXX";
    raiz_ = mkdtemp(plantilla);
    for (auto ruta : shell::RUTAS_INTERFAZ) escribir(std::string(ruta), "contenido de " + std::string(ruta));
  }
  void TearDown() override { fs::remove_all(raiz_); }
  void escribir(const std::string& ruta, const std::string& bytes) {
    fs::path p = raiz_ / ruta.substr(1);
    fs::create_directories(p.parent_path());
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
  EXPECT_EQ(a.error(), "falta en la interfaz: /assets/core-DhEqZVGG.js.map");
}

TEST_F(CarpetaInterfaz, RechazaUnArchivoInesperado) {
  escribir("/assets/inter-latin-400.woff2", "fuente");
  auto a = shell::leer_interfaz(raiz_);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), "archivo inesperado en la interfaz: /assets/inter-latin-400.woff2");

  fs::remove(raiz_ / "assets/inter-latin-400.woff2");
  fs::create_symlink(raiz_ / "index.html", raiz_ / "assets/enlace.html");
  a = shell::leer_interfaz(raiz_);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), "archivo inesperado en la interfaz: /assets/enlace.html");
}

TEST(HiloDeComandos, UnoALaVezEnOrdenDeLlegadaEnSuPropioHilo) {
  constexpr int N = 200;
  std::vector<int> orden;
  std::vector<std::thread::id> hilos;
  std::atomic<int> corriendo{0};
  std::atomic<bool> solapados{false};
  std::promise<void> fin;
  {
    shell::HiloDeComandos hilo;
    for (int i = 0; i < N; ++i) {
      hilo.encolar([&, i] {
        if (corriendo.fetch_add(1) != 0) solapados = true;
        orden.push_back(i);
        hilos.push_back(std::this_thread::get_id());
        if (i % 7 == 0) throw std::runtime_error("falla este");  // the thread lives on
        corriendo.fetch_sub(1);
      });
      // A throwing job never got to leave its count.
      if (i % 7 == 0) hilo.encolar([&] { corriendo.fetch_sub(1); });
    }
    hilo.encolar([&] { fin.set_value(); });
    fin.get_future().wait();
  }
  EXPECT_FALSE(solapados);
  ASSERT_EQ(orden.size(), static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i) EXPECT_EQ(orden[i], i);
  for (auto id : hilos) {
    EXPECT_EQ(id, hilos.front());
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

}  // namespace
