// The summary's figures, computed in the page from the two lists the backend gives: the cash
// movements and the sales. Amounts are BigInt cents from the moment they leave the records.
import type { Centavos } from '@velkora/dinero';
import type { MovimientoGuardado, Venta } from '../../puente';
import { centavos } from '../../componentes/montos';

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

export interface IndiceDeVentas {
  /** By movement identifier alone: the form of records written before linked tills. */
  sinEstacion: Map<string, Venta>;
  /** By station, then by movement identifier. */
  porEstacion: Map<string, Map<string, Venta>>;
}

/**
 * Each sale under its movement alone, and under its station and movement when it names a station:
 * a sale made on a linked till and one stored before linked tills can share a movement identifier.
 * A later sale in the list replaces an earlier one under the same key. Nested maps rather than
 * joined keys: a hundred thousand lookups then hash no new text.
 */
export function indexarVentas(ventas: readonly Venta[]): IndiceDeVentas {
  const indice: IndiceDeVentas = { sinEstacion: new Map(), porEstacion: new Map() };
  for (const v of ventas) {
    indice.sinEstacion.set(v.movimiento_id, v);
    if (!v.terminal_id) continue;
    let deLaEstacion = indice.porEstacion.get(v.terminal_id);
    if (!deLaEstacion) indice.porEstacion.set(v.terminal_id, (deLaEstacion = new Map()));
    deLaEstacion.set(v.movimiento_id, v);
  }
  return indice;
}

/** The movement's sale: the one under its station, else the one under its identifier alone, else none. */
export function ventaDe(indice: IndiceDeVentas, m: MovimientoGuardado): Venta | undefined {
  return (m.terminal_id ? indice.porEstacion.get(m.terminal_id)?.get(m.id) : undefined) ?? indice.sinEstacion.get(m.id);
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

function puntosVacios(limites: readonly number[]): PuntoEvolucion[] {
  return limites.slice(0, DIAS_DEL_GRAFICO).map((fecha) => ({
    fecha,
    bruto: 0n,
    efectivo: 0n,
    electronico: 0n,
    impuesto: 0n,
    ganancia: 0n,
    operaciones: 0,
    ventasDetalladas: 0,
  }));
}

/** The chart's 30 days: every movement, not only the month's, on the day it happened. */
export function puntosDeEvolucion(
  movimientos: readonly MovimientoGuardado[],
  indice: IndiceDeVentas,
  ahora: number,
): PuntoEvolucion[] {
  return cifrasConIndice(movimientos, indice, ahora).puntos;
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
  return cifrasConIndice(movimientos, indexarVentas(ventas), ahora);
}

// One pass over the movements, each matched to its sale once: the summary must stay quick with a
// hundred thousand of them. With that many, the BigInt additions are what the pass costs, so a
// movement on a day of the chart adds only to that day's cash or electronic sum, and the days'
// gross and the totals of the month and of today are added up from the days afterwards (the
// chart's days and the month both start at local midnights, so a day lies wholly inside the month
// or wholly before it). Only a movement off the chart (this month before its first day, or after
// today) adds to the totals itself. Plain BigInt addition: the money package's variadic `sumar`
// would build an argument list for every one of them.
function cifrasConIndice(
  movimientos: readonly MovimientoGuardado[],
  indice: IndiceDeVentas,
  ahora: number,
): CifrasDelResumen {
  const limites = limitesDeDias(ahora);
  const puntos = puntosVacios(limites);
  const inicioHoy = inicioDelDia(ahora);
  const fechaHoy = new Date(ahora);
  const inicioMes = new Date(fechaHoy.getFullYear(), fechaHoy.getMonth(), 1).getTime();

  const mes: MovimientoGuardado[] = [];
  const hoy: MovimientoGuardado[] = [];
  const efectivo: MovimientoGuardado[] = [];
  const electronico: MovimientoGuardado[] = [];
  let totalMes = 0n;
  let totalHoy = 0n;
  let totalEfectivo = 0n;
  let totalElectronico = 0n;
  let ventasDelMes = 0;
  let todasConTasas = true;
  let neto = 0n;
  let sinEvidencia = false;
  let hayActividad = false;

  for (const m of movimientos) {
    const monto = centavos(m.monto_centavos);
    const venta = ventaDe(indice, m);
    const enEfectivo = m.medio === 'Efectivo';
    const i = diaDelGrafico(limites, m.ocurrido_en);

    if (m.ocurrido_en >= inicioMes) {
      const deHoy = m.ocurrido_en >= inicioHoy;
      mes.push(m);
      if (deHoy) hoy.push(m);
      if (enEfectivo) {
        efectivo.push(m);
      } else {
        electronico.push(m);
        if (!venta?.pago_token) sinEvidencia = true;
      }
      if (venta) {
        ventasDelMes++;
        if (venta.neto_configurado !== true) todasConTasas = false;
        neto += centavos(venta.neto_real_centavos);
      }
      if (i < 0) {
        totalMes += monto;
        if (deHoy) totalHoy += monto;
        if (enEfectivo) totalEfectivo += monto;
        else totalElectronico += monto;
      }
    }

    if (i < 0) continue;
    const p = puntos[i]!;
    hayActividad = true;
    if (enEfectivo) p.efectivo += monto;
    else p.electronico += monto;
    p.operaciones++;
    if (venta) {
      p.impuesto += centavos(venta.impuesto);
      p.ganancia += centavos(venta.ganancia);
      p.ventasDetalladas++;
    }
  }

  for (const p of puntos) {
    p.bruto = p.efectivo + p.electronico;
    if (p.fecha < inicioMes) continue;
    totalMes += p.bruto;
    totalEfectivo += p.efectivo;
    totalElectronico += p.electronico;
    if (p.fecha >= inicioHoy) totalHoy += p.bruto;
  }

  return {
    indice,
    mes,
    hoy,
    efectivo,
    electronico,
    totalMes,
    totalHoy,
    totalEfectivo,
    totalElectronico,
    netoReal: ventasDelMes > 0 && todasConTasas ? neto : null,
    sinEvidencia,
    puntos,
    hayActividad,
  };
}
