#include "base/registro.hpp"

#include <algorithm>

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
  // Keys seen so far in each open object; records are small, so a linear search beats a set.
  std::vector<std::vector<std::string>> claves;
  std::size_t abiertos = 0;
  std::string repetida;
  auto vigia = [&](int, Json::parse_event_t evento, Json& valor) {
    switch (evento) {
      case Json::parse_event_t::object_start:
        if (claves.size() <= abiertos) claves.emplace_back();
        claves[abiertos++].clear();
        break;
      case Json::parse_event_t::object_end:
        if (abiertos > 0) --abiertos;
        break;
      case Json::parse_event_t::key:
        if (abiertos > 0) {
          auto& vistas = claves[abiertos - 1];
          const auto& k = valor.get_ref<const std::string&>();
          if (std::find(vistas.begin(), vistas.end(), k) != vistas.end()) {
            if (repetida.empty()) repetida = k;
          } else {
            vistas.push_back(k);
          }
        }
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
