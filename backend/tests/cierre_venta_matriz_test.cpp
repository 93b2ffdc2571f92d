// Every durable write of a two-line cash sale and of a card sale made to fail, torn, and hit by
// a real process death; then the sale resumed in three ways. Whatever happened, the sale ends
// recorded exactly once and the customer paid exactly once, or a person is asked to review a
// closing that is listed and has nothing doubled.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "almacen_sonda.hpp"
#include "apoyo/caja_prueba.hpp"
#include "cierre_venta.hpp"
#include "cierres.hpp"
#include "documentos.hpp"
#include "movimientos.hpp"

namespace {

using caja_prueba::Caja;
using caja_prueba::OPERACION;
using caja_prueba::TerminalContado;

// The first two modes return an error inside this process and the sale goes on from the same
// state. The two `morir` modes run in a forked child, so the test must open a new state before it
// resumes.
enum class Modo { fallar, cortar, morir_cortado, morir_entero };
enum class Reanudar { registrar, reparar, ambos_dos_veces };

// These words end up in the gtest parameter names, which take only ASCII letters, digits and
// underscores.
const char* nombre(Modo m) {
  switch (m) {
    case Modo::fallar: return "fallar";
    case Modo::cortar: return "cortar";
    case Modo::morir_cortado: return "morir_cortado";
    case Modo::morir_entero: return "morir_entero";
  }
  return "";
}
const char* nombre(Reanudar r) {
  switch (r) {
    case Reanudar::registrar: return "registrar";
    case Reanudar::reparar: return "reparar";
    case Reanudar::ambos_dos_veces: return "ambos_dos_veces";
  }
  return "";
}

// Exit codes of the forked child. They differ from each other and from 0, so a normal exit is not
// mistaken for either outcome.
constexpr int MUERTE = 77;
constexpr int SIN_DISPARO = 3;

// `casos` is counted before the final state is checked; each case then adds to `completos` or
// `revision`, unless an assertion ends the test first.
struct Cuenta {
  int casos = 0, completos = 0, revision = 0;
};
// A static inside the function is built on first use, whatever the order of the globals. Map
// references survive later insertions, so a test can hold its own entry for its whole run.
std::map<std::string, Cuenta>& cuentas() {
  static std::map<std::string, Cuenta> c;
  return c;
}

// A new process state on a data directory, signed in, with the counting terminal.
std::unique_ptr<main::Estado> reabrir(const std::filesystem::path& dir, const std::filesystem::path& cobros) {
  // The session must be opened here, because `almacen_de` takes the store from it. The terminal
  // writes to the given file, so its charges can still be counted after a restart.
  auto e = std::make_unique<main::Estado>(dir);
  auto r = main::despachar(*e, "abrir_sesion", registro::Json{{"codigo", Caja::CODIGO_GERENTE}}.dump());
  EXPECT_TRUE(r && r->ok) << (r ? r->texto : "");
  caja_prueba::instalar_terminal(*e, cobros);
  return e;
}

// One case: a copy of a station set up once, opened by its own process state.
struct Copia {
  // The folders are declared before `estado`, so they exist when this body runs and are removed
  // only after the state that uses them is gone.
  explicit Copia(const Caja& plantilla) {
    std::filesystem::copy(plantilla.dir(), dir.ruta(), std::filesystem::copy_options::recursive);
    estado = reabrir(dir.ruta(), cobros());
  }
  // Kept outside the data directory, so the count of charges does not depend on what the sale
  // managed to store.
  std::filesystem::path cobros() const { return fuera.ruta() / "cobros.txt"; }
  CarpetaTemporal dir, fuera;
  std::unique_ptr<main::Estado> estado;
};

// Needs a signed-in state, as the session is dereferenced without a test. The shared pointer is
// copied out, so the store can be used after `s` is gone.
std::shared_ptr<almacen::Almacen> almacen_de(main::Estado& e) {
  auto s = e.sesion.tomar();
  return (**s)->almacen;
}

// Runs the sale with the armed fault. True when the fault hit a write (else the sale had fewer
// writes than `n`).
bool vender_con_falla(main::Estado& estado, const registro::Json& args, Modo modo, unsigned n) {
  if (modo == Modo::fallar || modo == Modo::cortar) {
    almacen::sonda::armar(modo == Modo::fallar ? almacen::sonda::Falla::escribir : almacen::sonda::Falla::cortar, n, 20);
    main::despachar(estado, "registrar_venta", args.dump());
    // Read before disarming, while the probe can still tell. A fault still pending means that
    // write `n` was never reached. The command's own answer is ignored, since the final state is
    // what gets judged.
    const bool disparo = !almacen::sonda::pendiente();
    almacen::sonda::desarmar();
    return disparo;
  }
  // The child inherits a copy of the stdio buffers, so they are emptied first or the same text
  // could be printed twice.
  std::fflush(nullptr);
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    // `_exit` runs no destructors or exit handlers, so the child cannot tidy up the folders it
    // shares with the parent. The unary plus turns the lambda into a plain function pointer.
    almacen::sonda::al_caer(+[] { ::_exit(MUERTE); });
    almacen::sonda::armar(almacen::sonda::Falla::caer, n, modo == Modo::morir_cortado ? 20 : SIZE_MAX);
    // If this returns, the fault never fired. The child must leave at once with `SIN_DISPARO`, or
    // it would go on running the parent's tests.
    main::despachar(estado, "registrar_venta", args.dump());
    ::_exit(SIN_DISPARO);
  }
  int fin = 0;
  ::waitpid(hijo, &fin, 0);
  EXPECT_TRUE(WIFEXITED(fin));
  // A child ended by a signal gives -1, which matches neither code: the check fails and the
  // caller's loop ends.
  const int codigo = WIFEXITED(fin) ? WEXITSTATUS(fin) : -1;
  EXPECT_TRUE(codigo == MUERTE || codigo == SIN_DISPARO) << codigo;
  return codigo == MUERTE;
}

