// Closing journals left damaged by failed, torn and dying writes, through the list, the repair
// and the cashier's retry. Each input runs on a fresh copy of a station with two products and
// sells two of the first and one of the second under one operation, cash or card. The first
// byte picks the means; then each group of three bytes is a step:
//   byte 1: what runs: the sale, the repair, the list, a restart of the process, or a restart
//           after the journal grew by 1 to 64 zero bytes (third byte), as a crash can leave it
//   byte 2: the write fault armed for that step (low 3 bits: none, failed, short, death, failed
//           flush; the rest: how many bytes a short or dying write puts down)
//   byte 3: which write of the step it hits
// A dying write ends the process state there, as the process would have ended. Then, with no
// fault, the station restarts and the closing is finished: repaired, or sold again when it was
// never prepared, and the sale asked again. Whatever happened: the card was charged at most once,
// the operation has at most one sale, movement, evidence and receipt, no journal step twice, and
// either the sale is complete with its stock taken once or the closing is listed for review with
// the stock untouched or taken once.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "almacen_sonda.hpp"
#include "cierre_venta.hpp"
#include "cierres.hpp"
#include "documentos.hpp"
#include "estacion_fuzz.hpp"
#include "movimientos.hpp"
#include "ventas.hpp"

namespace {

using namespace estacion_fuzz;

constexpr std::size_t MAXIMO_PASOS = 8;

const Plantilla& plantilla() {
  static const Plantilla t = armar_plantilla(false);
  return t;
}

// Approves every charge; a reference charged before answers the same payment, as a provider
// does with an idempotent reference. Counts the charges of each reference.
std::map<std::string, int, std::less<>> cobrados;
class TerminalContado : public cobros::TerminalDePago {
 public:
  std::string_view nombre() const override { return "contado"; }
  Resultado<cobros::Autorizacion> cobrar(const cobros::SolicitudCobro& s) override {
    ++cobrados[std::string(s.referencia)];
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
};

std::unique_ptr<main::Estado> abrir(const fs::path& dir) {
  auto e = std::make_unique<main::Estado>(dir);
  terminales::instalar_fabrica(*e, [](std::string_view) -> Resultado<std::unique_ptr<cobros::TerminalDePago>> {
    return std::unique_ptr<cobros::TerminalDePago>(std::make_unique<TerminalContado>());
  });
  exigir(*e, "abrir_sesion", {{"codigo", CODIGO_GERENTE}});
  return e;
}

// The closing journal grown by `n` zero bytes: what a crash leaves where the file's new length
// reached the disk and the record's bytes did not.
void ceros_al_final(const fs::path& dir, std::size_t n) {
  const fs::path p = dir / std::string(cierres::ARCHIVO);
  if (!fs::exists(p)) return;
  std::ofstream(p, std::ios::binary | std::ios::app) << std::string(n, '\0');
}

struct Final {
  std::size_t ventas = 0, movimientos = 0, evidencias = 0, documentos = 0;
  std::vector<std::int64_t> stock;
  std::map<std::string, int> pasos;
  std::string ultimo_paso;
  bool listado = false;
};

Final leer_final(almacen::Almacen& a) {
  Final f;
  for (const auto& v : ventas::todas(a)) f.ventas += v.operacion_id == OPERACION;
  auto movs = movimientos::leer(a);
  if (!movs) fallar("movements:", movs.error());
  for (const auto& m : *movs) f.movimientos += m.id == OPERACION;
  auto evs = a.leer<cobros::EvidenciaCobro>(cobros::ARCHIVO_EVIDENCIAS, cobros::ETIQUETA_EVIDENCIA);
  if (!evs) fallar("evidences:", evs.error());
  for (const auto& e : *evs) f.evidencias += e.operacion_id == OPERACION;
  const auto docs = fs::path(a.directorio()) / documentos::CARPETA;
  if (fs::exists(docs))
    for (const auto& d : fs::directory_iterator(docs)) f.documentos += d.path().extension() == ".vlk";
  auto lista = catalogo::listar_productos(a);
  if (!lista) fallar("products:", lista.error());
  for (const auto& p : plantilla().productos)
    for (const auto& q : *lista)
      if (q.id == p.id) f.stock.push_back(q.stock);
  auto diario = cierres::leer(a);
  if (!diario) fallar("journal after the repair:", diario.error());
  for (const auto& p : cierres::pasos_de(**diario, OPERACION)) {
    ++f.pasos[p.paso + ":" + p.producto_id];
    f.ultimo_paso = p.paso;
  }
  auto pendientes = cierres::listar_incompletos(a);
  if (!pendientes) fallar("list:", pendientes.error());
  for (const auto& c : *pendientes) f.listado = f.listado || c.operacion_id == OPERACION;
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fijar_determinismo();
  plantilla();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  if (n == 0) return 0;
  reiniciar_determinismo();
  cobrados.clear();
  const Plantilla& t = plantilla();
  const fs::path dir = raiz() / "caso";
  {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::copy(t.dir, dir, fs::copy_options::recursive, ec);
    if (ec) fallar("copy", ec.message());
  }
  const bool tarjeta = datos[0] & 1;
  ventas::Pedido pedido = t.pedido;
  pedido.medio = std::string(tarjeta ? cobros::DEBITO : cobros::EFECTIVO);
  Json venta = argumentos_venta(pedido, OPERACION, t.total + 5000);
  if (tarjeta) venta.erase("importeRecibidoCentavos");
  const Json reparar = {{"operacionId", OPERACION}};

  auto e = abrir(dir);
  for (std::size_t i = 1, pasos = 0; i + 3 <= n && pasos < MAXIMO_PASOS; i += 3, ++pasos) {
    const std::uint8_t accion = datos[i] % 5, falla = datos[i + 1] & 7, enesima = 1 + datos[i + 2] % 24;
    if (accion == 3) {
      e.reset();
      e = abrir(dir);
      continue;
    }
    if (accion == 4) {
      e.reset();
      ceros_al_final(dir, 1 + datos[i + 2] % 64);
      e = abrir(dir);
      continue;
    }
    const std::size_t parcial = datos[i + 1] >> 3;
    using almacen::sonda::Falla;
    const bool armada = falla >= 1 && falla <= 4;
    if (armada) {
      const Falla f = falla == 1 ? Falla::escribir : falla == 2 ? Falla::cortar : falla == 3 ? Falla::caer : Falla::confirmar;
      almacen::sonda::armar(f, enesima, parcial);
    }
    if (accion == 0) llamar(*e, "registrar_venta", venta);
    if (accion == 1) llamar(*e, "reparar_cierre", reparar);
    if (accion == 2) llamar(*e, "listar_cierres_incompletos");
    const bool murio = armada && falla == 3 && !almacen::sonda::pendiente();
    almacen::sonda::desarmar();
    if (murio) {
      e.reset();
      e = abrir(dir);
    }
  }
  e.reset();

  // The restart with no fault, and the closing finished as the till finishes it.
  e = abrir(dir);
  std::vector<std::string> errores;
  auto intentar = [&](std::string_view cmd, const Json& a) {
    auto r = llamar(*e, cmd, a);
    if (!r.ok) errores.push_back(std::string(cmd) + ": " + r.texto);
    return r.ok;
  };
  llamar(*e, "listar_cierres_incompletos");
  if (!intentar("reparar_cierre", reparar) && errores.back().ends_with("esa operación no tiene un cierre preparado")) {
    errores.pop_back();
    intentar("registrar_venta", venta);
  }
  const bool reparada = errores.empty();
  const std::size_t errores_cierre = errores.size();
  intentar("registrar_venta", venta);  // the cashier asks again

  const Final f = leer_final(*almacen_de(*e));
  int cobros_hechos = 0;
  for (const auto& [ref, veces] : cobrados) cobros_hechos += veces;
  if (!tarjeta && cobros_hechos != 0) fallar("a cash sale reached the card terminal");
  if (cobrados.size() > 1) fallar("charged under two references");
  if (f.ventas > 1 || f.movimientos > 1 || f.evidencias > 1 || f.documentos > 1) fallar("a record twice");
  for (const auto& [paso, veces] : f.pasos)
    if (veces != 1) fallar("journal step twice:", paso);
  if (f.stock.size() != 2) fallar("products missing");
  const std::int64_t antes0 = t.productos[0].stock, antes1 = t.productos[1].stock;
  const bool completa = f.ventas == 1 && f.ultimo_paso == cierres::COMPLETADO;
  if (completa) {
    if (f.movimientos != 1 || f.evidencias != 1 || f.documentos != 1) fallar("a complete sale lacks a record");
    if (f.stock[0] != antes0 - 2 || f.stock[1] != antes1 - 1) fallar("stock of a complete sale");
    if (f.listado) fallar("a complete sale is listed as unfinished");
    if (tarjeta && cobrados.size() != 1) fallar("a card sale not charged once");
  } else {
    if (reparada) fallar("the repair answered ok on an unfinished sale");
    if (errores_cierre == 0 || errores[errores_cierre - 1].find("requiere revisión") == std::string::npos)
      fallar("unfinished without a review:", errores_cierre ? errores[errores_cierre - 1] : "no error");
    if (!f.listado) fallar("an unfinished sale is not listed");
    if ((f.stock[0] != antes0 && f.stock[0] != antes0 - 2) || (f.stock[1] != antes1 && f.stock[1] != antes1 - 1))
      fallar("stock of an unfinished sale");
  }
  return 0;
}
