// The first cash sale after a start against a warm one at the same history, at 1k, 10k and 100k
// recorded sales (and 1M when VELKORA_BENCH_1M is set), with 20,000 products; the first product
// lookup after a start against a warm one with 100,000 products; and the peak resident memory of
// a start and its sales at each size. Each size is seeded by one child process and every start
// is a fresh one, so it reads the logs as the program would and the peak is that start's own.
// The first start of a seeded folder finds no checkpoint and is reported apart ("sin_puntos").
// Prints one line per figure, "arranque <name>: <value>", read by scripts/tabla-bench.mjs.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apoyo/estacion.hpp"

namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

double ms_desde(Reloj::time_point t0) { return std::chrono::duration<double, std::milli>(Reloj::now() - t0).count(); }

double pico_mb() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

std::string codigo(int i) {
  char b[14];
  std::snprintf(b, sizeof b, "780%010d", i);
  return b;
}

// `n` more products written straight to the product log, as a big catalog leaves it.
void sembrar_productos(bench::Estacion& e, int n) {
  auto a = e.almacen();
  std::ofstream f(e.dir / catalogo::ARCHIVO_PRODUCTOS, std::ios::binary | std::ios::app);
  for (int i = 0; i < n; ++i) {
    catalogo::Producto p;
    char id[17];
    std::snprintf(id, sizeof id, "%016x", 0x100000 + i);
    p.id = id;
    p.codigo = codigo(i);
    p.nombre = "Producto de prueba número " + std::to_string((i * 7919) % n);
    p.precio_centavos = 10000 + i;
    p.costo_centavos = 7000 + i;
    p.stock = 50;
    p.activo = true;
    p.orden = static_cast<std::uint32_t>(i + 10);
    auto s = *a->cifrar(catalogo::ETIQUETA_PRODUCTO, registro::a_texto(p));
    f.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
  }
}

// Flushes every file of a seeded folder: a shop's history is on the disk, and the first flush of
// a start must not pay for writing out what the seeding left in memory.
bool en_disco(const fs::path& dir) {
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool bien = ::fsync(fd) == 0;
    ::close(fd);
    if (!bien) return false;
  }
  return true;
}

// Removes the checkpoints beside the logs, so the next start reads every log whole, as after an upgrade.
void quitar_puntos(const fs::path& dir) {
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".punto") fs::remove(e.path());
}

// Runs `f` in a child process; false when it failed.
template <class F>
bool en_hijo(F&& f) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const bool bien = f();
    std::fflush(stdout);
    std::_Exit(bien ? 0 : 1);
  }
  int estado = 0;
  return pid > 0 && ::waitpid(pid, &estado, 0) == pid && WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

bool despachar(main::Estado& estado, const char* comando, const std::string& args) {
  auto r = main::despachar(estado, comando, args);
  if (!r || !r->ok) std::fprintf(stderr, "%s: %s\n", comando, r ? r->texto.c_str() : "?");
  return r && r->ok;
}

// A start of the program on a seeded folder: a new state, the sign-in, then `ventas` sales, the
// first right away or, with `esperar`, once the start's background reading is done.
struct Medida {
  double primera = 0, segunda = 0, tercera = 0, tibia = 0;
};
bool arrancar_y_vender(const fs::path& dir, bool esperar, int ventas, Medida& m) {
  main::Estado estado(dir);
  if (!despachar(estado, "abrir_sesion", registro::Json{{"codigo", bench::CODIGO}}.dump())) return false;
  main::calentar(estado);  // as the program does right after a sign-in
  if (esperar && estado.calentamiento.joinable()) estado.calentamiento.join();
  auto t0 = Reloj::now();
  std::shared_ptr<almacen::Almacen> almacen;
  {
    auto s = estado.sesion.tomar();
    almacen = (**s)->almacen;
  }
  // The sale's order, built from the three products every seeded station has.
  ventas::Pedido p;
  p.medio = "Efectivo";
  for (const char* c : {"7790000000011", "7790000000028", "7790000000035"}) {
    auto q = **catalogo::buscar_por_codigo(*almacen, c);
    ventas::RenglonVenta r;
    r.producto_id = q.id;
    r.codigo = q.codigo;
    r.nombre = q.nombre;
    r.unidades = 1;
    r.precio_unitario = q.precio_centavos;
    r.costo_unitario = q.costo_centavos;
    r.impuesto_ppm = 0;
    r.bruto = r.gravado = q.precio_centavos;
    r.costo_mercaderia = q.costo_centavos;
    r.ganancia = r.gravado - r.costo_mercaderia;
    p.renglones.push_back(r);
  }
  const std::string pedido = registro::a_texto(p);
  auto vender = [&] {
    return despachar(estado, "registrar_venta",
                     "{\"pedido\":" + pedido + ",\"operacionId\":\"" + reloj::identificador(16) +
                         "\",\"importeRecibidoCentavos\":400000}");
  };
  if (!vender()) return false;
  m.primera = ms_desde(t0);  // the till's own lookups of the order's products included
  std::vector<double> siguientes;
  for (int i = 1; i < ventas; ++i) {
    t0 = Reloj::now();
    if (!vender()) return false;
    siguientes.push_back(ms_desde(t0));
  }
  if (siguientes.size() >= 3) {
    m.segunda = siguientes[0];
    m.tercera = siguientes[1];
    for (std::size_t i = 2; i < siguientes.size(); ++i) m.tibia += siguientes[i];
    m.tibia /= static_cast<double>(siguientes.size() - 2);
  }
  return true;
}

