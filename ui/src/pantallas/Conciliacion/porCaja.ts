import type { Centavos } from '@velkora/dinero';
import type { MovimientoGuardado } from '../../puente';
import { centavos } from '../../componentes/montos';

/** The group of what this machine stored before linked tills existed (movements without a station). */
export const GRUPO_PROPIO = 'esta';

export interface PorCaja {
  /** The group key: the movement's station, or "esta". */
  terminalId: string;
  nombre: string;
  operaciones: number;
  total: Centavos;
  /** The latest `ocurrido_en`, ms. */
  ultimo: number;
  propia: boolean;
}

export interface Reparto {
  grupos: PorCaja[];
  total: Centavos;
  /** Groups other than this machine's legacy one. */
  reportan: number;
}

/**
 * Groups the movements by till, highest total first (equal totals keep their first appearance).
 * Each movement sets its group's name again, so the name kept is that of the group's first stored
 * movement (the list comes newest first): its station name, else this station's name, else
 * `deLaCaja` filled with the group's number of movements.
 */
export function agruparPorCaja(
  movimientos: readonly MovimientoGuardado[],
  nombreDelEquipo: string,
  deLaCaja: (operaciones: number) => string,
): Reparto {
  const grupos = new Map<string, PorCaja & { sinNombre: boolean }>();
  let total = 0n;
  for (const m of movimientos) {
    const clave = m.terminal_id || GRUPO_PROPIO;
    let g = grupos.get(clave);
    if (!g) {
      g = { terminalId: clave, nombre: '', operaciones: 0, total: 0n, ultimo: m.ocurrido_en, propia: clave === GRUPO_PROPIO, sinNombre: false };
      grupos.set(clave, g);
    }
    const monto = centavos(m.monto_centavos);
    g.nombre = m.terminal_nombre || nombreDelEquipo;
    g.sinNombre = g.nombre === '';
    g.operaciones++;
    g.total += monto;
    if (m.ocurrido_en > g.ultimo) g.ultimo = m.ocurrido_en;
    total += monto;
  }
  const lista = [...grupos.values()].map(({ sinNombre, ...g }) => (sinNombre ? { ...g, nombre: deLaCaja(g.operaciones) } : g));
  // Array sorting is stable: equal totals stay in the order their groups first appeared.
  lista.sort((a, b) => (a.total === b.total ? 0 : a.total > b.total ? -1 : 1));
  return { grupos: lista, total, reportan: lista.filter((g) => !g.propia).length };
}
