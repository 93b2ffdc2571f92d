// Store and audit chain costs, each against its raw baseline measured in the same run. The
// figures to read are the counters "razon" (store time / raw time) and, for the audit chain,
// "razon_100k_1k" and "razon_1m_1k".
#include "base/reloj.hpp"
#include "apoyo/benchmark.hpp"
#include "apoyo/crudo.hpp"
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "almacen.hpp"
#include "auditoria.hpp"

namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

struct Venta {
  std::string id;
  std::string operacion_id;
  std::string terminal_id;
  std::string usuario_id;
  std::string medio;
  std::int64_t bruto_centavos = 0;
  std::int64_t descuento_centavos = 0;
  std::int64_t total_centavos = 0;
  std::uint64_t creado_en = 0;
  std::string nota;
  static constexpr auto campos() {
    return std::tuple{registro::req("id", &Venta::id), registro::req("operacion_id", &Venta::operacion_id),
                      registro::req("terminal_id", &Venta::terminal_id), registro::req("usuario_id", &Venta::usuario_id),
                      registro::req("medio", &Venta::medio), registro::req("bruto_centavos", &Venta::bruto_centavos),
                      registro::req("descuento_centavos", &Venta::descuento_centavos),
                      registro::req("total_centavos", &Venta::total_centavos),
                      registro::req("creado_en", &Venta::creado_en), registro::opc("nota", &Venta::nota)};
  }
};

// A record whose compact JSON is 300 bytes.
Venta venta(int i) {
  Venta v{"a1b2c3d4e5f60718", std::string(32, 'f'), std::string(40, 'e'), "0011223344556677", "Efectivo",
          150000 + i, 0, 150000 + i, 1700000000000, ""};
  v.nota = std::string(300 - registro::a_texto(v).size(), 'n');
  return v;
}

Secreto clave() {
  Secreto k(32);
  for (int i = 0; i < 32; ++i) k.datos()[i] = static_cast<std::uint8_t>(7 * i);
  return k;
}

