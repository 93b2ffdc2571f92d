// The catalog's reads with a big catalog, each against its baseline measured in the same run:
// a lookup by code with 20,000 products (60,000 versions) against the same lookup with 100, the
// listing against the raw decryption of its log, and the resident memory the listing leaves.
// The figures to read are the counters "razon" and the memory counters.
#include "apoyo/benchmark.hpp"
#include "apoyo/crudo.hpp"
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "almacen.hpp"
#include "catalogo.hpp"

namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

Secreto clave() {
  Secreto k(32);
  for (int i = 0; i < 32; ++i) k.datos()[i] = static_cast<std::uint8_t>(5 * i + 1);
  return k;
}

std::string codigo(int i) {
  char b[14];
  std::snprintf(b, sizeof b, "779%010d", i);
  return b;
}

// `n` products, each stored three times (saved, restocked, sold from), written straight to the
// log: building it through appends would take one flush per version.
fs::path catalogo_de(int n) {
  fs::path dir = fs::temp_directory_path() / ("velkora-bench-catalogo-" + std::to_string(n) + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto a = almacen::Almacen::crear(dir, clave());
  std::ofstream f(dir / catalogo::ARCHIVO_PRODUCTOS, std::ios::binary);
  for (int version = 0; version < 3; ++version) {
    for (int i = 0; i < n; ++i) {
      catalogo::Producto p;
      char id[17];  // the same id in every version
      std::snprintf(id, sizeof id, "%016x", i + 1);
      p.id = id;
      p.codigo = codigo(i);
      p.nombre = "Producto de prueba número " + std::to_string((i * 7919) % n);
      p.precio_centavos = 10000 + i;
      p.costo_centavos = 7000 + i;
      p.iva_base10000 = 2100;
      p.impuesto_ppm = 210000;
      p.stock = 50 + version;
      p.activo = true;
      p.orden = static_cast<std::uint32_t>(i + 1);
      p.momento = 1700000000000u + static_cast<std::uint64_t>(version);
      auto s = *a->cifrar(catalogo::ETIQUETA_PRODUCTO, registro::a_texto(p));
      f.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
    }
  }
  return dir;
}

double segundos(Reloj::duration d) { return std::chrono::duration<double>(d).count(); }

// Resident set in bytes, from /proc.
double residente() {
  std::ifstream f("/proc/self/statm");
  long total = 0, res = 0;
  f >> total >> res;
  return static_cast<double>(res) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// Run first, so the resident set is this listing's and not what other benchmarks left.
void BM_MemoriaListado20k(benchmark::State& state) {
  const fs::path dir = catalogo_de(20000);
  const double log = static_cast<double>(fs::file_size(dir / catalogo::ARCHIVO_PRODUCTOS));
  for (auto _ : state) {
    const double antes = residente();
    auto a = almacen::Almacen::crear(dir, clave());
    auto lista = catalogo::listar_productos(*a);
    if (!lista || lista->size() != 20000) state.SkipWithError("wrong listing");
    const double despues = residente();
    state.counters["log_mb"] = log / 1e6;
    state.counters["rss_mb"] = despues / 1e6;
    state.counters["rss_crecio_mb"] = (despues - antes) / 1e6;
    state.counters["crecio_por_log"] = (despues - antes) / log;
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_MemoriaListado20k)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BuscarPorCodigo(benchmark::State& state) {
  const fs::path chico = catalogo_de(100), grande = catalogo_de(20000);
  auto a_chico = almacen::Almacen::crear(chico, clave()), a_grande = almacen::Almacen::crear(grande, clave());
  auto t0 = Reloj::now();
  if (!catalogo::buscar_por_codigo(*a_grande, codigo(1))->has_value()) state.SkipWithError("not found");
  const double primera = segundos(Reloj::now() - t0);
  if (!catalogo::buscar_por_codigo(*a_chico, codigo(1))->has_value()) state.SkipWithError("not found");
  double t_chico = 0, t_grande = 0;
  long vueltas = 0;
  for (auto _ : state) {
    const int i = static_cast<int>(vueltas++ % 100);
    auto t1 = Reloj::now();
    auto r1 = catalogo::buscar_por_codigo(*a_chico, codigo(i));
    auto t2 = Reloj::now();
    auto r2 = catalogo::buscar_por_codigo(*a_grande, codigo(i * 199));
    auto t3 = Reloj::now();
    if (!r1 || !r1->has_value() || !r2 || !r2->has_value()) state.SkipWithError("not found");
    t_chico += segundos(t2 - t1);
    t_grande += segundos(t3 - t2);
  }
  const double n = static_cast<double>(vueltas);
  state.counters["primera_20k_ms"] = primera * 1e3;
  state.counters["100_us"] = t_chico / n * 1e6;
  state.counters["20k_us"] = t_grande / n * 1e6;
  state.counters["razon"] = t_grande / t_chico;
  fs::remove_all(chico);
  fs::remove_all(grande);
}
BENCHMARK(BM_BuscarPorCodigo)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// A scan after each sale: the sale's stock discount appends a version, the next lookup folds in
// just that one.
void BM_BuscarTrasVenta20k(benchmark::State& state) {
  const fs::path dir = catalogo_de(20000);
  auto a = almacen::Almacen::crear(dir, clave());
  (void)catalogo::buscar_por_codigo(*a, codigo(1));
  double t = 0;
  long vueltas = 0;
  for (auto _ : state) {
    char id[17];
    std::snprintf(id, sizeof id, "%016x", static_cast<int>(vueltas % 20000) + 1);
    if (!catalogo::descontar_stock(*a, id, 1)) state.SkipWithError("discount failed");
    auto t0 = Reloj::now();
    auto r = catalogo::buscar_por_codigo(*a, codigo(static_cast<int>(vueltas++ % 20000)));
    t += segundos(Reloj::now() - t0);
    if (!r || !r->has_value()) state.SkipWithError("not found");
  }
  state.counters["buscar_us"] = t / static_cast<double>(vueltas) * 1e6;
  fs::remove_all(dir);
}
BENCHMARK(BM_BuscarTrasVenta20k)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_Listar20k(benchmark::State& state) {
  const fs::path dir = catalogo_de(20000);
  auto a = almacen::Almacen::crear(dir, clave());
  auto t0 = Reloj::now();
  if (catalogo::listar_productos(*a)->size() != 20000) state.SkipWithError("wrong listing");
  const double primera = segundos(Reloj::now() - t0);
  double crudo = 0, nuestro = 0;
  for (auto _ : state) {
    auto t1 = Reloj::now();
    const std::size_t abiertos = descifrar_crudo(dir / catalogo::ARCHIVO_PRODUCTOS, a->clave(), catalogo::ETIQUETA_PRODUCTO);
    auto t2 = Reloj::now();
    auto lista = catalogo::listar_productos(*a);
    auto t3 = Reloj::now();
    if (abiertos != 60000 || !lista || lista->size() != 20000) state.SkipWithError("wrong count");
    crudo += segundos(t2 - t1);
    nuestro += segundos(t3 - t2);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["primera_ms"] = primera * 1e3;
  state.counters["crudo_ms"] = crudo / n * 1e3;
  state.counters["listar_ms"] = nuestro / n * 1e3;
  state.counters["razon"] = nuestro / crudo;
  state.counters["primera_razon"] = primera / (crudo / n);
  fs::remove_all(dir);
}
BENCHMARK(BM_Listar20k)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

VELKORA_BENCHMARK_MAIN()
