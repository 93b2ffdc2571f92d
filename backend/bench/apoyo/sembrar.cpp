// Leaves a station with a long history in a data directory, for measuring the real window by hand
// or from e2e/medir-resumen.mjs: its manager signs in as "ana" with the code 192837465019.
//   velkora_sembrar <data directory> [sales, 100000] [sales a day; without it, all in the last 30 days]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "apoyo/estacion.hpp"

int velkora_bench(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <data directory> [sales] [sales a day]\n", argv[0]);
    return 2;
  }
  const int n = argc > 2 ? std::atoi(argv[2]) : 100000;
  if (n < 1) {
    std::fprintf(stderr, "the number of sales must be at least 1\n");
    return 2;
  }
  const int por_dia = argc > 3 ? std::atoi(argv[3]) : 0;
  if (argc > 3 && por_dia < 1) {
    std::fprintf(stderr, "the sales a day must be at least 1\n");
    return 2;
  }
  std::error_code error;
  if (std::filesystem::exists(argv[1]) && !std::filesystem::is_empty(argv[1], error)) {
    std::fprintf(stderr, "%s is not empty: give a new folder\n", argv[1]);
    return 2;
  }
  bench::Estacion e(argv[1], true);
  bench::sembrar(e, n, por_dia);
  std::printf("%d sales in %s\n", n, argv[1]);
  return 0;
}
