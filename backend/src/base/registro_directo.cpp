#include "base/registro_directo.hpp"

#include <algorithm>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <span>

#include "base/secreto.hpp"
#include "base/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace registro {

namespace directo {

void Lector::fallar(const char* motivo) {
  std::size_t linea = 1, columna = 0;
  for (const char* q = ini_; q != p_; ++q) {
    if (*q == '\n')
      ++linea, columna = 0;
    else
      ++columna;
  }
  sintaxis_ = "parse error at line " + std::to_string(linea) + ", column " + std::to_string(columna + 1) +
              ": " + motivo;
  throw Sintaxis{};
}

void Lector::inicio() {
  if (p_ != fin_ && static_cast<unsigned char>(*p_) == 0xEF) {
    if (fin_ - p_ < 3 || static_cast<unsigned char>(p_[1]) != 0xBB || static_cast<unsigned char>(p_[2]) != 0xBF)
      fallar("invalid BOM; must be 0xEF 0xBB 0xBF if given");
    p_ += 3;
  }
}

// The tree parser takes a NUL byte outside a string for the end of the text, and so does this.
void Lector::terminar() {
  const int c = mirar();
  if (c != -1 && c != 0) fallar("expected end of input");
}

void Lector::literal(std::string_view palabra) {
  if (static_cast<std::size_t>(fin_ - p_) < palabra.size() || std::string_view(p_, palabra.size()) != palabra)
    fallar("invalid literal");
  p_ += palabra.size();
}

namespace {
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void utf8(std::string& s, std::uint32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Numbers are read in the C locale whatever the process's locale is.
locale_t locale_c() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}
}  // namespace

// Sixteen bytes are looked at a time where the processor has SSE2, eight otherwise (a record is mostly
// such plain runs, and this scan is most of the time spent reading one).
const char* hasta_especial(const char* p, const char* fin, bool ascii) {
#if defined(__SSE2__)
  const __m128i comillas = _mm_set1_epi8('"'), barras = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x1F);
  while (fin - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A byte equal to its minimum with 0x1F is a control byte (an unsigned comparison).
    const __m128i t = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, comillas), _mm_cmpeq_epi8(v, barras)),
                                   _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(t));
    if (ascii) m |= static_cast<unsigned>(_mm_movemask_epi8(v));
    if (m != 0) return p + std::countr_zero(m);
    p += 16;
  }
#endif
  constexpr std::uint64_t unos = 0x0101010101010101u, altos = 0x8080808080808080u;
  while (fin - p >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    const std::uint64_t comilla = v ^ (unos * '"'), barra = v ^ (unos * '\\');
    // A byte that is zero after the xor, or below 0x20, sets its high bit here.
    std::uint64_t t = ((comilla - unos) & ~comilla) | ((barra - unos) & ~barra) | ((v - unos * 0x20) & ~v);
    if (ascii) t |= v;
    if (t & altos) break;
    p += 8;
  }
  for (; p != fin; ++p) {
    const auto b = static_cast<unsigned char>(*p);
    if (b == '"' || b == '\\' || b < 0x20 || (ascii && b >= 0x80)) return p;
  }
  return fin;
}

