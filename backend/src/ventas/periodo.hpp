#pragma once
// The period a listing is asked for: the instants from `desde` on and before `hasta`, in
// milliseconds since the epoch as a sale's `momento` and a movement's `ocurrido_en` are kept;
// either end may be left open, and with both open the listing is the whole history. The page
// works out its local midnights and month starts itself: the backend compares instants only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "almacen.hpp"
#include "base/indice.hpp"
#include "base/registro.hpp"
#include "base/resultado.hpp"

namespace ventas {

inline constexpr std::string_view TEXTO_PERIODO = "el período termina antes de empezar";

struct Periodo {
  std::optional<std::uint64_t> desde;
  std::optional<std::uint64_t> hasta;

  bool contiene(std::uint64_t t) const { return (!desde || t >= *desde) && (!hasta || t < *hasta); }
  bool entero() const { return !desde && !hasta; }
};

// An end before the start is refused; equal ends are an empty period.
inline Resultado<Periodo> periodo(std::optional<std::uint64_t> desde, std::optional<std::uint64_t> hasta) {
  if (desde && hasta && *hasta < *desde) return fallo(std::string(TEXTO_PERIODO));
  return Periodo{desde, hasta};
}

// When each record of a log happened and where it lies, in file order: kept by the store's read
// view (and its checkpoint, whose blocks keep them on disk), so a period's listing reads back only
// the records inside it.
template <class T, std::uint64_t T::*Instante>
struct Instantes {
  using Registro = T;
  indice::Tira<2> momentos;  // the instant, then the offset
  void sumar(T&& r, std::uint64_t en) { momentos.agregar({r.*Instante, en}); }
  static constexpr std::string_view PUNTO = "instantes";
  static constexpr auto campos() { return std::tuple{registro::req("momentos", &Instantes::momentos)}; }
};

// The readable records of the period, in file order, as the lenient reader gives them. When the
// log changed under the view (a record is no longer the one it saw), the whole log is read.
template <class T, std::uint64_t T::*Instante>
std::shared_ptr<const std::vector<T>> del_periodo(const almacen::Almacen& a, std::string_view archivo,
                                                  std::string_view etiqueta, const Periodo& p) {
  std::vector<T> salida;
  if (auto v = a.plegar<Instantes<T, Instante>>(archivo, etiqueta)) {
    bool bien = true;
    const auto leidos = (*v)->momentos.recorrer(0, [&](std::uint64_t, const std::uint64_t* m) {
      if (!p.contiene(m[0])) return true;
      auto r = a.leer_hallado<T>(archivo, etiqueta, m[1], [&](const T& x) { return x.*Instante == m[0]; });
      if (r) salida.push_back(std::move(r).valor());
      bien = r.ok();
      return bien;
    });
    if (bien && leidos) return std::make_shared<const std::vector<T>>(std::move(salida));
    salida.clear();
  }
  if (auto todos = a.leer<T>(archivo, etiqueta))
    for (auto& x : *todos)
      if (p.contiene(x.*Instante)) salida.push_back(std::move(x));
  return std::make_shared<const std::vector<T>>(std::move(salida));
}

}  // namespace ventas
