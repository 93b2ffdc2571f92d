/*
 * Exercises the audit log from its canonical JSON up to whole audited operations: the hash that
 * links an event to the one before it, the check that walks the chain, and the wrapper that puts a
 * piece of work between two events. The fixture supplies the directory and store used as dir and
 * tienda. The tampering tests append sound events, alter a copy, seal it again under the same key
 * and verify through a newly created store. Clock, random bytes and disk faults are set through
 * hooks, which have to be in place before the call they affect.
 */
#include "auditoria.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "base/reloj.hpp"
#include "prueba_comun.hpp"

namespace {

namespace fs = std::filesystem;
using almacen::Almacen;
using almacen::Bytes;
using auditoria::ContextoAuditoria;
using auditoria::EventoAuditoria;
using registro::Json;
using prueba::ConDirectorio;

const std::string TERMINAL(64, 'a');
const ContextoAuditoria CONTEXTO{"Almacén Doña Rosa", "u1", TERMINAL};

// Dereferences the parse result unchecked, so the text must be valid JSON; tests with malformed
// text call registro::analizar themselves.
Json json(std::string_view t) { return *registro::analizar(t); }

// Appends one lone event, without the closing event that ejecutar adds, so n calls give a chain of
// n. The result goes back unchecked so that tests can assert on refusals.
Resultado<EventoAuditoria> agregar(Almacen& a, std::string_view accion, std::string_view fase = "iniciada",
                                   const Json& datos = Json::object()) {
  return auditoria::agregar(a, "s1", CONTEXTO, accion, fase, "venta", "op", datos);
}

// Dereferences the read without a check, so call it where the log is expected to read without
// error.
std::vector<EventoAuditoria> eventos(const Almacen& a) {
  return *a.leer_estricto<EventoAuditoria>(auditoria::ARCHIVO, auditoria::ETIQUETA);
}

// Rewrites the log with these events, each sealed again so that it still authenticates.
void reescribir(const fs::path& dir, const Almacen& a, const std::vector<EventoAuditoria>& v) {
  Bytes todo;
  for (const auto& e : v) {
    // The hash inside e is written as it stands, not recomputed. That is how an altered field
    // comes to disagree with its hash while the record still decrypts.
    auto s = a.cifrar(auditoria::ETIQUETA, registro::a_texto(e));
    // The file is the sealed records back to back, with nothing added between them.
    todo.insert(todo.end(), s->begin(), s->end());
  }
  prueba::escribir_bytes(dir / auditoria::ARCHIVO, todo);
}

// Computed outside this code base (Python: json.dumps with sorted keys and no blanks, hashlib):
// SHA-256 of 32 zero bytes followed by the preimage of this event.
TEST_F(ConDirectorio, HashDelPrimerEventoConocido) {
  // A known hash needs a fixed time and fixed random bytes, so both hooks are set before the
  // append.
  reloj::fijar_reloj([] { return reloj::Instante(std::chrono::milliseconds(1700000000123)); });
  bool primera = true;
  reloj::fijar_azar([&](std::span<std::uint8_t> d) {
    // The first request for random bytes has to be the one for the event id: it gets 00, 11, 22
    // and so on up to 15 * 0x11 = ff, which is the id expected below. Later requests get 0x42
    // throughout.
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = primera ? static_cast<std::uint8_t>(i * 0x11) : 0x42;
    primera = false;
  });
  const Json datos = json(R"({"b":1,"a":"x\n\t\"\u0001é/","c":[true,null,-3,18446744073709551615]})");
  const std::string terminal = [] { std::string t; for (int i = 0; i < 32; ++i) t += "ab"; return t; }();
  auto ev = auditoria::agregar(*tienda, "fedcba9876543210fedcba9876543210", {"Almacén Doña Rosa", "u1", terminal},
                               "registrar", "iniciada", "venta", "op-1", datos);
  ASSERT_TRUE(ev.ok()) << ev.error();
  EXPECT_EQ(ev->id, "00112233445566778899aabbccddeeff");
  EXPECT_EQ(ev->hash_anterior, auditoria::GENESIS);
  EXPECT_EQ(ev->datos_canonicos, "{\"a\":\"x\\n\\t\\\"\\u0001é/\",\"b\":1,\"c\":[true,null,-3,18446744073709551615]}");
  EXPECT_EQ(ev->hash, "611c1c698e8128b05a00d488aa8cdd449a6bd7ea9d3f71b197c74cabd1ed387e");
  auto leidos = eventos(*tienda);
  ASSERT_EQ(leidos.size(), 1u);
  // Comparing the serialized forms covers every field that serialization writes, without listing
  // them here.
  EXPECT_EQ(registro::a_texto(leidos[0]), registro::a_texto(*ev));
}

