/*
 * Checks how a command name and a JSON argument text become a typed function call and a
 * `Respuesta`. Small functions are registered in a local `tabla` with `fila`, and `despachar_en`
 * looks the name up, reads the arguments and runs the function. The functions share the counter
 * `corridas`, reset before each dispatch, which tells a rejected call from one that ran. The last
 * two tests cover the limits on name length and the program's real table.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "main.hpp"

namespace {

// Serves as both argument and result, so one case covers reading and writing a record. `campos()`
// gives the JSON names and the order they are written in: a missing `req` field is an error, while
// a missing `opc` field keeps the member's initial value, here 0.
struct Pedido {
  std::vector<std::string> renglones;
  std::string medio;
  std::int64_t descuento_centavos = 0;
  static constexpr auto campos() {
    return std::tuple{registro::req("renglones", &Pedido::renglones), registro::req("medio", &Pedido::medio),
                      registro::opc("descuento_centavos", &Pedido::descuento_centavos)};
  }
};

int corridas = 0;

// Joins its three parameters so the reply shows that each arrived in its place and with its type:
// "a", 3 and true give "a:3:si".
Resultado<std::string> eco(std::string texto, std::int64_t n, bool b, comandos::Contexto&) {
  ++corridas;
  return texto + ":" + std::to_string(n) + ":" + (b ? "si" : "no");
}
// Gives back what it received, which shows that a missing key and an explicit null both arrive as
// no value and are written as "null".
Resultado<std::optional<std::int64_t>> opcional(std::optional<std::int64_t> v, comandos::Contexto&) {
  ++corridas;
  return v;
}
Resultado<Pedido> pedido(Pedido p, comandos::Contexto&) {
  ++corridas;
  return p;
}
Resultado<void> nada(comandos::Contexto&) {
  ++corridas;
  return {};
}
// Leaves `corridas` alone, so its case expects a count of zero even though the function runs.
Resultado<void> falla(comandos::Contexto&) { return fallo("hace falta ser gerente para esto"); }

using comandos::fila;
using comandos::NINGUNO;

// The names after `NINGUNO` are the JSON keys, matched by position to the function's parameters;
// the final `Contexto` has no key. The last name is exactly 27 bytes long, the upper limit for a
// match.
const comandos::Fila tabla[] = {
    fila<&eco>("eco_de_prueba", NINGUNO, "texto", "n", "b"),
    fila<&opcional>("opcional", NINGUNO, "importeRecibidoCentavos"),
    fila<&pedido>("registrar_pedido", NINGUNO, "pedido"),
    fila<&nada>("cerrar_sesion", NINGUNO),
    fila<&falla>("fallar_siempre", NINGUNO),
    fila<&nada>("comando_de_veintisiete_byte", NINGUNO),
};

struct Caso {
  const char* nombre;
  const char* args;
  std::optional<comandos::Respuesta> esperado;  // no value: the name matches no command
  // Expected effect on `corridas`: an argument error must be found before the function is called,
  // so it leaves the counter at zero.
  bool corre;
};

TEST(Despacho, TablaDeCasos) {
  main::Estado estado("/nonexistent");
  // A successful reply holds JSON, so the text "a:3:si" comes back with its quotes, while an error
  // is plain text. Argument errors name the key, the command and then the reason.
  // 9223372036854775808 is one more than an i64 can hold and is rejected, not wrapped. An empty
  // argument text works like "{}" for a command without parameters.
  const Caso casos[] = {
      // names: exact bytes, case and blanks matter, length bounds
      {"eco_de_prueba", R"({"texto":"a","n":3,"b":true})", comandos::Respuesta{true, R"("a:3:si")"}, true},
      {"Eco_de_prueba", R"({})", std::nullopt, false},
      {" eco_de_prueba", R"({})", std::nullopt, false},
      {"eco_de_prueba ", R"({})", std::nullopt, false},
      {"nope", R"({})", std::nullopt, false},
      {"", R"({})", std::nullopt, false},
      // argument kinds
      {"eco_de_prueba", R"({"n":3,"b":true})",
       comandos::Respuesta{false, "invalid args `texto` for command `eco_de_prueba`: command eco_de_prueba missing "
                              "required key texto"},
       false},
      {"eco_de_prueba", R"({"texto":null,"n":3,"b":true})",
       comandos::Respuesta{false, "invalid args `texto` for command `eco_de_prueba`: invalid type: null, expected a "
                              "string"},
       false},
      {"eco_de_prueba", R"({"texto":"a","n":1.5,"b":true})",
       comandos::Respuesta{false, "invalid args `n` for command `eco_de_prueba`: invalid type: floating point `1.5`, "
                              "expected i64"},
       false},
      {"eco_de_prueba", R"({"texto":"a","n":9223372036854775808,"b":true})",
       comandos::Respuesta{false, "invalid args `n` for command `eco_de_prueba`: invalid value: integer "
                              "`9223372036854775808`, expected i64"},
       false},
      {"eco_de_prueba", R"({"texto":"a","n":"3","b":true})",
       comandos::Respuesta{false, "invalid args `n` for command `eco_de_prueba`: invalid type: string \"3\", "
                              "expected i64"},
       false},
      {"eco_de_prueba", R"({"texto":"a","n":3,"b":1})",
       comandos::Respuesta{false, "invalid args `b` for command `eco_de_prueba`: invalid type: integer `1`, expected "
                              "a boolean"},
       false},
      // the first argument that cannot be read decides
      {"eco_de_prueba", R"({"n":1.5})",
       comandos::Respuesta{false, "invalid args `texto` for command `eco_de_prueba`: command eco_de_prueba missing "
                              "required key texto"},
       false},
      {"opcional", R"({})", comandos::Respuesta{true, "null"}, true},
      {"opcional", R"({"importeRecibidoCentavos":null})", comandos::Respuesta{true, "null"}, true},
      {"opcional", R"({"importeRecibidoCentavos":-7})", comandos::Respuesta{true, "-7"}, true},
      {"opcional", R"({"importeRecibidoCentavos":2.5})",
       comandos::Respuesta{false, "invalid args `importeRecibidoCentavos` for command `opcional`: invalid type: "
                              "floating point `2.5`, expected i64"},
       false},
      // records: own field names, unknown keys ignored, defaults
      {"registrar_pedido", R"({"pedido":{"renglones":["x"],"medio":"Efectivo","extra":1}})",
       comandos::Respuesta{true, R"({"renglones":["x"],"medio":"Efectivo","descuento_centavos":0})"}, true},
      {"registrar_pedido", R"({"pedido":{"renglones":[]}})",
       comandos::Respuesta{false, "invalid args `pedido` for command `registrar_pedido`: missing field `medio`"}, false},
      // replies
      {"cerrar_sesion", "", comandos::Respuesta{true, "null"}, true},
      {"cerrar_sesion", "{}", comandos::Respuesta{true, "null"}, true},
      {"fallar_siempre", "{}", comandos::Respuesta{false, "hace falta ser gerente para esto"}, false},
      {"comando_de_veintisiete_byte", "{}", comandos::Respuesta{true, "null"}, true},
  };
  for (const auto& c : casos) {
    corridas = 0;
    auto r = comandos::despachar_en(tabla, estado, c.nombre, c.args);
    SCOPED_TRACE(std::string(c.nombre) + " " + c.args);
    // Stops the test on a mismatch, because `c.esperado` is dereferenced below whenever there is a
    // reply.
    ASSERT_EQ(r.has_value(), c.esperado.has_value());
    if (r) {
      EXPECT_EQ(r->ok, c.esperado->ok);
      EXPECT_EQ(r->texto, c.esperado->texto);
    }
    EXPECT_EQ(corridas, c.corre ? 1 : 0);
  }
  // A name that matches nothing yields no `Respuesta`, so the message for it is built by a
  // separate function.
  EXPECT_EQ(comandos::texto_no_encontrado("nope"), "Command nope not found");
}

TEST(Despacho, LargoDeLosNombres) {
  // Names outside 7..27 bytes never match, even if a table held one.
  const comandos::Fila corta[] = {fila<&nada>("corto", NINGUNO), fila<&nada>("comando_de_veintiocho_bytes_", NINGUNO)};
  main::Estado estado("/nonexistent");
  EXPECT_FALSE(comandos::despachar_en(corta, estado, "corto", "{}"));
  EXPECT_FALSE(comandos::despachar_en(corta, estado, "comando_de_veintiocho_bytes_", "{}"));
}

TEST(Despacho, TablaRealSinComandosDesconocidos) {
  main::Estado estado("/nonexistent");
  EXPECT_FALSE(main::despachar(estado, "nope", "{}"));
  // "Entorno" has 7 bytes, within the length limits, so it is the comparison of names that turns
  // it down; "nope" is already too short.
  EXPECT_FALSE(main::despachar(estado, "Entorno", "{}"));
}

}  // namespace
