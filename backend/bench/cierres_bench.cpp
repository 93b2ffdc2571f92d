// The closing journal is read at every step of every sale. With a journal of a thousand closed
// sales, one step appended then read through the store's strict view, against the strict read of
// the whole journal that the view replaces; the figure to read is "razon" (whole / view).
#include <chrono>
#include <filesystem>
#include <string>

#include "almacen.hpp"
#include "apoyo/benchmark.hpp"
#include "base/reloj.hpp"
#include "cierres.hpp"

namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

Secreto clave() {
  Secreto k(32);
  for (int i = 0; i < 32; ++i) k.datos()[i] = static_cast<std::uint8_t>(3 * i);
  return k;
}

ventas::RenglonVenta renglon(const std::string& id) {
  ventas::RenglonVenta r;
  r.producto_id = id, r.codigo = "7790000000017", r.nombre = "Yerba 1kg " + id, r.categoria_id = "almacen";
  r.unidades = 2, r.precio_unitario = 1210, r.costo_unitario = 600, r.iva_base10000 = 2100, r.impuesto_ppm = 210000;
  r.bruto = 2420, r.gravado = 2000, r.impuesto = 420, r.costo_mercaderia = 1200, r.ganancia = 800;
  return r;
}

void BM_DiarioPorPaso(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("velkora-bench-cierres-" + reloj::identificador(6));
  fs::create_directories(dir);
  auto a = almacen::Almacen::crear(dir, clave());
  ventas::Pedido pedido;
  pedido.renglones = {renglon("a"), renglon("b")};
  pedido.medio = "Efectivo";
  const cierres::ContextoGuardado contexto{"ARS", false, "u1", "Ana", std::string(64, 'c'), "Caja 1"};
  const int ventas = 1000;
  for (int i = 0; i < ventas; ++i) {
    const std::string op = reloj::identificador(16);
    (void)cierres::preparar(*a, op, pedido, contexto, "ev");
    for (const char* paso : {"movimiento_guardado", "venta_guardada", "documento_guardado", "completado"})
      (void)cierres::marcar_simple(*a, op, paso);
  }
  double vista = 0, entero = 0;
  std::size_t n = 0;
  for (auto _ : state) {
    const std::string op = reloj::identificador(16);
    (void)cierres::marcar_simple(*a, op, "movimiento_guardado");
    auto t0 = Reloj::now();
    auto d = cierres::leer(*a);
    auto t1 = Reloj::now();
    auto e = a->leer_estricto<cierres::PasoCierre>(cierres::ARCHIVO, cierres::ETIQUETA);
    auto t2 = Reloj::now();
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(e);
    vista += std::chrono::duration<double>(t1 - t0).count();
    entero += std::chrono::duration<double>(t2 - t1).count();
    ++n;
  }
  state.counters["pasos"] = static_cast<double>(ventas * 5);
  state.counters["vista_us"] = vista / n * 1e6;
  state.counters["entero_us"] = entero / n * 1e6;
  state.counters["razon"] = entero / vista;
  a.reset();
  fs::remove_all(dir);
}
BENCHMARK(BM_DiarioPorPaso)->Iterations(50)->Unit(benchmark::kMicrosecond);

}  // namespace

VELKORA_BENCHMARK_MAIN()