TEST(Canonico, EscrituraExacta) {
  struct Caso {
    const char* entrada;
    const char* salida;  // null: refused as non-integer
  };
  // Keys sort by byte value: Z (0x5a), a, ab, b, then é, whose first UTF-8 byte is 0xc3. Integers
  // run from -9223372036854775808 to 18446744073709551615, and one step past either end is
  // refused. So are 2.0 and 1e3: a whole value is not enough, the number has to be written as an
  // integer.
  const Caso casos[] = {
      {R"({"b":1,"a":"x"})", R"({"a":"x","b":1})"},
      {R"({})", R"({})"},
      {R"([])", R"([])"},
      {R"({"ab":1,"b":2,"a":3,"Z":4,"é":5})", R"({"Z":4,"a":3,"ab":1,"b":2,"é":5})"},
      {R"({"x":[1, {"d":null,"c":false}], "y":"\u007f/\b\f\r"})", "{\"x\":[1,{\"c\":false,\"d\":null}],\"y\":\"\x7f/\\b\\f\\r\"}"},
      {R"([-3,18446744073709551615,-9223372036854775808])", R"([-3,18446744073709551615,-9223372036854775808])"},
      {R"({"a":1.5})", nullptr},
      {R"({"a":1e3})", nullptr},
      {R"({"a":2.0})", nullptr},
      {R"({"a":[1,{"b":18446744073709551616}]})", nullptr},
      {R"({"a":-9223372036854775809})", nullptr},
  };
  for (const auto& c : casos) {
    auto r = auditoria::valor_canonico(json(c.entrada));
    // Result and error are folded into one string, so an unexpected refusal shows its own text in
    // the failure message.
    if (c.salida)
      EXPECT_EQ(r.ok() ? *r : r.error(), c.salida) << c.entrada;
    else
      EXPECT_EQ(r.ok() ? *r : r.error(), auditoria::TEXTO_ENTEROS) << c.entrada;
  }
  EXPECT_EQ(registro::cadena_json(std::string("a\"\\\x1f\x01\n", 6)), "\"a\\\"\\\\\\u001f\\u0001\\n\"");
}

// The chain check tells canonical data without building it; it must say exactly what parsing
// the text and writing it back says.
TEST(Canonico, ReconocidoSinConstruirElValor) {
  const std::pair<std::string, bool> casos[] = {
      {R"({"a":1,"b":[true,null,"x",{}],"c":-5})", true},
      {R"([-9223372036854775808,18446744073709551615,0])", true},
      {"\"\\u0001\\b\\t\\n\\f\\r\\\"\\\\\x7f" "\xc3\xa9\xf0\x9f\x98\x80\"", true},
      {R"({"":1,"a":2,"a\u0000":3,"b":4})", true},
      {R"({"b":1,"a":2})", false},            // keys out of order
      {R"({"a":1,"a":2})", false},            // a key twice
      {R"({"a":1.5})", false},                // not an integer
      {R"([01])", false},
      {R"([-0])", false},
      {R"([18446744073709551616])", false},
      {R"([-9223372036854775809])", false},
      {R"(["\u0008"])", false},              // has a short escape
      {R"(["\u00e9"])", false},              // written as is
      {R"(["\u001F"])", false},              // uppercase hex
      {R"(["\/"])", false},
      {" {}", false},
      {R"({"a" :1})", false},
      {"[\"\xff\"]", false},                 // not UTF-8
      {"[\"\xed\xa0\x80\"]", false},       // a surrogate
      {"", false},
      {"[1]x", false},
      {"[1,]", false},
      // Past the first sixteen bytes of a string (read a block at a time).
      {R"({"abcdefghijklmnopqrs":1,"abcdefghijklmnopqrt":2})", true},
      {R"({"abcdefghijklmnopqrt":1,"abcdefghijklmnopqrs":2})", false},
      {R"(["abcdefghijklmnopq\u0001\"xyz"])", true},
      {"[\"abcdefghijklmnopq\x01\"]", false},
      {"[\"abcdefghijklmnopq\xc3\xa9\"]", true},
      {"[\"abcdefghijklmnopq\xff\"]", false},
  };
  for (const auto& [texto, canonico] : casos) {
    auto arbol = registro::analizar(texto);
    // A parse failure becomes a failed result, so unparsable text and refused values both count as
    // not canonical. Text such as {"b":1,"a":2} parses, but is written back in another order and
    // so fails the comparison with the original.
    auto escrito = arbol ? auditoria::valor_canonico(*arbol) : Resultado<std::string>(arbol.fallo());
    EXPECT_EQ(escrito.ok() && *escrito == texto, canonico) << texto;
    EXPECT_EQ(auditoria::es_canonico(texto), canonico) << texto;
  }
}

