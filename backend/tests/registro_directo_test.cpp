// The direct text reader (`leer_texto`) against the tree reader (`leer` over `analizar`): both must
// accept the same texts, read the same values and, apart from the wording of syntax errors, give
// the same error; and the direct writer against the tree writer.
#include "base/registro.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "apoyo/registros_prueba.hpp"

namespace {

using registro::Json;
using registros_prueba::Anidada;
using registros_prueba::Numeros;
using registros_prueba::Plana;

// The reference side of each comparison: the text is parsed into a tree first and T is then read
// from that tree, so a syntax error is found before any field is looked at.
template <class T>
Resultado<T> por_arbol(const std::string& t) {
  auto j = registro::analizar(t);
  // The parser's failure is handed on as it came, because comparar tells syntax errors from field
  // errors by how the message begins.
  if (!j) return j.fallo();
  return registro::leer<T>(*j);
}

// An empty text means they agree; otherwise what differs.
template <class T>
std::string comparar(const std::string& t) {
  // viejo holds the tree reader's result and nuevo the direct reader's. The checks below run in
  // order: acceptance first, then values and writers, and the error text only when both refuse.
  const auto viejo = por_arbol<T>(t);
  const auto nuevo = registro::leer_texto<T>(t);
  if (viejo.ok() != nuevo.ok())
    return std::string("tree ") + (viejo.ok() ? "accepts" : "refuses: " + viejo.error()) + "; direct " +
           (nuevo.ok() ? "accepts" : "refuses: " + nuevo.error());
  if (viejo.ok()) {
    // Written by the tree writer, so that a fault of the direct writer cannot hide one of the reader.
    const std::string a = registro::compacto(registro::escribir_valor(*viejo));
    // Values are compared as text, so T needs no equality operator. Both sides go through the same
    // writer, and a difference in a or b can only come from what was read.
    const std::string b = registro::compacto(registro::escribir_valor(*nuevo));
    if (a != b) return "tree reads " + a + "; direct reads " + b;
    // By now a equals b, so writing one of the two values is enough to check the direct writer
    // against the tree's text.
    const std::string directo = registro::a_texto(*nuevo);
    return directo == b ? "" : "the tree writes " + b + "; the direct writer " + directo;
  }
  // rfind with position 0 tests only the start of the message. When the tree reports a syntax
  // error, the direct error must begin with the same words and may differ after them. A field
  // error must match whole, so a direct "parse error" where the tree names a field counts as a
  // difference.
  const bool sintaxis = viejo.error().rfind("parse error", 0) == 0;
  if (sintaxis ? nuevo.error().rfind("parse error", 0) != 0 : nuevo.error() != viejo.error())
    return "tree: " + viejo.error() + "; direct: " + nuevo.error();
  return "";
}

// Uses EXPECT, not ASSERT, so one run reports every text on which the readers differ, each with
// its own explanation from comparar.
template <class T>
void comparar_todos(const std::vector<std::string>& textos) {
  for (const auto& t : textos) EXPECT_EQ(comparar<T>(t), "") << "text: " << t;
}

// The table holds no expected results: the tree reader decides what is right for each text. A new
// case therefore needs only its text, whether it should be accepted or refused.
TEST(RegistroDirecto, CasosDificiles) {
  // Texts with a zero byte are built with an explicit length, since a plain literal would end at
  // that byte. The length counts the bytes of the text: {"id":"a"} is 10, and 11 with the zero
  // after it. A wrong count would silently test another text.
  comparar_todos<Plana>({
      "", " ", "{", "}", "[", "]", "null", "true", "1", "\"a\"", "{}", "[]", "{\"id\":\"a\"}",
      " \t\r\n{\"id\" : \"a\" } \n", "{\"id\":\"a\"} x", "{\"id\":\"a\"}{}", "{\"id\":\"a\",}", "{,\"id\":\"a\"}",
      "{\"id\":\"a\" \"puerto\":1}", "{\"id\"\"a\"}", "{id:\"a\"}", "{'id':'a'}", std::string("{\"id\":\"a\"}\0", 11), std::string("{\"id\":\"a\0\"}", 11),
      std::string("{\"id\":\"a\"} \0 x", 14), std::string("{\"id\":\"a\"\0}", 11), std::string("\0", 1),
      std::string("{\"id\":\0\"a\"}", 11), std::string("\xEF\xBB\xBF\0", 4),
      "\xEF\xBB\xBF{\"id\":\"a\"}", "\xEF\xBB{\"id\":\"a\"}", " \xEF\xBB\xBF{\"id\":\"a\"}", "{\"id\":\"a\"/**/}",
      // strings: escapes, surrogates, UTF-8 and control characters
      R"({"id":"\"\\\/\b\f\n\r\t"})", R"({"id":"\u0041\u00e9\u20AC\uD83D\uDE00"})", R"({"id":"\u0000"})",
      R"({"id":"\uD83D"})", R"({"id":"\uD83Dx"})", R"({"id":"\uD83D\u0041"})", R"({"id":"\uDE00"})",
      R"({"id":"\u12"})", R"({"id":"\u12G4"})", R"({"id":"\x"})", R"({"id":"\'"})", R"({"id":"a)",
      "{\"id\":\"a\x01\"}", "{\"id\":\"a\x1f\"}", "{\"id\":\"a\x7f\"}", "{\"id\":\"a\tb\"}",
      "{\"id\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}", "{\"id\":\"\xC0\xAF\"}", "{\"id\":\"\xC1\xBF\"}",
      "{\"id\":\"\xE0\x80\xAF\"}", "{\"id\":\"\xED\xA0\x80\"}", "{\"id\":\"\xF4\x90\x80\x80\"}",
      "{\"id\":\"\xF5\x80\x80\x80\"}", "{\"id\":\"\x80\"}", "{\"id\":\"\xC3\"}", "{\"id\":\"\xE2\x82\"}",
      "{\"id\":\"\xF0\x9F\x98\"}", "{\"id\":\"\xFF\"}",
      // keys: repeats at any depth, repeats written with escapes, repeats of unknown keys
      R"({"id":"a","id":"b"})", R"({"id":"a","\u0069d":"b"})", R"({"id":"a","x":1,"x":2})",
      R"({"id":"a","x":{"y":1,"y":2}})", R"({"id":"a","x":[{"y":1},{"y":2,"z":{"q":1,"q":1}}]})",
      R"({"id":"a","x":{"y":1},"z":{"y":2}})", R"({"id":"a","lineas":[{"codigo":"x","unidades":1,"unidades":2}]})",
      R"({"id":"a","id":"b"} x)", R"({"id":5,"id":"b"})", R"({"puerto":1,"puerto":2})",
      R"({"id":"a","":1,"":null})", R"({"id":"a","x":{"":1,"":1}})",
      R"({"id":"a","lineas":[{"codigo":"x","unidades":1.5},{"codigo":"y","codigo":"z","unidades":1}]})",
      // order of errors: the first field in table order, missing ones included
      R"({"puerto":1.5})", R"({"lineas":5,"id":3})", R"({"id":"a","lineas":[5],"puerto":-1})",
      R"({"id":"a","lineas":[{"unidades":"x"},{"codigo":5}]})", R"({"id":"a","lineas":[{"codigo":"x","unidades":2}, 7]})",
      R"({"activo":null,"id":"z"})", R"({"visto":null,"marca":null,"id":"z"})", R"({"visto":"no","id":"z"})",
      // numbers
      R"({"id":"a","puerto":0})", R"({"id":"a","puerto":-0})", R"({"id":"a","u64":-0})", R"({"id":"a","puerto":65535})",
      R"({"id":"a","puerto":65536})", R"({"id":"a","puerto":-1})", R"({"id":"a","puerto":1.0})",
      R"({"id":"a","puerto":1e2})", R"({"id":"a","puerto":1E+2})", R"({"id":"a","puerto":1e-2})",
      R"({"id":"a","puerto":01})", R"({"id":"a","puerto":-01})", R"({"id":"a","puerto":+1})", R"({"id":"a","puerto":.5})",
      R"({"id":"a","puerto":1.})", R"({"id":"a","puerto":1e})", R"({"id":"a","puerto":1e+})", R"({"id":"a","puerto":-})",
      R"({"id":"a","puerto":0x10})", R"({"id":"a","puerto":1_0})", R"({"id":"a","puerto":NaN})",
      R"({"id":"a","puerto":Infinity})", R"({"id":"a","puerto":-0.0})", R"({"id":"a","u8":255})", R"({"id":"a","u8":256})",
      R"({"id":"a","i8":-128})", R"({"id":"a","i8":-129})", R"({"id":"a","i8":127})", R"({"id":"a","i8":128})",
      R"({"id":"a","i16":-32769})", R"({"id":"a","i32":2147483648})", R"({"id":"a","i32":-2147483649})",
      R"({"id":"a","u32":4294967296})", R"({"id":"a","u64":18446744073709551615})",
      R"({"id":"a","u64":18446744073709551616})", R"({"id":"a","u64":99999999999999999999})", R"({"id":"a","u64":-1})",
      R"({"id":"a","visto":-9223372036854775808})", R"({"id":"a","visto":-9223372036854775809})",
      R"({"id":"a","visto":9223372036854775807})", R"({"id":"a","visto":9223372036854775808})",
      R"({"id":"a","visto":1e400})", R"({"id":"a","visto":-1e400})", R"({"id":"a","visto":1e-400})",
      R"({"id":"a","visto":4.9e-324})", R"({"id":"a","visto":123456789012345678901234567890})",
      R"({"id":"a","visto":0.1})", R"({"id":"a","otra":-12.5e-3})",
      // literals
      R"({"id":"a","activo":false})", R"({"id":"a","activo":tru})", R"({"id":"a","activo":True})",
      R"({"id":"a","activo":nul})", R"({"id":"a","activo":falsey})", R"({"id":"a","activo":1})",
      // the array form
      R"(["b"])", R"(["b",8080,false,"visa",null])", R"([])", R"(["b",1,true,null,null,1,1,1,1,1,1,[],"sobra"])",
      R"(["b",1,true,null,null,1,1,1,1,1,1,[],{"x":1,"x":2}])", R"([5,"x"])", R"(["b",1.5,7])", R"(["b",,1])",
      R"(["b",1,])", R"([,])", R"(["b" 1])", R"([["b"]])",
      // vectors
      R"({"id":"a","lineas":[]})", R"({"id":"a","lineas":[["x",3],{"codigo":"y","unidades":-4}]})",
      R"({"id":"a","lineas":[["x"]]})", R"({"id":"a","lineas":[["x",3,4]]})", R"({"id":"a","lineas":{}})",
      R"({"id":"a","lineas":"[]"})", R"({"id":"a","lineas":null})", R"({"id":"a","lineas":[null]})",
  });
}

