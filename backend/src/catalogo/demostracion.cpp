/*
 * Fills a shop with a few sample products and takes them off sale again, going through the
 * catalog's own functions to read and save. The demo category, looked up by name, ties the
 * operations together: cargar creates it if needed, while quitar and codigos only look for it.
 * Nothing is remembered between calls, so each one starts from a new listing, and cargar
 * recognises a product by its name within that category.
 */
#include "demostracion.hpp"

#include <optional>

#include "catalogo.hpp"
#include "comandos.hpp"

namespace demostracion {

namespace {

struct Demo {
  std::string_view nombre;
  std::int64_t precio_centavos, costo_centavos, impuesto_ppm, otros_costos_base10000, stock;
};
constexpr Demo TABLA[] = {
    {"Café en grano 340 g", 18500, 9200, 210000, 0, 24},
    {"Agua mineral 500 ml", 1800, 1350, 210000, 250, 60},
    {"Cargador USB-C 20 W", 12000, 11400, 210000, 300, 8},
};

// The first category named exactly so, active or not; none when the listing cannot be read.
Resultado<std::optional<catalogo::Categoria>> categoria(almacen::Almacen& almacen) {
  VK_TOMAR(auto lista, catalogo::listar_categorias(almacen));
  for (auto& c : lista)
    if (c.nombre == CATEGORIA) return std::optional<catalogo::Categoria>(std::move(c));
  return std::optional<catalogo::Categoria>();
}

}  // namespace

std::string codigo(std::uint32_t orden) {
  std::string n = std::to_string(orden);
  // The length test keeps 9 - n.size() from wrapping around when the number has ten digits.
  std::string s = "200" + std::string(n.size() < 9 ? 9 - n.size() : 0, '0') + n;
  int suma = 0;
  for (std::size_t i = 0; i < s.size(); ++i) suma += (s[i] - '0') * (i % 2 == 0 ? 1 : 3);
  // For orden 1 the twelve digits are 200000000001: the weighted sum is 2 + 3 = 5, so the check
  // digit is 5. The outer % 10 turns a 10 into 0 when the sum is a multiple of ten.
  return s + static_cast<char>('0' + (10 - suma % 10) % 10);
}

Resultado<ResumenDemostracion> cargar(almacen::Almacen& almacen) {
  VK_TOMAR(auto hallada, categoria(almacen));
  if (!hallada) {
    VK_TOMAR(catalogo::Categoria nueva, catalogo::guardar_categoria(almacen, "", CATEGORIA, true));
    hallada = std::move(nueva);
  }
  const std::string categoria_id = hallada->id;
  VK_TOMAR(auto productos, catalogo::listar_productos(almacen));
  ResumenDemostracion r{categoria_id, 0, 0};
  for (const Demo& fila : TABLA) {
    const catalogo::Producto* existente = nullptr;
    // A demo product renamed or moved to another category no longer matches, so its row is created
    // again.
    for (const auto& p : productos)
      if (p.nombre == fila.nombre && p.categoria_id == categoria_id) {
        existente = &p;
        break;
      }
    if (existente) {
      if (!existente->activo) {
        // Starts from the stored version, so edited prices and the current stock survive the
        // reactivation.
        catalogo::Producto p = *existente;
        p.activo = true;
        VK_PROBAR(catalogo::guardar_producto(almacen, std::move(p)));
      }
      ++r.ya_estaban;
      continue;
    }
    // Asked anew for each row: the previous save has raised the highest orden, and the code is
    // derived from it.
    VK_TOMAR(std::uint32_t orden, catalogo::proximo_orden(almacen));
    catalogo::Producto p;
    p.codigo = codigo(orden);
    p.nombre = std::string(fila.nombre);
    p.categoria_id = categoria_id;
    p.precio_centavos = fila.precio_centavos;
    p.costo_centavos = fila.costo_centavos;
    p.impuesto_ppm = fila.impuesto_ppm;
    // The same rate in the coarser unit: 210000 ppm becomes 2100, which tasa_ppm would multiply
    // back by 100.
    p.iva_base10000 = fila.impuesto_ppm / 100;
    p.otros_costos_base10000 = fila.otros_costos_base10000;
    p.stock = fila.stock;
    p.activo = true;
    p.orden = orden;
    VK_PROBAR(catalogo::guardar_producto(almacen, std::move(p)));
    ++r.creados;
  }
  return r;
}

Resultado<std::uint64_t> quitar(almacen::Almacen& almacen) {
  VK_TOMAR(auto hallada, categoria(almacen));
  if (!hallada) return std::uint64_t{0};
  VK_TOMAR(auto productos, catalogo::listar_productos(almacen));
  std::uint64_t n = 0;
  for (auto& p : productos) {
    // Retired products are skipped, so calling again straight away appends nothing and returns 0.
    if (p.categoria_id != hallada->id || !p.activo) continue;
    p.activo = false;  // no reason or user is recorded
    VK_PROBAR(catalogo::guardar_producto(almacen, std::move(p)));
    ++n;
  }
  return n;
}

std::vector<std::pair<std::string, std::string>> codigos(almacen::Almacen& almacen) {
  std::vector<std::pair<std::string, std::string>> salida;
  auto hallada = categoria(almacen);
  // The first test catches a failed read, the second a missing category; both give an empty list,
  // since the return type carries no error.
  if (!hallada || !*hallada) return salida;
  auto productos = catalogo::listar_productos(almacen);
  if (!productos) return salida;
  for (auto& p : *productos)
    if (p.categoria_id == (*hallada)->id && p.activo) salida.emplace_back(std::move(p.codigo), std::move(p.nombre));
  return salida;
}

// ---- commands: the session lock held to the end, no write lock, not audited ----

Resultado<ResumenDemostracion> cargar_demostracion(::comandos::Contexto& c) { return cargar(*c.sesion().almacen); }

Resultado<std::uint64_t> quitar_demostracion(::comandos::Contexto& c) { return quitar(*c.sesion().almacen); }

Resultado<std::vector<std::pair<std::string, std::string>>> codigos_demostracion(::comandos::Contexto& c) {
  return codigos(*c.sesion().almacen);
}

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  static const ::comandos::Fila filas[] = {
      fila<&cargar_demostracion>("cargar_demostracion", G | T),
      fila<&quitar_demostracion>("quitar_demostracion", G | T),
      fila<&codigos_demostracion>("codigos_demostracion", S),
  };
  return filas;
}

}  // namespace demostracion