// What is on disk for the one operation. Counts are used instead of flags so that a duplicate
// shows as 2.
struct Final {
  std::size_t ventas = 0, movimientos = 0, evidencias = 0, documentos = 0, pendientes = 0;
  std::vector<std::int64_t> stock;
  std::map<std::string, int> pasos;
  std::string ultimo_paso, estado_operacion;
  bool listado = false;
};

Final leer_final(almacen::Almacen& a, const Caja& caja) {
  Final f;
  for (const auto& v : ventas::todas(a)) f.ventas += v.operacion_id == OPERACION;
  for (const auto& m : caja_prueba::valor(movimientos::leer(a))) f.movimientos += m.id == OPERACION;
  for (const auto& e : caja_prueba::valor(a.leer<cobros::EvidenciaCobro>(cobros::ARCHIVO_EVIDENCIAS, cobros::ETIQUETA_EVIDENCIA)))
    f.evidencias += e.operacion_id == OPERACION;
  // The folder may not exist yet when the sale stopped before its document.
  const auto docs = std::filesystem::path(a.directorio()) / documentos::CARPETA;
  std::string documento_id;
  if (std::filesystem::exists(docs))
    for (const auto& d : std::filesystem::directory_iterator(docs)) {
      if (d.path().extension() != ".vlk") continue;
      ++f.documentos;
      // A file that cannot be read under this operation's associated data still counts in
      // `documentos`, but gives no id to match print events with.
      auto g = a.leer_unico<documentos::DocumentoGuardado>(
          (std::filesystem::path(documentos::CARPETA) / d.path().filename()).string(),
          documentos::aad_documento(OPERACION));
      if (g) documento_id = g->id;
    }
  for (const auto& ev : caja_prueba::valor(
           a.leer<documentos::EventoImpresion>(documentos::ARCHIVO_IMPRESIONES, documentos::ETIQUETA_IMPRESIONES)))
    f.pendientes += ev.documento_id == documento_id && ev.estado == documentos::PENDIENTE;
  auto lista = *catalogo::listar_productos(a);
  // Stock follows the order of `caja.productos`. A product missing from the catalog leaves the
  // vector short, which the test's size check catches.
  for (const auto& p : caja.productos)
    for (const auto& q : lista)
      if (q.id == p.id) f.stock.push_back(q.stock);
  auto diario = cierres::leer(a);
  EXPECT_TRUE(diario.ok()) << diario.error();
  if (diario)
    for (const auto& p : cierres::pasos_de(**diario, OPERACION)) {
      // The product is part of the key, so the stock steps of two lines do not look like one step
      // done twice.
      ++f.pasos[p.paso + ":" + p.producto_id];
      f.ultimo_paso = p.paso;
    }
  auto op = *cobros::operacion_actual(a, OPERACION);
  if (op) f.estado_operacion = op->estado;
  for (const auto& c : caja_prueba::valor(cierres::listar_incompletos(a))) f.listado = f.listado || c.operacion_id == OPERACION;
  return f;
}

