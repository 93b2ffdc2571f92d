/*
 * Tests stored movements at three levels: the check on amount and texts, the functions that record
 * one movement or take in a batch, and the commands of a station. A movement is known by its
 * station and id together, so repeating it must not store it twice. The batch tests put the intake
 * through bad items, injected disk faults and two simultaneous threads, then read the log back to
 * see what was kept. Where times matter the clock is replaced first, so that expected times can be
 * written down exactly. The command tests also follow a refusal into the audit trail.
 */
#include "movimientos.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "apoyo/estacion.hpp"
#include "base/hex.hpp"
#include "base/reloj.hpp"
#include "base/texto.hpp"
#include "prueba_comun.hpp"

namespace {

using movimientos::Ingesta;
using movimientos::Movimiento;
using movimientos::MovimientoEntrante;
using prueba::ConDirectorio;

// Two stations with ids of equal length, used to show that the same movement id may exist once
// under each.
const std::string CAJA_A(64, 'a');
const std::string CAJA_B(64, 'b');
const std::string ID1 = "0123456789abcdef0123456789abcdef";
const std::string ID2 = "fedcba9876543210fedcba9876543210";
constexpr std::uint64_t AHORA = 1765000000000;  // 2025-12-06

// The time is captured by value because the clock function outlives this call; the clock then
// stands still until it is set again.
void fijar_ahora(std::uint64_t ms) {
  reloj::fijar_reloj([ms] { return reloj::Instante(std::chrono::milliseconds(ms)); });
}

// Pads with zeros to 32 hexadecimal digits, so 3 gives 31 zeros and a 3. The buffer has one more
// byte for the terminator.
std::string id_n(int n) {
  char b[33];
  std::snprintf(b, sizeof b, "%032x", n);
  return b;
}

// Returns a copy in the order of the log, so an earlier result does not change with later appends.
std::vector<Movimiento> guardados(const almacen::Almacen& a) { return *movimientos::leer(a); }

TEST(Movimientos, Validez) {
  const std::string cuarenta = "Transferencia bancaria con débito ñandúe";  // 40 characters, more bytes
  ASSERT_EQ(texto::caracteres(cuarenta), 40u);
  ASSERT_GT(cuarenta.size(), 40u);
  // An empty error means the row is valid. The last row breaks two rules at once and fixes which
  // is reported: the amount comes before the texts.
  struct Caso {
    std::int64_t monto;
    std::string medio, origen, error;
  } casos[] = {
      {1, "", "", ""},
      {9007199254740991, cuarenta, cuarenta, ""},
      {0, "", "", "el importe tiene que ser mayor que cero"},
      {-5, "", "", "el importe tiene que ser mayor que cero"},
      {9007199254740992, "", "", "el importe está fuera del rango exacto admitido"},
      {100, cuarenta + "x", "", "medio u origen fuera de rango"},
      {100, "", cuarenta + "é", "medio u origen fuera de rango"},
      {0, cuarenta + "x", "", "el importe tiene que ser mayor que cero"},
  };
  for (const auto& c : casos) {
    auto r = movimientos::valido(c.monto, c.medio, c.origen);
    EXPECT_EQ(r.ok() ? "" : r.error(), c.error) << c.monto << " " << c.medio;
  }
}

// Recording is repeatable: the same station and id with the same content gives back the stored
// movement, and with other content it fails.
TEST_F(ConDirectorio, MovimientoUnaVezPorCajaEId) {
  fijar_ahora(AHORA);
  auto primero = movimientos::registrar_con_id(*tienda, ID1, CAJA_A, "Caja 1", "ARS", 1500, "Efectivo", "caja");
  ASSERT_TRUE(primero.ok()) << primero.error();
  EXPECT_EQ(primero->ocurrido_en, AHORA);
  EXPECT_EQ(primero->registrado_en, AHORA);

  // The same pair again, later and under another station name: the stored one, nothing appended.
  fijar_ahora(AHORA + 60000);
  // The station name is not part of the comparison, so a renamed station can still repeat its
  // request.
  auto otra_vez = movimientos::registrar_con_id(*tienda, ID1, CAJA_A, "Caja renombrada", "ARS", 1500, "Efectivo", "caja");
  ASSERT_TRUE(otra_vez.ok()) << otra_vez.error();
  // The equality includes the recording time. The clock has moved on a minute, so a movement
  // written anew would differ here.
  EXPECT_EQ(*otra_vez, *primero);
  EXPECT_EQ(guardados(*tienda).size(), 1u);

  // Each row changes a single field of the stored movement, which shows that each of the four is
  // compared by itself.
  struct Conflicto {
    const char* que;
    std::int64_t monto;
    const char *medio, *origen, *moneda;
  } conflictos[] = {
      {"importe", 1501, "Efectivo", "caja", "ARS"},
      {"medio", 1500, "QR", "caja", "ARS"},
      {"origen", 1500, "Efectivo", "mostrador", "ARS"},
      {"moneda", 1500, "Efectivo", "caja", "USD"},
  };
  for (const auto& c : conflictos) {
    auto r = movimientos::registrar_con_id(*tienda, ID1, CAJA_A, "Caja 1", c.moneda, c.monto, c.medio, c.origen);
    ASSERT_FALSE(r.ok()) << c.que;
    EXPECT_EQ(r.error(), "ese identificador ya pertenece a otro movimiento") << c.que;
  }

  // The same id under another station is another movement.
  auto otra_caja = movimientos::registrar_con_id(*tienda, ID1, CAJA_B, "Caja 2", "USD", 99, "QR", "");
  ASSERT_TRUE(otra_caja.ok()) << otra_caja.error();
  // Besides the new movement this covers the four conflicts above: had one of them been appended,
  // there would be more than two.
  EXPECT_EQ(guardados(*tienda).size(), 2u);
}

TEST_F(ConDirectorio, MovimientoConIdentificadorInvalido) {
  // One digit short, one digit too many, a letter outside hexadecimal, a leading space at the
  // right length, and nothing at all.
  const std::string invalidos[] = {ID1.substr(1), ID1 + "0", "0123456789abcdef0123456789abcdeg",
                                   " 123456789abcdef0123456789abcdef", ""};
  for (const auto& id : invalidos) {
    auto r = movimientos::registrar_con_id(*tienda, id, CAJA_A, "Caja 1", "ARS", 100, "Efectivo", "caja");
    ASSERT_FALSE(r.ok()) << id;
    EXPECT_EQ(r.error(), "el identificador del movimiento no es válido") << id;
  }
  // The amount is checked first.
  auto r = movimientos::registrar_con_id(*tienda, "corto", CAJA_A, "Caja 1", "ARS", 0, "Efectivo", "caja");
  EXPECT_EQ(r.error(), "el importe tiene que ser mayor que cero");
  EXPECT_TRUE(guardados(*tienda).empty());
}

// A bad item does not stop the batch: the call succeeds and sorts each item into accepted,
// repeated or rejected, here 3 + 2 + 5 for ten items.
TEST_F(ConDirectorio, IngestaReparteCadaItem) {
  fijar_ahora(AHORA);
  ASSERT_TRUE(movimientos::registrar_con_id(*tienda, ID1, CAJA_B, "Caja 2", "ARS", 700, "Efectivo", "caja").ok());
  // The central station's own movement under the same id does not make the terminal's a duplicate.
  ASSERT_TRUE(movimientos::registrar_con_id(*tienda, ID2, CAJA_A, "Central", "ARS", 700, "Efectivo", "caja").ok());

  // The first item asks for 9999 where 700 is stored and still counts as a duplicate: unlike
  // registrar_con_id, the intake does not treat different content as a conflict.
  const std::vector<MovimientoEntrante> lote = {
      {ID1, 9999, "Efectivo", "caja", AHORA - 1000},               // stored already for this terminal
      {ID2, 300, "QR", "caja", movimientos::OCURRIDO_MINIMO},      // new for this terminal
      {ID2, 300, "QR", "caja", AHORA},                             // repeated within the batch
      {id_n(3), 400, "Débito", "", movimientos::OCURRIDO_MINIMO - 1},  // before 2020
      {id_n(3), 400, "Débito", "", AHORA + movimientos::ADELANTO_MAXIMO},  // the same id, now valid
      {id_n(4), 400, "Débito", "", AHORA + movimientos::ADELANTO_MAXIMO + 1},  // too far ahead
      {id_n(5), 0, "Efectivo", "", AHORA},                         // no amount
      {id_n(6), 100, std::string(41, 'm'), "", AHORA},              // medio too long
      {"ABCDEF0123456789ABCDEF012345678", 100, "", "", AHORA},       // 31 characters
      {"ABCDEF0123456789ABCDEF0123456789", 100, "", "", AHORA},      // upper case reads as hexadecimal
  };
  auto r = movimientos::ingerir(*tienda, CAJA_B, "Caja 2", "ARS", lote);
  ASSERT_TRUE(r.ok()) << r.error();
  // id_n(3) is both accepted and rejected: its first item has an invalid time, and a rejected item
  // does not use up its id, so the later valid one gets in.
  EXPECT_EQ(r->aceptados, (std::vector<std::string>{ID2, id_n(3), "ABCDEF0123456789ABCDEF0123456789"}));
  EXPECT_EQ(r->duplicados, (std::vector<std::string>{ID1, ID2}));
  EXPECT_EQ(r->rechazados, (std::vector<std::string>{id_n(3), id_n(4), id_n(5), id_n(6),
                                                     "ABCDEF0123456789ABCDEF012345678"}));

  const auto todos = guardados(*tienda);
  // Two movements recorded beforehand plus the three accepted, so index 2 is the first item of the
  // batch that was stored.
  ASSERT_EQ(todos.size(), 5u);
  // The time of occurrence is the one sent with the item, while the recording time comes from the
  // clock of the receiving side.
  const Movimiento esperado{ID2, 300, "QR", "caja", movimientos::OCURRIDO_MINIMO, AHORA, CAJA_B, "Caja 2", "ARS"};
  EXPECT_EQ(todos[2], esperado);

  // The same batch again: nothing new.
  auto otra = movimientos::ingerir(*tienda, CAJA_B, "Caja 2", "ARS", lote);
  ASSERT_TRUE(otra.ok());
  EXPECT_TRUE(otra->aceptados.empty());
  // On the resend the three accepted ids join the two earlier duplicates. The five rejected items
  // stay rejected and add nothing here.
  EXPECT_EQ(otra->duplicados.size(), 5u);
  EXPECT_EQ(guardados(*tienda).size(), 5u);

  auto vacio = movimientos::ingerir(*tienda, CAJA_B, "Caja 2", "ARS", {});
  ASSERT_TRUE(vacio.ok());
  EXPECT_EQ(*vacio, Ingesta{});
}

// The batch goes to disk in one append: a failed write takes none of it; a crash in the middle
// keeps the items it wrote whole. Either way the resend stores each item exactly once.
TEST_F(ConDirectorio, IngestaCortadaPorElDiscoSeRetomaSinRepetir) {
  fijar_ahora(AHORA);
  const std::vector<MovimientoEntrante> lote = {{id_n(1), 100, "", "", AHORA}, {id_n(2), 200, "", "", AHORA},
                                                {id_n(3), 300, "", "", AHORA}};
  const Movimiento primero{id_n(1), 100, "", "", AHORA, AHORA, CAJA_B, "Caja 2", "ARS"};
  // The sealed size of the first item is measured so that the crash can be placed just past its
  // end.
  const std::size_t un_registro = tienda->cifrar(movimientos::ETIQUETA, registro::a_texto(primero))->size();
  struct Caso {
    const char* que;
    almacen::sonda::Falla falla;
    // Bytes that reach the file before the fault. With un_registro + 7 the first record is whole
    // and the second is cut after 7 bytes.
    std::size_t escritos;
    std::vector<std::string> duplicados, aceptados;
  };
  const Caso casos[] = {
      {"a failed write", almacen::sonda::Falla::escribir, 0, {}, {id_n(1), id_n(2), id_n(3)}},
      {"a failed flush", almacen::sonda::Falla::confirmar, 0, {}, {id_n(1), id_n(2), id_n(3)}},
      {"a crash after the first item", almacen::sonda::Falla::caer, un_registro + 7, {id_n(1)}, {id_n(2), id_n(3)}},
  };
  // Each case from its own station, so that the same ids are new again; the log only grows.
  char caja = 'c';
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    // The station id keeps the length of CAJA_B, with which the record was measured; another
    // length could change the record's size and move the crash point.
    const std::string terminal(CAJA_B.size(), caja++);
    const auto de_la_caja = [&] {
      std::vector<std::string> ids;
      for (const auto& m : guardados(*tienda))
        if (m.terminal_id == terminal) ids.push_back(m.id);
      return ids;
    };
    almacen::sonda::armar(c.falla, 1, c.escritos);
    auto r = movimientos::ingerir(*tienda, terminal, "Caja 2", "ARS", lote);
    // Disarmed before anything else is done, so the reading and the resend below run without
    // faults.
    almacen::sonda::desarmar();
    // The batch is reported as failed even when its first item was kept, so the sender has to send
    // it whole again.
    ASSERT_FALSE(r.ok());
    // What survived the fault is exactly what the resend must report as duplicates; the same list
    // is used for both checks.
    ASSERT_EQ(de_la_caja(), c.duplicados);

    // After the crash this call also has to append past the fragment of the second record.
    auto otra = movimientos::ingerir(*tienda, terminal, "Caja 2", "ARS", lote);
    ASSERT_TRUE(otra.ok()) << otra.error();
    EXPECT_EQ(otra->duplicados, c.duplicados);
    EXPECT_EQ(otra->aceptados, c.aceptados);
    // Order and number are both checked: a repeated item would make the list longer.
    EXPECT_EQ(de_la_caja(), (std::vector<std::string>{id_n(1), id_n(2), id_n(3)}));
  }
}