// The same comparison for fields that hold free JSON, pairs, records within records and lists of
// lists. Here a repeated key, a wrong element count or a number out of range can lie several
// levels down.
TEST(RegistroDirecto, CasosDificilesAnidados) {
  // Some texts carry two errors in both orders, such as a bad par before a bad interna and the
  // reverse, so that the readers must agree on which one is reported.
  comparar_todos<Anidada>({
      R"({})", R"({"datos":null})", R"({"datos":{"b":1,"a":[1,2.5,-3,"x",true,null,{}]}})",
      R"({"datos":{"a":1,"a":2}})", R"({"datos":[{"a":1},{"a":1,"b":{"c":1,"c":2}}]})",
      R"({"datos":{"\u0061":1,"a":2}})", R"({"datos":18446744073709551615})", R"({"datos":-9223372036854775809})",
      R"({"datos":1e400})", R"({"datos":"\uD834\uDD1E"})", R"({"datos":[[[[[]]]]]})", R"({"datos":[[[[[]]]]})",
      R"({"par":["a",1]})", R"({"par":["a"]})", R"({"par":["a",1,2]})", R"({"par":[1,"a"]})", R"({"par":["a",1.5,2]})",
      R"({"par":{"a":1}})", R"({"par":null})", R"({"par":[]})",
      R"({"interna":{"k":1}})", R"({"interna":{}})", R"({"interna":[]})", R"({"interna":[null]})",
      R"({"interna":["m",2]})", R"({"interna":["m",2,3]})", R"({"interna":{"k":-1}})", R"({"interna":{"k":1,"n":null}})",
      R"({"quiza":null})", R"({"quiza":{"k":2}})", R"({"quiza":{"n":"q"}})", R"({"quiza":[]})",
      R"({"pares":[[1,true],[-2,false]]})", R"({"pares":[[1,1]]})", R"({"pares":[[1,true],[2]]})",
      R"({"varios":[1,"a",{"x":[]},null]})", R"({"varios":[{"x":1,"x":1}]})", R"({"varios":{}})",
      R"({"tal_vez":null})", R"({"tal_vez":{"a":null}})", R"({"tal_vez":0})",
      R"({"matriz":[[1,2],[],[255]]})", R"({"matriz":[[1,256]]})", R"({"matriz":[1]})",
      R"({"par":["a",1.5],"interna":{"k":"x"}})", R"({"interna":{"k":"x"},"par":["a",1.5]})",
      R"({"matriz":[[300]],"datos":{"a":1,"a":1}})", R"([null,["a",1],{"k":1},null,[],[],null,[]])",
      R"([null,["a",1],{"k":1},null,[],[],null,[],0])",
  });
  // The last text repeats a key inside an object, inside a list, inside the value of "c", so the
  // repeat must be treated alike even at that depth.
  comparar_todos<Numeros>({R"({"a":-0,"b":0})", R"([1,2])", R"([-1,-2])", R"({"b":1})", R"({"a":1})",
                           R"({"a":1,"b":2,"c":{"d":[{"e":1,"e":2}]}})"});
}

