#pragma once
// The shop's catalog: products (`Producto`) and their categories (`Categoria`), each kind in a
// record log of the open store. Nothing is rewritten: every save, stock change, retirement,
// reactivation and deletion appends a whole new version, and readers keep the last version of
// each identifier. A deletion is a version with `eliminado` true (a tombstone); categories are
// never deleted.
//
// Listings drop tombstones and sort stably by the full Unicode lower-case mapping of the name,
// compared as UTF-8 bytes; equal keys come in no defined order.
//
// Locking: every operation that reads the latest version of a product (or the listing) and then
// appends the next one holds the catalog lock of the store's data directory across both, so a
// restock and a sale's stock discount never overwrite each other. It is taken after the
// command locks (write, practice, session) and before the store's own lock.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/registro.hpp"
#include "base/resultado.hpp"

namespace almacen { class Almacen; }

namespace catalogo {

inline constexpr std::string_view ARCHIVO_PRODUCTOS = "productos.vlk";
inline constexpr std::string_view ETIQUETA_PRODUCTO = "velkora:producto:v1";
inline constexpr std::string_view ARCHIVO_CATEGORIAS = "categorias.vlk";
inline constexpr std::string_view ETIQUETA_CATEGORIA = "velkora:categoria:v1";

inline constexpr std::string_view TEXTO_NOMBRE = "el nombre del producto es obligatorio y va hasta 80 caracteres";
inline constexpr std::string_view TEXTO_CODIGO = "el código tiene que ser un EAN-13 de trece dígitos";
inline constexpr std::string_view TEXTO_NEGATIVOS = "ni el precio ni el costo pueden ser negativos";
inline constexpr std::string_view TEXTO_ALICUOTA = "la alícuota tiene que estar entre 0 y 100 por ciento";
inline constexpr std::string_view TEXTO_OTROS_COSTOS = "los otros costos tienen que estar entre 0 y 100 por ciento";
inline constexpr std::string_view TEXTO_CODIGO_USADO = "ya hay un producto con ese código";
inline constexpr std::string_view TEXTO_SIN_CATEGORIA = "esa categoría no existe";
inline constexpr std::string_view TEXTO_UNIDADES = "las unidades tienen que ser mayores que cero";
inline constexpr std::string_view TEXTO_NO_EXISTE = "ese producto no existe";
inline constexpr std::string_view TEXTO_STOCK_RANGO = "el stock está fuera de rango";
inline constexpr std::string_view TEXTO_MOTIVO_BAJA = "hace falta un motivo, de hasta 120 caracteres";
inline constexpr std::string_view TEXTO_MOTIVO_ELIMINAR = "hace falta decir por qué se elimina, hasta 200 caracteres";
inline constexpr std::string_view TEXTO_NO_ESTA = "ese producto no está en el catálogo";
inline constexpr std::string_view TEXTO_NOMBRE_CATEGORIA =
    "el nombre de la categoría es obligatorio y va hasta 40 caracteres";
inline constexpr std::string_view TEXTO_CATEGORIA_USADA = "ya hay una categoría con ese nombre";
inline constexpr std::string_view TEXTO_SIN_ORDEN = "no quedan números de orden para productos nuevos";

struct Producto {
  std::string id;
  std::string codigo;
  std::string nombre;
  std::string categoria_id;
  std::int64_t precio_centavos = 0;
  std::int64_t costo_centavos = 0;
  std::int64_t iva_base10000 = 0;
  std::optional<std::int64_t> impuesto_ppm;  // written as null when absent
  std::int64_t otros_costos_base10000 = 0;
  std::int64_t stock = 0;
  bool activo = false;
  std::string motivo_baja;
  std::string baja_por;
  bool eliminado = false;
  std::string imagen_id;
  std::uint32_t orden = 0;
  std::uint64_t momento = 0;

  static constexpr auto campos() {
    using registro::opc;
    using registro::req;
    using P = Producto;
    return std::tuple{req("id", &P::id),
                      req("codigo", &P::codigo),
                      req("nombre", &P::nombre),
                      req("categoria_id", &P::categoria_id),
                      req("precio_centavos", &P::precio_centavos),
                      req("costo_centavos", &P::costo_centavos),
                      req("iva_base10000", &P::iva_base10000),
                      opc("impuesto_ppm", &P::impuesto_ppm),
                      req("otros_costos_base10000", &P::otros_costos_base10000),
                      req("stock", &P::stock),
                      req("activo", &P::activo),
                      opc("motivo_baja", &P::motivo_baja),
                      opc("baja_por", &P::baja_por),
                      opc("eliminado", &P::eliminado),
                      opc("imagen_id", &P::imagen_id),
                      req("orden", &P::orden),
                      req("momento", &P::momento)};
  }
  bool operator==(const Producto&) const = default;
};

struct Categoria {
  std::string id;
  std::string nombre;
  bool activa = false;
  std::uint64_t momento = 0;

