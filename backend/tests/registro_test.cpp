
/*
 * Exercises a JSON record codec by declaring sample structs with campos() and passing text into
 * and out of them. A read yields a result whose ok() has to be checked before its value is used; a
 * write is compared with the exact expected text. One struct covers scalars, optionals, nested
 * records and the positional form. The other covers maps and sends the same input through both the
 * direct reader and a parsed tree, expecting equal values and equal messages.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "apoyo/registros_prueba.hpp"
#include "base/registro.hpp"

namespace {

using registros_prueba::Linea;

struct Ficha {
  std::string id;
  std::uint16_t puerto = 7317;
  bool activo = true;
  std::optional<std::string> marca;
  std::optional<std::int64_t> visto;
  std::vector<Linea> lineas;
  // Tuple order is a contract: written keys follow it and the list form assigns values by it, so
  // moving an entry changes both. An opc field absent from the input keeps its member initializer,
  // such as 7317 for puerto.
  static constexpr auto campos() {
    return std::tuple{registro::req("id", &Ficha::id),          registro::opc("puerto", &Ficha::puerto),
                      registro::opc("activo", &Ficha::activo),  registro::omit("marca", &Ficha::marca),
                      registro::opc("visto", &Ficha::visto),    registro::opc("lineas", &Ficha::lineas)};
  }
};

TEST(Registro, LeeConValoresPorDefectoEIgnoraClavesDesconocidas) {
  // The unknown key holds an array with an object inside, so the reader has to skip a whole nested
  // value, not just one token.
  auto f = registro::leer_texto<Ficha>(R"({"id":"a","otra":[1,2,{"x":1}]})");
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(f->id, "a");
  EXPECT_EQ(f->puerto, 7317);
  EXPECT_TRUE(f->activo);
  EXPECT_FALSE(f->marca);
  EXPECT_TRUE(f->lineas.empty());
}

TEST(Registro, FormaDeLista) {
  // Values land by position: id, puerto, activo, marca, visto, lineas. The inner ["x", 3] is
  // itself a record in list form, which puts 3 in unidades.
  auto f = registro::leer_texto<Ficha>(R"(["b", 8080, false, "visa", null, [["x", 3]]])");
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(f->puerto, 8080);
  EXPECT_FALSE(f->activo);
  EXPECT_EQ(f->marca, "visa");
  ASSERT_EQ(f->lineas.size(), 1u);
  EXPECT_EQ(f->lineas[0].unidades, 3);
  // A list may stop early once the required fields are covered: with only id given, puerto stays
  // 7317. An empty list lacks id, and seven values overrun the six fields.
  auto corta = registro::leer_texto<Ficha>(R"(["b"])");
  ASSERT_TRUE(corta.ok()) << corta.error();
  EXPECT_EQ(corta->puerto, 7317);
  EXPECT_FALSE(registro::leer_texto<Ficha>(R"([])").ok());
  EXPECT_FALSE(registro::leer_texto<Ficha>(R"(["b",1,true,null,null,[],"sobra"])").ok());
}

TEST(Registro, Rechazos) {
  struct Caso {
    const char* json;
    const char* error;  // a fragment of the expected description
  };
  // Numeric cases sit one past a limit: 65536 for uint16_t, 9223372036854775808 for int64_t. 2.0
  // and 1e3 are whole in value but refused for their floating form. The empty key belongs to no
  // field, yet repeating it is still a duplicate.
  const Caso casos[] = {
      {R"({"puerto":1})", "missing field `id`"},
      {R"({"id":"a","id":"b"})", "duplicate field `id`"},
      {R"({"id":"a","":"x","":null})", "duplicate field ``"},
      {R"({"id":"a","lineas":[{"codigo":"x","unidades":1,"unidades":2}]})", "duplicate field `unidades`"},
      {R"({"id":"a","puerto":1.5})", "floating point"},
      {R"({"id":"a","puerto":65536})", "invalid value"},
      {R"({"id":"a","puerto":-1})", "invalid value"},
      {R"({"id":"a","lineas":[{"codigo":"x","unidades":9223372036854775808}]})", "invalid value"},
      {R"({"id":"a","lineas":[{"codigo":"x","unidades":2.0}]})", "floating point"},
      {R"({"id":"a","lineas":[{"codigo":"x","unidades":1e3}]})", "floating point"},
      {R"({"id":"a","activo":1})", "expected a boolean"},
      {R"({"id":5})", "expected a string"},
      {R"({"id":"a"} x)", "parse error"},
      {R"("a")", "expected a record"},
  };
  for (const auto& c : casos) {
    auto f = registro::leer_texto<Ficha>(c.json);
    ASSERT_FALSE(f.ok()) << c.json;
    EXPECT_NE(f.error().find(c.error), std::string::npos) << c.json << " -> " << f.error();
  }
}

TEST(Registro, LimitesDeEnteros) {
  // The minimum's magnitude does not fit in a positive int64_t, so the sign has to be taken into
  // account while converting, not applied afterwards.
  auto f = registro::leer_texto<Ficha>(
      R"({"id":"a","lineas":[{"codigo":"x","unidades":-9223372036854775808},{"codigo":"y","unidades":9223372036854775807}]})");
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(f->lineas[0].unidades, INT64_MIN);
  EXPECT_EQ(f->lineas[1].unidades, INT64_MAX);
}

TEST(Registro, EscribeCompactoEnElOrdenDeLosCampos) {
  Ficha f;
  f.id = "z";
  f.visto = 5;
  f.lineas = {{"c", 2}};
  // marca is unset and leaves no key, while puerto and activo are written even though they hold
  // their defaults.
  EXPECT_EQ(registro::a_texto(f),
            R"({"id":"z","puerto":7317,"activo":true,"visto":5,"lineas":[{"codigo":"c","unidades":2}]})");
  f.marca = "m";
  // Ficha has no equality operator, so the round trip is judged by writing the reread value again
  // and comparing texts.
  auto vuelta = registro::leer_texto<Ficha>(registro::a_texto(f));
  ASSERT_TRUE(vuelta.ok());
  EXPECT_EQ(registro::a_texto(*vuelta), registro::a_texto(f));
}

}  // namespace

namespace {

// A map is the sequence of its pairs, through the tree and the direct codec alike; a key given
// twice is refused by both.
struct Indice {
  std::map<std::string, std::uint64_t> donde;
  std::unordered_map<std::string, std::vector<std::int64_t>> listas;
  static constexpr auto campos() {
    return std::tuple{registro::req("donde", &Indice::donde), registro::opc("listas", &Indice::listas)};
  }
};

TEST(Registro, MapasComoSecuenciasDePares) {
  Indice i;
  // Inserted as b, a but expected as a, b, because std::map iterates in key order. listas is
  // unordered, so its single entry keeps the expected text deterministic.
  i.donde = {{"b", 20}, {"a", 7}};
  i.listas = {{"x", {1, -2}}};
  const std::string texto = R"({"donde":[["a",7],["b",20]],"listas":[["x",[1,-2]]]})";
  EXPECT_EQ(registro::a_texto(i), texto);
  EXPECT_EQ(registro::compacto(registro::escribir(i)), texto);
  for (const auto& leido : {registro::leer_texto<Indice>(texto), registro::leer<Indice>(*registro::analizar(texto))}) {
    ASSERT_TRUE(leido.ok()) << leido.error();
    EXPECT_EQ(leido->donde, i.donde);
    EXPECT_EQ(leido->listas, i.listas);
  }
  struct Caso {
    const char* texto;
    const char* error;
  };
  // Each text is valid JSON, which the tree route needs because the parse result is dereferenced
  // directly; only the shape is wrong. In the last case ["a"] has one element where a pair needs
  // two.
  for (const auto& c : {Caso{R"({"donde":[["a",1],["a",2]]})", "duplicate key in a map at field `donde`"},
                        Caso{R"({"donde":{"a":1}})", "invalid type: map, expected a sequence at field `donde`"},
                        Caso{R"({"donde":[["a"]]})", "invalid type: sequence, expected a pair at field `donde`"}}) {
    SCOPED_TRACE(c.texto);
    auto directo = registro::leer_texto<Indice>(c.texto);
    auto arbol = registro::leer<Indice>(*registro::analizar(c.texto));
    ASSERT_FALSE(directo.ok());
    ASSERT_FALSE(arbol.ok());
    // Compared whole rather than by fragment, so both routes must agree on the wording and on the
    // field named.
    EXPECT_EQ(directo.error(), c.error);
    EXPECT_EQ(arbol.error(), c.error);
  }
}

}  // namespace