// Random texts near the records' shapes, sound and then damaged.
class Generador {
 public:
  // One seed drives every choice, so a failure comes back on the next run with the same build.
  // Another standard library may give other texts, since the distributions and the order in which
  // the operands of + are evaluated are not fixed by the language.
  explicit Generador(std::uint32_t semilla) : azar_(semilla) {}

  // Both ends are included and a must not exceed b, so an index into a table of n entries is drawn
  // with entre(0, n - 1). Adding a draw anywhere shifts all the texts made after it.
  int entre(int a, int b) { return std::uniform_int_distribution<int>(a, b)(azar_); }
  // True about once in n, for n of at least 1; una_de(2) is a coin toss and una_de(1) is true each
  // time.
  bool una_de(int n) { return entre(0, n - 1) == 0; }
  // A surprise (a value of another kind, a key twice): never while a tame text is made.
  bool sorpresa(int n) { return !manso_ && una_de(n); }
  // Set before a text is made and kept until the next call. It turns off sorpresa, limits numero
  // to its small table and keeps the second half of each entry of "pares" a boolean.
  void manso(bool m) { manso_ = m; }

  std::string blanco() {
    // The empty string stands three times among the seven entries, so somewhat more than half of
    // the draws add a blank. The upper bound of the draw below must follow the length of this
    // table.
    static const char* const blancos[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
    return blancos[entre(0, 6)];
  }

  std::string cadena_de(const std::string& s) {
    std::string o = "\"";
    // The unsigned type matters for the format below: a byte above 0x7f held in a signed char
    // would be widened to a negative number and print eight hex digits instead of four.
    for (unsigned char c : s) {
      if (una_de(8)) {
        // An escape is six characters and its terminator one, so eight bytes are enough.
        char b[8];
        std::snprintf(b, sizeof b, una_de(2) ? "\\u%04x" : "\\u%04X", c);
        o += b;
      } else if (c == '"' || c == '\\') {
        o += '\\';
        o += static_cast<char>(c);
      } else {
        o += static_cast<char>(c);
      }
    }
    return o + "\"";
  }

  std::string cadena() {
    // Each piece is already valid inside a JSON string: the quote and the line break are written
    // as escapes, and the surrogates come as a pair. That is why the pieces are joined without
    // passing through cadena_de.
    static const char* const piezas[] = {"a", "id", "x", "\xC3\xB1", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\\n",
                                         "\\u00e9", "\\uD83D\\uDE00", "\\\"", " ", "k", "n", "codigo"};
    std::string o = "\"";
    for (int i = entre(0, 4); i > 0; --i) o += piezas[entre(0, 13)];
    return o + "\"";
  }

  std::string numero() {
    // These lie between 0 and 127, so their size fits even a signed eight-bit field and a tame
    // text is not refused for a number out of range.
    static const char* const mansos[] = {"0", "-0", "1", "12", "100", "127"};
    if (manso_) return mansos[entre(0, 5)];
    // Mostly the limits of the integer widths and their neighbours, such as 255 and 256, plus
    // fractions and exponents. As a field's width is not considered, one draw may fit a 64-bit
    // field and overflow a narrow one.
    static const char* const numeros[] = {"0", "-0", "1", "-1", "255", "256", "-128", "-129", "65535", "65536",
                                          "2147483647", "-2147483648", "4294967295", "4294967296",
                                          "9223372036854775807", "9223372036854775808", "-9223372036854775808",
                                          "-9223372036854775809", "18446744073709551615", "18446744073709551616",
                                          "1.5", "2.0", "1e3", "-1E-2", "0.0", "1e400", "12", "7317"};
    return numeros[entre(0, 27)];
  }

  // Any JSON value, at most `hondo` levels deep.
  std::string valor(int hondo) {
    // At hondo 0 the draw stops at 4, which leaves out arrays and objects and so ends the
    // recursion. Above 0, two of the eight outcomes are arrays and one is an object, and each
    // passes hondo - 1 to what it holds.
    switch (entre(0, hondo > 0 ? 7 : 4)) {
      case 0: return "null";
      case 1: return una_de(2) ? "true" : "false";
      case 2:
      case 3: return numero();
      case 4: return cadena();
      case 5:
      case 6: {
        std::string o = "[";
        // A size above 1 means something already follows the opening bracket, so a comma is due.
        // The same test separates the elements of the other lists built in this class.
        for (int i = entre(0, 3); i > 0; --i) o += (o.size() > 1 ? "," : "") + blanco() + valor(hondo - 1) + blanco();
        return o + "]";
      }
      default: {
        std::string o = "{";
        // Keys are drawn from these four with no memory of earlier draws, so objects with a key
        // twice are common: of the 64 ways to pick three keys, 40 repeat one. This does not depend
        // on manso_.
        std::vector<std::string> claves = {"\"a\"", "\"b\"", "\"k\"", "\"n\""};
        for (int i = entre(0, 3); i > 0; --i)
          o += (o.size() > 1 ? "," : "") + blanco() + claves[entre(0, 3)] + blanco() + ":" + valor(hondo - 1);
        return o + "}";
      }
    }
  }

  // An object or array with the given keys, their values from `dar`; some keys repeated, some
  // unknown, some left out.
  template <class F>
  std::string registro(const std::vector<std::string>& claves, F dar) {
    // One text in five takes the array form, where a value belongs to a field by its position. The
    // callers must therefore list the keys in the order of the type's own fields.
    if (una_de(5)) {
      std::string o = "[";
      // The length runs from none to one more than there are keys. For the two keys of linea that
      // is 0 to 3 elements, which covers arrays that are too short, exact and too long.
      const int n = entre(0, static_cast<int>(claves.size()) + 1);
      for (int i = 0; i < n; ++i) {
        const std::string v = i < static_cast<int>(claves.size()) ? dar(claves[i]) : valor(2);
        o += (i ? "," : "") + blanco() + v + blanco();
      }
      return o + "]";
    }
    std::vector<std::string> orden = claves;
    // Two times in three the keys keep the given order, and otherwise they are mixed, so fields
    // are met both in and out of table order.
    if (una_de(3)) std::shuffle(orden.begin(), orden.end(), azar_);
    std::string o = "{";
    bool primero = true;
    // Appends one member to o and clears primero, which is what decides the comma. All members
    // must go through here, or a separator would be missing or doubled.
    auto poner = [&](const std::string& k, const std::string& v) {
      o += (primero ? "" : ",") + blanco() + cadena_de(k) + blanco() + ":" + blanco() + v + blanco();
      primero = false;
    };
    for (const auto& k : orden) {
      // Leaves a key out about one time in four, whether or not the record can do without it, so
      // tame texts can still be refused for a missing field.
      if (una_de(4)) continue;
      poner(k, dar(k));
      // The repeat calls dar again, so the second value usually differs from the first and a
      // reader that kept either one would show it.
      if (sorpresa(30)) poner(k, dar(k));
    }
    // Neither name is among the keys any caller passes, so this is an unknown member, which must
    // be checked as JSON though it fills no field.
    if (una_de(3)) poner(una_de(2) ? "otra" : "extra", valor(3));
    return o + "}";
  }

  std::string linea() {
    return registro({"codigo", "unidades"}, [&](const std::string& k) {
      if (sorpresa(10)) return valor(1);
      return k == "codigo" ? cadena() : numero();
    });
  }

  std::string plana() {
    // The order of this list gives the array form its meaning, as registro hands out values by
    // position. The numeric keys have no branch of their own and end at the last return.
    return registro({"id", "puerto", "activo", "marca", "visto", "u8", "i8", "i32", "u32", "u64", "i16", "lineas"},
                    [&](const std::string& k) -> std::string {
                      if (sorpresa(12)) return valor(2);
                      // The test on marca comes first in the condition, so "id" gets a string here
                      // and a null only through the surprise above.
                      if (k == "id" || k == "marca") return k == "marca" && una_de(3) ? "null" : cadena();
                      // This return yields a plain character pointer while others yield a string,
                      // so the lambda has to state its return type.
                      if (k == "activo") return una_de(2) ? "true" : "false";
                      if (k == "visto" && una_de(3)) return "null";
                      if (k == "lineas") {
                        std::string o = "[";
                        for (int i = entre(0, 3); i > 0; --i) o += (o.size() > 1 ? "," : "") + linea();
                        return o + "]";
                      }
                      return numero();
                    });
  }

  std::string interna() {
    return registro({"n", "k"}, [&](const std::string& k) {
      if (sorpresa(10)) return valor(1);
      return k == "n" ? cadena() : numero();
    });
  }

  std::string anidada() {
    return registro({"datos", "par", "interna", "quiza", "pares", "varios", "tal_vez", "matriz"},
                    [&](const std::string& k) -> std::string {
                      if (sorpresa(10)) return valor(2);
                      if (k == "datos" || k == "tal_vez") return valor(3);
                      if (k == "par") return "[" + cadena() + "," + numero() + (sorpresa(10) ? ",1" : "") + "]";
                      if (k == "interna" || k == "quiza") return k == "quiza" && una_de(3) ? "null" : interna();
                      if (k == "pares") {
                        std::string o = "[";
                        // In the second half of each entry the coin is tossed before manso_ is
                        // looked at, so both modes use the same number of draws. A tame entry ends
                        // in true, while a wild one ends in 1 about half the time, which is a
                        // value of the wrong kind.
                        for (int i = entre(0, 3); i > 0; --i)
                          o += (o.size() > 1 ? "," : "") + ("[" + numero() + "," + (una_de(2) || manso_ ? "true" : "1") + "]");
                        return o + "]";
                      }
                      if (k == "varios") return "[" + valor(2) + "," + valor(2) + "]";
                      // Only "matriz" gets this far, the other keys having returned. It becomes a
                      // list of up to two rows of one number each.
                      std::string o = "[";
                      for (int i = entre(0, 2); i > 0; --i) o += (o.size() > 1 ? "," : "") + ("[" + numero() + "]");
                      return o + "]";
                    });
  }

  // One to three byte-level changes: a byte dropped, added, replaced, or the text cut short.
  std::string danar(std::string t) {
    // The zero byte is added apart, because a string built from a literal stops at the first zero.
    static const std::string bytes = std::string("{}[]\",:\\ -+.0123456789eEtfnulx\x01\x7f\x80\xC3\xED\xEF\xF4\xFF") +
                                     std::string(1, '\0');
    // A cut at position 0 empties the text. The loop must then stop, since the next position would
    // be drawn from the invalid range 0 to -1.
    for (int i = entre(1, 3); i > 0 && !t.empty(); --i) {
      const std::size_t p = static_cast<std::size_t>(entre(0, static_cast<int>(t.size()) - 1));
      // Drawn even when the change turns out to be a removal or a cut. A replacement may pick the
      // byte already there, so a "damaged" text can still be sound; comparar does not mind, as it
      // expects agreement and not refusal.
      const char b = bytes[static_cast<std::size_t>(entre(0, static_cast<int>(bytes.size()) - 1))];
      switch (entre(0, 3)) {
        case 0: t.erase(p, 1); break;
        case 1: t.insert(t.begin() + static_cast<std::ptrdiff_t>(p), b); break;
        case 2: t[p] = b; break;
        // Keeps the first p bytes. As p is below the size, at least one byte goes.
        default: t.resize(p); break;
      }
    }
    return t;
  }

 private:
  std::mt19937 azar_;
  bool manso_ = false;
};

// The string scan looks at many bytes at a time: a byte it must stop at is found wherever it
// falls in a run (inside a block, at its edges, in the short tail), as written and as read.
// Objects of many keys (past the short list a repeat is looked up in, and long ones any host may
// send the central station): a key given twice is found wherever it stands, in unknown keys of a
// record, in an unknown object only checked and in an object built as a value.
TEST(RegistroDirecto, UnaClaveRepetidaEntreMuchas) {
  // Builds {"k0":0,"k1":1,...} with n members and, if repetir is given, that key once more with
  // the value -1 just before member donde. For n = 15, repetir 0 and donde 3, the keys run k0, k1,
  // k2, k0, k3 and so on.
  const auto objeto = [](std::size_t n, std::optional<std::size_t> repetir, std::size_t donde) {
    std::string o = "{";
    for (std::size_t i = 0; i < n; ++i) {
      // The extra member brings its own comma, which is right because member i follows it. A donde
      // of n or more is not reached: with 17, the sizes 15, 16 and 17 give an object without a
      // repeat, and 40 and 2000 give one with it.
      if (repetir && i == donde) o += "\"k" + std::to_string(*repetir) + "\":-1,";
      o += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + (i + 1 < n ? "," : "");
    }
    return o + "}";
  };
  std::vector<std::string> planas, anidadas;
  for (std::size_t n : {std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{40}, std::size_t{2000}}) {
    // No repeat; the first key again early, just past the list, and at the end; the last key again.
    const std::vector<std::pair<std::optional<std::size_t>, std::size_t>> repeticiones = {
        {std::nullopt, 0}, {0, 3}, {0, 17}, {0, n - 1}, {n - 2, n - 1}, {n / 2, n - 1}};
    for (const auto& [r, d] : repeticiones) {
      const std::string o = objeto(n, r, d);
      // Dropping the opening brace puts the generated keys straight into the record beside "id".
      // The next two lines place the same object under an unknown key and in a field that keeps it
      // as a value.
      planas.push_back("{\"id\":\"a\"," + o.substr(1));
      planas.push_back(R"({"id":"a","x":)" + o + "}");
      anidadas.push_back(R"({"datos":)" + o + "}");
    }
  }
  comparar_todos<Plana>(planas);
  comparar_todos<Anidada>(anidadas);
}

TEST(RegistroDirecto, ByteEspecialEnCadaPosicion) {
  const std::string especiales[] = {"\"", "\\", std::string(1, '\x01'), "\x1f", "\n", "\x7f", "\xc3\xa9", "\xff"};
  for (const std::string& e : especiales) {
    // Covers each length up to 40 and each place within it: 861 combinations for each special
    // byte, 6888 in all. Strings both shorter and longer than a block are thus tried with the byte
    // at its start, middle and end.
    for (std::size_t largo = 0; largo <= 40; ++largo) {
      for (std::size_t en = 0; en <= largo; ++en) {
        const std::string valor = std::string(en, 'a') + e + std::string(largo - en, 'b');
        // The first form puts the value between quotes unescaped. A bare quote or control byte
        // then makes the text ill-formed, and both readers have to refuse it alike.
        std::vector<std::string> textos{valor};
        // Written by the direct writer as the tree writes it, invalid UTF-8 included.
        std::string directo;
        registro::directo::escribir_cadena(directo, valor);
        ASSERT_EQ(directo, registro::compacto(Json(valor))) << "byte " << static_cast<int>(e[0]) << " at " << en;
        // Written: as the tree writes the same string (only valid UTF-8 can be).
        if (registro::utf8_sano(valor) == valor) {
          std::string escrito;
          registro::agregar_cadena_json(escrito, valor);
          // Called without an error handler, dump throws on ill-formed UTF-8, which is why this
          // part depends on the check above.
          const std::string arbol = Json(valor).dump();
          ASSERT_EQ(escrito, arbol) << "byte " << static_cast<int>(e[0]) << " at " << en << " of " << largo;
          // Takes off the surrounding quotes to get the escaped form, which is then read in the
          // loop below as a second text.
          textos.push_back(arbol.substr(1, arbol.size() - 2));
        }
        // Read: the byte as it stands in the text and escaped, with a second string after it.
        for (const std::string& dentro : textos) {
          // The second string is as long as the first one's filler, so its start moves with each
          // length and the scan has to resume correctly after the closing quote.
          const std::string t = "{\"id\":\"" + dentro + "\",\"marca\":\"" + std::string(largo, 'c') + "\"}";
          ASSERT_EQ(comparar<Plana>(t), "") << "text: " << t;
        }
      }
    }
  }
}

// Each kind of ill-formed UTF-8, alone, inside plain text and beside an escape: the direct writer
// must accept exactly the sequences the tree writer keeps, and leave the rest to its replacement.
TEST(RegistroDirecto, EscribeUtf8ComoElArbol) {
  const std::string secuencias[] = {
      "\xc3\xa9",          "\xe2\x82\xac",     "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf", "\xed\x9f\xbf",  // valid edges
      "\xe0\xa0\x80",     "\xef\xbf\xbf",     "\xf0\x90\x80\x80", "\xc2\x80",         "\xdf\xbf",
      "\x80",               "\xbf",               "\xc0\x80",         "\xc1\xbf",         "\xe0\x80\x80",  // invalid
      "\xe0\x9f\xbf",     "\xed\xa0\x80",     "\xed\xbf\xbf",     "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80",
      "\xf5\x80\x80\x80", "\xff",               "\xc3",              "\xe2\x82",         "\xf0\x9f\x98",
      "\xc3\x41",          "\xe2\x28\xa1",     "\xf0\x9f\x28\x80"};
  for (const std::string& q : secuencias) {
    // The surroundings matter for cut sequences: followed by "xyz" or by another copy, the missing
    // byte is replaced by one that does not continue it. The twenty letters push the sequence
    // further along the string, with a quote and a line break to escape after it.
    for (const std::string& t : {q, "abc" + q, q + "xyz", std::string(20, 'a') + q + "\"\n" + q, q + q}) {
      std::string directo = "[";  // appended after what the buffer already holds
      registro::directo::escribir_cadena(directo, t);
      // The failure message escapes everything to ASCII and replaces bad bytes, because a plain
      // dump of these texts could throw while the message is being built.
      EXPECT_EQ(directo, "[" + registro::compacto(Json(t))) << "text: " << Json(t).dump(-1, ' ', true, Json::error_handler_t::replace);
    }
  }
}

// Records built in code (not read: strings there may hold anything) and the limits of each number.
TEST(RegistroDirecto, EscribeRegistrosComoElArbol) {
  registros_prueba::Plana p;
  // An invalid byte and a quote in one string, so that replacement and escaping must both work on
  // the same value.
  p.id = "id\xff\"";
  p.marca = "m\x01";
  p.visto = std::numeric_limits<std::int64_t>::min();
  p.u64 = std::numeric_limits<std::uint64_t>::max();
  p.i8 = std::numeric_limits<std::int8_t>::min();
  p.u8 = 255;
  p.lineas = {{"a", -1}, {"", 0}};
  registros_prueba::Plana vacia;
  registros_prueba::Anidada a;
  a.datos = Json::parse(R"({"z":[1,-2.5,"\u00e9",null,{"k":true}],"a":{}})");
  a.quiza = registros_prueba::Interna{"q", 0};
  a.pares = {{-7, true}, {0, false}};
  a.varios = {Json::array(), Json::object(), Json(nullptr)};
  a.tal_vez = Json("t");
  a.matriz = {{}, {0, 255}};
  registros_prueba::Anidada sin_nada;
  // Long enough for the writer to make room after the first element, which is the largest.
  std::vector<registros_prueba::Plana> larga(300, vacia);
  larga.front().id = std::string(5000, 'x');
  larga.back() = p;
  // The expected order for AlReves, made by copying from the back, while larga itself stays as it
  // was for the other cases.
  const std::vector<registros_prueba::Plana> invertida(larga.rbegin(), larga.rend());
  const auto compartida = std::make_shared<const std::vector<registros_prueba::Plana>>(larga);
  // Given oldest first as a log gives them, each element's text turned around and back in place.
  const auto al_reves = [](const std::vector<registros_prueba::Plana>& v) {
    // Elements go in one by one and terminar, called on the moved list, closes it. Adding x, y and
    // z must give the text of [z, y, x].
    registro::ListaAlReves l;
    for (const auto& x : v) l.agregar(x);
    return registro::a_texto(std::move(l).terminar());
  };
  // Takes its list by value, so the reversal touches a copy and the caller's list keeps its order.
  const auto invertido = [](std::vector<registros_prueba::Plana> v) {
    std::reverse(v.begin(), v.end());
    return registro::compacto(registro::escribir_valor(v));
  };
  // Each row is a name, the direct writer's text and the expected one. The rows must share one
  // tuple type for the braced list to be deduced, which is why fixed results are spelled as
  // std::string and not as bare literals.
  for (const auto& [de, directo, arbol] :
       {std::tuple{"filled", registro::a_texto(p), registro::compacto(registro::escribir_valor(p))},
        std::tuple{"default", registro::a_texto(vacia), registro::compacto(registro::escribir_valor(vacia))},
        std::tuple{"nested", registro::a_texto(a), registro::compacto(registro::escribir_valor(a))},
        std::tuple{"nested default", registro::a_texto(sin_nada), registro::compacto(registro::escribir_valor(sin_nada))},
        std::tuple{"list", registro::a_texto(std::vector{p, vacia}),
                   registro::compacto(registro::escribir_valor(std::vector{p, vacia}))},
        std::tuple{"empty list", registro::a_texto(std::vector<registros_prueba::Plana>{}), std::string("[]")},
        std::tuple{"long list", registro::a_texto(larga), registro::compacto(registro::escribir_valor(larga))},
        std::tuple{"list of booleans", registro::a_texto(std::vector<bool>{true, false}), std::string("[true,false]")},
        std::tuple{"last to first", registro::a_texto(registro::AlReves<registros_prueba::Plana>{compartida}),
                   registro::compacto(registro::escribir_valor(invertida))},
        std::tuple{"last to first, empty",
                   registro::a_texto(registro::AlReves<registros_prueba::Plana>{
                       std::make_shared<const std::vector<registros_prueba::Plana>>()}),
                   std::string("[]")},
        std::tuple{"written as given, then turned around", al_reves(larga), invertido(larga)},
        std::tuple{"turned around, of different lengths", al_reves({vacia, p, vacia, p, p}),
                   invertido({vacia, p, vacia, p, p})},
        std::tuple{"turned around, one", al_reves({p}), invertido({p})},
        std::tuple{"turned around, empty", al_reves({}), std::string("[]")}})
    EXPECT_EQ(directo, arbol) << de;
}

TEST(RegistroDirecto, TextosAlAzar) {
  Generador g(20240517);
  int aceptados = 0;
  for (int i = 0; i < 5000; ++i) {
    // Even rounds make tame texts, which are often accepted whole, and odd rounds allow surprises
    // and extreme numbers. Both kinds are also damaged below, so some errors stand almost alone in
    // an otherwise sound text.
    g.manso(i % 2 == 0);
    // The first text is read as Plana and the second as Anidada; k below selects the matching
    // type, so the two must stay in step.
    const std::string textos[] = {g.plana(), g.anidada()};
    for (int k = 0; k < 2; ++k) {
      const std::string& sano = textos[k];
      const std::string danado = g.danar(sano);
      for (const auto& t : {sano, danado}) {
        // Four texts a round, 20000 in all. The first difference ends the test, and its message
        // carries the exact text.
        const std::string d = k == 0 ? comparar<Plana>(t) : comparar<Anidada>(t);
        ASSERT_EQ(d, "") << "text: " << t;
        // Reads the text again just to count it. The check after the loop asks for more than 1000
        // of the 20000 to be accepted, which guards against a generator whose texts are nearly all
        // refused.
        aceptados += (k == 0 ? registro::leer_texto<Plana>(t).ok() : registro::leer_texto<Anidada>(t).ok());
      }
    }
  }
  // The generator must reach the accepting paths too, not only errors.
  EXPECT_GT(aceptados, 1000);
}

}  // namespace