fs::path carpeta(const char* nombre) {
  fs::path p = fs::temp_directory_path() / (std::string("velkora-bench-") + nombre + "-" + std::to_string(::getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

double segundos(Reloj::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_Agregar300(benchmark::State& state) {
  const fs::path dir = carpeta("agregar");
  auto tienda = almacen::Almacen::crear(dir, clave());
  const Venta v = venta(1);
  const almacen::Bytes sellado = *tienda->cifrar("velkora:venta:v1", registro::a_texto(v));
  int fd = ::open((dir / "crudo.vlk").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  double crudo = 0, nuestro = 0;
  for (auto _ : state) {
    auto t0 = Reloj::now();
    if (::write(fd, sellado.data(), sellado.size()) != static_cast<ssize_t>(sellado.size()) || ::fsync(fd) != 0)
      state.SkipWithError("raw write failed");
    auto t1 = Reloj::now();
    if (!tienda->agregar("ventas.vlk", "velkora:venta:v1", v).ok()) state.SkipWithError("append failed");
    auto t2 = Reloj::now();
    crudo += segundos(t1 - t0);
    nuestro += segundos(t2 - t1);
  }
  ::close(fd);
  const double n = static_cast<double>(state.iterations());
  state.counters["crudo_us"] = crudo / n * 1e6;
  state.counters["almacen_us"] = nuestro / n * 1e6;
  state.counters["razon"] = nuestro / crudo;
  fs::remove_all(dir);
}
BENCHMARK(BM_Agregar300)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_Leer100k(benchmark::State& state) {
  const fs::path dir = carpeta("leer");
  auto tienda = almacen::Almacen::crear(dir, clave());
  {
    std::ofstream f(dir / "ventas.vlk", std::ios::binary);
    for (int i = 0; i < 100000; ++i) {
      auto s = *tienda->cifrar("velkora:venta:v1", registro::a_texto(venta(i)));
      f.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
    }
  }
  const std::string etiqueta = "velkora:venta:v1";
  double crudo = 0, nuestro = 0;
  for (auto _ : state) {
    auto t0 = Reloj::now();
    const std::size_t abiertos = descifrar_crudo(dir / "ventas.vlk", tienda->clave(), etiqueta);
    volatile std::size_t sumidero = abiertos;
    (void)sumidero;
    auto t1 = Reloj::now();
    auto leidas = tienda->leer<Venta>("ventas.vlk", etiqueta);
    auto t2 = Reloj::now();
    if (abiertos != 100000 || !leidas || leidas->size() != 100000) {
      std::fprintf(stderr, "%zu %d %zu\n", abiertos, leidas.ok(), leidas.ok() ? leidas->size() : 0);
      state.SkipWithError("wrong count");
    }
    crudo += segundos(t1 - t0);
    nuestro += segundos(t2 - t1);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["crudo_ms"] = crudo / n * 1e3;
  state.counters["almacen_ms"] = nuestro / n * 1e3;
  state.counters["razon"] = nuestro / crudo;
  fs::remove_all(dir);
}
BENCHMARK(BM_Leer100k)->Iterations(5)->Unit(benchmark::kMillisecond);

// A 10 MiB log whose second record's length was damaged: the lenient read resynchronises and
// an append is refused after searching the unreadable part. Only damage pays for the search.
void BM_Resincronizar10MiB(benchmark::State& state) {
  const fs::path dir = carpeta("resync");
  auto tienda = almacen::Almacen::crear(dir, clave());
  const std::string etiqueta = "velkora:venta:v1";
  almacen::Bytes sano;
  for (int i = 0; sano.size() < (std::size_t{10} << 20); ++i) {
    auto s = *tienda->cifrar(etiqueta, registro::a_texto(venta(i)));
    sano.insert(sano.end(), s.begin(), s.end());
  }
  const std::uint32_t primero = largo_sellado(sano.data());
  almacen::Bytes danado = sano;
  danado[17 + primero + 13] ^= 0x80;  // the second record's length, top bit
  auto escribir = [&](const almacen::Bytes& b) {
    std::ofstream f(dir / "ventas.vlk", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  double t_sano = 0, t_danado = 0, t_rechazo = 0;
  std::size_t n_sano = 0, n_danado = 0;
  for (auto _ : state) {
    escribir(sano);
    auto t0 = Reloj::now();
    n_sano = tienda->leer<Venta>("ventas.vlk", etiqueta)->size();
    auto t1 = Reloj::now();
    escribir(danado);
    auto t2 = Reloj::now();
    n_danado = tienda->leer<Venta>("ventas.vlk", etiqueta)->size();
    auto t3 = Reloj::now();
    auto nueva = almacen::Almacen::crear(dir, clave());
    auto t4 = Reloj::now();
    auto r = nueva->agregar("ventas.vlk", etiqueta, venta(-1));
    auto t5 = Reloj::now();
    if (r.ok() || n_danado + 1 != n_sano) state.SkipWithError("damage not handled");
    t_sano += segundos(t1 - t0);
    t_danado += segundos(t3 - t2);
    t_rechazo += segundos(t5 - t4);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["registros"] = static_cast<double>(n_sano);
  state.counters["lectura_sana_ms"] = t_sano / n * 1e3;
  state.counters["lectura_danada_ms"] = t_danado / n * 1e3;
  state.counters["agregado_rechazado_ms"] = t_rechazo / n * 1e3;
  state.counters["razon_lectura"] = t_danado / t_sano;
  fs::remove_all(dir);
}
BENCHMARK(BM_Resincronizar10MiB)->Iterations(3)->Unit(benchmark::kMillisecond);


// Writes a sound chain of n events straight to the log, after `cabeza` (a log that already ends
// there when `agregar`); gives the new head. Building it through appends would take one flush per
// event.
std::string cadena(const fs::path& dir, almacen::Almacen& a, int n, std::string cabeza = std::string(auditoria::GENESIS),
                   bool agregar = false) {
  std::ofstream f(dir / auditoria::ARCHIVO, std::ios::binary | (agregar ? std::ios::app : std::ios::trunc));
  for (int i = 0; i < n; ++i) {
    auditoria::EventoAuditoria e{reloj::identificador(16), std::string(32, 's'), "Negocio", "u1",
                                 std::string(64, 't'), "registrar", i % 2 ? "completada" : "iniciada", "venta",
                                 std::to_string(i), R"({"bruto_centavos":1500,"medio":"Efectivo","renglones":2})",
                                 1700000000000u + static_cast<std::uint64_t>(i), cabeza, ""};
    e.hash = *auditoria::calcular_hash(e);
    cabeza = e.hash;
    auto s = *a.cifrar(auditoria::ETIQUETA, registro::a_texto(e));
    f.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
  }
  f.close();
  // On disk before anything is timed, as a log from earlier days is: otherwise the first flush
  // of an append would write the whole chain out.
  const int fd = ::open((dir / auditoria::ARCHIVO).c_str(), O_RDONLY);
  if (fd >= 0) ::fsync(fd), ::close(fd);
  return cabeza;
}

void BM_AuditoriaNoOp(benchmark::State& state) {
  const auditoria::ContextoAuditoria ctx{"Negocio", "u1", std::string_view("t")};
  auto medir = [&](int eventos, int veces, double& primera, double& cada, double& verificar) {
    const fs::path dir = carpeta(("auditoria-" + std::to_string(eventos)).c_str());
    auto tienda = almacen::Almacen::crear(dir, clave());
    cadena(dir, *tienda, eventos);
    auto noop = [&] {
      return auditoria::ejecutar(*tienda, ctx, "configurar", "equipo", "x", registro::Json::object(),
                                 []() -> Resultado<void> { return {}; });
    };
    auto t0 = Reloj::now();
    if (!noop()) state.SkipWithError("audited no-op failed");
    primera = segundos(Reloj::now() - t0);
    t0 = Reloj::now();
    for (int i = 0; i < veces; ++i)
      if (!noop()) state.SkipWithError("audited no-op failed");
    cada = segundos(Reloj::now() - t0) / veces;
    t0 = Reloj::now();
    auto r = auditoria::verificar(*tienda);
    verificar = segundos(Reloj::now() - t0);
    if (!r || !r->valida) state.SkipWithError("chain not sound");
    // A broken chain is still refused by the store that holds the verified chain.
    auto v = *tienda->leer_estricto<auditoria::EventoAuditoria>(auditoria::ARCHIVO, auditoria::ETIQUETA);
    v[v.size() / 2].accion = "otra";
    almacen::Bytes todo;
    for (const auto& e : v) {
      auto s = *tienda->cifrar(auditoria::ETIQUETA, registro::a_texto(e));
      todo.insert(todo.end(), s.begin(), s.end());
    }
    std::ofstream(dir / auditoria::ARCHIVO, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(todo.data()), static_cast<std::streamsize>(todo.size()));
    if (noop().error() != auditoria::TEXTO_DANADA) state.SkipWithError("broken chain accepted");
    fs::remove_all(dir);
  };
  for (auto _ : state) {
    double p1, c1, v1, p2, c2, v2;
    medir(1000, 200, p1, c1, v1);
    medir(100000, 200, p2, c2, v2);
    state.counters["noop_1k_us"] = c1 * 1e6;
    state.counters["noop_100k_us"] = c2 * 1e6;
    state.counters["razon_100k_1k"] = c2 / c1;
    state.counters["primera_100k_ms"] = p2 * 1e3;
    state.counters["verificar_100k_ms"] = v2 * 1e3;
  }
}
BENCHMARK(BM_AuditoriaNoOp)->Iterations(1)->Unit(benchmark::kMillisecond);

// The first audited command after a start, with 1k and with 1M events in the chain: the start
// finds the checkpoint the last session left and checks only the events after it. The 1M chain
// is left as a session leaves it at worst, PUNTO_CADA - 1 events after its checkpoint; the 1k
// chain is shorter than that and has none. Each start is timed from the same state: the events
// it appended are cut off again and the checkpoint put back. Also, at 1M: the same command with
// no checkpoint (the first start on a chain written before there were checkpoints, or after a
// full check found a break) and the full check.
void BM_AuditoriaTrasArrancar(benchmark::State& state) {
  const auditoria::ContextoAuditoria ctx{"Negocio", "u1", std::string_view("t")};
  auto noop = [&](almacen::Almacen& a) {
    return auditoria::ejecutar(a, ctx, "configurar", "equipo", "x", registro::Json::object(),
                               []() -> Resultado<void> { return {}; });
  };
  const fs::path punto = almacen::archivo_punto(auditoria::ARCHIVO);
  struct Medida {
    double mediana = 0, sin_punto = 0, verificar = 0;
    bool con_punto = false;
  };
  auto medir = [&](int eventos, int veces, bool todo) {
    Medida m;
    const fs::path dir = carpeta(("auditoria-arranque-" + std::to_string(eventos)).c_str());
    {
      // The last session: one command (the whole chain checked, the checkpoint written), then
      // the events it went on to append.
      auto tienda = almacen::Almacen::crear(dir, clave());
      cadena(dir, *tienda, eventos);
      if (!noop(*tienda)) state.SkipWithError("audited no-op failed");
      auto t0 = Reloj::now();
      auto r = auditoria::verificar(*tienda);
      m.verificar = segundos(Reloj::now() - t0);
      if (!r || !r->valida) state.SkipWithError("chain not sound");
      m.con_punto = fs::exists(dir / punto);
      if (m.con_punto) cadena(dir, *tienda, static_cast<int>(almacen::PUNTO_CADA) - 2, r->cabeza, true);
    }
    const auto largo = fs::file_size(dir / auditoria::ARCHIVO);
    almacen::Bytes guardado;
    if (m.con_punto) {
      std::ifstream f(dir / punto, std::ios::binary);
      guardado.assign(std::istreambuf_iterator<char>(f), {});
    }
    auto volver = [&] {
      fs::resize_file(dir / auditoria::ARCHIVO, largo);
      if (m.con_punto)
        std::ofstream(dir / punto, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(guardado.data()), static_cast<std::streamsize>(guardado.size()));
    };
    auto arrancar = [&] {
      auto tienda = almacen::Almacen::crear(dir, clave());  // a new store: as after a start
      auto t0 = Reloj::now();
      if (!noop(*tienda)) state.SkipWithError("audited no-op failed");
      return segundos(Reloj::now() - t0);
    };
    std::vector<double> tiempos;
    for (int i = 0; i < veces; ++i) {
      tiempos.push_back(arrancar());
      volver();
    }
    std::sort(tiempos.begin(), tiempos.end());
    m.mediana = tiempos[tiempos.size() / 2];
    if (todo) {
      fs::remove(dir / punto);
      m.sin_punto = arrancar();
    }
    fs::remove_all(dir);
    return m;
  };
  for (auto _ : state) {
    const Medida chica = medir(1000, 11, false);
    const Medida grande = medir(1000000, 11, true);
    if (chica.con_punto || !grande.con_punto) state.SkipWithError("checkpoint not where expected");
    state.counters["primera_1k_ms"] = chica.mediana * 1e3;
    state.counters["primera_1m_ms"] = grande.mediana * 1e3;
    state.counters["razon_1m_1k"] = grande.mediana / chica.mediana;
    state.counters["sin_punto_1m_ms"] = grande.sin_punto * 1e3;
    state.counters["verificar_1m_ms"] = grande.verificar * 1e3;
    state.counters["nucleos"] = std::thread::hardware_concurrency();
  }
}
BENCHMARK(BM_AuditoriaTrasArrancar)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

VELKORA_BENCHMARK_MAIN()