// Two copies of one batch arrive at once. The clock, read once per batch right after the log,
// waits for the other intake to get there too: without a lock held from the read to the appends
// both find the log empty and both store every item.
TEST_F(ConDirectorio, DosIngestasDelMismoLoteCuentanUnaVez) {
  std::mutex m;
  std::condition_variable cv;
  int llegados = 0;
  reloj::fijar_reloj([&] {
    std::unique_lock<std::mutex> l(m);
    ++llegados;
    cv.notify_all();
    // The wait has a limit because, with the lock held, the second intake cannot reach the clock
    // while the first is in it. After 300 ms the first one goes on alone instead of hanging.
    cv.wait_for(l, std::chrono::milliseconds(300), [&] { return llegados >= 2; });
    return reloj::Instante(std::chrono::milliseconds(AHORA));
  });
  std::vector<MovimientoEntrante> lote;
  for (int i = 0; i < 20; ++i) lote.push_back({id_n(i), 100 + i, "Efectivo", "caja", AHORA});

  // Both start as failures, so a thread that never stored its result would be noticed by the
  // checks below.
  Resultado<Ingesta> r1 = fallo(""), r2 = fallo("");
  std::thread a([&] { r1 = movimientos::ingerir(*tienda, CAJA_B, "Caja 2", "ARS", lote); });
  std::thread b([&] { r2 = movimientos::ingerir(*tienda, CAJA_B, "Caja 2", "ARS", lote); });
  // The results are written by the threads, so they may be read only after both joins.
  a.join();
  b.join();
  ASSERT_TRUE(r1.ok()) << r1.error();
  ASSERT_TRUE(r2.ok()) << r2.error();
  // Only the sums are fixed, since either thread may come first: 20 accepted and 20 repeated
  // between the two.
  EXPECT_EQ(r1->aceptados.size() + r2->aceptados.size(), lote.size());
  EXPECT_EQ(r1->duplicados.size() + r2->duplicados.size(), lote.size());
  EXPECT_EQ(guardados(*tienda).size(), lote.size());
}

