// A month of sales for the browser tests and the measurement, made in the page itself: the same
// records the till would leave (a movement per sale, under the sale's operation identifier).
import type { MovimientoGuardado, RenglonVenta, Venta, Vinculo } from '../../src/puente';

const DIA = 86_400_000;
const MEDIOS = ['Efectivo', 'Débito', 'Efectivo', 'Crédito', 'QR', 'Efectivo'] as const;

// The three demo products, tax included at 21 %. The charger sells below its cost plus other costs.
const PRODUCTOS = [
  { id: 'cafe', nombre: 'Café en grano 340 g', precio: 18500, costo: 9200, otros: 0 },
  { id: 'agua', nombre: 'Agua mineral 500 ml', precio: 1800, costo: 1350, otros: 250 },
  { id: 'cargador', nombre: 'Cargador USB-C 20 W', precio: 12000, costo: 11400, otros: 300 },
] as const;

export const CAJA_2 = 'a3f1c09e5b7d2468ace013579bdf2468' + '0f1e2d3c4b5a69788796a5b4c3d2e1f0';

/** 32 lowercase hexadecimal characters mixed from a counter: they look drawn, and runs repeat. */
function hex32(n: number): string {
  let h = '';
  for (let parte = 0; parte < 4; parte++) {
    let x = Math.imul(n + 1, 0x9e3779b1) ^ Math.imul(parte + 1, 0x85ebca6b);
    x = Math.imul(x ^ (x >>> 16), 0x7feb352d);
    x = Math.imul(x ^ (x >>> 15), 0x846ca68b);
    h += ((x ^ (x >>> 16)) >>> 0).toString(16).padStart(8, '0');
  }
  return h;
}

function renglon(p: (typeof PRODUCTOS)[number], unidades: number): RenglonVenta {
  const bruto = p.precio * unidades;
  const gravado = Math.round((bruto * 1_000_000) / 1_210_000);
  const impuesto = bruto - gravado;
  const costo = p.costo * unidades;
  const otros = Math.round((gravado * p.otros) / 10_000);
  return {
    producto_id: p.id,
    codigo: '',
    nombre: p.nombre,
    categoria_id: 'demo',
    unidades,
    precio_unitario: p.precio,
    costo_unitario: p.costo,
    iva_base10000: 2100,
    impuesto_ppm: 210000,
    otros_costos_base10000: p.otros,
    bruto,
    impuesto,
    gravado,
    costo_mercaderia: costo,
    otros_costos: otros,
    ganancia: gravado - costo - otros,
  };
}

export interface OpcionesDeMes {
  /** Sales on each of the 30 days. */
  porDia?: number;
  /** Leave the provider's token off the latest electronic sale (the summary then warns). */
  sinEvidencia?: boolean;
}

/**
 * `porDia` sales on each of the last 30 days (today included, none after `ahora`), cycling through
 * the methods and the products. Movements in order of registration; sales newest first.
 */
export function mesDeVentas(ahora: number, { porDia = 3, sinEvidencia = false }: OpcionesDeMes = {}) {
  const movimientos: MovimientoGuardado[] = [];
  const ventas: Venta[] = [];
  const hoy = new Date(ahora);
  let n = 0;
  for (let d = 29; d >= 0; d--) {
    const inicio = new Date(hoy.getFullYear(), hoy.getMonth(), hoy.getDate() - d).getTime();
    // Spread the day's sales from 09:00 to just before now (or 21:00).
    const fin = d === 0 ? Math.min(ahora, inicio + 21 * 3_600_000) : inicio + 21 * 3_600_000;
    const desde = Math.min(inicio + 9 * 3_600_000, fin - porDia);
    for (let k = 0; k < porDia; k++, n++) {
      const momento = Math.floor(desde + ((fin - desde) * (k + 0.5)) / porDia);
      const medio = MEDIOS[n % MEDIOS.length]!;
      // Five days ago only chargers sold: a day that lost money.
      const perdida = d === 5;
      const lineas = [renglon(PRODUCTOS[perdida ? 2 : n % 3]!, 1 + (n % 2))];
      if (n % 4 === 0 && !perdida) lineas.push(renglon(PRODUCTOS[(n + 1) % 3]!, 1 + (n % 3)));
      const suma = (campo: keyof RenglonVenta) => lineas.reduce((s, r) => s + (r[campo] as number), 0);
      const bruto = suma('bruto');
      const operacion = hex32(n + 1);
      const recibido = medio === 'Efectivo' ? Math.ceil(bruto / 100_000) * 100_000 : bruto;
      movimientos.push({
        id: operacion,
        monto_centavos: bruto,
        medio,
        origen: 'caja',
        ocurrido_en: momento,
        registrado_en: momento,
        terminal_id: '',
        terminal_nombre: 'Mostrador',
        moneda: 'ARS',
      });
      ventas.push({
        id: operacion.slice(0, 16),
        movimiento_id: operacion,
        operacion_id: operacion,
        pago_token: medio === 'Efectivo' ? operacion : `tok_${operacion.slice(-12)}`,
        renglones: lineas,
        bruto,
        impuesto: suma('impuesto'),
        gravado: suma('gravado'),
        costo_mercaderia: suma('costo_mercaderia'),
        otros_costos: suma('otros_costos'),
        ganancia: suma('ganancia'),
        medio,
        descuento_centavos: 0,
        descuento_nombre: '',
        moneda: 'ARS',
        usuario_nombre: 'Ana Paz',
        terminal_nombre: 'Mostrador',
        importe_recibido_centavos: recibido,
        cambio_centavos: recibido - bruto,
        ...(medio === 'Efectivo'
          ? {}
          : { marca_tarjeta: medio === 'QR' ? '' : 'visa', tipo_tarjeta: medio === 'Crédito' ? 'credito' : medio === 'QR' ? '' : 'debito', ultimos_cuatro: '4242' }),
        momento,
      });
    }
  }
  ventas.reverse();
  if (sinEvidencia) {
    const electronica = ventas.find((v) => v.medio !== 'Efectivo');
    if (electronica) electronica.pago_token = '';
  }
  return { movimientos, ventas };
}

/** Two movements a linked till sent, one of them electronic: no sale here, so no detail. */
export function deOtraCaja(ahora: number): MovimientoGuardado[] {
  return [
    { id: hex32(900001), monto_centavos: 4500_00, medio: 'Efectivo', origen: 'caja', ocurrido_en: ahora - DIA, registrado_en: ahora - DIA, terminal_id: CAJA_2, terminal_nombre: 'Caja 2', moneda: 'ARS' },
    { id: hex32(900002), monto_centavos: 1250_50, medio: 'QR', origen: 'caja', ocurrido_en: ahora - 3_600_000, registrado_en: ahora, terminal_id: CAJA_2, terminal_nombre: 'Caja 2', moneda: 'ARS' },
  ];
}

export function vinculosDePrueba(ahora: number): Vinculo[] {
  return [
    { terminal_id: CAJA_2, nombre: 'Caja 2', estado: 'aprobado', motivo: '', momento: ahora - 10 * DIA, visto_en: ahora - 3_600_000 },
    // Same first and last eight characters as the approved till: only the whole identifier tells them apart.
    { terminal_id: CAJA_2.slice(0, 8) + '7'.repeat(48) + CAJA_2.slice(-8), nombre: 'Depósito', estado: 'pendiente', motivo: '', momento: ahora - 2 * 3_600_000, visto_en: 0 },
    { terminal_id: 'e'.repeat(64), nombre: '', estado: 'pendiente', motivo: '', momento: ahora - 3_600_000, visto_en: 0 },
  ];
}