std::string_view Lector::cadena(std::string& apoyo) {
  ++p_;  // the opening quote
  const char* inicio = p_;
  // Plain ASCII with no escape: a view of the text.
  p_ = hasta_especial(p_, fin_, true);
  if (p_ != fin_ && *p_ == '"') return std::string_view(inicio, static_cast<std::size_t>(p_++ - inicio));
  apoyo.assign(inicio, p_);
  auto cuatro = [&]() -> std::uint32_t {
    if (fin_ - p_ < 4) fallar("invalid string: '\\u' must be followed by 4 hex digits");
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex(p_[i]);
      if (h < 0) fallar("invalid string: '\\u' must be followed by 4 hex digits");
      v = v << 4 | static_cast<std::uint32_t>(h);
    }
    p_ += 4;
    return v;
  };
  for (;;) {
    if (p_ == fin_) fallar("invalid string: missing closing quote");
    const auto b = static_cast<unsigned char>(*p_);
    if (b == '"') {
      ++p_;
      return apoyo;
    }
    if (b < 0x20) fallar("invalid string: control character must be escaped");
    if (b < 0x80 && b != '\\') {
      const char* q = hasta_especial(p_ + 1, fin_, true);  // the whole run of plain bytes at once
      apoyo.append(p_, q);
      p_ = q;
    } else if (b == '\\') {
      if (++p_ == fin_) fallar("invalid string: missing closing quote");
      const char e = *p_++;
      switch (e) {
        case '"': apoyo += '"'; break;
        case '\\': apoyo += '\\'; break;
        case '/': apoyo += '/'; break;
        case 'b': apoyo += '\b'; break;
        case 'f': apoyo += '\f'; break;
        case 'n': apoyo += '\n'; break;
        case 'r': apoyo += '\r'; break;
        case 't': apoyo += '\t'; break;
        case 'u': {
          std::uint32_t cp = cuatro();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (fin_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
              fallar("invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
            p_ += 2;
            const std::uint32_t bajo = cuatro();
            if (bajo < 0xDC00 || bajo > 0xDFFF)
              fallar("invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (bajo - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            fallar("invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF");
          }
          utf8(apoyo, cp);
          break;
        }
        default: --p_; fallar("invalid string: forbidden character after backslash");
      }
    } else {
      const utf8::Caracter c = utf8::leer(p_, fin_);
      if (c.cortado) fallar("invalid string: missing closing quote");
      if (c.largo == 0) fallar("invalid string: ill-formed UTF-8 byte");
      apoyo.append(p_, c.largo);
      p_ += c.largo;
    }
  }
}

Lector::Numero Lector::numero() {
  const char* inicio = p_;
  Numero x{Numero::sin_signo};
  if (*p_ == '-') ++p_, x.tipo = Numero::con_signo;
  auto digito = [&] { return p_ != fin_ && *p_ >= '0' && *p_ <= '9'; };
  if (!digito()) fallar("invalid number; expected digit after '-'");
  bool cabe = true;  // the integer fits its 64-bit kind
  std::uint64_t m = 0;
  if (*p_ == '0') {
    ++p_;
  } else {
    while (digito()) {
      const auto d = static_cast<std::uint64_t>(*p_++ - '0');
      if (m > (UINT64_MAX - d) / 10) cabe = false;
      m = m * 10 + d;
    }
  }
  bool fraccion = false;
  if (p_ != fin_ && *p_ == '.') {
    ++p_;
    if (!digito()) fallar("invalid number; expected digit after '.'");
    while (digito()) ++p_;
    fraccion = true;
  }
  if (p_ != fin_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ != fin_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (!digito()) fallar("invalid number; expected digit after exponent");
    while (digito()) ++p_;
    fraccion = true;
  }
  if (!fraccion && cabe) {
    if (x.tipo == Numero::sin_signo) {
      x.u = m;
      return x;
    }
    if (m <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
      x.s = m == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(m);
      return x;
    }
  }
  // A fraction, an exponent or an integer out of range: a floating point number.
  const std::string texto(inicio, p_);
  x.tipo = Numero::flotante;
  x.d = strtod_l(texto.c_str(), nullptr, locale_c());
  if (!std::isfinite(x.d)) {
    sintaxis_ = "number overflow parsing '" + texto + "'";
    throw Sintaxis{};
  }
  return x;
}

bool Claves::anotar(std::string_view k) {
  if (arbol_.empty()) {
    if (std::find(lista_.begin(), lista_.end(), k) != lista_.end()) return true;
    lista_.emplace_back(k);
    if (lista_.size() > LINEAL) {
      for (auto& n : lista_) arbol_.insert(std::move(n));
      lista_.clear();
    }
    return false;
  }
  const auto it = arbol_.lower_bound(k);
  if (it != arbol_.end() && *it == k) return true;
  arbol_.emplace_hint(it, k);
  return false;
}

void Lector::generico(Json* raiz) {
  struct Abierto {
    bool objeto;
    Json* nodo;            // null when only checking
    std::size_t claves;    // where this object's keys start in `claves`
    // Past a few keys, all of them, found in a tree.
    std::unique_ptr<Claves> muchas;
  };
  std::vector<Abierto> abiertos;
  std::vector<std::string> claves;  // the keys of the open objects, when only checking
  std::string apoyo;
  // What passed through the scratch buffer may be a code or a secret: it does not outlive the read.
  struct Borrar {
    std::string& s;
    ~Borrar() { borrar(s); }
  } borrar_apoyo{apoyo};
  // Takes a key and its colon; gives where the member's value goes.
  auto clave = [&](Abierto& a) -> Json* {
    if (mirar() != '"') fallar("expected a key");
    std::string_view k = cadena(apoyo);
    esperar(':', "expected ':'");
    // The keys an object holds so far, once it has more than a few, go to a tree of their own.
    const auto pasar = [&](auto&& nombres) {
      a.muchas = std::make_unique<Claves>();
      for (auto&& n : nombres) (void)a.muchas->anotar(n);
    };
    if (!a.nodo) {
      if (a.muchas) {
        if (a.muchas->anotar(k)) repetida(k);
      } else if (std::find(claves.begin() + static_cast<std::ptrdiff_t>(a.claves), claves.end(), k) != claves.end()) {
        repetida(k);
      } else {
        claves.emplace_back(k);
        if (claves.size() - a.claves > Claves::LINEAL) {
          pasar(std::span(claves).subspan(a.claves));
          claves.resize(a.claves);
        }
      }
      return nullptr;
    }
    auto& miembros = a.nodo->get_ref<Json::object_t&>();
    if (!a.muchas && miembros.size() >= Claves::LINEAL) {
      std::vector<std::string_view> nombres;
      for (const auto& m : miembros) nombres.push_back(m.first);
      pasar(nombres);
    }
    if (a.muchas) {
      // The text is refused for the repeat: its value is only checked.
      if (a.muchas->anotar(k)) {
        repetida(k);
        return nullptr;
      }
    } else {
      for (auto& m : miembros)
        if (m.first == k) {
          repetida(k);
          return &m.second;
        }
    }
    if (miembros.size() == miembros.capacity()) {
      // The keys are const, so the vector's own growth would copy every value deeply.
      Json::object_t mayor;
      mayor.reserve(std::max<std::size_t>(8, 2 * miembros.size()));
      for (auto& [kk, v] : miembros) mayor.emplace_back(kk, std::move(v));
      miembros.swap(mayor);
    }
    miembros.emplace_back(std::string(k), nullptr);
    return &miembros.back().second;
  };
  Json* lugar = raiz;
  for (;;) {
    const int c = mirar();
    bool completo = true;
    switch (c) {
      case '{':
      case '[': {
        ++p_;
        const bool objeto = c == '{';
        if (lugar) *lugar = objeto ? Json::object() : Json::array();
        if (tomar(objeto ? '}' : ']')) break;
        abiertos.push_back({objeto, lugar, claves.size(), nullptr});
        Abierto& a = abiertos.back();
        lugar = objeto ? clave(a) : (a.nodo ? &a.nodo->emplace_back() : nullptr);
        completo = false;
        break;
      }
      case '"':
        if (lugar) {
          std::string_view s = cadena(apoyo);
          *lugar = std::string(s);
        } else {
          cadena(apoyo);
        }
        break;
      case 't':
        literal("true");
        if (lugar) *lugar = true;
        break;
      case 'f':
        literal("false");
        if (lugar) *lugar = false;
        break;
      case 'n':
        literal("null");
        if (lugar) *lugar = nullptr;
        break;
      case -1: fallar("unexpected end of input; expected a value");
      default: {
        if (c != '-' && (c < '0' || c > '9')) fallar("invalid literal");
        const Numero x = numero();
        if (lugar) {
          if (x.tipo == Numero::sin_signo)
            *lugar = x.u;
          else if (x.tipo == Numero::con_signo)
            *lugar = x.s;
          else
            *lugar = x.d;
        }
      }
    }
    if (!completo) continue;
    // A value is complete: go on in the innermost open array or object, closing those that end.
    for (;;) {
      if (abiertos.empty()) return;
      Abierto& a = abiertos.back();
      if (tomar(',')) {
        lugar = a.objeto ? clave(a) : (a.nodo ? &a.nodo->emplace_back() : nullptr);
        break;
      }
      esperar(a.objeto ? '}' : ']', a.objeto ? "expected ',' or '}'" : "expected ',' or ']'");
      claves.resize(a.claves);
      abiertos.pop_back();
    }
  }
}

std::string Lector::describir_siguiente() {
  const int c = mirar();
  if (c == '[' || c == '{') {
    saltar();
    return c == '[' ? "sequence" : "map";
  }
  Json j;
  generico(&j);
  return describir(j);
}

}  // namespace directo

