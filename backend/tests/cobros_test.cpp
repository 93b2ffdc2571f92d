/*
 * Checks how a charge is recorded, from the start of an operation to the evidence that it was
 * paid. An operation is kept as a log of versions, and evidences and provider answers have a log
 * each; the fixture counts records in all three, so a test can prove that a refusal wrote nothing.
 * A mark needs the current version in hand, so tests carry on with the copy that `marcar` returns.
 * A terminal's answer is stored first and judged afterwards, and evidence follows only if it fits
 * the operation. The last tests use a terminal that counts its charges to show that a recorded
 * payment is not charged again.
 */
#include "cobros.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "almacen.hpp"
#include "apoyo/almacen_prueba.hpp"
#include "base/reloj.hpp"

namespace {

using cobros::Autorizacion;
using cobros::EvidenciaCobro;
using cobros::EventoProveedor;
using cobros::OperacionCobro;

// 32 hexadecimal digits, as the identifier check requires. Helpers use it by default, so calling
// `iniciar()` twice in a test resumes the same operation.
constexpr const char* ID = "0123abcd0123abcd0123abcd0123abcd";
constexpr const char* USUARIO = "usuario-1";
constexpr const char* ESTACION = "estacion-1";

// Each test gets its own store and so starts with three empty logs.
class Cobros : public ::testing::Test {
 protected:
  // The failure probe and the source of random bytes are global to the process. They are put back
  // here because this also runs when an ASSERT ends a test early; left set, they would make later
  // tests fail to write or repeat identifiers.
  void TearDown() override {
    almacen::sonda::desarmar();
    reloj::fijar_azar({});
  }

  // The last argument says whether the payment goes through a terminal. It follows from the
  // method: "Efectivo" gives false and anything else true, which is the combination the start
  // checks accept.
  Resultado<OperacionCobro> iniciar(const std::string& medio = "Débito", std::int64_t monto = 1000,
                                    const std::string& id = ID) {
    return cobros::iniciar_operacion(*a, id, monto, "ARS", medio, USUARIO, ESTACION, medio != "Efectivo");
  }
  // For tests that need an operation and do not study its start. A failure is recorded and an
  // empty operation returned, so the test goes on and its later checks fail too.
  OperacionCobro nueva(const std::string& medio = "Débito", std::int64_t monto = 1000, const std::string& id = ID) {
    auto r = iniciar(medio, monto, id);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : OperacionCobro{};
  }
  // Use the returned version for the next mark: the one passed in is out of date once this has
  // written, and marking from it again is refused.
  OperacionCobro marcar(const OperacionCobro& o, std::string_view estado, std::string_view nota = "nota") {
    auto r = cobros::marcar_operacion(*a, o, estado, nota);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : OperacionCobro{};
  }
  // Counts the versions of all operations together, so tests compare it with a count taken just
  // before. A log that was not written yet counts as 0.
  std::size_t versiones() { return a->leer<OperacionCobro>(cobros::ARCHIVO_OPERACIONES, cobros::ETIQUETA_OPERACION)->size(); }
  std::size_t evidencias() { return a->leer<EvidenciaCobro>(cobros::ARCHIVO_EVIDENCIAS, cobros::ETIQUETA_EVIDENCIA)->size(); }
  std::size_t eventos() { return a->leer<EventoProveedor>(cobros::ARCHIVO_EVENTOS, cobros::ETIQUETA_EVENTO)->size(); }
  // Every plaintext of a log, as stored.
  std::vector<std::string> claros(std::string_view archivo, std::string_view etiqueta) {
    std::vector<std::string> salida;
    EXPECT_TRUE(a->recorrer(archivo, etiqueta, [&](std::string_view c) { salida.emplace_back(c); }).ok());
    return salida;
  }

