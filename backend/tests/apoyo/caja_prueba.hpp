#pragma once
// A station ready to sell: two products in the catalog, a card terminal kind on the station
// record and a fake terminal that writes every charge it is asked for to a file outside the data
// directory (so a charge made by a process that died is still counted).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "acceso.hpp"
#include "almacen.hpp"
#include "carpeta.hpp"
#include "estacion.hpp"
#include "venta_prueba.hpp"
#include "catalogo.hpp"
#include "cobros.hpp"
#include "equipo.hpp"
#include "estado.hpp"
#include "main.hpp"
#include "terminales.hpp"

namespace caja_prueba {

inline constexpr const char* OPERACION = "0123456789abcdef0123456789abcdef";

// Approves every charge. A request repeating a reference already charged answers that same
// payment (as a provider does with an idempotent reference); the file gets one line per call,
// "nuevo" or "repetido".
class TerminalContado : public cobros::TerminalDePago {
 public:
  explicit TerminalContado(std::filesystem::path registro) : registro_(std::move(registro)) {}
  std::string_view nombre() const override { return "contado"; }
  Resultado<cobros::Autorizacion> cobrar(const cobros::SolicitudCobro& s) override {
    bool repetido = false;
    for (const auto& l : lineas(registro_)) repetido = repetido || l == "nuevo " + std::string(s.referencia);
    anotar(std::string(repetido ? "repetido " : "nuevo ") + std::string(s.referencia));
    cobros::Autorizacion a;
    a.proveedor = "contado";
    a.id_externo = "pago-" + std::string(s.referencia);
    a.aprobada = true;
    a.monto_centavos = s.monto;
    a.moneda = s.moneda;
    a.marca = "visa";
    a.tipo = "debito";
    a.ultimos_cuatro = "4242";
    a.codigo_autorizacion = "A1B2C3";
    a.presentacion = "contactless";
    a.lector = "lector-1";
    return a;
  }
  static std::vector<std::string> lineas(const std::filesystem::path& p) {
    std::vector<std::string> v;
    std::ifstream f(p);
    for (std::string l; std::getline(f, l);) v.push_back(l);
    return v;
  }

 private:
  void anotar(const std::string& linea) {
    const int fd = ::open(registro_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return;
    const std::string l = linea + "\n";
    if (::write(fd, l.data(), l.size()) < 0) {}
    ::fsync(fd);
    ::close(fd);
  }
  std::filesystem::path registro_;
};

inline void instalar_terminal(estado::Estado& e, const std::filesystem::path& registro) {
  terminales::instalar_fabrica(e, [registro](std::string_view) -> Resultado<std::unique_ptr<cobros::TerminalDePago>> {
    return std::unique_ptr<cobros::TerminalDePago>(std::make_unique<TerminalContado>(registro));
  });
}

class Caja : public Estacion {
 public:
  Caja() {
    auto a = almacen();
    auto eq = equipo::leer_equipo(*a);
    eq.terminal_pago = "stripe";  // any card kind: the fake terminal stands in for it
    auto g = equipo::guardar_equipo(*a, eq);
    EXPECT_TRUE(g.ok()) << g.error();
    for (const char* codigo : {"7790000000011", "7790000000028"}) {
      auto p = venta_prueba::producto("", 125000, 80000, 210000);
      p.codigo = codigo;
      p.nombre = std::string("Producto ") + codigo;
      p.categoria_id.clear();
      auto hecho = catalogo::guardar_producto(*a, p);
      EXPECT_TRUE(hecho.ok()) << hecho.error();
      if (hecho) productos.push_back(*hecho);
    }
    instalar_terminal(estado, cobros_hechos());
    // Each copy of this station signs in again, and would pay the real Argon2id cost every time:
    // the manager's wrapping is made again with a small one (unwrapping reads the cost from the file).
    auto s = estado.sesion.tomar();
    auto archivo = acceso::leer_archivo(dir());
    EXPECT_TRUE(s.ok() && archivo.ok());
    if (!s.ok() || !archivo.ok()) return;
    for (auto& e : archivo->envolturas)
      if (e.tipo == acceso::TIPO_USUARIO)
        e = *acceso::envolver_con(acceso::TIPO_USUARIO, e.referencia, CODIGO_GERENTE, (**s)->clave, {8, 1, 1});
    EXPECT_TRUE(acceso::escribir_archivo(dir(), *archivo).ok());
  }

  std::filesystem::path cobros_hechos() const { return fuera.ruta() / "cobros.txt"; }

  // Two units of the first product and one of the second.
  ventas::Pedido pedido(std::string_view medio) const {
    ventas::Pedido p;
    p.medio = std::string(medio);
    p.renglones = {venta_prueba::renglon(productos[0], 2), venta_prueba::renglon(productos[1], 1)};
    return p;
  }
  static std::int64_t total(const ventas::Pedido& p) {
    std::int64_t t = 0;
    for (const auto& r : p.renglones) t += r.bruto;
    return t - p.descuento_centavos;
  }
  static registro::Json argumentos(const ventas::Pedido& p, std::string operacion = OPERACION) {
    registro::Json a = {{"pedido", *registro::analizar(registro::a_texto(p))}, {"operacionId", operacion}};
    if (p.medio == cobros::EFECTIVO) a["importeRecibidoCentavos"] = total(p) + 5000;
    return a;
  }

  CarpetaTemporal fuera;
  std::vector<catalogo::Producto> productos;
};

}  // namespace caja_prueba

namespace caja_prueba {
// The value of a result, kept alive (a range-for over `*temporary` would read a dead object).
template <class T>
T valor(Resultado<T> r) {
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? std::move(r).valor() : T{};
}
}  // namespace caja_prueba
