/*
 * Turns a paid order into a recorded sale, and finishes closings that stopped halfway. The charge
 * leaves evidence, and the closing then goes through a journal: preparation, money movement, stock
 * of each line, sale, document, completion. Each step is written or recognized as done before the
 * next, so running the same operation id again resumes the work instead of charging or discounting
 * twice. registrar does the part shared by the first attempt and the repair; registrar_venta adds
 * the charge before it, while reparar_cierre relies on the saved order and evidence.
 */
#include "cierre_venta.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "almacen.hpp"
#include "auditoria.hpp"
#include "base/hex.hpp"
#include "base/reloj.hpp"
#include "catalogo.hpp"
#include "cierres.hpp"
#include "comandos.hpp"
#include "equipo.hpp"
#include "estado.hpp"
#include "movimientos.hpp"
#include "prueba.hpp"
#include "terminales.hpp"

namespace ventas {

namespace {

// Stands in for a time when a closing has no preparation yet, so that no deduction is left out for
// being too recent.
constexpr std::uint64_t SIEMPRE = std::numeric_limits<std::uint64_t>::max();

// The deduction is not part of what is saved; a retry or a repair looks it up again by the time of
// the preparation.
cierres::ContextoGuardado guardado(const ContextoVenta& c) {
  return {c.moneda, c.impuesto_agregado, c.usuario_id, c.usuario_nombre, c.terminal_id, c.terminal_nombre};
}

// A closing already prepared was checked against the catalog when it was paid. From then on
// only its own arithmetic is checked: each line against a product made of its own price, cost
// and rates, so a later catalog change cannot make a paid sale impossible to record.
Resultado<void> comprobar_propios(std::span<const RenglonVenta> renglones, bool impuesto_agregado) {
  std::vector<catalogo::Producto> propios;
  propios.reserve(renglones.size());
  for (const auto& r : renglones) {
    catalogo::Producto p;
    p.id = r.producto_id;
    p.precio_centavos = r.precio_unitario;
    p.costo_centavos = r.costo_unitario;
    p.iva_base10000 = r.iva_base10000;
    p.impuesto_ppm = r.impuesto_ppm;
    p.otros_costos_base10000 = r.otros_costos_base10000;
    propios.push_back(std::move(p));
  }
  return comprobar_en(propios, renglones, impuesto_agregado);
}

// Returns the amount to collect and fills t with the sums of the lines. The two can differ:
// t.bruto is the total of the lines, the result is what a_cobrar makes of it for this order.
Resultado<std::int64_t> totales(almacen::Almacen& almacen, const Pedido& pedido, bool impuesto_agregado,
                                bool preparado, TotalesVenta& t) {
  if (preparado)
    VK_PROBAR(comprobar_propios(pedido.renglones, impuesto_agregado));
  else
    VK_PROBAR(comprobar(almacen, pedido.renglones, impuesto_agregado));
  VK_TOMAR(t, sumar(pedido.renglones));
  if (t.bruto < 1) return fallo(std::string(TEXTO_SUMA_CERO));
  return a_cobrar(t.bruto, pedido);
}

// Puts the product's name before the message, so the cashier knows which line stopped the closing.
std::string nombre_y(const RenglonVenta& r, std::string_view texto) { return r.nombre + std::string(texto); }

// The momento of the product's first stock intent in this operation.
Resultado<std::uint64_t> momento_intencion(const almacen::Almacen& almacen, std::string_view operacion_id,
                                           std::string_view producto_id) {
  // The first match in journal order wins. Its time marks the start of the attempt, against which
  // aplicar_stock_con_journal compares later versions of the product.
  VK_TOMAR(const auto diario, cierres::leer_de(almacen, operacion_id));
  for (const auto& p : diario)
    if (p.operacion_id == operacion_id && p.paso == cierres::STOCK_INTENCION && p.producto_id == producto_id)
      return p.momento;
  return fallo("no hay una intención de stock para confirmar");
}

}  // namespace

// Discounts one line at most once per operation. The intent, with the stock before and after, is
// stored first, then the discount, then the confirmation. For stock 10 and 3 units the intent says
// 10 to 7. A retry that finds 7 just confirms, one that finds 10 may discount, and one that finds
// 9 stops for a person to look at it.
Resultado<void> aplicar_stock_con_journal(almacen::Almacen& almacen, std::string_view operacion_id,
                                          const RenglonVenta& renglon) {
  // Tells a failed read apart from a product that is no longer there; both end the step with an
  // error.
  auto actual = [&]() -> Resultado<catalogo::Producto> {
    VK_TOMAR(auto p, catalogo::buscar_por_id(almacen, renglon.producto_id));
    if (p) return std::move(*p);
    return fallo(nombre_y(renglon, ": el producto ya no existe"));
  };
  VK_TOMAR(catalogo::Producto producto, actual());
  VK_TOMAR(auto estado, cierres::estado_stock(almacen, operacion_id, renglon.producto_id));
  // Already confirmed by an earlier attempt, so the current stock no longer matters: later sales
  // may have changed it.
  if (estado && estado->confirmado) return {};
  if (estado) {
    // The earlier attempt stopped between the discount and its confirmation, so the confirmation
    // is all that remains.
    if (producto.stock == estado->stock_despues)
      return cierres::confirmar_stock(almacen, operacion_id, renglon.producto_id);
    if (producto.stock != estado->stock_antes)
      return fallo(nombre_y(renglon, TEXTO_STOCK_REVISION));
    // The stock reads as before the discount, but a version stored since the intent means the
    // discount may have been applied and then undone by someone else: never discount twice.
    VK_TOMAR(std::uint64_t desde, momento_intencion(almacen, operacion_id, renglon.producto_id));
    // An equal time also counts as a later change: with the intent at 1000, a product version
    // stored at 1000 is refused.
    if (producto.momento >= desde) return fallo(nombre_y(renglon, TEXTO_STOCK_REVISION));
    VK_TOMAR(catalogo::Producto nuevo, catalogo::descontar_stock(almacen, renglon.producto_id, renglon.unidades));
    // The discount works on the stock it reads itself, so its result is compared with the intent
    // before being confirmed.
    if (nuevo.stock != estado->stock_despues)
      return fallo(nombre_y(renglon, ": el stock cambió durante la recuperación"));
    return cierres::confirmar_stock(almacen, operacion_id, renglon.producto_id);
  }
  std::int64_t despues = 0;
  // Stops a result that does not fit in 64 bits. A negative one does fit: 2 minus 3 gives -1 and
  // goes on.
  if (__builtin_sub_overflow(producto.stock, renglon.unidades, &despues))
    return fallo(nombre_y(renglon, ": el stock está fuera de rango"));
  // The journal is read again just before writing, so that an intent that appeared in between is
  // not doubled: it must carry the same two figures or the step fails.
  VK_TOMAR(auto otra, cierres::estado_stock(almacen, operacion_id, renglon.producto_id));
  if (!otra) {
    cierres::PasoCierre p;
    p.operacion_id = std::string(operacion_id);
    p.paso = std::string(cierres::STOCK_INTENCION);
    p.producto_id = renglon.producto_id;
    p.stock_antes = producto.stock;
    p.stock_despues = despues;
    // The intent has to be in the journal before the discount. The other way round, an
    // interruption would leave a lower stock with nothing to tell a retry that it was this
    // operation's doing.
    VK_PROBAR(cierres::agregar(almacen, std::move(p)));
  } else if (otra->stock_antes != producto.stock || otra->stock_despues != despues) {
    return fallo("el producto ya tiene otra intención de stock para esta operación");
  }
  VK_TOMAR(catalogo::Producto nuevo, catalogo::descontar_stock(almacen, renglon.producto_id, renglon.unidades));
  if (nuevo.stock != despues) return fallo(nombre_y(renglon, ": el stock cambió durante el cierre"));
  return cierres::confirmar_stock(almacen, operacion_id, renglon.producto_id);
}

// Records a sale whose payment is already proven. It can be called again with the same operation:
// a finished sale is returned as stored, and a half-finished one continues from the steps that the
// journal and the movement show as done.
Resultado<Venta> registrar(almacen::Almacen& almacen, const Pedido& pedido, const ContextoVenta& contexto,
                           std::string_view operacion_id, const cobros::EvidenciaCobro& evidencia) {
  // The result is kept, not unwrapped: a failed load means here that the closing is not prepared,
  // which is normal on the first attempt.
  const auto preparacion = cierres::cargar(almacen, operacion_id);
  if (auto previa = de_operacion(almacen, operacion_id)) {
    // The same operation id with other lines, another payment method or other evidence is a
    // different sale, and the stored one must not be passed off as its answer.
    if (previa->renglones != pedido.renglones || previa->medio != pedido.medio ||
        previa->evidencia_id != evidencia.id)
      return fallo(std::string(TEXTO_OTRA_VENTA));
    // Covers an earlier attempt that stored the sale and stopped before marking it in the journal.
    if (preparacion) VK_PROBAR(cierres::marcar_venta(almacen, operacion_id));
    return std::move(*previa);
  }

  TotalesVenta t;
  // A prepared closing is checked against its own prices, a new one against the catalog.
  VK_TOMAR(const std::int64_t monto, totales(almacen, pedido, contexto.impuesto_agregado, preparacion.ok(), t));

  // The evidence must belong to this operation and match it in amount and currency, so one payment
  // cannot back another sale.
  if (evidencia.operacion_id != operacion_id || evidencia.monto_centavos != monto || evidencia.moneda != contexto.moneda)
    return fallo(std::string(TEXTO_EVIDENCIA_AJENA));
  // Card and QR sales need an approval from a terminal, cash needs evidence from the cash check. A
  // payment method outside these four never fits and is refused.
  const bool por_terminal = pedido.medio == cobros::QR || pedido.medio == cobros::DEBITO || pedido.medio == cobros::CREDITO;
  const bool encaja = por_terminal ? evidencia.proveedor.starts_with("terminal:") &&
                                         evidencia.estado_externo.starts_with("aprobada:")
                                   : pedido.medio == cobros::EFECTIVO && evidencia.proveedor == "efectivo";
  if (!encaja) return fallo(std::string(TEXTO_EVIDENCIA_MEDIO));

  VK_TOMAR(const auto anterior, movimientos::buscar(almacen, operacion_id, contexto.terminal_id));
  // Below, the preparation is written before the movement. A movement without a preparation
  // therefore did not come from this sequence, and is not adopted.
  if (anterior && !preparacion) return fallo(std::string(TEXTO_MOVIMIENTO_SUELTO));

  // From here on the journal holds the order, the context and the evidence id, which is what
  // reparar_cierre needs to finish without the original request.
  VK_PROBAR(cierres::preparar(almacen, operacion_id, pedido, guardado(contexto), evidencia.id));

  if (!anterior) {
    // The operation id doubles as the movement's id, so a retry finds this movement instead of
    // adding a second one.
    VK_PROBAR(movimientos::registrar_con_id(almacen, operacion_id, contexto.terminal_id, contexto.terminal_nombre,
                                            contexto.moneda, monto, pedido.medio, "caja"));
  } else if (anterior->monto_centavos != monto || anterior->medio != pedido.medio ||
             anterior->moneda != contexto.moneda) {
    return fallo(std::string(TEXTO_MOVIMIENTO_DISTINTO));
  }
  VK_PROBAR(cierres::marcar_simple(almacen, operacion_id, cierres::MOVIMIENTO_GUARDADO));

  // Stops at the first line that fails. Lines already confirmed stay discounted, and the next
  // attempt passes over them.
  for (const auto& r : pedido.renglones) VK_PROBAR(aplicar_stock_con_journal(almacen, operacion_id, r));

  // Without a deduction the net is the full amount: a sale of 5000 keeps 5000, and
  // neto_configurado is false to show that no rule was applied.
  deducciones::Calculo calculo{0, 0, 0, monto};
  if (contexto.deduccion) {
    VK_TOMAR(calculo, deducciones::calcular(monto, *contexto.deduccion));
  }

  Venta v;
  v.id = reloj::identificador(8);
  // Ties the sale to its movement, which was stored under the operation id.
  v.movimiento_id = std::string(operacion_id);
  v.renglones = pedido.renglones;
  v.bruto = t.bruto;
  v.impuesto = t.impuesto;
  v.gravado = t.gravado;
  v.costo_mercaderia = t.costo_mercaderia;
  v.otros_costos = t.otros_costos;
  v.ganancia = t.ganancia;
  v.medio = pedido.medio;
  v.descuento_centavos = pedido.descuento_centavos;
  v.descuento_nombre = pedido.descuento_nombre;
  v.comision_centavos = calculo.comision;
  v.impuesto_comision_centavos = calculo.impuesto_comision;
  v.retenciones_centavos = calculo.retenciones;
  v.neto_real_centavos = calculo.neto;
  v.neto_configurado = contexto.deduccion.has_value();
  v.impuesto_agregado = contexto.impuesto_agregado;
  v.moneda = contexto.moneda;
  v.usuario_id = contexto.usuario_id;
  v.usuario_nombre = contexto.usuario_nombre;
  v.terminal_id = contexto.terminal_id;
  v.terminal_nombre = contexto.terminal_nombre;
  v.operacion_id = std::string(operacion_id);
  v.evidencia_id = evidencia.id;
  v.pago_token = evidencia.id_externo;
  v.cuenta_destino = evidencia.cuenta_destino;
  v.tipo_tarjeta = evidencia.tipo_pago;
  v.marca_tarjeta = evidencia.marca_tarjeta;
  v.ultimos_cuatro = evidencia.ultimos_cuatro;
  // The receipt details are taken out of the text in estado_externo, which for a terminal payment
  // begins with "aprobada:".
  const auto aprobacion = datos_aprobacion(evidencia.estado_externo);
  v.presentacion = aprobacion.presentacion;
  v.codigo_autorizacion = aprobacion.codigo_autorizacion;
  v.cuotas = evidencia.cuotas;
  v.importe_recibido_centavos = evidencia.importe_recibido_centavos;
  v.cambio_centavos = evidencia.cambio_centavos;
  v.momento = reloj::ahora_ms();
  // The sale is appended after the movement and the stock, so a stored sale implies that both were
  // done. If the mark below fails, the next call finds the sale at the top and marks it then.
  VK_PROBAR(almacen.agregar(ARCHIVO, ETIQUETA, v));
  VK_PROBAR(cierres::marcar_venta(almacen, operacion_id));
  return v;
}

namespace {

// Without evidence the summary is an empty one, so a recorded sale can still be returned.
cobros::ResumenCobro resumen(const std::optional<cobros::EvidenciaCobro>& e) {
  return e ? cobros::ResumenCobro::de(*e) : cobros::ResumenCobro{};
}

// The charge of an operation that is neither verified nor recorded.
Resultado<cobros::EvidenciaCobro> cobrar(estado::Estado& estado, almacen::Almacen& almacen,
                                         const cobros::OperacionCobro& operacion, const Pedido& pedido,
                                         std::optional<std::int64_t> importe_recibido, std::string_view tipo_terminal) {
  // Evidence stored by an earlier attempt that stopped before marking the operation is this
  // payment: it is never charged again.
  VK_TOMAR(auto previa, cobros::evidencia_de_operacion(almacen, operacion.id));
  if (previa) return std::move(*previa);
  // Notes the failed attempt on the operation and gives back the text for the cashier. If the note
  // cannot be stored either, both errors are joined so that neither is lost.
  const auto observar = [&](const std::string& error) -> std::string {
    auto m = cobros::marcar_operacion(almacen, operacion, cobros::OBSERVADO, error);
    return m ? error : error + "; además no se pudo registrar el intento: " + m.error();
  };
  if (pedido.medio == cobros::EFECTIVO) {
    // A missing amount is a faulty request, not a failed payment, so it is refused without marking
    // the operation.
    if (!importe_recibido) return fallo(std::string(TEXTO_SIN_IMPORTE));
    auto e = cobros::verificar_efectivo(almacen, operacion, *importe_recibido);
    if (!e) return fallo(observar(e.error()));
    return e;
  }
  VK_TOMAR(auto terminal, terminales::self_terminal(estado, tipo_terminal));
  const cobros::SolicitudCobro solicitud{operacion.moneda, operacion.id, operacion.monto_centavos};
  auto respuesta = terminal->cobrar(solicitud);
  // The terminal is let go as soon as it has answered; verifying and storing the evidence do not
  // need it.
  terminal.reset();
  // Without a valid answer the operation is marked as observed and the closing goes no further.
  if (!respuesta) return fallo(observar(respuesta.error()));
  auto e = cobros::verificar_terminal(almacen, operacion, *respuesta);
  if (!e) return fallo(observar(e.error()));
  return e;
}

// The deduction a closing is recorded with: the one in force when it was prepared, so a retry
// and a repair give the same net; the latest for a closing not yet prepared.
Resultado<std::optional<deducciones::Deduccion>> deduccion_de(const almacen::Almacen& almacen,
                                                              std::string_view operacion_id, const Pedido& pedido) {
  auto preparacion = cierres::cargar(almacen, operacion_id);
  // A preparation from time 1000 asks for the deduction as of 1000, even if the rates changed at
  // 2000.
  return deducciones::para_en(almacen, pedido.medio, pedido.cuotas, preparacion ? preparacion->momento : SIEMPRE);
}

}  // namespace

// The cashier's command: checks the order, charges it, records the sale and issues the document.
// The state of the operation decides where a repeated call enters: recorded returns the stored
// sale, verified skips the charge, and any other goes through cobrar.
Resultado<CierreVenta> registrar_venta(Pedido pedido, std::string operacion_id,
                                       std::optional<std::int64_t> importe_recibido, ::comandos::Contexto& c) {
  // Copied from the session, which is let go at once: a card charge may take long.
  estado::Sesion& s = c.sesion();
  // The shared pointer keeps the store alive once the session is released; after that point s must
  // not be used.
  const std::shared_ptr<almacen::Almacen> almacen = s.almacen;
  const usuarios::UsuarioVisible usuario = s.usuario;
  const std::string terminal_id = s.identificacion.publica;
  c.soltar_sesion();

  const equipo::Equipo equipo = equipo::leer_equipo(*almacen);
  // A terminal counts as present in test mode, or when the configured one differs from the
  // default.
  const bool hay_terminal = prueba::activa(c.estado) || equipo.terminal_pago != equipo::terminal_por_defecto();
  const bool impuesto_agregado = equipo.modo_impuesto == "agregado";

  // The checks and the amount come before the audit and the charge, so an invalid order never
  // reaches the payment.
  VK_PROBAR(comprobar(*almacen, pedido.renglones, impuesto_agregado));
  VK_TOMAR(const TotalesVenta t, sumar(pedido.renglones));
  if (t.bruto < 1) return fallo(std::string(TEXTO_SUMA_CERO));
  VK_TOMAR(const std::int64_t monto, a_cobrar(t.bruto, pedido));

  // The value under bruto_centavos is the amount to collect, not the plain sum of the lines.
  const registro::Json datos = {
      {"bruto_centavos", monto}, {"medio", pedido.medio}, {"renglones", pedido.renglones.size()}};
  const auditoria::ContextoAuditoria actor{equipo.negocio, usuario.id, terminal_id};
  return auditoria::ejecutar(*almacen, actor, "registrar", "venta", operacion_id, datos, [&]() -> Resultado<CierreVenta> {
    almacen::Almacen& a = *almacen;
    const bool por_terminal =
        hay_terminal && (pedido.medio == cobros::QR || pedido.medio == cobros::DEBITO || pedido.medio == cobros::CREDITO);
    VK_TOMAR(cobros::OperacionCobro operacion,
             cobros::iniciar_operacion(a, operacion_id, monto, equipo.moneda, pedido.medio, usuario.id, terminal_id,
                                       por_terminal));
    // An earlier call got as far as marking the operation. Nothing is charged or discounted; the
    // document is asked for again, and a journal that was left open is closed.
    if (operacion.estado == cobros::REGISTRADO) {
      auto venta = de_operacion(a, operacion.id);
      if (!venta) return fallo(std::string(TEXTO_REGISTRADA_SIN_VENTA));
      VK_TOMAR(auto documento, documentos::emitir(a, *venta, equipo.negocio, equipo.idioma, usuario.id, terminal_id));
      if (cierres::cargar(a, operacion.id)) {
        VK_PROBAR(cierres::marcar_documento(a, operacion.id));
        VK_PROBAR(cierres::completar(a, operacion.id));
      }
      VK_TOMAR(auto evidencia, cobros::evidencia_de_operacion(a, operacion.id));
      return CierreVenta{std::move(*venta), std::move(documento), resumen(evidencia)};
    }
    cobros::EvidenciaCobro evidencia;
    if (operacion.estado == cobros::VERIFICADO) {
      VK_TOMAR(auto guardada, cobros::evidencia_de_operacion(a, operacion.id));
      // The payment is marked as verified, so charging again is out of the question even when its
      // evidence cannot be found.
      if (!guardada) return fallo(std::string(TEXTO_VERIFICADA_SIN_EVIDENCIA));
      evidencia = std::move(*guardada);
    } else {
      VK_TOMAR(evidencia, cobrar(c.estado, a, operacion, pedido, importe_recibido, equipo.terminal_pago));
      // The mark follows the evidence. If the call stops between the two, cobrar finds the stored
      // evidence next time and does not charge again.
      VK_TOMAR(operacion, cobros::marcar_operacion(a, operacion, cobros::VERIFICADO, cobros::NOTA_VERIFICADO));
    }
    // Must be read before registrar, which writes the preparation: a first attempt takes the
    // latest deduction, and a retry the one of the preparation's time.
    VK_TOMAR(auto deduccion, deduccion_de(a, operacion.id, pedido));
    const ContextoVenta contexto{std::move(deduccion), equipo.moneda, usuario.id,      usuario.nombre,
                                 terminal_id,          equipo.nombre, impuesto_agregado};
    VK_TOMAR(Venta venta, registrar(a, pedido, contexto, operacion.id, evidencia));
    VK_TOMAR(auto documento, documentos::emitir(a, venta, equipo.negocio, equipo.idioma, usuario.id, terminal_id));
    VK_PROBAR(cierres::marcar_documento(a, operacion.id));
    // The operation is marked once the sale and its document exist. Completion goes last, so a
    // closing interrupted earlier still shows up in listar_incompletos.
    VK_PROBAR(cobros::marcar_operacion(a, operacion, cobros::REGISTRADO, cobros::NOTA_REGISTRADO));
    VK_PROBAR(cierres::completar(a, operacion.id));
    return CierreVenta{std::move(venta), std::move(documento), cobros::ResumenCobro::de(evidencia)};
  });
}

}  // namespace ventas