// Goes through the commands as a station would. The reply to a recording carries the new id and
// the number of movements stored so far.
TEST(MovimientosComandos, RegistrarYListar) {
  Estacion e;
  EXPECT_TRUE(e.ok("listar_movimientos").empty());

  auto recibo = e.ok("registrar_movimiento", {{"montoCentavos", 2500}, {"medio", "Efectivo"}, {"origen", "fondo"}});
  ASSERT_TRUE(recibo.is_object());
  EXPECT_EQ(recibo["guardados"], 1);
  const std::string id = recibo["id"];
  EXPECT_EQ(id.size(), 32u);
  EXPECT_TRUE(hex::de_hex(id).has_value());

  // A cashier may register one too; the count is of every stored movement.
  e.crear("beto", "cajero", "246813579024");
  e.entrar("246813579024");
  EXPECT_EQ(e.ok("registrar_movimiento", {{"montoCentavos", 10}, {"medio", ""}, {"origen", ""}})["guardados"], 2);

  auto lista = e.ok("listar_movimientos");
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[1]["id"], id);  // newest first
  EXPECT_EQ(lista[1]["monto_centavos"], 2500);
  // The station id and the currency are not among the arguments; they are filled in on the
  // receiving side.
  EXPECT_EQ(lista[1]["terminal_id"], e.terminal_id());
  EXPECT_EQ(lista[1]["moneda"], "ARS");
  EXPECT_EQ(lista[0]["monto_centavos"], 10);
}

