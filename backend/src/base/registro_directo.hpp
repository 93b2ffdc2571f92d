#pragma once
// The direct strict reader and the direct writer of the record codec (base/registro.hpp, which
// includes this header at its end): records read from their text and written to it without the
// tree in between, with the same rules and the same outcome as the tree's codec.
#include <nlohmann/json.hpp>

#include <charconv>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/registro.hpp"
#include "base/resultado.hpp"

namespace registro {

// The direct reader: reads a record from its text straight into its fields, with the same rules
// and the same outcome as `leer<T>(analizar(texto))` but without building a tree first (stored
// logs are read record by record, and the tree cost several times the decryption).
namespace directo {

// The first byte from `p` on that a JSON string cannot hold as it is: a quote, a backslash, a
// control byte, and with `ascii` also any byte of 0x80 or above; `fin` when there is none.
const char* hasta_especial(const char* p, const char* fin, bool ascii);

struct Sintaxis {};  // thrown inside the reader only; `leer_texto` turns it into its error

class Lector {
 public:
  explicit Lector(std::string_view t) : ini_(t.data()), p_(t.data()), fin_(t.data() + t.size()) {}

  // A leading byte order mark is skipped, as the tree parser does.
  void inicio();
  // Only white space may follow the value.
  void terminar();

  // The next byte after white space, not taken; -1 at the end of the text.
  int mirar() {
    while (p_ != fin_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    return p_ == fin_ ? -1 : static_cast<unsigned char>(*p_);
  }
  bool tomar(char c) {
    if (mirar() != static_cast<unsigned char>(c)) return false;
    ++p_;
    return true;
  }
  void esperar(char c, const char* motivo) {
    if (!tomar(c)) fallar(motivo);
  }
  void avanzar() { ++p_; }

  // A string starting at the next byte (a quote): a view of the text, or of `apoyo` when it held
  // escapes or needed checking byte by byte.
  std::string_view cadena(std::string& apoyo);
  void literal(std::string_view palabra);

  struct Numero {
    enum Tipo { sin_signo, con_signo, flotante } tipo;
    std::uint64_t u = 0;
    std::int64_t s = 0;
    double d = 0;
  };
  Numero numero();

  // Any value: built into `*destino` when given, otherwise only checked (repeated keys included).
  void generico(Json* destino);
  // Takes any value and describes it as a reading error does.
  std::string describir_siguiente();
  void saltar() { generico(nullptr); }

  // The first key given twice; reported only if the whole text parses.
  void repetida(std::string_view k) {
    if (!hay_repetida_) repetida_ = k, hay_repetida_ = true;
  }
  bool hay_repetida() const { return hay_repetida_; }
  const std::string& clave_repetida() const { return repetida_; }
  const std::string& error_sintaxis() const { return sintaxis_; }

  [[noreturn]] void fallar(const char* motivo);

 private:
  const char* ini_;
  const char* p_;
  const char* fin_;
  bool hay_repetida_ = false;
  std::string repetida_, sintaxis_;
};

// The keys of one object seen so far, to find one given twice: a short list while the object is
// small, as nearly all are, and a search tree once it is long, so a body of many keys (one any
// host may send the central station) costs a logarithm per key. Not a hash table: the standard
// hash has no secret, and keys chosen to share a bucket would make it a list again.
class Claves {
 public:
  static constexpr std::size_t LINEAL = 16;
  // Whether `k` was noted before; it is noted now.
  bool anotar(std::string_view k);

 private:
  std::vector<std::string> lista_;
  std::set<std::string, std::less<>> arbol_;
};

template <class V>
std::string leer_valor(Lector& l, V& destino);

template <Registro T>
struct Tabla {
  static constexpr std::size_t n = std::tuple_size_v<decltype(T::campos())>;
  using Lectora = std::string (*)(Lector&, T&);