  static constexpr auto campos() {
    using registro::req;
    return std::tuple{req("id", &Categoria::id), req("nombre", &Categoria::nombre),
                      req("activa", &Categoria::activa), req("momento", &Categoria::momento)};
  }
  bool operator==(const Categoria&) const = default;
};

// The rate in parts per million: `impuesto_ppm` when present, else `iva_base10000` x 100.
// No value when that product leaves the signed 64-bit range (it never wraps).
std::optional<std::int64_t> tasa_ppm(std::optional<std::int64_t> impuesto_ppm, std::int64_t iva_base10000);
inline std::optional<std::int64_t> tasa_ppm(const Producto& p) { return tasa_ppm(p.impuesto_ppm, p.iva_base10000); }

// The listing key of a name: its full Unicode lower-case mapping, compared as bytes.
std::string clave_orden(std::string_view nombre);

// Sorts named records (products, categories, discounts) stably by the key of their `nombre`,
// each key computed once.
template <class T>
std::vector<T> ordenados_por_nombre(std::vector<T> registros) {
  std::vector<std::pair<std::string, T>> con_clave;
  con_clave.reserve(registros.size());
  for (auto& r : registros) {
    std::string k = clave_orden(r.nombre);
    con_clave.emplace_back(std::move(k), std::move(r));
  }
  std::stable_sort(con_clave.begin(), con_clave.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  registros.clear();
  for (auto& [k, r] : con_clave) registros.push_back(std::move(r));
  return registros;
}

// Listed products: the last version of each id, tombstones dropped, retired ones kept, sorted.
// A log that exists but cannot be read is the store's error.
Resultado<std::vector<Producto>> listar_productos(almacen::Almacen& almacen);
// The first active listed product whose code equals the trimmed text.
Resultado<std::optional<Producto>> buscar_por_codigo(almacen::Almacen& almacen, std::string_view codigo);
// The listed product with that id, if any: what `listar_productos` holds for it.
Resultado<std::optional<Producto>> buscar_por_id(almacen::Almacen& almacen, std::string_view id);
// Validates, normalises the rate, stamps the time and appends (first failure in order answers).
Resultado<Producto> guardar_producto(almacen::Almacen& almacen, Producto producto);
// Add (restock) or subtract (a sale) units; the result may be negative.
Resultado<Producto> reponer_stock(almacen::Almacen& almacen, std::string_view id, std::int64_t unidades);
Resultado<Producto> descontar_stock(almacen::Almacen& almacen, std::string_view id, std::int64_t unidades);
// A product already retired comes back unchanged and nothing is appended.
Resultado<Producto> dar_de_baja(almacen::Almacen& almacen, std::string_view id, std::string_view motivo,
                                std::string_view baja_por);
Resultado<Producto> reactivar(almacen::Almacen& almacen, std::string_view id);
Resultado<void> eliminar(almacen::Almacen& almacen, std::string_view id, std::string_view baja_por,
                         std::string_view motivo);
// One above every stored `orden` (superseded and deleted versions count), 1 on an empty log; an
// error when the highest stored one is already the largest number (it must not wrap to 0).
Resultado<std::uint32_t> proximo_orden(almacen::Almacen& almacen);

// Every category, last version per id, sorted; none is ever dropped.
Resultado<std::vector<Categoria>> listar_categorias(almacen::Almacen& almacen);
Resultado<Categoria> guardar_categoria(almacen::Almacen& almacen, std::string_view id, std::string_view nombre,
                                       bool activa);

}  // namespace catalogo

namespace comandos { class Contexto; struct Fila; }

// The ten catalog commands. Reading is open to any signed-in user on any station; the rest need
// a manager on a station that is not a terminal. Saving a product, restocking, deleting and
// saving a category are audited with the arguments as received.
namespace catalogo::comandos {

std::span<const ::comandos::Fila> tabla();

}  // namespace catalogo::comandos