namespace {
// One byte that a JSON string cannot hold as it is, escaped as the tree writer escapes it.
void escapar(std::string& salida, unsigned char c) {
  static constexpr char digitos[] = "0123456789abcdef";
  switch (c) {
    case '"': salida += "\\\""; break;
    case '\\': salida += "\\\\"; break;
    case 0x08: salida += "\\b"; break;
    case 0x09: salida += "\\t"; break;
    case 0x0A: salida += "\\n"; break;
    case 0x0C: salida += "\\f"; break;
    case 0x0D: salida += "\\r"; break;
    default:
      salida += "\\u00";
      salida.push_back(digitos[c >> 4]);
      salida.push_back(digitos[c & 0x0f]);
  }
}

// The length of the well-formed UTF-8 sequence at `p` (its first byte 0x80 or above), 0 when it is not one.
std::size_t secuencia_utf8(const char* p, const char* fin) { return utf8::leer(p, fin).largo; }
}  // namespace

void agregar_cadena_json(std::string& salida, std::string_view texto) {
  salida.push_back('"');
  // Runs that need no escape go in whole; most texts are one such run.
  const char* const fin = texto.data() + texto.size();
  const char* desde = texto.data();
  for (const char* q; (q = directo::hasta_especial(desde, fin, false)) != fin;) {
    salida.append(desde, q);
    desde = q + 1;
    escapar(salida, static_cast<unsigned char>(*q));
  }
  salida.append(desde, fin);
  salida.push_back('"');
}