// Two refusals are kept apart: "zz" is not hex at all, while "00" is valid hex but decodes to one
// byte instead of the 32 of a SHA-256.
TEST(Canonico, HashAnteriorMalFormado) {
  EventoAuditoria e;
  e.hash_anterior = "zz";
  EXPECT_EQ(auditoria::calcular_hash(e).error(), auditoria::TEXTO_HASH_HEX);
  e.hash_anterior = "00";
  EXPECT_EQ(auditoria::calcular_hash(e).error(), auditoria::TEXTO_HASH_LARGO);
  // Blanks around the previous hash do not change the result, so the calculation works on the
  // decoded bytes and not on the stored text. The chain check is stricter: a trailing blank in
  // hash_anterior is reported as an error in the tampering cases below.
  e.hash_anterior = " " + std::string(auditoria::GENESIS) + "\n";
  auto con_blancos = auditoria::calcular_hash(e);
  e.hash_anterior = std::string(auditoria::GENESIS);
  EXPECT_EQ(*con_blancos, *auditoria::calcular_hash(e));
}

TEST_F(ConDirectorio, CadenaVaciaYCadenaSana) {
  auto vacia = auditoria::verificar(*tienda);
  ASSERT_TRUE(vacia.ok());
  EXPECT_EQ(registro::a_texto(*vacia), R"({"valida":true,"total":0,"primer_error":null,"cabeza":")" +
                                           std::string(auditoria::GENESIS) + "\"}");
  // Follows the head of the chain: GENESIS before the first event, then the hash each append
  // returns. The last value must be the head that verificar reports.
  std::string anterior(auditoria::GENESIS);
  for (int i = 0; i < 3; ++i) {
    auto e = agregar(*tienda, "accion" + std::to_string(i), "iniciada", json(R"({"n":-3,"m":18446744073709551615})"));
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_EQ(e->hash_anterior, anterior);
    EXPECT_EQ(e->datos_canonicos, R"({"m":18446744073709551615,"n":-3})");
    anterior = e->hash;
  }
  auto r = auditoria::verificar(*tienda);
  EXPECT_TRUE(r->valida);
  EXPECT_EQ(r->total, 3u);
  EXPECT_EQ(r->cabeza, anterior);
}

// The phase is checked before the data: the first loop passes a bad phase together with 1.5 and
// expects the phase text. Phases match exactly, including case and trailing blanks. A refusal does
// not even create the log file.
TEST_F(ConDirectorio, RechazosAntesDeEscribir) {
  for (const char* fase : {"iniciadA", "iniciado", "Iniciada", "", "completada "})
    EXPECT_EQ(agregar(*tienda, "x", fase, json(R"({"a":1.5})")).error(), auditoria::TEXTO_FASE) << fase;
  EXPECT_EQ(agregar(*tienda, "x", "iniciada", json(R"({"a":[1.5]})")).error(), auditoria::TEXTO_ENTEROS);
  EXPECT_FALSE(fs::exists(dir / auditoria::ARCHIVO));
}

