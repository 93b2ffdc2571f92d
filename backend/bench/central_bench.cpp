// The central station under load, in one run: signed "/movimientos" requests of 50 movements
// from 8 concurrent terminals (a new connection each, as terminals make them), with the full
// flushes they cost, against the cost of their Ed25519 checks alone; and a terminal's sending
// run with 10,000 pending movements.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "almacen.hpp"
#include "apoyo/central_prueba.hpp"
#include "enlace.hpp"
#include "movimientos.hpp"

using namespace prueba_central;
using registro::Json;
using Reloj = std::chrono::steady_clock;

namespace {

double ms(Reloj::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Builds one request body. The id packs client, request and position into 8 + 8 + 16 hex digits,
// so ids differ across the whole run: client 3, request 10, movement 5 gives
// "000000030000000a0000000000000005". The buffer's 33rd byte is the terminator.
std::string lote(int cliente, int pedido, int n) {
  Json m = Json::array();
  for (int i = 0; i < n; ++i) {
    char id[33];
    std::snprintf(id, sizeof id, "%08x%08x%016x", cliente, pedido, i);
    m.push_back(Json{{"id", id}, {"monto_centavos", 1000 + i}, {"medio", "efectivo"}, {"origen", "venta"},
                     {"ocurrido_en", reloj::ahora_ms() - 1000}});
  }
  return Json{{"movimientos", m}}.dump();
}

void bench_servidor() {
  constexpr int CLIENTES = 8, PEDIDOS = 25, MOVIMIENTOS = 50;
  Central c;
  c.iniciar();
  std::vector<Firmante> firmantes;
  for (int i = 0; i < CLIENTES; ++i) firmantes.emplace_back(static_cast<std::uint8_t>(i + 1));
  for (int i = 0; i < CLIENTES; ++i) c.vincular(firmantes[i], "Caja " + std::to_string(i));

  // Bodies and headers are prepared before the clock starts, so the latencies leave out the cost
  // of building and signing them. Each entry is the body followed by its headers.
  std::vector<std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>> pedidos(CLIENTES);
  for (int i = 0; i < CLIENTES; ++i)
    for (int p = 0; p < PEDIDOS; ++p) {
      std::string cuerpo = lote(i, p, MOVIMIENTOS);
      // The headers are computed over the body, so this has to come before the body is moved away
      // on the next line.
      auto cab = firmantes[i].cabeceras("POST", "/movimientos", cuerpo);
      pedidos[i].emplace_back(std::move(cuerpo), std::move(cab));
    }
  // A station that already holds movements: the log's creation (and its folder's flush) is not
  // part of any request measured.
  {
    // Client number 8 is outside the 0 to 7 used by the load, so this movement's id can't collide
    // with a measured one.
    const std::string primero = lote(CLIENTES, 0, 1);
    if (enviar(c.puerto, "POST", "/movimientos", firmantes[0].cabeceras("POST", "/movimientos", primero), primero)
            .estado != 200)
      std::printf("the first request failed\n");
  }
  // One slot per request, sized up front: thread i writes only slots i * 25 to i * 25 + 24, so the
  // latencies need no lock. The error count is shared, so it does.
  std::vector<double> latencias(CLIENTES * PEDIDOS);
  int errores = 0;
  std::mutex m;
  const auto confirmaciones = almacen::sonda::cuenta();
  const auto inicio = Reloj::now();
  std::vector<std::thread> hilos;
  for (int i = 0; i < CLIENTES; ++i)
    hilos.emplace_back([&, i] {
      for (int p = 0; p < PEDIDOS; ++p) {
        const auto t0 = Reloj::now();
        auto r = enviar(c.puerto, "POST", "/movimientos", pedidos[i][p].second, pedidos[i][p].first);
        latencias[i * PEDIDOS + p] = ms(Reloj::now() - t0);
        if (r.estado != 200) {
          std::lock_guard<std::mutex> l(m);
          ++errores;
        }
      }
    });
  // The latencies, the error count and the flush count are read only once every thread has ended,
  // and the total runs until the slowest client finishes.
  for (auto& h : hilos) h.join();
  const double total = ms(Reloj::now() - inicio);
  const auto despues = almacen::sonda::cuenta();
  const unsigned archivos = despues.archivos - confirmaciones.archivos;
  const unsigned carpetas = despues.directorios - confirmaciones.directorios;
  std::sort(latencias.begin(), latencias.end());
  // With 200 sorted latencies the index is 0.99 * 199 = 197.01, cut to 197, so two requests are
  // slower than the figure shown.
  const double p99 = latencias[static_cast<std::size_t>(0.99 * (latencias.size() - 1))];

  // The same requests' signature checks alone, one thread.
  const auto v0 = Reloj::now();
  int validas = 0;
  for (int i = 0; i < CLIENTES; ++i)
    for (const auto& [cuerpo, cab] : pedidos[i]) {
      // The headers are taken by position, so this loop depends on the order in which the signer
      // returns them. Rebuilding the signed message is part of the time measured.
      const std::string mensaje =
          central::mensaje_firmado("POST", "/movimientos", std::stoull(cab[1].second), cab[2].second, cuerpo);
      validas += equipo::firma_valida(cab[0].second, mensaje, cab[3].second);
    }
  const double verificar = ms(Reloj::now() - v0) / (CLIENTES * PEDIDOS);
  std::printf("central /movimientos: %d clients x %d requests of %d movements, %d errors, %d signatures valid\n",
              CLIENTES, PEDIDOS, MOVIMIENTOS, errores, validas);
  // The total is wall time in milliseconds: 200 requests in 500 ms would print 400 requests/s. The
  // median is the upper of the two middle values.
  std::printf("  %.1f requests/s, p99 %.1f ms, median %.1f ms\n", CLIENTES * PEDIDOS / (total / 1000), p99,
              latencias[latencias.size() / 2]);
  std::printf("  %.2f flushes per request (%u of files, %u of folders, %d requests of %d movements)\n",
              static_cast<double>(archivos + carpetas) / (CLIENTES * PEDIDOS), archivos, carpetas,
              CLIENTES * PEDIDOS, MOVIMIENTOS);
  std::printf("  Ed25519 check alone: %.3f ms per request (%.0f requests/s on one core); p99 / check = %.0f\n",
              verificar, 1000 / verificar, p99 / verificar);
}

// The terminal's configuration is saved with the station's address and fingerprint before linking,
// and the link is approved before the timer starts, so only the sending is measured.
void bench_sincronizar() {
  constexpr int N = 10000;
  Central c;
  c.iniciar();
  Estacion t;
  equipo::Equipo e = equipo::leer_equipo(*t.almacen());
  e.nombre = "Caja Norte";
  e.rol = std::string(equipo::ROL_TERMINAL);
  e.central = "127.0.0.1:" + std::to_string(c.puerto);
  e.huella_central = c.ok("estado_central")["huella"].get<std::string>();
  (void)equipo::guardar_equipo(*t.almacen(), e);
  const auto ahora = reloj::ahora_ms();
  for (int i = 0; i < N; ++i) {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", i);
    (void)t.almacen()->agregar(movimientos::ARCHIVO, movimientos::ETIQUETA,
                               movimientos::Movimiento{id, 100 + i, "efectivo", "venta", ahora - 5000, ahora,
                                                       t.terminal_id(), "Caja Norte", "ARS"});
  }
  t.ok("solicitar_vinculo");
  c.ok("aprobar_vinculo", {{"terminalId", t.terminal_id()}});
  const auto t0 = Reloj::now();
  auto r = t.llamar("sincronizar_con_central");
  const double total = ms(Reloj::now() - t0);
  std::size_t pedidos = 0;
  // A request is counted by its "ingerir" event in phase "iniciada"; the comparison adds 1 or 0,
  // so other audit events leave the count unchanged.
  for (const auto& ev : c.auditoria()) pedidos += ev.accion == "ingerir" && ev.fase == "iniciada";
  std::printf("sincronizar_con_central, %d pending: %.0f ms, %zu requests, answer %s\n", N, total, pedidos,
              r.texto.c_str());
}

}  // namespace

// Each part starts its own station, so the second doesn't see the first one's movements. Failures
// appear only in the printed text; the exit code stays 0.
int velkora_bench(int, char**) {
  bench_servidor();
  bench_sincronizar();
  return 0;
}
