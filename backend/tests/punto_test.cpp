// A fold kept as a sealed checkpoint beside its log: a new store starts from it and reads only
// what was appended since, and a checkpoint that is missing, damaged, from another key, file or
// log, put together from two of its writes, or that names a record no longer there is ignored:
// the whole log is read, same answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "almacen.hpp"
#include "apoyo/almacen_prueba.hpp"
#include "apoyo/caja_prueba.hpp"
#include "base/indice.hpp"
#include "main.hpp"
#include "prueba_comun.hpp"
#include "ventas.hpp"

namespace {

namespace fs = std::filesystem;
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
constexpr std::string_view PUNTO = "notas.vlk.ultimas.punto";

// Where the last note of each id lies, and the sum of every amount; counts what it is given.
struct Ultimas {
  using Registro = Nota;
  static inline int sumadas = 0;
  std::unordered_map<std::string, std::uint64_t> donde;
  std::int64_t total = 0;
  void sumar(Nota&& n, std::uint64_t en) {
    ++sumadas;
    total += n.monto_centavos;
    donde.insert_or_assign(std::move(n.id), en);
  }
  static constexpr std::string_view PUNTO = "ultimas";
  static constexpr auto campos() {
    return std::tuple{registro::req("donde", &Ultimas::donde), registro::req("total", &Ultimas::total)};
  }
};

// What the fold answers, as text: each id's last amount read back at its offset, then the sum.
std::string respuesta(const almacen::Almacen& a) {
  auto r = a.plegar<Ultimas>(LOG, ETIQUETA);
  if (!r) return r.error();
  std::map<std::string, std::uint64_t> orden((*r)->donde.begin(), (*r)->donde.end());
  std::string s;
  for (const auto& [id, en] : orden) {
    auto n = a.leer_registro_en<Nota>(LOG, ETIQUETA, en);
    s += id + "=" + (n ? std::to_string(n->monto_centavos) : n.error()) + " ";
  }
  return s + "total " + std::to_string((*r)->total);
}

// Where each id's last note lies, in an index whose checkpoint keeps its runs in blocks.
struct Indexadas {
  using Registro = Nota;
  static inline int sumadas = 0;
  indice::Posiciones donde;
  void sumar(Nota&& n, std::uint64_t en) {
    ++sumadas;
    donde.poner(n.id, en);
  }
  bool valido() const { return donde.valido(); }
  static constexpr std::string_view PUNTO = "indexadas";
  static constexpr auto campos() { return std::tuple{registro::req("donde", &Indexadas::donde)}; }
};

// The amount of each of the ids "n0".."n<ids-1>" found through that index, one word each: the
// amount, "-" for an id never written, "?" where the index could not answer.
std::vector<std::string> por_indice(const almacen::Almacen& a, int ids) {
  auto r = a.plegar<Indexadas>(LOG, ETIQUETA);
  if (!r) return {r.error()};
  std::vector<std::string> s;
  for (int i = 0; i < ids; ++i) {
    auto en = (*r)->donde.buscar("n" + std::to_string(i));
    if (!en || !*en) {
      s.push_back(en ? "-" : "?");
      continue;
    }
    auto n = a.leer_registro_en<Nota>(LOG, ETIQUETA, **en);
    s.push_back(n ? std::to_string(n->monto_centavos) : n.error());
  }
  return s;
}

class VistaConPunto : public ConDirectorio {
 public:
  // Reached by the damage of each case.
  using ConDirectorio::dir;
  using ConDirectorio::tienda;

 protected:
  void SetUp() override {
    ConDirectorio::SetUp();
    almacen::fijar_punto_minimo(1);  // every whole read writes its checkpoint
    // Logs read in pieces of about a record: the offsets, the last record and its seal that a
    // checkpoint names come from a walk across the pieces' edges.
    almacen::fijar_tramo(100);
  }
  void TearDown() override {
    almacen::fijar_tramo(almacen::TRAMO_LECTURA);
    almacen::fijar_punto_minimo(almacen::PUNTO_MINIMO);
    ConDirectorio::TearDown();
  }