// Each kind of tampering with an 5-event chain, read back by a store that never saw it.
TEST_F(ConDirectorio, ManipulacionesMarcanElPrimerEventoMalo) {
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(agregar(*tienda, "a" + std::to_string(i)).ok());
  const auto sanos = eventos(*tienda);
  struct Caso {
    const char* nombre;
    std::function<void(std::vector<EventoAuditoria>&)> cambio;
    // primer_error is an index counted from zero, and total counts the events in the altered log,
    // not in the sound one.
    std::uint64_t total, primer_error;
  };
  // Removing the second event leaves four, and the old third, now at index 1, names a hash that is
  // no longer before it. The copy inserted at index 3 still carries GENESIS as its previous hash,
  // so it fails there and the total is 6.
  const Caso casos[] = {
      {"accion del tercero", [](auto& v) { v[2].accion = "a9"; }, 5, 2},
      {"quitar el segundo", [](auto& v) { v.erase(v.begin() + 1); }, 4, 1},
      {"cambiar de orden 2 y 3", [](auto& v) { std::swap(v[1], v[2]); }, 5, 1},
      {"insertar una copia", [](auto& v) { v.insert(v.begin() + 3, v[0]); }, 6, 3},
      {"blanco tras una coma", [](auto& v) { v[1].datos_canonicos = R"({"a":1, "b":2})"; }, 5, 1},
      {"claves desordenadas", [](auto& v) { v[4].datos_canonicos = R"({"b":2,"a":1})"; }, 5, 4},
      {"hash_anterior con blancos", [](auto& v) { v[3].hash_anterior += " "; }, 5, 3},
      {"hash recalculado pero encadenado mal",
       [](auto& v) {
         // The event is made consistent with itself again, so only the link can give it away: it
         // names the hash of event 0 while event 1 stands before it.
         v[2].hash_anterior = v[0].hash;
         v[2].hash = *auditoria::calcular_hash(v[2]);
       },
       5, 2},
  };
  for (const auto& c : casos) {
    // Starting from the sound events each time keeps one case from adding to the next.
    auto v = sanos;
    c.cambio(v);
    reescribir(dir, *tienda, v);
    auto fresca = Almacen::crear(dir, prueba::clave_fija());
    auto r = auditoria::verificar(*fresca);
    ASSERT_TRUE(r.ok()) << c.nombre;
    EXPECT_FALSE(r->valida) << c.nombre;
    EXPECT_EQ(r->total, c.total) << c.nombre;
    EXPECT_EQ(r->primer_error, c.primer_error) << c.nombre;
    // The head stays at the last good event. With the third event altered, primer_error is 2 and
    // the head is the hash of v[1]; an error at index 0 would leave GENESIS.
    EXPECT_EQ(r->cabeza, c.primer_error == 0 ? std::string(auditoria::GENESIS) : v[c.primer_error - 1].hash) << c.nombre;
    const auto antes = prueba::leer_bytes(dir / auditoria::ARCHIVO);
    EXPECT_EQ(agregar(*fresca, "x").error(), auditoria::TEXTO_DANADA) << c.nombre;
    // A store that appended to the sound chain notices the file was replaced.
    EXPECT_EQ(agregar(*tienda, "x").error(), auditoria::TEXTO_DANADA) << c.nombre;
    EXPECT_EQ(prueba::leer_bytes(dir / auditoria::ARCHIVO), antes) << c.nombre;
  }
}

TEST_F(ConDirectorio, RegistroDanadoDelLogFallaLaVerificacion) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(agregar(*tienda, "a").ok());
  auto b = prueba::leer_bytes(dir / auditoria::ARCHIVO);
  // One flipped bit breaks the seal of a record. Verification then returns an error and no report,
  // unlike the resealed tampering above, which gives a report with valida false.
  b[40] ^= 1;
  prueba::escribir_bytes(dir / auditoria::ARCHIVO, b);
  auto fresca = Almacen::crear(dir, prueba::clave_fija());
  EXPECT_EQ(auditoria::verificar(*fresca).error(), almacen::TEXTO_AUTENTICACION);
  EXPECT_EQ(agregar(*fresca, "x").error(), almacen::TEXTO_AUTENTICACION);
}

// A last event cut short by a crash was never acknowledged: the check reports it, and the next
// append cuts it instead of blocking the station.
TEST_F(ConDirectorio, EventoFinalCortadoSeInformaYSeCortaAlAgregar) {
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(agregar(*tienda, "a").ok());
  // The second argument counts durable writes from here, so 1 means the very next one, the append
  // of "cortado".
  almacen::sonda::armar(almacen::sonda::Falla::caer, 1, 40);
  EXPECT_FALSE(agregar(*tienda, "cortado").ok());
  EXPECT_EQ(auditoria::verificar(*tienda).error(), almacen::TEXTO_TRUNCADO);
  auto e = agregar(*tienda, "despues");
  ASSERT_TRUE(e.ok()) << e.error();
  auto r = auditoria::verificar(*tienda);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->valida);
  // Two sound events plus "despues": the cut event leaves nothing behind and the new one takes its
  // place at index 2.
  EXPECT_EQ(r->total, 3u);
  EXPECT_EQ(eventos(*tienda)[2].accion, "despues");
}