  template <std::size_t I>
  static std::string leer_campo(Lector& l, T& d) {
    return leer_valor(l, d.*(std::get<I>(T::campos()).miembro));
  }
  template <std::size_t... I>
  static constexpr std::array<Lectora, n> hacer_lectoras(std::index_sequence<I...>) {
    return {&leer_campo<I>...};
  }
  template <std::size_t... I>
  static constexpr std::array<std::string_view, n> hacer_nombres(std::index_sequence<I...>) {
    return {std::get<I>(T::campos()).nombre...};
  }
  template <std::size_t... I>
  static constexpr std::array<Modo, n> hacer_modos(std::index_sequence<I...>) {
    return {std::get<I>(T::campos()).modo...};
  }
  static constexpr auto lectoras = hacer_lectoras(std::make_index_sequence<n>{});
  static constexpr auto nombres = hacer_nombres(std::make_index_sequence<n>{});
  static constexpr auto modos = hacer_modos(std::make_index_sequence<n>{});

  // Keys usually come in field order, so the search starts after the last field found.
  static std::size_t buscar(std::string_view k, std::size_t desde) {
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t j = desde + i < n ? desde + i : desde + i - n;
      if (nombres[j] == k) return j;
    }
    return n;
  }
  static std::string en_campo(std::string e, std::size_t i) {
    return std::move(e) + " at field `" + std::string(nombres[i]) + "`";
  }
  static std::string falta(std::size_t i) { return "missing field `" + std::string(nombres[i]) + "`"; }
};

// Reads a record into `destino`, which must be freshly default-constructed. The whole value is
// always taken, so a syntax error or a repeated key later in the text is still found; of the
// field errors, the one of the first field in table order is reported, as the tree reader does.
template <Registro T>
std::string leer_registro(Lector& l, T& destino) {
  using Tab = Tabla<T>;
  constexpr std::size_t n = Tab::n;
  const int c = l.mirar();
  std::string error;
  if (c == '{') {
    l.avanzar();
    std::array<bool, n> vistos{};
    std::size_t error_en = n;
    Claves otras;  // unknown keys seen, to find one given twice
    if (!l.tomar('}')) {
      std::string apoyo;
      std::size_t pista = 0;
      do {
        if (l.mirar() != '"') l.fallar("expected a key");
        std::string_view k = l.cadena(apoyo);
        l.esperar(':', "expected ':'");
        const std::size_t i = Tab::buscar(k, pista);
        if (i < n) {
          pista = i + 1;
          if (vistos[i]) {
            l.repetida(k);
            l.saltar();
          } else {
            vistos[i] = true;
            std::string e = Tab::lectoras[i](l, destino);
            if (!e.empty() && i < error_en) error = Tab::en_campo(std::move(e), i), error_en = i;
          }
        } else {
          if (otras.anotar(k)) l.repetida(k);
          l.saltar();
        }
      } while (l.tomar(','));
      l.esperar('}', "expected ',' or '}'");
    }
    for (std::size_t i = 0; i < error_en; ++i)
      if (!vistos[i] && Tab::modos[i] == Modo::requerido) return Tab::falta(i);
    return error;
  }
  if (c == '[') {
    l.avanzar();
    std::size_t k = 0;
    if (!l.tomar(']')) {
      do {
        if (k < n) {
          std::string e = Tab::lectoras[k](l, destino);
          if (!e.empty() && error.empty()) error = Tab::en_campo(std::move(e), k);
        } else {
          l.saltar();
        }
        ++k;
      } while (l.tomar(','));
      l.esperar(']', "expected ',' or ']'");
    }
    if (k > n) return "invalid length " + std::to_string(k) + ", expected at most " + std::to_string(n) + " values";
    if (!error.empty()) return error;
    for (std::size_t i = k; i < n; ++i)
      if (Tab::modos[i] == Modo::requerido) return Tab::falta(i);
    return {};
  }
  return "invalid type: " + l.describir_siguiente() + ", expected a record";
}

template <Entero V>
std::string leer_entero(Lector& l, V& destino) {
  const int c = l.mirar();
  if (c != '-' && (c < '0' || c > '9')) return "invalid type: " + l.describir_siguiente() + ", expected " + nombre_entero<V>();
  const Lector::Numero x = l.numero();
  auto rechazo = [&](const char* que, const Json& j) { return que + describir(j) + ", expected " + nombre_entero<V>(); };
  if (x.tipo == Lector::Numero::flotante) return rechazo("invalid type: ", Json(x.d));
  if (x.tipo == Lector::Numero::sin_signo) {
    if (x.u > static_cast<std::uint64_t>(std::numeric_limits<V>::max())) return rechazo("invalid value: ", Json(x.u));
    destino = static_cast<V>(x.u);
  } else {
    // Read as signed only with a minus sign, so at most zero ("-0").
    if constexpr (std::is_signed_v<V>) {
      if (x.s < static_cast<std::int64_t>(std::numeric_limits<V>::min())) return rechazo("invalid value: ", Json(x.s));
    } else {
      if (x.s < 0) return rechazo("invalid value: ", Json(x.s));
    }
    destino = static_cast<V>(x.s);
  }
  return {};
}

template <class V>
std::string leer_valor(Lector& l, V& destino) {
  if constexpr (std::same_as<V, Json>) {
    l.generico(&destino);
    return {};
  } else if constexpr (std::same_as<V, std::string>) {
    if (l.mirar() != '"') return "invalid type: " + l.describir_siguiente() + ", expected a string";
    // Escaped text is decoded straight into the destination; plain text is copied once.
    std::string_view s = l.cadena(destino);
    if (s.data() != destino.data()) destino.assign(s);
    return {};
  } else if constexpr (std::same_as<V, bool>) {
    const int c = l.mirar();
    if (c != 't' && c != 'f') return "invalid type: " + l.describir_siguiente() + ", expected a boolean";
    l.literal(c == 't' ? "true" : "false");
    destino = c == 't';
    return {};
  } else if constexpr (Entero<V>) {
    return leer_entero(l, destino);
  } else if constexpr (es_opcional<V>::value) {
    if (l.mirar() == 'n') {
      l.literal("null");
      destino.reset();
      return {};
    }
    typename V::value_type v{};
    std::string e = leer_valor(l, v);
    if (e.empty()) destino = std::move(v);
    return e;
  } else if constexpr (es_vector<V>::value) {
    if (l.mirar() != '[') return "invalid type: " + l.describir_siguiente() + ", expected a sequence";
    l.avanzar();
    V salida;
    std::string error;
    if (!l.tomar(']')) {
      do {
        if (!error.empty()) {
          l.saltar();
          continue;
        }
        typename V::value_type v{};
        error = leer_valor(l, v);
        if (error.empty()) salida.push_back(std::move(v));
      } while (l.tomar(','));
      l.esperar(']', "expected ',' or ']'");
    }
    if (error.empty()) destino = std::move(salida);
    return error;
  } else if constexpr (es_mapa<V>::value) {
    if (l.mirar() != '[') return "invalid type: " + l.describir_siguiente() + ", expected a sequence";
    l.avanzar();
    V salida;
    std::string error;
    if (!l.tomar(']')) {
      do {
        if (!error.empty()) {
          l.saltar();
          continue;
        }
        std::pair<typename V::key_type, typename V::mapped_type> par{};
        error = leer_valor(l, par);
        if (error.empty() && !salida.insert(std::move(par)).second) error = "duplicate key in a map";
      } while (l.tomar(','));
      l.esperar(']', "expected ',' or ']'");
    }
    if (error.empty()) destino = std::move(salida);
    return error;
  } else if constexpr (es_par<V>::value) {
    if (l.mirar() != '[') return "invalid type: " + l.describir_siguiente() + ", expected a pair";
    l.avanzar();
    V v{};
    std::string e0, e1;
    std::size_t k = 0;
    if (!l.tomar(']')) {
      do {
        if (k == 0)
          e0 = leer_valor(l, v.first);
        else if (k == 1)
          e1 = leer_valor(l, v.second);
        else
          l.saltar();
        ++k;
      } while (l.tomar(','));
      l.esperar(']', "expected ',' or ']'");
    }
    if (k != 2) return "invalid type: sequence, expected a pair";
    if (!e0.empty()) return e0;
    if (!e1.empty()) return e1;
    destino = std::move(v);
    return {};
  } else {
    static_assert(Registro<V>, "field type without a reader");
    V v{};
    std::string e = leer_registro(l, v);
    if (e.empty()) destino = std::move(v);
    return e;
  }
}

}  // namespace directo

// A tree like `analizar`'s, built by the direct reader: strings are copied once, from the text
// into the tree, so a caller that wipes the text and the tree leaves no other copy behind.
Resultado<Json> analizar_directo(std::string_view texto);

namespace directo {
template <class T>
Resultado<void> leer_texto_en(std::string_view texto, T& v) {
  Lector l(texto);
  std::string e;
  try {
    l.inicio();
    if constexpr (Registro<T>)
      e = leer_registro(l, v);
    else
      e = leer_valor(l, v);
    l.terminar();
  } catch (const Sintaxis&) {
    return fallo(l.error_sintaxis());
  }
  if (l.hay_repetida()) return fallo("duplicate field `" + l.clave_repetida() + "`");
  if (!e.empty()) return fallo(std::move(e));
  return {};
}
}  // namespace directo

// Same outcome as `leer<T>(analizar(texto))`: a syntax error first, then a key given twice, then
// the first field error.
template <class T>
Resultado<T> leer_texto(std::string_view texto) {
  T v{};
  VK_PROBAR(directo::leer_texto_en(texto, v));
  return v;
}

// `leer_texto` into a record read before, whose strings keep their storage (a walk over a
// million records need not allocate per record). Every field must be a required string, number
// or boolean, so a read that succeeds sets them all and leaves nothing of the earlier record;
// after a failed read `v` is a mix and not to be used.
template <class T, class M>
constexpr bool sobrescribible(const Campo<T, M>& c) {
  return c.modo == Modo::requerido && (std::same_as<M, std::string> || std::same_as<M, bool> || Entero<M>);
}
template <Registro T>
Resultado<void> leer_texto_sobre(std::string_view texto, T& v) {
  static_assert(std::apply([](const auto&... c) { return (sobrescribible(c) && ...); }, T::campos()),
                "every field must be a required string, number or boolean");
  return directo::leer_texto_en(texto, v);
}

// A shared list written last to first where it stands: a listing of a cached view, newest first,
// without copying the view's records. With a filter, only the records it lets through are written
// (a listing of one period of a long history).
template <class T>
struct AlReves {
  std::shared_ptr<const std::vector<T>> lista;
  std::function<bool(const T&)> filtro = {};
};

// A list already written as its JSON text, written as it is: a whole history written straight from
// its log (see `ListaAlReves`), so its records are never all held at once.
struct ListaEscrita {
  std::string texto;
};

// The direct writer: the text of `compacto(escribir_valor(v))`, appended to `salida` without building
// the tree (a listing of a hundred thousand sales is written by it, and the tree cost most of that).
namespace directo {

// A string as `compacto` writes it: escaped as `agregar_cadena_json` escapes, and a text that is
// not valid UTF-8 handed to `compacto` itself, which replaces what is invalid.
void escribir_cadena(std::string& salida, std::string_view texto);

template <class T> struct es_al_reves : std::false_type {};
template <class T> struct es_al_reves<AlReves<T>> : std::true_type {};

// Called once the first of `n` elements of a list is written, from `desde` on: room for the others
// at about its size, so a listing of many megabytes is not copied again at each doubling of its
// text. Room never written to costs no memory, so a first element larger than the rest is harmless.
void reservar(std::string& salida, std::size_t desde, std::size_t n);

template <class V>
void escribir_en(std::string& s, const V& v);

// A JSON array of `n` elements, the i-th being `elemento(i)`.
template <class F>
void escribir_lista(std::string& s, std::size_t n, F&& elemento) {
  s.push_back('[');
  const std::size_t desde = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s.push_back(',');
    escribir_en(s, elemento(i));
    if (i == 0) reservar(s, desde, n);
  }
  s.push_back(']');
}

template <class V>
void escribir_en(std::string& s, const V& v) {
  if constexpr (std::same_as<V, Json>) {
    s += compacto(v);
  } else if constexpr (std::same_as<V, std::string>) {
    escribir_cadena(s, v);
  } else if constexpr (std::same_as<V, bool>) {
    s += v ? "true" : "false";
  } else if constexpr (Entero<V>) {
    char b[24];
    s.append(b, std::to_chars(b, b + sizeof b, v).ptr);
  } else if constexpr (es_opcional<V>::value) {
    if (v)
      escribir_en(s, *v);
    else
      s += "null";
  } else if constexpr (es_vector<V>::value) {
    escribir_lista(s, v.size(), [&](std::size_t i) -> decltype(auto) { return v[i]; });
  } else if constexpr (es_mapa<V>::value) {
    s.push_back('[');
    bool primero = true;
    for (const auto& [k, x] : v) {
      if (!primero) s.push_back(',');
      primero = false;
      s.push_back('[');
      escribir_en(s, k);
      s.push_back(',');
      escribir_en(s, x);
      s.push_back(']');
    }
    s.push_back(']');
  } else if constexpr (std::same_as<V, ListaEscrita>) {
    s += v.texto;
  } else if constexpr (es_al_reves<V>::value) {
    const auto& l = *v.lista;
    if (!v.filtro) {
      escribir_lista(s, l.size(), [&](std::size_t i) -> decltype(auto) { return l[l.size() - 1 - i]; });
    } else {
      // The positions first, so the list knows its length before its first element is written.
      std::vector<std::size_t> elegidos;
      for (std::size_t i = l.size(); i-- > 0;)
        if (v.filtro(l[i])) elegidos.push_back(i);
      escribir_lista(s, elegidos.size(), [&](std::size_t i) -> decltype(auto) { return l[elegidos[i]]; });
    }
  } else if constexpr (es_par<V>::value) {
    s.push_back('[');
    escribir_en(s, v.first);
    s.push_back(',');
    escribir_en(s, v.second);
    s.push_back(']');
  } else {
    static_assert(Registro<V>, "field type without a writer");
    s.push_back('{');
    bool primero = true;
    por_campo_escrito(v, [&](std::string_view nombre, const auto& m) {
      if (!primero) s.push_back(',');
      primero = false;
      s.push_back('"');
      s += nombre;  // field names are plain ASCII
      s += "\":";
      escribir_en(s, m);
    });
    s.push_back('}');
  }
}

}  // namespace directo