 public:
  void agregar(almacen::Almacen& a, const char* id, std::int64_t monto) {
    ASSERT_TRUE(a.agregar(LOG, ETIQUETA, Nota{id, monto}).ok());
  }
  // Five notes, "b" twice, and the checkpoint a whole read leaves.
  void sembrar() {
    agregar(*tienda, "a", 100);
    agregar(*tienda, "b", 250);
    agregar(*tienda, "c", 300);
    agregar(*tienda, "b", 420);
    agregar(*tienda, "d", 500);
    ASSERT_EQ(respuesta(*tienda), "a=100 b=420 c=300 d=500 total 1570");
    ASSERT_TRUE(fs::exists(dir / PUNTO));
  }
  std::shared_ptr<almacen::Almacen> nueva() { return almacen::Almacen::crear(dir, prueba::clave_fija()); }
  std::vector<almacen::Bytes> registros() { return prueba::registros(dir / LOG); }
  void escribir_registros(const std::vector<almacen::Bytes>& rs) { prueba::escribir_registros(dir / LOG, rs); }
};

TEST_F(VistaConPunto, UnaTiendaNuevaEmpiezaDelPuntoYLeeSoloLoQueSigue) {
  sembrar();
  for (const auto& e : fs::directory_iterator(dir))  // no half-written one left behind
    EXPECT_EQ(e.path().filename().string().find(".nuevo"), std::string::npos) << e.path();
  EXPECT_NE(fs::path(PUNTO).extension(), ".vlk");  // backups copy the logs only

  agregar(*tienda, "e", 7);
  agregar(*tienda, "a", 11);
  Ultimas::sumadas = 0;
  auto otra = nueva();
  EXPECT_EQ(respuesta(*otra), "a=11 b=420 c=300 d=500 e=7 total 1588");
  EXPECT_EQ(Ultimas::sumadas, 2);  // only what came after the checkpoint

  // The same answers with no checkpoint at all.
  fs::remove(dir / PUNTO);
  Ultimas::sumadas = 0;
  EXPECT_EQ(respuesta(*nueva()), "a=11 b=420 c=300 d=500 e=7 total 1588");
  EXPECT_EQ(Ultimas::sumadas, 7);
}

TEST_F(VistaConPunto, UnPuntoQueYaNoDescribeElLogSeIgnora) {
  struct Caso {
    const char* nombre;
    std::function<void(VistaConPunto&)> danar;
    std::string esperado;  // what the log holds after the damage, read whole
    int sumadas;           // every record of that log: it was read whole
  };
  const std::string igual = "a=100 b=420 c=300 d=500 total 1570";
  auto voltear = [](std::size_t donde) {
    return [donde](VistaConPunto& t) {
      auto b = prueba::leer_bytes(t.dir / PUNTO);
      const std::size_t i = donde == 0 ? 0 : donde == 1 ? b.size() / 2 : b.size() - 1;
      b[i] ^= 0x20;
      prueba::escribir_bytes(t.dir / PUNTO, b);
    };
  };
  const std::vector<Caso> casos = {
      {"no existe", [](VistaConPunto& t) { fs::remove(t.dir / PUNTO); }, igual, 5},
      {"primer byte dañado", voltear(0), igual, 5},
      {"byte del medio dañado", voltear(1), igual, 5},
      {"último byte dañado", voltear(2), igual, 5},
      {"cortado",
       [](VistaConPunto& t) {
         auto b = prueba::leer_bytes(t.dir / PUNTO);
         b.resize(b.size() - 40);
         prueba::escribir_bytes(t.dir / PUNTO, b);
       },
       igual, 5},
      {"de otra clave",
       [](VistaConPunto& t) {
         // The same notes in the same file, read by a store of another key: its checkpoint
         // replaces this one.
         Secreto otra(32);
         for (int i = 0; i < 32; ++i) otra.datos()[i] = static_cast<std::uint8_t>(200 - i);
         const auto copia = t.dir / "otra";
         fs::create_directory(copia);
         auto a = almacen::Almacen::crear(copia, std::move(otra));
         for (auto [id, m] : {std::pair{"a", 100}, {"b", 250}, {"c", 300}, {"b", 420}, {"d", 500}})
           ASSERT_TRUE(a->agregar(LOG, ETIQUETA, Nota{id, m}).ok());
         ASSERT_TRUE(a->plegar<Ultimas>(LOG, ETIQUETA).ok());
         fs::copy_file(copia / PUNTO, t.dir / PUNTO, fs::copy_options::overwrite_existing);
       },
       igual, 5},
      {"de otro log",
       [](VistaConPunto& t) {
         for (auto [id, m] : {std::pair{"x", 9}, {"y", 8}})
           ASSERT_TRUE(t.tienda->agregar("otras.vlk", ETIQUETA, Nota{id, m}).ok());
         ASSERT_TRUE(t.tienda->plegar<Ultimas>("otras.vlk", ETIQUETA).ok());
         fs::copy_file(t.dir / "otras.vlk.ultimas.punto", t.dir / PUNTO, fs::copy_options::overwrite_existing);
       },
       igual, 5},
      {"log restaurado de un respaldo (otro archivo, mismos bytes)",
       [](VistaConPunto& t) {
         fs::copy_file(t.dir / LOG, t.dir / "copia.vlk");
         fs::rename(t.dir / "copia.vlk", t.dir / LOG);
       },
       igual, 5},
      {"log más corto que el punto",
       [](VistaConPunto& t) {
         auto rs = t.registros();
         rs.resize(3);
         t.escribir_registros(rs);
       },
       "a=100 b=250 c=300 total 650", 3},
      {"el último registro cubierto es otro",
       [](VistaConPunto& t) {
         // The same length, sealed anew: what the checkpoint names is no longer there.
         auto rs = t.registros();
         rs.back() = *t.tienda->cifrar(ETIQUETA, registro::a_texto(Nota{"d", 600}));
         t.escribir_registros(rs);
       },
       "a=100 b=420 c=300 d=600 total 1670", 5},
      {"la forma de otra escritura bajo esta cabecera",
       [](VistaConPunto& t) {
         // Two writes of this checkpoint, each sealed and sound: the older fold put under the
         // newer header, which names the two notes appended since.
         const auto antes = prueba::registros(t.dir / PUNTO);
         t.agregar(*t.tienda, "e", 7);
         t.agregar(*t.tienda, "a", 11);
         ASSERT_EQ(respuesta(*t.nueva()), "a=11 b=420 c=300 d=500 e=7 total 1588");
         const auto bytes = prueba::leer_bytes(t.dir / PUNTO);
         auto ahora = prueba::registros(t.dir / PUNTO);
         ASSERT_EQ(antes.size(), 2u);
         ASSERT_EQ(ahora.size(), 2u);
         ASSERT_NE(ahora[0], antes[0]);  // written anew
         ahora[1] = antes[1];
         ahora.emplace_back(bytes.end() - 8, bytes.end());  // where the header starts
         prueba::escribir_registros(t.dir / PUNTO, ahora);
       },
       "a=11 b=420 c=300 d=500 e=7 total 1588", 7},
      {"un registro anterior es otro y el log creció",
       [](VistaConPunto& t) {
         // Cut back to two records and grown past the checkpoint with others.
         auto rs = t.registros();
         rs.resize(2);
         for (auto [id, m] : {std::pair{"c", 301}, {"b", 421}, {"d", 501}, {"e", 1}})
           rs.push_back(*t.tienda->cifrar(ETIQUETA, registro::a_texto(Nota{id, m})));
         t.escribir_registros(rs);
       },
       "a=100 b=421 c=301 d=501 e=1 total 1574", 6},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove_all(dir);
    fs::create_directory(dir);
    tienda = nueva();
    sembrar();
    c.danar(*this);
    Ultimas::sumadas = 0;
    auto otra = nueva();
    EXPECT_EQ(respuesta(*otra), c.esperado);
    EXPECT_EQ(Ultimas::sumadas, c.sumadas);
    // The whole read left a sound checkpoint again: the next new store reads nothing.
    Ultimas::sumadas = 0;
    EXPECT_EQ(respuesta(*nueva()), c.esperado);
    EXPECT_EQ(Ultimas::sumadas, 0);
  }
}

// A store that keeps its view writes a new checkpoint once what it folded in since the last one
// outgrows it, so a later start reads only the newest records.
TEST_F(VistaConPunto, LaVistaQueCreceRenuevaSuPunto) {
  almacen::fijar_punto_minimo(200);
  agregar(*tienda, "a", 1);
  ASSERT_EQ(respuesta(*tienda), "a=1 total 1");
  EXPECT_FALSE(fs::exists(dir / PUNTO));  // too small to be worth one
  for (int i = 0; i < 6; ++i) agregar(*tienda, "b", i);
  ASSERT_EQ(respuesta(*tienda), "a=1 b=5 total 16");
  ASSERT_TRUE(fs::exists(dir / PUNTO));
  Ultimas::sumadas = 0;
  EXPECT_EQ(respuesta(*nueva()), "a=1 b=5 total 16");
  EXPECT_EQ(Ultimas::sumadas, 0);
}

// An index read in place from its checkpoint's blocks answers as the whole log does, with what
// was appended since on top; a block that no longer opens makes its lookups fail, never answer
// something else, and the view is then read from the log whole and its checkpoint written anew.
TEST_F(VistaConPunto, UnIndiceEnBloquesRespondeComoElLogYUnBloqueDanadoNoRespondeOtraCosa) {
  const PuntosEnBloques puntos;
  constexpr int IDS = 60;
  std::vector<std::string> esperado;
  for (int i = 0; i < IDS; ++i) {
    agregar(*tienda, ("n" + std::to_string(i)).c_str(), i);
    esperado.push_back(std::to_string(i));
  }
  esperado.push_back("-");
  ASSERT_EQ(por_indice(*tienda, IDS + 1), esperado);
  const fs::path punto = dir / "notas.vlk.indexadas.punto";
  ASSERT_TRUE(fs::exists(punto));

  agregar(*tienda, "n3", 1003);
  agregar(*tienda, "n40", 1040);
  agregar(*tienda, ("n" + std::to_string(IDS)).c_str(), 7);
  esperado[3] = "1003", esperado[40] = "1040", esperado[IDS] = "7";
  Indexadas::sumadas = 0;
  EXPECT_EQ(por_indice(*nueva(), IDS + 1), esperado);
  EXPECT_EQ(Indexadas::sumadas, 3);  // only what came after the checkpoint

  // The file starts with its blocks: this byte lies in the first one.
  auto b = prueba::leer_bytes(punto);
  b[20] ^= 0x01;
  prueba::escribir_bytes(punto, b);
  auto otra = nueva();
  const auto dicho = por_indice(*otra, IDS + 1);
  ASSERT_EQ(dicho.size(), esperado.size());
  int sin_respuesta = 0;
  for (std::size_t i = 0; i < dicho.size(); ++i) {
    sin_respuesta += dicho[i] == "?";
    if (dicho[i] != "?") EXPECT_EQ(dicho[i], esperado[i]) << "n" << i;
  }
  EXPECT_GT(sin_respuesta, 0);
  Indexadas::sumadas = 0;
  EXPECT_EQ(por_indice(*otra, IDS + 1), esperado);
  EXPECT_EQ(Indexadas::sumadas, IDS + 3);  // the log whole
  Indexadas::sumadas = 0;
  EXPECT_EQ(por_indice(*nueva(), IDS + 1), esperado);
  EXPECT_EQ(Indexadas::sumadas, 0);  // from the checkpoint written anew
}

}  // namespace

