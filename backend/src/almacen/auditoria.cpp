#include "auditoria.hpp"

#include <openssl/evp.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "base/hex.hpp"
#include "base/paralelo.hpp"
#include "base/reloj.hpp"
#include "base/utf8.hpp"

namespace auditoria {

using registro::Json;

using registro::cadena_json;

namespace {

bool canonico_en(const Json& v, std::string& s) {
  switch (v.type()) {
    case Json::value_t::null: s += "null"; return true;
    case Json::value_t::boolean: s += v.get<bool>() ? "true" : "false"; return true;
    case Json::value_t::number_integer: s += std::to_string(v.get<std::int64_t>()); return true;
    case Json::value_t::number_unsigned: s += std::to_string(v.get<std::uint64_t>()); return true;
    case Json::value_t::string: s += cadena_json(v.get_ref<const std::string&>()); return true;
    case Json::value_t::array: {
      s.push_back('[');
      bool primero = true;
      for (const auto& e : v) {
        if (!primero) s.push_back(',');
        primero = false;
        if (!canonico_en(e, s)) return false;
      }
      s.push_back(']');
      return true;
    }
    case Json::value_t::object: {
      std::vector<std::pair<const std::string*, const Json*>> entradas;
      entradas.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) entradas.emplace_back(&it.key(), &it.value());
      // std::string compares as unsigned bytes, and a prefix sorts first.
      std::sort(entradas.begin(), entradas.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
      s.push_back('{');
      bool primero = true;
      for (const auto& [clave, valor] : entradas) {
        if (!primero) s.push_back(',');
        primero = false;
        s += cadena_json(*clave);
        s.push_back(':');
        if (!canonico_en(*valor, s)) return false;
      }
      s.push_back('}');
      return true;
    }
    default: return false;  // fractions, exponents, binary
  }
}

using registro::es_utf8;
std::string sano(std::string_view t) { return registro::utf8_sano(t); }

Json sanear(const Json& v) {
  if (v.is_string()) return Json(sano(v.get_ref<const std::string&>()));
  if (v.is_array()) {
    Json a = Json::array();
    for (const auto& e : v) a.push_back(sanear(e));
    return a;
  }
  if (v.is_object()) {
    Json o = Json::object();
    for (auto it = v.begin(); it != v.end(); ++it) o[sano(it.key())] = sanear(it.value());
    return o;
  }
  return v;
}

bool fase_valida(std::string_view f) { return f == FASE_INICIADA || f == FASE_COMPLETADA || f == FASE_FALLIDA; }

}  // namespace

namespace {

// Reads one value of canonical text at `p`, moving past it; false as soon as the text is not
// canonical. The canonical text is what `valor_canonico` writes: no white space, integers in
// their shortest form within 64 bits, strings escaped only as `cadena_json` escapes them and
// valid UTF-8, object keys in strictly increasing byte order.
class Canonico {
 public:
  explicit Canonico(std::string_view t) : p_(t.data()), fin_(t.data() + t.size()) {}
  bool todo() { return valor() && p_ == fin_; }

 private:
  bool valor() {
    if (p_ == fin_) return false;
    switch (*p_) {
      case 'n': return literal("null");
      case 't': return literal("true");
      case 'f': return literal("false");
      case '"': return cadena(nullptr);
      case '[': {
        ++p_;
        if (tomar(']')) return true;
        do {
          if (!valor()) return false;
        } while (tomar(','));
        return tomar(']');
      }
      case '{': {
        ++p_;
        if (tomar('}')) return true;
        std::string anterior, clave;
        bool primera = true;
        do {
          clave.clear();
          if (p_ == fin_ || *p_ != '"' || !cadena(&clave) || !tomar(':')) return false;
          // std::string compares as unsigned bytes, as the keys are sorted when written.
          if (!primera && !(anterior < clave)) return false;
          primera = false;
          anterior.swap(clave);
          if (!valor()) return false;
        } while (tomar(','));
        return tomar('}');
      }
      default: return entero();
    }
  }

