// Sign-in against the raw Argon2id derivation it pays for, and the cost of setup, a change of
// one's own code and a recovery. Prints the ratio of sign-in to derivation measured in this run.
#include "apoyo/benchmark.hpp"
#include <stdlib.h>

#include <filesystem>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include "acceso.hpp"
#include "main.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* CODIGO = "482915730461";
// mkdtemp overwrites the six X characters in place, hence a mutable string rather than a
// temporary; every station gets a directory of its own.
fs::path carpeta_nueva() {
  std::string plantilla = (fs::temp_directory_path() / "velkora-bench-XXXXXX").string();
  return ::mkdtemp(plantilla.data());
}

// Commands run as the window runs them, through the dispatcher.
main::Respuesta llamar(main::Estado& estado, std::string_view nombre, const registro::Json& args) {
  // An empty result becomes a failed answer, so callers need to test only ok.
  auto r = main::despachar(estado, nombre, args.dump());
  return r.value_or(main::Respuesta{false, "sin comando"});
}

main::Respuesta configurar(main::Estado& estado) {
  return llamar(estado, "configurar_equipo",
                {{"negocio", "Kiosco"}, {"nombre", "Ana"}, {"usuario", "ana"}, {"contrasena", CODIGO}});
}

// dir must stay declared before estado, which is constructed from it.
struct Estacion {
  fs::path dir = carpeta_nueva();
  main::Estado estado{dir};
  std::string recuperacion;
  Estacion() {
    auto c = configurar(estado);
    if (!c.ok) {
      std::cerr << c.texto << "\n";
      std::abort();
    }
    // Setup's answer is where Recuperar_acceso gets its first recovery code.
    recuperacion = registro::Json::parse(c.texto)["codigo_recuperacion"].get<std::string>();
  }
  ~Estacion() { fs::remove_all(dir); }
};

// Interleaved, so that the load of the machine at any moment weighs on both sides alike.
void Abrir_sesion_contra_derivacion(benchmark::State& st) {
  Estacion e;
  const std::uint8_t sal[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  using Reloj = std::chrono::steady_clock;
  double derivar = 0, abrir = 0;
  for (auto _ : st) {
    auto t0 = Reloj::now();
    // The ratio compares like with like only while these cost parameters match the ones sign-in
    // uses.
    auto k = acceso::derivar(CODIGO, sal, 65536, 3, 1);
    benchmark::DoNotOptimize(k);
    auto t1 = Reloj::now();
    auto u = llamar(e.estado, "abrir_sesion", {{"codigo", CODIGO}});
    auto t2 = Reloj::now();
    if (!u.ok) st.SkipWithError(u.texto.c_str());
    derivar += std::chrono::duration<double, std::milli>(t1 - t0).count();
    abrir += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["derivacion_ms"] = derivar / n;
  st.counters["abrir_sesion_ms"] = abrir / n;
  // A ratio of totals, not a mean of per-iteration ratios: sums of 1600 and 1680 ms over 16
  // iterations give 100, 105 and 1.05.
  st.counters["proporcion"] = abrir / derivar;
}

void Configurar_equipo(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    const fs::path dir = carpeta_nueva();
    auto estado = std::make_unique<main::Estado>(dir);
    st.ResumeTiming();
    auto c = configurar(*estado);
    if (!c.ok) st.SkipWithError(c.texto.c_str());
    st.PauseTiming();
    // The state is destroyed before its folder is removed, which is why it is held by pointer;
    // both happen off the clock.
    estado.reset();
    fs::remove_all(dir);
    st.ResumeTiming();
  }
}

void Cambiar_mi_contrasena(benchmark::State& st) {
  Estacion e;
  std::string actual = CODIGO, nueva = "730461482915";
  for (auto _ : st) {
    auto r = llamar(e.estado, "cambiar_mi_contrasena", {{"actual", actual}, {"nueva", nueva}});
    if (!r.ok) st.SkipWithError(r.texto.c_str());
    // The code just set is the current one for the next iteration, so the two alternate.
    std::swap(actual, nueva);
  }
}

void Recuperar_acceso(benchmark::State& st) {
  Estacion e;
  std::string codigo = e.recuperacion;
  for (auto _ : st) {
    auto r = llamar(e.estado, "recuperar_acceso", {{"codigo", codigo}, {"usuario", "ana"}, {"contrasena", CODIGO}});
    if (!r.ok) {
      st.SkipWithError(r.texto.c_str());
      // Leaves before the parse below, since a failed answer carries an error message instead of a
      // code.
      break;
    }
    // Each recovery answers with a JSON string holding the code that the next iteration must
    // present.
    codigo = registro::Json::parse(r.texto).get<std::string>();
  }
}

// The library's own time column covers derivation and sign-in together; the counters separate
// them.
BENCHMARK(Abrir_sesion_contra_derivacion)->Unit(benchmark::kMillisecond)->Iterations(16);
BENCHMARK(Configurar_equipo)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Cambiar_mi_contrasena)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Recuperar_acceso)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// Stays outside the unnamed namespace so that the entry point in principal.cpp can link to the
// function it defines.
VELKORA_BENCHMARK_MAIN()
