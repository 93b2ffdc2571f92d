// The lookups a sale makes come from the store's read view. A view one store keeps must still
// give what the file holds when another store (another process) appends, and the journal's must
// read through a torn last record as before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "catalogo.hpp"
#include "cierres.hpp"
#include "cobros.hpp"
#include "documentos.hpp"
#include "movimientos.hpp"
#include "prueba_comun.hpp"
#include "ventas.hpp"

namespace {

using prueba::ConDirectorio;
using Tienda = almacen::Almacen;

// One id of 32 characters serves as operation, movement and document id, so an append and its
// lookup meet without passing an id between them.
const std::string OP(32, 'a');
const std::string TERMINAL = "estacion-1";

cierres::PasoCierre paso(std::string_view nombre) {
  cierres::PasoCierre p;
  p.operacion_id = OP;
  p.paso = std::string(nombre);
  return p;
}

// Each case starts in an emptied directory and uses three stores: one reads and keeps its view, a
// second appends, and a third, opened afterwards, gives the reference answer. The kept view has to
// answer the same as the third store.
TEST_F(ConDirectorio, LecturasDeLaVentaVenLoQueOtroAgrega) {
  struct Caso {
    const char* nombre;
    std::function<std::string(Tienda&)> leer;  // what the lookup answers, as text
    std::function<void(Tienda&)> agregar;       // done by another store on the same directory
  };
  const std::vector<Caso> casos = {
      {"movimiento de la operación",
       [](Tienda& a) {
         auto m = movimientos::buscar(a, OP, TERMINAL);
         // Three outcomes stay apart in the text: a failure gives its error, a missing movement
         // "ninguno" and a found one its amount, "500" after the append below.
         return !m ? m.error() : *m ? std::to_string((*m)->monto_centavos) : "ninguno";
       },
       [](Tienda& b) {
         // A failed ASSERT leaves only this lambda, so the test would still go on to the
         // comparisons in the loop. It also requires the lambda to return void.
         ASSERT_TRUE(movimientos::registrar_con_id(b, OP, TERMINAL, "Caja", "ARS", 500, "Efectivo", "caja").ok());
       }},
      {"estado de la operación",
       [](Tienda& a) {
         auto o = cobros::operacion_actual(a, OP);
         return !o ? o.error() : *o ? (*o)->estado : "ninguna";
       },
       [](Tienda& b) {
         // Two changes follow one another here, the start and the mark, so a view that took in
         // just the first would differ from the fresh store.
         auto o = cobros::iniciar_operacion(b, OP, 500, "ARS", "Efectivo", "u", TERMINAL, false);
         ASSERT_TRUE(o.ok()) << o.error();
         ASSERT_TRUE(cobros::marcar_operacion(b, *o, cobros::VERIFICADO, cobros::NOTA_VERIFICADO).ok());
       }},
      {"evidencia de la operación y del pago",
       [](Tienda& a) {
         auto e = cobros::evidencia_de_operacion(a, OP);
         auto p = cobros::evidencia_existente(a, cobros::PROVEEDOR_EFECTIVO, OP, std::string(32, 'b'));
         // Both lookups go into one answer, so either of them lagging behind the file is enough to
         // fail the case.
         return (!e ? e.error() : *e ? std::to_string((*e)->importe_recibido_centavos) : "ninguna") + " / " +
                (!p ? p.error() : *p ? "propia" : "ninguna");
       },
       [](Tienda& b) {
         auto o = cobros::iniciar_operacion(b, OP, 500, "ARS", "Efectivo", "u", TERMINAL, false);
         ASSERT_TRUE(o.ok()) << o.error();
         ASSERT_TRUE(cobros::verificar_efectivo(b, *o, 700).ok());
       }},
      {"pasos del cierre",
       [](Tienda& a) {
         auto d = cierres::leer_de(a, OP);
         if (!d) return d.error();
         std::string s;
         for (const auto& p : *d) s += p.paso + ",";
         // The steps found for the operation are followed by the size of what leer returns, so
         // both ways of reading the journal must catch up.
         return s + std::to_string((*cierres::leer(a))->size());
       },
       [](Tienda& b) {
         ASSERT_TRUE(cierres::agregar(b, paso(cierres::MOVIMIENTO_GUARDADO)).ok());
         auto otra = paso(cierres::MOVIMIENTO_GUARDADO);
         // The second record belongs to another operation, 32 times 'c', so the view also has to
         // take in something not filed under OP.
         otra.operacion_id = std::string(32, 'c');
         ASSERT_TRUE(cierres::agregar(b, otra).ok());
       }},
      {"venta de la operación",
       [](Tienda& a) {
         auto v = ventas::de_operacion(a, OP);
         // The number of sales goes along with the id, giving "v-ajena/1" once the only sale is
         // in, so the lookup and the full list are both compared.
         return v ? v->id + "/" + std::to_string(ventas::todas(a).size()) : "ninguna";
       },
       [](Tienda& b) {
         ventas::Venta v;
         v.id = "v-ajena";
         v.operacion_id = OP;
         ASSERT_TRUE(b.agregar(ventas::ARCHIVO, ventas::ETIQUETA, v).ok());
       }},
      {"estado de impresión",
       [](Tienda& a) { return documentos::estado_impresion(a, OP); },
       [](Tienda& b) {
         documentos::EventoImpresion e;
         e.id = "e-ajeno";
         e.documento_id = OP;
         e.estado = std::string(documentos::DIALOGO_PRESENTADO);
         ASSERT_TRUE(b.agregar(documentos::ARCHIVO_IMPRESIONES, documentos::ETIQUETA_IMPRESIONES, e).ok());
       }},
      {"producto del catálogo",
       [](Tienda& a) {
         auto lista = catalogo::listar_productos(a);
         if (!lista || lista->empty()) return std::string("vacío");
         // The test never sets a product id, so it is taken from the list. The stock goes from
         // "10" to "7" when the other store takes 3 off.
         auto p = catalogo::buscar_por_id(a, lista->front().id);
         return !p ? p.error() : *p ? std::to_string((*p)->stock) : "ninguno";
       },
       [](Tienda& b) {
         auto lista = catalogo::listar_productos(b);
         ASSERT_TRUE(lista.ok() && !lista->empty());
         ASSERT_TRUE(catalogo::descontar_stock(b, lista->front().id, 3).ok());
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The stores of the previous case ended with its iteration, so none of them still has a view
    // of the files removed here.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    // The stores of a case get the same fixed key; with different keys they could not read each
    // other's records.
    auto propia = Tienda::crear(dir, prueba::clave_fija());
    catalogo::Producto p;
    p.codigo = "7790000000011";
    p.nombre = "Yerba";
    p.stock = 10;
    p.activo = true;
    // A product and a first step exist before the first read: the catalogue case needs stock to
    // take from, and the journal case then begins with a view that already holds something.
    ASSERT_TRUE(catalogo::guardar_producto(*propia, p).ok());
    ASSERT_TRUE(cierres::agregar(*propia, paso(cierres::PREPARADO)).ok());
    const std::string antes = c.leer(*propia);  // the view is taken and kept

    auto otra = Tienda::crear(dir, prueba::clave_fija());
    c.agregar(*otra);
    const std::string esperado = c.leer(*Tienda::crear(dir, prueba::clave_fija()));
    // Guards the case itself: if the append changed nothing the lookup can see, the comparison
    // below would hold even for a stale view.
    EXPECT_NE(esperado, antes);
    EXPECT_EQ(c.leer(*propia), esperado);
  }
}

// A crash that cut the journal's last append leaves a partial record: the closings read past it,
// and the store's next append (which cuts it) is read as a fresh store reads the journal.
TEST_F(ConDirectorio, PasosDelCierreTrasUnaColaCortada) {
  ASSERT_TRUE(cierres::agregar(*tienda, paso(cierres::PREPARADO)).ok());
  // This read comes before the damage, so the store already holds a view of one step when the
  // partial record reaches the file.
  ASSERT_EQ(cierres::leer_de(*tienda, OP)->size(), 1u);

  // The store seals the record under the journal's label, so the fragment is the beginning of a
  // real record and not arbitrary bytes.
  auto sellado = *tienda->cifrar(cierres::ETIQUETA, registro::a_texto(paso(cierres::COMPLETADO)));
  // Writing through a plain descriptor bypasses the store, which has to discover the fragment in
  // the file; O_APPEND puts it after the complete record.
  const int fd = ::open((dir / cierres::ARCHIVO).c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, sellado.data(), sellado.size() / 2), static_cast<ssize_t>(sellado.size() / 2));
  ::close(fd);

  // The fragment is no error for the reader: the PREPARADO step still comes back, and the
  // half-written COMPLETADO does not.
  auto cortado = cierres::leer_de(*tienda, OP);
  ASSERT_TRUE(cortado.ok()) << cortado.error();
  ASSERT_EQ(cortado->size(), 1u);
  EXPECT_EQ(cortado->front().paso, cierres::PREPARADO);

  ASSERT_TRUE(cierres::marcar_simple(*tienda, OP, cierres::MOVIMIENTO_GUARDADO).ok());
  auto despues = cierres::leer_de(*tienda, OP);
  ASSERT_TRUE(despues.ok()) << despues.error();
  const auto fresco = cierres::leer_de(*Tienda::crear(dir, prueba::clave_fija()), OP);
  ASSERT_TRUE(fresco.ok());
  EXPECT_EQ(*despues, *fresco);
  // Agreement with the fresh store is not enough, since both could be wrong alike; the count and
  // the last step fix what the journal must hold.
  ASSERT_EQ(despues->size(), 2u);
  EXPECT_EQ(despues->back().paso, cierres::MOVIMIENTO_GUARDADO);
}

}  // namespace