// A refused request leaves two audit events, the start with the data asked for and the failure
// with its reason, tied together by the request id. No movement is stored.
TEST(MovimientosComandos, RechazoAuditadoSinGuardar) {
  Estacion e;
  // Counted beforehand because setting up the station may already have left events; the new ones
  // are found from this index on.
  const auto antes = e.auditoria().size();
  EXPECT_EQ(e.error("registrar_movimiento", {{"montoCentavos", 0}, {"medio", "Efectivo"}, {"origen", "caja"}}),
            "el importe tiene que ser mayor que cero");
  const auto ev = e.auditoria();
  ASSERT_EQ(ev.size(), antes + 2);
  EXPECT_EQ(ev[antes].fase, "iniciada");
  EXPECT_EQ(ev[antes].accion, "registrar");
  EXPECT_EQ(ev[antes].entidad, "movimiento");
  // No movement id exists yet when the attempt is noted, so "nuevo" takes its place.
  EXPECT_EQ(ev[antes].entidad_id, "nuevo");
  // The audited data has its keys in alphabetical order and the amount under monto_centavos,
  // unlike the montoCentavos of the request.
  EXPECT_EQ(ev[antes].datos_canonicos, R"({"medio":"Efectivo","monto_centavos":0,"origen":"caja"})");
  EXPECT_EQ(ev[antes + 1].fase, "fallida");
  EXPECT_EQ(ev[antes + 1].datos_canonicos, R"({"error":"el importe tiene que ser mayor que cero"})");
  EXPECT_EQ(ev[antes].solicitud_id, ev[antes + 1].solicitud_id);
  EXPECT_TRUE(e.ok("listar_movimientos").empty());

  // With the session closed both commands are refused. The amount of 5 would be valid, so the
  // refusal cannot come from the arguments.
  e.ok("cerrar_sesion");
  for (const char* comando : {"registrar_movimiento", "listar_movimientos"})
    EXPECT_EQ(e.error(comando, {{"montoCentavos", 5}, {"medio", ""}, {"origen", ""}}),
              "no hay sesión abierta en este equipo");
}

}  // namespace
