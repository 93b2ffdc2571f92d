#include "base/registro.hpp"

#include <algorithm>

#include "base/secreto.hpp"
#include "base/utf8.hpp"

namespace registro {

std::string describir(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (j.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + j.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + j.dump() + "`";
    case Json::value_t::string: return "string " + compacto(j);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

namespace {
// Builds the tree straight from the parser's events, so a key given twice is seen while the
// object it belongs to is being filled, with no separate list of the keys seen.
class Constructor {
 public:
  bool null() { return poner(nullptr); }
  bool boolean(bool v) { return poner(v); }
  bool number_integer(std::int64_t v) { return poner(v); }
  bool number_unsigned(std::uint64_t v) { return poner(v); }
  bool number_float(double v, const std::string&) { return poner(v); }
  bool string(std::string& v) { return poner(v); }
  bool binary(Json::binary_t& v) { return poner(std::move(v)); }  // never in JSON text
  bool start_object(std::size_t) { return abrir(Json::object()); }
  bool start_array(std::size_t) { return abrir(Json::array()); }
  bool end_object() { return cerrar(); }
  bool end_array() { return cerrar(); }

  bool key(std::string& k) {
    auto& miembros = abiertos_.back()->get_ref<Json::object_t&>();
    if (miembros.size() == miembros.capacity()) crecer(miembros);
    auto [it, nueva] = miembros.emplace(k, nullptr);
    // The first repeat is reported, but only once the text has parsed as a whole, so a syntax
    // error later in the text still wins.
    if (!nueva && !hay_repetida_) repetida_ = k, hay_repetida_ = true;
    miembro_ = &it->second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
    error_ = e.what();
    return false;
  }

  Json raiz;
  std::string error_, repetida_;
  bool hay_repetida_ = false;  // apart from the key, which can be the empty text

 private:
  // Where the next value goes: the root, the end of the open array, or the member just keyed.
  Json* lugar() {
    if (abiertos_.empty()) return &raiz;
    Json& padre = *abiertos_.back();
    if (padre.is_array()) return &padre.emplace_back();
    return miembro_;
  }
  template <class V>
  bool poner(V&& v) {
    *lugar() = std::forward<V>(v);
    return true;
  }
  bool abrir(Json vacio) {
    Json* p = lugar();
    *p = std::move(vacio);
    abiertos_.push_back(p);
    return true;
  }
  // The members' keys are const, so the vector's own growth would copy every value deeply;
  // here the values are moved and only the (short) keys copied.
  static void crecer(Json::object_t& miembros) {
    Json::object_t mayor;
    mayor.reserve(std::max<std::size_t>(8, 2 * miembros.size()));
    for (auto& [k, v] : miembros) mayor.emplace_back(k, std::move(v));
    miembros.swap(mayor);
  }
  bool cerrar() {
    abiertos_.pop_back();
    return true;
  }

  std::vector<Json*> abiertos_;  // the open arrays and objects, innermost last
  Json* miembro_ = nullptr;
};
}  // namespace

Resultado<Json> analizar(std::string_view texto) {
  Constructor c;
  if (!Json::sax_parse(texto.begin(), texto.end(), &c)) {
    std::string m = std::move(c.error_);
    // nlohmann prefixes its own bracketed tag ("[json.exception.parse_error.101] "); drop it.
    if (auto p = m.find("] "); p != std::string::npos && !m.empty() && m[0] == '[') m = m.substr(p + 2);
    return fallo(m);
  }
  if (c.hay_repetida_) return fallo("duplicate field `" + c.repetida_ + "`");
  return std::move(c.raiz);
}

std::string compacto(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool es_utf8(std::string_view t) {
  const char* const fin = t.data() + t.size();
  for (const char* p = t.data(); p != fin;) {
    const std::size_t n = utf8::leer(p, fin).largo;
    if (n == 0) return false;
    p += n;
  }
  return true;
}

std::string utf8_sano(std::string_view t) {
  if (es_utf8(t)) return std::string(t);
  return Json::parse(compacto(Json(std::string(t)))).get<std::string>();
}

void borrar_textos(Json& j) {
  if (j.is_string()) {
    borrar(j.get_ref<std::string&>());
  } else if (j.is_structured()) {
    for (auto& e : j) borrar_textos(e);
  }
}

}  // namespace registro