// ---------------------------------------------------------------- audited execution

TEST_F(ConDirectorio, EjecutarEncierraElTrabajoEnSusEventos) {
  const Json datos = json(R"({"medio":"Efectivo","bruto_centavos":1500})");
  int corridas = 0;
  auto bien = auditoria::ejecutar(*tienda, CONTEXTO, "registrar", "venta", "op-1", datos, [&]() -> Resultado<int> {
    ++corridas;
    EXPECT_EQ(eventos(*tienda).size(), 1u);  // "iniciada" is in before the work
    return 7;
  });
  ASSERT_TRUE(bien.ok()) << bien.error();
  EXPECT_EQ(*bien, 7);

  // Both texts are longer than the 160 characters an event keeps of an error. The second is made
  // of two-byte letters, to show that the limit counts characters and never splits one. The caller
  // still gets the whole text.
  const std::string largo(200, 'x'), acentos = [] { std::string s; for (int i = 0; i < 170; ++i) s += "á"; return s; }();
  for (const std::string& texto : {largo, acentos}) {
    auto mal = auditoria::ejecutar(*tienda, CONTEXTO, "registrar", "venta", "op-2", datos,
                                   [&]() -> Resultado<void> { return fallo(texto); });
    EXPECT_EQ(mal.error(), texto);
  }
  // Called without any work, ejecutar still writes its opening and closing events.
  ASSERT_TRUE(auditoria::ejecutar(*tienda, CONTEXTO, "login", "sesion", "u1", json(R"({"resultado":"permitido"})")).ok());

  auto v = eventos(*tienda);
  ASSERT_EQ(v.size(), 8u);
  const char* fases[] = {"iniciada", "completada", "iniciada", "fallida", "iniciada", "fallida", "iniciada", "completada"};
  for (std::size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(v[i].fase, fases[i]) << i;
    // i - i % 2 is the opening event of the pair, so 5 is compared with 4: both events of an
    // operation share one request id. The set below shows that the four operations have different
    // ones.
    EXPECT_EQ(v[i].solicitud_id, v[i - i % 2].solicitud_id) << i;
    EXPECT_EQ(v[i].solicitud_id.size(), 32u);
    EXPECT_EQ(v[i].negocio_id, CONTEXTO.negocio_id);
    EXPECT_EQ(v[i].terminal_id, TERMINAL);
  }
  EXPECT_EQ(std::set<std::string>({v[0].solicitud_id, v[2].solicitud_id, v[4].solicitud_id, v[6].solicitud_id}).size(), 4u);
  EXPECT_EQ(v[0].datos_canonicos, R"({"bruto_centavos":1500,"medio":"Efectivo"})");
  // A completed event repeats the data of the opening one, while a failed event carries only the
  // error.
  EXPECT_EQ(v[1].datos_canonicos, v[0].datos_canonicos);
  EXPECT_EQ(v[3].datos_canonicos, "{\"error\":\"" + std::string(160, 'x') + "\"}");
  EXPECT_EQ(json(v[5].datos_canonicos)["error"].get<std::string>(), acentos.substr(0, 320));  // 160 letters, 320 bytes
  EXPECT_EQ(v[6].accion, "login");
  EXPECT_EQ(corridas, 1);
  EXPECT_TRUE(auditoria::verificar(*tienda)->valida);
}

// The chain is verified before the work runs, so a broken log stops the operation and gains no
// event. The last case passes bad data over the same broken chain and gets the integer text, so
// the data is checked first.
TEST_F(ConDirectorio, CadenaRotaImpideElTrabajo) {
  ASSERT_TRUE(agregar(*tienda, "a").ok());
  auto v = eventos(*tienda);
  v[0].entidad = "otra";
  reescribir(dir, *tienda, v);
  bool corrio = false;
  auto r = auditoria::ejecutar(*tienda, CONTEXTO, "configurar", "producto", "p1", Json::object(), [&]() -> Resultado<void> {
    corrio = true;
    return {};
  });
  EXPECT_EQ(r.error(), auditoria::TEXTO_DANADA);
  EXPECT_FALSE(corrio);
  EXPECT_EQ(auditoria::ejecutar(*tienda, CONTEXTO, "login", "sesion", "u1", Json::object()).error(),
            auditoria::TEXTO_DANADA);
  EXPECT_EQ(eventos(*tienda).size(), 1u);
  // Non-integer data is refused before the work, too.
  EXPECT_EQ(auditoria::ejecutar(*tienda, CONTEXTO, "x", "y", "z", json(R"({"a":0.5})"),
                                [&]() -> Resultado<void> { corrio = true; return {}; }).error(),
            auditoria::TEXTO_ENTEROS);
  EXPECT_FALSE(corrio);
}