  bool tomar(char c) {
    if (p_ == fin_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool literal(std::string_view l) {
    if (static_cast<std::size_t>(fin_ - p_) < l.size() || std::string_view(p_, l.size()) != l) return false;
    p_ += l.size();
    return true;
  }

  // Shortest form: no leading zero, no "-0"; negatives down to INT64_MIN, others up to UINT64_MAX.
  bool entero() {
    const bool negativo = tomar('-');
    const char* inicio = p_;
    while (p_ != fin_ && *p_ >= '0' && *p_ <= '9') ++p_;
    const std::size_t n = static_cast<std::size_t>(p_ - inicio);
    if (n == 0 || (inicio[0] == '0' && (n > 1 || negativo))) return false;
    if (p_ != fin_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    const std::string_view digitos(inicio, n);
    const std::string_view tope = negativo ? "9223372036854775808" : "18446744073709551615";
    return n < tope.size() || (n == tope.size() && digitos <= tope);
  }

  // A string as `cadena_json` writes it; its bytes go to `destino` when asked (keys).
  bool cadena(std::string* destino) {
    ++p_;
    for (;;) {
      // Plain ASCII runs at once: every such byte stands for itself.
      const char* q = registro::directo::hasta_especial(p_, fin_, true);
      if (destino) destino->append(p_, q);
      p_ = q;
      if (p_ == fin_) return false;
      const auto b = static_cast<unsigned char>(*p_);
      if (b == '"') {
        ++p_;
        return true;
      }
      if (b < 0x20) return false;
      if (b == '\\') {
        if (fin_ - p_ < 2) return false;
        char c;
        switch (p_[1]) {
          case '"': c = '"'; break;
          case '\\': c = '\\'; break;
          case 'b': c = 0x08; break;
          case 't': c = 0x09; break;
          case 'n': c = 0x0A; break;
          case 'f': c = 0x0C; break;
          case 'r': c = 0x0D; break;
          case 'u': {
            // Only the control bytes without a short escape, in lowercase hex.
            static constexpr std::string_view hex = "0123456789abcdef";
            if (fin_ - p_ < 6 || p_[2] != '0' || p_[3] != '0' || (p_[4] != '0' && p_[4] != '1') ||
                hex.find(p_[5]) == std::string_view::npos)
              return false;
            c = static_cast<char>((p_[4] - '0') << 4 | static_cast<int>(hex.find(p_[5])));
            if (c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D) return false;
            if (destino) destino->push_back(c);
            p_ += 6;
            continue;
          }
          default: return false;
        }
        if (destino) destino->push_back(c);
        p_ += 2;
        continue;
      }
      // Well-formed UTF-8 only, as the parser takes it.
      const std::size_t largo = utf8::leer(p_, fin_).largo;
      if (largo == 0) return false;
      if (destino) destino->append(p_, largo);
      p_ += largo;
    }
  }

  const char* p_;
  const char* fin_;
};

}  // namespace

bool es_canonico(std::string_view texto) { return Canonico(texto).todo(); }

Resultado<std::string> valor_canonico(const Json& valor) {
  std::string s;
  if (!canonico_en(valor, s)) return fallo(std::string(TEXTO_ENTEROS));
  return s;
}

namespace {

const EVP_MD* sha256() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);  // fetched once, not per event
  return md;
}

// A digest context kept per thread: a chain of a million events hashes a million times.
struct Resumidor {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::string entrada;
  ~Resumidor() { EVP_MD_CTX_free(ctx); }
};

// The event's digest into `digesto`, its previous hash already decoded into `anterior`; false only
// if the digest itself fails.
bool digerir(const EventoAuditoria& e, const std::array<std::uint8_t, 32>& anterior, std::array<std::uint8_t, 32>& digesto) {
  thread_local Resumidor r;
  // The preimage: the fields in key order, as canonical JSON (the keys need no escaping).
  std::string& pre = r.entrada;
  pre.assign(anterior.begin(), anterior.end());
  auto campo = [&](std::string_view clave, std::string_view v) {
    pre += clave;
    registro::agregar_cadena_json(pre, v);
  };
  campo(R"({"accion":)", e.accion);
  pre += R"(,"datos":)";
  pre += e.datos_canonicos;
  campo(R"(,"entidad":)", e.entidad);
  campo(R"(,"entidad_id":)", e.entidad_id);
  campo(R"(,"fase":)", e.fase);
  campo(R"(,"id":)", e.id);
  campo(R"(,"negocio_id":)", e.negocio_id);
  pre += R"(,"ocurrido_en":)";
  char numero[24];
  pre.append(numero, std::to_chars(numero, numero + sizeof numero, e.ocurrido_en).ptr);
  campo(R"(,"solicitud_id":)", e.solicitud_id);
  campo(R"(,"terminal_id":)", e.terminal_id);
  campo(R"(,"usuario_id":)", e.usuario_id);
  pre += '}';
  unsigned int largo = 0;
  return EVP_DigestInit_ex2(r.ctx, sha256(), nullptr) == 1 && EVP_DigestUpdate(r.ctx, pre.data(), pre.size()) == 1 &&
         EVP_DigestFinal_ex(r.ctx, digesto.data(), &largo) == 1 && largo == 32;
}

// The same, the previous hash taken in any form `de_hex` reads; or the reason there is no digest.
std::string_view digerir(const EventoAuditoria& e, std::array<std::uint8_t, 32>& digesto) {
  std::array<std::uint8_t, 32> anterior;
  if (!hex::de_hex_en(e.hash_anterior, anterior, false)) {
    auto b = hex::de_hex(e.hash_anterior);  // the general form: blanks around, any length
    if (!b) return TEXTO_HASH_HEX;
    if (b->size() != 32) return TEXTO_HASH_LARGO;
    std::copy(b->begin(), b->end(), anterior.begin());
  }
  if (!digerir(e, anterior, digesto)) return TEXTO_HASH_HEX;  // not reached: SHA-256 of memory does not fail
  return {};
}

// The chain checked piece by piece as the store walks the log: every event's data and hash on
// its own, across the cores; then only the links, in order. Only each event's two hashes are
// kept, and only for the piece at hand.
class Comprobacion {
 public:
  // `alto`: a check no one waits for any more stops early, as a record it could not take.
  Comprobacion(std::string_view cabeza, std::uint64_t previas, std::stop_token alto = {})
      : previas_(previas), alto_(std::move(alto)) {
    r_.cabeza = std::string(cabeza);
    cabeza_valida_ = hex::de_hex_en(cabeza, cabeza_, true);
  }