  AlmacenDePrueba a;
};

// An approved debit answer for the operation `nueva()` makes.
Autorizacion aprobada(const std::string& id_externo = "sim_0123abcd_00112233445566ff") {
  return Autorizacion{"simulador", id_externo, true,  "",     1000, "ARS", "visa", "debito", "5556", "004211",
                      "contactless", "mostrador-ñandú"};
}

// ---- the operation ----

TEST_F(Cobros, LosChequeosDelInicioEnSuOrden) {
  struct Caso {
    const char* id;
    std::int64_t monto;
    const char* moneda;
    const char* medio;
    bool por_terminal;
    const char* error;  // empty: started
  };
  // Several rows have more than one fault, to show which wins. The empty identifier comes with
  // amount 0 and "ars", and the identifier answers; amount 0 with "ars" answers for the amount.
  // The largest amount is 9007199254740991, that is 2^53 - 1, and one more is refused before its
  // lower-case currency is looked at.
  const Caso casos[] = {
      {"0123abcd0123abcd0123abcd0123abc", 1000, "ARS", "Efectivo", false, "el identificador de la operación no es válido"},
      {"0123abcd0123abcd0123abcd0123abcde", 1000, "ARS", "Efectivo", false, "el identificador de la operación no es válido"},
      {"0123abcd0123abcd0123abcd0123abcg", 1000, "ARS", "Efectivo", false, "el identificador de la operación no es válido"},
      {"", 0, "ars", "efectivo", false, "el identificador de la operación no es válido"},
      {"0123ABCD0123abcd0123abcd0123ABCD", 1000, "ARS", "Efectivo", false, ""},
      {"10000000000000000000000000000000", 0, "ars", "Efectivo", false, "el importe tiene que ser mayor que cero"},
      {"10000000000000000000000000000001", -1, "ARS", "Efectivo", false, "el importe tiene que ser mayor que cero"},
      {"10000000000000000000000000000002", 9007199254740991, "ARS", "Efectivo", false, ""},
      {"10000000000000000000000000000003", 9007199254740992, "ars", "Efectivo", false,
       "el importe está fuera del rango exacto admitido"},
      {"10000000000000000000000000000004", 1, "ars", "Efectivo", false, "la moneda de la operación no es válida"},
      {"10000000000000000000000000000005", 1, "USD", "efectivo", false, "el medio de pago no es válido"},
      {"10000000000000000000000000000006", 1, "EUR", "Efectivo", true, "el efectivo no pasa por el terminal"},
      {"10000000000000000000000000000007", 1, "EUR", "QR", false,
       "hace falta un terminal de pago configurado para cobrar sin efectivo"},
      {"10000000000000000000000000000008", 1, "EUR", "Crédito", true, ""},
  };
  for (const auto& c : casos) {
    // Accepted rows add to the same log, so the count is taken again for each row.
    const auto antes = versiones();
    auto r = cobros::iniciar_operacion(*a, c.id, c.monto, c.moneda, c.medio, USUARIO, ESTACION, c.por_terminal);
    // Looks at the first character: an empty text means the row expects the operation to start.
    if (*c.error) {
      ASSERT_FALSE(r.ok()) << c.id;
      EXPECT_EQ(r.error(), c.error) << c.id;
      EXPECT_EQ(versiones(), antes) << c.id;
    } else {
      ASSERT_TRUE(r.ok()) << c.id << ": " << r.error();
      EXPECT_EQ(r->id, c.id);  // kept exactly as received, letter case included
      EXPECT_EQ(r->estado, "pendiente");
      EXPECT_EQ(r->observacion, "");
      // Both times are equal at the start, and a later mark changes only `actualizado_en`.
      EXPECT_EQ(r->creado_en, r->actualizado_en);
      EXPECT_EQ(versiones(), antes + 1);
    }
  }
}

// Starting again with a known identifier is how a client resumes after losing the answer, so it
// must give back the stored operation and not a new one.
TEST_F(Cobros, ReanudarDevuelveLoGuardadoYOtroCampoSeRechaza) {
  // Taken as far as "registrado" to show that resuming does not put the state back to "pendiente".
  OperacionCobro o = marcar(marcar(nueva(), "verificado"), "registrado");
  const auto n = versiones();
  // The same fields resume it as it stands, whatever its state, writing nothing.
  auto r = iniciar();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, o);
  EXPECT_EQ(versiones(), n);

  struct Cambio {
    std::int64_t monto;
    const char* moneda;
    const char* medio;
    const char* usuario;
    const char* estacion;
  };
  // One field differs in each row. The values are valid in themselves, so they pass the checks at
  // the start and the refusal can only come from the comparison with the stored operation.
  const Cambio cambios[] = {{1001, "ARS", "Débito", USUARIO, ESTACION},
                            {1000, "USD", "Débito", USUARIO, ESTACION},
                            {1000, "ARS", "Crédito", USUARIO, ESTACION},
                            {1000, "ARS", "Débito", "otro-usuario", ESTACION},
                            {1000, "ARS", "Débito", USUARIO, "otra-estacion"}};
  for (const auto& c : cambios) {
    auto x = cobros::iniciar_operacion(*a, ID, c.monto, c.moneda, c.medio, c.usuario, c.estacion, true);
    ASSERT_FALSE(x.ok());
    EXPECT_EQ(x.error(), "ese identificador ya pertenece a otra operación");
  }
  // The checks run before the look-up: a card operation without a terminal in effect.
  auto sin = cobros::iniciar_operacion(*a, ID, 1000, "ARS", "Débito", USUARIO, ESTACION, false);
  EXPECT_EQ(sin.error(), "hace falta un terminal de pago configurado para cobrar sin efectivo");
  EXPECT_EQ(versiones(), n);
}

