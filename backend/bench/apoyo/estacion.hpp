#pragma once
// A station set up through the dispatcher with three products, and a way to give it a long history
// fast: the benchmarks and the seeding tool share both.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "almacen.hpp"
#include "base/reloj.hpp"
#include "catalogo.hpp"
#include "cierres.hpp"
#include "cobros.hpp"
#include "documentos.hpp"
#include "estado.hpp"
#include "main.hpp"
#include "movimientos.hpp"
#include "ventas.hpp"

namespace bench {

namespace fs = std::filesystem;

inline constexpr char USUARIO[] = "ana";
inline constexpr char CODIGO[] = "192837465019";

struct Estacion {
  fs::path dir;
  bool conservar;
  main::Estado estado;
  std::vector<catalogo::Producto> productos;

  // A fresh station in a temporary folder of its own, removed at the end.
  explicit Estacion(const char* nombre)
      : Estacion(fs::temp_directory_path() / (std::string("velkora-bench-") + nombre + "-" + std::to_string(::getpid())),
                 false) {}
  // A fresh station in `carpeta` (emptied first), kept at the end when `conservar`.
  Estacion(fs::path carpeta, bool conservar_)
      : dir(std::move(carpeta)), conservar(conservar_), estado((fs::remove_all(dir), fs::create_directories(dir), dir)) {
    auto r = main::despachar(estado, "configurar_equipo",
                             registro::Json{{"negocio", "Kiosco"}, {"nombre", "Ana Gerente"}, {"usuario", USUARIO},
                                            {"contrasena", CODIGO}}
                                 .dump());
    if (!r || !r->ok) std::fprintf(stderr, "configurar_equipo: %s\n", r ? r->texto.c_str() : "?");
    auto a = almacen();
    for (const char* codigo : {"7790000000011", "7790000000028", "7790000000035"}) {
      catalogo::Producto p;
      p.codigo = codigo;
      p.nombre = std::string("Producto ") + codigo;
      p.precio_centavos = 125000;
      p.costo_centavos = 80000;
      p.impuesto_ppm = 0;
      p.stock = 1000000;
      p.activo = true;
      p.orden = 1;
      productos.push_back(*catalogo::guardar_producto(*a, p));
    }
  }
  ~Estacion() {
    if (!conservar) fs::remove_all(dir);
  }
  std::shared_ptr<almacen::Almacen> almacen() {
    auto s = estado.sesion.tomar();
    return (**s)->almacen;
  }
  std::string pedido_json() const {
    ventas::Pedido p;
    p.medio = "Efectivo";
    for (const auto& q : productos) {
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
    return registro::a_texto(p);
  }
  bool vender() {
    const std::string args = "{\"pedido\":" + pedido_json() + ",\"operacionId\":\"" + reloj::identificador(16) +
                             "\",\"importeRecibidoCentavos\":400000}";
    auto r = main::despachar(estado, "registrar_venta", args);
    if (!r || !r->ok) std::fprintf(stderr, "registrar_venta: %s\n", r ? r->texto.c_str() : "?");
    return r && r->ok;
  }
};

// Appends n finished cash sales straight to the logs a sale reads (their journal, movements,
// operations, evidence and sale records), as many sales would have left them, spread evenly over
// the 30 days before now, the oldest first; with `por_dia`, at that many a day up to now instead
// (a shop's years of history, where a month is a small part of it).
inline void sembrar(Estacion& e, int n, int por_dia = 0) {
  auto a = e.almacen();
  struct Log {
    std::string_view archivo, etiqueta;
    std::ofstream f;
  };
  std::vector<Log> logs;
  for (auto [archivo, etiqueta] : {std::pair{ventas::ARCHIVO, ventas::ETIQUETA},
                                   std::pair{cierres::ARCHIVO, cierres::ETIQUETA},
                                   std::pair{movimientos::ARCHIVO, movimientos::ETIQUETA},
                                   std::pair{cobros::ARCHIVO_OPERACIONES, cobros::ETIQUETA_OPERACION},
                                   std::pair{cobros::ARCHIVO_EVIDENCIAS, cobros::ETIQUETA_EVIDENCIA},
                                   std::pair{documentos::ARCHIVO_IMPRESIONES, documentos::ETIQUETA_IMPRESIONES}})
    logs.push_back({archivo, etiqueta, std::ofstream(e.dir / archivo, std::ios::binary | std::ios::app)});
  auto poner = [&](std::size_t i, const std::string& claro) {
    auto s = *a->cifrar(logs[i].etiqueta, claro);
    logs[i].f.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
  };
  constexpr std::uint64_t DIA_MS = 86'400'000;
  const std::uint64_t lapso =
      por_dia > 0 ? static_cast<std::uint64_t>(n) * DIA_MS / static_cast<std::uint64_t>(por_dia) : 30 * DIA_MS;
  const std::uint64_t hasta = reloj::ahora_ms();
  const auto pedido = *registro::leer_texto<ventas::Pedido>(e.pedido_json());
  for (int i = 0; i < n; ++i) {
    // lapso * (i + 1) / n, in parts that stay within 64 bits over years of a million sales.
    const std::uint64_t k = static_cast<std::uint64_t>(i + 1), total = static_cast<std::uint64_t>(n);
    const std::uint64_t momento = hasta - lapso + lapso / total * k + lapso % total * k / total;
    const std::string op = reloj::identificador(16);
    ventas::Venta v;
    v.id = reloj::identificador(8);
    v.movimiento_id = v.operacion_id = op;
    v.renglones = pedido.renglones;
    v.medio = "Efectivo";
    v.moneda = "ARS";
    v.momento = momento;
    poner(0, registro::a_texto(v));
    for (auto paso : {cierres::PREPARADO, cierres::MOVIMIENTO_GUARDADO, cierres::VENTA_GUARDADA,
                      cierres::DOCUMENTO_GUARDADO, cierres::COMPLETADO}) {
      cierres::PasoCierre p;
      p.operacion_id = op;
      p.paso = std::string(paso);
      p.momento = momento;
      poner(1, registro::a_texto(p));
    }
    movimientos::Movimiento m;
    m.id = op;
    m.monto_centavos = 375000;
    m.medio = "Efectivo";
    m.origen = "caja";
    m.ocurrido_en = m.registrado_en = momento;
    m.moneda = "ARS";
    poner(2, registro::a_texto(m));
    cobros::OperacionCobro o;
    o.id = op;
    o.estado = std::string(cobros::REGISTRADO);
    o.monto_centavos = 375000;
    o.moneda = "ARS";
    o.medio = "Efectivo";
    poner(3, registro::a_texto(o));
    cobros::EvidenciaCobro ev;
    ev.id = reloj::identificador(16);
    ev.operacion_id = op;
    ev.proveedor = "efectivo";
    poner(4, registro::a_texto(ev));
    documentos::EventoImpresion im;
    im.id = reloj::identificador(16);
    im.documento_id = op;
    im.estado = std::string(documentos::PENDIENTE);
    poner(5, registro::a_texto(im));
  }
}

}  // namespace bench
