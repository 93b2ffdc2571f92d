/*
 * Takes the journal of sale closings through its steps and checks what the calls answer and what
 * they leave written. The fixture gives a test its own store, a clock that stands still, a
 * two-line order and a saved context. Steps go in through the `cierres` calls or, for states those
 * calls would refuse, straight through `agregar` and `agregar_claro`; then error texts and step
 * counts are compared. The order of steps is the main subject: prepared, movement, an intent and a
 * confirmation for each stock line, sale, document, completed. Other tests cover the index by
 * operation, damaged bytes, zero tails and the JSON forms of a record.
 */
#include "cierres.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "almacen.hpp"
#include "apoyo/almacen_prueba.hpp"
#include "apoyo/venta_prueba.hpp"

namespace {

using cierres::ContextoGuardado;
using cierres::PasoCierre;

// 32 hexadecimal digits, the form the identifier check accepts. It starts with '0' where the other
// operations of the index test start with 'e' and 'f', so one character is enough to tell them
// apart there.
const std::string OP = "0123456789abcdef0123456789abcdef";

// Binary mode keeps every byte as stored, which the tests that alter the file by offset depend on.
std::string prueba_bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
// Replaces the whole file. The stream closes when the function returns, so the bytes have left its
// buffer before the next store call reads them.
void escribir(const std::filesystem::path& p, const std::string& b) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << b;
}

// GoogleTest builds a new fixture for each test, so a test starts with no journal and no step of
// another one.
struct Diario : ::testing::Test {
  AlmacenDePrueba a;
  RelojFijo reloj{1700000000000};
  // Two lines with different products let a test finish the stock of one while the other is still
  // pending, and change or drop the second to get a different order.
  ventas::Pedido pedido = [] {
    ventas::Pedido p;
    p.renglones = {venta_prueba::renglon(venta_prueba::producto("A", 100, 60, 210000), 1),
                   venta_prueba::renglon(venta_prueba::producto("B", 250, 10, 0), 2)};
    p.medio = "Efectivo";
    return p;
  }();
  // The second value is the tax mode. It is true here so that the case which sets it to false
  // really differs.
  ContextoGuardado contexto{"ARS", true, "u1", "Ana", std::string(64, 'c'), "Caja 1"};

  // Reads through the store and not through `cierres::leer`, so the counts do not rest on the view
  // being tested. The result is dereferenced without a check: call it only while the journal has
  // no damaged record.
  std::vector<PasoCierre> pasos() { return *a->leer_estricto<PasoCierre>(cierres::ARCHIVO, cierres::ETIQUETA); }
  // Appends the intent directly, with whatever stock values the test wants. The ASSERT leaves only
  // this helper, so after a failure the calling test still goes on.
  void intencion(std::string producto, std::int64_t antes, std::int64_t despues, std::string op = OP) {
    PasoCierre p;
    p.operacion_id = op, p.paso = "stock_intencion", p.producto_id = producto;
    p.stock_antes = antes, p.stock_despues = despues;
    ASSERT_TRUE(cierres::agregar(*a, p).ok());
  }
  // The record names no operation, so a reader cannot set it aside as somebody else's step.
  // Nothing removes it again: once called, later reads of this journal meet it for the rest of the
  // test.
  void dano() {
    // A record that opens but is no step (its required keys are missing).
    ASSERT_TRUE(a->agregar_claro(cierres::ARCHIVO, cierres::ETIQUETA, R"({"paso":"completado"})").ok());
  }
};

// The journal is damaged first to prove the order: if it were read before the identifier is
// checked, these calls would answer with the data error instead.
TEST_F(Diario, IdentificadorDelCierreAntesDeLeer) {
  dano();
  // Lengths 31 and 33 surround the valid 32. The other three are 32 bytes long and fail on
  // content: a letter past 'f', blanks, and a last byte outside ASCII.
  for (const std::string& id : {std::string(31, 'a'), std::string(33, 'a'), std::string(31, 'a') + "g", std::string(32, ' '),
                               std::string("0123456789abcdef0123456789abcde\xc3")}) {
    EXPECT_EQ(cierres::preparar(*a, id, pedido, contexto, "ev").error(), "el identificador del cierre no es válido") << id;
  }
  // Upper case is a valid identifier: the damaged journal then answers.
  EXPECT_EQ(cierres::preparar(*a, "0123456789ABCDEF0123456789ABCDEF", pedido, contexto, "ev").error(),
            almacen::TEXTO_DATOS);
}

