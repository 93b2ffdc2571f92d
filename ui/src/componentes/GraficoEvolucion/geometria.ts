// The chart's drawing, kept apart from the component. Amounts stay BigInt cents until they become
// a proportion out of 10000: only that proportion, free of money units, turns into a drawing number.
import { dividirRedondeoBancario, type Centavos } from '@velkora/dinero';
import type { PuntoEvolucion } from '../../pantallas/Resumen/cifras';

export const ANCHO = 720;
export const ALTO = 220;
export const MARGEN_X = 18;
export const MARGEN_Y = 24;
export const ANCHO_UTIL = ANCHO - 2 * MARGEN_X;
export const ALTO_UTIL = ALTO - 2 * MARGEN_Y;
/** Where the dashed cursor ends, just above the bottom edge. */
export const PIE_CURSOR = 210;
export const LINEAS_GUIA = [55, 110, 165] as const;

const ESCALA = 10000n;

/** Each point's height as a proportion out of 10000 of the range between the lowest and highest day. */
export function proporciones(puntos: readonly PuntoEvolucion[]): number[] {
  if (puntos.length === 0) return [];
  let bajo = puntos[0]!.bruto;
  let alto = bajo;
  for (const p of puntos) {
    if (p.bruto < bajo) bajo = p.bruto;
    if (p.bruto > alto) alto = p.bruto;
  }
  const rango = alto - bajo;
  return puntos.map((p) => (rango === 0n ? 5000 : Number(((p.bruto - bajo) * ESCALA) / rango)));
}

export interface Coordenada {
  x: number;
  y: number;
}

export function coordenadas(puntos: readonly PuntoEvolucion[]): Coordenada[] {
  const n = puntos.length;
  return proporciones(puntos).map((proporcion, i) => ({
    x: n === 1 ? ANCHO / 2 : MARGEN_X + (i * ANCHO_UTIL) / (n - 1),
    y: ALTO - MARGEN_Y - (proporcion * ALTO_UTIL) / 10000,
  }));
}

export function trazo(c: readonly Coordenada[]): string {
  return c.map((p, i) => `${i === 0 ? 'M' : 'L'}${p.x.toFixed(1)} ${p.y.toFixed(1)}`).join(' ');
}

/** The line closed down to the bottom edge, for the fill under it. */
export function relleno(c: readonly Coordenada[]): string {
  if (c.length === 0) return '';
  return `${trazo(c)} L${ANCHO - MARGEN_X} ${ALTO} L${MARGEN_X} ${ALTO} Z`;
}

export interface ResumenDelGrafico {
  total: Centavos;
  operaciones: number;
  /** The day with the highest gross among days with operations; the earliest on a tie. */
  mejorDia: PuntoEvolucion | null;
  ticketPromedio: Centavos;
}

/** An amount per operation, rounded half to even; 0 without operations. */
export function promedio(total: Centavos, operaciones: number): Centavos {
  return operaciones > 0 ? dividirRedondeoBancario(total, BigInt(operaciones)) : 0n;
}

export function resumirGrafico(puntos: readonly PuntoEvolucion[]): ResumenDelGrafico {
  let total = 0n;
  let operaciones = 0;
  let mejorDia: PuntoEvolucion | null = null;
  for (const p of puntos) {
    total += p.bruto;
    operaciones += p.operaciones;
    if (p.operaciones > 0 && (mejorDia === null || p.bruto > mejorDia.bruto)) mejorDia = p;
  }
  return { total, operaciones, mejorDia, ticketPromedio: promedio(total, operaciones) };
}

/** The point under the pointer: `p` is its horizontal place inside the area, 0 to 1. */
export function indiceBajoPuntero(p: number, n: number): number {
  if (n < 2 || !Number.isFinite(p)) return 0;
  return Math.round(Math.min(1, Math.max(0, p)) * (n - 1));
}