TEST_F(Cobros, LaMaquinaDeEstados) {
  const std::string invalido = "el estado de la operación no es válido";
  const std::string prohibida = "la transición de estado de la operación no es válida";
  // Reaches each state by allowed marks, on its own operation.
  int siguiente = 0;
  // Builds a new operation for each row and brings it to the wanted state. Since `marcar` leaves
  // the note "nota", the mark under test has to bring another note.
  auto en_estado = [&](const std::string& estado) {
    char id[33];
    // Pads the counter with zeros to 32 digits, a valid identifier that is different each time.
    // The buffer has one byte more for the terminator.
    std::snprintf(id, sizeof id, "%032d", ++siguiente);
    OperacionCobro o = nueva("QR", 500, id);
    // "registrado" can only be reached through "verificado", so both states share this step.
    if (estado == "verificado" || estado == "registrado") o = marcar(o, "verificado");
    if (estado == "registrado") o = marcar(o, "registrado");
    if (estado == "observado_sin_confirmar") o = marcar(o, "observado_sin_confirmar");
    return o;
  };
  struct Caso {
    const char* desde;
    const char* hacia;
    std::string error;  // empty: allowed
  };
  // Each of the four states is tried against all four, plus one misspelt target. "pendiente" as a
  // target is an invalid state and not a forbidden transition, whatever the start. Staying in the
  // same state is allowed for "observado_sin_confirmar" and "registrado", which take new notes,
  // but not for "verificado".
  const Caso casos[] = {
      {"pendiente", "pendiente", invalido},
      {"pendiente", "verificado", ""},
      {"pendiente", "observado_sin_confirmar", ""},
      {"pendiente", "registrado", prohibida},
      {"pendiente", "Verificado", invalido},
      {"observado_sin_confirmar", "pendiente", invalido},
      {"observado_sin_confirmar", "verificado", ""},
      {"observado_sin_confirmar", "observado_sin_confirmar", ""},
      {"observado_sin_confirmar", "registrado", prohibida},
      {"verificado", "pendiente", invalido},
      {"verificado", "verificado", prohibida},
      {"verificado", "observado_sin_confirmar", prohibida},
      {"verificado", "registrado", ""},
      {"registrado", "pendiente", invalido},
      {"registrado", "verificado", prohibida},
      {"registrado", "observado_sin_confirmar", prohibida},
      {"registrado", "registrado", ""},
  };
  for (const auto& c : casos) {
    OperacionCobro o = en_estado(c.desde);
    ASSERT_EQ(o.estado, c.desde);
    const auto n = versiones();
    // The note must differ from the stored one: the same state with the same note writes nothing,
    // and the two rows that stay in their state would then miss the expected new version.
    auto r = cobros::marcar_operacion(*a, o, c.hacia, "otra nota");
    const std::string donde = std::string(c.desde) + " -> " + c.hacia;
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << donde << ": " << r.error();
      EXPECT_EQ(r->estado, c.hacia) << donde;
      EXPECT_EQ(r->observacion, "otra nota") << donde;
      EXPECT_EQ(versiones(), n + 1) << donde;
      // Only the state, the note and the time change.
      OperacionCobro esperado = o;
      esperado.estado = c.hacia;
      esperado.observacion = "otra nota";
      esperado.actualizado_en = r->actualizado_en;
      EXPECT_EQ(*r, esperado) << donde;
      // The version returned must also be the one the log now gives as current.
      EXPECT_EQ(*cobros::operacion_actual(*a, o.id), std::optional(*r)) << donde;
    } else {
      ASSERT_FALSE(r.ok()) << donde;
      EXPECT_EQ(r.error(), c.error) << donde;
      EXPECT_EQ(versiones(), n) << donde;
    }
  }
}

TEST_F(Cobros, LaMismaNotaNoEscribeYLaLargaSeCorta) {
  OperacionCobro o = marcar(marcar(nueva(), "verificado"), "registrado", "venta, movimiento y stock guardados");
  auto n = versiones();
  // Nothing is written, so the stored version comes back with its old time, and `o` can still be
  // used for the next mark.
  auto igual = cobros::marcar_operacion(*a, o, "registrado", "venta, movimiento y stock guardados");
  EXPECT_EQ(*igual, o);
  EXPECT_EQ(versiones(), n);
  // The state stays and only the note changes, which is enough for a new version.
  o = marcar(o, "registrado", "cierre recuperado y verificado");
  EXPECT_EQ(versiones(), ++n);

  // A new error text on a failed retry is a new version.
  OperacionCobro p = marcar(nueva("QR", 700, "ffffffffffffffffffffffffffffffff"), "observado_sin_confirmar", "primero");
  p = marcar(p, "observado_sin_confirmar", "segundo");
  EXPECT_EQ(p.observacion, "segundo");

  // 200 characters of two bytes each: 160 characters are kept (320 bytes), and the same long
  // text never matches the stored cut, so it writes again.
  std::string larga;
  // "é" takes two bytes in UTF-8, so this is 400 bytes long. A limit counted in bytes would keep
  // 80 characters and fail the next comparison.
  for (int i = 0; i < 200; ++i) larga += "é";
  n = versiones();
  p = marcar(p, "observado_sin_confirmar", larga);
  EXPECT_EQ(p.observacion, larga.substr(0, 320));
  p = marcar(p, "observado_sin_confirmar", larga);
  EXPECT_EQ(versiones(), n + 2);
}

