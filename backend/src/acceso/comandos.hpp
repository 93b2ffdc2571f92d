#pragma once
// Command rows. Each module declares its commands as a table of rows: the name, what the command
// needs before it runs, its argument keys in reading order, and its function. The dispatcher
// (main) joins the tables, reads the arguments by the function's own parameter kinds, applies the
// row's requirements in one fixed order with the system's texts, and only then runs the body,
// which receives what it needs in hand through its `Contexto`.
//
// Requirement order: the write lock is taken, then the practice lock (or practice mode is looked
// at and the lock let go at once), the session lock is taken
// and the session looked up, the role is checked, the station record is read and its role
// checked, and last a command that must not run in practice mode is refused there. A lock that a
// failed holder left unusable answers its own text. Arguments are read before any of this, so a
// call with a bad argument takes no lock.
//
// A parameter of type `Secreto` (an access code, a provider secret) is read straight into the
// wiped buffer; the call's argument text and every string of its parsed tree are wiped after.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "auditoria.hpp"
#include "base/registro.hpp"
#include "base/resultado.hpp"
#include "base/secreto.hpp"
#include "equipo.hpp"
#include "estado.hpp"

namespace comandos {

inline constexpr std::string_view TEXTO_EN_PRUEBA = "en el modo de prueba no se cambian usuarios ni códigos de acceso";

// What a command needs before its body runs.
enum Requisito : unsigned {
  NINGUNO = 0,
  W = 1u << 0,             // the write lock `escritura`, held to the end
  SESION_TOMADA = 1u << 1,  // the session lock held to the end; no session is needed
  S = SESION_TOMADA | 1u << 2,  // an open session ("no hay sesión abierta en este equipo")
  G = S | 1u << 3,         // a manager ("hace falta ser gerente para esto")
  T = S | 1u << 4,         // not on a terminal station (the station record read fails closed)
  P = 1u << 5,             // the practice lock, held to the end
  // Refused while practice mode is on: a command that writes the data directory itself (the key
  // file) and not the session's store, which practice mode swaps for its copy.
  FUERA_DE_PRUEBA = P | 1u << 6,
  // Practice mode looked at and its lock let go at once, before the session lock: a command that
  // must not hold the practice lock while a charge waits on the device (an unusable lock reads as
  // off). The body reads the answer as `en_prueba()`.
  VISTA_PRUEBA = 1u << 7,
};
constexpr Requisito operator|(Requisito a, Requisito b) {
  return static_cast<Requisito>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool tiene(Requisito r, Requisito q) { return (static_cast<unsigned>(r) & q) == q; }

// What a command body receives: the state, and what its row asked for, already checked and held.
class Contexto {
 public:
  explicit Contexto(estado::Estado& e) : estado(e) {}
  Contexto(const Contexto&) = delete;
  Contexto& operator=(const Contexto&) = delete;

  estado::Estado& estado;

  // The session slot, locked (rows with S or SESION_TOMADA).
  std::optional<estado::Sesion>& ranura() { return **sesion_; }
  // The practice slot, locked (rows with P).
  std::optional<estado::Ensayo>& ensayo() { return **ensayo_; }
  // The open session (rows with S).
  estado::Sesion& sesion() { return ***sesion_; }
  // The station record of the open session: what the station guard read, else read now with defaults.
  const equipo::Equipo& equipo();
  // The actor of an audited change: the business named in the station record, the user, the station.
  auditoria::ContextoAuditoria actor();
  // Lets the session lock go before the body ends (a command that must not hold it while it waits).
  void soltar_sesion() { sesion_.reset(); }
  // Whether practice mode was on when the row looked (rows with VISTA_PRUEBA).
  bool en_prueba() const { return en_prueba_; }

 private:
  friend Resultado<void> aplicar(Requisito, Contexto&);
  friend Resultado<void> exigir_en_sesion(Requisito, Contexto&);
  std::optional<Cerrojo<Nada>::Guardia> escritura_;
  std::optional<Cerrojo<std::optional<estado::Ensayo>>::Guardia> ensayo_;
  std::optional<Cerrojo<std::optional<estado::Sesion>>::Guardia> sesion_;
  std::optional<equipo::Equipo> equipo_;
  bool en_prueba_ = false;
};

// Applies a row's requirements in their order; the first failure is the answer.
Resultado<void> aplicar(Requisito requisitos, Contexto& contexto);
// The session's part of a row's requirements (session, role, station) for a body that already
// holds the session lock and must meet another command's guards for part of its work.
Resultado<void> exigir_en_sesion(Requisito requisitos, Contexto& contexto);

// A reply: the result as compact JSON, or the error text.
struct Respuesta {
  bool ok;
  std::string texto;
};

struct Fila;
using Llamada = Respuesta (*)(estado::Estado&, registro::Json& argumentos, const Fila& fila);

struct Fila {
  std::string_view nombre;
  Requisito requisitos = NINGUNO;
  std::array<std::string_view, 6> claves{};
  std::array<bool, 6> secretas{};  // which keys carry a code or a secret (read into `Secreto`)
  Llamada llamar = nullptr;
  bool con_secretos() const {
    for (bool s : secretas)
      if (s) return true;
    return false;
  }
};

// The dispatcher's rules over one table: the name's length and bytes, the argument object, the
// row's call. No value when the name matches no row. The argument text is wiped when the row
// reads a secret.
std::optional<Respuesta> despachar_en(std::span<const Fila> tabla, estado::Estado& estado, std::string_view nombre,
                                      std::string argumentos);
std::string texto_no_encontrado(std::string_view nombre);
// Names the dispatcher can match: 7 to 27 bytes.
inline constexpr std::size_t NOMBRE_MINIMO = 7, NOMBRE_MAXIMO = 27;

namespace detalle {

template <class F> struct firma;
template <class R, class... A>
struct firma<Resultado<R> (*)(A...)> {
  using resultado = R;
  using argumentos = std::tuple<std::decay_t<A>...>;
  static constexpr std::size_t n = sizeof...(A);
};

std::string invalido(const Fila& f, std::string_view clave, std::string_view descripcion);
std::string falta(const Fila& f, std::string_view clave);

template <class V>
std::optional<std::string> leer_argumento(registro::Json& args, const Fila& f, std::string_view clave, V& v) {
  auto it = args.find(std::string(clave));
  if (it == args.end()) {
    if constexpr (registro::es_opcional<V>::value) {
      v.reset();
      return std::nullopt;
    } else {
      return falta(f, clave);
    }
  }
  if constexpr (std::is_same_v<V, Secreto>) {
    if (it->is_string()) {
      v = Secreto(std::string_view(it->template get_ref<const std::string&>()));
      borrar(it->template get_ref<std::string&>());
      return std::nullopt;
    }
    std::string no_es_texto;  // only the kind is described: the value was not a text
    return invalido(f, clave, registro::leer_valor(*it, no_es_texto));
  } else {
    std::string e = registro::leer_valor(*it, v);
    if (!e.empty()) return invalido(f, clave, e);
    return std::nullopt;
  }
}

template <auto F>
Respuesta llamar(estado::Estado& estado, registro::Json& args, const Fila& f) {
  using S = firma<decltype(F)>;
  static_assert(S::n >= 1, "a command takes its context as its last parameter");
  using Args = typename S::argumentos;
  static_assert(std::is_same_v<std::tuple_element_t<S::n - 1, Args>, Contexto>, "last parameter must be Contexto&");
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> Respuesta {
    std::tuple<std::tuple_element_t<I, Args>...> valores{};
    std::optional<std::string> error;
    ((error ? void() : void(error = leer_argumento(args, f, f.claves[I], std::get<I>(valores)))), ...);
    if (f.con_secretos()) registro::borrar_textos(args);
    if (error) return {false, std::move(*error)};
    Contexto contexto(estado);
    if (auto r = aplicar(f.requisitos, contexto); !r.ok()) return {false, r.error()};
    auto r = F(std::move(std::get<I>(valores))..., contexto);
    if (!r.ok()) return {false, r.error()};
    if constexpr (std::is_void_v<typename S::resultado>) {
      return {true, "null"};
    } else {
      return {true, registro::a_texto(std::move(r).valor())};
    }
  }(std::make_index_sequence<S::n - 1>{});
}

template <auto F, std::size_t... I>
constexpr std::array<bool, 6> secretas(std::index_sequence<I...>) {
  using Args = typename firma<decltype(F)>::argumentos;
  return {std::is_same_v<std::tuple_element_t<I, Args>, Secreto>...};
}

}  // namespace detalle

// A table row: the command's name, what it needs, its argument keys in reading order, its function.
// The function takes its arguments in that order, then `Contexto&`; a `Secreto` parameter marks
// its key as carrying a secret.
template <auto F, class... Claves>
constexpr Fila fila(std::string_view nombre, Requisito requisitos, Claves... claves) {
  static_assert(sizeof...(Claves) + 1 == detalle::firma<decltype(F)>::n, "one key per argument");
  static_assert(sizeof...(Claves) <= 6, "at most six arguments");
  return Fila{nombre, requisitos, {std::string_view(claves)...},
              detalle::secretas<F>(std::make_index_sequence<sizeof...(Claves)>{}), &detalle::llamar<F>};
}

}  // namespace comandos