namespace {

// The till after a start: the lookups of a sale come from the checkpoints, and a repeated sale
// answers what it answered before, as when every log is read whole.
TEST(PuntosDeLaCaja, UnaVentaRepetidaTrasElArranqueRespondeLoMismoConYSinPuntos) {
  almacen::fijar_punto_minimo(1);
  {
    caja_prueba::Caja caja;
    const auto pedido = caja.pedido(cobros::EFECTIVO);
    const std::string otra(32, 'e');
    const auto primera = caja.ok("registrar_venta", caja_prueba::Caja::argumentos(pedido));
    const auto segunda = caja.ok("registrar_venta", caja_prueba::Caja::argumentos(pedido, otra));
    // Every log a sale searches has its checkpoint.
    const std::vector<std::string> esperados = {
        "cierres-venta.vlk.operaciones-estricto.punto",  "movimientos.vlk.pares.punto",
        "ventas.vlk.operaciones.punto",                  "evidencias-cobro.vlk.operaciones-pagos.punto",
        "operaciones-caja.vlk.actuales.punto",           "impresiones.vlk.ultimos.punto",
        "productos.vlk.ubicaciones.punto",               "productos.vlk.vigentes.punto"};
    std::vector<std::string> puntos;
    for (const auto& e : fs::directory_iterator(caja.estado.directorio))
      if (e.path().extension() == ".punto") puntos.push_back(e.path().filename().string());
    std::sort(puntos.begin(), puntos.end());
    auto ordenados = esperados;
    std::sort(ordenados.begin(), ordenados.end());
    EXPECT_EQ(puntos, ordenados);
    for (bool con_puntos : {true, false}) {
      SCOPED_TRACE(con_puntos ? "con puntos" : "sin puntos");
      if (!con_puntos)
        for (const auto& p : puntos) fs::remove(caja.estado.directorio / p);
      caja.entrar(Estacion::CODIGO_GERENTE);  // a new store: no view in memory
      if (!con_puntos) {
        // The reading the program starts after a sign-in leaves them again, before any sale.
        main::calentar(caja.estado);
        caja.estado.calentamiento.join();
        for (const auto& p : puntos) EXPECT_TRUE(fs::exists(caja.estado.directorio / p)) << p;
      }
      EXPECT_EQ(caja.ok("registrar_venta", caja_prueba::Caja::argumentos(pedido)), primera);
      EXPECT_EQ(caja.ok("registrar_venta", caja_prueba::Caja::argumentos(pedido, otra)), segunda);
      std::size_t ventas_primera = 0;
      for (const auto& v : ventas::todas(*caja.almacen())) ventas_primera += v.operacion_id == caja_prueba::OPERACION;
      EXPECT_EQ(ventas_primera, 1u);
    }
  }
  almacen::fijar_punto_minimo(almacen::PUNTO_MINIMO);
}

}  // namespace