// The time of the last change serves as the version number: a mark is taken only if the caller's
// copy has the same one as the log.
TEST_F(Cobros, UnaInstantaneaViejaOAusenteSeRechaza) {
  OperacionCobro o = nueva();
  OperacionCobro vieja = o;
  // One millisecond later than the stored time, not earlier: any difference is refused, not only
  // an older copy.
  vieja.actualizado_en += 1;
  EXPECT_EQ(cobros::marcar_operacion(*a, vieja, "verificado", "x").error(), "la operación cambió mientras se verificaba");
  // The returned version is dropped on purpose, which leaves `o` as a copy from before this mark.
  marcar(o, "observado_sin_confirmar");
  EXPECT_EQ(cobros::marcar_operacion(*a, o, "verificado", "x").error(), "la operación cambió mientras se verificaba");
  OperacionCobro otra = o;
  // With an unknown identifier there is no time to compare, and the answer says that the operation
  // does not exist.
  otra.id = "99999999999999999999999999999999";
  EXPECT_EQ(cobros::marcar_operacion(*a, otra, "verificado", "x").error(), "la operación no existe");
}

// ---- cash ----

TEST_F(Cobros, EfectivoUnaSolaVez) {
  OperacionCobro o = nueva("Efectivo", 1000);
  EXPECT_EQ(cobros::verificar_efectivo(*a, o, 999).error(), "el importe recibido no alcanza el total de la operación");
  EXPECT_EQ(evidencias(), 0u);

  // 1500 received for 1000 leaves 500 of change. The evidence keeps all three amounts.
  auto e = cobros::verificar_efectivo(*a, o, 1500);
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(e->operacion_id, ID);
  EXPECT_EQ(e->proveedor, "efectivo");
  // There is no outside payment, so the operation's own identifier takes the place of the external
  // one.
  EXPECT_EQ(e->id_externo, ID);
  EXPECT_EQ(e->estado_externo, "confirmado_por_cajero");
  EXPECT_EQ(e->tipo_pago, "cash");
  EXPECT_EQ(e->monto_centavos, 1000);
  EXPECT_EQ(e->importe_recibido_centavos, 1500);
  EXPECT_EQ(e->cambio_centavos, 500);
  EXPECT_EQ(e->cuotas, 0u);
  EXPECT_EQ(e->id.size(), 32u);

  // The same amount again is the first evidence, nothing appended; another is refused.
  auto otra_vez = cobros::verificar_efectivo(*a, o, 1500);
  EXPECT_EQ(*otra_vez, *e);
  // 1000 would cover the total, but it contradicts the 1500 already recorded, so it is refused.
  EXPECT_EQ(cobros::verificar_efectivo(*a, o, 1000).error(), "la operación ya tiene otro importe recibido");
  EXPECT_EQ(evidencias(), 1u);
  EXPECT_EQ(*cobros::evidencia_de_operacion(*a, ID), std::optional(*e));

  // Exact change.
  auto justo = cobros::verificar_efectivo(*a, nueva("Efectivo", 250, "22222222222222222222222222222222"), 250);
  EXPECT_EQ(justo->cambio_centavos, 0);
}

TEST_F(Cobros, EfectivoRechazosEnSuOrden) {
  OperacionCobro o = nueva("Efectivo", 1000);
  // Only this copy changes and the log still says cash, which shows that the method is taken from
  // the caller's copy.
  OperacionCobro debito = o;
  debito.medio = "Débito";
  // The method is looked at before the amount.
  EXPECT_EQ(cobros::verificar_efectivo(*a, debito, 0).error(), "la evidencia en efectivo no corresponde al medio elegido");
  EXPECT_EQ(cobros::verificar_efectivo(*a, o, 9007199254740992).error(),
            "el importe recibido está fuera del rango exacto admitido");
  // Short and out of range: short wins.
  EXPECT_EQ(cobros::verificar_efectivo(*a, o, -9007199254740992).error(),
            "el importe recibido no alcanza el total de la operación");
  // The operation is taken as the caller holds it: an amount that makes the change overflow.
  OperacionCobro extrema = o;
  // The amount 1 is not below this total, so it passes both checks, and the change would be 1 +
  // 2^63. That is two more than the largest 64-bit value, so the subtraction needs a check of its
  // own.
  extrema.monto_centavos = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(cobros::verificar_efectivo(*a, extrema, 1).error(), "el cambio está fuera de rango");
  EXPECT_EQ(evidencias(), 0u);
}