namespace cierres {

// Lists the prepared closings that have no completion, with the last step each one reached.
Resultado<std::vector<CierrePendiente>> listar_incompletos(const almacen::Almacen& almacen) {
  VK_TOMAR(auto diario, leer(almacen));
  // Keys and values are views into the journal's records, so diario has to outlive both
  // containers. The rows copy their texts and can be returned.
  std::map<std::string_view, std::string_view> ultimo;
  std::set<std::string_view> completas;
  // A full pass comes first because the completion stands later in the journal than the
  // preparation. Overwriting leaves the last step of each operation.
  for (const auto& p : *diario) {
    ultimo[p.operacion_id] = p.paso;
    if (p.paso == COMPLETADO) completas.insert(p.operacion_id);
  }
  std::vector<CierrePendiente> filas;
  for (const auto& p : *diario) {
    if (p.paso != PREPARADO || !p.pedido || !p.contexto || completas.contains(p.operacion_id)) continue;
    std::int64_t bruto = 0;
    bool rebasa = false;
    // Adds up the lines, so 1500 and 2500 show as 4000. A sum beyond 64 bits drops the row instead
    // of showing a wrong figure.
    for (const auto& r : p.pedido->renglones) rebasa = rebasa || __builtin_add_overflow(bruto, r.bruto, &bruto);
    if (rebasa) continue;
    const auto u = ultimo.find(p.operacion_id);
    filas.push_back(CierrePendiente{p.operacion_id, std::string(u == ultimo.end() ? PREPARADO : u->second), bruto,
                                    p.contexto->moneda, p.contexto->usuario_nombre, p.contexto->terminal_nombre,
                                    p.momento});
  }
  // Oldest first; closings started at the same time keep their journal order.
  std::stable_sort(filas.begin(), filas.end(), [](const auto& a, const auto& b) { return a.iniciado_en < b.iniciado_en; });
  return filas;
}

Resultado<std::vector<CierrePendiente>> listar_cierres_incompletos(::comandos::Contexto& c) {
  return listar_incompletos(*c.sesion().almacen);
}

// Finishes a prepared closing from what the journal saved, without charging. The sale keeps the
// original cashier, station and currency, while the audit and the document carry the person doing
// the repair.
Resultado<ventas::CierreVenta> reparar_cierre(std::string operacion_id, ::comandos::Contexto& c) {
  estado::Sesion& s = c.sesion();
  almacen::Almacen& a = *s.almacen;
  const equipo::Equipo antes = equipo::leer_equipo(a);
  const auditoria::ContextoAuditoria actor{antes.negocio, s.usuario.id, s.identificacion.publica};
  return auditoria::ejecutar(a, actor, "reparar", "cierre_venta", operacion_id, registro::Json::object(),
                             [&]() -> Resultado<ventas::CierreVenta> {
    VK_TOMAR(PreparacionCierre p, cargar(a, operacion_id));
    VK_TOMAR(auto evidencia, cobros::evidencia_de_operacion(a, operacion_id));
    // The evidence must be the very one the closing was prepared with.
    if (!evidencia || evidencia->id != p.evidencia_id) return fallo(std::string(TEXTO_SIN_EVIDENCIA));
    // The operation's state is checked before anything is written: an unpaid closing must not
    // gain a movement, a stock discount or a sale.
    VK_TOMAR(auto operacion, cobros::operacion_actual(a, operacion_id));
    if (!operacion) return fallo(std::string(TEXTO_SIN_OPERACION));
    if (operacion->estado != cobros::VERIFICADO && operacion->estado != cobros::REGISTRADO)
      return fallo(std::string(TEXTO_NO_VERIFICADA));
    // Uses the time of the preparation, so the repaired sale gets the net it would have had then.
    VK_TOMAR(auto deduccion, deducciones::para_en(a, p.pedido.medio, p.pedido.cuotas, p.momento));
    const ventas::ContextoVenta contexto{std::move(deduccion),     p.contexto.moneda,      p.contexto.usuario_id,
                                         p.contexto.usuario_nombre, p.contexto.terminal_id, p.contexto.terminal_nombre,
                                         p.contexto.impuesto_agregado};
    // Steps already done are recognized inside registrar, so a closing that stopped at the stock
    // resumes there.
    VK_TOMAR(ventas::Venta venta, ventas::registrar(a, p.pedido, contexto, operacion_id, *evidencia));
    const equipo::Equipo ahora = equipo::leer_equipo(a);
    VK_TOMAR(auto documento,
             documentos::emitir(a, venta, ahora.negocio, ahora.idioma, s.usuario.id, s.identificacion.publica));
    VK_PROBAR(marcar_documento(a, operacion_id));
    // An operation already marked as recorded lacks just the end of its journal, and its state is
    // left alone.
    if (operacion->estado == cobros::VERIFICADO)
      VK_PROBAR(cobros::marcar_operacion(a, *operacion, cobros::REGISTRADO, cobros::NOTA_RECUPERADO));
    VK_PROBAR(completar(a, operacion_id));
    return ventas::CierreVenta{std::move(venta), std::move(documento), cobros::ResumenCobro::de(*evidencia)};
  });
}

}  // namespace cierres

namespace cierre_venta {

// The names in each row follow the handler's parameters in order, leaving out the context. The
// array is static because the returned span points into it.
std::span<const ::comandos::Fila> tabla() {
  using namespace ::comandos;
  static const Fila filas[] = {
      fila<&ventas::registrar_venta>("registrar_venta", W | S, "pedido", "operacionId", "importeRecibidoCentavos"),
      fila<&cierres::listar_cierres_incompletos>("listar_cierres_incompletos", G),
      fila<&cierres::reparar_cierre>("reparar_cierre", W | G, "operacionId"),
  };
  return filas;
}

}  // namespace cierre_venta