  almacen::Recorrido recorrido() {
    return {[this](std::size_t primero, std::size_t n) {
              primero_ = primero;
              tramo_.assign(n, Evento{});
            },
            [this](std::size_t i, std::string_view claro) {
              thread_local EventoAuditoria e;  // its strings' storage serves the next event
              if (alto_.stop_requested() || !registro::leer_texto_sobre(claro, e)) return false;
              comprobar(e, tramo_[i - primero_]);
              return true;
            },
            [this](std::size_t n) { enlazar(n); }};
  }

  IntegridadAuditoria resultado() {
    r_.total = previas_ + vistos_;
    return std::move(r_);
  }

 private:
  struct Evento {
    std::array<std::uint8_t, 32> anterior, propio;
    bool bien = false;  // its data canonical, its hash its own, its link in our lowercase form
  };

  static void comprobar(const EventoAuditoria& e, Evento& ev) {
    std::array<std::uint8_t, 32> propio_escrito;
    if (!hex::de_hex_en(e.hash_anterior, ev.anterior, true) || !hex::de_hex_en(e.hash, propio_escrito, true) ||
        !es_canonico(e.datos_canonicos))
      return;
    ev.bien = digerir(e, ev.anterior, ev.propio) && propio_escrito == ev.propio;
  }

  void enlazar(std::size_t n) {
    for (std::size_t k = 0; k < n && r_.valida; ++k) {
      const Evento& ev = tramo_[k];
      if (!ev.bien || !cabeza_valida_ || ev.anterior != cabeza_) {
        r_.valida = false;
        r_.primer_error = previas_ + primero_ + k;
        if (cabeza_valida_) r_.cabeza = hex::a_hex(cabeza_);
        break;
      }
      cabeza_ = ev.propio;
    }
    vistos_ = primero_ + n;
    if (r_.valida && vistos_ > 0) r_.cabeza = hex::a_hex(cabeza_);
  }