TEST_F(Cobros, LaPrimeraEvidenciaEnOrdenDeArchivo) {
  // Writes evidence directly, because the log needed here has the same payment under two
  // operations, which the normal path refuses.
  auto poner = [&](const std::string& id, const std::string& op, const std::string& proveedor, const std::string& externo) {
    EvidenciaCobro e;
    e.id = id;
    e.operacion_id = op;
    e.proveedor = proveedor;
    e.id_externo = externo;
    e.verificado_en = 1;
    ASSERT_TRUE(a->agregar(cobros::ARCHIVO_EVIDENCIAS, cobros::ETIQUETA_EVIDENCIA, e).ok());
  };
  // A record without `verificado_en` is unreadable and invisible; without the defaulted keys it reads.
  ASSERT_TRUE(a->agregar_claro(cobros::ARCHIVO_EVIDENCIAS, cobros::ETIQUETA_EVIDENCIA,
                               R"({"id":"0","operacion_id":"op-a","proveedor":"terminal:x","id_externo":"pago-1",)"
                               R"("estado_externo":"","monto_centavos":1,"moneda":"ARS"})")
                  .ok());
  poner("1", "op-a", "terminal:x", "pago-1");
  poner("2", "op-b", "terminal:x", "pago-1");
  poner("3", "op-b", "terminal:y", "pago-1");
  ASSERT_TRUE(a->agregar_claro(cobros::ARCHIVO_EVIDENCIAS, cobros::ETIQUETA_EVIDENCIA,
                               R"({"id":"4","operacion_id":"op-c","proveedor":"terminal:z","id_externo":"pago-9",)"
                               R"("estado_externo":"","monto_centavos":1,"moneda":"ARS","verificado_en":5})")
                  .ok());

  // The readable record that comes first in the file is the one that counts.
  EXPECT_EQ((*cobros::evidencia_existente(*a, "terminal:x", "pago-1", "op-a"))->id, "1");
  // Record "2" does tie this payment to "op-b", but record "1" came first and belongs to "op-a".
  // Stopping at the first match is what keeps a payment with its first operation.
  EXPECT_EQ(cobros::evidencia_existente(*a, "terminal:x", "pago-1", "op-b").error(),
            "ese pago externo ya está asociado a otra operación");
  // The same external identifier under another provider is a separate payment, so record "3" is
  // found without conflict.
  EXPECT_EQ((*cobros::evidencia_existente(*a, "terminal:y", "pago-1", "op-b"))->id, "3");
  // An unknown payment gives an empty optional and not an error.
  EXPECT_FALSE(cobros::evidencia_existente(*a, "terminal:x", "pago-2", "op-a")->has_value());
  // "op-b" has the records "2" and "3", and the earlier one is returned.
  EXPECT_EQ((*cobros::evidencia_de_operacion(*a, "op-b"))->id, "2");
  auto sin_defaults = *cobros::evidencia_de_operacion(*a, "op-c");
  EXPECT_EQ(sin_defaults->tipo_pago, "");
  EXPECT_EQ(sin_defaults->cuotas, 0u);
  EXPECT_FALSE(cobros::evidencia_de_operacion(*a, "op-z")->has_value());
}

TEST_F(Cobros, ResumenDeUnaEvidencia) {
  struct Caso {
    const char* estado_externo;
    const char* presentacion;
    const char* autorizacion;
  };
  // The external state is split at the colons into "aprobada", the presentation and the code. Both
  // separators are needed: "aprobada:chip:" gives "chip" with no code, while "aprobada:chip" gives
  // neither. A fourth part is ignored, and the first word must match in letter case.
  const Caso casos[] = {
      {"aprobada:contactless:004211", "contactless", "004211"},
      {"aprobada:chip:", "chip", ""},
      {"aprobada:chip", "", ""},
      {"aprobada:banda:123:sobra", "banda", "123"},
      {"Aprobada:chip:123", "", ""},
      {"confirmado_por_cajero", "", ""},
      {"", "", ""},
      {"aprobada::", "", ""},
  };
  for (const auto& c : casos) {
    // The card members are the same in all rows and come straight from the evidence, so only the
    // two values taken from the external state vary.
    EvidenciaCobro e;
    e.proveedor = "terminal:stripe";
    e.marca_tarjeta = "visa";
    e.tipo_pago = "credito";
    e.ultimos_cuatro = "4242";
    e.estado_externo = c.estado_externo;
    EXPECT_EQ(cobros::ResumenCobro::de(e),
              (cobros::ResumenCobro{"terminal:stripe", "visa", "credito", "4242", c.autorizacion, c.presentacion}))
        << c.estado_externo;
  }
}

// ---- a terminal's answer ----

TEST_F(Cobros, LaRespuestaSeEscribeConTodasSusClavesEnOrden) {
  // An empty answer still writes its twelve keys, which fixes their names, order and defaults at
  // once.
  EXPECT_EQ(cobros::payload(Autorizacion{}),
            R"({"proveedor":"","id_externo":"","aprobada":false,"motivo":"","monto_centavos":0,"moneda":"",)"
            R"("marca":"","tipo":"","ultimos_cuatro":"","codigo_autorizacion":"","presentacion":"","lector":""})");
  // Only the named members go, and "transaction_data" only inside "point_of_interaction".
  EXPECT_EQ(cobros::payload_minimizado(
                R"({"z":1,"card":{"n":1},"payer":2,"additional_info":3,"metadata":4,)"
                R"("point_of_interaction":{"transaction_data":5,"type":"x"},"b":{"card":6,"transaction_data":7}})"),
            R"({"b":{"card":6,"transaction_data":7},"point_of_interaction":{"type":"x"},"z":1})");
  // The members are removed from an object at the root, so an array passes through with its
  // "card".
  EXPECT_EQ(cobros::payload_minimizado(R"([{"card":1}])"), R"([{"card":1}])");
  // Text that is not JSON gives an empty result and not an error.
  EXPECT_EQ(cobros::payload_minimizado("no es json"), "");
}

