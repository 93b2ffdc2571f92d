// The summary's figures, computed in the page from the two lists the backend gives: the cash
// movements and the sales. Amounts are BigInt cents from the moment they leave the records.
import type { Centavos } from '@velkora/dinero';
import type { MovimientoGuardado, Venta } from '../../puente';
import { centavos, totalDe } from '../../componentes/montos';

export const DIAS_DEL_GRAFICO = 30;

/** One day of the chart. */
export interface PuntoEvolucion {
  /** The day's first instant (local midnight), in ms. */
  fecha: number;
  bruto: Centavos;
  efectivo: Centavos;
  electronico: Centavos;
  impuesto: Centavos;
  ganancia: Centavos;
  /** Movements that day. */
  operaciones: number;
  /** Of those, the ones matched to a sale. */
  ventasDetalladas: number;
}

export type IndiceDeVentas = Map<string, Venta>;

/**
 * Each sale under ":" + its movement, and under its station + ":" + its movement when it names one:
 * a sale made on a linked till and one stored before linked tills can share a movement identifier.
 * A later sale in the list replaces an earlier one under the same key.
 */
export function indexarVentas(ventas: readonly Venta[]): IndiceDeVentas {
  const indice: IndiceDeVentas = new Map();
  for (const v of ventas) {
    indice.set(`:${v.movimiento_id}`, v);
    if (v.terminal_id) indice.set(`${v.terminal_id}:${v.movimiento_id}`, v);
  }
  return indice;
}

export function ventaDe(indice: IndiceDeVentas, m: MovimientoGuardado): Venta | undefined {
  return indice.get(`${m.terminal_id}:${m.id}`) ?? indice.get(`:${m.id}`);
}

/** Local midnight of the day `dias` days after the day of `ms` (negative: before). */
export function inicioDelDia(ms: number, dias = 0): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + dias).getTime();
}

/**
 * The starts of the chart's days and, last, the start of tomorrow: `DIAS_DEL_GRAFICO + 1` instants.
 * Built from calendar days, not by stepping 24 hours: a day with a clock change lasts 23 or 25
 * hours, and stepping would shift every earlier day off its midnight, merging two days into one
 * point and dropping another.
 */
export function limitesDeDias(ahora: number): number[] {
  const limites: number[] = [];
  for (let i = 0; i <= DIAS_DEL_GRAFICO; i++) limites.push(inicioDelDia(ahora, i - (DIAS_DEL_GRAFICO - 1)));
  return limites;
}

/** The day of the chart an instant falls in, or -1 outside it. */
export function diaDelGrafico(limites: readonly number[], ms: number): number {
  if (ms < limites[0]! || ms >= limites[limites.length - 1]!) return -1;
  let bajo = 0;
  let alto = limites.length - 1;
  // limites[bajo] <= ms < limites[alto]
  while (alto - bajo > 1) {
    const medio = (bajo + alto) >> 1;
    if (limites[medio]! <= ms) bajo = medio;
    else alto = medio;
  }
  return bajo;
}

export function puntosDeEvolucion(
  movimientos: readonly MovimientoGuardado[],
  indice: IndiceDeVentas,
  ahora: number,
): PuntoEvolucion[] {
  const limites = limitesDeDias(ahora);
  const puntos: PuntoEvolucion[] = limites.slice(0, DIAS_DEL_GRAFICO).map((fecha) => ({
    fecha,
    bruto: 0n,
    efectivo: 0n,
    electronico: 0n,
    impuesto: 0n,
    ganancia: 0n,
    operaciones: 0,
    ventasDetalladas: 0,
  }));
  for (const m of movimientos) {
    const i = diaDelGrafico(limites, m.ocurrido_en);
    if (i < 0) continue;
    const p = puntos[i]!;
    const monto = centavos(m.monto_centavos);
    p.bruto += monto;
    if (m.medio === 'Efectivo') p.efectivo += monto;
    else p.electronico += monto;
    p.operaciones++;
    const venta = ventaDe(indice, m);
    if (venta) {
      p.impuesto += centavos(venta.impuesto);
      p.ganancia += centavos(venta.ganancia);
      p.ventasDetalladas++;
    }
  }
  return puntos;
}

export interface CifrasDelResumen {
  indice: IndiceDeVentas;
  mes: MovimientoGuardado[];
  hoy: MovimientoGuardado[];
  efectivo: MovimientoGuardado[];
  electronico: MovimientoGuardado[];
  totalMes: Centavos;
  totalHoy: Centavos;
  totalEfectivo: Centavos;
  totalElectronico: Centavos;
  /** Null unless every sale of the month carries its payment rates. */
  netoReal: Centavos | null;
  /** Some electronic movement of the month has no sale, or a sale without the provider's token. */
  sinEvidencia: boolean;
  puntos: PuntoEvolucion[];
  hayActividad: boolean;
}

/** Every figure of the summary at the instant `ahora`. Totals add cents whatever each movement's currency. */
export function cifrasDelResumen(
  movimientos: readonly MovimientoGuardado[],
  ventas: readonly Venta[],
  ahora: number,
): CifrasDelResumen {
  const indice = indexarVentas(ventas);
  const inicioHoy = inicioDelDia(ahora);
  const fechaHoy = new Date(ahora);
  const inicioMes = new Date(fechaHoy.getFullYear(), fechaHoy.getMonth(), 1).getTime();

  const mes = movimientos.filter((m) => m.ocurrido_en >= inicioMes);
  const hoy = mes.filter((m) => m.ocurrido_en >= inicioHoy);
  const efectivo = mes.filter((m) => m.medio === 'Efectivo');
  const electronico = mes.filter((m) => m.medio !== 'Efectivo');

  let netoReal: Centavos | null = null;
  let ventasDelMes = 0;
  let todasConTasas = true;
  let neto = 0n;
  for (const m of mes) {
    const v = ventaDe(indice, m);
    if (!v) continue;
    ventasDelMes++;
    if (v.neto_configurado !== true) todasConTasas = false;
    neto += centavos(v.neto_real_centavos);
  }
  if (ventasDelMes > 0 && todasConTasas) netoReal = neto;

  const sinEvidencia = electronico.some((m) => !ventaDe(indice, m)?.pago_token);
  const puntos = puntosDeEvolucion(movimientos, indice, ahora);

  return {
    indice,
    mes,
    hoy,
    efectivo,
    electronico,
    totalMes: totalDe(mes),
    totalHoy: totalDe(hoy),
    totalEfectivo: totalDe(efectivo),
    totalElectronico: totalDe(electronico),
    netoReal,
    sinEvidencia,
    puntos,
    hayActividad: puntos.some((p) => p.operaciones > 0),
  };
}