namespace {

// Done ahead of the first append (right after a sign-in), the walk that finds a log's end cuts a
// torn tail as that append would, and reports damage, which the append then still refuses.
TEST_F(ConDirectorio, PrepararLosAgregadosCortaLaColaYNoPasaPorAltoUnDano) {
  const auto agregar = [&](almacen::Almacen& a, const char* id) {
    return a.agregar(LOG, ETIQUETA, Nota{id, 1});
  };
  EXPECT_TRUE(tienda->preparar_agregados(LOG, ETIQUETA).ok());
  EXPECT_FALSE(fs::exists(dir / LOG));  // a missing log stays missing

  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(agregar(*tienda, id).ok());
  const auto sano = prueba::leer_bytes(dir / LOG);
  auto con_cola = sano;
  const auto otro = *tienda->cifrar(ETIQUETA, registro::a_texto(Nota{"d", 1}));
  con_cola.insert(con_cola.end(), otro.begin(), otro.begin() + 30);  // a record cut by a crash
  prueba::escribir_bytes(dir / LOG, con_cola);
  auto nueva = almacen::Almacen::crear(dir, prueba::clave_fija());
  ASSERT_TRUE(nueva->preparar_agregados(LOG, ETIQUETA).ok());
  EXPECT_EQ(prueba::leer_bytes(dir / LOG), sano);
  ASSERT_TRUE(agregar(*nueva, "d").ok());
  auto leidas = nueva->leer_estricto<Nota>(LOG, ETIQUETA);
  ASSERT_TRUE(leidas.ok()) << leidas.error();
  EXPECT_EQ(leidas->size(), 4u);

  // A byte changed inside the first record: damage, before and at the append.
  auto danado = prueba::leer_bytes(dir / LOG);
  danado[almacen::CABECERA + 2] ^= 0x01;
  prueba::escribir_bytes(dir / LOG, danado);
  auto otra = almacen::Almacen::crear(dir, prueba::clave_fija());
  auto r = otra->preparar_agregados(LOG, ETIQUETA);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), almacen::TEXTO_DANADO_LOG);
  auto a = agregar(*otra, "e");
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), almacen::TEXTO_DANADO_LOG);
  EXPECT_EQ(prueba::leer_bytes(dir / LOG), danado);
}

}  // namespace