template <class T>
std::string a_texto(const T& v) {
  std::string s;
  directo::escribir_en(s, v);
  return s;
}
// A list already written is its own text: taken, not copied (a whole history is hundreds of MB).
inline std::string a_texto(ListaEscrita&& v) { return std::move(v.texto); }

// A JSON list of elements given oldest first and written newest first, as `AlReves` writes a
// list: each element's text as it comes, then the whole turned around in place and each element
// turned back, so only the text is ever held, never the elements.
class ListaAlReves {
 public:
  template <class T>
  void agregar(const T& v) {
    if (!fines_.empty()) texto_.push_back(',');
    directo::escribir_en(texto_, v);
    fines_.push_back(texto_.size());
  }
  std::size_t size() const { return fines_.size(); }
  std::size_t bytes() const { return texto_.size(); }
  // Room for `bytes` of text in all: untouched room costs no memory, and the text is then not
  // copied at each doubling. Room refused leaves the text to grow as it would.
  void reservar(std::size_t bytes) {
    if (bytes <= texto_.capacity()) return;
    try {
      texto_.reserve(bytes);
    } catch (const std::exception&) {
    }
  }
  ListaEscrita terminar() &&;

 private:
  std::string texto_ = "[";
  std::vector<std::size_t> fines_;  // where each element's text ends
};

}  // namespace registro