  std::uint64_t previas_, vistos_ = 0;
  std::stop_token alto_;
  std::size_t primero_ = 0;
  std::vector<Evento> tramo_;
  std::array<std::uint8_t, 32> cabeza_{};
  bool cabeza_valida_ = false;
  IntegridadAuditoria r_;
};

}  // namespace

Resultado<std::string> calcular_hash(const EventoAuditoria& e) {
  std::array<std::uint8_t, 32> digesto;
  if (auto error = digerir(e, digesto); !error.empty()) return fallo(std::string(error));
  return hex::a_hex(digesto);
}

Resultado<EventoAuditoria> agregar(almacen::Almacen& almacen, std::string_view solicitud_id,
                                   const ContextoAuditoria& contexto, std::string_view accion, std::string_view fase,
                                   std::string_view entidad, std::string_view entidad_id, const Json& datos) {
  if (!fase_valida(fase)) return fallo(std::string(TEXTO_FASE));
  VK_TOMAR(std::string canon, valor_canonico(datos));
  if (!es_utf8(canon)) {
    VK_TOMAR(std::string limpio, valor_canonico(sanear(datos)));
    canon = std::move(limpio);
  }

  EventoAuditoria e;
  e.solicitud_id = sano(solicitud_id);
  e.negocio_id = sano(contexto.negocio_id);
  e.usuario_id = sano(contexto.usuario_id);
  e.terminal_id = sano(contexto.terminal_id);
  e.accion = sano(accion);
  e.fase = std::string(fase);
  e.entidad = sano(entidad);
  e.entidad_id = sano(entidad_id);
  e.datos_canonicos = std::move(canon);

  using Par = std::pair<EventoAuditoria, almacen::Resumen>;
  return almacen.agregar_encadenado<EventoAuditoria>(
      ARCHIVO, ETIQUETA,
      [&](const almacen::Resumen* previo, const almacen::Lectura& siguientes) -> Resultado<Par> {
        Comprobacion c(previo ? std::string_view(previo->estado) : GENESIS, previo ? previo->cuenta : 0);
        VK_PROBAR(siguientes.recorrer(c.recorrido()));
        IntegridadAuditoria r = c.resultado();
        if (!r.valida) return fallo(std::string(TEXTO_DANADA));
        e.id = reloj::identificador(16);
        e.ocurrido_en = reloj::ahora_ms();
        e.hash_anterior = r.cabeza;
        VK_TOMAR(e.hash, calcular_hash(e));
        return Par{e, almacen::Resumen{e.hash, r.total + 1}};
      });
}

Resultado<IntegridadAuditoria> verificar(const almacen::Almacen& almacen, std::stop_token alto) {
  const auto revisar = [&] {
    Comprobacion c(GENESIS, 0, alto);
    auto recorrido = almacen.recorrer_estricto_archivo(ARCHIVO, ETIQUETA, c.recorrido());
    return std::pair{std::move(recorrido), c.resultado()};
  };
  auto [recorrido, r] = revisar();
  // The walk takes no lock: an append undone meanwhile (its flush failed) shortens the file under
  // it, and a record then reads short or mixed. A stop on a record it could not read or open,
  // with no break before it, is walked once more before it counts as damage.
  if (!recorrido && recorrido.error() != almacen::TEXTO_TRUNCADO && r.valida && !alto.stop_requested())
    std::tie(recorrido, r) = revisar();
  if (alto.stop_requested()) return fallo(std::string(TEXTO_DETENIDA));  // what it found may be partial
  // A break or a damaged record found here may lie before the checkpoint, where appends no
  // longer look: from now on they walk the whole chain again, and refuse. (A torn tail is no
  // break: the next append cuts it.) The check's answer stands even if forgetting fails; the
  // stores of this run forget in any case.
  const bool cortado = !recorrido && recorrido.error() == almacen::TEXTO_TRUNCADO;
  if ((!recorrido && !cortado) || !r.valida) (void)almacen.olvidar_encadenado(ARCHIVO);
  if (!recorrido) return recorrido.fallo();
  return r;
}

std::string primeros_caracteres(std::string_view texto, std::size_t n) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(texto.data());
  const auto largo = static_cast<std::int32_t>(texto.size());
  std::int32_t i = 0;
  for (std::size_t k = 0; k < n && i < largo; ++k) U8_FWD_1(s, i, largo);
  return std::string(texto.substr(0, static_cast<std::size_t>(i)));
}

namespace detalle {

std::string nueva_solicitud() { return reloj::identificador(16); }

std::string cerrar_fallida(almacen::Almacen& almacen, std::string_view solicitud_id, const ContextoAuditoria& contexto,
                           std::string_view accion, std::string_view entidad, std::string_view entidad_id,
                           const std::string& error) {
  Json datos = Json::object();
  datos["error"] = primeros_caracteres(error, LARGO_ERROR);
  auto r = agregar(almacen, solicitud_id, contexto, accion, FASE_FALLIDA, entidad, entidad_id, datos);
  if (!r) return error + "; además falló la auditoría del rechazo: " + r.error();
  return error;
}

}  // namespace detalle

Resultado<void> ejecutar(almacen::Almacen& almacen, const ContextoAuditoria& contexto, std::string_view accion,
                         std::string_view entidad, std::string_view entidad_id, const Json& datos) {
  const std::string solicitud = detalle::nueva_solicitud();
  VK_PROBAR(agregar(almacen, solicitud, contexto, accion, FASE_INICIADA, entidad, entidad_id, datos));
  VK_PROBAR(agregar(almacen, solicitud, contexto, accion, FASE_COMPLETADA, entidad, entidad_id, datos));
  return {};
}

}  // namespace auditoria
