// A 3-line cash sale through the dispatcher against (its number of full flushes x one raw
// write+fsync) measured in the same run, and the same sale with 1,000 and with 100,000 sales
// already recorded (and on an empty store). Counters: "razon" (sale time / flushes x raw),
// "razon_1k_0", "razon_100k_0" and "razon_100k_1k". Also the two lists the summary screen reads,
// with 100,000 sales recorded: their first listing after start and a later one, against writing the
// same listing through the tree ("razon_arbol").
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "almacen.hpp"
#include "apoyo/benchmark.hpp"
#include "apoyo/crudo.hpp"
#include "apoyo/estacion.hpp"
#include "main.hpp"
#include "ventas.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Estacion;
using bench::sembrar;
using Reloj = std::chrono::steady_clock;

double segundos(Reloj::duration d) { return std::chrono::duration<double>(d).count(); }

double cpu_s() {
  struct timespec t {};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Records in every log and documents in the data directory: their growth across a sale is the
// number of full flushes it made.
std::size_t escrituras(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().extension() != ".vlk") continue;
    if (e.path().parent_path() != dir) {
      ++n;
      continue;
    }
    std::ifstream f(e.path(), std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)), {});
    for (std::size_t p = 0; p + almacen::CABECERA <= d.size();) {
      p += almacen::CABECERA + largo_sellado(d.data() + p);
      ++n;
    }
  }
  return n;
}

void BM_VentaContraEscriturasCrudas(benchmark::State& state) {
  Estacion e("venta");
  e.vender();
  const std::size_t antes = escrituras(e.dir);
  const auto flushes_antes = almacen::sonda::cuenta();
  e.vender();
  const auto flushes_despues = almacen::sonda::cuenta();
  const std::size_t registros = escrituras(e.dir) - antes;
  // Every fsync the sale made, of files and of folders (a new receipt's folder entry).
  const std::size_t por_venta = (flushes_despues.archivos - flushes_antes.archivos) +
                                (flushes_despues.directorios - flushes_antes.directorios);
  auto a = e.almacen();
  const almacen::Bytes sellado = *a->cifrar("velkora:venta:v1", std::string(600, 'x'));
  const int fd = ::open((e.dir / "crudo.bin").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  double crudo = 0, venta = 0;
  for (auto _ : state) {
    auto t0 = Reloj::now();
    for (std::size_t i = 0; i < por_venta; ++i)
      if (::write(fd, sellado.data(), sellado.size()) != static_cast<ssize_t>(sellado.size()) || ::fsync(fd) != 0)
        state.SkipWithError("raw write failed");
    auto t1 = Reloj::now();
    if (!e.vender()) state.SkipWithError("sale failed");
    auto t2 = Reloj::now();
    crudo += segundos(t1 - t0);
    venta += segundos(t2 - t1);
  }
  ::close(fd);
  const double n = static_cast<double>(state.iterations());
  state.counters["escrituras"] = static_cast<double>(registros);
  state.counters["descargas"] = static_cast<double>(por_venta);
  state.counters["crudo_ms"] = crudo / n * 1e3;
  state.counters["venta_ms"] = venta / n * 1e3;
  state.counters["razon"] = venta / crudo;
}
BENCHMARK(BM_VentaContraEscriturasCrudas)->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_VentaConVentasPrevias(benchmark::State& state) {
  // The processor time as well: on a busy disk the flushes hide what the sale itself computes.
  std::map<int, double> cpu;
  auto medir = [&](int previas, int veces) {
    Estacion e(("previas-" + std::to_string(previas)).c_str());
    sembrar(e, previas);
    e.vender();  // the first sale on a fresh store reads every log once
    const double c0 = cpu_s();
    auto t0 = Reloj::now();
    for (int i = 0; i < veces; ++i)
      if (!e.vender()) state.SkipWithError("sale failed");
    cpu[previas] = (cpu_s() - c0) / veces;
    return segundos(Reloj::now() - t0) / veces;
  };
  double vacio = 0, mil = 0, cien_mil = 0;
  for (auto _ : state) {
    vacio = medir(0, 20);
    mil = medir(1000, 20);
    cien_mil = medir(100000, 20);
  }
  state.counters["cpu_0_ms"] = cpu[0] * 1e3;
  state.counters["cpu_1k_ms"] = cpu[1000] * 1e3;
  state.counters["cpu_100k_ms"] = cpu[100000] * 1e3;
  state.counters["venta_0_ms"] = vacio * 1e3;
  state.counters["venta_1k_ms"] = mil * 1e3;
  state.counters["venta_100k_ms"] = cien_mil * 1e3;
  state.counters["razon_1k_0"] = mil / vacio;
  state.counters["razon_100k_0"] = cien_mil / vacio;
  state.counters["razon_100k_1k"] = cien_mil / mil;
}
BENCHMARK(BM_VentaConVentasPrevias)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Listar100k(benchmark::State& state) {
  Estacion e("listar");
  sembrar(e, 100000);
  double primera = 0, despues = 0, arbol = 0, megas = 0;
  auto listar = [&] {
    auto t0 = Reloj::now();
    for (const char* c : {"listar_ventas", "listar_movimientos"}) {
      auto r = main::despachar(e.estado, c, "{}");
      if (!r || !r->ok) state.SkipWithError(c);
      megas += r ? static_cast<double>(r->texto.size()) / 1e6 : 0;
    }
    return segundos(Reloj::now() - t0);
  };
  for (auto _ : state) {
    primera = listar();
    megas = 0;
    despues = listar();
    auto t0 = Reloj::now();
    auto l = ventas::todas(*e.almacen());
    std::reverse(l.begin(), l.end());
    benchmark::DoNotOptimize(registro::compacto(registro::escribir_valor(l)));
    arbol = segundos(Reloj::now() - t0);
  }
  state.counters["primera_ms"] = primera * 1e3;
  state.counters["listar_ms"] = despues * 1e3;
  state.counters["arbol_ventas_ms"] = arbol * 1e3;
  state.counters["mb"] = megas;
  state.counters["razon_arbol"] = despues / arbol;
}
BENCHMARK(BM_Listar100k)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
VELKORA_BENCHMARK_MAIN()