TEST_F(Cobros, LosRechazosDeLaRespuestaEnSuOrden) {
  struct Caso {
    const char* nombre;
    const char* medio;
    // A plain function pointer is enough, since these lambdas capture nothing.
    void (*ajustar)(Autorizacion&);
    const char* error;
  };
  // Each row starts from the approved debit answer and changes what its name says. A rejection
  // wins over a wrong amount, and the amount over the currency. The known reason gets its own
  // sentence only in its exact spelling; with capitals it is appended as received. The card type
  // must fit the method, so a debit card is refused for "QR".
  const Caso casos[] = {
      {"efectivo", "Efectivo", [](Autorizacion&) {}, "el cobro con terminal no corresponde al medio elegido"},
      {"sin motivo", "Débito", [](Autorizacion& r) { r.aprobada = false; }, "el emisor rechazó la operación"},
      {"sin fondos", "Débito",
       [](Autorizacion& r) {
         r.aprobada = false;
         r.motivo = "fondos_insuficientes";
       },
       "la tarjeta no tiene fondos suficientes"},
      {"otro motivo", "Débito",
       [](Autorizacion& r) {
         r.aprobada = false;
         r.motivo = "Fondos_Insuficientes";
       },
       "el emisor rechazó la operación: Fondos_Insuficientes"},
      {"rechazo antes que importe", "Débito",
       [](Autorizacion& r) {
         r.aprobada = false;
         r.monto_centavos = 1;
       },
       "el emisor rechazó la operación"},
      {"importe antes que moneda", "Débito",
       [](Autorizacion& r) {
         r.monto_centavos = 999;
         r.moneda = "USD";
       },
       "el terminal autorizó un importe distinto al de la operación"},
      {"moneda", "Débito", [](Autorizacion& r) { r.moneda = "ars"; }, "el terminal autorizó en otra moneda"},
      {"débito con crédito", "Débito", [](Autorizacion& r) { r.tipo = "credito"; },
       "se eligió débito y la tarjeta es de credito"},
      {"qr con débito", "QR", [](Autorizacion&) {}, "se eligió qr y la tarjeta es de debito"},
      {"crédito con prepaga", "Crédito", [](Autorizacion& r) { r.tipo = "prepaga"; },
       "se eligió crédito y la tarjeta es de prepaga"},
  };
  for (const auto& c : casos) {
    // A store for each row, because all of them use one identifier with different methods and a
    // shared log would refuse the later starts. It also makes the single event counted below
    // belong to this row alone.
    AlmacenDePrueba propio;
    OperacionCobro o = *cobros::iniciar_operacion(*propio, ID, 1000, "ARS", c.medio, USUARIO, ESTACION,
                                                  std::string_view(c.medio) != "Efectivo");
    Autorizacion r = aprobada();
    // Applied after the operation has started, so only the answer is wrong and never the stored
    // operation.
    c.ajustar(r);
    auto e = cobros::verificar_terminal(*propio, o, r);
    ASSERT_FALSE(e.ok()) << c.nombre;
    EXPECT_EQ(e.error(), c.error) << c.nombre;
    // The answer is kept all the same, and no evidence is.
    EXPECT_EQ(propio->leer<EventoProveedor>(cobros::ARCHIVO_EVENTOS, cobros::ETIQUETA_EVENTO)->size(), 1u) << c.nombre;
    EXPECT_EQ(propio->leer<EvidenciaCobro>(cobros::ARCHIVO_EVIDENCIAS, cobros::ETIQUETA_EVIDENCIA)->size(), 0u)
        << c.nombre;
  }
}

