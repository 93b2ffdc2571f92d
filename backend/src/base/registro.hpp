#pragma once
// The strict record codec: every stored record and every record argument is declared once as a
// table of fields and read and written through here.
//
//   struct Ejemplo {
//     std::string id;
//     std::int64_t monto_centavos = 0;
//     std::optional<std::string> nota;
//     static constexpr auto campos() {
//       return std::tuple{registro::req("id", &Ejemplo::id),
//                         registro::opc("monto_centavos", &Ejemplo::monto_centavos),
//                         registro::omit("nota", &Ejemplo::nota)};
//     }
//   };
//
// Reading refuses a key given twice, a missing required key, a number with a fraction or out of
// range for an integer field, and trailing text; absent optional keys keep the value of a
// default-constructed record; unknown keys are ignored; a record may also come as a JSON array
// of its values in field order. Writing gives compact JSON in field order.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <map>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/resultado.hpp"

namespace registro {

using Json = nlohmann::ordered_json;

enum class Modo { requerido, opcional, omitible };

template <class T, class M>
struct Campo {
  std::string_view nombre;
  M T::*miembro;
  Modo modo;
};

// Must be present.
template <class T, class M>
constexpr Campo<T, M> req(std::string_view n, M T::*m) { return {n, m, Modo::requerido}; }
// May be absent: keeps its default. An empty optional is written as null.
template <class T, class M>
constexpr Campo<T, M> opc(std::string_view n, M T::*m) { return {n, m, Modo::opcional}; }
// Like opc, but an empty optional is left out when writing.
template <class T, class M>
constexpr Campo<T, M> omit(std::string_view n, M T::*m) { return {n, m, Modo::omitible}; }

template <class T>
concept Registro = requires { T::campos(); };

template <class T> struct es_opcional : std::false_type {};
template <class T> struct es_opcional<std::optional<T>> : std::true_type {};
template <class T> struct es_vector : std::false_type {};
template <class T> struct es_vector<std::vector<T>> : std::true_type {};
template <class T> struct es_par : std::false_type {};
template <class A, class B> struct es_par<std::pair<A, B>> : std::true_type {};
// A map is written as the sequence of its (key, value) pairs, in the map's order; reading
// refuses a key given twice.
template <class T> struct es_mapa : std::false_type {};
template <class K, class V, class... R> struct es_mapa<std::map<K, V, R...>> : std::true_type {};
template <class K, class V, class... R> struct es_mapa<std::unordered_map<K, V, R...>> : std::true_type {};

template <class T>
concept Entero = std::integral<T> && !std::same_as<T, bool>;

// How a JSON value is described in a reading error.
std::string describir(const Json& j);

template <Entero V>
constexpr const char* nombre_entero() {
  if constexpr (std::is_signed_v<V>) {
    switch (sizeof(V)) { case 1: return "i8"; case 2: return "i16"; case 4: return "i32"; default: return "i64"; }
  } else {
    switch (sizeof(V)) { case 1: return "u8"; case 2: return "u16"; case 4: return "u32"; default: return "u64"; }
  }
}

// Reads one value; an empty string means success, anything else is the description of the mismatch.
template <class V>
std::string leer_valor(const Json& j, V& destino);

template <Registro T>
std::string leer_registro(const Json& j, T& destino) {
  std::string error;
  if (j.is_object()) {
    std::apply(
        [&](const auto&... campo) {
          ((error.empty() ? void([&] {
             const auto& miembros = j.get_ref<const Json::object_t&>();
             auto it = std::find_if(miembros.begin(), miembros.end(),
                                    [&](const auto& m) { return m.first == campo.nombre; });
             if (it == miembros.end()) {
               if (campo.modo == Modo::requerido)
                 error = "missing field `" + std::string(campo.nombre) + "`";
               return;
             }
             std::string e = leer_valor(it->second, destino.*(campo.miembro));
             if (!e.empty()) error = e + " at field `" + std::string(campo.nombre) + "`";
           }())
                          : void()),
           ...);
        },
        T::campos());
    return error;
  }
  if (j.is_array()) {
    constexpr std::size_t n = std::tuple_size_v<decltype(T::campos())>;
    if (j.size() > n) return "invalid length " + std::to_string(j.size()) + ", expected at most " + std::to_string(n) + " values";
    std::size_t i = 0;
    std::apply(
        [&](const auto&... campo) {
          ((error.empty() ? void([&] {
             std::size_t k = i++;
             if (k >= j.size()) {
               if (campo.modo == Modo::requerido)
                 error = "missing field `" + std::string(campo.nombre) + "`";
               return;
             }
             std::string e = leer_valor(j[k], destino.*(campo.miembro));
             if (!e.empty()) error = e + " at field `" + std::string(campo.nombre) + "`";
           }())
                          : void()),
           ...);
        },
        T::campos());
    return error;
  }
  return "invalid type: " + describir(j) + ", expected a record";
}

template <class V>
std::string leer_valor(const Json& j, V& destino) {
  if constexpr (std::same_as<V, Json>) {
    destino = j;
    return {};
  } else if constexpr (std::same_as<V, std::string>) {
    if (!j.is_string()) return "invalid type: " + describir(j) + ", expected a string";
    destino = j.get_ref<const std::string&>();
    return {};
  } else if constexpr (std::same_as<V, bool>) {
    if (!j.is_boolean()) return "invalid type: " + describir(j) + ", expected a boolean";
    destino = j.get<bool>();
    return {};
  } else if constexpr (Entero<V>) {
    auto rechazo = [&](const char* que) { return que + describir(j) + ", expected " + nombre_entero<V>(); };
    if (!j.is_number_integer()) return rechazo("invalid type: ");
    if (j.is_number_unsigned()) {
      auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<V>::max())) return rechazo("invalid value: ");
      destino = static_cast<V>(u);
    } else {
      auto s = j.get<std::int64_t>();
      if constexpr (std::is_signed_v<V>) {
        if (s < static_cast<std::int64_t>(std::numeric_limits<V>::min()) ||
            s > static_cast<std::int64_t>(std::numeric_limits<V>::max()))
          return rechazo("invalid value: ");
      } else {
        if (s < 0 || static_cast<std::uint64_t>(s) > static_cast<std::uint64_t>(std::numeric_limits<V>::max()))
          return rechazo("invalid value: ");
      }
      destino = static_cast<V>(s);
    }
    return {};
  } else if constexpr (es_opcional<V>::value) {
    if (j.is_null()) {
      destino.reset();
      return {};
    }
    typename V::value_type v{};
    std::string e = leer_valor(j, v);
    if (e.empty()) destino = std::move(v);
    return e;
  } else if constexpr (es_vector<V>::value) {
    if (!j.is_array()) return "invalid type: " + describir(j) + ", expected a sequence";
    V salida;
    salida.reserve(j.size());
    for (const auto& elemento : j) {
      typename V::value_type v{};
      std::string e = leer_valor(elemento, v);
      if (!e.empty()) return e;
      salida.push_back(std::move(v));
    }
    destino = std::move(salida);
    return {};
  } else if constexpr (es_mapa<V>::value) {
    if (!j.is_array()) return "invalid type: " + describir(j) + ", expected a sequence";
    V salida;
    for (const auto& elemento : j) {
      std::pair<typename V::key_type, typename V::mapped_type> par{};
      std::string e = leer_valor(elemento, par);
      if (!e.empty()) return e;
      if (!salida.insert(std::move(par)).second) return "duplicate key in a map";
    }
    destino = std::move(salida);
    return {};
  } else if constexpr (es_par<V>::value) {
    if (!j.is_array() || j.size() != 2) return "invalid type: " + describir(j) + ", expected a pair";
    V v{};
    std::string e = leer_valor(j[0], v.first);
    if (e.empty()) e = leer_valor(j[1], v.second);
    if (e.empty()) destino = std::move(v);
    return e;
  } else {
    static_assert(Registro<V>, "field type without a reader");
    V v{};
    std::string e = leer_registro(j, v);
    if (e.empty()) destino = std::move(v);
    return e;
  }
}

