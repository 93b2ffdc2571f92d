#include "prueba.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include "apoyo/carpeta.hpp"
#include "apoyo/estacion.hpp"
#include "base/reloj.hpp"
#include "comandos.hpp"
#include "main.hpp"

namespace {

namespace fs = std::filesystem;
using registro::Json;

// Every file under a folder with its bytes.
std::map<std::string, std::string> foto(const fs::path& dir) {
  std::map<std::string, std::string> salida;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    salida[fs::relative(e.path(), dir).string()] = std::string(std::istreambuf_iterator<char>(f), {});
  }
  return salida;
}

// Practice folders go to a temporary directory of the test's own, so they can be found and counted.
class Practica : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* antes = std::getenv("TMPDIR");
    if (antes) tmpdir_anterior = antes;
    ::setenv("TMPDIR", tmp.ruta().c_str(), 1);
  }
  void TearDown() override {
    prueba::sonda::fallar_limpieza(false);
    reloj::fijar_azar({});
    if (tmpdir_anterior)
      ::setenv("TMPDIR", tmpdir_anterior->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  // The practice folders there (the test station's own data directory is there too).
  std::vector<fs::path> carpetas() const {
    std::vector<fs::path> v;
    for (const auto& e : fs::directory_iterator(tmp.ruta()))
      if (e.path().filename().string().size() == 15 + 24) v.push_back(e.path());
    return v;
  }
  CarpetaTemporal tmp;
  std::optional<std::string> tmpdir_anterior;
};

TEST_F(Practica, EntrarCambiarYSalirNoTocaLosDatos) {
  Estacion e;
  e.ok("guardar_categoria", {{"id", ""}, {"nombre", "Bebidas"}, {"activa", true}});
  const auto antes = foto(e.dir());
  const auto regular = e.almacen();

  EXPECT_EQ(e.ok("en_prueba"), false);
  EXPECT_EQ(e.ok("entrar_en_prueba"), nullptr);
  EXPECT_EQ(e.ok("en_prueba"), true);
  const auto hechas = carpetas();
  ASSERT_EQ(hechas.size(), 1u);
  const fs::path carpeta = hechas[0];
  EXPECT_TRUE(carpeta.filename().string().starts_with("velkora-prueba-"));
  struct stat st {};
  ASSERT_EQ(::stat(carpeta.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // Only the station record and the catalog files that exist are copied, byte for byte.
  auto copia = foto(carpeta);
  // Beside them, the marker naming this process and this data directory.
  auto marca = registro::analizar(copia["propietario.json"]);
  ASSERT_TRUE(marca.ok()) << marca.error();
  EXPECT_EQ((*marca)["pid"], static_cast<std::uint64_t>(::getpid()));
  EXPECT_GT((*marca)["inicio"].get<std::uint64_t>(), 0u);
  EXPECT_EQ((*marca)["datos"], e.dir().string());
  copia.erase("propietario.json");
  std::vector<std::string> copiados;
  for (const auto& [nombre, bytes] : copia) {
    copiados.push_back(nombre);
    EXPECT_EQ(bytes, antes.at(nombre)) << nombre;
  }
  EXPECT_EQ(copiados, (std::vector<std::string>{"categorias.vlk", "equipo.vlk"}));
  EXPECT_EQ(e.almacen()->directorio(), carpeta);

  // A second enter changes nothing.
  EXPECT_EQ(e.ok("entrar_en_prueba"), nullptr);
  EXPECT_EQ(carpetas(), hechas);

  // Work in practice mode: catalog, a deduction, a movement, a sale-like audited change.
  e.ok("guardar_categoria", {{"id", ""}, {"nombre", "Ensayo"}, {"activa", true}});
  e.ok("guardar_deduccion", {{"deduccion",
                              {{"id", ""}, {"medio", "QR"}, {"cuotas", 0}, {"comision_ppm", 8000},
                               {"impuesto_comision_ppm", 0}, {"retenciones_ppm", 0}, {"dias_acreditacion", 0},
                               {"activa", true}, {"cargada_por", ""}, {"momento", 0}}}});
  e.ok("registrar_movimiento", {{"montoCentavos", 1000}, {"medio", "Efectivo"}, {"origen", "ensayo"}});
  EXPECT_EQ(e.ok("listar_categorias").size(), 2u);
  EXPECT_EQ(e.ok("listar_movimientos").size(), 1u);

  EXPECT_EQ(e.ok("salir_de_prueba"), nullptr);
  EXPECT_EQ(e.ok("en_prueba"), false);
  EXPECT_TRUE(carpetas().empty());
  EXPECT_EQ(e.almacen(), regular);
  EXPECT_TRUE(foto(e.dir()) == antes);
  EXPECT_TRUE(e.ok("listar_movimientos").empty());
  EXPECT_EQ(e.ok("listar_categorias").size(), 1u);

  // Leaving again is a no-op.
  EXPECT_EQ(e.ok("salir_de_prueba"), nullptr);
}

TEST_F(Practica, EntrarSinSesionYSalirTrasCerrarla) {
  Estacion e;
  e.ok("cerrar_sesion");
  EXPECT_EQ(e.error("entrar_en_prueba"), "no hay sesión abierta en este equipo");
  EXPECT_TRUE(carpetas().empty());

  e.entrar(Estacion::CODIGO_GERENTE);
  e.ok("entrar_en_prueba");
  e.ok("cerrar_sesion");
  EXPECT_EQ(e.ok("en_prueba"), true);  // a sign-out leaves practice mode on
  EXPECT_EQ(e.ok("entrar_en_prueba"), nullptr);  // already on: no session needed
  EXPECT_EQ(carpetas().size(), 1u);
  EXPECT_EQ(e.ok("salir_de_prueba"), nullptr);
  EXPECT_TRUE(carpetas().empty());
  EXPECT_EQ(e.ok("en_prueba"), false);
  EXPECT_FALSE(e.ok("estado_acceso")["abierto"].get<bool>());
}

TEST_F(Practica, UnIngresoTerminaElModoDePrueba) {
  Estacion e;
  auto antes = foto(e.dir());
  e.ok("entrar_en_prueba");
  e.ok("registrar_movimiento", {{"montoCentavos", 1000}, {"medio", "Efectivo"}, {"origen", "ensayo"}});
  e.ok("cerrar_sesion");
  ASSERT_EQ(e.ok("en_prueba"), true);

  // A wrong code ends nothing.
  e.error("abrir_sesion", {{"codigo", "000000000000"}});
  EXPECT_EQ(e.ok("en_prueba"), true);

  e.entrar(Estacion::CODIGO_GERENTE);
  EXPECT_EQ(e.ok("en_prueba"), false);
  EXPECT_TRUE(carpetas().empty());
  EXPECT_EQ(e.almacen()->directorio(), e.dir());
  EXPECT_TRUE(e.ok("listar_movimientos").empty());
  // Practice mode ends also when the new sign-in replaces a session that was still open.
  e.ok("entrar_en_prueba");
  e.entrar(Estacion::CODIGO_GERENTE);
  EXPECT_EQ(e.ok("en_prueba"), false);
  EXPECT_TRUE(carpetas().empty());
  // Nothing of the practice session reached the regular data: only the sign-ins' own records changed.
  auto despues = foto(e.dir());
  for (const char* propio : {"auditoria.vlk", "intentos.json"}) {
    antes.erase(propio);
    despues.erase(propio);
  }
  EXPECT_TRUE(despues == antes);
}

TEST_F(Practica, CarpetaQueNoSePuedeBorrar) {
  Estacion e;
  e.ok("entrar_en_prueba");
  const fs::path carpeta = carpetas().at(0);
  prueba::sonda::fallar_limpieza(true);
  EXPECT_EQ(e.error("salir_de_prueba"), "quedó la carpeta del ensayo en " + carpeta.string());
  EXPECT_EQ(e.ok("en_prueba"), false);  // off all the same
  EXPECT_EQ(e.almacen()->directorio(), e.dir());
  EXPECT_TRUE(fs::exists(carpeta));
}

TEST_F(Practica, LaCarpetaEsSiempreNueva) {
  CarpetaTemporal datos;
  // The first name drawn is taken already, by a folder open to everyone: it is neither reused
  // nor changed, and the next name is made instead.
  int llamada = 0;
  reloj::fijar_azar([&](std::span<std::uint8_t> d) {
    std::fill(d.begin(), d.end(), llamada++ == 0 ? 0x11 : 0x22);
  });
  const fs::path ocupada = tmp.ruta() / ("velkora-prueba-" + std::string(24, '1'));
  fs::create_directory(ocupada);
  fs::permissions(ocupada, fs::perms::all);
  auto r = prueba::preparar(datos.ruta());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, tmp.ruta() / ("velkora-prueba-" + std::string(24, '2')));
  EXPECT_EQ(fs::status(ocupada).permissions(), fs::perms::all);
  EXPECT_TRUE(fs::is_empty(ocupada));

  // A random source that keeps drawing taken names fails instead of taking one.
  reloj::fijar_azar([](std::span<std::uint8_t> d) { std::fill(d.begin(), d.end(), 0x11); });
  auto otra = prueba::preparar(datos.ruta());
  ASSERT_FALSE(otra.ok());
  EXPECT_EQ(otra.error(), "no se pudo abrir el modo de prueba");
}

TEST_F(Practica, LimpiarSoloCarpetasDeEnsayo) {
  const std::string nombre = "velkora-prueba-" + std::string(24, 'a');
  fs::create_directories(tmp.ruta() / "sub" / nombre);
  fs::create_directories(tmp.ruta() / "otra-carpeta");
  fs::create_directories(tmp.ruta() / "velkora-prueba");
  for (const fs::path& p : {tmp.ruta() / "sub" / nombre, tmp.ruta() / "otra-carpeta", tmp.ruta() / "velkora-prueba"}) {
    auto r = prueba::limpiar(p);
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_EQ(r.error(), "esa carpeta no es un ensayo y no se toca") << p;
    EXPECT_TRUE(fs::exists(p)) << p;
  }
  EXPECT_TRUE(prueba::limpiar(tmp.ruta() / nombre).ok());  // no longer there: nothing to do
  fs::create_directories(tmp.ruta() / nombre / "dentro");
  EXPECT_TRUE(prueba::limpiar(tmp.ruta() / nombre / "").ok());
  EXPECT_FALSE(fs::exists(tmp.ruta() / nombre));
}

TEST_F(Practica, CodigosYUsuariosNoSeCambianEnPrueba) {
  Estacion e;
  const std::string beto = e.crear("beto", "cajero", "246813579024");
  e.ok("entrar_en_prueba");
  const auto antes = foto(e.dir());
  const Json llamadas[][2] = {
      {"crear_usuario",
       {{"usuario", "zoe"}, {"nombre", "Zoe"}, {"rol", "cajero"}, {"contrasena", "975318642097"}, {"cajaAsignada", ""}}},
      {"cambiar_estado_usuario", {{"id", beto}, {"activo", false}}},
      {"poner_contrasena_usuario", {{"id", beto}, {"contrasena", "975318642097"}}},
      {"cambiar_mi_contrasena", {{"actual", Estacion::CODIGO_GERENTE}, {"nueva", "975318642097"}}},
  };
  for (const auto& l : llamadas)
    EXPECT_EQ(e.error(l[0].get<std::string>(), l[1]), comandos::TEXTO_EN_PRUEBA) << l[0];
  EXPECT_TRUE(foto(e.dir()) == antes);
  // The usual guards answer first: a cashier hears that it takes a manager.
  e.ok("salir_de_prueba");
  e.entrar("246813579024");
  e.ok("entrar_en_prueba");
  EXPECT_EQ(e.error("crear_usuario", llamadas[0][1]), "hace falta ser gerente para esto");
  e.entrar(Estacion::CODIGO_GERENTE);
  EXPECT_EQ(e.ok("crear_usuario", llamadas[0][1])["usuario"], "zoe");
}

TEST_F(Practica, CerrojosInutilizables) {
  {
    Estacion e;
    e.ok("entrar_en_prueba");
    e.estado.sesion.envenenar();
    EXPECT_EQ(e.error("salir_de_prueba"), "sesión ocupada; el modo de prueba sigue abierto");
    EXPECT_EQ(e.ok("en_prueba"), true);
    EXPECT_EQ(carpetas().size(), 1u);
    fs::remove_all(carpetas()[0]);
  }
  {
    Estacion e;
    e.estado.ensayo.envenenar();
    for (const char* c : {"entrar_en_prueba", "salir_de_prueba", "en_prueba"})
      EXPECT_EQ(e.error(c), "el modo de prueba está ocupado") << c;
    EXPECT_FALSE(prueba::activa(e.estado));
    // A command kept out of practice mode is kept out when it cannot tell.
    EXPECT_EQ(e.error("cambiar_mi_contrasena", {{"actual", Estacion::CODIGO_GERENTE}, {"nueva", "975318642097"}}),
              "el modo de prueba está ocupado");
    // Signing in still works.
    e.entrar(Estacion::CODIGO_GERENTE);
    // The practice lock comes before the session lock.
    e.estado.sesion.envenenar();
    EXPECT_EQ(e.error("cambiar_mi_contrasena", {{"actual", Estacion::CODIGO_GERENTE}, {"nueva", "975318642097"}}),
              "el modo de prueba está ocupado");
  }
  {
    Estacion e;
    e.estado.escritura.envenenar();
    for (const char* c : {"entrar_en_prueba", "salir_de_prueba"})
      EXPECT_EQ(e.error(c), "hay otra operación de escritura en curso") << c;
    EXPECT_EQ(e.ok("en_prueba"), false);
  }
}

// A pid that belonged to a process which has ended: a child that exited and was reaped.
pid_t pid_terminado() {
  const pid_t hijo = ::fork();
  if (hijo == 0) ::_exit(0);
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  return hijo;
}

// A practice folder as a process would have left it: a copy inside, and a marker with this text.
fs::path dejada(const fs::path& tmp, const std::string& hex, const std::optional<std::string>& marca) {
  const fs::path c = tmp / ("velkora-prueba-" + hex);
  fs::create_directory(c);
  fs::permissions(c, fs::perms::owner_all);
  std::ofstream(c / "equipo.vlk") << "copia sellada";
  if (marca) std::ofstream(c / "propietario.json") << *marca;
  return c;
}

std::string marca(std::int64_t pid, std::uint64_t inicio, const fs::path& datos) {
  return Json{{"pid", pid}, {"inicio", inicio}, {"datos", datos.string()}}.dump();
}

// A start removes what a dead process of this data directory left, and nothing else.
TEST_F(Practica, UnArranqueQuitaLosRestosDeProcesosTerminados) {
  Estacion e;
  CarpetaTemporal otros_datos;
  e.ok("entrar_en_prueba");
  const fs::path viva = carpetas().at(0);  // this process's own, in use
  const pid_t muerto = pid_terminado();
  const fs::path ajena = tmp.ruta() / "ajena";
  fs::create_directory(ajena);
  std::ofstream(ajena / "propietario.json") << marca(muerto, 1, e.dir());

  struct Caso {
    const char* nombre;
    std::function<fs::path()> hacer;
    bool queda;
  };
  const std::vector<Caso> casos = {
      {"de un proceso terminado", [&] { return dejada(tmp.ruta(), std::string(24, '1'), marca(muerto, 4242, e.dir())); },
       false},
      {"con los datos escritos de otra forma",
       [&] { return dejada(tmp.ruta(), std::string(24, '2'), marca(muerto, 0, e.dir() / ".." / e.dir().filename())); },
       false},
      // A pid that lives again, in a process started at another moment.
      {"de un pid vuelto a usar", [&] { return dejada(tmp.ruta(), std::string(24, '3'), marca(::getpid(), 1, e.dir())); },
       false},
      {"de otro directorio de datos",
       [&] { return dejada(tmp.ruta(), std::string(24, '4'), marca(muerto, 4242, otros_datos.ruta())); }, true},
      {"sin marca", [&] { return dejada(tmp.ruta(), std::string(24, '5'), std::nullopt); }, true},
      {"con una marca ilegible", [&] { return dejada(tmp.ruta(), std::string(24, '6'), std::string("{\"pid\":")); },
       true},
      {"con un pid que no puede ser", [&] { return dejada(tmp.ruta(), std::string(24, '7'), marca(0, 0, e.dir())); },
       true},
      {"con un nombre que no es de ensayo",
       [&] { return dejada(tmp.ruta(), std::string(23, '8') + "X", marca(muerto, 4242, e.dir())); }, true},
      {"un enlace a una carpeta con marca",
       [&] {
         const fs::path enlace = tmp.ruta() / ("velkora-prueba-" + std::string(24, '9'));
         fs::create_directory_symlink(ajena, enlace);
         return enlace;
       },
       true},
      {"con la marca como enlace",
       [&] {
         const fs::path c = dejada(tmp.ruta(), std::string(24, 'a'), std::nullopt);
         fs::create_symlink(ajena / "propietario.json", c / "propietario.json");
         return c;
       },
       true},
  };
  std::vector<fs::path> hechas;
  for (const auto& c : casos) hechas.push_back(c.hacer());

  auto r = main::preparar_directorio(e.dir());
  ASSERT_TRUE(r.ok()) << r.error();
  for (std::size_t i = 0; i < casos.size(); ++i)
    EXPECT_EQ(fs::exists(fs::symlink_status(hechas[i])), casos[i].queda) << casos[i].nombre;
  EXPECT_TRUE(fs::exists(viva / "propietario.json"));
  EXPECT_TRUE(fs::exists(ajena / "propietario.json"));  // a link's target is never touched
  EXPECT_TRUE(fs::exists(e.dir() / "equipo.vlk"));
  EXPECT_EQ(e.ok("en_prueba"), true);
  EXPECT_EQ(prueba::barrer_restos(e.dir()), 0u);  // once gone, nothing more goes
}

// What the shell calls as the program ends leaves practice mode by the command's way.
TEST_F(Practica, AlTerminarElProgramaSaleDelModoDePrueba) {
  Estacion e;
  main::terminar(e.estado);  // practice mode off: nothing to do
  EXPECT_EQ(e.ok("en_prueba"), false);
  const auto regular = e.almacen();
  e.ok("entrar_en_prueba");
  ASSERT_EQ(carpetas().size(), 1u);
  main::terminar(e.estado);
  EXPECT_TRUE(carpetas().empty());
  EXPECT_EQ(e.ok("en_prueba"), false);
  EXPECT_EQ(e.almacen(), regular);

  // A lock a failed holder left unusable keeps the folder; the next start removes it once this
  // process is gone, which here it is not.
  e.ok("entrar_en_prueba");
  e.estado.sesion.envenenar();
  main::terminar(e.estado);
  ASSERT_EQ(carpetas().size(), 1u);
  EXPECT_EQ(prueba::barrer_restos(e.dir()), 0u);
  EXPECT_EQ(carpetas().size(), 1u);
}

}  // namespace