using Caso = std::tuple<std::string, Modo, Reanudar>;

class MatrizDeCaidas : public ::testing::TestWithParam<Caso> {};

// Each turn makes write `n` fail on a fresh copy, then resumes and checks. The loop has no upper
// bound: it ends at the first `n` the sale does not reach, so new writes are covered without
// editing the test.
TEST_P(MatrizDeCaidas, LaVentaQuedaUnaVezYSeCobraUnaVez) {
  const auto [medio, modo, reanudar] = GetParam();
  Cuenta& cuenta = cuentas()[medio + "/" + nombre(modo) + "/" + nombre(reanudar)];
  const Caja caja;
  for (unsigned n = 1;; ++n) {
    SCOPED_TRACE("escritura " + std::to_string(n));
    Copia copia(caja);
    const ventas::Pedido pedido = caja.pedido(medio);
    const auto args = Caja::argumentos(pedido);
    const std::vector<std::int64_t> inicial = {caja.productos[0].stock, caja.productos[1].stock};
    if (!vender_con_falla(*copia.estado, args, modo, n)) {
      // Guards against a matrix that proves nothing. The earliest accepted end is n = 13, which
      // means faults 1 to 12 all fired.
      ASSERT_GT(n, 12u) << "the sale writes more than this";
      break;
    }
    ++cuenta.casos;
    std::unique_ptr<main::Estado> propio;
    main::Estado* e = copia.estado.get();
    if (modo == Modo::morir_cortado || modo == Modo::morir_entero) {
      // The parent's state was opened before the fork and did not take part in the child's writes,
      // so the data is read again as after a restart.
      propio = reabrir(copia.dir.ruta(), copia.cobros());
      e = propio.get();
    }
    // A charge the terminal made may be asked again only while no evidence of it was stored.
    const bool sin_evidencia = leer_final(*almacen_de(*e), caja).evidencias == 0;

    std::vector<std::string> errores;
    // Refusals are kept in order, so `back()` is the latest one.
    auto llamar = [&](std::string_view cmd, const registro::Json& a) {
      auto r = main::despachar(*e, cmd, a.dump());
      if (r && !r->ok) errores.push_back(std::string(cmd) + ": " + r->texto);
    };
    const registro::Json reparar = {{"operacionId", OPERACION}};
    switch (reanudar) {
      case Reanudar::registrar: llamar("registrar_venta", args); break;
      case Reanudar::reparar:
        llamar("reparar_cierre", reparar);
        // A closing never prepared is not repaired: the cashier's retry finishes it.
        if (!errores.empty() && errores.back().ends_with("esa operación no tiene un cierre preparado")) {
          // This refusal is expected, so it is dropped; otherwise a completed sale would fail the
          // check for no errors.
          errores.pop_back();
          llamar("registrar_venta", args);
        }
        break;
      case Reanudar::ambos_dos_veces:
        for (int i = 0; i < 2; ++i) {
          llamar("registrar_venta", args);
          llamar("reparar_cierre", reparar);
        }
        break;
    }

    const Final f = leer_final(*almacen_de(*e), caja);
    const auto cobros = TerminalContado::lineas(copia.cobros());
    const bool es_tarjeta = medio != cobros::EFECTIVO;
    std::size_t nuevos = 0;
    for (const auto& l : cobros) nuevos += l.starts_with("nuevo ");
    EXPECT_EQ(nuevos, es_tarjeta ? 1u : 0u);
    // A card may leave two lines when no evidence was stored: the first charge and the repeated
    // request, of which only one starts with "nuevo ". With evidence stored, the terminal must not
    // be asked again.
    EXPECT_LE(cobros.size(), es_tarjeta ? (sin_evidencia ? 2u : 1u) : 0u);
    EXPECT_LE(f.ventas, 1u);
    EXPECT_LE(f.movimientos, 1u);
    EXPECT_EQ(f.evidencias, 1u);
    EXPECT_LE(f.documentos, 1u);
    EXPECT_LE(f.pendientes, 1u);
    for (const auto& [paso, veces] : f.pasos) EXPECT_EQ(veces, 1) << paso;
    ASSERT_EQ(f.stock.size(), 2u);

    // A stored sale is not enough: the journal must also have reached its last step.
    const bool completo = f.ventas == 1 && f.ultimo_paso == cierres::COMPLETADO;
    if (completo) {
      ++cuenta.completos;
      EXPECT_EQ(f.movimientos, 1u);
      EXPECT_EQ(f.stock, (std::vector<std::int64_t>{inicial[0] - 2, inicial[1] - 1}));
      EXPECT_EQ(f.documentos, 1u);
      EXPECT_EQ(f.pendientes, 1u);
      EXPECT_EQ(f.estado_operacion, cobros::REGISTRADO);
      EXPECT_EQ(f.pasos.size(), 9u);
      EXPECT_FALSE(f.listado);
      // The last word of every mode is a success.
      if (reanudar != Reanudar::ambos_dos_veces) {
        // `front()` is evaluated only when the expectation fails, so it is never called on an
        // empty vector.
        EXPECT_TRUE(errores.empty()) << errores.front();
      }
    } else {
      ++cuenta.revision;
      ASSERT_FALSE(errores.empty());
      EXPECT_NE(errores.back().find("requiere revisión"), std::string::npos) << errores.back();
      EXPECT_TRUE(f.listado);
      // Each line is judged alone: one may be deducted and the other untouched, but neither may be
      // deducted twice or by a part.
      EXPECT_TRUE(f.stock[0] == inicial[0] || f.stock[0] == inicial[0] - 2);
      EXPECT_TRUE(f.stock[1] == inicial[1] || f.stock[1] == inicial[1] - 1);
    }
  }
}