namespace directo {

void escribir_cadena(std::string& salida, std::string_view texto) {
  const std::size_t marca = salida.size();
  salida.push_back('"');
  const char* const fin = texto.data() + texto.size();
  const char* desde = texto.data();
  for (const char* q = desde; (q = hasta_especial(q, fin, true)) != fin;) {
    const auto c = static_cast<unsigned char>(*q);
    if (c >= 0x80) {
      const std::size_t n = secuencia_utf8(q, fin);
      if (n == 0) {  // rare: let the tree writer replace the invalid bytes its own way
        salida.resize(marca);
        salida += compacto(Json(std::string(texto)));
        return;
      }
      q += n;
      continue;
    }
    salida.append(desde, q);
    escapar(salida, c);
    desde = ++q;
  }
  salida.append(desde, fin);
  salida.push_back('"');
}

void reservar(std::string& salida, std::size_t desde, std::size_t n) {
  if (n < 64) return;  // short lists grow cheaply as they are
  constexpr std::size_t tope = std::size_t{1} << 30;
  const std::size_t uno = salida.size() - desde + 1;
  const std::size_t resto = std::min(tope / uno, n - 1) * uno;
  const std::size_t falta = resto + resto / 8;
  if (salida.capacity() - salida.size() < falta) salida.reserve(salida.size() + falta);
}

}  // namespace directo

namespace {

// `std::reverse` of bytes, eight at a time from both ends: a whole history's text is turned
// around twice, and byte by byte that was a sixth of its listing's time.
void voltear(char* a, char* b) {
  while (b - a >= 16) {
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b - 8, 8);
    x = __builtin_bswap64(x);
    y = __builtin_bswap64(y);
    std::memcpy(a, &y, 8);
    std::memcpy(b - 8, &x, 8);
    a += 8;
    b -= 8;
  }
  std::reverse(a, b);
}

}  // namespace

ListaEscrita ListaAlReves::terminar() && {
  // "[e1,e2,...,en" turned around after the bracket holds en to e1, each written backwards and
  // the commas between them in place; each element is then turned back where it now stands.
  char* cuerpo = texto_.data() + 1;
  const std::size_t largo = texto_.size() - 1;
  voltear(cuerpo, cuerpo + largo);
  std::size_t inicio = 0;  // where the element began before, within the body
  for (const std::size_t fin_absoluto : fines_) {
    const std::size_t fin = fin_absoluto - 1;
    voltear(cuerpo + (largo - fin), cuerpo + (largo - inicio));
    inicio = fin + 1;  // past its comma
  }
  texto_.push_back(']');
  return ListaEscrita{std::move(texto_)};
}

std::string cadena_json(std::string_view texto) {
  std::string s;
  s.reserve(texto.size() + 2);
  agregar_cadena_json(s, texto);
  return s;
}

Resultado<Json> analizar_directo(std::string_view texto) {
  directo::Lector l(texto);
  Json j;
  try {
    l.inicio();
    l.generico(&j);
    l.terminar();
  } catch (const directo::Sintaxis&) {
    return fallo(l.error_sintaxis());
  }
  if (l.hay_repetida()) return fallo("duplicate field `" + l.clave_repetida() + "`");
  return j;
}

}  // namespace registro