// Answers are recognised by their content and payments by provider and external identifier; the
// counts keep the two rules apart.
TEST_F(Cobros, UnaRespuestaRepetidaSeGuardaUnaVez) {
  OperacionCobro o = nueva();
  Autorizacion rechazo = aprobada();
  rechazo.aprobada = false;
  rechazo.codigo_autorizacion = "";
  // The same rejection twice gives the same error twice, but only one stored answer.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(cobros::verificar_terminal(*a, o, rechazo).error(), "el emisor rechazó la operación");
  EXPECT_EQ(eventos(), 1u);

  // An earlier rejection does not block the operation. The approval has other content, so it
  // becomes the second event.
  auto primera = cobros::verificar_terminal(*a, o, aprobada());
  ASSERT_TRUE(primera.ok()) << primera.error();
  auto segunda = cobros::verificar_terminal(*a, o, aprobada());
  EXPECT_EQ(*segunda, *primera);
  EXPECT_EQ(eventos(), 2u);
  EXPECT_EQ(evidencias(), 1u);

  // The same payment for another operation is refused, and its (different) answer still kept.
  OperacionCobro otra = nueva("Débito", 1000, "11111111111111111111111111111111");
  Autorizacion misma = aprobada();
  // Another code makes the content differ from the stored approval, so this refused answer must
  // add a third event.
  misma.codigo_autorizacion = "999999";
  EXPECT_EQ(cobros::verificar_terminal(*a, otra, misma).error(), "ese pago externo ya está asociado a otra operación");
  EXPECT_EQ(eventos(), 3u);
  EXPECT_EQ(evidencias(), 1u);

  // The same external identifier from another provider is another payment.
  Autorizacion de_otro = aprobada();
  // The provider is part of what identifies a payment, and with another one the refused operation
  // gets its evidence.
  de_otro.proveedor = "stripe";
  auto e = cobros::verificar_terminal(*a, otra, de_otro);
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(e->proveedor, "terminal:stripe");
  EXPECT_EQ(evidencias(), 2u);
}

// Fixes the exact records written for one answer, so that any change in key order, spelling or
// digest shows up.
TEST_F(Cobros, LaEvidenciaDeUnaRespuestaByteAByte) {
  RelojFijo reloj(1765000000000);
  // Every random byte becomes 0xab, which makes the generated identifiers predictable. `TearDown`
  // restores the source.
  reloj::fijar_azar([](std::span<std::uint8_t> b) {
    for (auto& x : b) x = 0xab;
  });
  OperacionCobro o = nueva();
  ASSERT_TRUE(cobros::verificar_terminal(*a, o, aprobada()).ok());

  // The digest and the sorted payload were computed outside this code (Python's hashlib and json).
  const std::string hash = "548316d43ed60a75f68a696cabaded97223c4dd5575b0855f18eadb5156affbd";
  const std::string minimo =
      "7b226170726f62616461223a747275652c22636f6469676f5f6175746f72697a6163696f6e223a22303034323131222c2269645f65787465"
      "726e6f223a2273696d5f30313233616263645f30303131323233333434353536366666222c226c6563746f72223a226d6f73747261646f72"
      "2dc3b1616e64c3ba222c226d61726361223a2276697361222c226d6f6e656461223a22415253222c226d6f6e746f5f63656e7461766f7322"
      "3a313030302c226d6f7469766f223a22222c2270726573656e746163696f6e223a22636f6e746163746c657373222c2270726f766565646f"
      "72223a2273696d756c61646f72222c227469706f223a2264656269746f222c22756c74696d6f735f63756174726f223a2235353536227d";
  // 16 bytes written in hexadecimal make 32 characters. Event and evidence carry the same
  // identifier only because the random source is fixed.
  std::string id;
  for (int i = 0; i < 16; ++i) id += "ab";
  // The provider is stored with the prefix "terminal:", which keeps it apart from the "efectivo"
  // of cash.
  EXPECT_EQ(claros(cobros::ARCHIVO_EVENTOS, cobros::ETIQUETA_EVENTO),
            std::vector<std::string>{R"({"id":")" + id +
                                     R"(","proveedor":"terminal:simulador","id_externo":"sim_0123abcd_00112233445566ff",)"
                                     R"("payload_minimizado_hex":")" +
                                     minimo + R"(","payload_hash":")" + hash +
                                     R"(","estado_http":0,"recibido_en":1765000000000})"});
  // The external state joins the presentation and the code in the form that `ResumenCobro::de`
  // splits again, and the reader becomes the destination account. The digest is the same as in the
  // event, which ties the evidence to the answer it rests on. Amounts received and charged are
  // equal here, so the change is 0.
  EXPECT_EQ(claros(cobros::ARCHIVO_EVIDENCIAS, cobros::ETIQUETA_EVIDENCIA),
            std::vector<std::string>{
                R"({"id":")" + id + R"(","operacion_id":"0123abcd0123abcd0123abcd0123abcd",)"
                R"("proveedor":"terminal:simulador","id_externo":"sim_0123abcd_00112233445566ff",)"
                R"("estado_externo":"aprobada:contactless:004211","monto_centavos":1000,"moneda":"ARS","cuenta_id":"",)"
                R"("cuenta_destino":"mostrador-ñandú","tipo_pago":"debito","marca_tarjeta":"visa","ultimos_cuatro":"5556",)"
                R"("cuotas":1,"importe_recibido_centavos":1000,"cambio_centavos":0,"payload_hash":")" +
                hash + R"(","verificado_en":1765000000000})"});
}

