/*
 * Stores what each payment method costs the shop and works out the net of a payment. A save passes
 * validar, is stamped and appended; reads go through vigentes, which replays the log into a map
 * with one row per key, so no rows are cached between calls. listar and configurado look at the
 * present, while para_en replays only versions up to an instant, and the row it finds can be
 * handed to calcular. The commands at the end wrap these calls, with auditing around the save
 * alone.
 */
#include "deducciones.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "almacen.hpp"
#include "auditoria.hpp"
#include "base/reloj.hpp"
#include "comandos.hpp"

namespace deducciones {

namespace {

// Wide enough for the product of two 64-bit factors, so parte can round first and check the range
// afterwards. __extension__ keeps pedantic builds from warning about the non-standard type.
__extension__ typedef __int128 Entero128;

Resultado<void> validar(const Deduccion& d) {
  if (d.medio == "QR" || d.medio == "Débito" || d.medio == "Transferencia" || d.medio == "Efectivo") {
    if (d.cuotas != 0) return fallo(std::string(TEXTO_SIN_CUOTAS));
  } else if (d.medio == "Crédito") {
    // Count 0 is accepted for credit too; para_en falls back to that row when the exact count has
    // no active one.
    if (d.cuotas > CUOTAS_MAXIMAS) return fallo(std::string(TEXTO_CUOTAS));
  } else {
    return fallo(std::string(TEXTO_MEDIO));
  }
  const std::pair<std::int64_t, const char*> tasas[] = {{d.comision_ppm, "la comisión"},
                                                        {d.impuesto_comision_ppm, "el impuesto sobre la comisión"},
                                                        {d.retenciones_ppm, "las retenciones"}};
  for (const auto& [ppm, nombre] : tasas) {
    if (ppm < 0) return fallo(std::string(nombre) + " no puede ser negativa");
    if (ppm > PPM_MAXIMO) return fallo(std::string(nombre) + " no puede superar el 100 por ciento");
  }
  if (d.dias_acreditacion > DIAS_MAXIMOS) return fallo(std::string(TEXTO_DIAS));
  return {};
}

// The last version of each key among those `cuenta` lets through, in key order.
template <class F>
Resultado<std::map<std::string, Deduccion>> vigentes(const almacen::Almacen& almacen, F&& cuenta) {
  VK_TOMAR(auto todas, almacen.leer<Deduccion>(ARCHIVO, ETIQUETA));
  std::map<std::string, Deduccion> ultimas;
  // Log order decides: a later version replaces the earlier one under its key. The filter runs
  // before that, so with versions saved at 100 and 200 and a limit of 150, the one from 100 is
  // still found.
  for (auto& d : todas)
    if (cuenta(d)) ultimas.insert_or_assign(clave(d.medio, d.cuotas), std::move(d));
  return ultimas;
}

// round(a × b / 1000000), half to even, on the exact product.
Resultado<std::int64_t> parte(std::int64_t a, std::int64_t b) {
  const Entero128 p = static_cast<Entero128>(a) * b;
  Entero128 q = p / 1000000;
  const Entero128 r = p % 1000000;
  const Entero128 resto = r < 0 ? -r : r;
  // Division truncates toward zero, so the correction steps away from zero, by the sign of p. With
  // b = 10000, a = 50 gives q = 0 and an exact half, and stays 0; a = 150 gives q = 1 and an exact
  // half, and becomes 2; a = -150 becomes -2.
  if (resto > 500000 || (resto == 500000 && q % 2 != 0)) q += p < 0 ? -1 : 1;
  if (q < std::numeric_limits<std::int64_t>::min() || q > std::numeric_limits<std::int64_t>::max())
    return fallo(std::string(TEXTO_CALCULO));
  return static_cast<std::int64_t>(q);
}

}  // namespace

std::string clave(std::string_view medio, std::uint32_t cuotas) {
  return std::string(medio) + ":" + std::to_string(cuotas);
}

Resultado<Deduccion> guardar(almacen::Almacen& almacen, Deduccion d, std::string_view nombre_usuario) {
  VK_PROBAR(validar(d));
  if (d.id.empty()) d.id = reloj::identificador(8);
  d.cargada_por = std::string(nombre_usuario);
  // para_en compares this stamp with its instant, so whatever the caller sent is overwritten.
  d.momento = reloj::ahora_ms();
  VK_PROBAR(almacen.agregar(ARCHIVO, ETIQUETA, d));
  return d;
}

Resultado<std::vector<Deduccion>> listar(const almacen::Almacen& almacen) {
  VK_TOMAR(auto ultimas, vigentes(almacen, [](const Deduccion&) { return true; }));
  std::vector<Deduccion> salida;
  salida.reserve(ultimas.size());
  for (auto& [k, d] : ultimas) salida.push_back(std::move(d));
  // std::string compares bytes as unsigned chars: the common prefix, then the shorter first.
  std::stable_sort(salida.begin(), salida.end(), [](const Deduccion& a, const Deduccion& b) {
    // The map's text order is not enough: it puts "Crédito:12" before "Crédito:3", while comparing
    // cuotas as a number puts 3 first.
    if (a.medio != b.medio) return a.medio < b.medio;
    return a.cuotas < b.cuotas;
  });
  return salida;
}

Resultado<bool> configurado(const almacen::Almacen& almacen) {
  VK_TOMAR(auto lista, listar(almacen));
  return std::any_of(lista.begin(), lista.end(), [](const Deduccion& d) { return d.activa; });
}

Resultado<std::optional<Deduccion>> para_en(const almacen::Almacen& almacen, std::string_view medio,
                                            std::uint32_t cuotas, std::uint64_t instante) {
  VK_TOMAR(auto ultimas, vigentes(almacen, [&](const Deduccion& d) { return d.momento <= instante; }));
  // An inactive row of the exact count does not hide the method's row of count 0.
  for (std::uint32_t n : {cuotas, 0u}) {
    auto it = ultimas.find(clave(medio, n));
    if (it != ultimas.end() && it->second.activa) return std::optional<Deduccion>(std::move(it->second));
  }
  return std::optional<Deduccion>();
}

Resultado<Calculo> calcular(std::int64_t monto, const Deduccion& d) {
  Calculo c;
  VK_TOMAR(c.comision, parte(monto, d.comision_ppm));
  // The tax is taken on the fee already rounded. For 10000 with rates 50000, 210000 and 20000: fee
  // 500, tax 105, withholdings 200, net 9195.
  VK_TOMAR(c.impuesto_comision, parte(c.comision, d.impuesto_comision_ppm));
  VK_TOMAR(c.retenciones, parte(monto, d.retenciones_ppm));
  std::int64_t neto = monto;
  for (std::int64_t x : {c.comision, c.impuesto_comision, c.retenciones})
    if (__builtin_sub_overflow(neto, x, &neto)) return fallo(std::string(TEXTO_NETO));
  c.neto = neto;
  return c;
}

// ---- commands ----

Resultado<Deduccion> guardar_deduccion(Deduccion deduccion, ::comandos::Contexto& c) {
  estado::Sesion& s = c.sesion();
  // Taken from the deduction as received, before any check: a refusal is audited with it.
  const registro::Json datos = {{"comision_ppm", deduccion.comision_ppm},
                                {"impuesto_comision_ppm", deduccion.impuesto_comision_ppm},
                                {"retenciones_ppm", deduccion.retenciones_ppm},
                                {"activa", deduccion.activa}};
  // Built before the lambda below moves the deduction away.
  const std::string entidad_id = clave(deduccion.medio, deduccion.cuotas);
  return auditoria::ejecutar(*s.almacen, c.actor(), "configurar", "deduccion", entidad_id, datos,
                             [&] { return guardar(*s.almacen, std::move(deduccion), s.usuario.nombre); });
}

Resultado<std::vector<Deduccion>> listar_deducciones(::comandos::Contexto& c) { return listar(*c.sesion().almacen); }

Resultado<bool> neto_configurado(::comandos::Contexto& c) { return configurado(*c.sesion().almacen); }

std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  static const Fila filas[] = {
      fila<&guardar_deduccion>("guardar_deduccion", G | T, "deduccion"),
      fila<&listar_deducciones>("listar_deducciones", S),
      fila<&neto_configurado>("neto_configurado", S),
  };
  return filas;
}

}  // namespace deducciones