// Three starts: the first finds no checkpoint (a seeded folder, as after an upgrade) and leaves
// them; the second is the one measured, with its peak memory; the third waits for the start's
// background reading before its first sale.
bool medir_ventas(const fs::path& dir, const std::string& nombre) {
  quitar_puntos(dir);
  bool bien = en_hijo([&] {
    Medida m;
    if (!arrancar_y_vender(dir, false, 1, m)) return false;
    std::printf("arranque sin_puntos_%s_ms: %.3f\n", nombre.c_str(), m.primera);
    std::printf("arranque pico_sin_puntos_%s_mb: %.1f\n", nombre.c_str(), pico_mb());
    return true;
  });
  bien = en_hijo([&] {
           Medida m;
           if (!arrancar_y_vender(dir, false, 12, m)) return false;
           std::printf("arranque primera_%s_ms: %.3f\n", nombre.c_str(), m.primera);
           std::printf("arranque segunda_%s_ms: %.3f\n", nombre.c_str(), m.segunda);
           std::printf("arranque tercera_%s_ms: %.3f\n", nombre.c_str(), m.tercera);
           std::printf("arranque tibia_%s_ms: %.3f\n", nombre.c_str(), m.tibia);
           std::printf("arranque pico_%s_mb: %.1f\n", nombre.c_str(), pico_mb());
           return true;
         }) && bien;
  return en_hijo([&] {
           Medida m;
           if (!arrancar_y_vender(dir, true, 1, m)) return false;
           std::printf("arranque leida_%s_ms: %.3f\n", nombre.c_str(), m.primera);
           return true;
         }) && bien;
}

bool medir_busqueda(const fs::path& dir, const char* que) {
  main::Estado estado(dir);
  if (!despachar(estado, "abrir_sesion", registro::Json{{"codigo", bench::CODIGO}}.dump())) return false;
  main::calentar(estado);
  auto t0 = Reloj::now();
  if (!despachar(estado, "buscar_producto", registro::Json{{"codigo", codigo(4321)}}.dump())) return false;
  const double primera = ms_desde(t0);
  double tibia = 0;
  constexpr int VECES = 20;
  for (int i = 0; i < VECES; ++i) {
    t0 = Reloj::now();
    if (!despachar(estado, "buscar_producto", registro::Json{{"codigo", codigo(1000 + i)}}.dump())) return false;
    tibia += ms_desde(t0);
  }
  std::printf("arranque busqueda_%s_ms: %.3f\n", que, primera);
  if (std::string_view(que) == "primera") std::printf("arranque busqueda_tibia_ms: %.3f\n", tibia / VECES);
  return true;
}

}  // namespace

int velkora_bench(int, char**) {
  std::vector<std::pair<int, std::string>> tamanos = {{1000, "1k"}, {10000, "10k"}, {100000, "100k"}};
  if (std::getenv("VELKORA_BENCH_1M")) tamanos.push_back({1000000, "1m"});
  // One size alone, for looking at it closely ("100k").
  if (const char* solo = std::getenv("VELKORA_BENCH_SOLO"))
    std::erase_if(tamanos, [&](const auto& t) { return t.second != solo; });
  bool bien = true;
  // With VELKORA_BENCH_CARPETA the seeded folders are kept there and reused by later runs.
  const char* carpeta = std::getenv("VELKORA_BENCH_CARPETA");
  const bool conservar = carpeta && *carpeta;
  const fs::path raiz =
      conservar ? fs::path(carpeta) : fs::temp_directory_path() / ("velkora-bench-arranque-" + std::to_string(::getpid()));
  for (const auto& [n, nombre] : tamanos) {
    const fs::path dir = raiz / nombre;
    const fs::path sembrado = raiz / (nombre + ".sembrado");
    if (!conservar || !fs::exists(sembrado)) {
      auto t0 = Reloj::now();
      bien = en_hijo([&, n = n] {
               bench::Estacion e(dir, true);
               sembrar_productos(e, 20000);
               bench::sembrar(e, n);
               return en_disco(dir);
             }) && bien;
      std::printf("arranque sembrar_%s_s: %.1f\n", nombre.c_str(), ms_desde(t0) / 1000);
      if (conservar && bien) std::ofstream(sembrado) << n << "\n";
    }
    bien = medir_ventas(dir, nombre) && bien;
    if (!conservar) fs::remove_all(dir);
  }
  const fs::path dir = raiz / "catalogo";
  if (!conservar || !fs::exists(raiz / "catalogo.sembrado")) {
    bien = en_hijo([&] {
             bench::Estacion e(dir, true);
             sembrar_productos(e, 100000);
             return en_disco(dir);
           }) && bien;
    if (conservar && bien) std::ofstream(raiz / "catalogo.sembrado") << 100000 << "\n";
  }
  quitar_puntos(dir);
  bien = en_hijo([&] { return medir_busqueda(dir, "sin_puntos"); }) && bien;
  bien = en_hijo([&] { return medir_busqueda(dir, "primera"); }) && bien;
  if (!conservar) fs::remove_all(raiz);
  return bien ? 0 : 1;
}
