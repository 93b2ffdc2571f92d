#pragma once
// A station with data for the targets that run whole commands: set up once in a template data
// directory (two products, a discount, a cashier and one cash sale), then copied afresh for each
// input, so an input finds the same station every time and leaves nothing to the next one. The
// clock and the random source restart for each input too: a saved input replays the same ids.
// Charges never leave the process: the card provider is always its local simulation.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/apoyo/venta_prueba.hpp"
#include "almacen.hpp"
#include "base/registro.hpp"
#include "base/reloj.hpp"
#include "catalogo.hpp"
#include "cobros.hpp"
#include "equipo.hpp"
#include "main.hpp"
#include "mercadopago.hpp"
#include "stripe.hpp"
#include "terminales.hpp"

namespace estacion_fuzz {

namespace fs = std::filesystem;
using registro::Json;

inline constexpr const char* CODIGO_GERENTE = "482915736104";
inline constexpr const char* CODIGO_CAJERO = "573920184615";
inline constexpr const char* OPERACION = "0123456789abcdef0123456789abcdef";
inline constexpr std::uint64_t INICIO_MS = 1765000000000;

[[noreturn]] inline void fallar(std::string_view que, std::string_view detalle = {}) {
  std::fprintf(stderr, "estacion: %.*s %.*s\n", static_cast<int>(que.size()), que.data(),
               static_cast<int>(detalle.size()), detalle.data());
  std::abort();
}

// With VELKORA_FUZZ_VER set in the environment, the targets tell on stderr what each step of an
// input answered: to see what a saved input reaches.
inline bool ver() {
  static const bool v = std::getenv("VELKORA_FUZZ_VER") != nullptr;
  return v;
}
inline void contar(std::string_view que, std::string_view texto) {
  if (ver())
    std::fprintf(stderr, "%.*s -> %.*s\n", static_cast<int>(que.size()), que.data(),
                 static_cast<int>(std::min<std::size_t>(texto.size(), 300)), texto.data());
}

// ---- clock and random source, restarted per input ----

inline std::atomic<std::uint64_t> reloj_ms{INICIO_MS};
inline std::uint64_t azar_estado = 0;

// Each reading moves the clock one millisecond, so "later" always holds and nothing waits on it.
inline void fijar_determinismo() {
  reloj::fijar_reloj([] { return reloj::Instante(std::chrono::milliseconds(reloj_ms.fetch_add(1))); });
  reloj::fijar_azar([](std::span<std::uint8_t> destino) {
    for (auto& b : destino) {
      std::uint64_t z = (azar_estado += 0x9e3779b97f4a7c15);
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
      z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
      b = static_cast<std::uint8_t>(z ^ (z >> 31));
    }
  });
}
inline void reiniciar_determinismo() {
  reloj_ms = INICIO_MS + 86400000;
  azar_estado = 0;
}
// Far enough for any sign-in lock-out to have ended.
inline void adelantar_un_dia() { reloj_ms += 86400000; }

// ---- the folders: on a memory file system where there is one ----

inline const fs::path& raiz() {
  static const fs::path r = [] {
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string plantilla = (base / "velkora-fuzz-XXXXXX").string();
    if (!::mkdtemp(plantilla.data())) fallar("mkdtemp");
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(raiz(), ec);
    });
    return fs::path(plantilla);
  }();
  return r;
}

// A new, empty data directory.
inline const fs::path& directorio_nuevo(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (!main::preparar_directorio(dir)) fallar("data directory", dir.string());
  return dir;
}

// ---- commands ----

inline main::Respuesta llamar(main::Estado& e, std::string_view nombre, const Json& args = Json::object()) {
  auto r = main::despachar(e, nombre, registro::compacto(args));
  if (!r) fallar("no command", nombre);
  contar(nombre, r->texto);
  return *r;
}
inline Json exigir(main::Estado& e, std::string_view nombre, const Json& args = Json::object()) {
  auto r = llamar(e, nombre, args);
  if (!r.ok) fallar(nombre, r.texto);
  auto j = registro::analizar(r.texto);
  if (!j) fallar(nombre, "answer is not JSON");
  return *j;
}

inline std::shared_ptr<almacen::Almacen> almacen_de(main::Estado& e) {
  auto s = e.sesion.tomar();
  if (!s || !**s) fallar("no open session");
  return (**s)->almacen;
}