std::string nombre_caso(const ::testing::TestParamInfo<Caso>& i) {
  const auto& [medio, modo, reanudar] = i.param;
  return std::string(medio == cobros::EFECTIVO ? "efectivo" : "debito") + "_" + nombre(modo) + "_" + nombre(reanudar);
}

// 2 payment methods x 4 faults x 3 ways to resume give 24 tests, each walking through all the
// writes.
INSTANTIATE_TEST_SUITE_P(
    Ventas, MatrizDeCaidas,
    ::testing::Combine(::testing::Values(std::string(cobros::EFECTIVO), std::string(cobros::DEBITO)),
                       ::testing::Values(Modo::fallar, Modo::cortar, Modo::morir_cortado, Modo::morir_entero),
                       ::testing::Values(Reanudar::registrar, Reanudar::reparar, Reanudar::ambos_dos_veces)),
    nombre_caso);

// The figures of the whole matrix, for whoever reads the log.
class Resumen : public ::testing::Environment {
 public:
  // Runs once after all the tests. Nothing is printed when a filter left the matrix out.
  void TearDown() override {
    int casos = 0, completos = 0, revision = 0;
    for (const auto& [clave, c] : cuentas()) {
      casos += c.casos;
      completos += c.completos;
      revision += c.revision;
    }
    if (casos > 0)
      std::printf("matriz de caídas: %d casos, %d completos, %d a revisión\n", casos, completos, revision);
  }
};
// Registered during static initialisation, before the tests run. gtest takes ownership of the
// object, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const resumen = ::testing::AddGlobalTestEnvironment(new Resumen);

}  // namespace