// Calls `f(name, value)` for each field of the record that is written, in field order: all but
// the empty optionals that are left out.
template <Registro T, class F>
void por_campo_escrito(const T& v, F&& f) {
  std::apply(
      [&](const auto&... campo) {
        (
            [&] {
              const auto& m = v.*(campo.miembro);
              if constexpr (es_opcional<std::decay_t<decltype(m)>>::value) {
                if (campo.modo == Modo::omitible && !m) return;
              }
              f(campo.nombre, m);
            }(),
            ...);
      },
      T::campos());
}

template <class V>
Json escribir_valor(const V& v) {
  if constexpr (std::same_as<V, Json> || std::same_as<V, std::string> || std::same_as<V, bool> || Entero<V>) {
    return Json(v);
  } else if constexpr (es_opcional<V>::value) {
    return v ? escribir_valor(*v) : Json(nullptr);
  } else if constexpr (es_vector<V>::value) {
    Json a = Json::array();
    for (const auto& e : v) a.push_back(escribir_valor(e));
    return a;
  } else if constexpr (es_mapa<V>::value) {
    Json a = Json::array();
    for (const auto& [k, x] : v) a.push_back(Json::array({escribir_valor(k), escribir_valor(x)}));
    return a;
  } else if constexpr (es_par<V>::value) {
    return Json::array({escribir_valor(v.first), escribir_valor(v.second)});
  } else {
    static_assert(Registro<V>, "field type without a writer");
    Json o = Json::object();
    por_campo_escrito(v, [&](std::string_view nombre, const auto& m) { o[std::string(nombre)] = escribir_valor(m); });
    return o;
  }
}

// Parses JSON text strictly: a key given twice in any object and trailing text are refused.
Resultado<Json> analizar(std::string_view texto);

// Compact JSON text; invalid UTF-8 in a text is replaced rather than failing the write.
std::string compacto(const Json& j);

// Wipes every string in the tree (values and keys stay in place, emptied): a parsed text that
// carried a code or a secret value.
void borrar_textos(Json& j);

// Whether the bytes are valid UTF-8.
bool es_utf8(std::string_view t);
// The text as the record writer stores it: invalid UTF-8 replaced (U+FFFD), valid text unchanged.
// What leaves the program (replies, error texts, hashed audit data) goes through this.
std::string utf8_sano(std::string_view t);

// A text as a JSON string literal, escaped exactly as the record writer escapes it (quote,
// backslash, the short escapes, other control characters as \u00XX; everything else as is).
std::string cadena_json(std::string_view texto);
// The same appended to `salida` (no other copy of the text is made: callers build secret records
// in one buffer they wipe afterwards).
void agregar_cadena_json(std::string& salida, std::string_view texto);

template <class T>
Resultado<T> leer(const Json& j) {
  T v{};
  std::string e = leer_valor(j, v);
  if (!e.empty()) return fallo(std::move(e));
  return v;
}

template <class T>
Json escribir(const T& v) { return escribir_valor(v); }

}  // namespace registro

// The direct reader and writer, in a room of their own; every user of records needs them.
#include "base/registro_directo.hpp"
