#pragma once
// Benchmarks define `velkora_bench` (see principal.cpp); those built on Google Benchmark use this.
#include <benchmark/benchmark.h>

#define VELKORA_BENCHMARK_MAIN()                    \
  int velkora_bench(int argc, char** argv) {        \
    benchmark::Initialize(&argc, argv);             \
    benchmark::RunSpecifiedBenchmarks();            \
    benchmark::Shutdown();                          \
    return 0;                                       \
  }