TEST_F(Cobros, UnFalloAlGuardarElEventoNoDejaEvidencia) {
  OperacionCobro o = nueva();
  // Armed only after the operation exists, since starting it also has to write.
  almacen::sonda::armar(almacen::sonda::Falla::escribir);
  auto e = cobros::verificar_terminal(*a, o, aprobada());
  // Disarmed before the checks, so the failure applies to the call under test alone.
  almacen::sonda::desarmar();
  ASSERT_FALSE(e.ok());
  EXPECT_TRUE(e.error().starts_with("no se pudo escribir")) << e.error();
  // The answer is written before the evidence. If its failure were ignored, an evidence could
  // exist with no stored answer behind it.
  EXPECT_EQ(eventos(), 0u);
  EXPECT_EQ(evidencias(), 0u);
}

// ---- never charge twice ----

// A terminal that counts its charges and answers with a fixed approval.
class TerminalContado : public cobros::TerminalDePago {
 public:
  explicit TerminalContado(int& cobros) : cobros_(cobros) {}
  std::string_view nombre() const override { return "contado"; }
  Resultado<Autorizacion> cobrar(const cobros::SolicitudCobro& s) override {
    ++cobros_;
    // Each charge gets a new identifier, so a second one would show as "pago-2" in the evidence as
    // well as in the counter.
    Autorizacion r = aprobada("pago-" + std::to_string(cobros_));
    // Amount and currency are copied from the request, so the answer passes the checks for any
    // amount. The card type stays "debito", so the operation has to be a debit one.
    r.monto_centavos = s.monto;
    r.moneda = std::string(s.moneda);
    return r;
  }

 private:
  int& cobros_;
};

TEST_F(Cobros, UnaOperacionConEvidenciaNoSeCobraOtraVez) {
  int cobros_hechos = 0, terminales_pedidas = 0;
  // Counts the requests for a terminal apart from the charges, to show that on a retry not even
  // the terminal is opened.
  const cobros::FabricaTerminal fabrica = [&]() -> Resultado<std::unique_ptr<cobros::TerminalDePago>> {
    ++terminales_pedidas;
    return std::unique_ptr<cobros::TerminalDePago>(std::make_unique<TerminalContado>(cobros_hechos));
  };
  OperacionCobro o = nueva();
  auto primera = cobros::cobrar_con_terminal(*a, o, fabrica);
  ASSERT_TRUE(primera.ok()) << primera.error();
  EXPECT_EQ(primera->id_externo, "pago-1");

  // The mark to "verificado" never happened (a failure, a crash): the retry gets the same
  // operation, still "pendiente", and must not charge the card again.
  auto retomada = iniciar();
  ASSERT_EQ(retomada->estado, "pendiente");
  auto segunda = cobros::cobrar_con_terminal(*a, *retomada, fabrica);
  ASSERT_TRUE(segunda.ok()) << segunda.error();
  EXPECT_EQ(*segunda, *primera);
  // Also after a failure was noted on it.
  OperacionCobro observada = marcar(*retomada, "observado_sin_confirmar", "no se pudo confirmar en disco: x");
  EXPECT_EQ(*cobros::cobrar_con_terminal(*a, observada, fabrica), *primera);
  EXPECT_EQ(cobros_hechos, 1);
  // One request for three calls: the evidence is looked up before the factory is used.
  EXPECT_EQ(terminales_pedidas, 1);
  EXPECT_EQ(evidencias(), 1u);
}

TEST_F(Cobros, SinLeerLasEvidenciasNoSeCobra) {
  int cobros_hechos = 0;
  const cobros::FabricaTerminal fabrica = [&]() -> Resultado<std::unique_ptr<cobros::TerminalDePago>> {
    return std::unique_ptr<cobros::TerminalDePago>(std::make_unique<TerminalContado>(cobros_hechos));
  };
  OperacionCobro o = nueva();
  // An evidence log that exists but cannot be read is not "no evidence".
  std::filesystem::create_directory(a.dir.ruta() / cobros::ARCHIVO_EVIDENCIAS);
  auto r = cobros::cobrar_con_terminal(*a, o, fabrica);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("no se pudo leer el registro protegido")) << r.error();
  // The factory would have worked, so the zero shows that the failed read stopped the call before
  // the charge.
  EXPECT_EQ(cobros_hechos, 0);

  // A terminal that fails to charge leaves nothing behind.
  std::filesystem::remove(a.dir.ruta() / cobros::ARCHIVO_EVIDENCIAS);
  // Fails before there is a terminal. The text must reach the caller unchanged, and with no answer
  // received, neither log gets a record.
  const cobros::FabricaTerminal sin_lector = []() -> Resultado<std::unique_ptr<cobros::TerminalDePago>> {
    return fallo("este equipo no tiene terminal de pago configurado");
  };
  EXPECT_EQ(cobros::cobrar_con_terminal(*a, o, sin_lector).error(), "este equipo no tiene terminal de pago configurado");
  EXPECT_EQ(eventos(), 0u);
  EXPECT_EQ(evidencias(), 0u);
}

}  // namespace