// The station's own choice of terminal, except that the real card provider is its local
// simulation: no input may make the process talk to the provider's servers.
inline void instalar_terminales(main::Estado& e) {
  using Terminal = std::unique_ptr<cobros::TerminalDePago>;
  terminales::instalar_fabrica(e, [&e](std::string_view tipo) -> Resultado<Terminal> {
    std::string efecto = terminales::en_efecto(tipo, terminales::en_prueba(e));
    if (efecto == terminales::STRIPE) efecto = terminales::STRIPE_LOCAL;
    if (efecto == terminales::STRIPE_LOCAL || efecto == terminales::MERCADOPAGO_QR || efecto == terminales::SIMULADOR)
      return terminales::terminal_de(e, efecto);
    return fallo(std::string(terminales::TEXTO_SIN_TERMINAL));
  });
}

// ---- the template ----

struct Plantilla {
  fs::path dir;
  std::vector<catalogo::Producto> productos;  // as stocked before the seeded sale
  ventas::Pedido pedido;                      // two of the first product and one of the second, cash
  std::int64_t total = 0;
  std::string gerente_id, recuperacion, cajero_id, descuento_id, descuento_codigo;
  std::string venta_id, movimiento_id, documento_id;  // of the seeded sale, operation OPERACION
};

inline Json argumentos_venta(const ventas::Pedido& p, std::string_view operacion, std::int64_t recibido) {
  return Json{{"pedido", *registro::analizar(registro::a_texto(p))},
              {"operacionId", operacion},
              {"importeRecibidoCentavos", recibido}};
}

inline Plantilla armar_plantilla(bool con_venta) {
  Plantilla t;
  t.dir = raiz() / (con_venta ? "plantilla-venta" : "plantilla");
  reiniciar_determinismo();
  main::Estado e(directorio_nuevo(t.dir));
  instalar_terminales(e);
  auto u = exigir(e, "configurar_equipo",
                  {{"negocio", "Kiosco"}, {"nombre", "Ana"}, {"usuario", "ana"}, {"contrasena", CODIGO_GERENTE}});
  t.gerente_id = u["usuario"]["id"].get<std::string>();
  t.recuperacion = u["codigo_recuperacion"].get<std::string>();
  auto a = almacen_de(e);
  auto eq = equipo::leer_equipo(*a);
  eq.terminal_pago = std::string(terminales::STRIPE);  // the local simulation here, see `instalar_terminales`
  if (auto g = equipo::guardar_equipo(*a, eq); !g) fallar("station record", g.error());
  for (const char* codigo : {"7790000000011", "7790000000028"}) {
    auto p = venta_prueba::producto("", 125000, 80000, 210000);
    p.codigo = codigo;
    p.nombre = std::string("Producto ") + codigo;
    p.categoria_id.clear();
    auto hecho = catalogo::guardar_producto(*a, p);
    if (!hecho) fallar("product", hecho.error());
    t.productos.push_back(*hecho);
  }
  t.pedido.medio = std::string(cobros::EFECTIVO);
  t.pedido.renglones = {venta_prueba::renglon(t.productos[0], 2), venta_prueba::renglon(t.productos[1], 1)};
  for (const auto& r : t.pedido.renglones) t.total += r.bruto;
  auto d = exigir(e, "guardar_descuento",
                  {{"descuento",
                    {{"id", ""}, {"nombre", "Diez"}, {"tipo", "porcentaje"}, {"valor", 10}, {"codigo", "DIEZ"},
                     {"minimo_centavos", 0}, {"activo", true}, {"creado_por", ""}, {"momento", 0}}}});
  t.descuento_id = d["id"].get<std::string>();
  t.descuento_codigo = d["codigo"].get<std::string>();
  auto c = exigir(e, "crear_usuario",
                  {{"usuario", "beto"}, {"nombre", "Beto"}, {"rol", "cajero"}, {"contrasena", CODIGO_CAJERO},
                   {"cajaAsignada", ""}});
  t.cajero_id = c["id"].get<std::string>();
  if (con_venta) {
    auto v = exigir(e, "registrar_venta", argumentos_venta(t.pedido, OPERACION, t.total + 5000));
    t.venta_id = v["venta"]["id"].get<std::string>();
    t.movimiento_id = v["venta"]["movimiento_id"].get<std::string>();
    t.documento_id = v["documento"]["id"].get<std::string>();
  }
  return t;
}

// A fresh copy of the template at `destino`, opened by its own process state and signed in as
// the manager.
inline std::unique_ptr<main::Estado> abrir_copia(const Plantilla& t, const fs::path& destino) {
  std::error_code ec;
  fs::remove_all(destino, ec);
  fs::copy(t.dir, destino, fs::copy_options::recursive, ec);
  if (ec) fallar("copy", ec.message());
  auto e = std::make_unique<main::Estado>(destino);
  instalar_terminales(*e);
  exigir(*e, "abrir_sesion", {{"codigo", CODIGO_GERENTE}});
  return e;
}

}  // namespace estacion_fuzz