// Preparing the same closing twice must be harmless, since a retry sends it again; preparing a
// different one under the same identifier must be refused.
TEST_F(Diario, PreparadoQueCoincideYQueNo) {
  auto primero = cierres::preparar(*a, OP, pedido, contexto, "ev1");
  ASSERT_TRUE(primero.ok()) << primero.error();
  EXPECT_EQ(primero->momento, 1700000000000u);
  // The clock moves on 9999 ms, so a second "preparado" would carry another time. Getting the
  // first time back, with one step in the journal, shows that the stored step was returned.
  reloj.poner(1700000009999);
  auto otra_vez = cierres::preparar(*a, OP, pedido, contexto, "ev1");
  ASSERT_TRUE(otra_vez.ok());
  EXPECT_EQ(otra_vez->momento, 1700000000000u);
  EXPECT_EQ(pasos().size(), 1u);
  auto cargado = cierres::cargar(*a, OP);
  ASSERT_TRUE(cargado.ok());
  EXPECT_EQ(cargado->pedido, pedido);
  EXPECT_EQ(cargado->contexto, contexto);
  EXPECT_EQ(cargado->evidencia_id, "ev1");

  struct Caso {
    std::string nombre;
    std::function<void(ventas::Pedido&, ContextoGuardado&, std::string&)> cambio;
  };
  // Each case changes one aspect of the order, the context or the evidence, so a comparison that
  // skipped that aspect would let its case through.
  const std::vector<Caso> casos = {
      {"otra evidencia", [](auto&, auto&, auto& ev) { ev = "ev2"; }},
      {"otro descuento", [](auto& p, auto&, auto&) { p.descuento_centavos = 5, p.descuento_nombre = "x"; }},
      {"otro nombre del descuento", [](auto& p, auto&, auto&) { p.descuento_nombre = "x"; }},
      {"otras cuotas", [](auto& p, auto&, auto&) { p.cuotas = 3; }},
      {"otro medio", [](auto& p, auto&, auto&) { p.medio = "QR"; }},
      {"una línea cambiada", [](auto& p, auto&, auto&) { p.renglones[1].codigo = "otro"; }},
      {"impuesto_ppm ausente en vez de presente", [](auto& p, auto&, auto&) { p.renglones[0].impuesto_ppm.reset(); }},
      {"una línea menos", [](auto& p, auto&, auto&) { p.renglones.pop_back(); }},
      {"otro modo de impuesto", [](auto&, auto& c, auto&) { c.impuesto_agregado = false; }},
      {"otra caja", [](auto&, auto& c, auto&) { c.terminal_nombre = "Caja 2"; }},
      {"otro cajero", [](auto&, auto& c, auto&) { c.usuario_id = "u2"; }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Fresh copies on every turn, with the evidence stored above: a change from one case cannot
    // carry over and cause the refusal of the next.
    auto p2 = pedido;
    auto c2 = contexto;
    std::string ev = "ev1";
    c.cambio(p2, c2, ev);
    EXPECT_EQ(cierres::preparar(*a, OP, p2, c2, ev).error(), "esa operación ya preparó otro cierre");
  }
  EXPECT_EQ(pasos().size(), 1u);
}

// These journals cannot come from `preparar`, so the incomplete steps are appended by hand, each
// under its own operation.
TEST_F(Diario, PreparadoSinPedidoOSinContexto) {
  const std::string sin_pedido(32, '1'), sin_contexto(32, '2'), sin_preparado(32, '3');
  PasoCierre p;
  p.operacion_id = sin_pedido, p.paso = "preparado", p.contexto = contexto;
  ASSERT_TRUE(cierres::agregar(*a, p).ok());
  // The same object is reused, so the context has to be reset; otherwise the second record would
  // hold both parts and test nothing.
  p.operacion_id = sin_contexto, p.contexto.reset(), p.pedido = pedido;
  ASSERT_TRUE(cierres::agregar(*a, p).ok());
  // `marcar_simple` does not ask for a "preparado" first, which is how this operation gets steps
  // without being prepared.
  ASSERT_TRUE(cierres::marcar_simple(*a, sin_preparado, "movimiento_guardado").ok());

  // The same gap has two texts, one when preparing again and one when loading; both are fixed
  // here.
  EXPECT_EQ(cierres::preparar(*a, sin_pedido, pedido, contexto, "").error(), "el cierre preparado no conserva el pedido");
  EXPECT_EQ(cierres::preparar(*a, sin_contexto, pedido, contexto, "").error(), "el cierre preparado no conserva el contexto");
  EXPECT_EQ(cierres::cargar(*a, sin_pedido).error(), "el cierre no conserva el pedido");
  EXPECT_EQ(cierres::cargar(*a, sin_contexto).error(), "el cierre no conserva el contexto");
  EXPECT_EQ(cierres::cargar(*a, sin_preparado).error(), "esa operación no tiene un cierre preparado");
  // Steps but no "preparado": preparing writes one.
  EXPECT_TRUE(cierres::preparar(*a, sin_preparado, pedido, contexto, "ev").ok());
  EXPECT_TRUE(cierres::cargar(*a, sin_preparado).ok());
}

// Walks one closing forward and, before each step, tries the later ones too early. The refusals
// must name the first thing that is missing and write nothing.
TEST_F(Diario, CadaPasoPideElAnterior) {
  // An empty journal (no file at all).
  EXPECT_EQ(cierres::cargar(*a, OP).error(), "esa operación no tiene un cierre preparado");
  // No intent is a successful answer holding an empty optional, not an error; only
  // `confirmar_stock` treats it as a failure.
  EXPECT_EQ(cierres::estado_stock(*a, OP, "A")->has_value(), false);
  EXPECT_EQ(cierres::confirmar_stock(*a, OP, "A").error(), "no hay una intención de stock para confirmar");
  EXPECT_EQ(cierres::marcar_venta(*a, OP).error(), "esa operación no tiene un cierre preparado");
  EXPECT_EQ(cierres::marcar_documento(*a, OP).error(), "el cierre no confirmó la venta antes del documento");
  EXPECT_EQ(cierres::completar(*a, OP).error(), "el cierre no confirmó venta y documento");
  // Neither the reads nor the refused marks may create the journal file.
  EXPECT_FALSE(std::filesystem::exists(a.dir.ruta() / cierres::ARCHIVO));

  ASSERT_TRUE(cierres::preparar(*a, OP, pedido, contexto, "ev").ok());
  EXPECT_EQ(cierres::marcar_venta(*a, OP).error(), "el cierre no confirmó el movimiento");
  ASSERT_TRUE(cierres::marcar_simple(*a, OP, "movimiento_guardado").ok());
  // Repeating a mark succeeds without a second record: two steps remain, "preparado" and this one.
  ASSERT_TRUE(cierres::marcar_simple(*a, OP, "movimiento_guardado").ok());
  EXPECT_EQ(pasos().size(), 2u);
  EXPECT_EQ(cierres::marcar_venta(*a, OP).error(), "el cierre no registró todo el stock");

  // First line confirmed, second without intent: still refused, nothing written.
  intencion("A", 10, 9);
  // Line A, with an intent but no confirmation, decides this answer although B has no intent at
  // all. Once A is confirmed, the answer below turns to B's missing intent.
  EXPECT_EQ(cierres::marcar_venta(*a, OP).error(), "el cierre no confirmó todo el stock");
  ASSERT_TRUE(cierres::confirmar_stock(*a, OP, "A").ok());
  ASSERT_TRUE(cierres::confirmar_stock(*a, OP, "A").ok());
  // Counted after both confirmations, so the comparison measures only the refused sale mark.
  const auto antes = pasos().size();
  EXPECT_EQ(cierres::marcar_venta(*a, OP).error(), "el cierre no registró todo el stock");
  EXPECT_EQ(pasos().size(), antes);

  // A confirmation of other values than the first intent's does not count.
  intencion("B", 5, 3);
  intencion("B", 7, 5);  // a later intent never replaces the first
  // Matches the second intent (7 to 5) and not the first (5 to 3). If any confirmation of the
  // product were enough, B would now count as confirmed and the sale could be marked with the
  // wrong stock.
  PasoCierre ajena;
  ajena.operacion_id = OP, ajena.paso = "stock_confirmado", ajena.producto_id = "B", ajena.stock_antes = 7,
  ajena.stock_despues = 5;
  ASSERT_TRUE(cierres::agregar(*a, ajena).ok());
  auto e = cierres::estado_stock(*a, OP, "B");
  ASSERT_TRUE(e.ok() && e->has_value());
  EXPECT_EQ((*e)->stock_antes, 5);
  EXPECT_EQ((*e)->stock_despues, 3);
  EXPECT_FALSE((*e)->confirmado);
  EXPECT_EQ(cierres::marcar_venta(*a, OP).error(), "el cierre no confirmó todo el stock");
  EXPECT_EQ(cierres::completar(*a, OP).error(), "el cierre no confirmó venta y documento");

  // With the stray confirmation still in the journal, a proper one must still be accepted and make
  // the first intent count as confirmed.
  ASSERT_TRUE(cierres::confirmar_stock(*a, OP, "B").ok());
  EXPECT_TRUE((*cierres::estado_stock(*a, OP, "B"))->confirmado);
  EXPECT_EQ(cierres::marcar_documento(*a, OP).error(), "el cierre no confirmó la venta antes del documento");
  ASSERT_TRUE(cierres::marcar_venta(*a, OP).ok());
  EXPECT_EQ(cierres::completar(*a, OP).error(), "el cierre no confirmó venta y documento");
  ASSERT_TRUE(cierres::marcar_documento(*a, OP).ok());
  ASSERT_TRUE(cierres::completar(*a, OP).ok());
  // From here on every mark repeats a step the journal already holds. Each must succeed, so that a
  // retry can run the whole road again, and the count must stay as it is.
  const auto al_final = pasos().size();
  for (auto paso : {"venta_guardada", "documento_guardado", "completado"})
    ASSERT_TRUE(cierres::marcar_simple(*a, OP, paso).ok());
  ASSERT_TRUE(cierres::marcar_venta(*a, OP).ok());
  ASSERT_TRUE(cierres::completar(*a, OP).ok());
  EXPECT_EQ(pasos().size(), al_final);
}

TEST_F(Diario, SinTerminarHastaElUltimoPaso) {
  // The road of one sale, step by step: every journal short of "completado" is unfinished.
  const std::vector<std::function<Resultado<void>()>> camino = {
      [&]() -> Resultado<void> {
        // `preparar` returns a value, so this entry drops it to give the `Resultado<void>` the
        // list holds.
        VK_PROBAR(cierres::preparar(*a, OP, pedido, contexto, "ev"));
        return {};
      },
      [&] { return cierres::marcar_simple(*a, OP, "movimiento_guardado"); },
      [&] {
        // The helper checks its own write, so this entry reports success in every case.
        intencion("A", 3, 2);
        return Resultado<void>();
      },
      [&] { return cierres::confirmar_stock(*a, OP, "A"); },
      [&] {
        intencion("B", 0, -2);  // stock may go below zero
        return Resultado<void>();
      },
      [&] { return cierres::confirmar_stock(*a, OP, "B"); },
      [&] { return cierres::marcar_venta(*a, OP); },
      [&] { return cierres::marcar_documento(*a, OP); },
  };
  // Another operation's finished closing in the same journal changes nothing.
  const std::string otra(32, 'e');
  ventas::Pedido vacio;
  vacio.medio = "Efectivo";
  ASSERT_TRUE(cierres::preparar(*a, otra, vacio, contexto, "").ok());
  ASSERT_TRUE(cierres::marcar_simple(*a, otra, "movimiento_guardado").ok());
  ASSERT_TRUE(cierres::marcar_venta(*a, otra).ok());  // an order without lines needs only the movement
  ASSERT_TRUE(cierres::marcar_documento(*a, otra).ok());
  ASSERT_TRUE(cierres::completar(*a, otra).ok());

  // An operation without steps is not unfinished, even with another one's steps in the journal.
  EXPECT_FALSE(cierres::inconcluso(**cierres::leer(*a), OP));
  for (std::size_t i = 0; i < camino.size(); ++i) {
    auto r = camino[i]();
    ASSERT_TRUE(r.ok()) << i << ": " << r.error();
    auto diario = cierres::leer(*a);
    ASSERT_TRUE(diario.ok());
    EXPECT_TRUE(cierres::inconcluso(**diario, OP)) << "tras el paso " << i;
    // Counts the steps of this operation only; those of `otra` are in the same journal and must be
    // left out.
    EXPECT_EQ(cierres::pasos_de(**diario, OP).size(), i + 1);
  }
  // Completion is the ninth step and the only one that ends the unfinished state.
  ASSERT_TRUE(cierres::completar(*a, OP).ok());
  auto diario = cierres::leer(*a);
  EXPECT_FALSE(cierres::inconcluso(**diario, OP));
  EXPECT_FALSE(cierres::inconcluso(**diario, otra));
  const auto pasos_op = cierres::pasos_de(**diario, OP);
  std::vector<std::string> nombres;
  for (const auto& p : pasos_op) nombres.push_back(p.paso);
  EXPECT_EQ(nombres, (std::vector<std::string>{"preparado", "movimiento_guardado", "stock_intencion", "stock_confirmado",
                                               "stock_intencion", "stock_confirmado", "venta_guardada",
                                               "documento_guardado", "completado"}));
}

// What one operation's steps are, read through the journal's index, is what the whole journal
// holds for it: also for steps written after an operation's completion, for operations completed
// between them, and for a new store that starts from the index's checkpoint.
TEST_F(Diario, LosPasosDeCadaOperacionSonLosDelDiarioEntero) {
  const PuntosEnBloques puntos;  // the index's runs on disk, in several blocks
  const std::string otra(32, 'e'), tercera(32, 'f');
  // Appends with no check of order, which makes it possible to put steps after "completado".
  auto paso = [&](const std::string& op, const char* nombre) {
    PasoCierre p;
    p.operacion_id = op, p.paso = nombre;
    ASSERT_TRUE(cierres::agregar(*a, p).ok());
  };
  // Compares two readings of each operation: `leer_de`, through the index, and `pasos_de`, which
  // filters the whole journal. The store is a parameter so that a newly opened one gets the same
  // comparison.
  auto iguales = [&](almacen::Almacen& tienda) {
    auto diario = cierres::leer(tienda);
    ASSERT_TRUE(diario.ok());
    for (const auto& op : {OP, otra, tercera}) {
      auto propios = cierres::leer_de(tienda, op);
      ASSERT_TRUE(propios.ok()) << propios.error();
      std::vector<std::string> de_uno, del_todo;
      // A step becomes, for example, "preparado@0". The letter after the @ exposes a step of
      // another operation handed out by mistake, which the name alone would hide.
      for (const auto& p : *propios) de_uno.push_back(p.paso + "@" + p.operacion_id.substr(0, 1));
      for (const auto& p : cierres::pasos_de(**diario, op)) del_todo.push_back(p.paso + "@" + p.operacion_id.substr(0, 1));
      EXPECT_EQ(de_uno, del_todo) << op;
    }
  };
  // The operations are interleaved, and `tercera` has no step at the first comparison, so two
  // empty lists are compared as well.
  paso(OP, "preparado");
  paso(otra, "preparado");
  paso(OP, "completado");
  iguales(*a);
  paso(OP, "venta_guardada");  // after its completion
  paso(otra, "completado");
  paso(tercera, "preparado");
  paso(OP, "documento_guardado");
  paso(otra, "venta_guardada");
  iguales(*a);
  // Opens the same directory with no state in memory, so what it answers comes from disk.
  auto nueva = almacen::Almacen::crear(a.dir.ruta(), AlmacenDePrueba::clave(1));
  iguales(*nueva);
  // Steps on top of those the checkpoint holds, once more read back by a new store.
  paso(tercera, "completado");
  // A second "completado" for the same operation: both readings have to keep the duplicate.
  paso(OP, "completado");
  paso(tercera, "venta_guardada");
  iguales(*a);
  iguales(*almacen::Almacen::crear(a.dir.ruta(), AlmacenDePrueba::clave(1)));
}

// The valid first step matters: this operation's own records are intact, and still each call must
// stop at the damaged one.
TEST_F(Diario, UnRegistroDanadoDetieneTodo) {
  ASSERT_TRUE(cierres::preparar(*a, OP, pedido, contexto, "ev").ok());
  dano();
  const std::string t(almacen::TEXTO_DATOS);
  // Without the damage this call would succeed, as it repeats the stored closing.
  EXPECT_EQ(cierres::preparar(*a, OP, pedido, contexto, "ev").error(), t);
  EXPECT_EQ(cierres::cargar(*a, OP).error(), t);
  EXPECT_EQ(cierres::marcar_simple(*a, OP, "movimiento_guardado").error(), t);
  EXPECT_EQ(cierres::estado_stock(*a, OP, "A").error(), t);
  EXPECT_EQ(cierres::confirmar_stock(*a, OP, "A").error(), t);
  EXPECT_EQ(cierres::marcar_venta(*a, OP).error(), t);
  EXPECT_EQ(cierres::marcar_documento(*a, OP).error(), t);
  EXPECT_EQ(cierres::completar(*a, OP).error(), t);
}

TEST_F(Diario, LaVistaDelDiarioSigueSiendoEstricta) {
  ASSERT_TRUE(cierres::preparar(*a, OP, pedido, contexto, "ev").ok());
  ASSERT_TRUE(cierres::marcar_simple(*a, OP, "movimiento_guardado").ok());
  // Another store on the same directory appends: this store's view sees its steps.
  auto otra = almacen::Almacen::crear(a.dir.ruta(), AlmacenDePrueba::clave(1));
  // Two steps from this store and one from the other make the three expected below. A view that
  // trusted only its own appends would still show two.
  ASSERT_TRUE(cierres::marcar_simple(*otra, std::string(32, '7'), "preparado").ok());
  EXPECT_EQ((*cierres::leer(*a))->size(), 3u);
  // Damage this store appended itself (the view only reads what is new) and damage appended by
  // the other one (the view reads the whole journal again): both stop every step.
  ASSERT_TRUE(a->agregar_claro(cierres::ARCHIVO, cierres::ETIQUETA, "[1]").ok());
  EXPECT_EQ(cierres::cargar(*a, OP).error(), almacen::TEXTO_DATOS);
  // Asked a second time on purpose: a view that moved past the bad record after reporting it would
  // answer normally now.
  EXPECT_EQ(cierres::cargar(*a, OP).error(), almacen::TEXTO_DATOS);
  EXPECT_EQ(cierres::cargar(*otra, OP).error(), almacen::TEXTO_DATOS);
}

TEST_F(Diario, UnRegistroQueNoAbreTambienDetiene) {
  ASSERT_TRUE(cierres::preparar(*a, OP, pedido, contexto, "ev").ok());
  ASSERT_TRUE(cierres::marcar_simple(*a, OP, "movimiento_guardado").ok());
  // Loads once first, so the store has already read this journal when the bytes change under it.
  ASSERT_TRUE(cierres::cargar(*a, OP).ok());
  // One byte of the last step's ciphertext changed in place, the file's size kept.
  auto bytes = prueba_bytes(a.dir.ruta() / cierres::ARCHIVO);
  // XOR with a value other than zero always changes the byte, so the record cannot stay the same
  // by chance.
  bytes[bytes.size() - 20] ^= 0x5a;
  escribir(a.dir.ruta() / cierres::ARCHIVO, bytes);
  // A record that does not open has its own text, different from that of one which opens but is no
  // step.
  EXPECT_EQ(cierres::cargar(*a, OP).error(), almacen::TEXTO_AUTENTICACION);
}

// Zero bytes after the last step, alone or after the first bytes of one more step (its length and
// tag among the zeros), are what a crash can leave (the file's new length reached the disk before
// all its data): the journal still reads, and the next step goes on after the cut.
TEST_F(Diario, UnaColaDeCerosNoDetieneElDiario) {
  struct Caso {
    std::size_t principio, ceros;
  };
  // `principio` is how many bytes of a step come before the zeros, and `ceros` how many zeros
  // follow. {14, 45} adds 59 bytes to the file, {0, 1} a single zero.
  for (auto [principio, ceros] : {Caso{0, 1}, Caso{0, 16}, Caso{0, 17}, Caso{0, 40}, Caso{0, 4096}, Caso{14, 3}, Caso{14, 45},
                                  Caso{14, 4096}, Caso{30, 600}}) {
    SCOPED_TRACE(std::to_string(principio) + " bytes, " + std::to_string(ceros) + " ceros");
    // A store for each case, so a tail left by one cannot affect the next.
    AlmacenDePrueba b;
    ASSERT_TRUE(cierres::preparar(*b, OP, pedido, contexto, "ev").ok());
    ASSERT_TRUE(cierres::marcar_simple(*b, OP, "movimiento_guardado").ok());
    const auto ruta = b.dir.ruta() / cierres::ARCHIVO;
    const std::string sano = prueba_bytes(ruta);
    // The start of the file is the start of its first step, so copying its first bytes imitates a
    // following step that was cut off.
    escribir(ruta, sano + sano.substr(0, principio) + std::string(ceros, '\0'));
    auto cargado = cierres::cargar(*b, OP);
    ASSERT_TRUE(cargado.ok()) << cargado.error();
    auto leidos = cierres::leer(*b);
    ASSERT_TRUE(leidos.ok()) << leidos.error();
    EXPECT_EQ((*leidos)->size(), 2u);
    ASSERT_TRUE(cierres::marcar_simple(*b, std::string(32, '7'), "preparado").ok());
    // Reads the file strictly instead of through the view: a tail left between the second step and
    // the new one would show as an error or a wrong count.
    EXPECT_EQ(b->leer_estricto<PasoCierre>(cierres::ARCHIVO, cierres::ETIQUETA)->size(), 3u);
  }
}

// Fixes the stored form of a step and of a context, because journals already on disk have to stay
// readable.
TEST(DiarioRegistro, PasoEnSusFormas) {
  PasoCierre p;
  p.operacion_id = OP, p.paso = "movimiento_guardado", p.momento = 5;
  // Keys have a fixed order, and unset values are written out as null, "" or 0 instead of being
  // left out.
  EXPECT_EQ(registro::a_texto(p), R"({"operacion_id":")" + OP +
                                      R"(","paso":"movimiento_guardado","pedido":null,"contexto":null,)"
                                      R"("evidencia_id":"","producto_id":"","stock_antes":0,"stock_despues":0,"momento":5})");
  // Only the three required keys; the array form of its nine values.
  auto minimo = registro::leer_texto<PasoCierre>(R"({"momento":5,"paso":"movimiento_guardado","operacion_id":")" + OP + "\"}");
  ASSERT_TRUE(minimo.ok());
  EXPECT_EQ(*minimo, p);
  // Values go by position: after the product "A" come stock before 4, stock after 3 and time 9.
  auto arreglo = registro::leer_texto<PasoCierre>(
      R"([")" + OP + R"(","stock_intencion",null,null,"","A",4,3,9])");
  ASSERT_TRUE(arreglo.ok()) << arreglo.error();
  EXPECT_EQ(arreglo->stock_despues, 3);
  EXPECT_FALSE(registro::leer_texto<PasoCierre>(R"({"paso":"x","momento":1})").ok());
  // A repeated key is refused; neither of its two values wins.
  EXPECT_FALSE(registro::leer_texto<PasoCierre>(R"({"operacion_id":"a","paso":"x","paso":"y","momento":1})").ok());
  // The context: every field required but the tax mode; also as an array.
  auto c = registro::leer_texto<ContextoGuardado>(R"(["USD",true,"u","n","t","tn"])");
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE(c->impuesto_agregado);
  // The unknown key "x" is ignored, and a missing tax mode reads as false.
  auto sin_modo = registro::leer_texto<ContextoGuardado>(
      R"({"moneda":"ARS","usuario_id":"u","usuario_nombre":"n","terminal_id":"t","terminal_nombre":"tn","x":1})");
  ASSERT_TRUE(sin_modo.ok());
  EXPECT_FALSE(sin_modo->impuesto_agregado);
  EXPECT_FALSE(registro::leer_texto<ContextoGuardado>(R"({"moneda":"ARS"})").ok());
}

}  // namespace
