/*
 * Fills a product with fixed details around the caller's price, cost and tax, then turns it into a
 * sale line in whole cents. The line copies the product's prices and rates, so later edits to the
 * product don't reach it. Both tax modes keep gravado + impuesto equal to bruto.
 */
#pragma once
// Catalog products and the sale lines the till would build from them, for the sales tests.
#include <cstdint>
#include <optional>
#include <string>

#include "base/dinero.hpp"
#include "catalogo.hpp"
#include "ventas.hpp"

namespace venta_prueba {

inline catalogo::Producto producto(std::string id, std::int64_t precio, std::int64_t costo,
                                   std::optional<std::int64_t> ppm, std::int64_t otros = 0) {
  catalogo::Producto p;
  p.id = id;
  p.codigo = "7790000000017";
  p.nombre = "Producto " + id;
  p.categoria_id = "cat";
  p.precio_centavos = precio;
  p.costo_centavos = costo;
  p.impuesto_ppm = ppm;
  // Whole division: 210000 ppm gives 2100, and a remainder under 100 ppm is dropped.
  p.iva_base10000 = ppm ? *ppm / 100 : 0;
  p.otros_costos_base10000 = otros;
  p.stock = 10;
  p.activo = true;
  p.orden = 1;
  return p;
}

// A line worked out on its own: the tax rounded half to even for this line alone.
inline ventas::RenglonVenta renglon(const catalogo::Producto& p, std::int64_t unidades, bool agregado = false) {
  ventas::RenglonVenta r;
  r.producto_id = p.id;
  r.codigo = p.codigo;
  r.nombre = p.nombre;
  r.categoria_id = p.categoria_id;
  r.unidades = unidades;
  r.precio_unitario = p.precio_centavos;
  r.costo_unitario = p.costo_centavos;
  r.iva_base10000 = p.iva_base10000;
  r.impuesto_ppm = p.impuesto_ppm;
  r.otros_costos_base10000 = p.otros_costos_base10000;
  const std::int64_t tasa = p.impuesto_ppm.value_or(p.iva_base10000 * 100);
  const std::int64_t etiqueta = p.precio_centavos * unidades;
  if (agregado) {
    r.gravado = etiqueta;
    r.impuesto = *dinero::aplicar_tasa_ppm(etiqueta, tasa);
    r.bruto = r.gravado + r.impuesto;
  } else {
    r.bruto = etiqueta;
    // Tax is inside the price: 12100 at 210000 ppm gives gravado 10000 and impuesto 2100. Taking
    // the tax by subtraction leaves no stray cent.
    r.gravado = static_cast<std::int64_t>(
        dinero::dividir_redondeo_bancario(static_cast<dinero::Ancho>(etiqueta) * 1000000, 1000000 + tasa));
    r.impuesto = r.bruto - r.gravado;
  }
  r.costo_mercaderia = p.costo_centavos * unidades;
  // Stays 0 even when the product has an otros_costos_base10000 rate.
  r.otros_costos = 0;
  r.ganancia = r.gravado - r.costo_mercaderia - r.otros_costos;
  return r;
}

}  // namespace venta_prueba