TEST_F(ConDirectorio, FallosDeLaAuditoriaAlCerrar) {
  using almacen::sonda::Falla;
  // The work fails and so does its "fallida" event: both texts.
  almacen::sonda::armar(Falla::confirmar, 2);
  // The first durable write is "iniciada" and the second is "fallida", the one that fails to be
  // confirmed.
  auto r = auditoria::ejecutar(*tienda, CONTEXTO, "a", "b", "c", Json::object(),
                               []() -> Resultado<void> { return fallo("sin stock"); });
  EXPECT_EQ(r.error(), "sin stock; además falló la auditoría del rechazo: no se pudo confirmar en disco: Input/output error");

  // The work succeeds (its effect stays) but "completada" cannot be written: the audit's text.
  almacen::sonda::armar(Falla::escribir, 3);  // the work's own append is the 2nd durable write
  // The count starts again: "iniciada", the sale, then "completada". An error from ejecutar
  // therefore does not prove that the work was undone; here the sale is stored.
  auto s = auditoria::ejecutar(*tienda, CONTEXTO, "a", "b", "c", Json::object(), [&]() -> Resultado<void> {
    return tienda->agregar("ventas.vlk", "velkora:venta:v1", Json::object({{"id", "v1"}}));
  });
  EXPECT_EQ(s.error(), "no se pudo escribir: Input/output error");
  EXPECT_EQ(tienda->leer<Json>("ventas.vlk", "velkora:venta:v1")->size(), 1u);

  auto v = eventos(*tienda);
  // Neither closing event stayed in the log, yet the chain is valid: an opening event without its
  // closing one is not a chain error.
  ASSERT_EQ(v.size(), 2u);  // the first "iniciada" and the second "iniciada"
  EXPECT_TRUE(auditoria::verificar(*tienda)->valida);
}

TEST_F(ConDirectorio, DosAlmacenesYVariosHilosMantienenUnaSolaCadena) {
  // A second store over the same directory and key, so both write to the same log file.
  auto otra = Almacen::crear(dir, prueba::clave_fija());
  constexpr int hilos = 4, cada = 15;
  std::atomic<int> fallos{0};
  std::vector<std::thread> t;
  for (int h = 0; h < hilos; ++h)
    t.emplace_back([&, h] {
      // Odd threads use one store and even threads the other, which gives contention both inside a
      // store and between the two.
      Almacen& a = h % 2 ? *tienda : *otra;
      for (int i = 0; i < cada; ++i) {
        auto r = auditoria::ejecutar(a, CONTEXTO, "registrar", "venta", std::to_string(h), Json::object(),
                                     [&]() -> Resultado<void> { return a.agregar("notas.vlk", "velkora:nota:v1", Json(i)); });
        if (!r) ++fallos;
      }
    });
  for (auto& x : t) x.join();
  EXPECT_EQ(fallos, 0);
  auto r = auditoria::verificar(*Almacen::crear(dir, prueba::clave_fija()));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->valida);
  // 4 threads * 15 operations * 2 events = 120 events, and 60 notes. A lost or repeated append
  // would change the totals, and a stale head would break a link.
  EXPECT_EQ(r->total, static_cast<std::uint64_t>(hilos * cada * 2));
  EXPECT_EQ(tienda->leer_estricto<Json>("notas.vlk", "velkora:nota:v1")->size(), static_cast<std::size_t>(hilos * cada));
}

// The command's session and role guards are the dispatcher's (sesion_test checks their texts).
TEST_F(ConDirectorio, NucleoDeVerificarAuditoria) {
  ASSERT_TRUE(agregar(*tienda, "a").ok());
  auto r = auditoria::verificar(*tienda);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->total, 1u);
}

}  // namespace
