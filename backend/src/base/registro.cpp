#include "base/registro.hpp"

#include <set>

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

Resultado<Json> analizar(std::string_view texto) {
  std::vector<std::set<std::string>> claves;
  std::string repetida;
  auto vigia = [&](int, Json::parse_event_t evento, Json& valor) {
    switch (evento) {
      case Json::parse_event_t::object_start: claves.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!claves.empty()) claves.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!claves.empty() && !claves.back().insert(valor.get<std::string>()).second && repetida.empty())
          repetida = valor.get<std::string>();
        break;
      default: break;
    }
    return true;
  };
  try {
    Json j = Json::parse(texto.begin(), texto.end(), vigia);
    if (!repetida.empty()) return fallo("duplicate field `" + repetida + "`");
    return j;
  } catch (const Json::exception& e) {
    std::string m = e.what();
    // nlohmann prefixes its own bracketed tag ("[json.exception.parse_error.101] "); drop it.
    if (auto p = m.find("] "); p != std::string::npos && !m.empty() && m[0] == '[') m = m.substr(p + 2);
    return fallo(m);
  }
}

std::string compacto(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace registro
